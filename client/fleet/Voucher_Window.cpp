#include "Voucher_Window.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"
#include "Cash_Voucher.h"
#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "Data_Access.h"
#include "DataSource.h"
#include "Errors.h"
#include "Field.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Server_Classes.h"
#include "Server_Link.h"
#include "Synch_Form.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_Routines.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "Voucher_Common.h"
#include "Voucher_Types.h"

#include <QTimeEdit>
#include <QVBoxLayout>

namespace Voucher_Window {

// The locks' holders of a window (their bases are made for windows that are
// holders themselves).
struct TOneLock final : TSynchHolder {
    explicit TOneLock(QWidget* Window) : TSynchHolder(Window) {}
};
struct TSeveralLocks final : TSynchArrHolder {
    explicit TSeveralLocks(QWidget* Window) : TSynchArrHolder(Window) {}
};

// The columns a voucher window writes, put back after a failed save; the cash
// box's vouchers have no pay method.
const QStringList TypedFields = {QStringLiteral("Voucher_date"), QStringLiteral("Voucher_time"),
                                 QStringLiteral("Debits"),       QStringLiteral("Credits"),
                                 QStringLiteral("Remarks"),      QStringLiteral("Pay_method"),
                                 QStringLiteral("Check_id"),     QStringLiteral("Check_date"),
                                 QStringLiteral("Check_bank"),   QStringLiteral("Card_type")};
const QStringList CashBoxTypedFields = TypedFields.mid(0, 5);

// The value the server holds of an integer field of the current record.
int OldInt(ClientDataSet* db, const QString& name)
{
    Field* f = db->findField(name);
    if (!f)
        return 0;
    const QVariant v = f->oldValue();
    return v.isNull() ? 0 : v.toInt();
}

QString Text(const char* Own, const char* OfType)
{
    return QString::fromUtf8(*Own ? Own : OfType);
}

} // namespace Voucher_Window

// The kinds: type, subject, host, locks, Print, rereads its row, the name in the interface's
// language, the time editable; then what differs from the type's (name, title, screen, amount
// label) and the Arabic refusal of the amount. A group collect writes one collect voucher per
// due contract, under a group voucher of its own.
const TVoucherWindow::TKind
    TVoucherWindow::CollectKind{VoucherTypes::Collect, TSubject::Contract, THost::Modal, TLocks::One, TPrint::SavedRow, false, true, false},
    TVoucherWindow::OutlayKind{VoucherTypes::Outlay, TSubject::Contract, THost::Modal, TLocks::One, TPrint::Always, true, true, false},
    TVoucherWindow::AdjustKind{VoucherTypes::Adjust, TSubject::Contract, THost::Modal, TLocks::One, TPrint::Always, true, true, true},
    TVoucherWindow::DepositKind{VoucherTypes::Deposit, TSubject::CashBox, THost::MdiChild, TLocks::None, TPrint::Always, true, true, true},
    TVoucherWindow::DrawKind{VoucherTypes::Draw, TSubject::CashBox, THost::MdiChild, TLocks::None, TPrint::Always, true, true, true,
                             "", "", "", "", "", "", "المبلغ غير صحيح."},
    TVoucherWindow::GroupCollectKind{VoucherTypes::Collect, TSubject::Group, THost::Modal, TLocks::Several, TPrint::None, false, true, false,
                                     "GrVoucherCollect", "سند قبض مجمع", "Grouping Credits advise", "GrVoucher_Collect",
                                     "المبلغ :", "Amount :"};

