/*
 * Holds the database schema as compact text and parses it, the first time instance() is called,
 * into table, column, index and seed-row definitions; a mistake found in the text ends the process
 * there. Lookups, the creation script and the client's SQL policy are answered from those
 * definitions. They are also held against an open database: checkStructure reports what differs,
 * addMissingColumns acts on part of that report, and alignIndexes rebuilds indexes whose stored
 * SQL is different. columnSql and storageType must name the same storage types, or new databases
 * would be reported as mismatched.
 */
#include "SchemaCatalogue.h"

#include "SchemaSeeds.h"
#include "Table_Rights.h"
#include "SqlGuard.h"
#include "SqliteConnection.h"
#include "SqliteTransaction.h"

#include <QHash>

namespace SchemaCatalogueImpl {

// Columns are written as "Name Type[!][+][=Default]": I Integer, SI SmallInt,
// TI TinyInt, B Bit, M Money, F Float, VCn VarChar(n), T Text; "!" not null;
// "+" a column added after the first databases were made (the start's upgrade
// adds it to a database without it); a default is a number or a text in
// single quotes.
struct TableSpec {
    const char* name;
    const char* columns;
    // Column names separated by commas, spelt exactly as in columns; parseTable makes each of them
    // not null, whether or not it carries "!".
    const char* key;
};

// TableRights::EveryFlag, spelt where the columns are written as text.
#define NV_EVERY_FLAG "4095"
// The number has to be literal text because it is glued into a column list, giving "Features
// I=4095" in secUsers. The build stops here when the flags change and the macro does not.
static_assert(TableRights::EveryFlag == 4095, "NV_EVERY_FLAG spells TableRights::EveryFlag");

// The columns shared by the plain code lists. A list with anything more, such as LFuelType with
// its cost, spells all its columns out, so a change here does not reach it.
#define NV_CODE_TABLE "Item_id SI!, Name_a VC50!, Name_e VC50!"

// In the order of the creation script.
const TableSpec Tables[] = {
    {"secUsers",
     "User_id I!, Parent_id I=0, User_name VC50!, User_pass VC128, Features I=" NV_EVERY_FLAG ", Expires TI=0, Expire_date I=0, "
     "Expired TI=0, Phone VC15, Email VC128",
     "User_id"},
    {"secUsersList", "User_id I!, Sec_ID SI!, Sec_name VC50!, Features I=0", "User_id, Sec_ID"},
    {"secLog", "Log_date I!, Log_time I!, User_id I!, Sec_ID SI, OP_Remarks VC100", "Log_date, Log_time, User_id"},
    {"Settings", "Setting_id I!, Setting_name VC50, Setting_value VC128, Dept_ID I=0, User_ID I=0",
     "Setting_id, Dept_ID, User_ID"},
    {"List_Names", "List_Id I!, Name_a VC50, Name_e VC50, Is_system B=0, Can_Add B=1", "List_Id"},
    {"Lists", "List_Id I!, Item_Id I!, Name_a VC50, Name_e VC50, Can_Del B=1, Can_Edit B=1", "List_Id, Item_Id"},
    {"Branches",
     "Item_id SI!, Name_a VC50!, Name_e VC50!, Address T, Contact VC50, Phone_1 VC15, Phone_2 VC15, Phone_3 VC15, "
     "Fax VC15, Is_active B=1, Remarks T",
     "Item_id"},
    {"Branch_user", "Branch_id SI!, User_id I!", "Branch_id, User_id"},
    {"LMaker", NV_CODE_TABLE, "Item_id"},
    {"VehicleModels", "Maker_id SI!, Item_id SI!, Name_a VC50!, Name_e VC50!", "Maker_id, Item_id"},
    {"LRefrigratorType", NV_CODE_TABLE, "Item_id"},
    {"RefrigratorModels",
     "RefrigratorType_Id SI!, Item_id SI!, Name_a VC50!, Name_e VC50!, Price M=0, Insurance_Amount M=0",
     "RefrigratorType_Id, Item_id"},
    {"BoxesTypes", NV_CODE_TABLE, "Item_id"},
    {"Boxes",
     "BoxType_Id SI!, Item_id SI!, Name_a VC50!, Name_e VC50!, Length SI!, Width SI!, Height SI!, Price M, "
     "Insurance_Amount M",
     "BoxType_Id, Item_id"},
    {"LVehicleCategory",
     "Item_id SI!, Name_a VC50!, Name_e VC50!, DayRate M=0, MonthRate M=0, YearRate M=0, Image_ID SI!", "Item_id"},
    {"LFuelType", "Item_id SI!, Name_a VC50!, Name_e VC50!, cost M", "Item_id"},
    {"LCond", NV_CODE_TABLE, "Item_id"},
    {"LColor", NV_CODE_TABLE, "Item_id"},
    {"Weights", "Item_id SI!, Weight M=0", "Item_id"},
    {"Licensesources", NV_CODE_TABLE, "Item_id"},
    {"Owners",
     "Item_id SI!, Name_a VC50, Name_e VC50, ID_type SI, ID_number VC30, ID_serial VC30, ID_date I, ID_source VC30, "
     "Phone VC15, Is_active B=1, Remarks T, User_id I=0",
     "Item_id"},
    {"LStatus", NV_CODE_TABLE, "Item_id"},
    {"Vehicles",
     "Item_id SI=0, Plate_id VC10!, Motor_id VC20, Engine SI, Fuel_tank SI, Chase_id VC20, Year_id SI, Branch_id SI, "
     "Owner_id SI, Fuel_type SI, VehicleCategory_id SI, RefrigratorType_id SI, RefrigratorModel_id SI, Maker_id SI, "
     "Model_id SI, BoxType_Id SI, Box_Id SI, Weight_id SI, Color_id SI, InColor_id SI, Condition_id SI, "
     "Licensesource_id SI, License_id VC30, License_date I, License_Exp_date I, DayRate M=0, MonthRate M=0, "
     "YearRate M=0, Current_km I, Gx SI=0, Gy SI=0, Photo_1 VC250, Photo_2 VC250, Photo_3 VC250, Remarks T, "
     "Status_id SI, Contract_id I!, User_id I=0",
     "Item_id"},
    {"LIdType", NV_CODE_TABLE, "Item_id"},
    {"LSpType", NV_CODE_TABLE, "Item_id"},
    {"Sponsors",
     "Item_id SI!, Name_a VC50, Name_e VC50, Computer_id VC20, CommRecord VC20, CommRecord_date I, "
     "CommRecord_source VC30, Fax VC15, PostOffice VC30, Phone VC15, Address VC50, Type_id SI, Remarks T, User_id I=0",
     "Item_id"},
    {"LNational", NV_CODE_TABLE, "Item_id"},
    {"Drivers",
     "Item_id SI!, Name_a VC50, Name_e VC50, Sponsor_id SI, National_id SI, ID_type SI, Birth_Date I, ID_number VC30, "
     "ID_serial VC30, ID_date I, ID_Exp_Date I, ID_source VC30, Address T, Phone VC15, Mobile VC15, License_id VC30, "
     "License_date I, License_Exp_Date I, Licensesource_id SI, Is_active B=1, Remarks T, User_id I=0",
     "Item_id"},
    {"LJob", NV_CODE_TABLE, "Item_id"},
    {"Customers",
     "Item_id SI, Name_a VC50, Name_e VC50, Sponsor_id SI, National_id SI, Birth_Date I, ID_type SI, ID_number VC30, "
     "ID_serial VC30, ID_date I, ID_Exp_Date I, ID_source VC30, Job_id SI, Address T, Phone VC15, Mobile VC15, "
     "License_id VC30, License_date I, License_Exp_Date I, Licensesource_id SI, Debits M=0, Credits M=0, "
     "Debits_max M=0, Is_active B=1, Remarks T, User_id I=0",
     "Item_id"},
    {"Areas", NV_CODE_TABLE, "Item_id"},
    {"Travels_price", "Vehicle_id SI!, Item_id SI=0, AreaFrom_id SI!, AreaTo_id SI!, cost M, Kms I, User_id I=0",
     "Vehicle_id, Item_id"},
    {"LContractType", NV_CODE_TABLE, "Item_id"},
    {"LRateType", NV_CODE_TABLE, "Item_id"},
    {"Contracts_a",
     "Contract_id I!, Contract_date I!, Contract_Type SI!, Cust_id SI!, Driver_id SI, Extra_Driver_id SI, "
     "Vehicle_id SI, Date_Out I, Time_Out SI, Km_Out I, Fuel_out SI, Allowed_KM SI, Rate_id SI=0, Rate M=0, Freq SI=1, "
     "Estimated_Date_In I, Estimated_Time_In SI, is_Percent_Disc B=0, Discount M=0, Extra_Km_cost M=0, "
     "Extra_day_cost M=0, Extra_time_cost M=0, Fuel_Cost M=0, Driver_Cost M=0, Extra_Driver_Cost M=0, "
     "Special_disc M=0, Special_Cost M=0, Owner_id SI, TotalCost M=0, Credits M=0, Dues M=0, Date_In I, Time_In SI, "
     "Km_In I, Fuel_In SI, Voucher_id I=0, Check_in B=0, Deleted B=0, Remarks T, User_id I=0",
     "Contract_id"},
    {"Contracts_b",
     "Contract_id I!, Row_id SI=0, Travel_id SI=0, From_Place SI!, To_Place SI!, Cost M=0, Kms I, Deleted B=0, "
     "Remarks T",
     "Contract_id, Row_id"},
    {"LRepair", NV_CODE_TABLE, "Item_id"},
    {"Damages",
     "Contract_id I!, Damage_id SI=0, Damage_date I=0, Damage_time SI=0, Vehicle_id SI!, Repair_id SI=0, "
     "Repaired B=0, Repairing_date I, Cost M=0, Qty M, User_id I=0",
     "Contract_id, Damage_id"},
    {"LCCard", NV_CODE_TABLE, "Item_id"},
    {"LVType", NV_CODE_TABLE, "Item_id"},
    {"LPayMethod", NV_CODE_TABLE, "Item_id"},
    {"Cust_ledger",
     "Cust_id SI!, Year_id SI!, Month_id SI!, Start_debits M=0, Start_credits M=0, Trans_debits M=0, "
     "Trans_credits M=0, End_debits M=0, End_credits M=0",
     "Cust_id, Year_id, Month_id"},
    {"Cash_ledger",
     "Year_id SI!, Month_id SI!, Start_debits M=0, Start_credits M=0, Trans_debits M=0, Trans_credits M=0, "
     "End_debits M=0, End_credits M=0",
     "Year_id, Month_id"},
    {"Vouchers",
     "Voucher_type SI!, Voucher_id I!, Voucher_date I, Voucher_time SI, Cust_id SI, Contract_id I, Debits M=0, "
     "Credits M=0, Pay_method SI=0, Check_id VC20, Check_date I, Check_bank VC50, Card_type SI, Remarks VC100, "
     "User_id I, Deleted B=0, Is_Transfer B=0, Parent_Voucher_id I",
     "Voucher_type, Voucher_id"},
    {"GrVouchers",
     "GrVoucher_id I!, Voucher_date I, Voucher_time SI, Cust_id SI=0, Debits M=0, Credits M=0, Pay_method SI=0, "
     "Check_id VC20, Check_date I, Check_bank VC50, Card_type SI, Remarks VC100, User_id I, Deleted B=0",
     "GrVoucher_id"},
    {"CashTransfer",
     "Transfer_id I!, Transfer_date I, Transfer_time SI, User_id I=0, User_ID_From I=0, User_ID_To I=0, Amount M=0, "
     "Voucher_ID_From I!, Voucher_ID_To I!, Remarks VC100, Deleted B=0",
     "Transfer_id"},
    {"CurrentVehiclesInfo",
     "Vehicle_id SI, ActualStatus_ID SI, Status_Name_a VC250, Status_Name_e VC250, Status_Hint_1_a VC250, "
     "Status_Hint_1_e VC250, Status_Hint_2_a VC250, Status_Hint_2_e VC250, Status_Hint_3_a VC250, "
     "Status_Hint_3_e VC250, Status_Hint_4_a VC250, Status_Hint_4_e VC250, Rent_Cost M=0, Discount_Amount M=0, "
     "Damage_cost M=0, Extra_Cost M=0, Total_Cost M=0, Credits M=0, LastUpdate_Date I, LastUpdate_Time I",
     "Vehicle_id"},
    {"OpenedSynchForm",
     "User_Id I!, FormClassName VC50='-1', FormCategory VC50='-1', Param_data_1 VC50='-1', Param_data_2 VC50='-1', "
     "Param_data_3 VC50='-1', Opening_Date I, Opening_Time I, Workstation_Name VC100+",
     "User_Id, FormClassName, FormCategory, Param_data_1, Param_data_2, Param_data_3"},
    {"UserVehicleLocation", "User_id I=0, Vehicle_id SI, Gx SI=0, Gy SI=0", "User_id, Vehicle_id"},
};

// The workstation's own tables, created after the schema proper.
const TableSpec ClientTables[] = {
    {"LMonth", "Month_id SI!, Name_a VC50!, Name_e VC50!", "Month_id"},
    {"Options", "User_id I!, Option_name VC50!, Option_Data T", "User_id, Option_name"},
};

struct IndexSpec {
    const char* name;
    const char* table;
    const char* columns;
    bool unique;
    // When set, createIndexSql wraps the columns so that two NULLs count as the same value;
    // SQLite's unique indexes otherwise let any number of NULLs in. The entries below all leave it
    // off.
    bool nullsEqual;
    const char* where = nullptr;  // a partial index: the rows it holds
};

// An identity document is one when both its type and its number are there: only such pairs are unique
// (any number of parties may have none).
const char* const FilledIdPair = "ID_type IS NOT NULL AND ID_type <> 0 AND ID_number IS NOT NULL AND trim(ID_number) <> ''";

// An entry edited here is dropped and rebuilt in an existing database by alignIndexes, which goes
// by the name. An entry taken out or renamed leaves the old index where it is, since only the
// names listed are looked at.
const IndexSpec Indexes[] = {
    {"secUsers_K0", "secUsers", "User_id", true, false},
    {"secUsers_K1", "secUsers", "User_name", true, false},
    {"secUsers_K2", "secUsers", "Parent_id, User_id", true, false},
    {"Sponsors_Key_1", "Sponsors", "Computer_id", false, false},
    {"Vehicles_Key_1", "Vehicles", "Branch_id", false, false},
    {"Vehicles_Key_2", "Vehicles", "Owner_id", false, false},
    {"Vehicles_Key_3", "Vehicles", "Maker_id, Model_id", false, false},
    {"Owners_Key_1", "Owners", "ID_type, ID_number", true, false, FilledIdPair},
    {"Drivers_Key_1", "Drivers", "Name_a, Name_e", false, false},
    {"Drivers_Key_2", "Drivers", "ID_type, ID_number", true, false, FilledIdPair},
    {"Customers_Key_1", "Customers", "ID_type, ID_number", true, false, FilledIdPair},
    {"Customers_Key_2", "Customers", "Name_a, Name_e", false, false},
    {"Damages_Key_1", "Damages", "Damage_id", false, false},
    {"Damage_Key_2", "Damages", "Damage_date", false, false},
    {"Damage_Key_3", "Damages", "User_id", false, false},
    {"Vouchers_Key_1", "Vouchers", "Voucher_date, Voucher_time", false, false},
    {"Vouchers_Key_2", "Vouchers", "Cust_id", false, false},
    {"Vouchers_Key_3", "Vouchers", "Contract_id", false, false},
    {"Vouchers_Key_4", "Vouchers", "User_id", false, false},
};

// Splits at every comma with no regard for quotes, so neither a default text nor an index column
// may contain one.
QStringList splitList(const char* text)
{
    QStringList out;
    const QStringList parts = QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& p : parts)
        out << p.trimmed();
    return out;
}

