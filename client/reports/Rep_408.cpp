/*
 * Prints the cash vouchers of one day as a sheet that starts from a carried balance. PrintRep408
 * checks the right to open the report, opens the query built by Rep408SQL, with Rep408CalcFields
 * writing the readable date and time of a row, then gives the template its variables and shows the
 * preview. The day's sums come from the caller and are not added up from the rows, so they must be
 * for the same day and user as the query.
 */
#include "Rep_408.h"

#include "Common_Types_Rights.h"
#include "Common_Types_Routines.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "Fleet_Entries.h"
#include "Field.h"
#include "Data_Access.h"
#include "Rep_Window.h"
#include "T11_Dates.h"
#include "Voucher_Types.h"

namespace Rep_408 {

const char VouchersQuery[] =
    "Select Vouchers.*, LVType.Name_a as VoucherTypeNameA, LVType.Name_e as VoucherTypeNameE, "
    "Customers.name_a as CustomerNameA, Customers.name_e as CustomerNameE "
    "From Vouchers "
    "Left Join LVType On (Vouchers.Voucher_type = LVType.Item_id) "
    "Left Join Customers On (Vouchers.Cust_id = Customers.Item_id)";
// The where clause fixes the date, so within a sheet the time decides the order and the voucher
// number settles vouchers of the same time.
const char VouchersOrder[] =
    " order by Vouchers.Voucher_date DESC, Vouchers.Voucher_time DESC, Vouchers.Voucher_id DESC";

} // namespace Rep_408

QString Rep408SQL(int ADate, int UserID)
{
    QString conditions;
    if (UserID != 0)
        conditions = QStringLiteral("(Vouchers.User_id=") + QString::number(UserID) + QStringLiteral(")");
    AddCondition(VoucherTypes::SqlSet(VoucherTypes::BoxTypes(VoucherTypes::TBox::Cash),
                                      QStringLiteral("Vouchers.Voucher_type")),
                 conditions, true);
    // ADate is compared as the integer the column holds, so no date text or regional format gets
    // into the SQL.
    AddCondition(QStringLiteral("Vouchers.Voucher_date=") + QString::number(ADate), conditions, true);
    AddCondition(QStringLiteral("Vouchers.Pay_method=0"), conditions, true);
    AddCondition(QStringLiteral("Vouchers.Deleted=0"), conditions, true);
    if (UserID > 0)
        AddCondition(QStringLiteral("Vouchers.User_id=") + QString::number(UserID), conditions, true);
    return QString::fromUtf8(Rep_408::VouchersQuery) +
           (conditions.trimmed().isEmpty() ? QString() : QStringLiteral(" where ")) + conditions +
           QString::fromUtf8(Rep_408::VouchersOrder);
}

void Rep408CalcFields(ClientDataSet& dbx)
{
    dbx.fieldByName(QStringLiteral("VoucherTime"))
        ->setAsString(TimeIntToText(int(dbx.fieldByName(QStringLiteral("Voucher_time"))->asInteger())));
    // A stored number that gives no valid day prints as empty text instead of a wrong date.
    const QDate d = IntToDate(int(dbx.fieldByName(QStringLiteral("Voucher_date"))->asInteger()));
    dbx.fieldByName(QStringLiteral("sVoucherdate"))
        ->setAsString(d.isValid() ? d.toString(FormatSettings().ShortDateFormat) : QString());
}

void PrintRep408(int ADate, int UserID, Currency Debits, Currency Credits)
{
    if (!HasPrivilege(QStringLiteral("Rep_408"), QStringLiteral("Open")))
        return;
    int serverDate = 0, serverTime = 0;
    AdminClient().GetServerDateAndTime(serverDate, serverTime);

    TRepWindow w(QStringLiteral("Rep408"));
    ClientDataSet& dbx = w.AddDataSet(QStringLiteral("dbx"));
    // Both calculated fields and their handler are set up before OpenQuery, so they are in place
    // when the rows arrive.
    dbx.addCalculatedField(QStringLiteral("VoucherTime"), DataType::String, 20);
    dbx.addCalculatedField(QStringLiteral("sVoucherdate"), DataType::String, 20);
    dbx.onCalcFields = [](ClientDataSet& ds) { Rep408CalcFields(ds); };
    OpenQuery(dbx, QStringLiteral("Rep_408"), Rep408SQL(ADate, UserID));
    if (!w.LoadTemplate(QStringLiteral("408")))
        return;

    const QString userName =
        UserID != 0 ? ServerDLookup(QStringLiteral("secUsers"), QStringLiteral("User_name"),
                                    QStringLiteral("User_id=") + QString::number(UserID))
                          .toString()
                    : ArabicOrEnglish(QStringLiteral("جميع المستخدمين"), QStringLiteral("All users"));
    w.Rep.setVariable(QStringLiteral("UserName"), report::Value(userName));
    w.Rep.setVariable(QStringLiteral("DateName"), report::Value(IntDateToLongStr(ADate)));
    // The carried balance goes to the template as one figure, in PrevC; its debit counterpart is a
    // plain zero.
    w.Rep.setVariable(QStringLiteral("PrevD"), report::Value(Currency()));
    w.Rep.setVariable(QStringLiteral("PrevC"), report::Value(AdminClient().PreviousCashAmountUser(ADate, UserID)));
    w.Rep.setVariable(QStringLiteral("CurrentDate"), report::Value(IntDateToStr(serverDate)));
    w.Rep.setVariable(QStringLiteral("CurC"), report::Value(Credits));
    w.Rep.setVariable(QStringLiteral("CurD"), report::Value(Debits));
    w.Expose(QStringLiteral("db"), dbx);
    w.PrepareAndPreview();
}

void RegisterRep408Entry()
{
    // The cash book's arguments arrive in one TFleetEntryArgs; this entry uses its date, user and
    // two sums, with Debits before Credits as PrintRep408 expects.
    RegisterFleetEntry(QStringLiteral("PrintRep408"), [](const TFleetEntryArgs& a) {
        PrintRep408(a.Date, a.UserId, a.Debits, a.Credits);
    });
}
