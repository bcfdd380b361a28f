/*
 * Builds SQL statements that fill a fleet database with sample rows; it returns them as text and
 * runs none itself. FleetDemoStatements gives the base set of lookups, vehicles, contracts,
 * damages and vouchers, FleetDemoMasterDataStatements completes it with sponsors, repair items,
 * boxes and tour prices, and FleetBulkStatements adds any number of further vehicles. The lists
 * belong in that order, since later rows use ids that earlier ones insert. Dates of contracts and
 * vouchers are counted from the Today passed in, so rentals come out running or late on whatever
 * day the data is made.
 */
#include "Fleet_Demo_Data.h"

#include "T11_Dates.h"

namespace Fleet_Demo_Data {

// Makes an SQL text literal by doubling the quotes inside it: O'Neil Foods becomes 'O''Neil
// Foods'. Without this the customer list below would break its statement.
QString Q(const QString& s)
{
    QString out = s;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Serves lookup tables that need no more than an id and two names. The table name goes in
// unquoted, so it must be a fixed name from the code. Both names are put in by one arg call, so a
// percent sign in the first can't be taken for a placeholder of the second.
void Code(QStringList& out, const char* table, int id, const char* nameA, const char* nameE)
{
    out << QStringLiteral("INSERT INTO %1 (Item_id, Name_a, Name_e) VALUES (%2, %3, %4)")
               .arg(QLatin1String(table))
               .arg(id)
               .arg(Q(QString::fromUtf8(nameA)), Q(QString::fromUtf8(nameE)));
}

struct Vehicle {
    int id;
    const char* plate;
    int branch, category, maker, model, owner, status;
    int gx, gy;
};

// The arg calls follow the placeholder numbers and not the order of the parameters: owner comes
// before category, and status and contract come last. Some numbers are used more than once. %1
// also builds the motor, chassis and licence texts, such as 'M-7' for vehicle 7, and %5 is both
// the category and the weight, so a weight row with the category's id is needed. The database
// works out the longer rates: a day rate of 250 gives 6500 a month and 75000 a year.
QString VehicleInsert(int id, const QString& plate, int branch, int category, int maker, int model, int owner,
                      int status, int contract, int gx, int gy, const char* dayRate)
{
    return QStringLiteral("INSERT INTO Vehicles (Item_id, Plate_id, Motor_id, Engine, Fuel_tank, Chase_id, Year_id, "
                          "Branch_id, Owner_id, Fuel_type, VehicleCategory_id, RefrigratorType_id, RefrigratorModel_id, "
                          "Maker_id, Model_id, Weight_id, Color_id, InColor_id, Condition_id, Licensesource_id, "
                          "License_id, DayRate, MonthRate, YearRate, Current_km, Gx, Gy, Status_id, Contract_id) "
                          "VALUES (%1, %2, 'M-%1', 4, 120, 'CH-%1', 2021, %3, %4, 1, %5, 1, 1, %6, %7, %5, 1, 2, 1, 1, "
                          "'L-%1', %8, %8 * 26, %8 * 300, 45000, %9, %10, %11, %12)")
        .arg(id)
        .arg(Q(plate))
        .arg(branch)
        .arg(owner)
        .arg(category)
        .arg(maker)
        .arg(model)
        .arg(QLatin1String(dayRate))
        .arg(gx)
        .arg(gy)
        .arg(status)
        .arg(contract);
}

// %2 fills both the contract's date and the day the vehicle goes out. Km_Out is the same 45000
// that VehicleInsert writes as Current_km, so the two must change together. The amounts arrive as
// text and reach the SQL exactly as written, with no rounding by a number format. The contract's
// user is fixed at 2, whatever UserId the demo set is made for.
QString ContractInsert(int id, int type, int cust, int driver, int vehicle, int dateOut, int timeOut, int rateId,
                       const char* rate, int freq, int estDate, int estTime, const char* driverCost)
{
    return QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Driver_id, "
                          "Vehicle_id, Date_Out, Time_Out, Km_Out, Fuel_out, Allowed_KM, Rate_id, Rate, Freq, "
                          "Estimated_Date_In, Estimated_Time_In, Extra_Km_cost, Extra_day_cost, Extra_time_cost, "
                          "Fuel_Cost, Driver_Cost, User_id) VALUES (%1, %2, %3, %4, %5, %6, %2, %7, 45000, 6, 300, %8, "
                          "%9, %10, %11, %12, 0.5, 250, 20, 3.25, %13, 2)")
        .arg(id)
        .arg(dateOut)
        .arg(type)
        .arg(cust)
        .arg(driver)
        .arg(vehicle)
        .arg(timeOut)
        .arg(rateId)
        .arg(QLatin1String(rate))
        .arg(freq)
        .arg(estDate)
        .arg(estTime)
        .arg(QLatin1String(driverCost));
}

} // namespace Fleet_Demo_Data