// qFatal ends the process, so the callers can use a looked-up pointer after the check without a
// branch of their own.
[[noreturn]] void badSpec(const QString& what)
{
    qFatal("Schema catalogue: %s", qPrintable(what));
}

// Takes the text apart from the right: default, then "+", then "!", and what is left must be a
// type. "Workstation_Name VC100+" becomes a VarChar of 100 marked addedLater. The marks must be in
// that order, since "VC50+!" would leave "VC50+" as the type and be refused.
ColumnDef parseColumn(const QString& spec, const QString& table)
{
    ColumnDef c;
    const int blank = spec.indexOf(QLatin1Char(' '));
    if (blank <= 0)
        badSpec(table + QStringLiteral(": ") + spec);
    c.name = spec.left(blank);
    QString type = spec.mid(blank + 1).trimmed();
    const int eq = type.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        const QString def = type.mid(eq + 1).trimmed();
        type = type.left(eq).trimmed();
        // The quotes decide the kind of value: '-1' is kept as the text -1, a bare -1 as a whole
        // number, and sqlLiteral later writes each back in its own form. A fraction such as 0.5
        // fails toLongLong and is refused.
        if (def.startsWith(QLatin1Char('\'')) && def.endsWith(QLatin1Char('\'')) && def.size() >= 2) {
            c.defaultValue = def.mid(1, def.size() - 2);
        } else {
            bool ok = false;
            c.defaultValue = def.toLongLong(&ok);
            if (!ok)
                badSpec(table + QStringLiteral(".") + c.name + QStringLiteral(" default ") + def);
        }
    }
    if (type.endsWith(QLatin1Char('+'))) {
        c.addedLater = true;
        type.chop(1);
    }
    if (type.endsWith(QLatin1Char('!'))) {
        c.notNull = true;
        type.chop(1);
    }
    // The rows already there must be able to take the column.
    if (c.addedLater && c.notNull && !c.defaultValue.isValid())
        badSpec(table + QStringLiteral(".") + c.name + QStringLiteral(" added later, not null, without a default"));
    if (type == QLatin1String("I")) c.type = FieldType::Integer;
    else if (type == QLatin1String("SI")) c.type = FieldType::SmallInt;
    else if (type == QLatin1String("TI")) c.type = FieldType::TinyInt;
    else if (type == QLatin1String("B")) c.type = FieldType::Bit;
    else if (type == QLatin1String("M")) c.type = FieldType::Money;
    else if (type == QLatin1String("F")) c.type = FieldType::Float;
    else if (type == QLatin1String("T")) c.type = FieldType::Text;
    else if (type.startsWith(QLatin1String("VC"))) {
        bool ok = false;
        c.type = FieldType::VarChar;
        // VC128 gives 128. A bare VC or VC0 is refused, because the size becomes the limit in the
        // column's length check.
        c.size = type.mid(2).toInt(&ok);
        if (!ok || c.size <= 0)
            badSpec(table + QStringLiteral(".") + c.name + QStringLiteral(" type ") + type);
    } else {
        badSpec(table + QStringLiteral(".") + c.name + QStringLiteral(" type ") + type);
    }
    return c;
}

