/*
 * Runs the customer vouchers of a contract: the entry check, the modal dialog and the contract's
 * part of the voucher window. TContractSubject supplies that part to the shared window w: its
 * fields, lock, heading and cells, the values of a new row and the work after a save. The subject
 * holds the Contract copy, the pending charge and a cache of the customer's names and balance,
 * keyed by m_calcCust. Whatever may change the balance has to reset that key before the row is
 * calculated again.
 */
#include "Voucher_Form.h"

#include "Amount_Decimals.h"
#include "Cash_Book.h"
#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Widgets.h"
#include "Data_Access.h"
#include "DataSource.h"
#include "Errors.h"
#include "Field.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Server_Classes.h"
#include "Server_Link.h"
#include "Synch_Form.h"
#include "T11_BiStrings.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "Voucher_Common.h"
#include "Voucher_Subjects.h"
#include "Voucher_Types.h"

#include <QLabel>
#include <QPushButton>

QString ContractNumberRequiredText()
{
    return BiText(QStringLiteral("يجب تحديد رقم عقد الإيجار."), QStringLiteral("Contract number must be specified."));
}

// The two refusals differ: a missing right returns false without a word, while a contract id of 0
// or less shows the message and raises, so false can only mean that the right is missing.
bool CustVoucherEntryAllowed(const QString& Screen, const TContract& Contract)
{
    if (!HasPrivilege(Screen, QStringLiteral("Open")))
        return false;
    if (Contract.Contract_id <= 0)
        ShowErrorAndAbort(ContractNumberRequiredText());
    return true;
}

// Takes ownership of Dialog, which is deleted on return and also when RunModal throws. The id is
// read before the dialog goes.
int RunCustVoucherDialog(TContractVoucher* Dialog, Currency PendingCharge)
{
    std::unique_ptr<TContractVoucher> dialog(Dialog);
    // Must be set before the dialog runs, because the balance is calculated once per customer and
    // then kept.
    dialog->PendingCharge = PendingCharge;
    dialog->RunModal();
    return dialog->VoucherID;
}

// Returns a copy, so the dialog's changes to it do not reach the caller or the tile. The ids must
// match before a copy is used: for ContractId 120, a tile that already shows contract 121 is
// passed over and 120 is loaded by its number.
TContract ContractOfEntry(const TFleetEntryArgs& Args)
{
    TContract c;
    // The caller's own copy first: it holds what the stored row and the tile
    // do not yet (the check-in's return and extras, typed but not saved).
    if (Args.Contract && Args.Contract->Contract_id == Args.ContractId)
        c.Assign(*Args.Contract);
    else if (Args.Tile && Args.Tile->Contract.Contract_id == Args.ContractId)
        c.Assign(Args.Tile->Contract);
    else
        c.Load(Args.ContractId);
    return c;
}

void RefreshOpenCashBook()
{
    // The cast gives null when no such form is open, and then there is nothing to refresh.
    if (auto* book = qobject_cast<TCashBook*>(FindFormByName(QStringLiteral("CashBook"))))
        book->RefreshBook();
}

// The members bound here are references into the subject, which the base constructor must have
// made by then; setting PendingCharge on the dialog therefore sets the subject's own. The casts
// are unchecked, so Kind must be one that yields a TContractSubject. The caller's contract is
// passed by address and copied in TakeLocks.
TContractVoucher::TContractVoucher(const TKind& Kind, const TContract& Contract, int VoucherID, QWidget* parent)
    : TVoucherDialog(Kind, {.VoucherID = VoucherID, .Contract = &Contract}, parent)
    , Contract(static_cast<TContractSubject&>(Subject()).Contract)
    , PendingCharge(static_cast<TContractSubject&>(Subject()).PendingCharge)
    , ReceiptNotice(static_cast<TContractSubject&>(Subject()).ReceiptNotice)
    , btnNewPayment(static_cast<TContractSubject&>(Subject()).btnNewPayment)
{
}

