/*
 * Takes a rented vehicle back: it opens the contract's row, recomputes the charges while the
 * return is typed, and saves contract and vehicle together. A changed field runs Field_Change,
 * which copies the value into Contract; ReadAmounts then works out the figures and ShowAmounts
 * displays them. Posting passes through db1BeforePost, which checks, and db1AfterPost, which
 * writes to the server, closes the input and prints. The window holds a lock on the contract and
 * gives it up only while a print or voucher entry runs, or on closing. InFieldChange stops
 * recursion, and m_saved marks the return as written.
 */
#include "Check_IN.h"
#include "Check_IN_Rules.h"
#include "Contract_Edit_Rules.h"

#include "Amount_Decimals.h"
#include "Client_Main_Form.h"
#include "Atomic_Batch.h"
#include "Save_Runner.h"
#include "Document_Batches.h"
#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Data_Access.h"
#include "Server_Classes.h"
#include "T11_Controls.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "WireText.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QTimeEdit>

namespace Check_IN_Impl {

// The ten fields whose changes the amounts follow.
const char* const ChangeFields[] = {"Extra_Km_cost", "Extra_day_cost", "Extra_time_cost", "Fuel_Cost", "Special_disc",
                                    "Date_In",       "Time_In",        "Km_In",           "Fuel_In",   "Special_Cost"};

// Both language captions get the same text, because an amount reads alike in either language.
void SetAmount(Tx11Label* l, Currency amount)
{
    l->set_Captions(Amounts::AmountText(amount), Amounts::AmountText(amount));
}

} // namespace Check_IN_Impl

// ---------------------------------------------------------------------------

TCheckIN::TCheckIN(TVehicle* AVehicle)
    : TSynchForm(nullptr)
{
    setObjectName(QStringLiteral("CheckIN"));
    // A refusal shows its message and leaves the constructor with EAbort.
    OpenSynch(CurrentUser.User_id, QStringLiteral("TCheckIN"), QStringLiteral("Contract"),
              QString::number(AVehicle->Contract.Contract_id), QStringLiteral("-1"), QStringLiteral("-1"));
    Vehicle = AVehicle;
    // The id, titles and plate are copied because the board may rebuild its tiles while this
    // window is open. After that the vehicle can be reached only through m_vehicleId.
    m_vehicleId = AVehicle->Item_id;
    m_titleA = AVehicle->StaticInfoRec.Title_a;
    m_titleE = AVehicle->StaticInfoRec.Title_e;
    m_plate = AVehicle->StaticInfoRec.Plate_id;
    Contract.Assign(AVehicle->Contract);

    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->set_Captions(QStringLiteral("عودة سيارة"), QStringLiteral("Check IN"));
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    Fx->BiStrings.Add(2, QStringLiteral("تاريخ العودة أكبر من تاريخ اليوم."),
                      QStringLiteral("Check-IN date is greater than current date."), RaNothing);
    Fx->BiStrings.Add(3, QStringLiteral("تاريخ العودة غير صحيح."), QStringLiteral("InValid Check-IN date."), RaNothing);
    Fx->BiStrings.Add(4, QStringLiteral("وقت العودة أكبر من الوقت الحالي."),
                      QStringLiteral("Chech-IN time is greater than current time."), RaNothing);
    Fx->BiStrings.Add(5, QStringLiteral("تاريخ العودة أقل من تاريخ الخروج."),
                      QStringLiteral("Check-IN date is less than Out of date."), RaNothing);
    Fx->BiStrings.Add(6, QStringLiteral("وقت العودة أقل من وقت الخروج."),
                      QStringLiteral("Chech-IN time is less than Out of time."), RaNothing);
    Fx->BiStrings.Add(7, QStringLiteral("عداد الخروج أكبر من عداد العودة."),
                      QStringLiteral("Fuel Out is greater than Chech-IN Fuel."), RaNothing);
    Fx->BiStrings.Add(8, QStringLiteral("لا يمكن إتمام الإجراءات فى وجود مستحقات متبقية."),
                      QStringLiteral("Can't proceed with dues remained."), RaNothing);
    Fx->BiStrings.Add(9, QStringLiteral("ستتم إجراءات الوصول مع وجود مستحقات متبقية."),
                      QStringLiteral("Check IN Will proceed with dues remained."), RaNothing);
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    Fx->OnLangChange = [this](Tx11Form*) { FxLangChange(); };
    Fx->OnActivate = [this] { guarded([this] { FormActivate(); }); };

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, this);
    for (const char* name : {"Contract_date", "Date_Out", "Estimated_Date_In", "Date_In"})
        db->addField(std::make_unique<Tx11DateField>(QString::fromLatin1(name)));
    // The customer's names are calculated fields: the contract row holds only Cust_id, and
    // db1CalcFields looks the names up.
    db->addCalculatedField(QStringLiteral("CustomerNameA"), DataType::String, 100);
    db->addCalculatedField(QStringLiteral("CustomerNameE"), DataType::String, 100);
    db->onCalcFields = [this](ClientDataSet&) { db1CalcFields(); };
    // Posting is split over two events: beforePost may still refuse the row, while afterPost sends
    // the accepted row to the server.
    db->beforePost = [this](ClientDataSet&) { db1BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { db1AfterPost(); };
    // Cancelling the check-in abandons it.
    db->afterCancel = [this](ClientDataSet&) { Fx->Close(); };

    // The controls must exist before the form opens, since FxOpen writes to their captions and
    // time edits.
    buildControls();
    Fx->Loaded();
}

