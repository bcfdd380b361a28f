/*
 * Loads one contract from the server and works out what it costs and what is still owed, and
 * builds the SQL for contract rows and their sums. Load copies the joined row into the fields;
 * ReadAmounts then fetches the tour, damages and voucher sums, and ComputeAmounts hands them with
 * the fields to the ledger arithmetic of Document_Postings. Load has to come first, because the
 * amounts depend on the id, type, rate and dates it sets. The row and the sums come through a
 * TContractReads, so a caller can pass its own source to Load and ReadAmounts. The board builds
 * its queries over many contracts from the same select and sum definitions used here for one.
 */
#include "Layout_Unit_Contract.h"

#include "ClientDataSet.h"
#include "Layout_Unit_Fields.h"
#include "Data_Access.h"
#include "Document_Postings.h"
#include "Overdue_Charges.h"
#include "T11_Dates.h"

namespace Layout_Unit_Contract {

// One aggregate of a temporary data set; a null sum (no rows) reads as 0.
Currency ReadSum(const QString& provider, const QString& sql, const char* field)
{
    ClientDataSet ds;
    OpenQuery(ds, provider, sql);
    // An aggregate without Group by still returns one row when nothing matched, holding a null
    // that MoneyOr0 turns into 0. This return covers a select that gives no row at all.
    if (ds.active() && ds.isEmpty())
        return Currency();
    return Layout_Unit_Fields::MoneyOr0(ds, field);
}

// The sums are the server's own (ContractRow): the contract shows what the
// damages window posted.
const TContractSum TourSum = {"vContractTourCost", &ContractRow::LegsSum, "TotalTourCost"};
const TContractSum DamagesSum = {"vContractDamagesCost", &ContractRow::DamagesSum, "TotalDamagesCost"};
const TContractSum CreditsSum = {"vContractCredits", &ContractRow::CreditsSum, "TotalContractCredits"};

namespace {

// The sum is named by Sum.Field, the same name its readers look the column up by, so the alias and
// the look-up change together.
QString Selected(const TContractSum& Sum)
{
    return Sum.Sum->Expression() + QStringLiteral(" AS ") + QLatin1String(Sum.Field);
}

} // namespace

// For contract 12 the condition is "(Deleted = 0) and (Contract_id=12)" when the sum leaves out
// deleted rows, and plain "Contract_id=12" otherwise.
QString ContractSumSql(const TContractSum& Sum, int ContractId)
{
    const QString id = QString::number(ContractId);
    return QStringLiteral("Select ") + Selected(Sum) + QStringLiteral(" From ") + QLatin1String(Sum.Sum->Table) +
           QStringLiteral(" Where ") +
           (Sum.Sum->NotDeleted ? "(Deleted = 0) and (Contract_id=" + id + ")" : "Contract_id=" + id) +
           QStringLiteral(" ;");
}

// The same sum for a comma-separated list of ids, one row per contract. Because of the Group by, a
// contract without matching rows is missing from the result instead of having a null sum, so the
// reader must take a missing id as 0. The list goes into the text as given: "3,7" becomes
// "Contract_id in (3,7)".
QString ContractSumsSql(const TContractSum& Sum, const QString& ContractIds)
{
    return QStringLiteral("Select Contract_id, ") + Selected(Sum) + QStringLiteral(" From ") +
           QLatin1String(Sum.Sum->Table) + QStringLiteral(" Where ") +
           (Sum.Sum->NotDeleted ? QStringLiteral("(Deleted = 0) and ") : QString()) + QStringLiteral("(Contract_id in (") +
           ContractIds + QStringLiteral(")) Group by Contract_id");
}

// The outer joins keep the contract's row when it has no customer, driver or extra driver; the
// names are then null. Drivers is joined twice, so each join needs its own alias. The text ends
// after the last join with a space and no condition, ready for the caller's "Where", which names
// Contract_id with its table.
QString ContractInfoSelect()
{
    return QStringLiteral("Select Contracts_a.*, ") + QStringLiteral("Customers.Name_a as Customer_Name_A, ") +
           QStringLiteral("Customers.Name_E as Customer_Name_E, ") +
           QStringLiteral("MainDriver.Name_a as Driver_Name_A, ") +
           QStringLiteral("MainDriver.Name_E as Driver_Name_E, ") +
           QStringLiteral("ExtraDriver.Name_a as Extra_Driver_Name_A, ") +
           QStringLiteral("ExtraDriver.Name_E as Extra_Driver_Name_E ") + QStringLiteral("From (") +
           QStringLiteral("(Contracts_a Left Outer join Customers ") +
           QStringLiteral("On (Contracts_a.Cust_id = Customers.Item_id)) ") +
           QStringLiteral("Left Outer join Drivers as MainDriver ") +
           QStringLiteral("On (Contracts_a.Driver_id = MainDriver.Item_id)) ") +
           QStringLiteral("Left Outer join Drivers as ExtraDriver ") +
           QStringLiteral("On (Contracts_a.Extra_Driver_id = ExtraDriver.Item_id) ");
}

} // namespace Layout_Unit_Contract

