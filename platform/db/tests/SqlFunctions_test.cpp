/*
 * Runs the collation and the SQL functions through real queries and compares the answers with
 * fixed ones: text comparison and LIKE, printf, the time and date texts of the reports, and exact
 * sums of money. The fixture registers nothing itself; opening the connection is enough for the
 * queries to find the functions. GoogleTest builds a new fixture for each test, so each one starts
 * with its own in-memory database and table U, and tables a test adds do not reach the next.
 */
#include "Currency.h"
#include "ReportFunctions.h"
#include "SqliteConnection.h"
#include "T11_Dates.h"

#include <gtest/gtest.h>

namespace SqlFunctionsTest {

class SqlFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.openInMemory();
        // The collation is set on the column, so the comparisons and the unique index use it
        // without naming it. 'bakr' is inserted after 'Zaid', so a sorted result cannot come from
        // the order of insertion.
        db.executeScript(QStringLiteral(
            "CREATE TABLE U (Id INT NOT NULL PRIMARY KEY, Name TEXT NOT NULL COLLATE ARABIC_CI_AI, Code INT) STRICT;"
            "CREATE UNIQUE INDEX U_K1 ON U (Name);"
            "INSERT INTO U VALUES (1, 'Admin', 12), (2, 'احمد', 120), (3, 'Zaid', 1234), (4, 'bakr', 212), (5, 'علي', 1);"));
    }
    // The condition is pasted into the SQL as it stands, so quotes and wildcards in it are SQL's
    // own.
    qlonglong count(const QString& where)
    {
        return db.scalar(QStringLiteral("SELECT count(*) FROM U WHERE ") + where).toLongLong();
    }
    SqliteConnection db;
};

TEST_F(SqlFunctionsTest, CollationDrivesEqualityIndexesAndOrder)
{
    EXPECT_EQ(count(QStringLiteral("Name = 'admin'")), 1);
    EXPECT_EQ(count(QStringLiteral("Name = 'أحمد'")), 1);
    EXPECT_EQ(count(QStringLiteral("Name = 'أَحْمَد'")), 1);
    EXPECT_EQ(count(QStringLiteral("Name IN ('ADMIN', 'ZAID')")), 2);
    // The unique index sees 'ADMIN' as a duplicate of 'Admin'.
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO U VALUES (9, 'ADMIN', 0)")), EDatabaseError);
    // Row 2 holds the name without the hamza. Id 9 is free in both inserts, so the primary key
    // cannot be what refuses them.
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO U VALUES (9, 'أحمد', 0)")), EDatabaseError);
    const SqlResult r = db.query(QStringLiteral("SELECT Name FROM U ORDER BY Name"));
    QStringList names;
    for (const auto& row : r.rows)
        names << row[0].toString();
    // Byte order would put 'Zaid' before 'bakr', since ASCII capitals come before small letters.
    // Under the collation case does not count, and the Arabic names follow the Latin ones.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Admin"), QStringLiteral("bakr"), QStringLiteral("Zaid"),
                                  QStringLiteral("احمد"), QStringLiteral("علي")}));
    // Rows 1, 3 and 4 remain. By bytes 'bakr' would be the greatest, so 'Zaid' shows that max
    // follows the column's collation too.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT max(Name) FROM U WHERE Id < 5 AND Id <> 2")).toString(), QStringLiteral("Zaid"));
}

