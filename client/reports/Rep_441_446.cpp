/*
 * Prints single vouchers as receipts or slips, and a group voucher together with its children. The
 * first five reports share printVoucher, which takes the voucher type, the SQL and the visible
 * columns from the Reports table; the two receipts also get calculated fields, footer lines, the
 * amount in words and a layout chosen by pay method. PrintRep446 has its own path because it needs
 * two data sets. In both paths the query is opened first, then the template is loaded, the columns
 * are exposed and the preview is shown.
 */
#include "Rep_441_446.h"

#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Words.h"
#include "Field.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
#include "Data_Access.h"
#include "Rep_Documents.h"
#include "Rep_Window.h"
#include "T11_Dates.h"
#include "T60_Classes.h"

namespace Rep_441_446 {

// @1 is the voucher type and @2 the voucher number; a voucher is found only by the two together.
// The left joins keep the voucher printable when it has no customer, card or user row. The
// customer's names keep their own column names here, unlike in the other queries, and
// CollectFields lists them that way.
const char CollectSQL[] =
    "Select Vouchers.*, Customers.name_a, Customers.name_e, LCCard.Name_a as CreditCardNameA, "
    "LCCard.Name_e as CreditCardNameE, secUsers.User_name "
    "From Vouchers "
    "Left Join Customers On (Vouchers.Cust_id = Customers.Item_id) "
    "Left Join LCCard On (Vouchers.Card_type = LCCard.Item_id) "
    "Left Join secUsers On (Vouchers.User_id = secUsers.User_id) "
    "Where (Vouchers.Voucher_type = @1) And (Vouchers.Voucher_id = @2)";
const char OutlaySQL[] =
    "Select Vouchers.*, Customers.name_a as CustomerNameA, Customers.name_e as CustomerNameE, secUsers.User_name "
    "From Vouchers "
    "Left Join Customers On (Vouchers.Cust_id = Customers.Item_id) "
    "Left Join secUsers On (Vouchers.User_id = secUsers.User_id) "
    "Where (Vouchers.Voucher_type = @1) And (Vouchers.Voucher_id = @2)";
// Serves reports 443 and 444, which differ only in the type given for @1. It joins no customer, so
// the slips have no customer names.
const char CashSQL[] =
    "Select Vouchers.*, secUsers.User_name From Vouchers Left Join secUsers "
    "On Vouchers.User_id = secUsers.User_id "
    "Where (Voucher_type = @1) And (Voucher_id = @2)";
const char AdjustSQL[] =
    "Select Vouchers.*, Customers.name_a as CustomerNameA, Customers.name_e as CustomerNameE, secUsers.User_name "
    "From Vouchers "
    "Left Join Customers On (Vouchers.Cust_id = Customers.Item_id) "
    "Left Join secUsers On (Vouchers.User_id = secUsers.User_id) "
    "Where (Voucher_type = @1) And (Voucher_id = @2)";

// The group voucher and its child vouchers; the group's number is appended.
// Every column is named with its table: the joined tables have columns of
// the same names (User_id, Debits, Credits, Remarks, Cust_id ...).
const char GroupSQL[] =
    "select GrVouchers.GrVoucher_id, GrVouchers.Voucher_date, GrVouchers.Voucher_time, GrVouchers.Cust_id, "
    "GrVouchers.Debits, GrVouchers.Credits, GrVouchers.Pay_method, GrVouchers.Check_id, GrVouchers.Check_date, "
    "GrVouchers.Check_bank, GrVouchers.Card_type, GrVouchers.Remarks, GrVouchers.User_id, GrVouchers.Deleted, "
    "Customers.Name_a as CustName_A, Customers.Name_e as CustName_E, LPayMethod.Name_a as PayNameA, "
    "LPayMethod.Name_e as PayNameE, SecUsers.User_name, LCCArd.Name_a as CardnameA, LCCArd.Name_e as CardnameE "
    "from GrVouchers "
    "inner join Customers on (GrVouchers.Cust_id = Customers.Item_id) "
    "inner join LPayMethod on (GrVouchers.Pay_method = LPayMethod.Item_id) "
    "left join SecUsers on (GrVouchers.User_id = SecUsers.User_id) "
    "left join LCCard on (GrVouchers.Card_type = LCCArd.Item_id) "
    "where GrVoucher_id = ";
// The condition must stay at the very end, since the group's number is appended to this text. Left
// joins keep a child voucher that belongs to no contract. Deleted is returned as a column and not
// filtered, so cancelled children are read too.
const char GroupChildrenSQL[] =
    "select Vouchers.Voucher_id, Vouchers.Voucher_date, Vouchers.Cust_id, Vouchers.Contract_id, Vouchers.Debits, "
    "Vouchers.Credits, Vouchers.Pay_method, Vouchers.Check_id, Vouchers.Check_date, Vouchers.Check_bank, "
    "Vouchers.Card_type, Vouchers.Remarks, Vouchers.User_id, Vouchers.Deleted, Vouchers.Is_Transfer, "
    "Contracts_a.Contract_date, Contracts_a.Contract_Type, LContractType.Name_a as conttypeA, "
    "Vouchers.Parent_Voucher_id, LContractType.Name_e as conttypee, Vehicles.Plate_id "
    "from Vouchers "
    "left join Contracts_a on (Vouchers.Contract_id = Contracts_a.Contract_id) "
    "left join LContractType on (Contracts_a.Contract_Type = LContractType.Item_id) "
    "left join Vehicles on (Contracts_a.Vehicle_id = Vehicles.Item_id) "
    "where Vouchers.Parent_Voucher_id = ";

// The columns each template sees.
const QStringList CollectFields = {
    "Voucher_type", "Voucher_id", "Voucher_date", "Voucher_time", "Debits", "Credits", "Check_id", "Check_date",
    "Check_bank", "Card_type", "Remarks", "User_id", "Deleted", "CreditCardNameA", "CreditCardNameE", "User_name",
    "VCollectTime", "Cust_id", "Contract_id", "Is_Transfer", "name_a", "name_e", "Pay_method", "VehicleNameA",
    "VehicleNameE"};
// A calculated field needs its entry here as well as its declaration in printVoucher; for this
// report these are VOutlayTime and the two vehicle names.
const QStringList OutlayFields = {
    "Voucher_type", "Voucher_id", "Voucher_date", "Voucher_time", "Debits", "Credits", "Pay_method", "Check_id",
    "Check_date", "VehicleNameA", "VehicleNameE", "Check_bank", "Card_type", "Remarks", "User_id", "Deleted",
    "User_name", "VOutlayTime", "Cust_id", "Contract_id", "Is_Transfer", "CustomerNameA", "CustomerNameE"};
// The slips show the query's columns: those of Vouchers and the user's name
// (and the customer's names for the adjustment).
const QStringList CashFields = {
    "Voucher_type", "Voucher_id", "Voucher_date", "Voucher_time", "Cust_id", "Contract_id", "Debits", "Credits",
    "Pay_method", "Check_id", "Check_date", "Check_bank", "Card_type", "Remarks", "User_id", "Deleted",
    "Is_Transfer", "Parent_Voucher_id", "User_name"};
// Onlystr and VCollectTime do not come from the query; PrintRep446 calculates them.
const QStringList GroupFields = {
    "GrVoucher_id", "Voucher_date", "Voucher_time", "Cust_id", "Debits", "Credits", "Pay_method", "Check_id",
    "Check_date", "Check_bank", "Card_type", "Remarks", "User_id", "Deleted", "CustName_A", "CustName_E",
    "PayNameA", "PayNameE", "User_name", "Onlystr", "VCollectTime", "CardnameA", "CardnameE"};
const QStringList GroupChildFields = {
    "Voucher_id", "Voucher_date", "Cust_id", "Contract_id", "Debits", "Credits", "Pay_method", "Check_id",
    "Check_date", "Check_bank", "Card_type", "Remarks", "User_id", "Deleted", "Is_Transfer", "Contract_date",
    "Contract_Type", "conttypeA", "Parent_Voucher_id", "conttypee", "Plate_id"};

void setText(ClientDataSet& ds, const char* name, const QString& value)
{
    ds.fieldByName(QString::fromLatin1(name))->setAsString(value);
}

// Gives zero when the data set is closed or empty, or when the column is missing or null, so
// callers can turn the result into words without checks of their own.
Currency moneyOf(ClientDataSet& ds, const char* name)
{
    if (!ds.active() || ds.isEmpty())
        return Currency();
    const Field* f = ds.findField(QString::fromLatin1(name));
    return f && !f->isNull() ? f->asCurrency() : Currency();
}

// The time and the vehicle of the voucher's contract, from the board's tile
// (empty when the board does not show the vehicle, or when the voucher has
// no contract).
void receiptCalcFields(ClientDataSet& ds, const char* timeField)
{
    // The time is written before the contract is looked at, so a voucher without a contract still
    // shows it.
    setText(ds, timeField, TimeIntToText(RepIntOf(ds, QStringLiteral("Voucher_time"))));
    const int contract = RepIntOf(ds, QStringLiteral("Contract_id"));
    if (contract <= 0)
        return;
    const int vehicle = ServerDLookup(QStringLiteral("Contracts_a"), QStringLiteral("Vehicle_id"),
                                      QStringLiteral("Contract_id=") + QString::number(contract))
                            .toInt();
    // Title and plate are joined with a dash: title "X" and plate "123" give "X - 123". Without a
    // tile both names stay unset.
    if (const TVehicle* tile = RepBoardTile(vehicle)) {
        setText(ds, "VehicleNameA", tile->StaticInfoRec.Title_a + QStringLiteral(" - ") + tile->StaticInfoRec.Plate_id);
        setText(ds, "VehicleNameE", tile->StaticInfoRec.Title_e + QStringLiteral(" - ") + tile->StaticInfoRec.Plate_id);
    }
}

struct VoucherReport {
    int number;
    // The value for @1 in the SQL, which is the Voucher_type of the vouchers this report prints.
    int voucherType;
    const char* sql;
    // May be null; printVoucher then starts from CashFields.
    const QStringList* fields;
};

// The types do not follow the report numbers: 443 prints type 3, 444 type 4 and 445 type 2. The
// first row is also what reportOf falls back on, so it should stay first.
const VoucherReport Reports[] = {
    {441, 0, CollectSQL, &CollectFields}, {442, 1, OutlaySQL, &OutlayFields}, {443, 3, CashSQL, &CashFields},
    {444, 4, CashSQL, &CashFields},       {445, 2, AdjustSQL, nullptr},
};

// An unknown number yields the row of 441. The callers below pass 441 to 445, and each of these
// has its row.
const VoucherReport& reportOf(int number)
{
    for (const VoucherReport& r : Reports)
        if (r.number == number)
            return r;
    return Reports[0];
}

void printVoucher(int number, int voucherID)
{
    const VoucherReport& r = reportOf(number);
    const QString screen = QStringLiteral("Rep_%1").arg(number);
    if (!HasPrivilege(screen, QStringLiteral("Open")))
        return;
    TRepWindow w(QStringLiteral("Rep%1").arg(number));
    ClientDataSet& dbx = w.AddDataSet(QStringLiteral("dbx"));
    // The SQL is stored as item 1 of Msg1, the number by which SQLText fetches it below to fill in
    // type and voucher number.
    w.Msg1->Add(1, QStringLiteral("dbx"), QString::fromUtf8(r.sql));
    const bool receipt = number == 441 || number == 442;
    if (receipt) {
        // The two receipt templates know the time under different names, so the name is chosen
        // once and used for both the declaration and the handler. The handler copies only the
        // pointer, which stays valid because it points to a string literal.
        const char* timeField = number == 441 ? "VCollectTime" : "VOutlayTime";
        dbx.addCalculatedField(QString::fromLatin1(timeField), DataType::String, 20);
        dbx.addCalculatedField(QStringLiteral("VehicleNameA"), DataType::String, 50);
        dbx.addCalculatedField(QStringLiteral("VehicleNameE"), DataType::String, 50);
        dbx.onCalcFields = [timeField](ClientDataSet& ds) { receiptCalcFields(ds, timeField); };
    }
    OpenQuery(dbx, screen, w.SQLText(1, {r.voucherType, voucherID}));

    QString key = QString::number(number);
    // The layout depends on the voucher's pay method, which is why the query has to be open before
    // the template is chosen.
    if (receipt)
        key = RepReceiptTemplateKey(number, RepIntOf(dbx, QStringLiteral("Pay_method")));
    if (!w.LoadTemplate(key))
        return;
    if (receipt) {
        const int lines = number == 441 ? 0 : 1;  // the credit or the debit advice lines
        // The template counts from 1 and the array from 0, so Audit_1 to Audit_5 take elements 0
        // to 4.
        for (int j = 0; j < 5; ++j)
            w.Rep.setVariable(QStringLiteral("Audit_%1").arg(j + 1), report::Value(SetupData.AdviseFooter[lines][j]));
        // A 441 receipt states the credit side of the voucher in words, a 442 receipt the debit
        // side.
        w.Rep.setVariable(QStringLiteral("_Words"),
                          report::Value(RepOnlyWords(moneyOf(dbx, number == 441 ? "Credits" : "Debits"))));
        w.Rep.setVariable(QStringLiteral("_VoucherDate"),
                          report::Value(IntDateToLongStr(RepIntOf(dbx, QStringLiteral("Voucher_date")))));
    }
    // A copy, so the customer columns added for 445 do not end up in the shared CashFields list.
    QStringList fields = r.fields ? *r.fields : CashFields;
    if (number == 445)
        fields << QStringLiteral("CustomerNameA") << QStringLiteral("CustomerNameE");
    RepExposeFields(w, QStringLiteral("db"), dbx, fields);
    w.PrepareAndPreview();
}

} // namespace Rep_441_446

