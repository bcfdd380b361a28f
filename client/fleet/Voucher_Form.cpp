#include "Voucher_Form.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"
#include "Cash_Book.h"
#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Widgets.h"
#include "DataSource.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Field.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "Server_Classes.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "Voucher_Common.h"
#include "Voucher_Pay_Panel.h"
#include "Voucher_Types.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace Voucher_Form {


// The columns a voucher dialog writes, put back after a failed save.
const QStringList TypedFields = {QStringLiteral("Voucher_date"), QStringLiteral("Voucher_time"),
                                 QStringLiteral("Debits"),       QStringLiteral("Credits"),
                                 QStringLiteral("Pay_method"),   QStringLiteral("Check_id"),
                                 QStringLiteral("Check_date"),   QStringLiteral("Check_bank"),
                                 QStringLiteral("Card_type"),    QStringLiteral("Remarks")};

// What each of the three dialogs does beside what its voucher type says
// (Voucher_Types.h: its title, labels, sides, amount, screen and receipt):
// the outlay and the adjustment read their row again after a save and on
// activation; the collect's print waits for a saved voucher; the
// adjustment's name box stays in Arabic and its time can be changed.
struct TDialog {
    bool RereadsRow;
    bool PrintNeedsRow;
    bool NameFollowsLanguage;
    bool TimeEditable;
};
const TDialog Dialogs[] = {
    {false, true, true, false},   // collect
    {true, false, true, false},   // outlay
    {true, false, false, true},   // adjustment
};

const TDialog& DialogOf(int Type)
{
    if (Type < 0 || Type >= int(std::size(Dialogs)))
        throw EConvertError(QStringLiteral("%1 is not a customer voucher's type").arg(Type));
    return Dialogs[Type];
}

// An adjustment carries either amount and moves no money; a collect or an
// outlay carries one amount (its type's) and is paid by a method.
bool TwoAmounts(const VoucherTypes::TVoucherType& Type)
{
    return Type.Amount == VoucherTypes::TAmount::Either;
}
QString AmountField(const VoucherTypes::TVoucherType& Type)
{
    return Type.Amount == VoucherTypes::TAmount::Credits ? QStringLiteral("Credits") : QStringLiteral("Debits");
}

// The value the server holds of an integer field of the current record.
int OldInt(ClientDataSet* db, const QString& name)
{
    Field* f = db->findField(name);
    if (!f)
        return 0;
    const QVariant v = f->oldValue();
    return v.isNull() ? 0 : v.toInt();
}

} // namespace Voucher_Form

QString ContractNumberRequiredText()
{
    return BiText(QStringLiteral("يجب تحديد رقم عقد الإيجار."), QStringLiteral("Contract number must be specified."));
}

bool CustVoucherEntryAllowed(const QString& Screen, const TContract& Contract)
{
    if (!HasPrivilege(Screen, QStringLiteral("Open")))
        return false;
    if (Contract.Contract_id <= 0)
        ShowErrorAndAbort(ContractNumberRequiredText());
    return true;
}

int RunCustVoucherDialog(TCustVoucherForm* Dialog, Currency PendingCharge)
{
    std::unique_ptr<TCustVoucherForm> dialog(Dialog);
    dialog->PendingCharge = PendingCharge;
    dialog->RunModal();
    return dialog->VoucherID;
}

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
    if (auto* book = qobject_cast<TCashBook*>(FindFormByName(QStringLiteral("CashBook"))))
        book->RefreshBook();
}

