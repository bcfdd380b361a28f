// TMethodAdmin: bills. A bill is a header in Bills_a with its lines for
// rented units in Bills_b and extra items in Bills_c; vouchers pay it through
// Vouchers.Bill_id. None of these tables or columns is part of this
// database's schema and the workstation never calls these methods: on a
// database made by the server they refuse with the database's own text and
// change nothing. They work on a database that carries the bill tables.
//
// Every value is bound; each method's statements run in one transaction.

#include "Method_Admin.h"

#include "Common_Types_Shared.h"
#include "Errors.h"
#include "Method_Admin_Money.h"
#include "Server_Session.h"
#include "Server_Wire.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Dates.h"
#include "Voucher_Types.h"

namespace Method_Admin_BillsImpl {

// An id that travels as an amount: bound as an integer when it is whole.
QVariant Id(Currency value)
{
    if (value.raw() % Currency::Scale == 0)
        return QVariant::fromValue<qint64>(value.raw() / Currency::Scale);
    return QVariant::fromValue(value);
}

QVariant Amount(Currency value)
{
    return QVariant::fromValue(value);
}

} // namespace Method_Admin_BillsImpl

Currency TMethodAdmin::InsertBillA(int pUser_ID, Currency& BillID, Currency CustID, int BillDate, bool CheckedOut,
                                   Currency TotalCost, Currency Credits, bool Deleted)
{
    using namespace Method_Admin_BillsImpl;
    // A new header always starts open, costing and paying nothing.
    Q_UNUSED(CheckedOut);
    Q_UNUSED(TotalCost);
    Q_UNUSED(Credits);
    Q_UNUSED(Deleted);
    try {
        SqliteConnection& db = Conn().Db();
        SqliteTransaction tx(db);
        const QVariant next = Conn().GetNextID(QStringLiteral("Bills_a"), QStringLiteral("Bill_id"), QString());
        if (!next.isValid())
            throw EDatabaseError(QStringLiteral("Bills_a.Bill_id gives no next bill number."));
        BillID = Currency::fromDouble(next.toDouble());
        db.execute(QStringLiteral("Insert Into Bills_a ( Bill_id,  Bill_date, Bill_dateH, Cust_id,  Checked_out,  "
                                  "Total_cost,  Credits,  Deleted, User_id)  Values (?, ?, ?, ?, 0, 0, 0, 0, ?)"),
                   {Id(BillID), BillDate, ConvertCalendar(BillDate), Id(CustID), pUser_ID});
        tx.commit();
        return BillID;
    } catch (const Exception& e) {
        AppendLogLine(QStringLiteral("InsertBillA:") + e.message());
        ErrorMsg = e.message();
        return Currency();
    }
}

bool TMethodAdmin::InsertBillB(int pUser_ID, Currency BillID, Currency CustID, int RowID, const QString& UnitID,
                               int DateIN, int TimeIN, int DateOut, int TimeOut, int Freq, int RateType, Currency Rate,
                               Currency Cost, Currency RateExtraDay, Currency RateDecreasedDay, bool CheckedOut)
{
    using namespace Method_Admin_BillsImpl;
    Q_UNUSED(RowID);
    Q_UNUSED(CheckedOut);
    try {
        SqliteConnection& db = Conn().Db();
        SqliteTransaction tx(db);
        // Lines are numbered after the bill's last one, so that a caller's
        // number can never collide with an existing line.
        const QVariant last = db.scalar(QStringLiteral("SELECT Max(Row_id) FROM Bills_b WHERE Bill_id = ?"), {Id(BillID)});
        const qint64 row = (last.isNull() ? 0 : last.toLongLong()) + 1;
        db.execute(QStringLiteral("Insert Into Bills_b ( Bill_id,  Row_id,  Cust_id,  Unit_id,  Date_in,  Date_inH, "
                                  "Time_in,  Date_out, Date_outH, Time_Out,  Rate_type,  Rate,  Rate_Extra_Day,  "
                                  "Rate_Decreased_Day,  Freq,  Cost,  Checked_out, User_id) Values "
                                  "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)"),
                   {Id(BillID), row, Id(CustID), UnitID, DateIN, ConvertCalendar(DateIN), TimeIN, DateOut,
                    ConvertCalendar(DateOut), TimeOut, RateType, Amount(Rate), Amount(RateExtraDay),
                    Amount(RateDecreasedDay), Freq, Amount(Cost), pUser_ID});
        tx.commit();
        return true;
    } catch (const Exception& e) {
        AppendLogLine(QStringLiteral("InsertBillB:") + e.message());
        ErrorMsg = e.message();
        return false;
    }
}

