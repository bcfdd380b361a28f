/*
 * Runs the window in which a rent or tour contract is typed, checked and saved. Field edits pass
 * through Field_Change into the window's own TContract, whose totals Recalculate works out and
 * ShowAmounts puts on the labels. A post goes through db11BeforePost, which brings that TContract
 * level with the record and runs the checks, and then db11AfterPost, which sends the row and the
 * vehicle's update to the server in one batch. The flags Filling, InFieldChange and m_settingTime
 * keep values set by the code from being taken for typing. The record lock is taken before the
 * form is built, lent to the voucher dialog during Payment, and given back on close or
 * destruction.
 */
#include "Contract_Edit.h"

#include "RpcChannel.h"
#include "Contract_Edit_Rules.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"
#include "Document_Batches.h"
#include "Save_Runner.h"

#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Fleet_Entries.h"
#include "General_Search.h"
#include "Master_Layout.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "T60_dbGrid.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QTimeEdit>

namespace Contract_Edit {

QString AmountText(Currency c)
{
    return Amounts::AmountText(c);
}

// Goes through the value's text. Text that does not parse as an amount counts as zero, so the
// caller can assign the result without a test of its own.
Currency AmountOfLookup(const QVariant& v)
{
    const std::optional<Currency> c = Currency::parse(v.toString());
    return c ? *c : Currency();
}

// A printable character (not a control key such as Backspace, Tab or an arrow).
bool IsCharacterKey(const QKeyEvent* e)
{
    const QString t = e->text();
    // Keys such as the arrows bring no text, so the empty test has to come before the first
    // character is looked at.
    return !t.isEmpty() && t.at(0).isPrint();
}

} // namespace Contract_Edit

// ---------------------------------------------------------------------------
// Creation

TContractEdit::TContractEdit(TVehicle* vehicle, int ContractType, QWidget* parent)
    : TSynchForm(parent)
{
    setObjectName(QStringLiteral("ContractEdit"));
    Filling = false;
    // The id, the vehicle's details and its kilometres are copied because the board may free the
    // tile while the window is open. Vehicle is a QPointer and turns null then, while these copies
    // stay usable.
    m_vehicleId = vehicle->Item_id;
    m_contractType = ContractType;
    m_vehicleInfo = vehicle->StaticInfoRec;
    m_vehicleKm = vehicle->StatusInfoRec.Current_km;
    Vehicle = vehicle;
    const TContract& running = vehicle->Contract;
    // The lock first: a refusal closes a window that has nothing to free yet.
    if (running.Contract_id <= 0)
        OpenSynch(CurrentUser.User_id, QStringLiteral("TContractEdit"), QStringLiteral("New Contract"),
                  QString::number(m_vehicleId), QStringLiteral("-1"), QStringLiteral("-1"));
    else
        OpenSynch(CurrentUser.User_id, QStringLiteral("TContractEdit"), QStringLiteral("Contract"),
                  QString::number(running.Contract_id), QStringLiteral("-1"), QStringLiteral("-1"));
    // Copied only once the lock is held. Typing changes this copy, so the tile's contract keeps
    // its values until a save reloads it.
    Contract.Assign(running);
    // The type comes from the entry that opened the window and replaces the copied one. Type 1 is
    // a tour; the rest of the window treats other values as a rent.
    Contract.Contract_Type = ContractType;
    // An id of 0 or below means no row is stored yet. This decides whether FxOpen inserts a
    // record, how Recalculate works and whether a save takes a new number.
    NewContract = Contract.Contract_id <= 0;
    try {
        buildForm();
    } catch (...) {
        // A constructor that throws does not get its own destructor run, so the lock has to be
        // given back here before the exception goes on.
        CloseSynch();
        SynchHeld = false;
        throw;
    }
}

TContractEdit::~TContractEdit()
{
    // Covers a window destroyed without an accepted close. After closeEvent has released the lock
    // SynchHeld is false, and it is not released twice.
    if (SynchHeld) {
        CloseSynch();
        SynchHeld = false;
    }
}

// ---------------------------------------------------------------------------
// Opening