// Uses plain INSERT statements, so it is meant for a database that doesn't hold these rows yet.
// Lookups come first, then customers and drivers, vehicles, contracts, and last what refers to a
// contract.
QStringList FleetDemoStatements(int Today, int UserId)
{
    using namespace Fleet_Demo_Data;
    QStringList out;
    // Branches 2 and 3 are added here. Vehicles below also use branch 1, which has to be there
    // already.
    out << QStringLiteral("INSERT INTO Branches (Item_id, Name_a, Name_e, Is_active) VALUES (2, 'فرع جدة', 'Jeddah branch', 1)");
    out << QStringLiteral("INSERT INTO Branches (Item_id, Name_a, Name_e, Is_active) VALUES (3, 'فرع الدمام', 'Dammam branch', 1)");
    // The user is linked to branches 1 and 2 but not to 3, where vehicles 17 and 18 stand.
    out << QStringLiteral("INSERT INTO Branch_user (Branch_id, User_id) VALUES (1, %1)").arg(UserId);
    out << QStringLiteral("INSERT INTO Branch_user (Branch_id, User_id) VALUES (2, %1)").arg(UserId);

    Code(out, "LMaker", 1, "نورهول", "Norhaul");
    Code(out, "LMaker", 2, "كولدلاين", "Coldline");
    // Models are numbered within their maker, so a model is known only by the pair: (1, 2) is
    // N-450 and (2, 2) is C-12 Trailer.
    out << QStringLiteral("INSERT INTO VehicleModels (Maker_id, Item_id, Name_a, Name_e) VALUES (1, 1, 'ن-200', 'N-200')");
    out << QStringLiteral("INSERT INTO VehicleModels (Maker_id, Item_id, Name_a, Name_e) VALUES (1, 2, 'ن-450', 'N-450')");
    out << QStringLiteral("INSERT INTO VehicleModels (Maker_id, Item_id, Name_a, Name_e) VALUES (2, 1, 'سي-7', 'C-7')");
    out << QStringLiteral("INSERT INTO VehicleModels (Maker_id, Item_id, Name_a, Name_e) VALUES (2, 2, 'سي-12 مقطورة', 'C-12 Trailer')");
    const char* classes[][4] = {{"1", "فان مبرد", "Refrigerated van", "250"},
                                {"2", "شاحنة مبردة متوسطة", "Medium reefer truck", "400"},
                                {"3", "شاحنة مبردة كبيرة", "Large reefer truck", "650"},
                                {"4", "مقطورة مبردة", "Reefer semi-trailer", "900"}};
    // The category's id is used as its Image_ID too. Month and year rates follow from the day rate
    // as in VehicleInsert: 400 a day gives 10400 a month, the rate that contract 1002 uses.
    for (const auto& c : classes)
        out << QStringLiteral("INSERT INTO LVehicleCategory (Item_id, Name_a, Name_e, DayRate, MonthRate, YearRate, "
                              "Image_ID) VALUES (%1, %2, %3, %4, %4 * 26, %4 * 300, %1)")
                   .arg(QLatin1String(c[0]), Q(QString::fromUtf8(c[1])), Q(QString::fromUtf8(c[2])), QLatin1String(c[3]));
    Code(out, "LColor", 1, "أبيض", "White");
    Code(out, "LColor", 2, "رمادي", "Grey");
    // LCond comes with the database (1 "Excellent").
    Code(out, "Licensesources", 1, "الرياض", "Riyadh");
    Code(out, "LRefrigratorType", 1, "تبريد مباشر", "Direct drive");
    out << QStringLiteral("INSERT INTO RefrigratorModels (RefrigratorType_Id, Item_id, Name_a, Name_e) VALUES (1, 1, 'فروست 300', 'Frost 300')");
    out << QStringLiteral("INSERT INTO LFuelType (Item_id, Name_a, Name_e, cost) VALUES (1, 'ديزل', 'Diesel', 0.52)");
    // Weights are 2.5, 5, 7.5 and 10 with ids 1 to 4, one for each vehicle category, because
    // VehicleInsert takes the category as the weight's id.
    for (int w = 1; w <= 4; ++w)
        out << QStringLiteral("INSERT INTO Weights (Item_id, Weight) VALUES (%1, %2)").arg(w).arg(w * 2.5);
    out << QStringLiteral("INSERT INTO Owners (Item_id, Name_a, Name_e, ID_type, ID_number, Is_active) VALUES (1, 'مؤسسة النقل المبرد', 'Cold Transport Est.', 1, 'OW-1', 1)");
    out << QStringLiteral("INSERT INTO Owners (Item_id, Name_a, Name_e, ID_type, ID_number, Is_active) VALUES (2, 'خالد العتيبي', 'Khalid Al-Otaibi', 1, 'OW-2', 1)");
    // The third name contains an apostrophe, so the demo data also exercises the quoting in Q.
    const char* customers[][3] = {{"1", "شركة الألبان الطازجة", "Fresh Dairy Co."},
                                  {"2", "مطاعم البحر", "Sea Restaurants"},
                                  {"3", "أونيل للأغذية", "O'Neil Foods"},
                                  {"4", "صيدلية الشفاء", "Al-Shifa Pharmacy"}};
    for (const auto& c : customers)
        out << QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number, Is_active) "
                              "VALUES (%1, %2, %3, 1, 'CU-%1', 1)")
                   .arg(QLatin1String(c[0]), Q(QString::fromUtf8(c[1])), Q(QString::fromUtf8(c[2])));
    // A driver's licence has its number, source and dates: the drivers window asks for them.
    out << QStringLiteral("INSERT INTO Drivers (Item_id, Name_a, Name_e, ID_type, ID_number, License_id, Licensesource_id, "
                          "License_date, License_Exp_Date, Is_active) "
                          "VALUES (1, 'سعد', 'Saad', 1, 'DR-1', 'LC-5501', 1, 20210301, 20310301, 1)");
    out << QStringLiteral("INSERT INTO Drivers (Item_id, Name_a, Name_e, ID_type, ID_number, License_id, Licensesource_id, "
                          "License_date, License_Exp_Date, Is_active) "
                          "VALUES (2, 'ماجد', 'Majed', 1, 'DR-2', 'LC-5502', 1, 20220615, 20320615, 1)");
    Code(out, "Areas", 1, "الرياض", "Riyadh");
    Code(out, "Areas", 2, "جدة", "Jeddah");

    // Vehicles on a grid of 96 × 120 pixels, four rows of six.
    struct V {
        int id;
        const char* plate;
        int branch, category, maker, model, owner, status, contract;
        const char* rate;
    };
    // The rows with status 3 are the ones that name a contract, 1001 to 1009, and each of those
    // contracts must name the same vehicle further down: vehicle 9 has 1001 and contract 1001 has
    // vehicle 9. The rate repeats the day rate of the vehicle's category, so a change in the
    // classes table has to be made here as well.
    const V vehicles[] = {
        {1, "ر ط ب 1201", 1, 1, 1, 1, 1, 0, 0, "250"},  {2, "ر ط ب 1202", 1, 2, 1, 2, 1, 0, 0, "400"},
        {3, "ر ط ب 1203", 1, 3, 2, 1, 2, 0, 0, "650"},  {4, "ر ط ب 1204", 1, 4, 2, 2, 2, 0, -1, "900"},
        {5, "ن ق ل 2301", 1, 1, 1, 1, 1, 1, 0, "250"},  {6, "ن ق ل 2302", 1, 3, 2, 1, 1, 1, -1, "650"},
        {7, "ن ق ل 2303", 2, 2, 1, 2, 2, 2, 0, "400"},  {8, "ن ق ل 2304", 2, 4, 2, 2, 2, 2, 0, "900"},
        {9, "ب ر د 3401", 1, 1, 1, 1, 1, 3, 1001, "250"}, {10, "ب ر د 3402", 1, 2, 1, 2, 1, 3, 1002, "400"},
        {11, "ب ر د 3403", 2, 3, 2, 1, 2, 3, 1003, "650"}, {12, "ب ر د 3404", 2, 4, 2, 2, 2, 3, 1004, "900"},
        {13, "ت أ خ 4501", 1, 1, 1, 1, 1, 3, 1005, "250"}, {14, "ت أ خ 4502", 1, 2, 1, 2, 2, 3, 1006, "400"},
        {15, "ت أ خ 4503", 2, 3, 2, 1, 2, 3, 1007, "650"}, {16, "ت أ خ 4504", 2, 4, 2, 2, 1, 3, 1008, "900"},
        {17, "د م م 5601", 3, 2, 1, 2, 1, 0, 0, "400"},  {18, "د م م 5602", 3, 3, 2, 1, 1, 3, 1009, "650"},
    };
    int i = 0;
    // The position follows from the place in the table and not from the id. The eighth vehicle has
    // i = 7, so it stands in column 1 of row 1, at 24 + 96 = 120 and 24 + 120 = 144.
    for (const V& v : vehicles) {
        const int gx = 24 + (i % 6) * 96;
        const int gy = 24 + (i / 6) * 120;
        out << VehicleInsert(v.id, QString::fromUtf8(v.plate), v.branch, v.category, v.maker, v.model, v.owner,
                             v.status, v.contract, gx, gy, v.rate);
        ++i;
    }
    // Rented on time: agreed return days ahead; late: agreed return already passed.
    const int d = Today;
    const auto contract = [&](int id, int type, int cust, int driver, int vehicle, int dateOut, int timeOut, int rateId,
                              const char* rate, int freq, int estDate, int estTime, const char* driverCost) {
        out << ContractInsert(id, type, cust, driver, vehicle, dateOut, timeOut, rateId, rate, freq, estDate, estTime,
                              driverCost);
    };
    // For the daily rentals the count equals the days between going out and the agreed return:
    // 1001 leaves 3 days ago, is due in 4 and has 7. Contracts 1001 to 1004 and 1009 are due
    // ahead, 1005 to 1008 are past their day. Keep dates and count in step when changing one.
    contract(1001, 0, 1, 1, 9, IncIntDay(d, -3), 900, 0, "250", 7, IncIntDay(d, 4), 900, "0");
    // One month at 10400, with the return day found by adding a calendar month to the start, so it
    // stays right for months of different length.
    contract(1002, 0, 2, 2, 10, IncIntDay(d, -10), 1400, 1, "10400", 1, IncIntMonth(IncIntDay(d, -10), 1), 1400, "150");
    // A contract of type 1 has rate 0 here; its cost comes from the tour legs inserted below.
    contract(1003, 1, 3, 1, 11, IncIntDay(d, -1), 800, 0, "0", 1, IncIntDay(d, 2), 1800, "200");
    contract(1004, 0, 4, 2, 12, IncIntDay(d, -2), 1000, 0, "900", 5, IncIntDay(d, 3), 1000, "0");
    contract(1005, 0, 1, 1, 13, IncIntDay(d, -8), 930, 0, "250", 5, IncIntDay(d, -3), 930, "0");
    contract(1006, 0, 3, 2, 14, IncIntDay(d, -20), 1100, 0, "400", 14, IncIntDay(d, -6), 1100, "100");
    contract(1007, 1, 2, 1, 15, IncIntDay(d, -4), 700, 0, "0", 1, IncIntDay(d, -1), 1900, "200");
    // A Hijri agreed return: shown late by its Gregorian day.
    contract(1008, 0, 4, 2, 16, IncIntDay(d, -6), 1200, 0, "900", 4, ConvertCalendar(IncIntDay(d, -2)), 1200, "0");
    contract(1009, 0, 2, 1, 18, IncIntDay(d, -1), 1000, 0, "650", 3, IncIntDay(d, 2), 1000, "0");
    // Discounts are set by updates because ContractInsert has no such columns, so these lines must
    // follow the contracts. Contract 1004 has a discount of 10 percent; 1006 doesn't set the
    // percent flag, and its 150 is an amount.
    out << QStringLiteral("UPDATE Contracts_a SET is_Percent_Disc = 1, Discount = 10 WHERE Contract_id = 1004");
    out << QStringLiteral("UPDATE Contracts_a SET Discount = 150 WHERE Contract_id = 1006");
    // Tour legs.
    out << QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost, Kms) VALUES (1003, 1, 1, 2, 2400, 950)");
    // The return leg of the same tour, from area 2 back to area 1. Together the two legs cost
    // 4650.5, so the demo has a total that isn't a whole number.
    out << QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost, Kms) VALUES (1003, 2, 2, 1, 2250.5, 950)");
    out << QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost, Kms) VALUES (1007, 1, 2, 1, 2300, 950)");
    // Damages and a maintenance entry, each of a repair item (the damages
    // window refuses to save a row without one).
    out << QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Vehicle_id, Repair_id, Cost, Qty) VALUES (1006, 1, %1, 14, 1, 350, 1)").arg(IncIntDay(d, -7));
    // Contract_id -1 marks an entry that belongs to no contract, here for vehicle 6. It can have
    // Damage_id 1 like the row above, since damages are numbered within their contract. The repair
    // items 1 and 3 are inserted by FleetDemoMasterDataStatements, so the descriptions are there
    // only after that list has run too.
    out << QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Vehicle_id, Repair_id, Cost, Qty) VALUES (-1, 1, %1, 6, 3, 1200, 1)").arg(IncIntDay(d, -2));
    // Payments: collects, an outlay.
    const auto voucher = [&](int type, int id, int date, int cust, int contract, const char* credits, const char* debits) {
        out << QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Credits, "
                              "Debits, Pay_method, User_id) VALUES (%1, %2, %3, %4, %5, %6, %7, 0, 2)")
                   .arg(type)
                   .arg(id)
                   .arg(date)
                   .arg(cust)
                   .arg(contract)
                   .arg(QLatin1String(credits), QLatin1String(debits));
    };
    voucher(0, 1, IncIntDay(d, -3), 1, 1001, "1000", "0");
    // 10550 is the month's 10400 plus the driver cost of 150 of contract 1002, while voucher 1
    // covers just 1000 of the 7 × 250 = 1750 for contract 1001. The list thus has both a full and
    // a part payment.
    voucher(0, 2, IncIntDay(d, -10), 2, 1002, "10550", "0");
    voucher(0, 3, IncIntDay(d, -20), 3, 1006, "6000", "0");
    voucher(1, 1, IncIntDay(d, -5), 3, 1006, "0", "250");
    // What the documents post the server posts as it writes them: the
    // customers' and the cash box's ledgers follow.
    return out;
}