// The reference is to the one data set this object keeps, and the next call fills it again, so a
// caller must finish with one contract's row before asking for another.
const ClientDataSet& TContractReads::ContractRow(int ContractId)
{
    OpenQuery(m_row, QStringLiteral("vVehicleInfoQuery"),
              Layout_Unit_Contract::ContractInfoSelect() + QStringLiteral("Where Contracts_a.Contract_id=") +
                  QString::number(ContractId) + QStringLiteral(" ;"));
    return m_row;
}

// This sum and the two below are each a query of their own, made at every call; nothing is kept
// between calls.
Currency TContractReads::TourCost(int ContractId)
{
    using namespace Layout_Unit_Contract;
    return ReadSum(QLatin1String(TourSum.Provider), ContractSumSql(TourSum, ContractId), TourSum.Field);
}

Currency TContractReads::DamagesCost(int ContractId)
{
    using namespace Layout_Unit_Contract;
    return ReadSum(QLatin1String(DamagesSum.Provider), ContractSumSql(DamagesSum, ContractId), DamagesSum.Field);
}

Currency TContractReads::Credits(int ContractId)
{
    using namespace Layout_Unit_Contract;
    return ReadSum(QLatin1String(CreditsSum.Provider), ContractSumSql(CreditsSum, ContractId), CreditsSum.Field);
}

// Ids that point to other rows become -1, meaning none, while User_id, dates, times and counts
// become 0. Load uses the same values for missing fields, so a new field belongs in both places.
void TContract::Clear()
{
    Contract_id = -1;
    Contract_date = 0;
    Contract_Type = 0;
    Vehicle_id = -1;
    Cust_ID = -1;
    Customer_Name_A.clear();
    Customer_Name_E.clear();
    Driver_id = -1;
    Driver_Name_A.clear();
    Driver_Name_E.clear();
    Extra_Driver_id = -1;
    Extra_Driver_Name_A.clear();
    Extra_Driver_Name_E.clear();
    Date_Out = Time_Out = 0;
    Km_Out = Fuel_out = Allowed_KM = 0;
    Rate_id = -1;
    Rate = Currency();
    Freq = 0;
    Estimated_Date_In = Estimated_Time_In = 0;
    is_Percent_Disc = false;
    Discount = Extra_Km_cost = Extra_day_cost = Extra_time_cost = Fuel_Cost = Currency();
    Driver_Cost = Extra_Driver_Cost = Special_disc = Special_Cost = Currency();
    Date_In = Time_In = Km_In = Fuel_In = 0;
    ClearAmounts();
    Voucher_id = -1;
    Check_in = false;
    Deleted = false;
    Remarks.clear();
    User_id = 0;
}

void TContract::ClearAmounts()
{
    // The cast assigns only the base part that holds the calculated amounts, leaving the
    // contract's own fields alone. The three below are filled by ComputeAmounts itself and so are
    // reset by name.
    static_cast<Postings::TContractAmounts&>(*this) = Postings::TContractAmounts();
    Credits = Dues = LegsCost = Currency();
}

void TContract::Assign(const TContract& Source)
{
    *this = Source;
}

void TContract::Load(int ContractId)
{
    TContractReads reads;
    Load(ContractId, reads);
}

