// The rows of a row-scoped table reach a caller without the rights only
// through the view that stands in for the table, whatever form the statement
// takes: the authorizer names a CTE where it names a view, so a client's text
// may hold no name of the server's objects (nv_…), and past the view only a
// name with the schema's in front (main.Notes) would reach the table.
#include "SqlGuard.h"

#include <gtest/gtest.h>

namespace SqlGuardRowScopeTest {

class SqlGuardRowScope : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.openInMemory();
        db.executeScript(QStringLiteral(
            "CREATE TABLE Notes (User_id INT NOT NULL, Name TEXT NOT NULL, Data TEXT, PRIMARY KEY (User_id, Name));"
            "CREATE TABLE Users (Id INT PRIMARY KEY, Name TEXT, Pass TEXT);"
            "CREATE TABLE Copies (Data TEXT);"
            "INSERT INTO Notes VALUES (0, 'a', 'system'), (2, 'a', 'secret of 2'), (11, 'a', 'mine');"
            "INSERT INTO Users VALUES (2, 'admin', 'secret-hash');"
            "CREATE TEMP VIEW nv_own_Notes AS SELECT * FROM main.Notes WHERE User_id = 0 OR User_id = nv_client_user();"));
        db.setClientUser(11);
        policy.protectedColumns = {{QStringLiteral("Users"), QStringLiteral("Pass")}};
        policy.rowScopedReads = {{QStringLiteral("Notes"), QStringLiteral("nv_own_Notes"), 1, QStringLiteral("User_id"), {}}};
    }
    // What the query gives, every value joined; or "refused".
    QString Read(const QString& sql)
    {
        try {
            SqliteStatement st = SqlGuard::prepareQuery(db, sql, policy);
            QStringList values;
            while (st.next())
                for (int i = 0; i < st.columnCount(); ++i)
                    values << st.value(i).toString();
            return values.join(u',');
        } catch (const SqlRefused&) {
            return QStringLiteral("refused");
        } catch (const SqliteError& e) {
            return QStringLiteral("error ") + e.message().section(u'\r', 0, 0);
        }
    }
    QString Write(const QString& sql)
    {
        try {
            SqlGuard::executeStatements(db, sql, policy);
            return QString();
        } catch (const Exception& e) {
            return e.message();
        }
    }
    QString Copies() { return db.scalar(QStringLiteral("SELECT ifnull(group_concat(Data), '') FROM Copies")).toString(); }
    SqliteConnection db;
    SqlGuardPolicy policy;
};

TEST_F(SqlGuardRowScope, EveryFormOfReadSeesOnlyTheViewsRows)
{
    const struct {
        const char* sql;
        const char* expected;  // the rows the view gives, or "refused"
    } cases[] = {
        {"SELECT group_concat(Data) FROM Notes", "system,mine"},
        {"WITH q AS (SELECT * FROM Notes) SELECT group_concat(Data) FROM q", "system,mine"},
        {"WITH RECURSIVE q AS (SELECT * FROM Notes) SELECT group_concat(Data) FROM q", "system,mine"},
        {"SELECT group_concat(Data) FROM (SELECT * FROM Notes)", "system,mine"},
        {"SELECT (SELECT group_concat(Data) FROM Notes)", "system,mine"},
        {"SELECT group_concat(n.Data) FROM Users AS u JOIN Notes AS n ON 1", "system,mine"},
        {"SELECT group_concat(Data) FROM (WITH q AS (SELECT * FROM Notes) SELECT * FROM q)", "system,mine"},
        {"SELECT group_concat(Data) FROM (WITH Notes AS (SELECT * FROM Notes) SELECT * FROM Notes)",
         "error circular reference: Notes"},
        // Past the view.
        {"SELECT group_concat(Data) FROM main.Notes", "refused"},
        {"WITH q AS (SELECT * FROM main.Notes) SELECT group_concat(Data) FROM q", "refused"},
        {"WITH q AS (SELECT * FROM \"main\" /* */ . [Notes]) SELECT group_concat(Data) FROM q", "refused"},
        {"SELECT group_concat(Data) FROM (WITH Notes AS (SELECT * FROM MAIN.notes) SELECT * FROM Notes)", "refused"},
        // Names of the server's: a CTE named as its view or its trigger would pass for them.
        {"WITH nv_own_Notes AS (SELECT * FROM main.Notes) SELECT group_concat(Data) FROM nv_own_Notes", "refused"},
        {"WITH 'nv_guard_q' AS (SELECT Pass FROM Users) SELECT * FROM nv_guard_q", "refused"},
        {"WITH [NV_guard_q] AS (SELECT Pass FROM Users) SELECT * FROM NV_guard_q", "refused"},
        {"WITH 'nv_guard_q'(p) AS (SELECT Pass FROM Users) SELECT * FROM nv_guard_q", "refused"},
        {"SELECT group_concat(Data) FROM temp.nv_own_Notes", "refused"},
        {"SELECT nv_client_user()", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Read(QString::fromUtf8(c.sql)), QString::fromUtf8(c.expected));
    }
    // Names that only look alike, in comments or inside other words, are the client's.
    for (const char* sql : {"SELECT 'conv_x' AS nv", "SELECT 1 -- nv_x", "/* nv_x */ SELECT 1", "SELECT 1 AS renv_x",
                            "SELECT 'nv_ is a value' || 'nv_x'", "SELECT count(*) FROM Users WHERE Name = 'nv_x'"})
        EXPECT_NE(Read(QString::fromUtf8(sql)), QStringLiteral("refused")) << sql;
}