// printf answers what SQLite's own does, except that a result too long for a
// value is an error, where SQLite's own answers NULL as if it were a value.
TEST_F(SqlFunctionsTest, PrintfIsSqlitesOwnButNeverAnswersNullForAFailure)
{
    // The null QVariant stands for SQL NULL, the right answer to a NULL format. In the %q case the
    // doubled quote in the literal is SQL's escape: %q receives it's and doubles the quote itself,
    // while %w doubles the double quote.
    const struct {
        const char* sql;
        QVariant expected;
    } cases[] = {
        {"SELECT printf('%5.2f|%d|%s|%c|%%', 3.14159, 42, 'x', 'yz')", QStringLiteral(" 3.14|42|x|y|%")},
        {"SELECT format('%q / %w', 'it''s', 'a\"b')", QStringLiteral("it''s / a\"\"b")},
        {"SELECT printf('%s-%s', Name, Code) FROM U WHERE Id = 3", QStringLiteral("Zaid-1234")},
        {"SELECT printf('%.*c', 3, 'x')", QStringLiteral("xxx")},
        {"SELECT printf(NULL, 1)", QVariant()},
        {"SELECT printf('no arguments')", QStringLiteral("no arguments")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db.scalar(QString::fromUtf8(c.sql)), c.expected) << c.sql;
    // The length grows in three ways: by a precision taken from an argument, by a field width, and
    // by joining two arguments of 3,000,000 hex digits each. In the last, a printf that answered
    // NULL would make IS NULL return 1 and the query succeed, which the test counts as a failure.
    for (const char* sql : {"SELECT length(printf('%.*c', 300000000, 'x'))", "SELECT format('%5000000d', 1)",
                            "SELECT printf('%s%s', hex(zeroblob(1500000)), hex(zeroblob(1500000))) IS NULL"}) {
        try {
            const QVariant v = db.scalar(QString::fromUtf8(sql));
            // Reached only when the query raised no error, so any answer at all is a failure.
            ADD_FAILURE() << sql << " answered " << v.toString().toStdString();
        } catch (const SqliteError& e) {
            // The text is checked so that an error with another cause, such as a misspelt
            // function, does not pass.
            EXPECT_TRUE(e.message().contains(QLatin1String("too big"))) << sql << ": " << e.message().toStdString();
        }
    }
}

TEST_F(SqlFunctionsTest, LikeIsTheBracketedOneOnTextAndNumbers)
{
    EXPECT_EQ(count(QStringLiteral("Name LIKE 'ad%'")), 1);
    EXPECT_EQ(count(QStringLiteral("Name LIKE '[a-c]%'")), 2);      // Admin and bakr, not Zaid
    // Only 'Admin' is left out, because the set ignores case; the two Arabic names count among the
    // four.
    EXPECT_EQ(count(QStringLiteral("Name LIKE '[^a]%'")), 4);
    EXPECT_EQ(count(QStringLiteral("Name NOT LIKE '%a%'")), 2);     // the two Arabic names
    EXPECT_EQ(count(QStringLiteral("Name LIKE 'أحم%'")), 1);
    EXPECT_EQ(count(QStringLiteral("Code LIKE '12%'")), 3);         // 12, 120, 1234; not 212
    // The escape makes % literal, so only a name equal to 'a%' would match, and the table has
    // none.
    EXPECT_EQ(count(QStringLiteral("Name LIKE 'a!%' ESCAPE '!'")), 0);
    // NULL LIKE '%' is NULL, and WHERE keeps only rows whose condition is true, so the count is 0
    // and not 5.
    EXPECT_EQ(count(QStringLiteral("NULL LIKE '%'")), 0);
    EXPECT_THROW(count(QStringLiteral("Name LIKE 'a' ESCAPE 'xy'")), EDatabaseError);
}

// The value is hours and minutes as one number for sp_IntToTimeStr (1430 is 14:30) and minutes
// since midnight for sp_MinIndexToTimeStr (810 = 13 × 60 + 30). showAm asks for the 12-hour form
// with a letter, and rightLeft picks a Latin (0) or Arabic (1) letter.
struct TimeCase {
    const char* function;
    qint64 value, showAm, rightLeft;
    const char* expected; // nullptr: NULL
};

TEST_F(SqlFunctionsTest, ReportFunctionsGiveTheSystemsTexts)
{
    // A value of 0 gives an empty text, so midnight is not shown as a time. Hour 0 stays 00 in the
    // 12-hour form, and 12 stays 12. A rightLeft of 2 has no letter and gives NULL, but only when
    // a letter is wanted: with showAm 0 it still gives 14:30.
    const TimeCase cases[] = {
        {"sp_IntToTimeStr", 1430, 1, 0, "02:30p"},
        {"sp_IntToTimeStr", 1430, 0, 0, "14:30"},
        {"sp_IntToTimeStr", 45, 0, 0, "00:45"},
        {"sp_IntToTimeStr", 0, 0, 0, ""},
        {"sp_IntToTimeStr", -5, 1, 0, ""},
        {"sp_IntToTimeStr", 1200, 1, 0, "12:00p"},
        {"sp_IntToTimeStr", 30, 1, 0, "00:30a"},
        {"sp_IntToTimeStr", 1430, 1, 1, "02:30م"},
        {"sp_IntToTimeStr", 930, 1, 1, "09:30ص"},
        {"sp_IntToTimeStr", 1430, 1, 2, nullptr},
        {"sp_IntToTimeStr", 1430, 0, 2, "14:30"},
        {"sp_MinIndexToTimeStr", 90, 0, 0, "01:30"},
        {"sp_MinIndexToTimeStr", 810, 1, 0, "01:30p"},
        {"sp_MinIndexToTimeStr", 0, 1, 0, ""},
    };
    for (const TimeCase& c : cases) {
        // A function name cannot be a bound parameter, so it goes into the SQL text; the three
        // values are bound.
        const QVariant v = db.scalar(QStringLiteral("SELECT %1(?, ?, ?)").arg(QLatin1String(c.function)),
                                     {c.value, c.showAm, c.rightLeft});
        // toString() gives an empty text for NULL as well, so the two answers need separate
        // checks.
        if (c.expected)
            EXPECT_EQ(v.toString(), QString::fromUtf8(c.expected)) << c.function << " " << c.value;
        else
            EXPECT_TRUE(v.isNull()) << c.function << " " << c.value;
    }
    // Days count from Saturday as 1 to Friday as 7; a day or language outside the known ones gives
    // an empty text. An unknown date layout, such as 5, gives the bare digits.
    const struct { const char* sql; const char* expected; } texts[] = {
        {"SELECT IntToDateStr(20140315, 0)", "15/03/2014"},
        {"SELECT IntToDateStr(20140315, 1)", "2014/03/15"},
        {"SELECT IntToDateStr(20140315, 5)", "20140315"},
        {"SELECT DayName(1, 0)", "Saturday"},
        {"SELECT DayName(7, 1)", "الجمعة"},
        {"SELECT DayName(8, 0)", ""},
        {"SELECT DayName(3, 2)", ""},
        {"SELECT DateDayNo(20140315, 0)", "1"},   // a Saturday
        {"SELECT DateDayNo(20140321, 0)", "7"},   // a Friday
        {"SELECT DateDayName(20140316, 0, 0)", "Sunday"},
        {"SELECT DateDayName(20140316, 0, 1)", "الاحد"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(db.scalar(QString::fromUtf8(t.sql)).toString(), QString::fromUtf8(t.expected)) << t.sql;
    // 31 February has no weekday: the answer is NULL, not that of a day carried over into March.
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT DateDayNo(20140231, 0)")).isNull());
    // A Hijri date takes the weekday of its Gregorian day: 1 Ramadan 1445 is
    // Sunday 10 March 2024 in the system's tabular calendar.
    int d = 1, m = 9, y = 1445;
    // The three variables are replaced in place by the Gregorian date, and the second query below
    // builds 20240310 from them.
    HijriToGregorian(d, m, y);
    const QDate g(y, m, d);
    ASSERT_EQ(g, QDate(2024, 3, 10));
    const int expected = 2;
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT DateDayNo(14450901, 1)")).toInt(), expected);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT DateDayNo(?, 0)"), {y * 10000 + m * 100 + d}).toInt(), expected);
    // Hijri years have twelve months of at most 30 days, so month 13 here and day 31 below name no
    // day.
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT DateDayNo(14451301, 1)")).isNull());
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT DateDayNo(14450931, 1)")).isNull());
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT IntToDateStr(NULL, 0)")).isNull());
}

} // namespace SqlFunctionsTest