TVoucherWindow::TVoucherWindow(QWidget* Window, const TKind& K, const TOpening& Opening)
    : Kind(K)
    , VoucherType(K.Type)
    , VoucherID(Opening.VoucherID)
    , NewVoucher(Opening.VoucherID <= 0)
    , CustID(Opening.CustID)
    , m_window(Window)
{
    if ((Kind.Host == THost::Modal) != (qobject_cast<QDialog*>(Window) != nullptr))
        throw EConvertError(QStringLiteral("A voucher window's host is not its kind's"));
    m_window->setObjectName(Voucher_Window::Text(Kind.Name, type().Window));
    makeParts();
    addMessages();
    wireDataSet();
    buildForm();
    // The drop lists once (a cash box's voucher has none).
    Pay.FillLists();
    takeLocks(Opening);

    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { fxBeforeOpen(Cancel); };
    Fx->OnActivate = [this] { formActivate(); };
    if (Kind.Subject != TSubject::CashBox)
        Fx->OnLangChange = [this](Tx11Form*) { langChange(); };
    Fx->Loaded();
    // The size once the captions of the language are in place.
    m_window->adjustSize();
    m_window->setFixedSize(m_window->size());
}

TVoucherWindow::~TVoucherWindow()
{
    ReleaseLocks();
}

const VoucherTypes::TVoucherType& TVoucherWindow::type() const
{
    return VoucherTypes::Of(VoucherType);
}

bool TVoucherWindow::takesMethods() const
{
    return Pay.PayMethod != nullptr;
}

QString TVoucherWindow::ScreenName() const
{
    return QString::fromLatin1(*Kind.Screen ? Kind.Screen : type().Screen);
}

QString TVoucherWindow::AmountField() const
{
    return type().Amount == VoucherTypes::TAmount::Credits ? QStringLiteral("Credits") : QStringLiteral("Debits");
}

void TVoucherWindow::makeParts()
{
    const bool mdi = Kind.Host == THost::MdiChild;
    Fx = new Tx11Form(m_window, QStringLiteral("Fx"), mdi ? Tx11Form::MDIChild : Tx11Form::Normal);
    Fx->Options = mdi ? TxFormOptions(FoAutoCenter | FoSavePosition | FoAutoFree)
                      : TxFormOptions(FoAutoCenter | FoSavePosition);
    Fx->set_Captions(Voucher_Window::Text(Kind.TitleA, type().TitleA), Voucher_Window::Text(Kind.TitleE, type().TitleE));
    db = new ClientDataSet(m_window);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, m_window);
    db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Voucher_date")));
    // A group voucher keeps its time as a number.
    if (Kind.Subject != TSubject::Group)
        db->addField(std::make_unique<Tx11TimeField>(QStringLiteral("Voucher_time")));
    // Cheques are taken where a voucher moves money from a customer.
    if (type().MovesCash() && Kind.Subject != TSubject::CashBox)
        db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Check_date")));
    if (Kind.Subject == TSubject::Contract) {
        db->addCalculatedField(QStringLiteral("CustomerNameA"), DataType::String, 100);
        db->addCalculatedField(QStringLiteral("CustomerNameE"), DataType::String, 100);
        db->addCalculatedField(QStringLiteral("Bill_dues"), DataType::String, 100);
        db->addCalculatedField(QStringLiteral("CustBalance"), DataType::String, 50);
        db->addCalculatedField(QStringLiteral("DeletedStatus"), DataType::String, 100);
    }
}

void TVoucherWindow::addMessages()
{
    Fx->BiStrings.Add(1, QStringLiteral("هذا السجل ملغي"), QStringLiteral("This record is deleted"), RaNothing);
    Fx->BiStrings.Add(11, QStringLiteral("لم يحفظ السند بعد: احفظه أولاً ثم اطبعه."),
                      QStringLiteral("The voucher is not saved yet: save it first, then print it."), RaNothing);
    if (type().Amount == VoucherTypes::TAmount::Either) {
        Fx->BiStrings.Add(2, QStringLiteral("خطأ لا يمكن إدخال المبلغ المدين و الدائن معاً."),
                          QStringLiteral("Error, Cann't enter debits and credits together."), RaNothing);
        Fx->BiStrings.Add(3, QStringLiteral("خطأ يجب إدخال المبلغ المدين أو الدائن."),
                          QStringLiteral("Error, You must enter debits or credits."), RaNothing);
        Fx->BiStrings.Add(4, QStringLiteral("خطأ قيمة المدين غير صحيحة."), QStringLiteral("Error, Incorrect Debits Value."), RaNothing);
        Fx->BiStrings.Add(5, QStringLiteral("خطأ قيمة الدائن غير صحيحة."), QStringLiteral("Error, Incorrect Credits Value."), RaNothing);
    } else {
        // The cheque and card refusals are the pay panel's.
        Fx->BiStrings.Add(2, QString::fromUtf8(Kind.AmountRefusalA), QStringLiteral("Incorrect amount of money."), RaNothing);
    }
    if (Kind.Subject == TSubject::Group) {
        Fx->BiStrings.Add(8, QStringLiteral("لا توجد متبقيات على العميل."), QStringLiteral("No Dues For This Customer."), RaNothing);
        Fx->BiStrings.Add(9, QStringLiteral("تابع لسند مجمع رقم (@)"), QStringLiteral("Related to Grouping Voucher (@)."), RaNothing);
        Fx->BiStrings.Add(10, QStringLiteral("المبلغ أكبر من إجمالى المتبقى على العميل."),
                          QStringLiteral("The amount is more than the customer's total dues."), RaNothing);
    }
}