TCheckIN::~TCheckIN()
{
    // Normally closeEvent has already released the lock and cleared SynchHeld. This covers a
    // window destroyed without closing, or one whose release failed. The exception is caught
    // because one that escapes a destructor ends the program.
    if (SynchHeld) {
        try {
            CloseSynch();
        } catch (...) {
            // The lock's row goes stale by itself; nothing to tell at this point.
        }
    }
}

void TCheckIN::closeEvent(QCloseEvent* event)
{
    // The release is guarded so that a failing server call does not keep the window from closing.
    // SynchHeld then stays set and the destructor tries once more.
    if (SynchHeld)
        guarded([this] { releaseLock(); });
    TSynchForm::closeEvent(event);
}

Postings::TPostingList TCheckIN::PendingPostings() const
{
    // The contract as the server holds it (not checked in yet) and as it is
    // with this return: the difference is the extras, the special charge less
    // the special discount, at the return date.
    Postings::TContractDoc after = Contract.Document();
    // The stored contract is not checked in, so the flag is set on this copy alone; Contract
    // itself stays unchanged.
    after.Check_in = true;
    return Document_Batches::ContractChange(Document_Batches::StoredContract(Contract.Contract_id), after);
}

// ---- Opening -----------------------------------------------------------------

void TCheckIN::FxOpen(bool& Cancel)
{
    // The order matters: the row is opened first, the expected return is put into Contract and
    // shown as the estimate, and only then is the row filled with it. The amounts come last,
    // because they are computed from all of these values. Any exception ends in Cancel, and an
    // EAbort does so without a message.
    try {
        int D = 0, T = 0;
        AdminClient().GetServerDateAndTime(D, T);
        OpenData();
        if (!db->active()) {
            Cancel = true;
            return;
        }
        // The return expected is the kilometres out plus the allowance and the fuel out, whatever the
        // contract stored (a contract whose counters were never touched stored 0); the return typed
        // starts there, so that nothing is charged or credited before the clerk types it.
        Contract.Km_In = Contract_Rules::ExpectedKmIn(Contract.Km_Out, Contract.Allowed_KM);
        Contract.Fuel_In = Contract_Rules::ExpectedFuelIn(Contract.Fuel_out);
        ShowEstimates();
        // Filling the four fields would otherwise run Field_Change four times, with the contract
        // only partly updated. The flag is cleared on both the normal and the failing path, or
        // later typing would be ignored.
        InFieldChange = true;
        try {
            db->edit();
            db->fieldByName(QStringLiteral("Date_In"))->setAsInteger(D);
            db->fieldByName(QStringLiteral("Time_In"))->setAsInteger(T);
            db->fieldByName(QStringLiteral("Km_In"))->setAsInteger(Contract.Km_In);
            db->fieldByName(QStringLiteral("Fuel_In"))->setAsInteger(Contract.Fuel_In);
        } catch (...) {
            InFieldChange = false;
            throw;
        }
        InFieldChange = false;
        showTimes();
        // Field_Change was held off during the filling, so the date and time are copied to
        // Contract here. Km_In and Fuel_In need no copy, as the row was filled from Contract.
        Contract.Date_In = db->fieldByName(QStringLiteral("Date_In"))->asInteger();
        Contract.Time_In = db->fieldByName(QStringLiteral("Time_In"))->asInteger();
        // The figures of a return not yet saved are shown, not stored: a cancelled check-in leaves the
        // contract's row as it was. The save writes them with the return.
        Contract.ReadAmounts();
        ShowAmounts();
        ShowHeader();
        FormActivate();
    } catch (const EAbort&) {
        Cancel = true;
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
        Cancel = true;
    }
}