// Key columns become not null even where the text leaves the mark out: Item_id in Customers is
// written "SI" and still comes out NOT NULL.
TableDef parseTable(const TableSpec& spec, bool coreSchema)
{
    TableDef t;
    t.name = QString::fromUtf8(spec.name);
    t.coreSchema = coreSchema;
    for (const QString& c : splitList(spec.columns))
        t.columns.append(parseColumn(c, t.name));
    t.primaryKey = splitList(spec.key);
    for (const QString& k : t.primaryKey) {
        bool found = false;
        // The comparison is exact, unlike the lookups by name, so the key is written into PRIMARY
        // KEY with the column's own spelling.
        for (ColumnDef& c : t.columns)
            if (c.name == k) { c.notNull = true; found = true; }
        if (!found)
            badSpec(t.name + QStringLiteral(" key ") + k);
    }
    return t;
}

// Lets callers name things as SQL text does: [Vehicles], "Vehicles" and DBO.Vehicles all become
// Vehicles. One pair of brackets or quotes goes first, then the prefix.
QString stripBrackets(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 && ((name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
                             || (name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))))
        name = name.mid(1, name.size() - 2);
    if (name.startsWith(QLatin1String("dbo."), Qt::CaseInsensitive))
        name = name.mid(4);
    return name;
}