void TVoucherWindow::wireDataSet()
{
    db->afterOpen = [this](ClientDataSet&) {
        if (takesMethods())
            db->fieldByName(QStringLiteral("Pay_method"))->onChange = [this](Field&) { methodChanged(); };
        if (Kind.Subject == TSubject::CashBox && type().Cash == VoucherTypes::TCashSide::Out)
            // Blank while zero; an amount as it was typed (its decimals are never rounded away).
            db->fieldByName(QStringLiteral("Debits"))->setDisplayFormat(QStringLiteral("0.####;-0.####;''"));
    };
    if (Kind.Subject == TSubject::CashBox) {
        // The cash box's windows open from the menu on the right "Open" alone.
        const auto allowed = [this](const char* Right) {
            if (!HasPrivilege(ScreenName(), QString::fromLatin1(Right)))
                ShowErrorAndAbort(NoPermissionText());
        };
        db->beforeInsert = [allowed](ClientDataSet&) { allowed("Add"); };
        db->beforeEdit = [allowed](ClientDataSet&) { allowed("Edit"); };
    }
    db->onNewRecord = [this](ClientDataSet&) { newRecord(); };
    db->beforePost = [this](ClientDataSet&) { beforePost(); };
    db->afterPost = [this](ClientDataSet&) { afterPost(); };
    db->afterCancel = [this](ClientDataSet&) { afterCancel(); };
    if (Kind.Subject == TSubject::Contract)
        db->onCalcFields = [this](ClientDataSet&) { calcContractFields(); };
}

void TVoucherWindow::takeLocks(const TOpening& Opening)
{
    switch (Kind.Locks) {
    case TLocks::None: break;
    case TLocks::One:
        m_lock = std::make_unique<Voucher_Window::TOneLock>(m_window);
        m_lock->OpenSynch(CurrentUser.User_id, QStringLiteral("T") + m_window->objectName(), QStringLiteral("Contract"),
                          QString::number(Opening.Contract ? Opening.Contract->Contract_id : 0), QStringLiteral("-1"),
                          QStringLiteral("-1"));
        break;
    case TLocks::Several:
        m_locks = std::make_unique<Voucher_Window::TSeveralLocks>(m_window);
        lockDueContracts();
        break;
    }
    if (Opening.Contract) {
        Contract.Assign(*Opening.Contract);
        if (MasterLayout)
            Vehicle = MasterLayout->FindVehicle(Contract.Vehicle_id);
    }
}

void TVoucherWindow::ReleaseLocks()
{
    if (m_lock)
        Voucher_Common::ReleaseHeld(*m_lock);
    if (m_locks)
        Voucher_Common::ReleaseHeld(*m_locks);
}

