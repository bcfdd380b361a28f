/*
 * Runs the life of a voucher window: construction, opening, new row, refusals, save, cancel and
 * print, with the subject strategy called wherever cash box, contract and group differ. The data
 * set's events drive the save: beforePost refuses bad input and notes the stored values, the typed
 * ones and the cash check, then afterPost has the subject save. The common save, saveVoucher,
 * sends one batch and puts the typed input back when it fails. NewVoucher and VoucherID carry the
 * outcome: a save makes the voucher an existing one, and cancelling a new one sets the id to -1
 * and closes.
 */
#include "Voucher_Window.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"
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
#include "Voucher_Subjects.h"
#include "Voucher_Types.h"

#include <QTimeEdit>
#include <QVBoxLayout>

namespace Voucher_Window {

// The columns a voucher window writes, put back after a failed save.
const QStringList TypedFields = {QStringLiteral("Voucher_date"), QStringLiteral("Voucher_time"),
                                 QStringLiteral("Debits"),       QStringLiteral("Credits"),
                                 QStringLiteral("Remarks"),      QStringLiteral("Pay_method"),
                                 QStringLiteral("Check_id"),     QStringLiteral("Check_date"),
                                 QStringLiteral("Check_bank"),   QStringLiteral("Card_type")};

// The value the server holds of an integer field of the current record.
int OldInt(ClientDataSet* db, const QString& name)
{
    // A missing column and a null old value both give 0, which for Pay_method reads as cash;
    // callers must know from elsewhere that a stored row exists, as beforePost does with Existing.
    Field* f = db->findField(name);
    if (!f)
        return 0;
    const QVariant v = f->oldValue();
    return v.isNull() ? 0 : v.toInt();
}

// The kind's own text wins unless it is empty: the group collect is named "GrVoucherCollect"
// although its type is the collect's. The first character is read, so no own text must be an empty
// string and not null.
QString Text(const char* Own, const char* OfType)
{
    return QString::fromUtf8(*Own ? Own : OfType);
}

} // namespace Voucher_Window

// The kinds. A group collect writes one collect voucher per due contract, under a group voucher of its own.
const TVoucherWindow::TKind
    TVoucherWindow::CollectKind{.Type = VoucherTypes::Collect, .Subject = TSubject::Contract, .Host = THost::Modal,
                                .Print = TPrint::SavedRow},
    TVoucherWindow::OutlayKind{.Type = VoucherTypes::Outlay, .Subject = TSubject::Contract, .Host = THost::Modal,
                               .Print = TPrint::Always, .RereadsRow = true},
    TVoucherWindow::AdjustKind{.Type = VoucherTypes::Adjust, .Subject = TSubject::Contract, .Host = THost::Modal,
                               .Print = TPrint::Always, .RereadsRow = true, .TimeEditable = true},
    TVoucherWindow::DepositKind{.Type = VoucherTypes::Deposit, .Subject = TSubject::CashBox, .Host = THost::MdiChild,
                                .Print = TPrint::Always, .RereadsRow = true, .TimeEditable = true},
    TVoucherWindow::DrawKind{.Type = VoucherTypes::Draw, .Subject = TSubject::CashBox, .Host = THost::MdiChild,
                             .Print = TPrint::Always, .RereadsRow = true, .TimeEditable = true,
                             .AmountRefusalA = "المبلغ غير صحيح."},
    TVoucherWindow::GroupCollectKind{.Type = VoucherTypes::Collect, .Subject = TSubject::Group, .Host = THost::Modal,
                                     .Print = TPrint::None, .Name = "GrVoucherCollect", .TitleA = "سند قبض مجمع",
                                     .TitleE = "Grouping Credits advise", .Screen = "GrVoucher_Collect",
                                     .AmountA = "المبلغ :", .AmountE = "Amount :"};