// Can be run again on the same database: INSERT OR IGNORE, SQLite's form, skips a row whose key
// exists, and the updates touch only empty values. It has to follow FleetDemoStatements, because
// the updates need the customers, drivers and vehicles to be there.
QStringList FleetDemoMasterDataStatements()
{
    using namespace Fleet_Demo_Data;
    QStringList out;
    // Differs from Code only in OR IGNORE, which keeps a row that is already present, even if its
    // names were changed.
    const auto code = [&out](const char* table, int id, const char* nameA, const char* nameE) {
        out << QStringLiteral("INSERT OR IGNORE INTO %1 (Item_id, Name_a, Name_e) VALUES (%2, %3, %4)")
                   .arg(QLatin1String(table))
                   .arg(id)
                   .arg(Q(QString::fromUtf8(nameA)), Q(QString::fromUtf8(nameE)));
    };
    out << QStringLiteral("INSERT OR IGNORE INTO Sponsors (Item_id, Name_a, Name_e, Computer_id, CommRecord, CommRecord_date, "
                          "CommRecord_source, Phone, Fax, Address, Type_id) VALUES "
                          "(1, 'شركة الألبان الطازجة القابضة', 'Fresh Dairy Holding', 'C-1001', '1010123456', 20150301, "
                          "'الرياض', '011 222 3344', '011 222 3345', 'حي العليا - الرياض', 2), "
                          "(2, 'مؤسسة النقل المبرد', 'Cold Transport Est.', 'C-1002', '4030456789', 20180915, "
                          "'جدة', '012 333 4455', NULL, 'حي الصفا - جدة', 2)");
    // Every demo customer and driver has a sponsor, as the windows require.
    out << QStringLiteral("UPDATE Customers SET Sponsor_id = 1 WHERE Sponsor_id IS NULL OR Sponsor_id = 0");
    // Null and 0 both count as no sponsor; one already chosen is kept. The sponsor rows are
    // inserted first so that the ids 1 and 2 exist.
    out << QStringLiteral("UPDATE Drivers SET Sponsor_id = 2 WHERE Sponsor_id IS NULL OR Sponsor_id = 0");
    code("LRepair", 1, "كسر المرآة الجانبية", "Broken side mirror");
    code("LRepair", 2, "ثقب في الإطار", "Punctured tyre");
    code("LRepair", 3, "عطل في وحدة التبريد", "Refrigeration unit failure");
    code("LRepair", 4, "انبعاج في الصندوق", "Dented box");
    // Areas 1 and 2 come from FleetDemoStatements; the third is needed by the tours to Dammam
    // below.
    code("Areas", 3, "الدمام", "Dammam");
    // The vehicle record requires a box type and model: one insulated box per
    // class, given to the demo vehicles that have none.
    code("BoxesTypes", 1, "صناديق معزولة", "Insulated boxes");
    // The boxes are numbered like the vehicle categories, 1 to 4, and the update that follows
    // depends on it: it copies the category into Box_Id, so a vehicle of category 3 gets the 8 m
    // box.
    out << QStringLiteral("INSERT OR IGNORE INTO Boxes (BoxType_Id, Item_id, Name_a, Name_e, Length, Width, Height) VALUES "
                          "(1, 1, 'صندوق 4 م', 'Box 4m', 400, 200, 200), (1, 2, 'صندوق 6 م', 'Box 6m', 600, 240, 240), "
                          "(1, 3, 'صندوق 8 م', 'Box 8m', 800, 245, 260), (1, 4, 'صندوق 13.6 م', 'Box 13.6m', 1360, 245, 270)");
    // ifnull makes a missing box type count as 0. The range leaves out categories for which no box
    // was inserted, so no vehicle is pointed at a box that doesn't exist.
    out << QStringLiteral("UPDATE Vehicles SET BoxType_Id = 1, Box_Id = VehicleCategory_id "
                          "WHERE ifnull(BoxType_Id, 0) = 0 AND VehicleCategory_id BETWEEN 1 AND 4");
    // Tours of the available vehicles (1 to 4): Riyadh–Jeddah both ways and
    // Riyadh–Dammam, priced by the vehicle's size.
    const struct { int from, to, kms; int cost[4]; } tours[] = {
        {1, 2, 950, {1800, 2400, 2900, 3600}},
        {2, 1, 950, {1750, 2250, 2800, 3500}},
        {1, 3, 400, {800, 1100, 1350, 1700}},
    };
    // The vehicle's number selects the price, which works because demo vehicles 1 to 4 have
    // categories 1 to 4 in the same order. Vehicle 3 pays 2900 from Riyadh to Jeddah and 2800
    // back. A fifth vehicle would need a fifth cost in each tour.
    for (int vehicle = 1; vehicle <= 4; ++vehicle) {
        // Restarts for each vehicle, so its tours are numbered 1 to 3, and the same tour has the
        // same Item_id on all four.
        int item = 0;
        for (const auto& t : tours)
            out << QStringLiteral("INSERT OR IGNORE INTO Travels_price (Vehicle_id, Item_id, AreaFrom_id, AreaTo_id, cost, Kms) "
                                  "VALUES (%1, %2, %3, %4, %5, %6)")
                       .arg(vehicle).arg(++item).arg(t.from).arg(t.to).arg(t.cost[vehicle - 1]).arg(t.kms);
    }
    return out;
}