void TVoucherWindow::buildForm()
{
    using Voucher_Common::Caption;
    std::vector<TLay> heading;
    std::vector<TLay> cells;
    switch (Kind.Subject) {
    case TSubject::CashBox: cells = cashBoxTopCells(); break;
    case TSubject::Contract: cells = contractTopCells(heading); break;
    case TSubject::Group: cells = groupTopCells(); break;
    }
    Append(cells, dateTimeLine());
    Append(cells, amountCells());
    if (Kind.Subject == TSubject::CashBox)
        Append(cells, {Caption(m_window, QStringLiteral("الرصيد :"), QStringLiteral("Cash :")),
                       TMake(xCurCashAmount, m_window).Name(QStringLiteral("xCurCashAmount"))});
    Append(cells, {Caption(m_window, QStringLiteral("ملاحظات :"), QStringLiteral("Remarks :")),
                   TMake(xRemarks, m_window).Field(ds, QStringLiteral("Remarks")).Width(0).Span(3)});
    if (Kind.Subject == TSubject::Contract) {
        if (VoucherType == VoucherTypes::Collect && !NewVoucher)
            // Said before anything else: an opened receipt is changed, not a second one made.
            heading.push_back(receiptNoticeRow());
        cells.push_back(Voucher_Common::DeletedLine(xDeletedStatus, m_window).Field(ds, QStringLiteral("DeletedStatus")));
    } else if (Kind.Subject == TSubject::CashBox) {
        cells.push_back(Voucher_Common::DeletedLine(xDeletedMark, m_window).Name(QStringLiteral("xDeletedStatus")));
        m_shownOnly << xVoucher_id << xCurCashAmount;
    }

    heading.push_back(TLay::Grid(4, std::move(cells)).Spacing(8, 6).ColumnStretch({0, 1, 0, 1}));
    auto* outer = static_cast<QVBoxLayout*>(TLay::Column(std::move(heading)).Into(m_window));
    std::function<void()> onPrint;
    if (Kind.Print != TPrint::None)
        onPrint = [this] { print(); };
    const Voucher_Common::TVoucherBar bar = Voucher_Common::NewVoucherBar(
        m_window, outer, ds, onPrint, Kind.Print == TPrint::SavedRow ? txBrowsingNotEmpty : txAllways);
    btnSave = bar.Save;
    btnCancel = bar.Cancel;
    btnPrint = bar.Print;
    btnClose = bar.Close;
    // Tab goes from the date to the amount and on to the remarks, what the clerk types; the time, which
    // the server's clock fills, comes after them (an amount typed into it was lost).
    QWidget::setTabOrder(xRemarks, zVoucherTime);
    // The cash box's boxes are read-only from the start; the others' once their row is open.
    if (Kind.Subject == TSubject::CashBox)
        SetControlsEditable(m_shownOnly, false);
}

std::vector<TLay> TVoucherWindow::dateTimeLine()
{
    using Voucher_Common::Caption;
    return {
        Caption(m_window, QStringLiteral("التاريخ :"), QStringLiteral("Date :")),
        // Typed, or picked from the calendar (Ctrl+D).
        Voucher_Common::DateBox(xVoucher_date, m_window, ds, QStringLiteral("Voucher_date"),
                                [this] { dateButtonClick(xVoucher_date); }),
        Caption(m_window, QStringLiteral("الوقت :"), QStringLiteral("Time :")),
        TMake(zVoucherTime, m_window).Name(QStringLiteral("zVoucherTime")).With([this](Tx11TimeEdit* t) {
            t->setLayoutDirection(Qt::LeftToRight);
            t->setEnabled(Kind.TimeEditable);
            QObject::connect(t, &QTimeEdit::timeChanged, m_window, guardedSlot([this] { timePickerChanged(); }));
        }),
    };
}