namespace Voucher_Form {

// The record lock of the contract (its base is made for windows that are holders themselves).
struct TContractLock final : TSynchHolder {
    explicit TContractLock(QWidget* Window) : TSynchHolder(Window) {}
};

} // namespace Voucher_Form

void TVoucherWindow::TContractSubject::AddFields()
{
    ClientDataSet* db = w.db;
    db->addField(std::make_unique<Tx11TimeField>(QStringLiteral("Voucher_time")));
    // Cheques are taken where a voucher moves money from a customer.
    if (w.type().MovesCash())
        db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Check_date")));
    // These hold display text that calcFields fills and are not stored with the voucher. A field
    // added here needs its assignment there too.
    db->addCalculatedField(QStringLiteral("CustomerNameA"), DataType::String, 100);
    db->addCalculatedField(QStringLiteral("CustomerNameE"), DataType::String, 100);
    db->addCalculatedField(QStringLiteral("Bill_dues"), DataType::String, 100);
    db->addCalculatedField(QStringLiteral("CustBalance"), DataType::String, 50);
    db->addCalculatedField(QStringLiteral("DeletedStatus"), DataType::String, 100);
}

void TVoucherWindow::TContractSubject::WireDataSet()
{
    w.db->onCalcFields = [this](ClientDataSet&) { calcFields(); };
}

void TVoucherWindow::TContractSubject::WireForm()
{
    // The customer's name in the interface's language.
    w.Fx->OnLangChange = [this](Tx11Form*) {
        // The box is bound to the other field instead of being given new text; both names are
        // already in the record, so a change of language needs no server call. TopCells makes the
        // same choice for the first display.
        w.xCustomerNameA->set_DataField(ApplicationIsRightToLeft() ? QStringLiteral("CustomerNameA")
                                                                   : QStringLiteral("CustomerNameE"));
    };
}

// Locks the contract, then copies it. A refused lock raises out of OpenSynch, so Contract and
// Vehicle are not touched in that case.
void TVoucherWindow::TContractSubject::TakeLocks(const TOpening& Opening)
{
    // Stored before OpenSynch is called, so that ReleaseLocks can reach the holder whatever
    // happens there.
    m_lock = std::make_unique<Voucher_Form::TContractLock>(w.m_window);
    m_lock->OpenSynch(CurrentUser.User_id, QStringLiteral("T") + w.m_window->objectName(), QStringLiteral("Contract"),
                      QString::number(Opening.Contract ? Opening.Contract->Contract_id : 0), QStringLiteral("-1"),
                      QStringLiteral("-1"));
    if (Opening.Contract) {
        Contract.Assign(*Opening.Contract);
        // There may be no board, and the vehicle may have no tile on it; Saved therefore tests
        // Vehicle before using it.
        if (MasterLayout)
            Vehicle = MasterLayout->FindVehicle(Contract.Vehicle_id);
    }
}

// May be called before a lock was taken and again after it was released: m_lock is null in the
// first case, and ReleaseHeld does nothing in the second because SynchHeld is already false.
void TVoucherWindow::TContractSubject::ReleaseLocks()
{
    if (m_lock)
        Voucher_Common::ReleaseHeld(*m_lock);
}