void TCheckIN::OpenData()
{
    using namespace Check_IN_Impl;
    try {
        OpenQuery(*db, QStringLiteral("Check_IN"),
                  QStringLiteral("Select * From Contracts_a Where Contract_id = ") +
                      QString::number(Contract.Contract_id) + QStringLiteral(";"));
        // A failed opening is reported below and not thrown on; FxOpen notices it by the dataset
        // being inactive and cancels.
        if (!db->active())
            return;
        // Each of these names has its branch in Field_Change and its entry in putInputBack. A
        // field added to the list needs both, or its typed value would neither reach the amounts
        // nor be restored after a failed save.
        for (const char* name : ChangeFields)
            db->fieldByName(QString::fromLatin1(name))->onChange = [this](Field& f) { Field_Change(f); };
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

// Must run before the clerk types: Contract.Km_In and Contract.Fuel_In hold the expected values
// only until Field_Change overwrites them with the typed ones. The two labels keep the expectation
// for comparison.
void TCheckIN::ShowEstimates()
{
    xEstimatedKmIN->set_Captions(QString::number(Contract.Km_In), QString::number(Contract.Km_In));
    xEstimatedFuelIN->set_Captions(QString::number(Contract.Fuel_In), QString::number(Contract.Fuel_In));
    const QSignalBlocker block(sEstimated_Time_In);
    sEstimated_Time_In->setTime(IntToTime(db->fieldByName(QStringLiteral("Estimated_Time_In"))->asInteger()));
}

void TCheckIN::ShowHeader()
{
    VehicleTitle->set_Captions(m_titleA + QStringLiteral(" - ") + m_plate, m_titleE + QStringLiteral(" - ") + m_plate);
    FxLangChange();
}

void TCheckIN::FxLangChange()
{
    // Right-to-left layout shows the Arabic name, otherwise the English one. ShowHeader calls this
    // too, so the box is bound to a field from the opening and not only after a language change.
    xCustomerNameA->set_DataField(layoutDirection() == Qt::RightToLeft ? QStringLiteral("CustomerNameA")
                                                                       : QStringLiteral("CustomerNameE"));
}

void TCheckIN::FormActivate()
{
    if (!db->active())
        return;
    sEstimated_Time_In->set_TwelveHour(SetupData.TimeAM_PM);
    sTime_In->set_TwelveHour(SetupData.TimeAM_PM);
}

void TCheckIN::showTimes()
{
    // The signals are blocked so that showing the row's time does not come back through
    // sTime_InChange as if it had been typed.
    const QSignalBlocker block(sTime_In);
    sTime_In->setTime(IntToTime(db->fieldByName(QStringLiteral("Time_In"))->asInteger()));
}

void TCheckIN::ShowAmounts()
{
    using namespace Check_IN_Impl;
    SetAmount(xRent_Cost, Contract.RentCost);
    SetAmount(xDamage_cost, Contract.DamagesCost);
    SetAmount(xExtra_TotalDays_Cost, Contract.ExtraDaysCost);
    SetAmount(xExtra_TotalTime_Cost, Contract.ExtraHoursCost);
    SetAmount(xExtra_TotalKM_Cost, Contract.ExtraKmCost);
    SetAmount(xExtra_TotalFuel_Cost, Contract.ExtraFuelCost);
    SetAmount(xExtra_Cost, Contract.ExtraCost);
    SetAmount(xDiscount_Amount, Contract.DiscountAmount);
    SetAmount(xTotal_Cost, Contract.TotalCost);
    SetAmount(xCredits, Contract.Credits);
    SetAmount(xDues, Contract.Dues);
}

void TCheckIN::db1CalcFields()
{
    const int cust = db->fieldByName(QStringLiteral("Cust_id"))->asInteger();
    Field* a = db->fieldByName(QStringLiteral("CustomerNameA"));
    Field* e = db->fieldByName(QStringLiteral("CustomerNameE"));
    // A missing or non-positive customer number gives empty names and spares the two server
    // lookups.
    if (db->fieldByName(QStringLiteral("Cust_id"))->isNull() || cust <= 0) {
        a->setValue(QString());
        e->setValue(QString());
        return;
    }
    const QString criteria = QStringLiteral("Item_ID =") + QString::number(cust);
    a->setValue(ServerDLookup(QStringLiteral("customers"), QStringLiteral("Name_A"), criteria).toString());
    e->setValue(ServerDLookup(QStringLiteral("customers"), QStringLiteral("Name_E"), criteria).toString());
}

// ---- Typing ------------------------------------------------------------------

void TCheckIN::Field_Change(Field& Sender)
{
    // Changes made by code while the flag is set are ignored. That covers the filling in FxOpen,
    // the restoring in putInputBack and the zero written by DefaultNullFields below.
    if (InFieldChange)
        return;
    InFieldChange = true;
    // The scope guard clears the flag on each way out, including an exception from the server or
    // from a conversion.
    const auto done = qScopeGuard([this] { InFieldChange = false; });
    const QString name = Sender.fieldName();
    if (name.compare(QStringLiteral("Date_In"), Qt::CaseInsensitive) == 0)
        Contract.Date_In = Sender.asInteger();
    else if (name.compare(QStringLiteral("Time_In"), Qt::CaseInsensitive) == 0)
        Contract.Time_In = Sender.asInteger();
    else {
        // A cleared number or cost becomes 0 so that the sums can be made. The date and time
        // branches skip this: a cleared date stays null in the row, and ValidateCheckIn recognises
        // it as missing.
        DefaultNullFields({&Sender}, 0);
        if (name.compare(QStringLiteral("Km_In"), Qt::CaseInsensitive) == 0)
            Contract.Km_In = Sender.asInteger();
        else if (name.compare(QStringLiteral("Fuel_In"), Qt::CaseInsensitive) == 0)
            Contract.Fuel_In = Sender.asInteger();
        else if (name.compare(QStringLiteral("Extra_day_cost"), Qt::CaseInsensitive) == 0)
            Contract.Extra_day_cost = Sender.asCurrency();
        else if (name.compare(QStringLiteral("Extra_time_cost"), Qt::CaseInsensitive) == 0)
            Contract.Extra_time_cost = Sender.asCurrency();
        else if (name.compare(QStringLiteral("Fuel_Cost"), Qt::CaseInsensitive) == 0)
            Contract.Fuel_Cost = Sender.asCurrency();
        else if (name.compare(QStringLiteral("Extra_Km_cost"), Qt::CaseInsensitive) == 0)
            Contract.Extra_Km_cost = Sender.asCurrency();
        else if (name.compare(QStringLiteral("Special_disc"), Qt::CaseInsensitive) == 0)
            Contract.Special_disc = Sender.asCurrency();
        else if (name.compare(QStringLiteral("Special_Cost"), Qt::CaseInsensitive) == 0)
            Contract.Special_Cost = Sender.asCurrency();
    }
    Contract.ReadAmounts();  // the totals are written with the save
    ShowAmounts();
}

void TCheckIN::sTime_InChange()
{
    // The time edit is not bound to the dataset, so its value is carried over by hand. Writing the
    // field then runs Field_Change, which updates Contract and the amounts. After the save nothing
    // more is accepted, even if the edit still signals.
    if (!db->active() || db->isEmpty() || m_saved)
        return;
    if (db->state() != DataSetState::Edit && db->state() != DataSetState::Insert)
        db->edit();
    db->fieldByName(QStringLiteral("Time_In"))->setAsInteger(TimeToInt(sTime_In->time()));
}

void TCheckIN::btnDateInClick()
{
    if (!db->active() || db->isEmpty() || m_saved || db->fieldByName(QStringLiteral("Date_In"))->isNull())
        return;
    int date = 0;  // the calendar opens on today
    if (SelectDate(date, false) && date > 0) {
        // The row is put into edit state only after a date was chosen, so a dismissed calendar
        // changes nothing.
        if (db->state() != DataSetState::Edit && db->state() != DataSetState::Insert)
            db->edit();
        db->fieldByName(QStringLiteral("Date_In"))->setAsInteger(date);
    }
}

bool TCheckIN::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows a key and false passes it on to the control.
    if (event->type() != QEvent::KeyPress)
        return TSynchForm::eventFilter(watched, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    // On the date boxes a plain Space stands for the calendar button. On the estimated date it is
    // swallowed without effect, because that date is not changed here. Other keys pass.
    if (watched == xDate_In || watched == xEstimated_Date_In) {
        if (ke->key() == Qt::Key_Space && ke->modifiers() == Qt::NoModifier) {
            if (watched == xDate_In)
                btnDateIn->click();
            return true;
        }
        return false;
    }
    // The number edits take typing only while there is a record; what they take is their field's (an
    // amount its decimals, a count whole numbers, refused visibly by the box).
    const QString text = ke->text();
    // Keys that produce no printable text, such as the arrows, go through with or without a
    // record; Backspace is the exception, since it edits.
    if (text.isEmpty() || !text.at(0).isPrint()) {
        if (ke->key() != Qt::Key_Backspace)
            return false;
    }
    const bool record = db->active() && !db->isEmpty();
    return !record;
}

// ---- Saving ------------------------------------------------------------------

void TCheckIN::ValidateCheckIn()
{
    // The comparison uses the server's clock, read again at saving time, because the window may
    // have been open for long and the workstation's clock may differ.
    int D = 0, T = 0;
    AdminClient().GetServerDateAndTime(D, T);
    const Field* dateIn = db->fieldByName(QStringLiteral("Date_In"));
    Check_IN_Rules::TTypedReturn typed;
    // A null date is passed to the rules as 0, which stands for no date.
    typed.DateIn = dateIn->isNull() ? 0 : dateIn->asInteger();
    typed.TimeIn = db->fieldByName(QStringLiteral("Time_In"))->asInteger();
    typed.DateOut = db->fieldByName(QStringLiteral("Date_Out"))->asInteger();
    typed.TimeOut = db->fieldByName(QStringLiteral("Time_Out"))->asInteger();
    typed.FuelIn = db->fieldByName(QStringLiteral("Fuel_In"))->asInteger();
    typed.FuelOut = db->fieldByName(QStringLiteral("Fuel_out"))->asInteger();
    const auto refusal = Check_IN_Rules::SaveRefusal(typed, D, T);
    if (!refusal)
        return;
    // The refusal names the box at fault, and any name other than these two leads to the date box.
    // Its message number is the key of a string added in the constructor, for example 5 for a
    // return date before the date out.
    QWidget* focus = refusal->Box == QLatin1String("Time_In")   ? static_cast<QWidget*>(sTime_In)
                     : refusal->Box == QLatin1String("Fuel_In") ? static_cast<QWidget*>(xFuel_In)
                                                                 : xDate_In;
    if (refusal->Message == 3)
        xDate_In->setFocus();
    ShowErrorAndAbort(Fx->GetStr(refusal->Message), focus);
}

void TCheckIN::db1BeforePost()
{
    // Each refusal here leaves by an exception, so the post stops and the row stays open for
    // correction. The typed values are checked before the dues, so the clerk is not asked about
    // dues computed from an impossible return.
    ValidateCheckIn();
    switch (Check_IN_Rules::DuesRule(Contract.Dues, SetupData.AllowDues)) {
    case Check_IN_Rules::TDues::Proceed:
        break;
    case Check_IN_Rules::TDues::Refuse:
        ShowErrorAndAbort(Fx->GetStr(8));
        break;
    case Check_IN_Rules::TDues::Ask:
        // Answering no aborts without a further message, since the clerk has just made the choice.
        if (!Sure(Fx->GetStr(9), false))
            throw EAbort();
        break;
    }
    // Set last, so that a refused check-in does not leave the row marked as checked in.
    db->fieldByName(QStringLiteral("Check_in"))->setAsBoolean(true);
}

void TCheckIN::db1AfterPost()
{
    const TSaveScope scope{db};
    const int kmIn = db->fieldByName(QStringLiteral("Km_In"))->asInteger();

    // The contract's row (the server posts its extras on the customer's
    // ledger at the return date as it writes it) and the vehicle available
    // again without a contract at the kilometres in: one batch, written whole
    // or not at all.
    TAtomicBatch batch;
    // The contract's row and the vehicle's update only join the batch here; nothing is sent until
    // Run. Writing them apart could leave a returned contract whose vehicle still counts as
    // rented.
    batch.ApplyUpdates(*db);
    // For a return at 42310 km the statement sets Current_km = 42310, Status_id = 0 and
    // Contract_id = -1 on this one vehicle. The step number is kept so that the runner can give
    // this step its own failure message.
    const int vehicleStep = batch.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(
        QStringLiteral("update Vehicles set Status_id = 0 , Contract_id =-1  , Current_km =") + QString::number(kmIn) +
        QStringLiteral(" ") + QStringLiteral("Where Item_ID = ") + QString::number(m_vehicleId))));
    const bool saved =
        TSaveRunner(batch)
            .Step(vehicleStep, ArabicOrEnglish(QStringLiteral("تعذر تحويل السيارة إلى متاحة، فلم يتم حفظ العودة."),
                                               QStringLiteral("The vehicle could not be made available, so the "
                                                              "check-in was not saved.")))
            .Run();
    if (!saved) {
        // Nothing was written: the row as the server holds it, with what the user typed.
        putInputBack();
        return;
    }
    RefreshProviderAfterSave(QStringLiteral("Check_IN"));

    // Set before the entry below runs, because runEntry then leaves out the tile and identifies
    // the contract by its number. It also makes the time and date handlers refuse further changes.
    m_saved = true;
    lockInput();
    // The board follows: the tile shows the vehicle available (the board may
    // have been rebuilt meanwhile; then its new tile is reloaded).
    guarded([this] {
        if (Vehicle)
            Vehicle->Reload();
        else if (MasterLayout)
            MasterLayout->RefreshVehicle(m_vehicleId);
    });
    // The final statement; the print takes the contract's lock itself.
    releaseLock();
    // Contract type 1, the type that OpenCheckIn requires to have rows in Contracts_b, has its own
    // report; the other types share PrintRep404.
    runEntry(Contract.Contract_Type == 1 ? QStringLiteral("PrintRep405") : QStringLiteral("PrintRep404"));
    // The window stays open after the save, so it takes the lock again and holds it until closed.
    retakeLock();
}

