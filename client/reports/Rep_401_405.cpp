/*
 * Turns one contract into an invoice or a final statement and previews it; one window class serves
 * the four reports and varies by report number. A print function constructs the window, whose
 * constructor takes the record lock and then runs init, which creates the data sets, fills
 * Contract and opens the queries. Print then calculates, loads the template, hands variables and
 * fields to the report and previews it. The order matters: Contract must be filled before the
 * queries open, and the rows must be read before the calculation. The window is a local variable
 * of the print template, so its destructor ends the lock on return and on an exception.
 */
#include "Rep_401_405.h"

#include "Common_Types_Rights.h"
#include "Common_Types_Routines.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "Field.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
#include "Data_Access.h"
#include "Rep_Documents.h"
#include "T11_Dates.h"
#include "T11_Messages.h"
#include "T60_Classes.h"
#include "Voucher_Form.h"

#include <initializer_list>
#include <utility>

namespace Rep_401_405 {

// Item 1 takes the contract's type after "@2" (0 rent, 1 tour).
const char ContractSQL[] =
    "SELECT Contracts_a.*, Customers.Name_a As CustomerNameA, Customers.Name_e As CustomerNameE "
    "FROM Contracts_a LEFT JOIN Customers ON Contracts_a.Cust_id = Customers.Item_id "
    "Where (Contract_id = @1) And (Contract_Type = @2)";
// The left join keeps a damage whose Repair_id has no row in LRepair; its two names are then null.
const char DamagesSQL[] =
    "SELECT Damages.*, LRepair.Name_a AS FailureNameA, LRepair.Name_e AS FailureNameE "
    "FROM Damages LEFT JOIN LRepair ON Damages.Repair_id = LRepair.Item_id "
    "WHERE Damages.Contract_id = @1 ORDER BY Damages.Damage_id";
// Both left joins keep a voucher whose type or payment method is unknown. Ordering by date and
// then time makes the first row the earliest voucher, and Print takes VoucherDate from this data
// set.
const char VouchersSQL[] =
    "SELECT Vouchers.*, LVType.Name_a AS VoucherTypeNameA, LVType.Name_e AS VoucherTypeNameE, "
    "LPayMethod.Name_a AS PayMethodNameA, LPayMethod.Name_e AS PayMethodNameE "
    "FROM (Vouchers LEFT JOIN LVType ON Vouchers.Voucher_type = LVType.Item_id) "
    "LEFT JOIN LPayMethod ON Vouchers.Pay_method = LPayMethod.Item_id "
    "WHERE (Vouchers.Contract_id = @1) And (Vouchers.Deleted = 0) "
    "ORDER BY Vouchers.Voucher_date, Vouchers.Voucher_time";
// The filter fixes Contract_id, so Row_id alone decides the order of the legs.
const char LegsSQL[] = "SELECT * FROM Contracts_b WHERE Contract_id = @1 ORDER BY Contract_id, Row_id";

// The columns the templates see (the windows' persistent fields); the
// contract's stored totals are not among them: the amounts come from the
// window's own computation.
const QStringList ContractFields = {
    "Contract_id",    "Contract_date",   "Contract_Type",     "Cust_id",         "CustomerNameA",
    "CustomerNameE",  "Driver_id",       "Extra_Driver_id",   "Vehicle_id",      "Date_Out",
    "Time_Out",       "Km_Out",          "Fuel_out",          "Allowed_KM",      "Rate_id",
    "Rate",           "Freq",            "Estimated_Date_In", "Estimated_Time_In", "is_Percent_Disc",
    "Discount",       "Extra_Km_cost",   "Extra_day_cost",    "Extra_time_cost", "Fuel_Cost",
    "Driver_Cost",    "Extra_Driver_Cost", "Special_disc",    "Date_In",         "Time_In",
    "Km_In",          "Fuel_In",         "Voucher_id",        "Check_in",        "Deleted",
    "Remarks",        "User_id",         "TimeOut",           "TimeIN",          "RateTypeNameA",
    "RateTypeNameE",  "EstimatedTimeIN"};
// A name listed here must be a column of DamagesSQL or a calculated field that init adds, such as
// DamageTime.
const QStringList DamageFields = {"Contract_id", "Damage_id", "Damage_date", "Damage_time", "Repair_id", "Cost",
                                  "Qty", "User_id", "FailureNameA", "FailureNameE", "DamageTime"};
const QStringList VoucherFields = {
    "Voucher_type", "Voucher_id", "Voucher_date", "Voucher_time", "Cust_id", "Contract_id", "Debits", "Credits",
    "Pay_method", "Check_id", "Check_date", "Check_bank", "Card_type", "Remarks", "User_id", "Deleted",
    "Is_Transfer", "VoucherTypeNameA", "VoucherTypeNameE", "PayMethodNameA", "PayMethodNameE", "VoucherTime"};
// The four area names are not stored with the leg: init adds them as text fields and
// RepLegAreaNames fills them.
const QStringList LegFields = {"Contract_id", "Row_id",        "Travel_id",     "From_Place",
                               "To_Place",    "Cost",          "Deleted",       "Remarks",
                               "FromAreaNameA", "FromAreaNameE", "ToAreaNameA", "ToAreaNameE"};

// Reads the integer time in source and writes its text form to target in the same record. The
// onCalcFields handlers call it, so target must be one of the text fields init added to that data
// set.
void setTime(ClientDataSet& ds, const char* target, const char* source)
{
    RepSetText(ds, target, TimeIntToText(RepIntOf(ds, QString::fromLatin1(source))));
}

} // namespace Rep_401_405