// Adds the title to Heading and returns the cells of a grid four columns wide. The order and the
// spans keep the lines full: two captions with their boxes, then the party's caption with a name
// box spanning 3, then two more pairs, which makes three lines of 4. A cell added or removed
// shifts all that follow it.
std::vector<TLay> TVoucherWindow::TContractSubject::TopCells(std::vector<TLay>& Heading)
{
    QWidget* const window = w.m_window;
    using Voucher_Common::Caption;
    const VoucherTypes::TVoucherType& t = w.type();
    // The dialog's caption where the clerk reads it (a dialog's title bar is
    // not always in sight): which voucher this is.
    Heading.push_back(TMake(VoucherTitle, QString::fromUtf8(t.TitleA), QString::fromUtf8(t.TitleE), window)
                          .Name(QStringLiteral("VoucherTitle"))
                          .With([](Tx11Label* l) {
                              l->set_Alignment(Qt::AlignCenter);
                              l->set_Transparent(true);
                              l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
                              QFont f = l->font();
                              f.setBold(true);
                              // Scaled from the label's own font, so the title follows the base
                              // size: 10 points become 14.
                              f.setPointSizeF(f.pointSizeF() * 1.4);
                              l->setFont(f);
                          }));
    const auto shown = [this](Tx11dbEdit*& box, const char* field, int least = 0) {
        TMake<Tx11dbEdit> made(box, w.m_window);
        made.Field(w.ds, QString::fromLatin1(field));
        // 0 leaves the width to the layout; only the customer's name asks for one, 300.
        if (least > 0)
            made.Width(least);
        return made;
    };
    // The lambda needs a reference to a Tx11dbEdit pointer, so the box is made through this local
    // and handed to w.xCustBalance once the cells exist.
    Tx11dbEdit* balance = nullptr;
    // The customer's name and the amounts say which way the money goes.
    std::vector<TLay> cells{
        Caption(window, QStringLiteral("رقم العقد :"), QStringLiteral("Contract no. :")),
        shown(xContract_id, "Contract_id").ReadOnly(),
        Caption(window, QStringLiteral("رقم السند :"), QStringLiteral("Voucher no. :")),
        shown(w.xVoucher_id, "Voucher_id").ReadOnly().Focus(Qt::NoFocus),
        Caption(window, QString::fromUtf8(t.PartyA), QString::fromUtf8(t.PartyE)),
        shown(w.xCustomerNameA, !ApplicationIsRightToLeft() ? "CustomerNameE" : "CustomerNameA", 300)
            .Span(3),
        Caption(window, QStringLiteral("مستحقات العقد:"), QStringLiteral("Contract dues :")),
        shown(w.xBill_dues, "Bill_dues"),
        Caption(window, QStringLiteral("رصيد العميل  :"), QStringLiteral("Balance :")),
        shown(balance, "CustBalance"),
    };
    w.xCustBalance = balance;
    w.m_shownOnly = {xContract_id, w.xCustomerNameA, w.xCustBalance, w.xBill_dues};
    return cells;
}

void TVoucherWindow::TContractSubject::CellsAfterRemarks(std::vector<TLay>& Cells, std::vector<TLay>& Heading)
{
    // For other vouchers, and for a receipt that starts as new, the row is not made and
    // ReceiptNotice stays null; ShowReceiptHeader relies on that to do nothing.
    if (w.VoucherType == VoucherTypes::Collect && !w.NewVoucher)
        // Said before anything else: an opened receipt is changed, not a second one made.
        Heading.push_back(receiptNoticeRow());
    Cells.push_back(Voucher_Common::DeletedLine(xDeletedStatus, w.m_window).Field(w.ds, QStringLiteral("DeletedStatus")));
}

void TVoucherWindow::TContractSubject::ReadBeforeOpening()
{
    // A contract's voucher whose row cannot be read opens empty (said).
    w.readOrSay([this] { w.openVoucher(); });
}

void TVoucherWindow::TContractSubject::Activated()
{
    w.zVoucherTime->set_TwelveHour(SetupData.TimeAM_PM);
}

void TVoucherWindow::TContractSubject::OpenRow()
{
    Contract.Calculate();
    // -1 marks the cache as stale. calcFields uses 0 for a missing customer, so -1 differs from
    // that as well and the next calculation asks the server again. It has to be reset before the
    // row is opened, or the fields would be filled from the old balance.
    m_calcCust = -1;
    w.openVoucherRow();
}

