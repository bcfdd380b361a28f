/*
 * Prints the master-data lists numbered 411 to 431, each from one fixed query and a template of
 * the same number. A constant table ties the number to its SQL, and PrintMasterList takes any row
 * down one path: look up, check the right, open the data set, load the template, preview. The
 * numbered PrintRep functions and the callbacks set up by RegisterRepListWindows are thin ways
 * into that path. MasterListSQL reads the same table but only hands back the text.
 */
#include "Rep_Lists.h"

#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Data_Access.h"
#include "Rep_Window.h"
#include "T60_Classes.h"

namespace Rep_Lists {

// Where a list's SQL lives: a literal of its entry procedure (411 to 417) or
// item 1 of the window's Msg1 (418 to 431).
enum class Source { Literal, Msg1 };

// One printable list. Its strings point to literals or constant arrays that last as long as the
// program, so a row owns nothing and may be passed around by pointer.
struct ListRow {
    // Also the source of the names used in printing: 418 gives the right "Rep_418", the window
    // "Rep418" and the template "418".
    int number;
    Source source;
    const char* dataSetName;  // the window's own name for it; the template always sees "dbx"
    // Decoded as UTF-8 when read, so it must stay valid UTF-8 if non-ASCII text is ever added.
    const char* sql;
};

// The lookups are left joins so that a customer without a sponsor, job or ID type still prints,
// with nulls in those names. The aliases keep the repeated Name_a and Name_e columns apart in the
// data set. Each piece ends in a space because the compiler glues them together; without it
// "Customers" and "Left" would fuse into one word. There is no Order By, so the row order is left
// to the database.
const char CustomersSQL[] =
    "Select Customers.Item_id, Customers.Name_a, Customers.Name_e, Customers.Sponsor_id, "
    "Sponsors.Name_a as SPNameA, Sponsors.Name_e as SPNameE, Customers.National_id, "
    "LNational.Name_a as NatNameA, LNational.Name_e as NatNameE, Customers.Birth_Date, Customers.ID_type, "
    "LIdType.Name_a as IDTNameA, LIdType.Name_e as IDTNameE, Customers.ID_number, Customers.ID_serial, "
    "Customers.ID_Exp_Date, Customers.ID_date, Customers.Job_id, LJob.Name_a as JobNameA, LJob.Name_e as JobNameE, "
    "Customers.Address, Customers.Phone, Customers.Mobile, Customers.License_id, Customers.License_Exp_Date, "
    "Customers.License_date, Customers.Licensesource_id, Licensesources.Name_a as SourceNameA, "
    "Licensesources.Name_e as SourceNameE, Customers.Debits, Customers.Credits, Customers.Debits_max, "
    "Customers.Is_active, Customers.Remarks, Customers.User_id "
    "From Customers "
    "Left Join Sponsors On (Customers.Sponsor_id = Sponsors.Item_id) "
    "Left Join LNational On (Customers.National_id = LNational.Item_id) "
    "Left Join LIdType On (Customers.ID_type = LIdType.Item_id) "
    "Left Join LJob On (Customers.Job_id = LJob.Item_id) "
    "Left Join Licensesources On (Customers.Licensesource_id = Licensesources.Item_id)";

// Here the ID type is the one lookup, again a left join, so owners without a type stay in the
// list.
const char OwnersSQL[] =
    "Select Owners.Item_id, Owners.Name_a, Owners.Name_e, Owners.ID_type, LIdType.Name_a as IDTNameA, "
    "LIdType.Name_e as IDTNameE, Owners.ID_number, Owners.ID_serial, Owners.ID_date, Owners.Phone, Owners.Remarks, "
    "Owners.User_id, Owners.Is_active "
    "From Owners Left Join LIdType On (Owners.ID_type = LIdType.Item_ID)";

// Built like the customers' query, but with no job lookup, no ID expiry date and no debit or
// credit columns.
const char DriversSQL[] =
    "Select Drivers.Item_id, Drivers.Name_a, Drivers.Name_e, Drivers.Sponsor_id, Sponsors.Name_a as SPNameA, "
    "Sponsors.Name_e as SPNameE, Drivers.National_id, LNational.Name_a as NatNameA, LNational.Name_e as NatNameE, "
    "Drivers.Birth_Date, Drivers.ID_type, LIdType.Name_a as IDTNameA, LIdType.Name_e as IDTNameE, "
    "Drivers.ID_number, Drivers.ID_serial, Drivers.ID_date, Drivers.Address, Drivers.Phone, Drivers.Mobile, "
    "Drivers.License_id, Drivers.License_Exp_Date, Drivers.License_date, Drivers.Licensesource_id, "
    "Licensesources.Name_a as SourceNameA, Licensesources.Name_e as SourceNameE, Drivers.Is_active, "
    "Drivers.Remarks, Drivers.User_id "
    "From Drivers "
    "Left Join Sponsors On (Drivers.Sponsor_id = Sponsors.Item_id) "
    "Left Join LNational On (Drivers.National_id = LNational.Item_id) "
    "Left Join LIdType On (Drivers.ID_type = LIdType.Item_id) "
    "Left Join Licensesources On (Drivers.Licensesource_id = Licensesources.Item_id)";

// Sorted by model id, not by maker, so the models of one maker need not stand together.
const char ModelsSQL[] =
    "Select VehicleModels.Item_Id, VehicleModels.Name_A, VehicleModels.Name_E, VehicleModels.Maker_ID, "
    "LMaker.Name_A as makernameA, LMaker.Name_E as MakerNameE "
    "From VehicleModels Left Join LMaker On (VehicleModels.Maker_id = LMaker.Item_id) "
    "Order By VehicleModels.Item_Id";

// The spelling "Refrigrator" is part of the table and column names sent to the database; it has to
// match there, so don't correct it here alone.
const char RefrigeratorsSQL[] =
    "Select RefrigratorModels.Item_Id, RefrigratorModels.Name_A, RefrigratorModels.Name_E, "
    "RefrigratorModels.RefrigratorType_Id, LRefrigratorType.Name_A as RefTypenameA, "
    "LRefrigratorType.Name_E as RefTypeNameE "
    "From RefrigratorModels "
    "Left Join LRefrigratorType On (RefrigratorModels.RefrigratorType_Id = LRefrigratorType.Item_id) "
    "Order By RefrigratorModels.Item_Id";

// VehicleModels is matched on model and maker together: a vehicle with Model_id 3 and Maker_id 2
// gets its model name only from a row with both values. If model 3 is stored under maker 5, the
// vehicle still prints, with null model names. InColor_id and Contract_id come out as bare ids,
// with no lookup for a name.
const char VehiclesSQL[] =
    "Select Vehicles.Item_id, Vehicles.Plate_id, Vehicles.Branch_id, Branches.Name_A as BRNameA, "
    "Branches.Name_E as BRNAmeE, Vehicles.Owner_id, Owners.Name_A as OwNameA, Owners.Name_E as OWNameE, "
    "Vehicles.Motor_id, Vehicles.Engine, Vehicles.Fuel_type, LFuelType.Name_A as FTypeNAmeA, "
    "LFuelType.Name_E as FTypeNameE, Vehicles.Fuel_tank, Vehicles.Chase_id, Vehicles.VehicleCategory_id, "
    "LVehicleCategory.Name_A as LVehicleCatNameA, LVehicleCategory.Name_E as LVehicleCatNameE, "
    "Vehicles.RefrigratorType_id, LRefrigratorType.Name_A as LRefTypeNameA, "
    "LRefrigratorType.Name_E as LRefTypeNameE, Vehicles.RefrigratorModel_id, "
    "RefrigratorModels.Name_A as RefModNameA, RefrigratorModels.Name_E as RefModNameE, Vehicles.Maker_id, "
    "LMaker.Name_A as MakerNameA, LMaker.Name_E as MakerNameE, Vehicles.Model_id, "
    "VehicleModels.Name_A as modelNameA, VehicleModels.Name_E as modelNameE, Vehicles.Weight_id, Weights.Weight, "
    "Vehicles.Year_id, Vehicles.Color_id, LColor.Name_A as ColorNameA, LColor.Name_E as ColorNameE, "
    "Vehicles.InColor_id, Vehicles.Condition_id, LCond.Name_A as cond_NameA, LCond.Name_E as Cond_NameE, "
    "Vehicles.License_id, Vehicles.License_date, Vehicles.License_Exp_date, Vehicles.Licensesource_id, "
    "Licensesources.Name_A as LicensesourcesNameA, Licensesources.Name_E as LicensesourcesNamE, "
    "Vehicles.Photo_1, Vehicles.Photo_2, Vehicles.Photo_3, Vehicles.Remarks, Vehicles.DayRate, "
    "Vehicles.MonthRate, Vehicles.YearRate, Vehicles.Status_id, LStatus.Name_A as LStatusNameA, "
    "LStatus.Name_E as LStatusNameE, Vehicles.Contract_id, Vehicles.Current_km, Vehicles.Gx, Vehicles.Gy, "
    "Vehicles.User_id "
    "From Vehicles "
    "Left Join Branches On (Vehicles.Branch_id = Branches.Item_id) "
    "Left Join Owners On (Vehicles.Owner_id = Owners.Item_id) "
    "Left Join LFuelType On (Vehicles.Fuel_type = LFuelType.Item_id) "
    "Left Join LMaker On (Vehicles.Maker_id = LMaker.Item_id) "
    "Left Join VehicleModels On (Vehicles.Model_id = VehicleModels.Item_id "
    "And Vehicles.Maker_id = VehicleModels.Maker_id) "
    "Left Join Weights On (Vehicles.Weight_id = Weights.Item_id) "
    "Left Join LColor On (Vehicles.Color_id = LColor.Item_id) "
    "Left Join LCond On (Vehicles.Condition_id = LCond.Item_id) "
    "Left Join Licensesources On (Vehicles.Licensesource_id = Licensesources.Item_id) "
    "Left Join LStatus On (Vehicles.Status_id = LStatus.Item_id) "
    "Left Join LVehicleCategory On (Vehicles.VehicleCategory_id = LVehicleCategory.Item_id) "
    "Left Join LRefrigratorType On (Vehicles.RefrigratorType_id = LRefrigratorType.Item_id) "
    "Left Join RefrigratorModels On (Vehicles.RefrigratorModel_id = RefrigratorModels.Item_id)";

// Starts from the price rows and reaches maker, model and weight through Vehicles, so that join
// must come before theirs; a price whose vehicle is not found keeps its row with all of these
// null. Areas is joined twice, as a for the start and b for the destination, because one row needs
// two different area names. The sort brings the prices of one vehicle together.
const char ToursSQL[] =
    "Select Travels_price.Vehicle_id, Vehicles.Plate_id, Vehicles.Maker_id, LMaker.Name_A as MakerNameA, "
    "LMaker.Name_E as MakerNameE, Vehicles.Model_id, VehicleModels.Name_A as modelNameA, "
    "VehicleModels.Name_E as modelNameE, Travels_price.Item_id, Travels_price.AreaFrom_id, "
    "a.Name_A as AreaFromNamA, a.Name_E as AreaFromNamE, Travels_price.AreaTo_id, b.Name_A as AreaToNamA, "
    "b.Name_E as AreaToNamE, Weights.Weight, Travels_price.cost, Travels_price.User_id "
    "From Travels_price "
    "Left Join Vehicles On (Travels_price.Vehicle_id = Vehicles.Item_id) "
    "Left Join LMaker On (Vehicles.Maker_id = LMaker.Item_id) "
    "Left Join VehicleModels On (Vehicles.Model_id = VehicleModels.Item_id "
    "And Vehicles.Maker_id = VehicleModels.Maker_id) "
    "Left Join Weights On (Vehicles.Weight_id = Weights.Item_id) "
    "Left Join Areas as a On (Travels_price.AreaFrom_id = a.Item_id) "
    "Left Join Areas as b On (Travels_price.AreaTo_id = b.Item_id) "
    "Order By Travels_price.Vehicle_id";

// Numbers must be unique, since the lookup stops at the first match, and must run from 411 to 431
// without a gap, since the registration loops count through them. Row 416 leaves out branches
// whose id is zero or below.
const ListRow Lists[] = {
    {411, Source::Literal, "dbx", "Select *  From  LNational;"},
    {412, Source::Literal, "dbx", "Select *  From  LJob;"},
    {413, Source::Literal, "dbx", "Select *  From LIdType;"},
    {414, Source::Literal, "dbx", "Select *  From LCCard;"},
    {415, Source::Literal, "dbx", "Select *  From Licensesources;"},
    {416, Source::Literal, "dbx", "Select * From Branches where item_ID >0;"},
    {417, Source::Literal, "dbx",
     "Select Sponsors.Item_Id , Sponsors.Name_a , Sponsors.Name_E, Computer_id, Phone,Address,Type_id,Remarks,"
     "Sponsors.User_id, LSpType.Name_A as SPTypeNamea, LSpType.Name_E as SPTypeNamee From Sponsors left join  "
     "LSpType on   ( Sponsors.Type_id= LSpType.Item_Id) "},
    {418, Source::Msg1, "dbx", CustomersSQL},
    {419, Source::Msg1, "dbx", OwnersSQL},
    {420, Source::Msg1, "dbx", DriversSQL},
    {421, Source::Msg1, "dbx", ModelsSQL},
    {422, Source::Msg1, "dbx_", "Select * From LVehicleCategory"},
    {423, Source::Msg1, "dbx_", "Select * From LCond"},
    {424, Source::Msg1, "dbx", "Select * From LColor"},
    {425, Source::Msg1, "dbx", "Select * From Weights"},
    {426, Source::Msg1, "dbx", "Select * From LFuelType"},
    {427, Source::Msg1, "dbx", RefrigeratorsSQL},
    {428, Source::Msg1, "dbx", VehiclesSQL},
    {429, Source::Msg1, "dbx", "SELECT Item_id, Name_a, Name_e FROM LRepair"},
    {430, Source::Msg1, "dbx", "select * from Areas"},
    {431, Source::Msg1, "dbx", ToursSQL},
};

// Returns a pointer into the constant table, which the caller must not free, or nullptr for a
// number not listed.
const ListRow* find(int number)
{
    // The loop variable has to be a reference: with a copy, the address returned would point to a
    // local that is already gone.
    for (const ListRow& row : Lists)
        if (row.number == number)
            return &row;
    return nullptr;
}

} // namespace Rep_Lists