// An id below 1 leaves an empty contract with id -1. When a row is found only the stored fields
// are replaced: the calculated amounts stay as they were until ReadAmounts is called.
void TContract::Load(int ContractId, TContractReads& Reads)
{
    using namespace Layout_Unit_Fields;
    Contract_id = ContractId;
    if (ContractId < 1) {
        Clear();  // the id too: no contract is -1
        return;
    }
    const ClientDataSet& ds = Reads.ContractRow(ContractId);
    if (ds.active() && ds.isEmpty()) {
        Clear();
        // Clear has just set the id to -1. Putting the requested one back lets the caller still
        // see which contract was asked for, with all else empty.
        Contract_id = ContractId;
        return;
    }
    Contract_id = ContractId;
    Contract_date = IntOr(ds, "Contract_date", 0);
    Contract_Type = IntOr(ds, "Contract_Type", 0);
    Vehicle_id = IntOr(ds, "Vehicle_id", -1);
    Cust_ID = IntOr(ds, "Cust_ID", -1);
    Customer_Name_A = SharedTextOrEmpty(ds, "Customer_Name_A");
    Customer_Name_E = SharedTextOrEmpty(ds, "Customer_Name_E");
    Driver_id = IntOr(ds, "Driver_id", -1);
    Driver_Name_A = SharedTextOrEmpty(ds, "Driver_Name_A");
    Driver_Name_E = SharedTextOrEmpty(ds, "Driver_Name_E");
    Extra_Driver_id = IntOr(ds, "Extra_Driver_id", -1);
    Extra_Driver_Name_A = SharedTextOrEmpty(ds, "Extra_Driver_Name_A");
    Extra_Driver_Name_E = SharedTextOrEmpty(ds, "Extra_Driver_Name_E");
    Date_Out = IntOr(ds, "Date_Out", 0);
    Time_Out = IntOr(ds, "Time_Out", 0);
    Km_Out = IntOr(ds, "Km_Out", 0);
    Fuel_out = IntOr(ds, "Fuel_out", 0);
    Allowed_KM = IntOr(ds, "Allowed_KM", 0);
    Rate_id = IntOr(ds, "Rate_id", -1);
    Rate = MoneyOr0(ds, "Rate");
    Freq = IntOr(ds, "Freq", 0);
    Estimated_Date_In = IntOr(ds, "Estimated_Date_In", 0);
    Estimated_Time_In = IntOr(ds, "Estimated_Time_In", 0);
    is_Percent_Disc = BoolOrFalse(ds, "is_Percent_Disc");
    Discount = MoneyOr0(ds, "Discount");
    Extra_Km_cost = MoneyOr0(ds, "Extra_Km_cost");
    Extra_day_cost = MoneyOr0(ds, "Extra_day_cost");
    Extra_time_cost = MoneyOr0(ds, "Extra_time_cost");
    Fuel_Cost = MoneyOr0(ds, "Fuel_Cost");
    Driver_Cost = MoneyOr0(ds, "Driver_Cost");
    Extra_Driver_Cost = MoneyOr0(ds, "Extra_Driver_Cost");
    Special_disc = MoneyOr0(ds, "Special_disc");
    Special_Cost = MoneyOr0(ds, "Special_Cost");
    Date_In = IntOr(ds, "Date_In", 0);
    Time_In = IntOr(ds, "Time_In", 0);
    Km_In = IntOr(ds, "Km_In", 0);
    Fuel_In = IntOr(ds, "Fuel_In", 0);
    Voucher_id = IntOr(ds, "Voucher_id", -1);
    Check_in = BoolOrFalse(ds, "Check_in");
    Deleted = BoolOrFalse(ds, "Deleted");
    Remarks = TextOrEmpty(ds, "Remarks");
    User_id = IntOr(ds, "User_id", 0);
}

// Builds the test for contracts of the same vehicle whose period meets this one's. The first four
// clauses compare whole days; the other eight settle periods that share a first or last day by
// time. Take this contract as out on day 100 at 600, due on day 105. One out on day 103 meets the
// third clause. One out on day 95 and returned on day 100 at 500 meets none, but returned at 600
// it meets the sixth: touching times count as a conflict.
QString TContract::ConflictCriteria() const
{
    const QString D0 = QString::number(Date_Out), T0 = QString::number(Time_Out);
    const QString D1 = QString::number(Estimated_Date_In), T1 = QString::number(Estimated_Time_In);
    // The other contract's departure and actual return, against this one's
    // departure (D0 T0) and agreed return (D1 T1).
    const QString clauses[] = {
        "Date_OUT < " + D0 + " And Date_IN > " + D0,
        "Date_OUT < " + D1 + " And Date_IN > " + D1,
        "Date_OUT > " + D0 + " And Date_OUT < " + D1,
        "Date_IN > " + D0 + " And Date_IN < " + D1,
        "Date_OUT = " + D0 + " And Time_Out <= " + T0 + " And (Date_IN > " + D0 + " Or (Date_IN = " + D0 +
            " And Time_IN >= " + T0 + "))",
        "Date_IN = " + D0 + " And Time_IN >= " + T0 + " And (Date_OUT < " + D0 + " Or (Date_OUT = " + D0 +
            " And Time_Out <= " + T0 + "))",
        "Date_OUT = " + D1 + " And Time_Out <= " + T1 + " And (Date_IN > " + D1 + " Or (Date_IN = " + D1 +
            " And Time_IN >= " + T1 + "))",
        "Date_IN = " + D1 + " And Time_IN >= " + T1 + " And (Date_OUT < " + D1 + " Or (Date_OUT = " + D1 +
            " And Time_Out <= " + T1 + "))",
        "Date_OUT = " + D0 + " And Time_Out >= " + T0 + " And (Date_OUT < " + D1 + " Or (Date_OUT = " + D1 +
            " And Time_Out <= " + T1 + "))",
        "Date_OUT = " + D1 + " And Time_Out <= " + T1 + " And (Date_OUT > " + D0 + " Or (Date_OUT = " + D0 +
            " And Time_Out >= " + T0 + "))",
        "Date_IN = " + D0 + " And Time_IN >= " + T0 + " And (Date_IN < " + D1 + " Or (Date_IN = " + D1 +
            " And Time_IN <= " + T1 + "))",
        "Date_IN = " + D1 + " And Time_IN <= " + T1 + " And (Date_IN > " + D0 + " Or (Date_IN = " + D0 +
            " And Time_IN >= " + T0 + "))",
    };
    QString ors;
    for (const QString& c : clauses) {
        if (!ors.isEmpty())
            ors += QStringLiteral(" Or ");
        ors += "(" + c + ")";
    }
    // The brackets around the joined clauses are needed because And binds tighter than Or; without
    // them the vehicle and id conditions would apply to the first clause only. Excluding the own
    // id keeps a stored contract from conflicting with itself.
    return "(Vehicle_ID = " + QString::number(Vehicle_id) + ") " + "And (Contract_id <> " +
           QString::number(Contract_id) + ") " + "And ( " + ors + ")";
}

