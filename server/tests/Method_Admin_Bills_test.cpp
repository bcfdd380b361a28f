// The bill methods through the wire: on this database, which has no bill
// tables, each refuses through its own channel and changes nothing; on a
// database that carries them, headers, lines and the recalculation.

#include "InProcessServer.h"

#include "Errors.h"
#include "RpcChannel.h"
#include "T11_Dates.h"

namespace Method_Admin_BillsTest {

// Calls the bill methods by name over the RPC channel and reads the tables back with plain SQL on
// the database thread. Every test starts logged in. The refusal test works on the schema as it
// stands, while the others must call AddBillTables first or they would meet the same refusals. The
// insert helpers send some values that must not end up in the row, so comparing the stored row
// with the arguments shows what the server sets itself.
class BillsTest : public ServerTestSupport::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        Login();
    }

    // The tables of an older database that kept bills.
    void AddBillTables()
    {
        server->Execute(QStringLiteral(
            "CREATE TABLE Bills_a (Bill_id INTEGER, Bill_date INTEGER, Bill_dateH INTEGER, Cust_id INTEGER, "
            "Checked_out INTEGER, Total_cost REAL, Credits REAL, Deleted INTEGER, User_id INTEGER, Special_disc REAL)"));
        server->Execute(QStringLiteral(
            "CREATE TABLE Bills_b (Bill_id INTEGER, Row_id INTEGER, Cust_id INTEGER, Unit_id TEXT, Date_in INTEGER, "
            "Date_inH INTEGER, Time_in INTEGER, Date_out INTEGER, Date_outH INTEGER, Time_Out INTEGER, "
            "Rate_type INTEGER, Rate REAL, Rate_Extra_Day REAL, Rate_Decreased_Day REAL, Freq INTEGER, Cost REAL, "
            "Checked_out INTEGER, User_id INTEGER)"));
        server->Execute(QStringLiteral("CREATE TABLE Bills_c (Bill_id INTEGER, Qty REAL, Cost REAL)"));
        // A voucher is tied to a bill through this column. The recalculation test fills it to say
        // which payments belong to which bill.
        server->Execute(QStringLiteral("ALTER TABLE Vouchers ADD COLUMN Bill_id INT"));
    }

    // Sends 999, 55 and two true flags that the stored header must not show. The leading 2 is what
    // comes back as User_id.
    RpcReply InsertBillA(int cust, int date)
    {
        return channel->call(QStringLiteral("TMethodAdmin.InsertBillA"),
                             {2, RpcValue::fromCurrency(Currency(cust)), date, true,
                              RpcValue::fromCurrency(Currency(999)), RpcValue::fromCurrency(Currency(55)), true});
    }
    // The row number is sent too, but the server picks its own. After the two times come Freq (3)
    // and then Rate_type (1), the reverse of their order in the table. A refusal arrives as a
    // False result, not as an exception.
    bool InsertBillB(int bill, const QString& unit, Currency cost, int rowId = 1)
    {
        const auto c = [](Currency v) { return RpcValue::fromCurrency(v); };
        return channel
            ->call(QStringLiteral("TMethodAdmin.InsertBillB"),
                   {2, c(Currency(bill)), c(Currency(4)), rowId, unit, 20150307, 1015, 20150310, 930, 3, 1,
                    c(Currency::fromString(QStringLiteral("100.25"))), c(cost), c(Currency(20)), c(Currency(5)), true})
            .resultValue()
            .toBool();
    }
    // The reply carries no result to look at, so a failure shows only as the exception that the
    // call throws.
    void ReCalcBill(int bill, Currency disc)
    {
        channel->call(QStringLiteral("TMethodAdmin.ReCalcBill"),
                      {RpcValue::fromCurrency(Currency(bill)), RpcValue::fromCurrency(disc), QStringLiteral("loyal")});
    }
    // Flattens a result to one string, with spaces between values, "; " between rows and "null"
    // for NULL, so that a whole table state can be compared at once.
    QString Row(const QString& sql)
    {
        SqlResult r;
        // The lambda fills the local r by reference, so the query must be finished on the database
        // thread before the loop below reads it.
        server->container.RunOnDatabaseThread([&] { r = server->dm.Conn.Db().query(sql); });
        QStringList rows;
        for (const QVariantList& row : r.rows) {
            QStringList values;
            for (const QVariant& v : row)
                values << (v.isNull() ? QStringLiteral("null") : v.toString());
            rows << values.join(QLatin1Char(' '));
        }
        return rows.join(QStringLiteral("; "));
    }
    // The inner ORDER BY keeps the names in a fixed order, so two snapshots differ only if
    // something was added or removed.
    QString TableNames()
    {
        return Row(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sqlite_schema ORDER BY name)"));
    }
};