void TContractEdit::FxOpen(bool& Cancel)
{
    // The opening counts as cancelled until the last step has run, so an exception at any point
    // before that leaves Cancel true.
    Cancel = true;
    try {
        OpenData();
        if (NewContract) {
            db->insert();
            xCust_id->clear();
        } else {
            // A stored contract may have legs, damages and payments, so its totals are worked out
            // afresh before they are shown.
            Contract.Calculate();
        }
        ShowAmounts();
        const QString caption = Fx->GetStr(Contract.Contract_Type == 1 ? 26 : 25);
        Fx->set_Captions(caption, caption);
        // Setting a time box looks like a change by the user. With this flag up TimeOutChanged and
        // TimeInChanged return at once, so merely opening a contract does not put its record into
        // edit mode.
        m_settingTime = true;
        sTime_Out->setTime(IntToTime(db->fieldByName(QStringLiteral("Time_Out"))->asInteger()));
        sTime_In->setTime(IntToTime(db->fieldByName(QStringLiteral("Estimated_Time_In"))->asInteger()));
        m_settingTime = false;
        ShowHeader();
        rgDiscountType->set_ItemIndex(db->fieldByName(QStringLiteral("is_Percent_Disc"))->asBoolean() ? 1 : 0);
        FormActivate();
        Cancel = false;
    } catch (const EAbort&) {
        // The flag may still be up if the exception came between the two time boxes. Left so,
        // later typing in them would be ignored.
        m_settingTime = false;
    } catch (const Exception& e) {
        m_settingTime = false;
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

void TContractEdit::OpenData()
{
    try {
        const QString id = QString::number(Contract.Contract_id);
        // Also run for a new contract, whose id is 0 or below: FxOpen needs the data set open
        // before it can insert.
        OpenQuery(*db, QStringLiteral("Contract_Editdb"), "Select * From Contracts_a Where Contract_id = " + id + ";");
        // Legs need a stored contract to belong to. A new tour therefore gets its leg data set
        // only when db11AfterPost calls this again with the number the server gave.
        if (Contract.Contract_Type == 1 && Contract.Contract_id > 0)
            OpenQuery(*db2, QStringLiteral("Contract_Editdb2"),
                      "Select * From Contracts_b Where Contract_id = " + id + ";");
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

void TContractEdit::FxLangChange()
{
    // One box serves both name fields. It is pointed at CustomerNameA in a right-to-left layout
    // and at CustomerNameE otherwise; db11CalcFields fills both, so a language change needs no new
    // lookup.
    const bool rtl = ApplicationBiDiMode() != bdLeftToRight;
    xCustomerNameE->set_DataField(rtl ? QStringLiteral("CustomerNameA") : QStringLiteral("CustomerNameE"));
    rgDiscountType->set_Captions(Fx->GetStr(18), Fx->GetStr(18));
    rgDiscountType->set_Items_a({Fx->GetStr(16), Fx->GetStr(17)});
}

void TContractEdit::FormActivate()
{
    if (!db->active())
        return;
    sTime_Out->set_TwelveHour(SetupData.TimeAM_PM);
    sTime_In->set_TwelveHour(SetupData.TimeAM_PM);
}

void TContractEdit::ShowHeader()
{
    VehicleTitle->set_Captions(m_vehicleInfo.Title_a + QStringLiteral(" - ") + m_vehicleInfo.Plate_id,
                               m_vehicleInfo.Title_e + QStringLiteral(" - ") + m_vehicleInfo.Plate_id);
    SetControlsEditable({xContract_id}, false);
    SetCustomerBoxVisible();
    const bool tour = Contract.Contract_Type == 1;
    pRent->setVisible(!tour);
    pTour->setVisible(tour);
    // A hidden panel's buttons would still answer their keys (Ctrl+N of the new tour over the new customer).
    pTour->setEnabled(tour);
    // Only a tour has its expected return typed. For a rent it follows from the date and time out,
    // the rate type and the frequency.
    pEstimatedTime->setEnabled(tour);
    FxLangChange();
}

void TContractEdit::SetCustomerBoxVisible()
{
    if (NewContract) {
        xCust_id->setVisible(true);
        return;
    }
    // Once a voucher names this contract, the customer's number box is hidden. ValidateContract
    // allows for that and puts the focus on the name box instead.
    xCust_id->setVisible(ServerDCount(QStringLiteral("Vouchers"), "Contract_id = " + QString::number(Contract.Contract_id)) <= 0);
}

void TContractEdit::ShowAmounts()
{
    using Contract_Edit::AmountText;
    // Shows what Contract holds now and computes nothing, so Contract has to be brought up to date
    // before the call. Each amount is given as both captions because its text is the same in
    // either language.
    const std::pair<Tx11Label*, Currency> lines[] = {
        {xRent_Cost, Contract.RentCost}, {xDiscount_Amount, Contract.DiscountAmount},
        {xDamage_cost, Contract.DamagesCost}, {xExtra_Cost, Contract.ExtraCost},
        {xTotal_Cost, Contract.TotalCost}, {xCredits, Contract.Credits}, {xDues, Contract.Dues},
    };
    for (const auto& [label, amount] : lines)
        label->set_Captions(AmountText(amount), AmountText(amount));
}

// ---------------------------------------------------------------------------
// A new record

void TContractEdit::db11NewRecord()
{
    int D = 0, T = 0;
    // Date and time come from the server, so a workstation with a wrong clock does not date the
    // contract. They serve as contract date and time out, and the time also as the expected time
    // of return.
    AdminClient().GetServerDateAndTime(D, T);
    // Only a provisional number for the screen. Another workstation may be shown the same one; the
    // number that counts is taken by the batch in db11AfterPost.
    Contract.Contract_id = ServerGetNextID(QStringLiteral("Contracts_a"), QStringLiteral("Contract_id"), QString()).toInt();
    Contract.Contract_date = D;
    Contract.Vehicle_id = m_vehicleId;
    Contract.is_Percent_Disc = false;
    Contract.Date_Out = D;
    Contract.Time_Out = T;
    // Takes the tile's present reading if there still is a tile; otherwise the one copied when the
    // window was made stands.
    if (TVehicle* t = Tile())
        m_vehicleKm = t->StatusInfoRec.Current_km;
    Contract.Km_Out = m_vehicleKm;
    // The return expected until the counters are changed: back with the kilometres and fuel out.
    Contract.Km_In = Contract_Rules::ExpectedKmIn(Contract.Km_Out, Contract.Allowed_KM);
    Contract.Fuel_In = Contract_Rules::ExpectedFuelIn(Contract.Fuel_out);
    Contract.Rate_id = 0;
    Contract.Freq = 1;
    // A rent starts with rate type 0 and a frequency of 1, and its return date is derived from
    // these and today. For a tour the date is left to the user.
    if (Contract.Contract_Type != 1)
        Contract.Estimated_Date_In = Contract_Rules::EstimatedReturnDate(0, 1, D);
    Contract.Estimated_Time_In = T;
    Contract.Rate = m_vehicleInfo.DayRate;
    Contract.User_id = CurrentUser.User_id;
    // Payment reads a voucher number of 0 or below, as well as a null one, as no voucher yet.
    Contract.Voucher_id = -1;
    if (m_vehicleInfo.Fuel_type > 0)
        Contract.Fuel_Cost = Contract_Edit::AmountOfLookup(
            ServerDLookup(QStringLiteral("LFuelType"), QStringLiteral("Cost"),
                          "Item_ID =" + QString::number(m_vehicleInfo.Fuel_type)));
    // Done once Contract is complete, since it copies the whole contract into the record and then
    // recalculates. The owner is not part of that copy and is written straight to its field
    // afterwards.
    RecordToFields();
    db->fieldByName(QStringLiteral("Owner_id"))
        ->setAsString(ServerDLookup(QStringLiteral("Vehicles"), QStringLiteral("Owner_id"),
                                    "Item_ID =" + QString::number(m_vehicleId))
                          .toString());
}

void TContractEdit::RecordToFields()
{
    // While this is up Field_Change and db11CalcFields return at once. Without it each assignment
    // below could recalculate from a half-copied record or derive fields that are about to be
    // written anyway, and the customer's name would be looked up on the server repeatedly.
    Filling = true;
    auto done = qScopeGuard([this] { Filling = false; });
    auto setInt = [this](const char* name, int v) { db->fieldByName(QString::fromLatin1(name))->setAsInteger(v); };
    auto setMoney = [this](const char* name, Currency v) { db->fieldByName(QString::fromLatin1(name))->setAsCurrency(v); };
    const TContract& c = Contract;
    setInt("Contract_id", c.Contract_id);
    setInt("Contract_date", c.Contract_date);
    setInt("Contract_Type", c.Contract_Type);
    setInt("Cust_id", c.Cust_ID);
    setInt("Driver_id", c.Driver_id);
    setInt("Extra_Driver_id", c.Extra_Driver_id);
    setInt("Vehicle_id", c.Vehicle_id);
    setInt("Date_Out", c.Date_Out);
    setInt("Time_Out", c.Time_Out);
    setInt("Km_Out", c.Km_Out);
    setInt("Fuel_out", c.Fuel_out);
    setInt("Allowed_KM", c.Allowed_KM);
    setInt("Rate_id", c.Rate_id);
    setMoney("Rate", c.Rate);
    setInt("Freq", c.Freq);
    setInt("Estimated_Date_In", c.Estimated_Date_In);
    setInt("Estimated_Time_In", c.Estimated_Time_In);
    setMoney("Extra_Km_cost", c.Extra_Km_cost);
    setMoney("Extra_day_cost", c.Extra_day_cost);
    setMoney("Extra_time_cost", c.Extra_time_cost);
    setMoney("Fuel_Cost", c.Fuel_Cost);
    setMoney("Driver_Cost", c.Driver_Cost);
    setMoney("Extra_Driver_Cost", c.Extra_Driver_Cost);
    setMoney("Special_disc", c.Special_disc);
    setInt("Date_In", c.Date_In);
    setInt("Time_In", c.Time_In);
    setInt("Km_In", c.Km_In);
    setInt("Fuel_In", c.Fuel_In);
    setInt("Voucher_id", c.Voucher_id);
    db->fieldByName(QStringLiteral("Check_in"))->setAsBoolean(c.Check_in);
    db->fieldByName(QStringLiteral("Deleted"))->setAsBoolean(c.Deleted);
    db->fieldByName(QStringLiteral("Remarks"))->setAsString(c.Remarks);
    setInt("User_id", c.User_id);
    db->fieldByName(QStringLiteral("is_Percent_Disc"))->setAsBoolean(c.is_Percent_Disc);
    setMoney("Discount", c.Discount);
    setMoney("Special_Cost", c.Special_Cost);
    // The guard is there for an assignment that throws. On the normal path the flag is lowered by
    // hand so that Recalculate already runs with it down.
    done.dismiss();
    Filling = false;
    Recalculate();
}

// ---------------------------------------------------------------------------
// Field changes

void TContractEdit::Recalculate()
{
    // A contract not saved yet has no legs, damages or payments, and its
    // provisional number may by now belong to another workstation's contract,
    // whose totals a Calculate would overwrite: its amounts are computed here only.
    if (NewContract)
        Contract.ComputeAmounts(Currency(), Currency(), Currency());
    else
        Contract.ReadAmounts();  // the totals are written with the save
    ShowAmounts();
}

void TContractEdit::RecomputeEstimatedReturn()
{
    // Reads the rate type and frequency from the record, not from Contract, because Field_Change
    // calls this before it has copied the changed value over. Without a date out there is nothing
    // to count from and the old estimate stays.
    Field* out = db->fieldByName(QStringLiteral("Date_Out"));
    if (out->isNull() || out->asInteger() <= 0)
        return;
    const int d = Contract_Rules::EstimatedReturnDate(db->fieldByName(QStringLiteral("Rate_id"))->asInteger(),
                                      db->fieldByName(QStringLiteral("Freq"))->asInteger(), out->asInteger());
    db->fieldByName(QStringLiteral("Estimated_Date_In"))->setAsInteger(d);
    // Contract is set as well, since the field write just above runs inside Field_Change, where a
    // nested change is ignored.
    Contract.Estimated_Date_In = d;
}

void TContractEdit::Field_Change(Field& F)
{
    if (Filling || InFieldChange)
        return;
    // Some branches write other fields, and each such write would come back here. Nested calls
    // return at once, so a branch that sets a second field must also set its value in Contract
    // itself.
    InFieldChange = true;
    auto done = qScopeGuard([this] { InFieldChange = false; });
    const QString n = F.fieldName().toLower();
    const bool rent = Contract.Contract_Type != 1;
    auto field = [this](const char* name) { return db->fieldByName(QString::fromLatin1(name)); };
    auto nullTo0 = [](Field& f) { DefaultNullFields({&f}, 0); };

    if (n == QLatin1String("rate_id")) {
        if (!rent)
            return;
        // A rate type with no rate of its own yields nothing, and the rate already in the record
        // is kept. The value then goes on to Contract from the field, whichever way it got there.
        if (const auto rate = Contract_Rules::RateOfType(F.asInteger(), m_vehicleInfo.DayRate, m_vehicleInfo.MonthRate,
                                                          m_vehicleInfo.YearRate))
            field("Rate")->setAsCurrency(*rate);
        if (!field("Date_Out")->isNull())
            RecomputeEstimatedReturn();
        Contract.Rate = field("Rate")->asCurrency();
        // An emptied rate type is held as -1, which keeps it apart from type 0, the one a new
        // contract starts with.
        Contract.Rate_id = F.isNull() ? -1 : F.asInteger();
        Recalculate();
    } else if (n == QLatin1String("freq")) {
        // Comes before the test for a rent, so an emptied box becomes 0 in a tour's record too.
        // The same order is kept for the rate.
        nullTo0(F);
        if (!rent)
            return;
        if (!field("Date_Out")->isNull())
            RecomputeEstimatedReturn();
        Contract.Freq = F.asInteger();
        Recalculate();
    } else if (n == QLatin1String("rate")) {
        nullTo0(F);
        if (!rent)
            return;
        Contract.Rate = F.asCurrency();
        Recalculate();
    } else if (n == QLatin1String("date_out")) {
        if (!rent)
            return;
        if (!F.isNull())
            RecomputeEstimatedReturn();
        Contract.Date_Out = F.asInteger();
        Recalculate();
    } else if (n == QLatin1String("time_out")) {
        if (!rent)
            return;
        // A rent is expected back at the hour it went out: with a time out of 93000 (09:30:00),
        // the expected time in becomes 93000 as well. Field, box and Contract are each set here
        // because the nested change is ignored and the time box is not tied to the field.
        field("Estimated_Time_In")->setAsInteger(F.asInteger());
        m_settingTime = true;
        sTime_In->setTime(IntToTime(F.asInteger()));
        m_settingTime = false;
        Contract.Time_Out = F.asInteger();
        Contract.Estimated_Time_In = F.asInteger();
        Recalculate();
    } else if (n == QLatin1String("estimated_date_in") || n == QLatin1String("estimated_time_in")) {
        // For a rent these two values are derived by the branches above, which have already put
        // them into Contract.
        if (rent)
            return;
        if (n == QLatin1String("estimated_date_in"))
            Contract.Estimated_Date_In = F.asInteger();
        else
            Contract.Estimated_Time_In = F.asInteger();
        Recalculate();
    } else if (n == QLatin1String("is_percent_disc")) {
        Contract.is_Percent_Disc = F.asBoolean();
        Recalculate();
    } else if (n == QLatin1String("discount") || n == QLatin1String("driver_cost") ||
               n == QLatin1String("extra_driver_cost") || n == QLatin1String("extra_day_cost") ||
               n == QLatin1String("extra_time_cost") || n == QLatin1String("fuel_cost") ||
               n == QLatin1String("extra_km_cost")) {
        // These amounts share one path: an emptied box becomes 0, the matching member of Contract
        // takes the value, and the totals are worked out again.
        nullTo0(F);
        const Currency v = F.asCurrency();
        if (n == QLatin1String("discount"))
            Contract.Discount = v;
        else if (n == QLatin1String("driver_cost"))
            Contract.Driver_Cost = v;
        else if (n == QLatin1String("extra_driver_cost"))
            Contract.Extra_Driver_Cost = v;
        else if (n == QLatin1String("extra_day_cost"))
            Contract.Extra_day_cost = v;
        else if (n == QLatin1String("extra_time_cost"))
            Contract.Extra_time_cost = v;
        else if (n == QLatin1String("fuel_cost"))
            Contract.Fuel_Cost = v;
        else
            Contract.Extra_Km_cost = v;
        Recalculate();
    } else if (n == QLatin1String("km_out") || n == QLatin1String("allowed_km")) {
        nullTo0(F);
        if (n == QLatin1String("km_out"))
            Contract.Km_Out = F.asInteger();
        else
            Contract.Allowed_KM = F.asInteger();
        // The expected kilometres in depend on both values, so a change to either replaces them in
        // Contract and in the record together.
        Contract.Km_In = Contract_Rules::ExpectedKmIn(Contract.Km_Out, Contract.Allowed_KM);
        field("Km_In")->setAsInteger(Contract.Km_In);
        Recalculate();
    } else if (n == QLatin1String("fuel_out")) {
        nullTo0(F);
        Contract.Fuel_out = F.asInteger();
        Contract.Fuel_In = Contract_Rules::ExpectedFuelIn(Contract.Fuel_out);
        field("Fuel_In")->setAsInteger(Contract.Fuel_In);
        Recalculate();
    }
    // Driver_id, Extra_Driver_id: nothing.
}

void TContractEdit::TimeOutChanged()
{
    // Ignores values set by the code and a window without a record. The insert state is tested
    // apart, so that a new contract not posted yet still takes a time although its data set may
    // count as empty.
    if (m_settingTime || !db->active() || (db->isEmpty() && db->state() != DataSetState::Insert))
        return;
    // The box is not bound to the field, so the record has to be put into edit mode by hand before
    // the field is written.
    if (db->state() == DataSetState::Browse)
        db->edit();
    db->fieldByName(QStringLiteral("Time_Out"))->setAsInteger(TimeToInt(sTime_Out->time()));
}

void TContractEdit::TimeInChanged()
{
    // The same conditions as in TimeOutChanged. The new time reaches Contract through Field_Change
    // for a tour only; db11BeforePost copies it for both types.
    if (m_settingTime || !db->active() || (db->isEmpty() && db->state() != DataSetState::Insert))
        return;
    if (db->state() == DataSetState::Browse)
        db->edit();
    db->fieldByName(QStringLiteral("Estimated_Time_In"))->setAsInteger(TimeToInt(sTime_In->time()));
}

void TContractEdit::db11CalcFields()
{
    if (Filling)
        return;
    Field* a = db->fieldByName(QStringLiteral("CustomerNameA"));
    Field* e = db->fieldByName(QStringLiteral("CustomerNameE"));
    const Field* cust = db->fieldByName(QStringLiteral("Cust_id"));
    // With no customer chosen both names are emptied, so the previous customer's name does not
    // stay on the screen, and the server is not asked.
    if (cust->isNull() || cust->asInteger() <= 0) {
        a->setAsString(QString());
        e->setAsString(QString());
        return;
    }
    const QString crit = "Item_ID =" + QString::number(cust->asInteger());
    a->setAsString(ServerDLookup(QStringLiteral("customers"), QStringLiteral("Name_A"), crit).toString());
    e->setAsString(ServerDLookup(QStringLiteral("customers"), QStringLiteral("Name_E"), crit).toString());
}

// ---------------------------------------------------------------------------
// Validation and saving

void TContractEdit::ValidateContract()
{
    auto field = [this](const char* name) { return db->fieldByName(QString::fromLatin1(name)); };
    int D = 0, T = 0;
    // The rules compare the typed dates with the server's day and time, not the workstation's.
    AdminClient().GetServerDateAndTime(D, T);
    QList<Field*> zeroes;
    for (const char* name : {"Driver_Cost", "Extra_Driver_Cost", "Discount", "Fuel_out", "Km_Out", "Extra_day_cost",
                             "Extra_time_cost", "Fuel_Cost", "Extra_Km_cost", "Allowed_KM"})
        zeroes << field(name);
    // Empty boxes become 0 in the record itself, so the checks below and the row that is written
    // see the same values.
    DefaultNullFields(zeroes, 0);
    const std::pair<Tx11dbFixedDropList*, const char*> lists[] = {
        {xDriver_id, "Driver_id"}, {xOwner_id, "Owner_id"}, {xExtra_Driver_id, "Extra_Driver_id"}};
    // A list the user has emptied may leave its old value in the field. Clearing the field keeps
    // the saved row in step with what the list shows.
    for (const auto& [list, name] : lists)
        if (list->IsEmpty() && !field(name)->isNull())
            field(name)->clear();
    // The typed values are gathered in a plain structure so that the rules need neither the window
    // nor the data set. A missing date out or customer is passed as 0.
    Contract_Rules::TTypedContract typed;
    typed.HasDriver = !xDriver_id->IsEmpty();
    typed.HasExtraDriver = !xExtra_Driver_id->IsEmpty();
    typed.DriverCost = field("Driver_Cost")->asCurrency();
    typed.ExtraDriverCost = field("Extra_Driver_Cost")->asCurrency();
    const Field* out = field("Date_Out");
    typed.DateOut = out->isNull() ? 0 : out->asInteger();
    typed.TimeOut = field("Time_Out")->asInteger();
    typed.EstimatedDateIn = field("Estimated_Date_In")->asInteger();
    typed.EstimatedTimeIn = field("Estimated_Time_In")->asInteger();
    const Field* cust = field("Cust_id");
    typed.CustId = cust->isNull() ? 0 : cust->asInteger();
    typed.Discount = field("Discount")->asCurrency();
    // Taken from Contract, not from a field, so Recalculate must have run first; db11BeforePost
    // sees to that.
    typed.TotalCost = Contract.TotalCost;
    typed.FuelOut = field("Fuel_out")->asInteger();
    typed.KmOut = field("Km_Out")->asInteger();
    typed.ExtraDayCost = field("Extra_day_cost")->asCurrency();
    typed.ExtraTimeCost = field("Extra_time_cost")->asCurrency();
    typed.FuelCost = field("Fuel_Cost")->asCurrency();
    typed.ExtraKmCost = field("Extra_Km_cost")->asCurrency();
    typed.AllowedKm = field("Allowed_KM")->asInteger();
    // The conflict test is handed over as a function, which leaves it to SaveRefusal whether and
    // when to call it. It tests the period held in Contract, which has to match the record by now.
    const auto refusal = Contract_Rules::SaveRefusal(typed, D, T, [this] { return Contract.HasConflict(); });
    if (!refusal)
        return;
    // The box the refusal names; the customer's number when it shows, else its name.
    const std::pair<const char*, QObject*> boxes[] = {
        {"Driver_id", xDriver_id},           {"Extra_Driver_id", xExtra_Driver_id},
        {"Date_Out", xDate_Out},             {"Time_Out", sTime_Out},
        {"Estimated_Date_In", xEstimated_Date_In}, {"Estimated_Time_In", sTime_In},
        {"Cust_id", xCust_id->isVisible() ? static_cast<QObject*>(xCust_id) : xCustomerNameE},
        {"Discount", xDiscount},             {"Fuel_out", xFuel_out},
        {"Km_Out", xKm_Out},                 {"Extra_day_cost", xExtra_day_cost},
        {"Extra_time_cost", xExtra_time_cost}, {"Fuel_Cost", xFuel_Cost},
        {"Extra_Km_cost", xExtra_Km_cost},   {"Allowed_KM", xAllowed_KM},
    };
    // Stays null if the refusal names a box that is not in the table; the message is then shown
    // without a box to go to.
    QObject* focus = nullptr;
    for (const auto& [name, box] : boxes)
        if (refusal->Box == QLatin1String(name))
            focus = box;
    // Shows the message and throws EAbort, which leaves db11BeforePost before the row is written.
    ShowErrorAndAbort(Fx->GetStr(refusal->Message), focus);
}

void TContractEdit::db11BeforeEdit()
{
    // A leg still being typed is posted before the contract itself goes into edit mode, so the two
    // data sets are not left in edit together.
    if (db2->active() && (db2->state() == DataSetState::Edit || db2->state() == DataSetState::Insert))
        db2->post();
}

void TContractEdit::db11BeforePost()
{
    auto field = [this](const char* name) { return db->fieldByName(QString::fromLatin1(name)); };
    // The period tested for conflicts is the one on the screen, for tour contracts too.
    Contract.Date_Out = field("Date_Out")->asInteger();
    // Field_Change skips the date and time out of a tour, and the expected return of a rent, so
    // the whole period is copied here whatever the type.
    Contract.Time_Out = field("Time_Out")->asInteger();
    Contract.Estimated_Date_In = field("Estimated_Date_In")->asInteger();
    Contract.Estimated_Time_In = field("Estimated_Time_In")->asInteger();
    // Has to stand between the copying and the checks: ValidateContract compares against the total
    // this works out.
    Recalculate();
    ValidateContract();
}

RpcCall TContractEdit::VehicleRentedCall(const QString& ContractId) const
{
    // The kilometres out become the vehicle's current reading. For contract 812, going out at
    // 45200 km with vehicle 7, the statement sets Status_id to 3, Contract_id to 812 and
    // Current_km to 45200 where Item_ID is 7. ContractId is text because a new contract passes the
    // batch's marker instead of a number.
    const Field* km = db->fieldByName(QStringLiteral("Km_Out"));
    return TMethodAdminClient::ExecCall(WireText::encodeUrlLP(
        "update Vehicles set Status_id = 3 , Contract_id =" + ContractId + " " +
        " , Current_km =" + QString::number(km->asInteger()) + " " + "Where Item_ID = " + QString::number(m_vehicleId)));
}

bool TContractEdit::RunSave(TAtomicBatch& Batch, int VehicleStep)
{
    // Ties text 101 to the vehicle's step, so a failure there can be told from one of the row.
    return TSaveRunner(Batch).Step(VehicleStep, Fx->GetStr(101)).Run();
}

void TContractEdit::ReloadContract()
{
    TVehicle* t = Tile();
    if (t)
        t->Reload();
    // The tile is reloaded first, so its contract is fresh and can simply be copied. If there is
    // no tile, or it now carries another contract, this one is loaded by its number and
    // calculated.
    if (t && t->Contract.Contract_id == Contract.Contract_id) {
        Contract.Assign(t->Contract);
    } else {
        Contract.Load(Contract.Contract_id);
        Contract.Calculate();
    }
    ShowAmounts();
}

void TContractEdit::db11AfterPost()
{
    const TSaveScope scope{db};
    // The row, the vehicle marked rented, the customer's ledger brought to
    // what the contract posts now and the totals: one batch, written whole or
    // not at all. A new contract's number is the next one when the server
    // writes it, so two workstations never take the same.
    TAtomicBatch batch;
    // Either the stored number or, for a new contract, the text that stands for the number the
    // server is yet to give. The vehicle's call uses the same text, so row and vehicle end up with
    // the same contract.
    QString id = QString::number(Contract.Contract_id);
    if (NewContract)
        id = batch.TakeNumber(QStringLiteral("Contract_id"), QStringLiteral("Contracts_a"), QStringLiteral("Contract_id"),
                              QString());
    // What the contract posted as stored (with everything hanging on it:
    // damages, legs, a check-in) is taken back where it was posted, and what
    // it posts once saved is posted, by the server as it writes the row: a
    // contract moved to another customer or month takes all of it along, and
    // a damage another workstation saved meanwhile moves along too.
    batch.ApplyUpdates(*db, {{QStringLiteral("Contract_id"), QStringLiteral("Contract_id")}});
    const int vehicleStep = batch.Add(VehicleRentedCall(id));
    if (!RunSave(batch, vehicleStep)) {
        // The batch was refused as a whole, so the record goes back into edit mode with what the
        // user typed, and EAbort stops whatever was to follow the save, such as a print or a
        // payment.
        db->edit();
        throw EAbort();
    }
    RefreshProviderAfterSave(QStringLiteral("Contract_Editdb1"));
    if (NewContract) {
        // The order matters: OpenData builds its query from Contract_id, so the server's number
        // has to be in place first. With the flag down, Recalculate counts the contract's legs,
        // damages and payments from now on.
        NewContract = false;
        // The number the server gave it, shown in the contract's box.
        Contract.Contract_id = batch.Number(QStringLiteral("Contract_id"));
        OpenData();
    }
    ReloadContract();
}

void TContractEdit::db11AfterCancel()
{
    // Cancelling a contract that was never saved leaves no record to show, so the window closes.
    if (db->isEmpty()) {
        Fx->Close();
        return;
    }
    // Bound boxes go back by themselves on a cancel, but the two time boxes have to be set again
    // from the record. The flag keeps that from starting a new edit.
    m_settingTime = true;
    sTime_In->setTime(IntToTime(db->fieldByName(QStringLiteral("Estimated_Time_In"))->asInteger()));
    sTime_Out->setTime(IntToTime(db->fieldByName(QStringLiteral("Time_Out"))->asInteger()));
    m_settingTime = false;
    TVehicle* t = Tile();
    // Field_Change has been writing the cancelled values into Contract, so it is restored too,
    // from the tile if that still carries this contract, otherwise from the server.
    if (t && t->Contract.Contract_id == Contract.Contract_id) {
        Contract.Assign(t->Contract);
    } else if (!NewContract) {
        Contract.Load(Contract.Contract_id);
        Contract.Calculate();
    }
    ShowAmounts();
}

TVehicle* TContractEdit::Tile() const
{
    // Null once the board has freed the tile the window was opened from. The vehicle is then
    // looked for by its id, and callers must be ready for nullptr.
    if (Vehicle)
        return Vehicle;
    return MasterLayout ? MasterLayout->FindVehicle(m_vehicleId) : nullptr;
}

// ---------------------------------------------------------------------------
// Buttons and keys

void TContractEdit::PickCustomer()
{
    int ID = 0;
    QString Name;
    const bool rtl = ApplicationBiDiMode() != bdLeftToRight;
    if (!ShowGeneralSearch(QStringLiteral(" Select [Item_Id] ,[Name_a],[Name_e] From [Customers] "),
                           QStringLiteral("Item_Id"), rtl ? QStringLiteral("Name_a") : QStringLiteral("Name_e"), ID,
                           Name))
        return;
    // Reached only after a customer was picked. Leaving the search without a choice does not put
    // the record into edit mode.
    if (db->state() == DataSetState::Browse)
        db->edit();
    xCust_id->setText(QString::number(ID));
    db->fieldByName(QStringLiteral("Cust_id"))->setAsInteger(ID);
}

void TContractEdit::PickDate(Field* DateField)
{
    if (!DateField || DateField->isNull())
        return;
    int date = 0;
    // A calendar left without a date changes nothing, and the record stays out of edit mode.
    if (!SelectDate(date, false) || date <= 0)
        return;
    if (db->state() == DataSetState::Browse)
        db->edit();
    DateField->setAsInteger(date);
}

void TContractEdit::PostContractIfEditing()
{
    // The leg is posted before the contract. A refused post leaves by exception, so callers do not
    // go on with unsaved data.
    if (db2->active() && (db2->state() == DataSetState::Edit || db2->state() == DataSetState::Insert))
        db2->post();
    if (db->active() && (db->state() == DataSetState::Edit || db->state() == DataSetState::Insert))
        db->post();
}

QString TContractEdit::ContractText() const
{
    return QString::number(Contract.Contract_id);
}

void TContractEdit::Print()
{
    // Saving first makes the print agree with the screen, and gives a new contract its real number
    // before that is read from the record below.
    PostContractIfEditing();
    TFleetEntryArgs args;
    args.Tile = Tile();
    args.VehicleId = m_vehicleId;
    args.ContractId = db->fieldByName(QStringLiteral("Contract_id"))->asInteger();
    RunFleetEntry(Contract.Contract_Type == 1 ? QStringLiteral("PrintRep406") : QStringLiteral("PrintRep403"), args);
}

void TContractEdit::Payment()
{
    PostContractIfEditing();
    // Asked before the lock is let go, so a missing voucher window costs the contract nothing.
    if (!FleetEntryRegistered(QStringLiteral("OpenVoucherCollect"))) {
        ShowWindowNotAvailable();
        return;
    }
    const Field* voucher = db->fieldByName(QStringLiteral("Voucher_id"));
    // A null number and one of 0 or below, such as the -1 of a new contract, both mean that no
    // voucher exists yet.
    const bool first = voucher->isNull() || voucher->asInteger() <= 0;
    // Filled by the dialog through args.Result. If it writes nothing, the -1 is stored below and
    // still reads as no voucher.
    int V = -1;
    TFleetEntryArgs args;
    args.Tile = Tile();
    args.VehicleId = m_vehicleId;
    args.ContractId = Contract.Contract_id;
    args.VoucherId = first ? -1 : voucher->asInteger();
    args.Result = &V;
    // The voucher dialog takes the contract's own lock: this window lets it go
    // for the time of the dialog and takes it again afterwards.
    if (SynchHeld) {
        CloseSynch();
        SynchHeld = false;
    }
    // Locks by the contract's number even if the window was opened for a new contract, since the
    // post above has stored it by now.
    auto retake = [this] {
        OpenSynch(CurrentUser.User_id, QStringLiteral("TContractEdit"), QStringLiteral("Contract"), ContractText(),
                  QStringLiteral("-1"), QStringLiteral("-1"));
    };
    try {
        RunFleetEntry(QStringLiteral("OpenVoucherCollect"), args);
    } catch (...) {
        // The lock is taken again on this path too, because the window stays open after a dialog
        // that failed.
        retake();
        throw;
    }
    retake();
    // Only the first voucher's number has to be put into the contract. The post runs the whole
    // save again, checks included.
    if (first) {
        if (db->state() == DataSetState::Browse)
            db->edit();
        db->fieldByName(QStringLiteral("Voucher_id"))->setAsInteger(V);
        db->post();
    }
    // A payment changes the credits and dues, which are read anew here. The voucher may also be
    // the contract's first, so the customer's number box is tested again.
    Contract.Calculate();
    ShowAmounts();
    SetCustomerBoxVisible();
}

void TContractEdit::closeEvent(QCloseEvent* event)
{
    TSynchForm::closeEvent(event);
    // The base class may turn the close down, and the window then goes on needing its lock. It is
    // released only after an accepted close.
    if (event->isAccepted() && SynchHeld) {
        CloseSynch();
        SynchHeld = false;
    }
}

bool TContractEdit::eventFilter(QObject* watched, QEvent* event)
{
    using Contract_Edit::IsCharacterKey;
    const QEvent::Type type = event->type();
    if (watched == G) {
        // Entering the legs' grid saves the contract first, so a leg is added to a stored contract
        // with its final number. The event still goes on to the base class.
        if (type == QEvent::FocusIn)
            guarded([this] { PostContractIfEditing(); });
        return TSynchForm::eventFilter(watched, event);
    }
    // The customer's number is typed into its box; the name box picks the customer from the list.
    if (type == QEvent::MouseButtonRelease && watched == xCustomerNameE) {
        guarded([this] { PickCustomer(); });
        return true;
    }
    if (type != QEvent::KeyPress)
        return TSynchForm::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == xDate_Out || watched == xContract_date || watched == xEstimated_Date_In) {
        // A plain Space in a date box presses the calendar button beside it and is swallowed.
        // Other keys go through to the box.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            (watched == xDate_Out ? btnDateOut : watched == xContract_date ? btnContractDate : btnEstimatedDateIn)->click();
            return true;
        }
        return false;
    }
    // Customer boxes are let through before the test for a record, which concerns the boxes below.
    if (watched == xCust_id || watched == xCustomerNameE)
        return false;
    // The amount, kilometre and counter boxes take typing only while the contract has a record; what
    // they take is their field's (an amount its decimals, a count whole numbers, refused visibly).
    const bool hasRecord = db->active() && (!db->isEmpty() || db->state() == DataSetState::Insert);
    // Returning true swallows the key. Without a record this stops characters and Backspace, while
    // Tab and the arrows still move between the boxes.
    if (!hasRecord)
        return IsCharacterKey(key) || key->key() == Qt::Key_Backspace;
    return false;
}

// ---------------------------------------------------------------------------
// Entry procedures

namespace Contract_Edit {

void OpenContract(TVehicle* Vehicle, int ContractType)
{
    // A missing vehicle or right ends the call without a message.
    if (!Vehicle || !HasPrivilege(QStringLiteral("Contract_Edit"), QStringLiteral("Open")))
        return;
    // A contract that is already checked in is not opened for editing again.
    if (Vehicle->Contract.Contract_id > 0 && Vehicle->Contract.Check_in)
        return;
    TContractEdit* window = nullptr;
    try {
        // The lock is asked for in the constructor, so a refusal arrives here as EAbort before any
        // window is shown.
        window = new TContractEdit(Vehicle, ContractType);
    } catch (const EAbort&) {
        return;  // the lock was refused, and said so
    }
    ShowMDIChild(window);
}

} // namespace Contract_Edit

void OpenRentContract(TVehicle* Vehicle)
{
    // The second argument is the contract type: 0 for a rent, 1 for a tour.
    Contract_Edit::OpenContract(Vehicle, 0);
}

void OpenTourContract(TVehicle* Vehicle)
{
    Contract_Edit::OpenContract(Vehicle, 1);
}