QString quoteName(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString sqlLiteral(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QString)
        return SqliteConnection::quoted(v.toString());
    return v.toString();
}

// STRICT tables know few type names, so the narrower types become a CHECK on INT or TEXT.
// Voucher_type SI! in Vouchers comes out as: Voucher_type INT NOT NULL CONSTRAINT
// "Vouchers.Voucher_type is SmallInt" CHECK (Voucher_type BETWEEN -32768 AND 32767). A CHECK is
// passed by NULL, so a column without NOT NULL still takes it.
QString columnSql(const QString& table, const ColumnDef& c)
{
    QString sql = c.name + QLatin1Char(' ');
    QString check;
    switch (c.type) {
    case FieldType::Integer:
        sql += QStringLiteral("INT");
        check = QStringLiteral("%1 BETWEEN -2147483648 AND 2147483647").arg(c.name);
        break;
    case FieldType::SmallInt:
        sql += QStringLiteral("INT");
        check = QStringLiteral("%1 BETWEEN -32768 AND 32767").arg(c.name);
        break;
    case FieldType::TinyInt:
        sql += QStringLiteral("INT");
        check = QStringLiteral("%1 BETWEEN 0 AND 255").arg(c.name);
        break;
    case FieldType::Bit:
        sql += QStringLiteral("INT");
        check = QStringLiteral("%1 IN (0, 1)").arg(c.name);
        break;
    case FieldType::Money:
    case FieldType::Float:
        sql += QStringLiteral("REAL");
        break;
    case FieldType::VarChar:
        sql += QStringLiteral("TEXT");
        // length counts characters, not bytes, so fifty Arabic letters fit a VC50.
        check = QStringLiteral("length(%1) <= %2").arg(c.name).arg(c.size);
        break;
    case FieldType::Text:
        sql += QStringLiteral("TEXT");
        break;
    }
    if (c.notNull)
        sql += QStringLiteral(" NOT NULL");
    if (c.defaultValue.isValid())
        sql += QStringLiteral(" DEFAULT ") + sqlLiteral(c.defaultValue);
    // ARABIC_CI_AI is not one of SQLite's built-in collations: a connection must register it
    // before it compares, sorts or indexes these columns.
    if (c.type == FieldType::VarChar || c.type == FieldType::Text)
        sql += QStringLiteral(" COLLATE ARABIC_CI_AI");
    if (!check.isEmpty()) {
        // The constraint's name is what the error message shows.
        const QString typeText = c.type == FieldType::VarChar
                                     ? QStringLiteral("VarChar(%1)").arg(c.size)
                                     : fieldTypeName(c.type);
        sql += QStringLiteral(" CONSTRAINT ") + quoteName(table + QLatin1Char('.') + c.name + QStringLiteral(" is ") + typeText)
               + QStringLiteral(" CHECK (") + check + QLatin1Char(')');
    }
    return sql;
}

