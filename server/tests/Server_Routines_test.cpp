/*
 * Checks the server's conversion, criteria and lookup helpers by calling them directly, without
 * starting a server process. The plain conversions need no fixture; the lookups run on a small
 * in-memory table. Results come back through reference arguments, so the tests reuse one variable
 * and watch whether a call overwrites it or leaves it alone.
 */
#include "ServerTestSupport.h"

#include "Server_Routines.h"

namespace Server_RoutinesTest {

TEST(ServerRoutines, ConversionsAndCriteria)
{
    EXPECT_EQ(DateToSQLText(true, QDate(2015, 3, 7)), QStringLiteral("#2015-3-7#"));
    EXPECT_EQ(DateToSQLText(false, QDate(2015, 3, 7)), QStringLiteral("2015-3-7"));
    // 9 * 10000 + 5 * 100 + 3 = 90503; a null time must give 0.
    EXPECT_EQ(TimeToIntHHMMSS(QTime(9, 5, 3)), 90503);
    EXPECT_EQ(TimeToIntHHMMSS(QTime()), 0);
    QString criteria;
    // A name of blanks only counts as no table, so the fields get no prefix.
    PeriodCriteria(2015, 3, QStringLiteral("  "), criteria);
    EXPECT_EQ(criteria, QStringLiteral("(Year_id=2015) And (Month_id=3)"));
    PeriodCriteria(2015, 12, QStringLiteral("Cust_ledger"), criteria);
    EXPECT_EQ(criteria, QStringLiteral("(Cust_ledger.Year_id=2015) And (Cust_ledger.Month_id=12)"));
}

class LookupsOnTest : public ServerTestSupport::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        db.openInMemory();
        db.executeScript(QStringLiteral("CREATE TABLE Calls (Call_id INTEGER, Code TEXT, Flag BLOB);"
                                        "INSERT INTO Calls VALUES (4, 'A9', NULL), (7, 'A8', NULL);"));
    }
    SqliteConnection db;
};

TEST_F(LookupsOnTest, WorkOnAnyConnection)
{
    QVariant v;
    DLookupOn(db, QStringLiteral("Calls"), QStringLiteral("Code"), v, QStringLiteral("Call_id=4"));
    EXPECT_EQ(v.toString(), QStringLiteral("A9"));
    DLookupOn(db, QStringLiteral("Nothing"), QStringLiteral("x"), v, QString());
    // The failed lookup replaces the earlier "A9" with 0.
    EXPECT_EQ(v, QVariant(0));
    EXPECT_EQ(DCountOn(db, QStringLiteral("Calls"), QString()), 2);
    GetNextIDOn(db, QStringLiteral("Calls"), QStringLiteral("Code"), v, QString());
    // The number behind the letter is counted up, so A9 gives A10.
    EXPECT_EQ(v, QVariant(QStringLiteral("A10")));
    GetNextIDOn(db, QStringLiteral("Calls"), QStringLiteral("Call_id"), v, QString());
    EXPECT_EQ(v, QVariant(8.0));
    QVariant untouched(QStringLiteral("kept"));
    // Both rows hold NULL in Flag, so no stored value decides this; the variable must stay as it
    // was.
    GetNextIDOn(db, QStringLiteral("Calls"), QStringLiteral("Flag"), untouched, QString());
    EXPECT_EQ(untouched, QVariant(QStringLiteral("kept")));
    EXPECT_EQ(messages.texts.last(), QStringLiteral("GetNextID error: Unsupported field data type."));
    // Unlike DLookupOn, a missing table throws here.
    EXPECT_THROW(GetNextIDOn(db, QStringLiteral("Nothing"), QStringLiteral("x"), v, QString()), EDatabaseError);

    EXPECT_FALSE(OpenRecordset(db, QStringLiteral("SELECT nope FROM Calls")).has_value());
    EXPECT_TRUE(messages.texts.last().startsWith(QStringLiteral("OpenRecordset: ")));
    EXPECT_TRUE(messages.texts.last().endsWith(QStringLiteral("\r\nSELECT nope FROM Calls")));

    // Closing comes last, since the in-memory database is lost with its connection. A lookup then
    // leaves its result untouched, not 0.
    db.close();
    QVariant before(QStringLiteral("before"));
    DLookupOn(db, QStringLiteral("Calls"), QStringLiteral("Code"), before, QString());
    EXPECT_EQ(before, QVariant(QStringLiteral("before")));
}

} // namespace Server_RoutinesTest