void TCheckIN::lockInput()
{
    // The panels are disabled for their buttons and other controls, and the ten input boxes are
    // made read-only as well.
    pIN->setEnabled(false);
    PExtra->setEnabled(false);
    pCosts->setEnabled(false);
    SetControlsEditable({xDate_In, sTime_In, xKm_In, xFuel_In, xExtra_day_cost, xExtra_time_cost, xExtra_Km_cost,
                         xFuel_Cost, xSpecial_disc, xSpecial_Cost},
                        false);
}

void TCheckIN::putInputBack()
{
    // The batch put the row back in edit state with what was typed; nothing is
    // read from the server, which may be the one missing.
    if (!db->active() || db->isEmpty())
        return;
    // If the row is still in edit state, its bound boxes already show what was typed. Only the
    // time edit, which is not bound, has to be set.
    if (db->state() != DataSetState::Browse) {
        showTimes();
        return;
    }
    // The row fell back to browse, so the ten typed values are written again from Contract, which
    // Field_Change kept up to date. The flag keeps Field_Change from recomputing at each write;
    // the amounts on screen already belong to these values.
    InFieldChange = true;
    const auto done = qScopeGuard([this] { InFieldChange = false; });
    db->edit();
    const struct {
        const char* name;
        QVariant value;
    } values[] = {{"Date_In", Contract.Date_In},
                  {"Time_In", Contract.Time_In},
                  {"Km_In", Contract.Km_In},
                  {"Fuel_In", Contract.Fuel_In},
                  {"Extra_day_cost", QVariant::fromValue(Contract.Extra_day_cost)},
                  {"Extra_time_cost", QVariant::fromValue(Contract.Extra_time_cost)},
                  {"Extra_Km_cost", QVariant::fromValue(Contract.Extra_Km_cost)},
                  {"Fuel_Cost", QVariant::fromValue(Contract.Fuel_Cost)},
                  {"Special_disc", QVariant::fromValue(Contract.Special_disc)},
                  {"Special_Cost", QVariant::fromValue(Contract.Special_Cost)}};
    for (const auto& v : values)
        db->fieldByName(QString::fromLatin1(v.name))->setValue(v.value);
    showTimes();
}