namespace SqlFunctionsTest {

// Money summed in SQL is exact: each value an amount of four decimals, added
// in whole ten-thousandths; a damage counted by the ledgers' rule (its exact
// product rounded half to even). Floating point gives 99.9999 for two damages
// of 33.3333 × 1.5 that were posted as 50 each, and loses a ten-thousandth
// over a long column of small amounts.
TEST_F(SqlFunctionsTest, MoneyIsSummedExactlyAndADamageIsItsRoundedProduct)
{
    // Contract 2 has a damage without a cost, to show that the sum skips NULL. The recursive query
    // fills M with 10,000 rows of 0.1, whose exact sum is 1000.
    db.executeScript(QStringLiteral(
        "CREATE TABLE D (Contract_id INT, Cost REAL, Qty REAL) STRICT;"
        "INSERT INTO D VALUES (1, 33.3333, 1.5), (1, 33.3333, 1.5), (2, 12.3457, 1.5), (2, NULL, 2), (3, 0.0001, 1);"
        "CREATE TABLE M (Amount REAL) STRICT;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO M SELECT 0.1 FROM n;"));
    // Compares amounts as Currency text, so the last bits of the double that SQL returns do not
    // matter.
    const auto money = [&](const QString& sql) { return Currency::fromDouble(db.scalar(sql).toDouble()).toString(); };
    // An exact half goes to the even last digit: 18.51855 lies between 18.5185 and 18.5186 and
    // goes up, while 18.51825 lies between 18.5182 and 18.5183 and goes down. Plain rounding up of
    // halves would give 18.5183 for the second, so that case tells the two rules apart.
    const struct {
        const char* sql;
        const char* value;  // nullptr: Null
    } cases[] = {
        {"SELECT MoneySum(DamageAmount(Cost, Qty)) FROM D WHERE Contract_id = 1", "100"},
        {"SELECT DamageAmount(33.3333, 1.5)", "50"},            // 49.99995: half to even
        {"SELECT DamageAmount(12.3457, 1.5)", "18.5186"},        // 18.51855
        {"SELECT DamageAmount(12.3455, 1.5)", "18.5182"},        // 18.51825
        {"SELECT DamageAmount(-33.3333, 1.5)", "-50"},
        {"SELECT DamageAmount(Cost, Qty) FROM D WHERE Cost IS NULL", nullptr},
        {"SELECT MoneySum(DamageAmount(Cost, Qty)) FROM D WHERE Contract_id = 2", "18.5186"},  // the Null left out
        {"SELECT MoneySum(Amount) FROM M", "1000"},
        {"SELECT MoneySum(Amount) FROM M WHERE Amount < 0", nullptr},  // nothing to sum, as Sum
        {"SELECT MoneySum(5)", "5"},
        {"SELECT MoneySum(Cost - Qty) FROM D WHERE Contract_id = 3", "-0.9999"},
    };
    for (const auto& c : cases) {
        const QVariant v = db.scalar(QString::fromLatin1(c.sql));
        if (!c.value)
            EXPECT_TRUE(v.isNull()) << c.sql;
        else
            EXPECT_EQ(money(QString::fromLatin1(c.sql)), QString::fromLatin1(c.value)) << c.sql;
    }
    // Grouped, as the board reads every contract's damages at once.
    const SqlResult r = db.query(QStringLiteral(
        "SELECT Contract_id, MoneySum(DamageAmount(Cost, Qty)) FROM D GROUP BY Contract_id ORDER BY Contract_id"));
    ASSERT_EQ(r.rows.size(), 3);
    EXPECT_EQ(Currency::fromDouble(r.rows[0][1].toDouble()), Currency(100));
    // What is no amount, or a sum no exact figure can carry, is an error, never a rounded figure.
    EXPECT_THROW(db.scalar(QStringLiteral("SELECT MoneySum('abc')")), EDatabaseError);
    EXPECT_THROW(db.scalar(QStringLiteral("SELECT DamageAmount('x', 1)")), EDatabaseError);
    // One such amount is 9 × 10^18 ten-thousandths, which still fits a signed 64-bit integer
    // (about 9.2 × 10^18). The second row already takes the sum past it, so it is the adding that
    // must be refused.
    EXPECT_THROW(db.scalar(QStringLiteral("SELECT MoneySum(900000000000000) FROM M")), EDatabaseError);
}

} // namespace SqlFunctionsTest