// The prefix and the amount follow the same language choice, so the two are not mixed on one line.
QString RepOnlyWords(Currency Amount)
{
    return ArabicOrEnglish(QStringLiteral("فقط"), QStringLiteral("ONLY")) + QStringLiteral(" ") +
           ArabicOrEnglish(AmountInWordsArabic(Amount), AmountInWordsEnglish(Amount));
}

// Pay methods count from 0 and layouts from 1. Report 441 has three layouts and 442 two, so 441
// with method 2 gives "441-3", while 442 with method 2 gives an empty key. Any other report number
// has no layouts and also gives an empty key.
QString RepReceiptTemplateKey(int ReportNo, int PayMethod)
{
    const int layouts = ReportNo == 441 ? 3 : ReportNo == 442 ? 2 : 0;
    if (PayMethod < 0 || PayMethod >= layouts)
        return QString();
    return QStringLiteral("%1-%2").arg(ReportNo).arg(PayMethod + 1);
}

void PrintRep441(int VoucherID)
{
    Rep_441_446::printVoucher(441, VoucherID);
}

void PrintRep442(int VoucherID)
{
    Rep_441_446::printVoucher(442, VoucherID);
}

void PrintRep443(int VoucherID)
{
    Rep_441_446::printVoucher(443, VoucherID);
}