// Takes the lock before anything is read, so the contract is loaded and printed under it. With
// Number 404 the object is named "Rep404" and the lock is requested for "TRep404".
TRepContractMoney::TRepContractMoney(int Number, const TContract* Source, int ContractId)
    : m_number(Number)
{
    using namespace Rep_401_405;
    const QString name = QStringLiteral("Rep%1").arg(Number);
    setObjectName(name);
    // Qt then treats the form as shown without putting it on the screen; the user sees the
    // preview, not the form that holds the lock.
    setAttribute(Qt::WA_DontShowOnScreen);
    // Refused: the message was shown and EAbort leaves the constructor.
    OpenSynch(CurrentUser.User_id, QStringLiteral("TRep%1").arg(Number), QStringLiteral("Contract"),
              QString::number(ContractId), QStringLiteral("-1"), QStringLiteral("-1"));

    try {
        init(Source, ContractId);
    } catch (...) {
        // C++ does not run the destructor of an object whose constructor throws, so the lock taken
        // above must be released here. Without this a failed load or query would leave the
        // contract locked.
        CloseSynch();
        throw;
    }
}

// Sets up texts, calculated fields and handlers first, then fills Contract, and opens the queries
// last. The db1 handler reads Contract.Rate_id and the query values use Contract.Contract_id, so
// opening earlier would work with an empty contract.
void TRepContractMoney::init(const TContract* Source, int ContractId)
{
    using namespace Rep_401_405;
    const QString name = objectName();
    Window = new TRepWindow(name, this);
    // The db pointers refer to data sets that Window hands out by reference; this class does not
    // delete them.
    db1 = &Window->AddDataSet(QStringLiteral("db1"));
    db2 = &Window->AddDataSet(QStringLiteral("db2"));
    db3 = &Window->AddDataSet(QStringLiteral("db3"));
    Window->Msg1->Add(1, QStringLiteral("db1"), QString::fromUtf8(ContractSQL));
    Window->Msg1->Add(2, QStringLiteral("db2"), QString::fromUtf8(DamagesSQL));
    Window->Msg1->Add(3, QStringLiteral("db3"), QString::fromUtf8(VouchersSQL));
    // For 401 and 404 db4 stays null, and the later steps test the pointer instead of the report
    // number.
    if (tour()) {
        db4 = &Window->AddDataSet(QStringLiteral("db4"));
        Window->Msg1->Add(4, QStringLiteral("db4"), QString::fromUtf8(LegsSQL));
    }

    RepAddTextFields(*db1, {"TimeOut", "RateTypeNameA", "RateTypeNameE"}, 50);
    RepAddTextFields(*db1, {"TimeIN", "EstimatedTimeIN"}, 20);
    // The handler captures this because the rate type is looked up from Contract and not from the
    // row.
    db1->onCalcFields = [this](ClientDataSet& ds) {
        setTime(ds, "TimeOut", "Time_Out");
        setTime(ds, "TimeIN", "Time_In");
        setTime(ds, "EstimatedTimeIN", "Estimated_Time_In");
        // The tour invoice leaves the rate type empty.
        if (m_number != 402) {
            RepSetText(ds, "RateTypeNameA", RepLookupName(QStringLiteral("LRateType"), QStringLiteral("Name_a"), Contract.Rate_id));
            RepSetText(ds, "RateTypeNameE", RepLookupName(QStringLiteral("LRateType"), QStringLiteral("Name_e"), Contract.Rate_id));
        }
    };
    RepAddTextFields(*db2, {"DamageTime"}, 50);
    db2->onCalcFields = [](ClientDataSet& ds) { setTime(ds, "DamageTime", "Damage_time"); };
    RepAddTextFields(*db3, {"VoucherTime"}, 50);
    db3->onCalcFields = [](ClientDataSet& ds) { setTime(ds, "VoucherTime", "Voucher_time"); };
    if (db4) {
        RepAddTextFields(*db4, {"FromAreaNameA", "FromAreaNameE", "ToAreaNameA", "ToAreaNameE"}, 50);
        db4->onCalcFields = [](ClientDataSet& ds) { RepLegAreaNames(ds); };
    }

    // An invoice copies the caller's contract, whose values in memory may differ from the stored
    // row that db1 reads. A final statement loads the stored contract.
    if (Source)
        Contract.Assign(*Source);
    else
        Contract.Load(ContractId);
    const QString screen = QStringLiteral("Rep_%1").arg(m_number);
    // The first value replaces @1 and the second @2. Report 405 for contract 1042 gives {1042, 1}
    // and report 401 gives {1042, 0}, so db1 stays empty when the contract is not of the report's
    // type.
    const QList<qint64> values = {Contract.Contract_id, tour() ? 1 : 0};
    OpenQuery(*db1, screen + QStringLiteral("db1"), Window->SQLText(1, values));
    OpenQuery(*db2, screen + QStringLiteral("db2"), Window->SQLText(2, values));
    OpenQuery(*db3, screen + QStringLiteral("db3"), Window->SQLText(3, values));
    if (db4)
        OpenQuery(*db4, screen + QStringLiteral("db4"), Window->SQLText(4, values));
}

