/*
 * Gathers a contract with its parties, damages and vehicle and previews it as a rent or tour
 * document. The print functions check the right, construct the window for the contract id and call
 * Print with the template's key. The shared constructor registers the queries, adds the calculated
 * fields, loads Contract and opens the data sets; Print relies on that state and adds the
 * calculated amounts, the vehicle and the dates. The tour window is the same class with a flag
 * that adds the legs, so a change in the constructor or in Print reaches both documents.
 */
#include "Rep_403_406.h"

#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Server_Link.h"
#include "Field.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
#include "Data_Access.h"
#include "Rep_Documents.h"
#include "T11_Dates.h"
#include "T60_Classes.h"

#include <initializer_list>

namespace Rep_403_406 {

// Drivers and LNational are each joined twice, once for the main and once for the extra driver, so
// the aliases keep their equal column names apart. The sponsor is reached through the main driver:
// without a main driver its columns are null too. The left joins keep the contract's row when a
// party is missing. An alias renamed here must be renamed in ContractFields as well.
const char ContractSQL[] =
    "Select Contracts_a.Contract_id, Contracts_a.Contract_date, Contracts_a.date_Out, Contracts_a.Time_Out, "
    "Contracts_a.Fuel_Out, Contracts_a.Freq, Contracts_a.Rate, "
    "Customers.Name_a as Customer_Name_A, Customers.Name_e as Customer_Name_E, "
    "Sponsors.Name_a as Sponsors_Name_A, Sponsors.Name_e as Sponsors_Name_E, "
    "Sponsors.CommRecord as Sponsors_CommercialRecord, Sponsors.CommRecord_date as Sponsors_CommRecord_date, "
    "Sponsors.CommRecord_source as Sponsors_CommRecord_source, Sponsors.PostOffice as Sponsors_PostOffice, "
    "Sponsors.FAx as Sponsors_Fax, Sponsors.Phone as Sponsors_Phone, Sponsors.Address as Sponsors_Address, "
    "MainDriver.item_id as Driver_Item_id, MainDriver.Name_a as Driver_Name_A, MainDriver.Name_e as Driver_Name_E, "
    "MainDriver.National_id as Driver_National_id, MainDriver.ID_number as Driver_ID_number, "
    "MainDriver.ID_source as Driver_ID_source, MainDriver.License_id as Driver_License_id, "
    "MainDriver.License_date as Driver_License_date, MainDriver.License_Exp_Date as Driver_License_Exp_Date, "
    "ExtraDriver.item_id as Extra_Driver_Item_id, ExtraDriver.Name_a as Extra_Driver_Name_A, "
    "ExtraDriver.Name_e as Extra_Driver_Name_E, ExtraDriver.National_id as Extra_Driver_National_id, "
    "ExtraDriver.ID_number as Extra_Driver_ID_number, ExtraDriver.ID_source as Extra_Driver_ID_source, "
    "ExtraDriver.License_id as Extra_Driver_License_id, ExtraDriver.License_date as Extra_Driver_License_date, "
    "ExtraDriver.License_Exp_Date as Extra_Driver_License_Exp_Date, "
    "MainDriverNational.Name_a as MainDriverNationalNameA, MainDriverNational.Name_e as MainDriverNationalNameE, "
    "ExtraDriverNational.Name_a as ExtraDriverNationalNameA, ExtraDriverNational.Name_e as ExtraDriverNationalNameE "
    "From Contracts_a "
    "Left Outer Join Customers On (Contracts_a.Cust_id = Customers.Item_id) "
    "Left Outer Join Drivers as MainDriver On (Contracts_a.Driver_id = MainDriver.Item_id) "
    "Left Outer Join Sponsors On (MainDriver.Sponsor_id = Sponsors.Item_id) "
    "Left Outer Join LNational as MainDriverNational On (MainDriver.National_id = MainDriverNational.Item_id) "
    "Left Outer Join Drivers as ExtraDriver On (Contracts_a.Extra_Driver_id = ExtraDriver.Item_id) "
    "Left Outer Join LNational as ExtraDriverNational On (ExtraDriver.National_id = ExtraDriverNational.Item_id) "
    "Where Contracts_a.Contract_id = @1";

// A damage without a matching LRepair row is kept, with null failure names.
const char DamagesSQL[] =
    "Select Damages.*, LRepair.Name_a as FailureNameA, LRepair.Name_e as FailureNameE "
    "From Damages Left Join LRepair On (Damages.Repair_id = LRepair.Item_id) "
    "Where Damages.Contract_id = @1 Order By Damages.Damage_id";

const char LegsSQL[] = "Select * From Contracts_b Where Contract_id = @1 Order By Contract_id, Row_id";

// The columns the templates see (the windows' persistent fields).
const QStringList ContractFields = {
    "Contract_id", "Contract_date", "date_Out", "Time_Out", "RateTypeNameA", "RateTypeNameE", "Fuel_Out", "Freq",
    "Rate", "Customer_Name_A", "Customer_Name_E", "Sponsors_Name_A", "Sponsors_Name_E", "Sponsors_CommercialRecord",
    "Sponsors_CommRecord_source", "Sponsors_PostOffice", "Sponsors_Fax", "Sponsors_Phone", "Sponsors_Address",
    "Driver_Name_A", "Driver_Name_E", "Driver_National_id", "Driver_ID_number", "Driver_ID_source",
    "Driver_License_id", "Driver_License_date", "Driver_License_Exp_Date", "Extra_Driver_Name_A",
    "Extra_Driver_Name_E", "Extra_Driver_National_id", "Extra_Driver_ID_number", "Extra_Driver_ID_source",
    "Extra_Driver_License_id", "Extra_Driver_License_date", "Extra_Driver_License_Exp_Date", "TimeOut",
    "Driver_Item_id", "Extra_Driver_Item_id", "MainDriverNationalNameA", "MainDriverNationalNameE",
    "ExtraDriverNationalNameA", "ExtraDriverNationalNameE", "Sponsors_CommRecord_date"};
// DamageTime is not a column of the query; the constructor adds it and its handler fills it.
const QStringList DamageFields = {"Contract_id", "Damage_id", "Damage_date", "Damage_time", "Repair_id", "Cost",
                                  "Qty", "User_id", "FailureNameA", "FailureNameE", "DamageTime"};
// The area names at the end are calculated fields too, present when the window is built for a
// tour.
const QStringList LegFields = {"Contract_id", "Row_id",        "Travel_id",     "From_Place",
                               "To_Place",    "Cost",          "Deleted",       "Remarks",
                               "FromAreaNameA", "FromAreaNameE", "ToAreaNameA", "ToAreaNameE"};

} // namespace Rep_403_406