TCustVoucherForm::TCustVoucherForm(int Type, const TContract& SourceContract, int ID, QWidget* parent)
    : TModalSynchForm(parent), TVoucherWindow(this), VoucherType(Type), VoucherID(ID), NewVoucher(ID <= 0)
{
    using namespace Voucher_Form;
    DialogOf(VoucherType);  // a type of no customer voucher is refused here
    const VoucherTypes::TVoucherType& type = VoucherTypes::Of(VoucherType);
    setObjectName(QString::fromLatin1(type.Window));
    MakeParts(Tx11Form::Normal, FoAutoCenter | FoSavePosition, QString::fromUtf8(type.TitleA),
              QString::fromUtf8(type.TitleE), {.Time = true, .ChequeDate = type.MovesCash()});
    Fx->BiStrings.Add(1, QStringLiteral("هذا السجل ملغي"), QStringLiteral("This record is deleted"), RaNothing);
    if (TwoAmounts(type)) {
        Fx->BiStrings.Add(2, QStringLiteral("خطأ لا يمكن إدخال المبلغ المدين و الدائن معاً."),
                          QStringLiteral("Error, Cann't enter debits and credits together."), RaNothing);
        Fx->BiStrings.Add(3, QStringLiteral("خطأ يجب إدخال المبلغ المدين أو الدائن."),
                          QStringLiteral("Error, You must enter debits or credits."), RaNothing);
        Fx->BiStrings.Add(4, QStringLiteral("خطأ قيمة المدين غير صحيحة."), QStringLiteral("Error, Incorrect Debits Value."), RaNothing);
        Fx->BiStrings.Add(5, QStringLiteral("خطأ قيمة الدائن غير صحيحة."), QStringLiteral("Error, Incorrect Credits Value."), RaNothing);
    } else {
        Fx->BiStrings.Add(2, QStringLiteral("المبلغ المسدد غير صحيح."), QStringLiteral("Incorrect amount of money."), RaNothing);
        // The cheque and card refusals are the pay panel's.
    }

    db->addCalculatedField(QStringLiteral("CustomerNameA"), DataType::String, 100);
    db->addCalculatedField(QStringLiteral("CustomerNameE"), DataType::String, 100);
    db->addCalculatedField(QStringLiteral("Bill_dues"), DataType::String, 100);
    db->addCalculatedField(QStringLiteral("CustBalance"), DataType::String, 50);
    db->addCalculatedField(QStringLiteral("DeletedStatus"), DataType::String, 100);
    db->onNewRecord = [this](ClientDataSet&) { NewRecord(); };
    db->beforePost = [this](ClientDataSet&) { BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { AfterPost(); };
    db->afterCancel = [this](ClientDataSet&) { AfterCancel(); };
    db->onCalcFields = [this](ClientDataSet&) { CalcFields(); };
    db->afterOpen = [this](ClientDataSet&) {
        if (Field* f = db->findField(QStringLiteral("Pay_method")); f && VoucherTypes::Of(VoucherType).MovesCash())
            f->onChange = [this](Field&) { PayMethodLayout(); };
    };

    buildForm();

    // FormCreate: the drop lists once, and the dialog keeps its size.
    Pay.FillLists();

    OpenSynch(CurrentUser.User_id, QStringLiteral("T") + QString::fromLatin1(type.Window), QStringLiteral("Contract"),
              QString::number(SourceContract.Contract_id), QStringLiteral("-1"), QStringLiteral("-1"));
    Contract.Assign(SourceContract);
    if (MasterLayout)
        Vehicle = MasterLayout->FindVehicle(Contract.Vehicle_id);

    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxBeforeOpen(Cancel); };
    Fx->OnActivate = [this] { FormActivate(); };
    Fx->OnLangChange = [this](Tx11Form*) { FxLangChange(); };
    Fx->Loaded();
    // The size once the captions of the language are in place.
    adjustSize();
    setFixedSize(size());
}

TCustVoucherForm::~TCustVoucherForm()
{
    ReleaseLock();
}

QString TCustVoucherForm::ScreenName() const
{
    return QString::fromLatin1(VoucherTypes::Of(VoucherType).Screen);
}