// checkStructure compares the declared types with these words, so they must stay those columnSql
// writes; a new FieldType falls to INT unless it is given a case.
QString storageType(FieldType type)
{
    switch (type) {
    case FieldType::Money:
    case FieldType::Float:
        return QStringLiteral("REAL");
    case FieldType::VarChar:
    case FieldType::Text:
        return QStringLiteral("TEXT");
    default:
        return QStringLiteral("INT");
    }
}

} // namespace SchemaCatalogueImpl

// The name becomes part of a constraint's name in columnSql. Renaming a type alters only tables
// and columns created afterwards, and checkStructure does not notice, since it compares storage
// types.
QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::SmallInt: return QStringLiteral("SmallInt");
    case FieldType::TinyInt: return QStringLiteral("TinyInt");
    case FieldType::Bit: return QStringLiteral("Bit");
    case FieldType::Money: return QStringLiteral("Money");
    case FieldType::VarChar: return QStringLiteral("VarChar");
    case FieldType::Text: return QStringLiteral("Text");
    case FieldType::Float: return QStringLiteral("Float");
    }
    return QString();
}

// TinyInt goes out as smallint, whose range covers 0 to 255, so the two types cannot be told apart
// from this name.
QString dataPacketType(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::SmallInt:
    case FieldType::TinyInt: return QStringLiteral("smallint");
    case FieldType::Bit: return QStringLiteral("boolean");
    case FieldType::Money: return QStringLiteral("currency");
    case FieldType::Float: return QStringLiteral("float");
    case FieldType::VarChar: return QStringLiteral("string");
    case FieldType::Text: return QStringLiteral("memo");
    }
    return QString();
}