TEST_F(SqlGuardRowScope, WritesReadTheTableOnlyThroughTheViewOrAsTheirTarget)
{
    // Copied into another table: the view's rows only.
    EXPECT_EQ(Write(QStringLiteral("INSERT INTO Copies WITH q AS (SELECT * FROM Notes) SELECT Data FROM q")), QString());
    EXPECT_EQ(Write(QStringLiteral("INSERT INTO Copies SELECT n.Data FROM Notes AS n JOIN Users ON 1")), QString());
    EXPECT_EQ(Copies(), QStringLiteral("system,mine,system,mine"));
    EXPECT_FALSE(Write(QStringLiteral("INSERT INTO Copies WITH q AS (SELECT * FROM main.Notes) SELECT Data FROM q")).isEmpty());
    // The target of an UPDATE or DELETE is the table itself (the server's
    // triggers judge its rows); its subqueries read through the view.
    EXPECT_EQ(Write(QStringLiteral("UPDATE Notes SET Data = (SELECT count(*) FROM Notes) WHERE User_id = 11")), QString());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Data FROM Notes WHERE User_id = 11")).toString(), QStringLiteral("2"));
    EXPECT_EQ(Write(QStringLiteral("WITH q AS (SELECT 11 AS u) DELETE FROM Notes WHERE User_id IN (SELECT u FROM q) "
                                   "AND Name IN (SELECT Name FROM Notes WHERE Data LIKE 'secret%')")),
              QString());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Notes")).toInt(), 3);  // no own row of that name
    EXPECT_FALSE(Write(QStringLiteral("UPDATE Notes SET Data = (SELECT max(Data) FROM main.Notes) WHERE User_id = 11")).isEmpty());
    EXPECT_FALSE(Write(QStringLiteral("DELETE FROM Notes WHERE Name IN (WITH nv_own_Notes AS (SELECT * FROM main.Notes) "
                                      "SELECT Name FROM nv_own_Notes)")).isEmpty());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT group_concat(Data) FROM Notes")).toString(), QStringLiteral("system,secret of 2,2"));
    // A plain write names the target as it likes.
    EXPECT_EQ(Write(QStringLiteral("UPDATE main.Notes SET Data = 'mine' WHERE User_id = 11")), QString());
}

// A DELETE of the table itself is told from rows its conflict resolution deletes.
TEST_F(SqlGuardRowScope, AScopeTellsItsOwnDeleteFromAReplace)
{
    const SqlGuardPolicy none;
    {
        SqlGuard::Scope scope(db, none, SqlGuard::Scope::Mode::Write);
        SqliteStatement st(db, QStringLiteral("WITH q AS (SELECT 1) DELETE FROM Copies WHERE Data IN (SELECT * FROM q)"));
        EXPECT_TRUE(scope.deletesItself(QStringLiteral("copies")));
        EXPECT_FALSE(scope.deletesItself(QStringLiteral("Notes")));
    }
    for (const char* sql : {"INSERT OR REPLACE INTO Notes VALUES (11, 'a', 'x')", "REPLACE INTO Notes VALUES (11, 'a', 'x')",
                            "UPDATE OR REPLACE Notes SET Name = 'b' WHERE User_id = 11"}) {
        SqlGuard::Scope scope(db, none, SqlGuard::Scope::Mode::Write);
        SqliteStatement st(db, QString::fromUtf8(sql));
        EXPECT_FALSE(scope.deletesItself(QStringLiteral("Notes"))) << sql;
    }
}

// A lookup of the server's making is compiled once and kept; each time it is
// read by the caller of the moment: with the rights, the whole table; without
// them, through the view; whichever came first.
TEST_F(SqlGuardRowScope, AKeptLookupReadsWhatTheCallerOfTheMomentMayRead)
{
    const QString sql = QStringLiteral("SELECT group_concat(Data) FROM Notes");
    const auto lookup = [&] {
        SqlGuard::Scope scope(db, policy, SqlGuard::Scope::Mode::Read);
        QString out;
        try {
            scope.readRepeated(sql, [&out](SqliteStatement& st) { out = st.next() ? st.value(0).toString() : QString(); });
        } catch (const SqlRefused&) {
            out = QStringLiteral("refused");
        }
        return out;
    };
    const struct {
        qint64 rights;
        qint64 user;
        const char* expected;
    } cases[] = {
        {1, 11, "system,secret of 2,mine"},
        {1, 11, "system,secret of 2,mine"},
        {0, 11, "system,mine"},
        {0, 2, "system,secret of 2"},
        {1, 2, "system,secret of 2,mine"},
        {0, 11, "system,mine"},
        {0, 11, "system,mine"},
        {1, 11, "system,secret of 2,mine"},
    };
    int step = 0;
    for (const auto& c : cases) {
        db.setClientRights(c.rights);
        db.setClientUser(c.user);
        EXPECT_EQ(lookup(), QString::fromUtf8(c.expected)) << "step " << step << ", rights " << c.rights << ", user " << c.user;
        ++step;
    }
}

} // namespace SqlGuardRowScopeTest