void TCustVoucherForm::buildForm()
{
    using namespace Voucher_Form;
    using Voucher_Common::Caption;
    const TDialog& dialog = DialogOf(VoucherType);
    const VoucherTypes::TVoucherType& type = VoucherTypes::Of(VoucherType);
    // The dialog's caption where the clerk reads it (a dialog's title bar is
    // not always in sight): which voucher this is.
    std::vector<TLay> heading{
        TMake(VoucherTitle, QString::fromUtf8(type.TitleA), QString::fromUtf8(type.TitleE), this)
            .Name(QStringLiteral("VoucherTitle"))
            .With([](Tx11Label* l) {
                l->set_Alignment(Qt::AlignCenter);
                l->set_Transparent(true);
                l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
                QFont f = l->font();
                f.setBold(true);
                f.setPointSizeF(f.pointSizeF() * 1.4);
                l->setFont(f);
            }),
    };
    const auto shown = [this](Tx11dbEdit*& box, const char* field, int least = 0) {
        TMake<Tx11dbEdit> made(box, this);
        made.Field(ds, QString::fromLatin1(field));
        if (least > 0)
            made.Width(least);
        return made;
    };
    // The customer's name and the amounts say which way the money goes.
    std::vector<TLay> cells{
        Caption(this, QStringLiteral("رقم العقد :"), QStringLiteral("Contract no. :")),
        shown(xContract_id, "Contract_id").ReadOnly(),
        Caption(this, QStringLiteral("رقم السند :"), QStringLiteral("Voucher no. :")),
        shown(xVoucher_id, "Voucher_id").ReadOnly().Focus(Qt::NoFocus),
        Caption(this, QString::fromUtf8(type.PartyA), QString::fromUtf8(type.PartyE)),
        shown(xCustomerNameA,
              dialog.NameFollowsLanguage && !ApplicationIsRightToLeft() ? "CustomerNameE" : "CustomerNameA", 300)
            .Span(3),
        Caption(this, QStringLiteral("مستحقات العقد:"), QStringLiteral("Contract dues :")),
        shown(xBill_dues, "Bill_dues"),
        Caption(this, QStringLiteral("رصيد العميل  :"), QStringLiteral("Balance :")),
        shown(xCustBalance, "CustBalance"),
    };
    Append(cells, DateTimeLine(dialog.TimeEditable));
    if (TwoAmounts(type)) {
        Append(cells, {Caption(this, QStringLiteral("عليه (مدين) :"), QStringLiteral("Debits :")), shown(xDebits, "Debits"),
                       Caption(this, QStringLiteral("له (دائن) :"), QStringLiteral("Credits :")), shown(xCredits, "Credits")});
    } else {
        // Money received may come by card; money paid back goes in cash or by cheque.
        const bool in = type.Cash == VoucherTypes::TCashSide::In;
        Append(cells, Pay.Cells(this, ds,
                                {AmountField(type), in ? TPayPanel::Methods::All : TPayPanel::Methods::CashOrCheque,
                                 QString::fromUtf8(type.AmountA), QString::fromUtf8(type.AmountE)},
                                [this](Tx11dbEditButton* sender) { DateButtonClick(sender); }));
        (type.Amount == VoucherTypes::TAmount::Credits ? xCredits : xDebits) = Pay.Amount;
    }
    Append(cells, RemarksLine());
    if (VoucherType == VoucherTypes::Collect && !NewVoucher) {
        // Said before anything else: an opened receipt is changed, not a second one made.
        heading.push_back(TLay::Row({
            TMake(ReceiptNotice, this)
                .Name(QStringLiteral("ReceiptNotice"))
                .With([](QLabel* l) {
                    l->setWordWrap(true);
                    l->setMargin(6);
                    l->setMinimumWidth(360);
                    l->setAutoFillBackground(true);
                    QPalette colours = l->palette();
                    colours.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xc8));
                    colours.setColor(QPalette::WindowText, QColor(0x60, 0x40, 0x00));
                    l->setPalette(colours);
                })
                .Grow(1),
            TMake(btnNewPayment, BiText(QStringLiteral("دفعة جديدة"), QStringLiteral("New payment")), this)
                .Name(QStringLiteral("btnNewPayment"))
                .Focus(Qt::TabFocus)
                .With([this](QPushButton* b) { connect(b, &QPushButton::clicked, this, guardedSlot([this] { NewPayment(); })); })
                .Align(Qt::AlignVCenter),
        }));
    }
    cells.push_back(Voucher_Common::DeletedLine(xDeletedStatus, this).Field(ds, QStringLiteral("DeletedStatus")));
    LayOut(std::move(heading), std::move(cells), [this] { Print(); },
           dialog.PrintNeedsRow ? txBrowsingNotEmpty : txAllways);
}

void TCustVoucherForm::OpenVoucher()
{
    Contract.Calculate();
    m_calcCust = -1;
    OpenRow(ScreenName(), VoucherType, VoucherID);
}

void TCustVoucherForm::FxBeforeOpen(bool& Cancel)
{
    ReadOrSay([this] { OpenVoucher(); });
    Cancel = !Opens([this] {
        if (NewVoucher)
            db->insert();
        ShowTime();
        SetControlsEditable({xContract_id, xCustomerNameA, xCustBalance, xBill_dues}, false);
        PayMethodLayout();
        ShowReceiptHeader();
    });
}

void TCustVoucherForm::FormActivate()
{
    if (db->active() && Voucher_Form::DialogOf(VoucherType).RereadsRow && db->state() == DataSetState::Browse)
        db->refresh();
    zVoucherTime->set_TwelveHour(SetupData.TimeAM_PM);
}