std::vector<TLay> TVoucherWindow::amountCells()
{
    using Voucher_Common::Caption;
    const VoucherTypes::TVoucherType& t = type();
    if (t.Amount == VoucherTypes::TAmount::Either) {
        // An adjustment carries either amount and moves no money.
        const auto box = [this](Tx11dbEdit*& Box, const QString& Field) { return TMake(Box, m_window).Field(ds, Field); };
        return {Caption(m_window, QStringLiteral("عليه (مدين) :"), QStringLiteral("Debits :")),
                box(xDebits, QStringLiteral("Debits")),
                Caption(m_window, QStringLiteral("له (دائن) :"), QStringLiteral("Credits :")),
                box(xCredits, QStringLiteral("Credits"))};
    }
    // The cash box's own vouchers are cash; money received may come by card;
    // money paid back goes in cash or by cheque.
    const TPayPanel::Methods methods = Kind.Subject == TSubject::CashBox ? TPayPanel::Methods::CashOnly
                                       : t.Cash == VoucherTypes::TCashSide::In ? TPayPanel::Methods::All
                                                                               : TPayPanel::Methods::CashOrCheque;
    std::vector<TLay> cells =
        Pay.Cells(m_window, ds,
                  {AmountField(), methods, Voucher_Window::Text(Kind.AmountA, t.AmountA),
                   Voucher_Window::Text(Kind.AmountE, t.AmountE)},
                  [this](Tx11dbEditButton* b) { dateButtonClick(b); });
    xAmount = Pay.Amount;
    (AmountField() == QLatin1String("Credits") ? xCredits : xDebits) = Pay.Amount;
    return cells;
}

std::vector<TLay> TVoucherWindow::cashBoxTopCells()
{
    return {
        Voucher_Common::Caption(m_window, QStringLiteral("رقم السند :"), QStringLiteral("Voucher no. :")),
        TMake(xVoucher_id, m_window).Field(ds, QStringLiteral("Voucher_id")),
        TLay::Break(),
    };
}

void TVoucherWindow::ShowTime()
{
    if (!db->active() || (db->isEmpty() && db->state() == DataSetState::Browse))
        return;
    m_settingTime = true;
    zVoucherTime->setTime(IntToTime(db->fieldByName(QStringLiteral("Voucher_time"))->asInteger()));
    m_settingTime = false;
}

void TVoucherWindow::timePickerChanged()
{
    if (m_settingTime || !db->active())
        return;
    Voucher_Common::SetVoucherTime(*db, zVoucherTime->time());
}

void TVoucherWindow::dateButtonClick(Tx11dbEditButton* Sender)
{
    if (!db->active() || !Sender->field())
        return;
    Voucher_Common::PickDate(*db, Sender->field());
}

void TVoucherWindow::PayMethodLayout()
{
    Pay.ShowMethod(*db);
}

void TVoucherWindow::methodChanged()
{
    // A group collect starts a new pay method with empty cheque and card columns.
    if (Kind.Subject == TSubject::Group && !m_filling
        && (db->state() == DataSetState::Edit || db->state() == DataSetState::Insert)) {
        m_filling = true;
        TPayPanel::ClearDetails(*db);
        m_filling = false;
    }
    PayMethodLayout();
}

void TVoucherWindow::OpenVoucher()
{
    if (Kind.Subject == TSubject::Group) {
        OpenQuery(*db, ScreenName(), QStringLiteral("Select * From GrVouchers; "));
        return;
    }
    if (Kind.Subject == TSubject::Contract) {
        Contract.Calculate();
        m_calcCust = -1;
    }
    OpenQuery(*db, ScreenName(),
              QStringLiteral("Select * From Vouchers Where (Voucher_type=") + QString::number(VoucherType)
                  + QStringLiteral(") ") + QStringLiteral("And (Voucher_id = ") + QString::number(VoucherID)
                  + QStringLiteral(");"));
}

void TVoucherWindow::fxBeforeOpen(bool& Cancel)
{
    // A contract's voucher whose row cannot be read opens empty (said).
    if (Kind.Subject == TSubject::Contract)
        readOrSay([this] { OpenVoucher(); });
    Cancel = !opens([this] {
        if (Kind.Subject == TSubject::Group) {
            showGroupHeading();
            readOrSay([this] { OpenVoucher(); });
        } else if (Kind.Subject == TSubject::CashBox) {
            OpenVoucher();
            zVoucherTime->set_TwelveHour(SetupData.TimeAM_PM);
        }
        if (NewVoucher)
            db->insert();
        ShowTime();
        if (Kind.Subject != TSubject::CashBox)
            SetControlsEditable(m_shownOnly, false);
        PayMethodLayout();
        ShowReceiptHeader();
    });
    if (!Cancel && Kind.Subject == TSubject::CashBox)
        // The shown cash and the deleted mark of the voucher as it opens; the
        // first activation computes them again.
        guarded([this] { CalcFields(); });
}