// ---- Buttons -----------------------------------------------------------------

void TCheckIN::releaseLock()
{
    // SynchHeld is cleared only after CloseSynch succeeds, and it makes a second call harmless, so
    // closeEvent, the destructor and the entries can each ask for the release.
    if (SynchHeld) {
        CloseSynch();
        SynchHeld = false;
    }
}

void TCheckIN::retakeLock()
{
    // Takes the lock with the same keys as the constructor. If another user got the contract in
    // the meantime, the refusal arises here.
    if (!SynchHeld)
        OpenSynch(CurrentUser.User_id, QStringLiteral("TCheckIN"), QStringLiteral("Contract"),
                  QString::number(Contract.Contract_id), QStringLiteral("-1"), QStringLiteral("-1"));
}

// The entry receives a pointer to this window's own Contract, not a copy, so the window must
// outlive the call. The guard keeps an entry's failure from skipping the caller's retakeLock.
void TCheckIN::runEntry(const QString& Name, Currency PendingCharge)
{
    TFleetEntryArgs args;
    // After the check-in the tile no longer carries this contract: the
    // entries take it by its number.
    args.Tile = m_saved ? nullptr : Vehicle.data();
    args.VehicleId = m_vehicleId;
    args.ContractId = Contract.Contract_id;
    args.VoucherId = -1;
    args.Plate = m_plate;
    args.Contract = &Contract;
    args.PendingCharge = PendingCharge;
    guarded([&] { RunFleetEntry(Name, args); });
}