// Ignores case, brackets and a dbo. prefix. The pointer leads into this table's own list and lasts
// as long as that list is unchanged; an unknown name gives null.
const ColumnDef* TableDef::column(const QString& name) const
{
    const QString n = SchemaCatalogueImpl::stripBrackets(name);
    for (const ColumnDef& c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

bool TableDef::isKey(const QString& column) const
{
    const QString n = SchemaCatalogueImpl::stripBrackets(column);
    for (const QString& k : primaryKey)
        if (k.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString StructureReport::text() const
{
    QStringList lines;
    if (!missingTables.isEmpty())
        lines << QStringLiteral("Missing tables: ") + missingTables.join(QStringLiteral(", "));
    if (!missingColumns.isEmpty())
        lines << QStringLiteral("Missing columns: ") + missingColumns.join(QStringLiteral(", "));
    if (!typeMismatches.isEmpty())
        lines << QStringLiteral("Columns of another type: ") + typeMismatches.join(QStringLiteral(", "));
    if (!columnsToAdd.isEmpty())
        lines << QStringLiteral("Columns the server adds at its next start: ") + columnsToAdd.join(QStringLiteral(", "));
    return lines.join(QLatin1Char('\n'));
}

// The catalogue is built once, on the first call; C++ makes other threads wait until it is
// complete, and afterwards callers hold only a const reference to it.
const SchemaCatalogue& SchemaCatalogue::instance()
{
    static const SchemaCatalogue catalogue;
    return catalogue;
}

// The tables must come first: the indexes and seed rows are checked through table(), which
// searches m_tables. The pointers it returns stay good here because nothing is appended to
// m_tables after the first two loops.
SchemaCatalogue::SchemaCatalogue()
{
    using namespace SchemaCatalogueImpl;
    for (const TableSpec& t : Tables)
        m_tables.append(parseTable(t, true));
    for (const TableSpec& t : ClientTables)
        m_tables.append(parseTable(t, false));
    for (const IndexSpec& s : Indexes) {
        IndexDef ix;
        ix.name = QString::fromUtf8(s.name);
        ix.table = QString::fromUtf8(s.table);
        ix.columns = splitList(s.columns);
        ix.unique = s.unique;
        ix.nullsEqual = s.nullsEqual;
        // Only the columns are checked below; a condition with a wrong column name comes to light
        // when SQLite runs the CREATE INDEX.
        ix.where = s.where ? QString::fromUtf8(s.where) : QString();
        const TableDef* t = table(ix.table);
        if (!t)
            badSpec(ix.name + QStringLiteral(" on ") + ix.table);
        for (const QString& c : ix.columns)
            if (!t->column(c))
                badSpec(ix.name + QStringLiteral(" column ") + c);
        m_indexes.append(ix);
    }
    m_seeds = SchemaSeeds::rows();
    for (const SeedRows& s : m_seeds) {
        const TableDef* t = table(s.table);
        if (!t)
            badSpec(QStringLiteral("rows of ") + s.table);
        for (const QString& c : s.columns)
            if (!t->column(c))
                badSpec(QStringLiteral("rows of ") + s.table + QStringLiteral(" column ") + c);
        // creationScript binds a row to one "?" per column, so a row of another length would not
        // fit its statement.
        for (const QVariantList& r : s.rows)
            if (r.size() != s.columns.size())
                badSpec(QStringLiteral("a row of ") + s.table);
    }
}

const TableDef* SchemaCatalogue::table(const QString& name) const
{
    const QString n = SchemaCatalogueImpl::stripBrackets(name);
    for (const TableDef& t : m_tables)
        if (t.name.compare(n, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const ColumnDef* SchemaCatalogue::column(const QString& tableName, const QString& columnName) const
{
    const TableDef* t = table(tableName);
    return t ? t->column(columnName) : nullptr;
}

std::optional<FieldType> SchemaCatalogue::fieldType(const QString& tableName, const QString& columnName) const
{
    const ColumnDef* c = column(tableName, columnName);
    if (!c)
        return std::nullopt;
    return c->type;
}

// Four decimals for a Money column, such as Vouchers.Debits; -1 for a column of another type and
// also for an unknown one, so -1 does not prove that the column exists.
int SchemaCatalogue::moneyDecimals(const QString& tableName, const QString& columnName) const
{
    const ColumnDef* c = column(tableName, columnName);
    return c && c->type == FieldType::Money ? 4 : -1;
}

// Adds up all the groups of the table, as nothing here stops the seeds from having several for
// one. Brackets and dbo. are not stripped, unlike in table().
int SchemaCatalogue::seedRowCount(const QString& tableName) const
{
    int n = 0;
    for (const SeedRows& s : m_seeds)
        if (s.table.compare(tableName, Qt::CaseInsensitive) == 0)
            n += int(s.rows.size());
    return n;
}

// The key is a clause of its own, which serves single and joint keys alike. Because the type is
// INT and not INTEGER, a single key column does not become an alias of the rowid, so SQLite does
// not fill it in by itself.
QString SchemaCatalogue::createTableSql(const TableDef& t) const
{
    QStringList parts;
    for (const ColumnDef& c : t.columns)
        parts << SchemaCatalogueImpl::columnSql(t.name, c);
    parts << QStringLiteral("PRIMARY KEY (") + t.primaryKey.join(QStringLiteral(", ")) + QLatin1Char(')');
    return QStringLiteral("CREATE TABLE ") + t.name + QStringLiteral(" (\n  ") + parts.join(QStringLiteral(",\n  "))
           + QStringLiteral("\n) STRICT");
}

// alignIndexes compares this text letter by letter with the one SQLite stored, so even a changed
// blank here makes it rebuild indexes. secUsers_K2 gives: CREATE UNIQUE INDEX secUsers_K2 ON
// secUsers (Parent_id, User_id).
QString SchemaCatalogue::createIndexSql(const IndexDef& ix) const
{
    QStringList terms;
    const TableDef* t = table(ix.table);
    for (const QString& name : ix.columns) {
        if (!ix.nullsEqual) {
            terms << name;
            continue;
        }
        // Two NULLs must collide: stand in a value of the other storage class
        // for NULL, which no stored value of the column can equal.
        const ColumnDef* c = t->column(name);
        const bool text = c->type == FieldType::VarChar || c->type == FieldType::Text;
        // ifnull yields an expression, which does not carry the column's collation; without naming
        // it again, the index would tell apart texts that the column treats as equal.
        terms << (text ? QStringLiteral("ifnull(%1, 0) COLLATE ARABIC_CI_AI").arg(name)
                       : QStringLiteral("ifnull(%1, '')").arg(name));
    }
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
               .arg(ix.unique ? QStringLiteral("UNIQUE ") : QString(), ix.name, ix.table, terms.join(QStringLiteral(", ")))
           + (ix.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + ix.where);
}

// Returns the names of the indexes it rebuilt or created. Indexes in the database that the
// catalogue does not list are left alone.
QStringList SchemaCatalogue::alignIndexes(SqliteConnection& connection) const
{
    QHash<QString, QString> stored;  // folded name → its CREATE statement
    // The automatic indexes behind primary keys have no SQL of their own; the last condition keeps
    // them out.
    const SqlResult r = connection.query(QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL"));
    for (const QVariantList& row : r.rows)
        stored.insert(row[0].toString().toLower(), row[1].toString());
    QList<const IndexDef*> differing;
    // A missing index has an empty stored text, which differs from the CREATE statement, so it is
    // made by the same path as a changed one.
    for (const IndexDef& ix : m_indexes)
        if (stored.value(ix.name.toLower()) != createIndexSql(ix))
            differing << &ix;
    QStringList made;
    if (differing.isEmpty())
        return made;
    // The commit comes after the last index. Creating a unique one can fail on duplicate rows
    // already stored; when that throws, the commit is not reached and the drop before it is not
    // made final.
    SqliteTransaction transaction(connection);
    for (const IndexDef* ix : differing) {
        connection.execute(QStringLiteral("DROP INDEX IF EXISTS ") + ix->name);
        connection.execute(createIndexSql(*ix));
        made << ix->name;
    }
    transaction.commit();
    return made;
}

// Adds only the columns marked "+": a missing table, or a missing column without the mark, is
// reported by checkStructure and not repaired here. SQLite refuses to add a NOT NULL column
// without a default, which is why parseColumn turns down "!" and "+" together when no default is
// given.
QStringList SchemaCatalogue::addMissingColumns(SqliteConnection& connection) const
{
    QStringList added;
    const StructureReport report = checkStructure(connection);
    if (report.columnsToAdd.isEmpty())
        return added;
    SqliteTransaction transaction(connection);
    for (const QString& name : report.columnsToAdd) {
        // The names are those checkStructure built, so "OpenedSynchForm.Workstation_Name" splits
        // at its dot into table and column, and the lookup of the column cannot come back null.
        const QString tableName = name.section(QLatin1Char('.'), 0, 0);
        const ColumnDef* c = column(tableName, name.section(QLatin1Char('.'), 1));
        connection.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN ").arg(tableName)
                           + SchemaCatalogueImpl::columnSql(tableName, *c));
        added << name;
    }
    transaction.commit();
    return added;
}

// Order matters: an index needs its table, and the seed rows come last, so they are inserted with
// the tables and unique indexes in place. The steps are only listed here; running them is up to
// the caller.
QList<SqlStep> SchemaCatalogue::creationScript() const
{
    QList<SqlStep> steps;
    for (const TableDef& t : m_tables) {
        steps.append({createTableSql(t), {}});
        // The indexes of secUsers follow their table at once; the loop after the tables skips
        // them, or they would be created twice and the second CREATE would fail.
        if (t.name == QLatin1String("secUsers"))
            for (const IndexDef& ix : m_indexes)
                if (ix.table == t.name)
                    steps.append({createIndexSql(ix), {}});
    }
    for (const IndexDef& ix : m_indexes)
        if (ix.table != QLatin1String("secUsers"))
            steps.append({createIndexSql(ix), {}});
    for (const SeedRows& s : m_seeds) {
        // The values are bound, not written into the SQL: three columns give VALUES (?, ?, ?), and
        // each row is a step with that same statement.
        QStringList marks;
        for (int i = 0; i < s.columns.size(); ++i)
            marks << QStringLiteral("?");
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(s.table, s.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        for (const QVariantList& r : s.rows)
            steps.append({sql, r});
    }
    return steps;
}

SqlGuardPolicy SchemaCatalogue::clientSqlPolicy() const
{
    // Who reads what is the rights table's (TableRights::Tables): a password
    // never leaves the server; the security tables are read with the flags
    // that write them, their open columns by everybody; the users' own rows
    // of a user table through the view of the system's rows and the caller's
    // own, an UPDATE or DELETE of it narrowed to those rows (nv_row_read
    // logs another user's row the statement passed).
    SqlGuardPolicy policy;
    for (const TableRights::TTableRules& t : TableRights::Tables()) {
        // Stands before the switch, so a secret column is protected whichever way the table is
        // read.
        if (!t.secret.isEmpty())
            policy.protectedColumns.append({t.table, t.secret});
        switch (t.reads) {
        case TableRights::TReads::Everything: break;
        case TableRights::TReads::OpenColumns:
            policy.restrictedReads.append({t.table, t.openColumns, t.readFlags, TableRights::ReadRefusalText(t.table, false)});
            break;
        // The text goes through arg with "%1" as its own first value, so the table name is filled
        // in while %1 remains a placeholder for the user column. For a table X it reads:
        // (ifnull(%1, 0) = 0 OR %1 = nv_client_user() OR nv_row_read('X', %1)). A row whose user
        // is NULL counts as one with user 0.
        case TableRights::TReads::OwnRows:
            // (The view's own test first: the function is asked, and logs, only of another user's row.)
            policy.rowScopedReads.append({t.table, TableRights::OwnRowsView(t.table), t.readFlags, t.userColumn,
                                          QStringLiteral("(ifnull(%1, 0) = 0 OR %1 = nv_client_user() OR nv_row_read('%2', %1))")
                                              .arg(QStringLiteral("%1"), t.table)});
            break;
        }
    }
    for (const TableDef& table : m_tables)
        for (const ColumnDef& c : table.columns)
            if (c.type == FieldType::Money)
                policy.amountColumns.append({table.name, c.name});
    return policy;
}

// Compares names and storage types only. Differences in NOT NULL, defaults, checks or keys do not
// show, nor do tables and columns the catalogue does not have.
StructureReport SchemaCatalogue::checkStructure(SqliteConnection& connection) const
{
    StructureReport report;
    QHash<QString, QString> tables; // folded name → stored name
    // An underscore matches any character in LIKE; escaped, it leaves out just the names that
    // begin with sqlite_, SQLite's own tables.
    const SqlResult r = connection.query(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'"));
    for (const QVariantList& row : r.rows)
        tables.insert(row[0].toString().trimmed().toLower(), row[0].toString());
    for (const TableDef& t : m_tables) {
        const auto found = tables.constFind(t.name.toLower());
        if (found == tables.constEnd()) {
            report.missingTables << t.name;
            continue;
        }
        QHash<QString, QString> columns; // folded name → declared type
        const SqlResult info = connection.query(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {*found});
        for (const QVariantList& row : info.rows)
            columns.insert(row[0].toString().trimmed().toLower(), row[1].toString().toUpper());
        for (const ColumnDef& c : t.columns) {
            const auto col = columns.constFind(c.name.toLower());
            if (col == columns.constEnd()) {
                (c.addedLater ? report.columnsToAdd : report.missingColumns) << t.name + QLatin1Char('.') + c.name;
                continue;
            }
            const QString expected = SchemaCatalogueImpl::storageType(c.type);
            // INT and INTEGER store alike, so both pass. Another spelling is reported even when it
            // has the same affinity: VARCHAR(50) where TEXT is expected is a mismatch.
            const bool same = *col == expected || (expected == QLatin1String("INT") && *col == QLatin1String("INTEGER"));
            if (!same)
                report.typeMismatches << QStringLiteral("%1.%2: %3, expected %4").arg(t.name, c.name, *col, expected);
        }
    }
    return report;
}