// Makes Count vehicles with ids from FirstId on, and for each rented one a contract and a voucher.
// FirstId must lie above the ids in use, as these are plain inserts. The lookups, owners,
// customers and drivers of the demo set must exist, since the rows refer to them by number. A
// Count of 0 or less gives an empty list.
QStringList FleetBulkStatements(int Today, int FirstId, int Count, bool AllRented)
{
    using namespace Fleet_Demo_Data;
    QStringList out;
    for (int k = 0; k < Count; ++k) {
        const int id = FirstId + k;
        // Without AllRented one vehicle in four is rented: k = 0, 4, 8 and so on. The others take
        // the statuses 0, 1 and 2 in turn from k = 1, 2 and 3.
        const bool rented = AllRented || k % 4 == 0;
        const int status = rented ? 3 : (k % 4) - 1;  // 0, 1, 2 for the others
        // The offset keeps the numbers apart from the demo contracts 1001 to 1009: vehicle 500
        // gets contract 100500.
        const int contract = rented ? 100000 + id : 0;
        // Twelve to a row, starting at 504 = 24 + 4 × 120, which is below four rows of the demo
        // grid. For k = 13 the place is 96, 600.
        const int gx = 24 + (k % 12) * 72;
        const int gy = 504 + (k / 12) * 96;
        // Dividing k by 2 for the model lets four vehicles in a row cover the four pairs of maker
        // and model: (1, 1), (2, 1), (1, 2), (2, 2). With k % 2 for both, two of the pairs would
        // never occur.
        out << VehicleInsert(id, QStringLiteral("BN-%1").arg(id), 1 + k % 2, 1 + k % 4, 1 + k % 2, 1 + (k / 2) % 2,
                             1 + k % 2, status, contract, gx, gy, "300");
        if (rented) {
            // Every third k is due yesterday, the others in two days, which is 7 days after the
            // start 5 days ago and matches the count of 7.
            const bool late = k % 3 == 0;
            // The spread over customers and drivers shows only with AllRented. Otherwise the
            // rented k are multiples of 4, so customer and driver are both 1.
            out << ContractInsert(contract, k % 5 == 0 ? 1 : 0, 1 + k % 4, 1 + k % 2, id, IncIntDay(Today, -5), 900,
                                  0, "300", 7, IncIntDay(Today, late ? -1 : 2), 900, "50");
            // Must be the same test that chose type 1 for the contract above, so that exactly
            // those contracts get a tour leg.
            if (k % 5 == 0)
                out << QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost, Kms) "
                                      "VALUES (%1, 1, 1, 2, 1800, 950)")
                           .arg(contract);
            // The contract's number serves as the voucher's too, which keeps it clear of the demo
            // vouchers 1 to 3 of type 0. The customer is worked out by the same formula as in the
            // contract, so the payment lands with the customer who rents.
            out << QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, "
                                  "Credits, Debits, Pay_method, User_id) VALUES (0, %1, %2, %3, %4, 500, 0, 0, 2)")
                       .arg(contract)
                       .arg(IncIntDay(Today, -5))
                       .arg(1 + k % 4)
                       .arg(contract);
        }
    }
    return out;
}
