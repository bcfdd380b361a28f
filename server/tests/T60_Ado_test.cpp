// Tx60AdoQuery: the statement assembled from its parts, and the query over a
// connection: its rows, its current row and the sum of a column.
#include "T60_Ado.h"

#include "Errors.h"
#include "SqliteConnection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Fills the public SQL parts of a Tx60AdoQuery and compares the text BuildSQL makes of them, then
// runs such a statement on a temporary SQLite database. The calls there go in working order:
// parts, BuildSQL, Parameters, Open, then Next until Eof.
TEST(T60AdoTest, BuildSqlJoinsTheParts)
{
    // A blank where or order part adds no clause, not even a bare keyword. CRLF becomes LF, and a
    // part that already ends in a newline gets no second one.
    struct Case {
        const char* select;
        const char* where;
        const char* order;
        const char* sql;
    } const cases[] = {
        {"SELECT * FROM Bills_a", "Posted=0", "Bill_id", "SELECT * FROM Bills_a\n Where Posted=0\n Order By Bill_id\n"},
        {"SELECT * FROM Bills_a", "", "", "SELECT * FROM Bills_a\n"},
        {"SELECT * FROM Bills_a", "   ", "Bill_id", "SELECT * FROM Bills_a\n Order By Bill_id\n"},
        {"SELECT *\r\nFROM Bills_a\n", "A=1 And\nB=2", "", "SELECT *\nFROM Bills_a\n Where A=1 And\nB=2\n"},
    };
    for (const Case& c : cases) {
        Tx60AdoQuery q;
        q._SQLSelect = QString::fromLatin1(c.select);
        q._SQLWhere = QString::fromLatin1(c.where);
        q._SQLOrder = QString::fromLatin1(c.order);
        q.BuildSQL();
        EXPECT_EQ(q.SQL(), QString::fromLatin1(c.sql)) << c.select;
    }
    // A blank select part leaves the text there was.
    Tx60AdoQuery q;
    q.setSQL(QStringLiteral("SELECT 1"));
    q._SQLSelect = QStringLiteral("  ");
    q._SQLWhere = QStringLiteral("A=1");
    q.BuildSQL();
    // The where part is dropped along with the blank select, so no "Where A=1" is added to the old
    // text.
    EXPECT_EQ(q.SQL(), QStringLiteral("SELECT 1\n"));
    EXPECT_FALSE(q.About().isEmpty());
}

TEST(T60AdoTest, OpenWalkAndCalcFieldSumKeepTheCurrentRow)
{
    // Declared before db and q, so it is destroyed last, after the database file's users are gone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SqliteConnection db;
    db.open(dir.filePath(QStringLiteral("q.db")), SqliteConnection::OpenMode::ReadWriteCreate);
    db.execute(QStringLiteral("CREATE TABLE Vouchers (Voucher_id INTEGER, Pay_method INTEGER, Credits REAL, Remarks TEXT)"));
    db.execute(QStringLiteral("INSERT INTO Vouchers VALUES (1, 0, 100.25, 'a'), (2, 1, 50, NULL), (3, 0, 0.5, 'c'), "
                              "(4, 0, NULL, 'd')"));
    Tx60AdoQuery q(&db);
    EXPECT_EQ(q.CalcFieldSum(QStringLiteral("Credits")), 0.0);  // closed
    q._SQLSelect = QStringLiteral("SELECT Voucher_id, Credits FROM Vouchers");
    q._SQLWhere = QStringLiteral("Pay_method = ?");
    q._SQLOrder = QStringLiteral("Voucher_id DESC");
    q.BuildSQL();
    q.Parameters = {0};
    q.Open();
    ASSERT_EQ(q.RecordCount(), 3);
    // Pay_method 0 keeps vouchers 1, 3 and 4, and the descending order puts 4 first.
    EXPECT_EQ(q.FieldValue(QStringLiteral("Voucher_id")).toInt(), 4);
    q.Next();
    // 100.25 + 0.5, with voucher 4's NULL adding nothing. All rows count, although the current row
    // is already the second.
    EXPECT_DOUBLE_EQ(q.CalcFieldSum(QStringLiteral("Credits")), 100.75);
    EXPECT_EQ(q.CalcFieldSum(QStringLiteral("Remarks")), 0.0);  // not a column of the query
    EXPECT_EQ(q.FieldValue(QStringLiteral("Voucher_id")).toInt(), 3);  // the walk did not move it
    q.Next();
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_THROW(q.FieldValue(QStringLiteral("Remarks")), EDatabaseError);

    // A statement that fails leaves the query closed.
    q._SQLWhere = QStringLiteral("No_such_column = 1");
    q.BuildSQL();
    // q is still open from the walk, so the failed Open must also drop the earlier rows.
    EXPECT_THROW(q.Open(), Exception);
    EXPECT_FALSE(q.Active());
    Tx60AdoQuery unconnected;
    unconnected.setSQL(QStringLiteral("SELECT 1"));
    EXPECT_THROW(unconnected.Open(), EDatabaseError);
}