// The name is more than a label: the shared constructor cuts the report number out of it for the
// query keys.
TRep403::TRep403(int ContractId)
    : TRep403(QStringLiteral("Rep403"), ContractId, false)
{
}

// Passing true is what creates db3, so the legs depend on the class and not on the template key.
TRep406::TRep406(int ContractId)
    : TRep403(QStringLiteral("Rep406"), ContractId, true)
{
}

// db1 and db2 are references and must be bound in the initializer list, which works because the
// TRepWindow base is already constructed there. db3 is a pointer because a rent contract has no
// legs, and null marks that case.
TRep403::TRep403(const QString& Name, int ContractId, bool Tour)
    : TRepWindow(Name)
    , db1(AddDataSet(QStringLiteral("db1")))
    , db2(AddDataSet(QStringLiteral("db2")))
{
    using namespace Rep_403_406;
    Msg1->Add(1, QStringLiteral("db1"), QString::fromUtf8(ContractSQL));
    Msg1->Add(2, QStringLiteral("db2"), QString::fromUtf8(DamagesSQL));
    if (Tour) {
        db3 = &AddDataSet(QStringLiteral("db3"));
        Msg1->Add(3, QStringLiteral("db3"), QString::fromUtf8(LegsSQL));
    }

    RepAddTextFields(db1, {"RateTypeNameA", "RateTypeNameE"}, 50);
    RepAddTextFields(db1, {"TimeOut"}, 20);
    // ContractSQL does not select Rate_id, so the rate type names are looked up from Contract. The
    // handler therefore needs Contract loaded before db1 is opened.
    db1.onCalcFields = [this](ClientDataSet& ds) {
        RepSetText(ds, "TimeOut", TimeIntToText(RepIntOf(ds, QStringLiteral("Time_Out"))));
        RepSetText(ds, "RateTypeNameA", RepLookupName(QStringLiteral("LRateType"), QStringLiteral("Name_a"), Contract.Rate_id));
        RepSetText(ds, "RateTypeNameE", RepLookupName(QStringLiteral("LRateType"), QStringLiteral("Name_e"), Contract.Rate_id));
    };
    RepAddTextFields(db2, {"DamageTime"}, 50);
    db2.onCalcFields = [](ClientDataSet& ds) {
        RepSetText(ds, "DamageTime", TimeIntToText(RepIntOf(ds, QStringLiteral("Damage_time"))));
    };
    if (db3) {
        RepAddTextFields(*db3, {"FromAreaNameA", "FromAreaNameE", "ToAreaNameA", "ToAreaNameE"}, 50);
        db3->onCalcFields = [](ClientDataSet& ds) { RepLegAreaNames(ds); };
    }

    // Has to come before the queries: they use its Contract_id, and the db1 handler uses its
    // Rate_id.
    Contract.Load(ContractId);
    // Drops the first three characters of the name: "Rep403" gives "403", then "Rep_403", and the
    // first query runs under the key "Rep_403db1". A new name must keep a prefix of three
    // characters.
    const QString screen = QStringLiteral("Rep_") + Name.mid(3);
    const QList<qint64> id = {Contract.Contract_id};
    OpenQuery(db1, screen + QStringLiteral("db1"), SQLText(1, id));
    OpenQuery(db2, screen + QStringLiteral("db2"), SQLText(2, id));
    if (db3)
        OpenQuery(*db3, screen + QStringLiteral("db3"), SQLText(3, id));
}