TEST_F(BillsTest, OnThisSchemaEachMethodRefusesThroughItsOwnChannelAndWritesNothing)
{
    const QString tables = TableNames();
    const QString vouchers = Row(QStringLiteral("SELECT Count(*) FROM Vouchers"));

    const RpcReply a = InsertBillA(4, 20150307);
    // A refused header insert still returns a normal reply holding a zero amount. The reason has
    // to be fetched separately through ErrorMessage.
    EXPECT_EQ(a.resultValue().toCurrency(), Currency());
    EXPECT_TRUE(admin->ErrorMessage().contains(QStringLiteral("Bills_a"))) << admin->ErrorMessage().toStdString();

    EXPECT_FALSE(InsertBillB(1, QStringLiteral("T-12"), Currency(300)));
    EXPECT_TRUE(admin->ErrorMessage().contains(QStringLiteral("Bills_b"))) << admin->ErrorMessage().toStdString();

    // ReCalcBill has no result: its failure is an error reply.
    try {
        ReCalcBill(1, Currency(50));
        ADD_FAILURE() << "ReCalcBill did not refuse";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Bills_b"))) << e.message().toStdString();
    }
    EXPECT_EQ(TableNames(), tables);
    EXPECT_EQ(Row(QStringLiteral("SELECT Count(*) FROM Vouchers")), vouchers);
}

TEST_F(BillsTest, NewHeadersAreNumberedAndStartEmpty)
{
    AddBillTables();
    const RpcReply first = InsertBillA(4, 20150307);
    EXPECT_EQ(first.resultValue().toCurrency(), Currency(1));
    EXPECT_EQ(first.outValue(0).toCurrency(), Currency(1));
    // The second date is given in the other calendar. It is stored in Bill_date as given, and its
    // conversion goes into Bill_dateH, so the conversion works in both directions.
    EXPECT_EQ(InsertBillA(5, 14360516).resultValue().toCurrency(), Currency(2));
    // Checked_out, Total_cost, Credits and Deleted start at 0 whatever the
    // arguments say; the H column holds the date in the other calendar.
    EXPECT_EQ(Row(QStringLiteral("SELECT Bill_id, Bill_date, Bill_dateH, Cust_id, Checked_out, Total_cost, Credits, "
                                 "Deleted, User_id FROM Bills_a ORDER BY Bill_id")),
              QStringLiteral("1 20150307 %1 4 0 0 0 0 2; 2 14360516 %2 5 0 0 0 0 2")
                  .arg(ConvertCalendar(20150307))
                  .arg(ConvertCalendar(14360516)));
}

TEST_F(BillsTest, LinesAreNumberedAfterTheBillsLastLineAndKeepTheirTextAsGiven)
{
    AddBillTables();
    EXPECT_TRUE(InsertBillB(1, QStringLiteral("T-12"), Currency(100), 7));
    // The apostrophe would end an SQL text literal early if the unit were pasted into the
    // statement. Both lines of bill 1 ask for row 7 and get 1 and 2, and bill 2 starts again at 1.
    EXPECT_TRUE(InsertBillB(1, QStringLiteral("O'Brien's truck"), Currency(200), 7));
    EXPECT_TRUE(InsertBillB(2, QStringLiteral("T-14"), Currency(80)));
    EXPECT_EQ(Row(QStringLiteral("SELECT Bill_id, Row_id, Unit_id, Cost FROM Bills_b ORDER BY Bill_id, Row_id")),
              QStringLiteral("1 1 T-12 100; 1 2 O'Brien's truck 200; 2 1 T-14 80"));
    // The sent values differ from column to column, so swapped parameters would show: Freq must
    // read 3 and Rate_type 1. Checked_out is 0 although true was sent.
    EXPECT_EQ(Row(QStringLiteral("SELECT Cust_id, Date_in, Date_inH, Time_in, Date_out, Time_Out, Rate_type, Rate, "
                                 "Rate_Extra_Day, Rate_Decreased_Day, Freq, Checked_out, User_id FROM Bills_b "
                                 "WHERE Row_id = 1 AND Bill_id = 1")),
              QStringLiteral("4 20150307 %1 1015 20150310 930 1 100.25 20 5 3 0 2").arg(ConvertCalendar(20150307)));
}

TEST_F(BillsTest, RecalculationTakesLinesExtrasDiscountAndOrdinaryPayments)
{
    AddBillTables();
    // Bill 2 is the control. Its sevens must survive, although it has a line, an extra and a
    // payment of its own.
    server->Execute(QStringLiteral("INSERT INTO Bills_a (Bill_id, Total_cost, Credits, Special_disc) VALUES (1, 0, 0, 0), "
                                   "(2, 7, 7, 7)"));
    server->Execute(QStringLiteral("INSERT INTO Bills_b (Bill_id, Row_id, Cost) VALUES (1, 1, 100), (1, 2, 200), (2, 1, 999)"));
    server->Execute(QStringLiteral("INSERT INTO Bills_c (Bill_id, Qty, Cost) VALUES (1, 2, 25), (2, 1, 999)"));
    // Paid: 120 + 30.5 - 20; the deleted voucher, the insurance voucher and
    // another bill's voucher do not count.
    server->Execute(QStringLiteral(
        "INSERT INTO Vouchers (Voucher_type, Voucher_id, Bill_id, Credits, Debits, Deleted) VALUES "
        "(0, 1, 1, 120, 0, 0), (0, 2, 1, 30.5, 0, 0), (1, 3, 1, 0, 20, 0), (0, 4, 1, 500, 0, 1), "
        "(5, 5, 1, 70, 0, 0), (0, 6, 2, 40, 0, 0)"));
    ReCalcBill(1, Currency(50));
    EXPECT_EQ(Row(QStringLiteral("SELECT Bill_id, Total_cost, Special_disc, Credits FROM Bills_a ORDER BY Bill_id")),
              QStringLiteral("1 300 50 130.5; 2 7 7 7"));
}

} // namespace Method_Admin_BillsTest