TRepContractMoney::~TRepContractMoney()
{
    if (SynchHeld)
        CloseSynch();
}

// Works on what init left in Contract and the data sets, so it needs no arguments.
void TRepContractMoney::Print()
{
    using namespace Rep_401_405;
    // The data sets were read before: db1 shows the row as it was before
    // this computation stores the totals.
    Contract.Calculate();
    const TRepVehicleInfo vehicle = RepVehicleInfo(Contract.Vehicle_id);
    int serverDate = 0, serverTime = 0;
    // The printed dates come from the server's clock and so do not depend on the workstation's.
    AdminClient().GetServerDateAndTime(serverDate, serverTime);
    // Without a template nothing is exposed or previewed, though Calculate has already run by
    // then.
    if (!Window->LoadTemplate(QString::number(m_number)))
        return;

    report::Report& rep = Window->Rep;
    const auto text = [&rep](const char* name, const QString& value) {
        rep.setVariable(QString::fromLatin1(name), report::Value(value));
    };
    // Title "Sedan" with plate "123" becomes "Sedan - 123" on report 402 and "Sedan-123" on the
    // others. A vehicle that is not found gives an empty text instead of a lone dash.
    const QString dash = m_number == 402 ? QStringLiteral(" - ") : QStringLiteral("-");
    text("VehicleNameA", vehicle.Found ? vehicle.Title_a + dash + vehicle.Plate_id : QString());
    text("VehicleNameE", vehicle.Found ? vehicle.Title_e + dash + vehicle.Plate_id : QString());
    // Takes the amounts from Contract, so it has to stay after Calculate.
    RepContractAmounts(rep, Contract);

    text("ContractDate", RepDateText(Contract.Contract_date));
    text("DateOut", RepDateText(RepIntOf(*db1, QStringLiteral("Date_Out"))));
    text("DateIN", RepDateText(RepIntOf(*db1, QStringLiteral("Date_In"))));
    text("CurrentDate", IntDateToStr(serverDate));
    // Reports 404 and 405 get the moment of printing with its day name; 401 and 402 get the
    // estimated return and the damage and voucher dates instead. A template can rely only on the
    // variables of its own branch.
    if (finalStatement()) {
        text("DateNow", IntDateToStr(serverDate));
        rep.setVariable(QStringLiteral("TimeNow"), report::Value(serverTime));
        text("DayName", DayNameOfDateInt(serverDate));
    } else {
        text("EstimatedDateIn", RepDateText(RepIntOf(*db1, QStringLiteral("Estimated_Date_In"))));
        text("DamageDate", RepDateText(RepFirstIntOf(*db2, QStringLiteral("Damage_date"))));
        text("VoucherDate", RepDateText(RepFirstIntOf(*db3, QStringLiteral("Voucher_date"))));
    }

    RepExposeFields(*Window, QStringLiteral("db1"), *db1, ContractFields);
    RepExposeFields(*Window, QStringLiteral("db2"), *db2, DamageFields, {QStringLiteral("Cost"), QStringLiteral("Qty")});
    RepExposeFields(*Window, QStringLiteral("db3"), *db3, VoucherFields,
                    {QStringLiteral("Debits"), QStringLiteral("Credits")});
    // Rent templates get no db4, so they must not refer to it.
    if (db4)
        RepExposeFields(*Window, QStringLiteral("db4"), *db4, LegFields, {QStringLiteral("Cost")});
    Window->PrepareAndPreview();
}