// Reads Window.Kind, so the window's Kind must be set before the call. Only the group needs the
// opening, for its customer.
std::unique_ptr<TVoucherWindow::TSubjectStrategy> TVoucherWindow::TSubjectStrategy::For(TVoucherWindow& Window,
                                                                                        const TOpening& Opening)
{
    switch (Window.Kind.Subject) {
    case TSubject::CashBox: return std::make_unique<TCashBoxSubject>(Window);
    case TSubject::Contract: return std::make_unique<TContractSubject>(Window);
    case TSubject::Group: return std::make_unique<TGroupSubject>(Window, Opening.CustID);
    }
    throw EConvertError(QStringLiteral("A voucher window's subject is unknown"));
}

// Asked only for types with a single amount column: amountCells returns before this for an
// adjustment, which has no pay panel.
TPayPanel::Methods TVoucherWindow::TSubjectStrategy::Methods() const
{
    return w.type().Cash == VoucherTypes::TCashSide::In ? TPayPanel::Methods::All : TPayPanel::Methods::CashOrCheque;
}

// The number is provisional: saveVoucher takes it again inside the batch, and VoucherID comes from
// there. The filter by type gives each type its own sequence, so a collect 12 and an outlay 12 can
// both exist and a voucher is known by type and number together.
void TVoucherWindow::TSubjectStrategy::FillNumber()
{
    ClientDataSet* db = w.db;
    db->fieldByName(QStringLiteral("Voucher_type"))->setAsInteger(w.VoucherType);
    db->fieldByName(QStringLiteral("Voucher_id"))
        ->setValue(ServerGetNextID(QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"),
                                   QStringLiteral("Voucher_type=") + QString::number(w.VoucherType)));
}

void TVoucherWindow::TSubjectStrategy::FillNew()
{
    w.db->fieldByName(QStringLiteral("Deleted"))->setAsBoolean(false);
}

const QStringList& TVoucherWindow::TSubjectStrategy::TypedFields() const
{
    return Voucher_Window::TypedFields;
}

void TVoucherWindow::TSubjectStrategy::SetShownOnly()
{
    SetControlsEditable(w.m_shownOnly, false);
}

// An id of 0 or less means a new voucher. The parts are made in the order they need each other:
// fields before the boxes bound to them, and the locks before Loaded lets the form open. A refused
// lock leaves by EAbort, so the window is never shown.
TVoucherWindow::TVoucherWindow(QWidget* Window, const TKind& K, const TOpening& Opening)
    : VoucherID(Opening.VoucherID)
    , NewVoucher(Opening.VoucherID <= 0)
    , Kind(K)
    , VoucherType(K.Type)
    , m_window(Window)
{
    // The cast works this early because both host classes build their widget base before this one.
    if ((Kind.Host == THost::Modal) != (qobject_cast<QDialog*>(Window) != nullptr))
        throw EConvertError(QStringLiteral("A voucher window's host is not its kind's"));
    m_window->setObjectName(Voucher_Window::Text(Kind.Name, type().Window));
    // The subject comes first: making the parts, adding the messages, wiring the data set and
    // building the form all call into it.
    m_subject = TSubjectStrategy::For(*this, Opening);
    makeParts();
    addMessages();
    wireDataSet();
    buildForm();
    // The drop lists once (a cash box's voucher has none).
    Pay.FillLists();
    m_subject->TakeLocks(Opening);

    // The handlers are set before Loaded, so that whatever it triggers finds them in place.
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { fxBeforeOpen(Cancel); };
    Fx->OnActivate = [this] { formActivate(); };
    m_subject->WireForm();
    Fx->Loaded();
    // The size once the captions of the language are in place.
    m_window->adjustSize();
    m_window->setFixedSize(m_window->size());
}

// A dialog has already released its locks in done(), so the subject's release must stand being
// called twice.
TVoucherWindow::~TVoucherWindow()
{
    ReleaseLocks();
}

const VoucherTypes::TVoucherType& TVoucherWindow::type() const
{
    return VoucherTypes::Of(VoucherType);
}