void TVoucherWindow::TContractSubject::FillNew()
{
    // The base fills its values first, so the customer and the contract set below are the ones
    // that stand.
    TSubjectStrategy::FillNew();
    w.db->fieldByName(QStringLiteral("Cust_id"))->setAsInteger(Contract.Cust_ID);
    w.db->fieldByName(QStringLiteral("Contract_id"))->setAsInteger(Contract.Contract_id);
}

void TVoucherWindow::TContractSubject::Saved(bool, bool WasNew)
{
    if (WasNew) {
        w.openVoucher();
    } else {
        // The save may have changed the dues and the balance. Both are made fresh before the
        // refresh, so that the recalculated row does not show the cached figures.
        Contract.Calculate();
        m_calcCust = -1;
        if (w.Kind.RereadsRow)
            w.db->refresh();
    }
    w.showTime();
    w.payMethodLayout();
    // Comes after the row has been reopened or refreshed, because the notice quotes the stored
    // amount.
    ShowReceiptHeader();
    if (Vehicle)
        Vehicle->Reload();
}

TLay TVoucherWindow::TContractSubject::receiptNoticeRow()
{
    QWidget* const window = w.m_window;
    return TLay::Row({
        TMake(ReceiptNotice, window)
            .Name(QStringLiteral("ReceiptNotice"))
            .With([](QLabel* l) {
                l->setWordWrap(true);
                l->setMargin(6);
                l->setMinimumWidth(360);
                // A QLabel does not paint its palette's Window colour unless it fills its
                // background; without this the yellow would not show.
                l->setAutoFillBackground(true);
                QPalette colours = l->palette();
                colours.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xc8));
                colours.setColor(QPalette::WindowText, QColor(0x60, 0x40, 0x00));
                l->setPalette(colours);
            })
            .Grow(1),
        TMake(btnNewPayment, BiText(QStringLiteral("دفعة جديدة"), QStringLiteral("New payment")), window)
            .Name(QStringLiteral("btnNewPayment"))
            .Focus(Qt::TabFocus)
            .With([this](QPushButton* b) {
                // The window is the connection's context, so the connection ends with it. The
                // handler holds this, so the subject must live as long as the window does.
                QObject::connect(b, &QPushButton::clicked, w.m_window, guardedSlot([this] { NewPayment(); }));
            })
            .Align(Qt::AlignVCenter),
    });
}

// Fills the display fields of the current record. It runs again whenever the record is
// recalculated, so the server is asked only when the customer differs from m_calcCust; in between,
// the names and the balance come from the members.
void TVoucherWindow::TContractSubject::calcFields()
{
    ClientDataSet* db = w.db;
    Field* deleted = db->findField(QStringLiteral("Deleted"));
    db->fieldByName(QStringLiteral("DeletedStatus"))
        ->setAsString(deleted && deleted->asBoolean() ? w.Fx->GetStr(1) : QString());
    Field* cust = db->findField(QStringLiteral("Cust_id"));
    // A missing field and a null value both count as customer 0, for whom no names are looked up.
    const int custId = cust && !cust->isNull() ? cust->asInteger() : 0;
    if (custId != m_calcCust) {
        // The names and the balance come from the server once per customer and opening.
        m_calcCust = custId;
        // Cleared first, so a record without a customer does not keep the names of the one before.
        m_nameA.clear();
        m_nameE.clear();
        if (custId > 0) {
            const QString crit = QStringLiteral("Item_ID =") + QString::number(custId);
            m_nameA = ServerDLookup(QStringLiteral("customers"), QStringLiteral("Name_A"), crit).toString();
            m_nameE = ServerDLookup(QStringLiteral("customers"), QStringLiteral("Name_E"), crit).toString();
        }
        // The balance on the customer's row, with what the caller will post
        // and has not (the check-in's extras are posted when it is saved).
        m_balance = PendingCharge.isZero() ? CustBalanceStr(0, 0, Currency(custId))
                                           : BalanceStr(CustBalance(0, 0, Currency(custId)) + PendingCharge);
    }
    db->fieldByName(QStringLiteral("CustomerNameA"))->setAsString(m_nameA);
    db->fieldByName(QStringLiteral("CustomerNameE"))->setAsString(m_nameE);
    db->fieldByName(QStringLiteral("CustBalance"))->setAsString(m_balance);
    // Not cached: it follows Contract.Dues, which OpenRow and Saved bring up to date through
    // Calculate.
    db->fieldByName(QStringLiteral("Bill_dues"))->setAsString(BalanceStr(Contract.Dues));
}