void TVoucherWindow::formActivate()
{
    if (db->active() && Kind.RereadsRow && db->state() == DataSetState::Browse)
        db->refresh();
    if (Kind.Subject == TSubject::CashBox) {
        if (db->active())
            CalcFields();
    } else {
        zVoucherTime->set_TwelveHour(SetupData.TimeAM_PM);
    }
}

void TVoucherWindow::langChange()
{
    if (Kind.Subject == TSubject::Group)
        guarded([this] { showCustName(); });
    else if (Kind.NameFollowsLanguage)
        xCustomerNameA->set_DataField(ApplicationIsRightToLeft() ? QStringLiteral("CustomerNameA")
                                                                 : QStringLiteral("CustomerNameE"));
}

void TVoucherWindow::newRecord()
{
    // A contract's dues as the amount: what the customer owes on a collect,
    // what is owed back on an outlay (none when the other way round), either
    // on an adjustment; a group's total dues; nothing on the cash box's.
    const Currency dues = Kind.Subject == TSubject::Contract ? Contract.Dues : TotalDues;
    Currency debits, credits;
    if (Kind.Subject != TSubject::CashBox) {
        switch (type().Amount) {
        case VoucherTypes::TAmount::Credits: credits = dues < Currency() ? Currency() : dues; break;
        case VoucherTypes::TAmount::Debits: debits = -dues < Currency() ? Currency() : -dues; break;
        case VoucherTypes::TAmount::Either:
            if (dues > Currency())
                credits = dues;
            else
                debits = -dues;
            break;
        }
    }
    int d = 0, t = 0;
    AdminClient().GetServerDateAndTime(d, t);
    const bool group = Kind.Subject == TSubject::Group;
    const QString idField = group ? QStringLiteral("GrVoucher_id") : QStringLiteral("Voucher_id");
    m_filling = true;
    db->fieldByName(QStringLiteral("Voucher_date"))->setAsInteger(d);
    db->fieldByName(QStringLiteral("Voucher_time"))->setAsInteger(t);
    if (!group)
        db->fieldByName(QStringLiteral("Voucher_type"))->setAsInteger(VoucherType);
    db->fieldByName(idField)->setValue(
        group ? ServerGetNextID(QStringLiteral("GrVouchers"), idField, QString())
              : ServerGetNextID(QStringLiteral("Vouchers"), idField, QStringLiteral("Voucher_type=") + QString::number(VoucherType)));
    db->fieldByName(QStringLiteral("Debits"))->setAsCurrency(debits);
    db->fieldByName(QStringLiteral("Credits"))->setAsCurrency(credits);
    db->fieldByName(QStringLiteral("Pay_method"))->setAsInteger(0);
    db->fieldByName(QStringLiteral("User_id"))->setAsInteger(CurrentUser.User_id);
    if (!group)
        db->fieldByName(QStringLiteral("Deleted"))->setAsBoolean(false);
    if (Kind.Subject != TSubject::CashBox)
        db->fieldByName(QStringLiteral("Cust_id"))->setAsInteger(group ? CustID : Contract.Cust_ID);
    if (Kind.Subject == TSubject::Contract)
        db->fieldByName(QStringLiteral("Contract_id"))->setAsInteger(Contract.Contract_id);
    m_filling = false;
    if (Kind.Subject == TSubject::CashBox) {
        m_settingTime = true;
        zVoucherTime->setTime(IntToTime(db->fieldByName(QStringLiteral("Voucher_time"))->asInteger()));
        m_settingTime = false;
    }
}