void TCheckIN::btnPrintClick()
{
    // The print entry runs between release and retake, because it needs the contract's lock for
    // itself.
    releaseLock();
    runEntry(Contract.Contract_Type == 1 ? QStringLiteral("PrintRep402") : QStringLiteral("PrintRep401"));
    retakeLock();
}

void TCheckIN::btnPaymentClick()
{
    // Moving the focus first takes it out of the box being typed in, before the dues are read.
    xContract_id->setFocus();
    // Dues the screen shows as 0.00 are none (the dues rule's precision).
    if (Amounts::RoundAmount(Contract.Dues).isZero())
        return;
    // The sign decides the direction: dues of 75 open a collection from the customer, dues of -20
    // an outlay back to him.
    const QString entry = Contract.Dues > Currency() ? QStringLiteral("OpenVoucherCollect")
                                                     : QStringLiteral("OpenVoucherOutlay");
    // The voucher dialog takes the contract's lock itself. It is given the
    // contract with this return (its dues with the extras) and the extras the
    // check-in will post, so that it shows the customer's balance with them;
    // nothing is posted for them until the check-in is saved, so a
    // workstation that dies meanwhile leaves no charge that no document
    // explains.
    Currency pending;
    // Only the customer ledger counts towards the balance shown. Extras debited with 150 and a
    // discount credited with 30 give a pending charge of 120. The sum is made before the lock is
    // released, so a failure here leaves the lock held.
    for (const Postings::TPosting& p : PendingPostings())
        if (p.Ledger == Postings::TLedger::Customer)
            pending += p.Debits - p.Credits;
    releaseLock();
    runEntry(entry, pending);
    retakeLock();
    // The voucher may have changed what the customer has paid, so the credits and dues are worked
    // out again.
    Contract.ReadAmounts();
    ShowAmounts();
}