void TMethodAdmin::ReCalcBill(Currency Bill_id, Currency vDisc, const QString& vDiscReason)
{
    using namespace Method_Admin_BillsImpl;
    using Method_Admin_Money::RawSum;
    using Method_Admin_Money::RawSumOf;
    Q_UNUSED(vDiscReason);
    AppendLogLine(QStringLiteral("ReCalcBill (") + Bill_id.toString() + QStringLiteral("):")
                  + IntDateToStr(DateToInt(Context().Clock.now().date())));
    SqliteConnection& db = Conn().Db();
    SqliteTransaction tx(db);
    const QVariantList key{Id(Bill_id)};
    Currency cost =
        RawSumOf(db.scalar(QStringLiteral("SELECT %1 FROM Bills_b WHERE Bill_id = ?").arg(RawSum(QStringLiteral("Cost"))), key));
    cost += RawSumOf(
        db.scalar(QStringLiteral("SELECT %1 FROM Bills_c WHERE Bill_id = ?").arg(RawSum(QStringLiteral("Qty * Cost"))), key));
    // The bill's ordinary vouchers; insurance vouchers (types 5 to 8) and
    // deleted ones do not pay it.
    const SqlResult paid = db.query(QStringLiteral("SELECT %1, %2 FROM Vouchers WHERE Bill_id = ? And (Deleted=0) And (%3)")
                                        .arg(RawSum(QStringLiteral("Credits")), RawSum(QStringLiteral("Debits")),
                                             VoucherTypes::SqlSet(VoucherTypes::LedgerTypes())),
                                    key);
    const Currency credits = RawSumOf(paid.rows.value(0).value(0)) - RawSumOf(paid.rows.value(0).value(1));
    db.execute(QStringLiteral("Update Bills_a Set Total_cost = ?, Special_disc = ?, Credits = ? Where Bill_id = ?"),
               {Amount(cost - vDisc), Amount(vDisc), Amount(credits), Id(Bill_id)});
    tx.commit();
}

void RegisterMethodAdminBills(RpcDispatcher& d)
{
    RegisterMethodAdmin(d, QStringLiteral("InsertBillA"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(7);
        Currency billId;
        const Currency result = self.InsertBillA(a.at(0).toInt(), billId, a.at(1).toCurrency(), a.at(2).toInt(),
                                                 a.at(3).toBool(), a.at(4).toCurrency(), a.at(5).toCurrency(),
                                                 a.at(6).toBool());
        return RpcResult(RpcValue::fromCurrency(result), {RpcValue::fromCurrency(billId)});
    });
    RegisterMethodAdmin(d, QStringLiteral("InsertBillB"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(16);
        return RpcResult(self.InsertBillB(a.at(0).toInt(), a.at(1).toCurrency(), a.at(2).toCurrency(),
                                          a.at(3).toInt(), ServerWire::Plain(a, 4), a.at(5).toInt(), a.at(6).toInt(),
                                          a.at(7).toInt(), a.at(8).toInt(), a.at(9).toInt(), a.at(10).toInt(),
                                          a.at(11).toCurrency(), a.at(12).toCurrency(), a.at(13).toCurrency(),
                                          a.at(14).toCurrency(), a.at(15).toBool()));
    });
    RegisterMethodAdmin(d, QStringLiteral("ReCalcBill"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(3);
        self.ReCalcBill(a.at(0).toCurrency(), a.at(1).toCurrency(), ServerWire::Plain(a, 2));
        return RpcResult();
    });
}