void TCustVoucherForm::FxLangChange()
{
    if (Voucher_Form::DialogOf(VoucherType).NameFollowsLanguage)
        xCustomerNameA->set_DataField(ApplicationIsRightToLeft() ? QStringLiteral("CustomerNameA")
                                                                 : QStringLiteral("CustomerNameE"));
}

void TCustVoucherForm::NewRecord()
{
    // The dues as the amount: what the customer owes on a collect, what is
    // owed back on an outlay (none when the other way round), either on an
    // adjustment.
    const Currency dues = Contract.Dues;
    Currency debits, credits;
    switch (VoucherTypes::Of(VoucherType).Amount) {
    case VoucherTypes::TAmount::Credits: credits = dues < Currency() ? Currency() : dues; break;
    case VoucherTypes::TAmount::Debits: debits = -dues < Currency() ? Currency() : -dues; break;
    case VoucherTypes::TAmount::Either:
        if (dues > Currency())
            credits = dues;
        else
            debits = -dues;
        break;
    }
    FillNew(VoucherType, debits, credits);
    db->fieldByName(QStringLiteral("Cust_id"))->setAsInteger(Contract.Cust_ID);
    db->fieldByName(QStringLiteral("Contract_id"))->setAsInteger(Contract.Contract_id);
}

void TCustVoucherForm::CalcFields()
{
    Field* deleted = db->findField(QStringLiteral("Deleted"));
    db->fieldByName(QStringLiteral("DeletedStatus"))
        ->setAsString(deleted && deleted->asBoolean() ? Fx->GetStr(1) : QString());
    Field* cust = db->findField(QStringLiteral("Cust_id"));
    const int custId = cust && !cust->isNull() ? cust->asInteger() : 0;
    if (custId != m_calcCust) {
        // The names and the balance come from the server once per customer and opening.
        m_calcCust = custId;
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
    db->fieldByName(QStringLiteral("Bill_dues"))->setAsString(BalanceStr(Contract.Dues));
}

void TCustVoucherForm::PayMethodLayout()
{
    if (VoucherTypes::Of(VoucherType).MovesCash())
        Pay.ShowMethod(*db);
}

void TCustVoucherForm::BeforePost()
{
    Field* fDebits = db->fieldByName(QStringLiteral("Debits"));
    Field* fCredits = db->fieldByName(QStringLiteral("Credits"));
    Field* fPay = db->fieldByName(QStringLiteral("Pay_method"));
    const bool inserting = db->state() == DataSetState::Insert;
    const VoucherTypes::TVoucherType& type = VoucherTypes::Of(VoucherType);
    const bool credits = type.Amount == VoucherTypes::TAmount::Credits;
    if (Voucher_Form::TwoAmounts(type)) {
        const Currency d = fDebits->asCurrency();
        const Currency c = fCredits->asCurrency();
        if (d > Currency() && c > Currency())
            ShowErrorAndAbort(Fx->GetStr(2), xDebits);
        if (d.isZero() && c.isZero())
            ShowErrorAndAbort(Fx->GetStr(3), xDebits);
        if (d < Currency())
            ShowErrorAndAbort(Fx->GetStr(4), xDebits);
        if (c < Currency())
            ShowErrorAndAbort(Fx->GetStr(5), xCredits);
        fPay->setAsInteger(0);
    } else {
        Field* fAmount = credits ? fCredits : fDebits;
        if (fAmount->asCurrency() <= Currency())
            ShowErrorAndAbort(Fx->GetStr(2), credits ? xCredits : xDebits);
        if (fPay->isNull())
            fPay->setAsInteger(0);
        Pay.RefuseIncompleteDetails(*db);
    }

    // What the server holds of this voucher (the fields' original values).
    m_saved = Saved();
    m_saved.Existing = !inserting;
    if (m_saved.Existing) {
        m_saved.Date = Voucher_Form::OldInt(db, QStringLiteral("Voucher_date"));
        m_saved.PayMethod = Voucher_Form::OldInt(db, QStringLiteral("Pay_method"));
        m_saved.Debits = fDebits->oldValue().value<Currency>();
        m_saved.Credits = fCredits->oldValue().value<Currency>();
    }
    m_typed = Voucher_Common::FieldValues(*db, Voucher_Form::TypedFields);

    // The cash box is checked in the save's batch, ahead of the row: the check
    // and the writes are one transaction. A refusal fails with the server's text.
    m_cashCheck.reset();
    if (type.MovesCash()) {
        const Currency amount = (credits ? fCredits : fDebits)->asCurrency();
        const Currency oldAmount = credits ? m_saved.Credits : m_saved.Debits;
        const bool cash = fPay->asInteger() == 0;
        const bool oldCash = m_saved.Existing && m_saved.PayMethod == 0;
        m_cashCheck = TMethodAdminClient::ValidateCashLedgerCall(
            db->fieldByName(QStringLiteral("User_id"))->asInteger(),
            cash ? db->fieldByName(QStringLiteral("Voucher_date"))->asInteger() : 0, cash ? amount : Currency(),
            oldCash ? m_saved.Date : 0, oldCash ? oldAmount : Currency(), VoucherType, true);
    }
}

void TCustVoucherForm::AfterPost()
{
    const TSaveScope scope{db};
    // The cash check, the row and the postings in one batch: all of them are
    // written or none, and a refused save leaves the dialog on what was typed.
    const QVariantMap typed = m_typed;
    const bool inserted = !m_saved.Existing;
    TAtomicBatch batch;
    if (m_cashCheck)
        batch.Add(*m_cashCheck);
    const TLedgerPostings postings = AddSave(batch, VoucherType, inserted);
    if (!Voucher_Common::RunSave(batch, postings, [&] { RestoreInput(typed); }))
        return;
    RefreshProviderAfterSave(ScreenName());

    VoucherID = inserted ? batch.Number(QStringLiteral("Voucher_id"))
                         : db->fieldByName(QStringLiteral("Voucher_id"))->asInteger();
    if (NewVoucher) {
        NewVoucher = false;
        OpenVoucher();
    } else {
        Contract.Calculate();
        m_calcCust = -1;
        if (Voucher_Form::DialogOf(VoucherType).RereadsRow)
            db->refresh();
    }
    ShowTime();
    PayMethodLayout();
    ShowReceiptHeader();
    if (Vehicle)
        Vehicle->Reload();
}

void TCustVoucherForm::RestoreInput(const QVariantMap& Typed)
{
    // The batch put the voucher back in edit (insert) state with what was
    // typed; nothing is read from the server, which may be the one missing.
    guarded([&] {
        if (!db->active())
            return;
        if (db->state() == DataSetState::Browse) {
            db->edit();
            Voucher_Common::SetFieldValues(*db, Typed);
        }
        ShowTime();
        PayMethodLayout();
    });
}

void TCustVoucherForm::ShowReceiptHeader()
{
    if (!ReceiptNotice || !db->active())
        return;
    const QString contract = QString::number(Contract.Contract_id);
    if (NewVoucher) {
        Fx->set_Captions(QStringLiteral("سند قبض"), QStringLiteral("Credits advise"));
        ReceiptNotice->setText(BiText(QStringLiteral("سند قبض جديد للعقد %1.").arg(contract),
                                      QStringLiteral("A new receipt of contract %1.").arg(contract)));
        btnNewPayment->hide();
        return;
    }
    const QString number = db->fieldByName(QStringLiteral("Voucher_id"))->asString();
    const QVariant saved = db->fieldByName(QStringLiteral("Credits"))->oldValue();
    const QString amount = Amounts::AmountText(saved.isNull() ? Currency() : saved.value<Currency>());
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

void TCustVoucherForm::NewPayment()
{
    if (db->state() == DataSetState::Edit)
        db->cancel();
    VoucherID = -1;
    NewVoucher = true;
    OpenVoucher();
    db->insert();
    ShowTime();
    PayMethodLayout();
    ShowReceiptHeader();
    if (xCredits && xCredits->isEnabled()) {
        xCredits->setFocus(Qt::OtherFocusReason);
        xCredits->selectAll();
    }
}

void TCustVoucherForm::AfterCancel()
{
    if (NewVoucher) {
        VoucherID = -1;
        done(mrCancel);
        return;
    }
    PayMethodLayout();
    ShowTime();
}

void TCustVoucherForm::Print()
{
    Voucher_Common::PrintVoucher(QString::fromLatin1(VoucherTypes::Of(VoucherType).Report),
                                 db->active() ? db->fieldByName(QStringLiteral("Voucher_id"))->asInteger() : 0);
}

void TCustVoucherForm::ReleaseLock()
{
    Voucher_Common::ReleaseHeld(*this);
}

void TCustVoucherForm::done(int r)
{
    TModalSynchForm::done(r);
    if (!isVisible())
        ReleaseLock();
}