// Gives the text as the table holds it, without the pass through Msg1 that printing makes for 418
// and up. For 424 that is "Select * From LColor"; for an unlisted number such as 410 it is a null
// QString.
QString MasterListSQL(int ReportNo)
{
    const Rep_Lists::ListRow* row = Rep_Lists::find(ReportNo);
    return row ? QString::fromUtf8(row->sql) : QString();
}

// Returns nothing to the caller, so an unlisted number, a refused right and a template that fails
// to load all end the same way: no preview.
void PrintMasterList(int ReportNo)
{
    using namespace Rep_Lists;
    const ListRow* row = find(ReportNo);
    if (!row)
        return;
    const QString number = QString::number(ReportNo);
    const QString screen = QStringLiteral("Rep_") + number;
    // Checked before the window and the query exist, so a refused user causes no read of the list.
    if (!HasPrivilege(screen, QStringLiteral("Open")))
        return;

    // A local object, destroyed on every way out, the early return after a failed template
    // included. The dbx reference taken from it must not be kept beyond this function.
    TRepWindow w(QStringLiteral("Rep") + number);
    ClientDataSet& dbx = w.AddDataSet(QString::fromLatin1(row->dataSetName));
    QString sql;
    // For these rows the query run is what SQLText returns for item 1, not the table's text
    // directly. The item must be added before it is read back, and both calls must use the same
    // number.
    if (row->source == Source::Msg1) {
        w.Msg1->Add(1, QStringLiteral("dbx"), QString::fromUtf8(row->sql));
        sql = w.SQLText(1);
    } else {
        sql = QString::fromUtf8(row->sql);
    }
    // A list that cannot be read was reported by OpenQuery; the print goes on, empty.
    OpenQuery(dbx, screen, sql);
    // The data set is already open at this point; a failed load only skips the preview.
    if (!w.LoadTemplate(number))
        return;
    // The name is fixed here instead of taken from the row, because 422 and 423 call their data
    // set "dbx_" while their templates still look for "dbx". It has to be done before the preview
    // is prepared.
    w.Expose(QStringLiteral("dbx"), dbx);
    w.PrepareAndPreview();
}