// Uses the fields as they stand in this object, saved or not, against the rows the server holds at
// the time of the call.
bool TContract::HasConflict() const
{
    return ServerDCount(QStringLiteral("Contracts_a"), ConflictCriteria()) > 0;
}

void TContract::OverdueDaysAndHours(int& Days, int& Hours) const
{
    // The agreed return goes first and the actual one second.
    Overdue::DaysAndHours(Estimated_Date_In, Estimated_Time_In, Date_In, Time_In, Days, Hours);
}

void TContract::ComputeAmounts(Currency TourCost, Currency DamagesSum, Currency VouchersSum)
{
    ClearAmounts();
    if (Contract_id <= 0)
        return;
    // Must be set before Document is called, which copies it into the ledger's input.
    LegsCost = TourCost;
    // The arithmetic is the ledgers' own (Document_Postings), so a contract
    // shows exactly what it posts.
    Postings::TContractDoc d = Document();
    // Document copies this object's DamagesCost, which ClearAmounts has just reset, so the sum
    // passed in is put over it.
    d.DamagesCost = DamagesSum;
    static_cast<Postings::TContractAmounts&>(*this) = Postings::ContractAmounts(d);
    Credits = VouchersSum;
    // TotalCost comes from the assignment above, so this has to follow it. With a total of 500 and
    // credits of 200 the dues are 300; credits of 600 give -100.
    Dues = TotalCost - Credits;
}

// The contract in the form the ledger arithmetic takes. LegsCost and DamagesCost are copied as
// last calculated, so a caller who needs them right calls ReadAmounts first.
Postings::TContractDoc TContract::Document() const
{
    Postings::TContractDoc d;
    d.Contract_id = Contract_id;
    d.Contract_date = Contract_date;
    d.Contract_Type = Contract_Type;
    d.Cust_id = Cust_ID;
    d.Rate = Rate;
    d.Freq = Freq;
    d.LegsCost = LegsCost;
    d.Driver_Cost = Driver_Cost;
    d.Extra_Driver_Cost = Extra_Driver_Cost;
    d.is_Percent_Disc = is_Percent_Disc;
    d.Discount = Discount;
    d.DamagesCost = DamagesCost;
    d.Check_in = Check_in;
    d.Date_In = Date_In;
    d.Time_In = Time_In;
    d.Estimated_Date_In = Estimated_Date_In;
    d.Estimated_Time_In = Estimated_Time_In;
    d.Km_Out = Km_Out;
    d.Allowed_KM = Allowed_KM;
    d.Km_In = Km_In;
    d.Fuel_out = Fuel_out;
    d.Fuel_In = Fuel_In;
    d.Extra_Km_cost = Extra_Km_cost;
    d.Fuel_Cost = Fuel_Cost;
    d.Extra_day_cost = Extra_day_cost;
    d.Extra_time_cost = Extra_time_cost;
    d.Special_Cost = Special_Cost;
    d.Special_disc = Special_disc;
    d.Deleted = Deleted;
    return d;
}

void TContract::Calculate()
{
    ReadAmounts();
}

void TContract::ReadAmounts()
{
    TContractReads reads;
    ReadAmounts(reads);
}

void TContract::ReadAmounts(TContractReads& Reads)
{
    // Needed for a contract without an id, which never reaches ComputeAmounts and must not keep
    // earlier amounts.
    ClearAmounts();
    if (Contract_id > 0) {
        // Only type 1 is charged for its legs; for other types the sum is not even asked for and
        // counts as 0. Contract_Type must therefore be loaded already.
        const Currency tour = Contract_Type == 1 ? Reads.TourCost(Contract_id) : Currency();
        const Currency damages = Reads.DamagesCost(Contract_id);
        const Currency credits = Reads.Credits(Contract_id);
        ComputeAmounts(tour, damages, credits);
    }
}