// ---------------------------------------------------------------------------

TCheckIN* OpenCheckIn(TVehicle* Vehicle)
{
    if (!Vehicle || !HasPrivilege(QStringLiteral("Check_IN"), QStringLiteral("Open")))
        return nullptr;
    const TContract& c = Vehicle->Contract;
    const int C = c.Contract_id;
    // A vehicle without a contract carries -1, the value written at check-in, and gets no window;
    // neither does a contract already checked in.
    if (!(C == 0 || (C > 0 && !c.Check_in)))
        return nullptr;
    // A contract of type 1 needs at least one tour in Contracts_b before its return. The type is
    // tested first, so other contracts cost no server query.
    if (C > 0 && c.Contract_Type == 1 &&
        ServerDCount(QStringLiteral("Contracts_b"), QStringLiteral("Contract_ID = ") + QString::number(C)) == 0)
        ShowErrorAndAbort(BiText(QStringLiteral("برجاء تعديل العقد و إضافة الرحلات الخاصة به قبل عمل إجراءات العودة."),
                                 QStringLiteral("Please Add the tours of  this contract before Check-IN.")));
    // If the contract's lock is refused, the constructor throws and no window is shown.
    auto* window = new TCheckIN(Vehicle);
    ShowMDIChild(window);
    return window;
}

void RegisterCheckIn()
{
    // Only the tile is taken from the arguments, so a call without one does nothing.
    RegisterFleetEntry(QStringLiteral("OpenCheckIn"), [](const TFleetEntryArgs& a) { OpenCheckIn(a.Tile); });
}