// The method box is missing in two cases: a cash-only panel, and an adjustment, for which the
// panel is never built.
bool TVoucherWindow::takesMethods() const
{
    return Pay.PayMethod != nullptr;
}

QString TVoucherWindow::screenName() const
{
    return QString::fromLatin1(*Kind.Screen ? Kind.Screen : type().Screen);
}

// An adjustment carries either amount and would get "Debits" here, so callers deal with
// TAmount::Either first, as amountCells and refuseAmounts do.
QString TVoucherWindow::amountField() const
{
    return type().Amount == VoucherTypes::TAmount::Credits ? QStringLiteral("Credits") : QStringLiteral("Debits");
}

void TVoucherWindow::makeParts()
{
    const bool mdi = Kind.Host == THost::MdiChild;
    Fx = new Tx11Form(m_window, QStringLiteral("Fx"), mdi ? Tx11Form::MDIChild : Tx11Form::Normal);
    // Only the MDI child frees itself on closing. A dialog must outlive its closing, since its
    // caller still reads the voucher id and frees it afterwards.
    Fx->Options = mdi ? TxFormOptions(FoAutoCenter | FoSavePosition | FoAutoFree)
                      : TxFormOptions(FoAutoCenter | FoSavePosition);
    Fx->set_Captions(Voucher_Window::Text(Kind.TitleA, type().TitleA), Voucher_Window::Text(Kind.TitleE, type().TitleE));
    db = new ClientDataSet(m_window);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, m_window);
    db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Voucher_date")));
    m_subject->AddFields();
}

void TVoucherWindow::addMessages()
{
    Fx->BiStrings.Add(1, QStringLiteral("هذا السجل ملغي"), QStringLiteral("This record is deleted"), RaNothing);
    Fx->BiStrings.Add(11, QStringLiteral("لم يحفظ السند بعد: احفظه أولاً ثم اطبعه."),
                      QStringLiteral("The voucher is not saved yet: save it first, then print it."), RaNothing);
    // Message 2 has two meanings: both amounts entered for an adjustment, a wrong amount for the
    // other types. refuseAmounts branches on the same test, so the two must change together.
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
    m_subject->AddMessages();
}

void TVoucherWindow::wireDataSet()
{
    // Only Voucher_date and the subject's fields are added by hand, so Pay_method is looked up
    // once the data set is open. Windows without a method box skip the handler.
    db->afterOpen = [this](ClientDataSet&) {
        if (takesMethods())
            db->fieldByName(QStringLiteral("Pay_method"))->onChange = [this](Field&) { methodChanged(); };
        m_subject->AfterOpen();
    };
    db->onNewRecord = [this](ClientDataSet&) { newRecord(); };
    db->beforePost = [this](ClientDataSet&) { beforePost(); };
    db->afterPost = [this](ClientDataSet&) { afterPost(); };
    db->afterCancel = [this](ClientDataSet&) { afterCancel(); };
    m_subject->WireDataSet();
}

void TVoucherWindow::ReleaseLocks()
{
    if (m_subject)
        m_subject->ReleaseLocks();
}