namespace Rep_401_405 {

// The window lives exactly as long as this call. Print returns after the preview is closed, and
// the destructor then releases the lock. Forwarding passes the caller's contract by reference, and
// the window makes its own copy.
template <class W, class... A>
void print(A&&... args)
{
    W w(std::forward<A>(args)...);
    w.Print();
}

// The right is tested first, so a user without it gets false and no message, even for id 0. With
// the right, an id below 1 ends in the abort, and true is returned only for an id of 1 or more.
bool checkContract(const TContract& c, const char* screen)
{
    if (!HasPrivilege(QString::fromLatin1(screen), QStringLiteral("Open")))
        return false;
    if (c.Contract_id < 1)
        ShowErrorAndAbort(ArabicOrEnglish(QStringLiteral("يجب تحديد رقم عقد الإيجار."),
                                          QStringLiteral("Contract number must be specified.")));
    return true;
}

} // namespace Rep_401_405

void PrintRep401(const TContract& Contract)
{
    if (Rep_401_405::checkContract(Contract, "Rep_401"))
        Rep_401_405::print<TRep401>(Contract);
}

void PrintRep402(const TContract& Contract)
{
    if (Rep_401_405::checkContract(Contract, "Rep_402"))
        Rep_401_405::print<TRep402>(Contract);
}

// The window locks this id first and then loads the stored contract itself.
void PrintRep404(int ContractId)
{
    Rep_401_405::print<TRep404>(ContractId);
}

void PrintRep405(int ContractId)
{
    Rep_401_405::print<TRep405>(ContractId);
}

TContract RepContractOfEntry(const TFleetEntryArgs& Args)
{
    return ContractOfEntry(Args);
}

// The invoice entries resolve a whole contract from the arguments, because the window copies one;
// the statement entries pass just the id.
void RegisterRep401Entries()
{
    RegisterFleetEntry(QStringLiteral("PrintRep401"),
                       [](const TFleetEntryArgs& a) { PrintRep401(RepContractOfEntry(a)); });
    RegisterFleetEntry(QStringLiteral("PrintRep402"),
                       [](const TFleetEntryArgs& a) { PrintRep402(RepContractOfEntry(a)); });
    RegisterFleetEntry(QStringLiteral("PrintRep404"), [](const TFleetEntryArgs& a) { PrintRep404(a.ContractId); });
    RegisterFleetEntry(QStringLiteral("PrintRep405"), [](const TFleetEntryArgs& a) { PrintRep405(a.ContractId); });
}