// Parameterless forms for callers that name one list directly. The number passed must have a row
// in the table, or the call does nothing.
void PrintRep411() { PrintMasterList(411); }
void PrintRep412() { PrintMasterList(412); }
void PrintRep413() { PrintMasterList(413); }
void PrintRep414() { PrintMasterList(414); }
void PrintRep415() { PrintMasterList(415); }
void PrintRep416() { PrintMasterList(416); }
void PrintRep417() { PrintMasterList(417); }
void PrintRep418() { PrintMasterList(418); }
void PrintRep419() { PrintMasterList(419); }
void PrintRep420() { PrintMasterList(420); }
void PrintRep421() { PrintMasterList(421); }
void PrintRep422() { PrintMasterList(422); }
void PrintRep423() { PrintMasterList(423); }
void PrintRep424() { PrintMasterList(424); }
void PrintRep425() { PrintMasterList(425); }
void PrintRep426() { PrintMasterList(426); }
void PrintRep427() { PrintMasterList(427); }
void PrintRep428() { PrintMasterList(428); }
void PrintRep429() { PrintMasterList(429); }
void PrintRep430() { PrintMasterList(430); }
void PrintRep431() { PrintMasterList(431); }

// The callbacks go straight to PrintMasterList and not through the PrintRep functions, though they
// are registered under the same names; a change made in one of those functions would not reach
// them.
void RegisterRepListWindows()
{
    // The main window calls 411 to 421 directly; 420 and 422 to 431 are also
    // commands of the procedure registry.
    for (int n = 411; n <= 421; ++n)
        RegisterMenuRoutine(QStringLiteral("PrintRep%1").arg(n), [n] { PrintMasterList(n); });
    // 420 is thus registered twice, as a menu routine by the loop above and as a procedure here,
    // while 421 is a menu routine only.
    RegisterProcedure(QStringLiteral("PrintRep420"), [] { PrintMasterList(420); });
    // Each callback captures n by value, since it runs after the loop variable is gone; a
    // reference would dangle. With n = 422 the name becomes "PrintRep422".
    for (int n = 422; n <= 431; ++n)
        RegisterProcedure(QStringLiteral("PrintRep%1").arg(n), [n] { PrintMasterList(n); });
}