void TVoucherWindow::buildForm()
{
    using Voucher_Common::Caption;
    // The subject may put rows above the grid through heading, while cells fills the grid itself.
    // The order of the calls below is the order in which the boxes stand.
    std::vector<TLay> heading;
    std::vector<TLay> cells = m_subject->TopCells(heading);
    Append(cells, dateTimeLine());
    Append(cells, amountCells());
    Append(cells, m_subject->CellsBeforeRemarks());
    Append(cells, {Caption(m_window, QStringLiteral("ملاحظات :"), QStringLiteral("Remarks :")),
                   TMake(xRemarks, m_window).Field(ds, QStringLiteral("Remarks")).Width(0).Span(3)});
    m_subject->CellsAfterRemarks(cells, heading);

    // The grid goes in as the last item of heading, below whatever the subject put there. cells is
    // moved from here on, so nothing can be added to it after this line.
    heading.push_back(TLay::Grid(4, std::move(cells)).Spacing(8, 6).ColumnStretch({0, 1, 0, 1}));
    auto* outer = static_cast<QVBoxLayout*>(TLay::Column(std::move(heading)).Into(m_window));
    std::function<void()> onPrint;
    if (Kind.Print != TPrint::None)
        onPrint = [this] { print(); };
    // A kind that prints only a saved row has its button enabled by the data set's state. With
    // txAllways the button stays on, and print() itself refuses an unsaved voucher.
    const Voucher_Common::TVoucherBar bar = Voucher_Common::NewVoucherBar(
        m_window, outer, ds, onPrint, Kind.Print == TPrint::SavedRow ? txBrowsingNotEmpty : txAllways);
    btnSave = bar.Save;
    btnCancel = bar.Cancel;
    btnPrint = bar.Print;
    btnClose = bar.Close;
    // Tab goes from the date to the amount and on to the remarks, what the clerk types; the time, which
    // the server's clock fills, comes after them (an amount typed into it was lost).
    QWidget::setTabOrder(xRemarks, zVoucherTime);
    // Called once all boxes exist; the cash box makes its shown-only ones read-only here.
    m_subject->FormBuilt();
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
            // Keeps hours before minutes when the form runs right to left in Arabic.
            t->setLayoutDirection(Qt::LeftToRight);
            t->setEnabled(Kind.TimeEditable);
            // The time box is not bound to the data set, unlike the other boxes of this form that
            // take a field. This signal carries a typed time into the row, and showTime carries
            // the row's time back.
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
    std::vector<TLay> cells =
        Pay.Cells(m_window, ds,
                  {amountField(), m_subject->Methods(), Voucher_Window::Text(Kind.AmountA, t.AmountA),
                   Voucher_Window::Text(Kind.AmountE, t.AmountE)},
                  [this](Tx11dbEditButton* b) { dateButtonClick(b); });
    // xAmount and one of xCredits and xDebits name the same box from here on, so the refusals can
    // point at it whichever column the type uses.
    xAmount = Pay.Amount;
    (amountField() == QLatin1String("Credits") ? xCredits : xDebits) = Pay.Amount;
    return cells;
}