// Calculates first, so that the amounts sent further down are current. If the template cannot be
// loaded it returns before any variable is set, and there is no preview. Key selects just the
// template; it must fit the class of the window, because a tour template needs db3.
void TRep403::Print(const QString& Key)
{
    using namespace Rep_403_406;
    Contract.Calculate();
    const TRepVehicleInfo vehicle = RepVehicleInfo(Contract.Vehicle_id);
    int serverDate = 0, serverTime = 0;
    // The current date on the document is the server's, not the workstation's.
    AdminClient().GetServerDateAndTime(serverDate, serverTime);
    if (!LoadTemplate(Key))
        return;

    const auto text = [this](const char* name, const QString& value) {
        Rep.setVariable(QString::fromLatin1(name), report::Value(value));
    };
    // Hands the amount over as Currency, not as text, so the template receives a number it can
    // format.
    const auto money = [this](const char* name, Currency value) {
        Rep.setVariable(QString::fromLatin1(name), report::Value(value));
    };
    // Title "Sedan" with plate "123" gives "Sedan-123"; a vehicle that is not found gives an empty
    // text, not a lone dash.
    text("VehicleNameA", vehicle.Found ? vehicle.Title_a + QStringLiteral("-") + vehicle.Plate_id : QString());
    text("VehicleNameE", vehicle.Found ? vehicle.Title_e + QStringLiteral("-") + vehicle.Plate_id : QString());
    text("PlateId", vehicle.Plate_id);
    text("ModelNameA", vehicle.Model_Name_A);
    text("ColorNameA", vehicle.Color_Name_A);
    text("MakerNameA", vehicle.Maker_Name_A);
    text("RefTypeNameA", vehicle.RefType_Name_A);
    // The English document names the vehicle in English.
    text("ModelNameE", vehicle.Model_Name_E);
    text("ColorNameE", vehicle.Color_Name_E);
    text("MakerNameE", vehicle.Maker_Name_E);
    text("RefTypeNameE", vehicle.RefType_Name_E);
    money("VehicleWeight", vehicle.Weight);
    // The plate is a text literal of the criteria, quoted as such.
    const QVariant km = ServerDLookup(QStringLiteral("Vehicles"), QStringLiteral("Current_KM"),
                                      QStringLiteral("Plate_id =") + Layout_Unit::QuotedStr(vehicle.Plate_id));
    // QVariant turns a null or non-numeric value into 0 here, so the template gets a number in
    // every case.
    Rep.setVariable(QStringLiteral("VehicleCurrentKM"), report::Value(km.toLongLong()));

    // Reads Contract and so depends on the Calculate call above.
    RepContractAmounts(Rep, Contract);

    text("UserName", CurrentUser.User_name);
    text("SponsorsCommRecorddate", RepDateText(RepIntOf(db1, QStringLiteral("Sponsors_CommRecord_date"))));
    // The same two strings serve all four date pairs, so each pair must be sent before the next
    // RepDatePair call overwrites it.
    QString g, h;
    RepDatePair(Contract.Contract_date, g, h);
    text("GContractDate", g);
    text("HContractDate", h);
    RepDatePair(RepIntOf(db1, QStringLiteral("Date_Out")), g, h);
    text("GDateOut", g);
    text("HDateOut", h);
    RepDatePair(serverDate, g, h);
    text("GCurrentDate", g);
    text("HCurrentDate", h);
    // The terms the customer signs for: the agreed return and what is
    // charged beyond it.
    RepDatePair(Contract.Estimated_Date_In, g, h);
    text("GReturnDate", g);
    text("HReturnDate", h);
    text("ReturnTime", TimeIntToText(Contract.Estimated_Time_In));
    // The allowed kilometres, the return date and the extra rates come from Contract because
    // ContractSQL does not select them. The cast makes the kilometres a 64-bit whole number, like
    // VehicleCurrentKM.
    Rep.setVariable(QStringLiteral("AllowedKM"), report::Value(qint64(Contract.Allowed_KM)));
    money("ExtraDayRate", Contract.Extra_day_cost);
    money("ExtraHourRate", Contract.Extra_time_cost);
    money("ExtraKmRate", Contract.Extra_Km_cost);
    money("FuelUnitRate", Contract.Fuel_Cost);

    RepExposeFields(*this, QStringLiteral("db1"), db1, ContractFields);
    RepExposeFields(*this, QStringLiteral("db2"), db2, DamageFields, {QStringLiteral("Cost"), QStringLiteral("Qty")});
    // The null test keeps the rent document from exposing legs it never opened.
    if (db3)
        RepExposeFields(*this, QStringLiteral("db3"), *db3, LegFields, {QStringLiteral("Cost")});
    PrepareAndPreview();
}

// The right is checked before the window is built, so a refused call loads nothing and runs no
// query. The window is a local variable and is destroyed when Print returns.
void PrintRep403(int ContractId)
{
    if (!HasPrivilege(QStringLiteral("Rep_403"), QStringLiteral("Open")))
        return;
    TRep403 w(ContractId);
    w.Print(QStringLiteral("403"));
}

// Has its own right, separate from that of report 403. Print is inherited, and "406" must go
// together with TRep406, which supplies the legs.
void PrintRep406(int ContractId)
{
    if (!HasPrivilege(QStringLiteral("Rep_406"), QStringLiteral("Open")))
        return;
    TRep406 w(ContractId);
    w.Print(QStringLiteral("406"));
}

// Both entries use just the ContractId of the arguments; the window loads the contract from it, so
// the document shows the stored contract.
void RegisterRep403Entries()
{
    RegisterFleetEntry(QStringLiteral("PrintRep403"), [](const TFleetEntryArgs& a) { PrintRep403(a.ContractId); });
    RegisterFleetEntry(QStringLiteral("PrintRep406"), [](const TFleetEntryArgs& a) { PrintRep406(a.ContractId); });
}