void TVoucherWindow::refuseAmounts()
{
    Field* fDebits = db->fieldByName(QStringLiteral("Debits"));
    Field* fCredits = db->fieldByName(QStringLiteral("Credits"));
    if (type().Amount == VoucherTypes::TAmount::Either) {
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
        db->fieldByName(QStringLiteral("Pay_method"))->setAsInteger(0);
        return;
    }
    Field* amount = db->fieldByName(AmountField());
    if (amount->asCurrency() <= Currency())
        ShowErrorAndAbort(Fx->GetStr(2), xAmount);
    if (takesMethods()) {
        Field* pay = db->fieldByName(QStringLiteral("Pay_method"));
        if (pay->isNull()) {
            m_filling = true;
            pay->setAsInteger(0);
            m_filling = false;
        }
        Pay.RefuseIncompleteDetails(*db);
    }
    // Every unit of a group's payment must land in a contract's voucher, or
    // the cash box (summed from the vouchers) and the ledgers would disagree.
    if (Kind.Subject == TSubject::Group && amount->asCurrency() > TotalDues)
        ShowErrorAndAbort(Fx->GetStr(10), xAmount);
    if (Kind.Subject == TSubject::CashBox && type().Cash == VoucherTypes::TCashSide::Out) {
        // Typing the amount the window shows draws the exact cash, whatever
        // lies below the shown decimals included.
        const Currency cash = AdminClient().CashAmount(db->fieldByName(QStringLiteral("User_id"))->asInteger(),
                                                       db->fieldByName(QStringLiteral("Voucher_date"))->asInteger());
        if (amount->asCurrency() == Amounts::RoundAmount(cash))
            amount->setAsCurrency(cash);
    }
}

void TVoucherWindow::beforePost()
{
    refuseAmounts();
    // What the server holds of this voucher (the fields' original values).
    const QString idField = Kind.Subject == TSubject::Group ? QStringLiteral("GrVoucher_id") : QStringLiteral("Voucher_id");
    m_saved = Saved();
    m_saved.Existing = db->state() == DataSetState::Edit && !db->fieldByName(idField)->oldValue().isNull();
    if (m_saved.Existing) {
        m_saved.Date = Voucher_Window::OldInt(db, QStringLiteral("Voucher_date"));
        m_saved.PayMethod = Voucher_Window::OldInt(db, QStringLiteral("Pay_method"));
        m_saved.Debits = db->fieldByName(QStringLiteral("Debits"))->oldValue().value<Currency>();
        m_saved.Credits = db->fieldByName(QStringLiteral("Credits"))->oldValue().value<Currency>();
    }
    m_typed = Voucher_Common::FieldValues(*db, Kind.Subject == TSubject::CashBox ? Voucher_Window::CashBoxTypedFields
                                                                                 : Voucher_Window::TypedFields);

    // The cash box is checked in the save's batch, ahead of the row: the check
    // and the writes are one transaction. A refusal fails with the server's text.
    m_cashCheck.reset();
    if (type().MovesCash()) {
        const bool credits = AmountField() == QLatin1String("Credits");
        const Currency amount = db->fieldByName(AmountField())->asCurrency();
        const Currency oldAmount = credits ? m_saved.Credits : m_saved.Debits;
        const bool cash = db->fieldByName(QStringLiteral("Pay_method"))->asInteger() == 0;
        const bool oldCash = m_saved.Existing && m_saved.PayMethod == 0;
        m_cashCheck = TMethodAdminClient::ValidateCashLedgerCall(
            db->fieldByName(QStringLiteral("User_id"))->asInteger(),
            cash ? db->fieldByName(QStringLiteral("Voucher_date"))->asInteger() : 0, cash ? amount : Currency(),
            oldCash ? m_saved.Date : 0, oldCash ? oldAmount : Currency(), VoucherType, true);
    }
}