void TVoucherWindow::showTime()
{
    // An empty data set in browse has no row to read. One in insert is let through, because the
    // new row already has its time.
    if (!db->active() || (db->isEmpty() && db->state() == DataSetState::Browse))
        return;
    // setTime emits timeChanged. Without the flag, merely showing a voucher would write the time
    // back into its row through timePickerChanged.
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

void TVoucherWindow::payMethodLayout()
{
    Pay.ShowMethod(*db);
}

// Runs for the program's own writes to Pay_method as well as the clerk's; newRecord, and
// refuseAmounts when it fills a null method, raise m_filling around theirs. The subject acts
// before the boxes are laid out, so the layout shows what it left.
void TVoucherWindow::methodChanged()
{
    m_subject->MethodChanged();
    payMethodLayout();
}

void TVoucherWindow::openVoucher()
{
    m_subject->OpenRow();
}

// With an id of -1 no row is expected, but the data set still opens with its columns, which the
// insert of a new voucher needs. The type is part of the condition because numbers repeat between
// types.
void TVoucherWindow::openVoucherRow()
{
    OpenQuery(*db, screenName(),
              QStringLiteral("Select * From Vouchers Where (Voucher_type=") + QString::number(VoucherType)
                  + QStringLiteral(") ") + QStringLiteral("And (Voucher_id = ") + QString::number(VoucherID)
                  + QStringLiteral(");"));
}

void TVoucherWindow::fxBeforeOpen(bool& Cancel)
{
    // Stands outside opens(), so an exception that leaves it is neither shown here nor turned into
    // a cancelled opening.
    m_subject->ReadBeforeOpening();
    // Any step that fails cancels the opening, and AfterOpening is then skipped.
    Cancel = !opens([this] {
        m_subject->Opening();
        // The insert runs newRecord before it returns, so showTime below already finds the
        // server's time in the row.
        if (NewVoucher)
            db->insert();
        showTime();
        m_subject->Opened();
        payMethodLayout();
        m_subject->ShowHeader();
    });
    if (!Cancel)
        m_subject->AfterOpening();
}

void TVoucherWindow::formActivate()
{
    // Activation can come again and again while the window is open. A row being typed is not in
    // browse state and is left alone, since a refresh would drop the input.
    if (db->active() && Kind.RereadsRow && db->state() == DataSetState::Browse)
        db->refresh();
    m_subject->Activated();
}

void TVoucherWindow::newRecord()
{
    // The subject's dues as the amount: what the customer owes on a collect,
    // what is owed back on an outlay (none when the other way round), either
    // on an adjustment; nothing where it proposes none.
    Currency debits, credits;
    if (const std::optional<Currency> dues = m_subject->ProposedDues()) {
        // Dues of 150 give a collect 150 in Credits and an outlay 0, because -150 is raised to 0.
        // Dues of -40 give a collect 0 and an outlay 40 in Debits. An adjustment puts 150 in
        // Credits or 40 in Debits, and for dues of 0 both stay 0, which refuseAmounts refuses
        // until an amount is typed.
        switch (type().Amount) {
        case VoucherTypes::TAmount::Credits: credits = *dues < Currency() ? Currency() : *dues; break;
        case VoucherTypes::TAmount::Debits: debits = -*dues < Currency() ? Currency() : -*dues; break;
        case VoucherTypes::TAmount::Either:
            if (*dues > Currency())
                credits = *dues;
            else
                debits = -*dues;
            break;
        }
    }
    int d = 0, t = 0;
    // Date and time come from one server call, so they belong together even around midnight and do
    // not depend on the clock of the clerk's machine.
    AdminClient().GetServerDateAndTime(d, t);
    // Marks the writes below as the program's own until the row is filled.
    m_filling = true;
    db->fieldByName(QStringLiteral("Voucher_date"))->setAsInteger(d);
    db->fieldByName(QStringLiteral("Voucher_time"))->setAsInteger(t);
    m_subject->FillNumber();
    db->fieldByName(QStringLiteral("Debits"))->setAsCurrency(debits);
    db->fieldByName(QStringLiteral("Credits"))->setAsCurrency(credits);
    db->fieldByName(QStringLiteral("Pay_method"))->setAsInteger(0);
    db->fieldByName(QStringLiteral("User_id"))->setAsInteger(CurrentUser.User_id);
    // The subject comes last, so its values stand over the ones set above.
    m_subject->FillNew();
    m_filling = false;
}

// Each refusal shows its message and leaves by EAbort, which stops the post, so every check can
// count on the ones before it having passed.
void TVoucherWindow::refuseAmounts()
{
    Field* fDebits = db->fieldByName(QStringLiteral("Debits"));
    Field* fCredits = db->fieldByName(QStringLiteral("Credits"));
    if (type().Amount == VoucherTypes::TAmount::Either) {
        const Currency d = fDebits->asCurrency();
        const Currency c = fCredits->asCurrency();
        // The order decides the message: 50 and 20 give message 2, two zeros message 3, -5 with 0
        // message 4, and 30 with -5 gets past the first three to message 5.
        if (d > Currency() && c > Currency())
            ShowErrorAndAbort(Fx->GetStr(2), xDebits);
        if (d.isZero() && c.isZero())
            ShowErrorAndAbort(Fx->GetStr(3), xDebits);
        if (d < Currency())
            ShowErrorAndAbort(Fx->GetStr(4), xDebits);
        if (c < Currency())
            ShowErrorAndAbort(Fx->GetStr(5), xCredits);
        // An adjustment has no method box, so the column is set to 0 here and never stored as
        // null.
        db->fieldByName(QStringLiteral("Pay_method"))->setAsInteger(0);
        return;
    }
    Field* amount = db->fieldByName(amountField());
    // Zero is refused as well as a negative amount, so a proposal of 0 from newRecord cannot be
    // saved unchanged.
    if (amount->asCurrency() <= Currency())
        ShowErrorAndAbort(Fx->GetStr(2), xAmount);
    if (takesMethods()) {
        Field* pay = db->fieldByName(QStringLiteral("Pay_method"));
        // A null method becomes cash before the panel's check and before the cash check in
        // beforePost, which both read the number.
        if (pay->isNull()) {
            m_filling = true;
            pay->setAsInteger(0);
            m_filling = false;
        }
        Pay.RefuseIncompleteDetails(*db);
    }
    // Called last, so the subject can count on a positive amount and complete cheque or card
    // details.
    m_subject->RefuseAmount(*amount);
}

void TVoucherWindow::beforePost()
{
    refuseAmounts();
    // What the server holds of this voucher (the fields' original values).
    m_saved = Saved();
    // Edit state alone does not prove a stored row: restoreInput can put a refused new voucher
    // into edit. Its number then has no old value, and it still counts as new.
    m_saved.Existing = db->state() == DataSetState::Edit && !db->fieldByName(m_subject->IdField())->oldValue().isNull();
    if (m_saved.Existing) {
        m_saved.Date = Voucher_Window::OldInt(db, QStringLiteral("Voucher_date"));
        m_saved.PayMethod = Voucher_Window::OldInt(db, QStringLiteral("Pay_method"));
        m_saved.Debits = db->fieldByName(QStringLiteral("Debits"))->oldValue().value<Currency>();
        m_saved.Credits = db->fieldByName(QStringLiteral("Credits"))->oldValue().value<Currency>();
    }
    // Taken after the refusals, which may have changed Pay_method, so a failed save puts back
    // exactly the row that was posted.
    m_typed = Voucher_Common::FieldValues(*db, m_subject->TypedFields());

    // The cash box is checked in the save's batch, ahead of the row: the check
    // and the writes are one transaction. A refusal fails with the server's text.
    m_cashCheck.reset();
    if (type().MovesCash()) {
        const bool credits = amountField() == QLatin1String("Credits");
        const Currency amount = db->fieldByName(amountField())->asCurrency();
        const Currency oldAmount = credits ? m_saved.Credits : m_saved.Debits;
        const bool cash = db->fieldByName(QStringLiteral("Pay_method"))->asInteger() == 0;
        const bool oldCash = m_saved.Existing && m_saved.PayMethod == 0;
        // The check gets the new and the stored cash side, each as date and amount, with 0 for a
        // side that is not cash. A stored cash credit of 100 changed to 80 sends 80 and 100;
        // changed to a cheque of 80 it sends 0 and 100, as all the cash goes back out. A new cash
        // voucher of 80 sends 80 and 0.
        m_cashCheck = TMethodAdminClient::ValidateCashLedgerCall(
            db->fieldByName(QStringLiteral("User_id"))->asInteger(),
            cash ? db->fieldByName(QStringLiteral("Voucher_date"))->asInteger() : 0, cash ? amount : Currency(),
            oldCash ? m_saved.Date : 0, oldCash ? oldAmount : Currency(), VoucherType, true);
    }
}

// The post only changes the data set; the server is written from here, by the subject's own Save
// or by saveVoucher.
void TVoucherWindow::afterPost()
{
    const TSaveScope scope{db};
    m_subject->Save();
}

void TVoucherWindow::saveVoucher()
{
    // The cash check and the row in one batch: both are written, with what
    // the row posts, or none, and a refused save leaves the window on what
    // was typed.
    const QVariantMap typed = m_typed;
    // Taken from what beforePost noted, because after the post the data set's state no longer
    // tells an insert from an edit.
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
    // On a refusal VoucherID and NewVoucher stay as they were, so cancelling a voucher that was
    // never stored still closes the window with -1.
    if (!Voucher_Common::RunSave(batch, [&] { restoreInput(typed, inserted); }))
        return;
    RefreshProviderAfterSave(screenName());
    // The number the server gave can differ from the one shown while typing: with 57 on the screen
    // and 57 taken meanwhile, the batch answers 58 and the window goes on with 58.
    VoucherID = inserted ? batch.Number(QStringLiteral("Voucher_id"))
                         : db->fieldByName(QStringLiteral("Voucher_id"))->asInteger();
    // From here on a cancel only undoes typing and printing is allowed. The subject is told the
    // earlier value, since the flag no longer holds it.
    const bool wasNew = std::exchange(NewVoucher, false);
    m_subject->Saved(inserted, wasNew);
}

void TVoucherWindow::restoreInput(const QVariantMap& Typed, bool Inserting)
{
    // The batch put the voucher back in edit (insert) state with what was
    // typed; nothing is read from the server, which may be the one missing.
    guarded([&] {
        if (!db->active())
            return;
        // When the row is already back in edit or insert, its values are left alone. In browse,
        // the insert or edit must come before the typed values, which would otherwise be
        // overwritten by newRecord's defaults.
        if (db->state() == DataSetState::Browse) {
            if (Inserting && db->isEmpty())
                db->insert();
            else
                db->edit();
            Voucher_Common::SetFieldValues(*db, Typed);
        }
        // The time box and the choice of visible cheque or card boxes do not follow the data set
        // by themselves, so both are set again.
        showTime();
        payMethodLayout();
    });
}

void TVoucherWindow::afterCancel()
{
    // Only a voucher never saved closes on cancel, and its caller reads -1. After a save, or for
    // an opened voucher, the window stays with the stored row.
    if (NewVoucher) {
        VoucherID = -1;
        Finish(mrCancel);
        return;
    }
    // The cancel may have put back another pay method and time than those on the screen.
    payMethodLayout();
    showTime();
}

void TVoucherWindow::print()
{
    // The print reads the voucher as stored: one never saved printed an empty receipt, and one with
    // changes not saved would print other than the screen.
    if (NewVoucher || (db->active() && db->state() != DataSetState::Browse)) {
        ShowError(Fx->GetStr(11));
        return;
    }
    // The number comes from the row while there is one; with the data set closed or empty,
    // VoucherID stands in for it.
    Voucher_Common::PrintVoucher(QString::fromLatin1(type().Report),
                                 db->active() && !db->isEmpty() ? db->fieldByName(QStringLiteral("Voucher_id"))->asInteger()
                                                                : VoucherID);
}

// EAbort means the user has been told already or needs no message, so it is caught first and stays
// silent. Other exceptions of the program are shown, and in both cases false tells the caller to
// cancel the opening.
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

// For reads the window can do without: the failure is shown, with the window's object name in
// front, and the caller carries on. Unlike opens(), it gives no result to test.
void TVoucherWindow::readOrSay(const std::function<void()>& Read)
{
    try {
        Read();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowError(m_window->objectName() + QStringLiteral(": ") + e.message());
    }
}

// The widget base is listed first, so it is complete when TVoucherWindow builds its boxes and
// layout in it. Destruction runs the other way round: the locks are released while the widget
// still exists. TVoucherDialog relies on the same order.
TVoucherMdiChild::TVoucherMdiChild(const TKind& Kind, const TOpening& Opening, QWidget* parent)
    : QWidget(parent), TVoucherWindow(this, Kind, Opening)
{
}

// The result code is dropped, as no modal loop waits for it. Closing through Fx also frees the
// window.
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
    // The base may keep the dialog open. The locks go only once it is really hidden, so a dialog
    // still in use never loses them; they are released at closing and do not wait for the caller
    // to delete the dialog.
    TxDialog::done(r);
    if (!isVisible())
        ReleaseLocks();
}