// Sets the form's caption and the notice to say whether a new receipt is being made or a stored
// one changed. It must be called again whenever NewVoucher or the stored row changes, as Saved and
// NewPayment do.
void TVoucherWindow::TContractSubject::ShowReceiptHeader()
{
    ClientDataSet* db = w.db;
    Tx11Form* Fx = w.Fx;
    if (!ReceiptNotice || !db->active())
        return;
    const QString contract = QString::number(Contract.Contract_id);
    if (w.NewVoucher) {
        Fx->set_Captions(QStringLiteral("سند قبض"), QStringLiteral("Credits advise"));
        ReceiptNotice->setText(BiText(QStringLiteral("سند قبض جديد للعقد %1.").arg(contract),
                                      QStringLiteral("A new receipt of contract %1.").arg(contract)));
        btnNewPayment->hide();
        return;
    }
    const QString number = db->fieldByName(QStringLiteral("Voucher_id"))->asString();
    // The old value is the amount as stored, not as typed: with 500 saved and 650 in the box, the
    // notice still says 500. A null amount is shown as zero.
    const QVariant saved = db->fieldByName(QStringLiteral("Credits"))->oldValue();
    const QString amount = Amounts::AmountText(saved.isNull() ? Currency() : saved.value<Currency>());
    // U+2066 and U+2069 enclose the amount as a left-to-right run, so that its digits and sign
    // keep their order inside the Arabic sentence.
    const auto isolated = [](const QString& t) { return QChar(0x2066) + t + QChar(0x2069); };
    Fx->set_Captions(QStringLiteral("سند قبض — السند رقم %1 للعقد %2").arg(number, contract),
                     QStringLiteral("Credits advise — receipt no. %1 of contract %2").arg(number, contract));
    ReceiptNotice->setText(BiText(
        QStringLiteral("هذا هو السند رقم %1 للعقد %2، المحفوظ بمبلغ %3: ما تغيّره هنا يغيّر هذا السند. لدفعة "
                       "أخرى للعقد اضغط «دفعة جديدة».")
            .arg(number, contract, isolated(amount)),
        QStringLiteral("This is receipt no. %1 of contract %2, saved with %3: what you change here changes this "
                       "receipt. For another payment of the contract, press New payment.")
            .arg(number, contract, amount)));
    btnNewPayment->show();
}

// Turns the open dialog into one for a further receipt of the same contract, under the lock it
// already holds.
void TVoucherWindow::TContractSubject::NewPayment()
{
    ClientDataSet* db = w.db;
    // Changes typed into the opened receipt are dropped here, so they cannot be saved along with
    // the new payment.
    if (db->state() == DataSetState::Edit)
        db->cancel();
    // Both are set before the voucher is opened again, so that the window no longer points at the
    // old receipt when the new row is inserted.
    w.VoucherID = -1;
    w.NewVoucher = true;
    w.openVoucher();
    db->insert();
    w.showTime();
    w.payMethodLayout();
    ShowReceiptHeader();
    // The box may not exist or may be disabled. Its text is selected so that the first digit typed
    // replaces the amount shown.
    if (w.xCredits && w.xCredits->isEnabled()) {
        w.xCredits->setFocus(Qt::OtherFocusReason);
        w.xCredits->selectAll();
    }
}