void TVoucherWindow::afterPost()
{
    const TSaveScope scope{db};
    if (Kind.Subject == TSubject::Group) {
        saveGroup();
        return;
    }
    // The cash check and the row in one batch: both are written, with what
    // the row posts, or none, and a refused save leaves the window on what
    // was typed.
    const QVariantMap typed = m_typed;
    const bool inserted = !m_saved.Existing;
    TAtomicBatch batch;
    if (m_cashCheck)
        batch.Add(*m_cashCheck);
    // Two cashiers saving at once never take the same number: a new voucher's
    // is the next of its type when the server writes it.
    if (inserted)
        batch.TakeNumber(QStringLiteral("Voucher_id"), QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"),
                         VoucherTypes::SqlSet({VoucherType}));
    // The row; the server posts what it posts as it writes it.
    batch.ApplyUpdates(*db, {{QStringLiteral("Voucher_id"), QStringLiteral("Voucher_id")}});
    if (!Voucher_Common::RunSave(batch, [&] { restoreInput(typed, inserted); }))
        return;
    RefreshProviderAfterSave(ScreenName());
    afterSaved(batch, inserted);
}

void TVoucherWindow::afterSaved(TAtomicBatch& Batch, bool Inserted)
{
    VoucherID = Inserted ? Batch.Number(QStringLiteral("Voucher_id"))
                         : db->fieldByName(QStringLiteral("Voucher_id"))->asInteger();
    const bool wasNew = std::exchange(NewVoucher, false);
    if (Kind.Subject == TSubject::CashBox) {
        // The number the server gave it, shown in the voucher's box.
        if (Inserted)
            guarded([this] { OpenVoucher(); });
        ShowTime();
        // The cash beside the amount is the cash with this voucher.
        guarded([this] { CalcFields(); });
        return;
    }
    if (wasNew) {
        OpenVoucher();
    } else {
        Contract.Calculate();
        m_calcCust = -1;
        if (Kind.RereadsRow)
            db->refresh();
    }
    ShowTime();
    PayMethodLayout();
    ShowReceiptHeader();
    if (Vehicle)
        Vehicle->Reload();
}

void TVoucherWindow::restoreInput(const QVariantMap& Typed, bool Inserting)
{
    // The batch put the voucher back in edit (insert) state with what was
    // typed; nothing is read from the server, which may be the one missing.
    guarded([&] {
        if (!db->active())
            return;
        if (db->state() == DataSetState::Browse) {
            if (Inserting && db->isEmpty())
                db->insert();
            else
                db->edit();
            Voucher_Common::SetFieldValues(*db, Typed);
        }
        ShowTime();
        PayMethodLayout();
    });
}

void TVoucherWindow::afterCancel()
{
    if (NewVoucher) {
        VoucherID = -1;
        Finish(mrCancel);
        return;
    }
    PayMethodLayout();
    ShowTime();
}

void TVoucherWindow::print()
{
    // The print reads the voucher as stored: one never saved printed an empty receipt, and one with
    // changes not saved would print other than the screen.
    if (NewVoucher || (db->active() && db->state() != DataSetState::Browse)) {
        ShowError(Fx->GetStr(11));
        return;
    }
    Voucher_Common::PrintVoucher(QString::fromLatin1(type().Report),
                                 db->active() && !db->isEmpty() ? db->fieldByName(QStringLiteral("Voucher_id"))->asInteger()
                                                                : VoucherID);
}

bool TVoucherWindow::opens(const std::function<void()>& Steps)
{
    try {
        Steps();
    } catch (const EAbort&) {
        return false;
    } catch (const Exception& e) {
        ShowError(e.message());
        return false;
    }
    return true;
}

void TVoucherWindow::readOrSay(const std::function<void()>& Read)
{
    try {
        Read();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowError(m_window->objectName() + QStringLiteral(": ") + e.message());
    }
}

TVoucherMdiChild::TVoucherMdiChild(const TKind& Kind, const TOpening& Opening, QWidget* parent)
    : QWidget(parent), TVoucherWindow(this, Kind, Opening)
{
}

void TVoucherMdiChild::Finish(int)
{
    Fx->Close();
}

TVoucherDialog::TVoucherDialog(const TKind& Kind, const TOpening& Opening, QWidget* parent)
    : TxDialog(parent, Qt::Dialog), TVoucherWindow(this, Kind, Opening)
{
}

TVoucherDialog::~TVoucherDialog() = default;

void TVoucherDialog::done(int r)
{
    TxDialog::done(r);
    if (!isVisible())
        ReleaseLocks();
}