void PrintRep444(int VoucherID)
{
    Rep_441_446::printVoucher(444, VoucherID);
}

void PrintRep445(int VoucherID)
{
    Rep_441_446::printVoucher(445, VoucherID);
}

// A group number of 0 or less prints nothing, and the check comes before any window or query is
// made. The group row and its children are read by two separate queries with the same number.
void PrintRep446(int GrVoucherID)
{
    using namespace Rep_441_446;
    if (GrVoucherID <= 0)
        return;
    TRepWindow w(QStringLiteral("Rep446"));
    ClientDataSet& db1 = w.AddDataSet(QStringLiteral("db1_"));
    ClientDataSet& db2 = w.AddDataSet(QStringLiteral("db2_"));
    w.Msg1->Add(1, QStringLiteral("db1_"), QString::fromUtf8(GroupSQL));
    w.Msg1->Add(2, QStringLiteral("db2_"), QString::fromUtf8(GroupChildrenSQL));
    db1.addCalculatedField(QStringLiteral("Onlystr"), DataType::String, 250);
    db1.addCalculatedField(QStringLiteral("VCollectTime"), DataType::String, 20);
    // The words and the time are calculated for the group row only; the child rows are shown as
    // the query returns them. The words are based on the group's own Credits, not on a sum of the
    // children.
    db1.onCalcFields = [](ClientDataSet& ds) {
        setText(ds, "Onlystr", RepOnlyWords(moneyOf(ds, "Credits")));
        setText(ds, "VCollectTime", TimeIntToText(RepIntOf(ds, QStringLiteral("Voucher_time"))));
    };
    // The customer and pay method are inner joins in this query, so a group without a matching row
    // in either table gives no row at all.
    OpenQuery(db1, QStringLiteral("Rep_446db1"), w.SQLText(1) + QString::number(GrVoucherID));
    OpenQuery(db2, QStringLiteral("Rep_446db2"), w.SQLText(2) + QString::number(GrVoucherID));
    if (!w.LoadTemplate(QStringLiteral("446")))
        return;
    // The templates see the sets as db1 and db2, without the underscore that the data sets' own
    // names carry.
    RepExposeFields(w, QStringLiteral("db1"), db1, GroupFields);
    RepExposeFields(w, QStringLiteral("db2"), db2, GroupChildFields);
    w.PrepareAndPreview();
}

void RegisterRep441Entries()
{
    const struct {
        const char* name;
        void (*print)(int);
    } entries[] = {{"PrintRep441", PrintRep441}, {"PrintRep442", PrintRep442}, {"PrintRep443", PrintRep443},
                   {"PrintRep444", PrintRep444}, {"PrintRep445", PrintRep445}, {"PrintRep446", PrintRep446}};
    for (const auto& e : entries) {
        // The pointer is copied into a local and captured by value, because the entries array is
        // gone once this function returns while the registered handler lives on.
        void (*print)(int) = e.print;
        // All six entries read the same VoucherId argument; for PrintRep446 it has to carry the
        // group voucher's number.
        RegisterFleetEntry(QString::fromLatin1(e.name), [print](const TFleetEntryArgs& a) { print(a.VoucherId); });
    }
}
