#include "SqlGuard.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

namespace SqlGuardTest {

class SqlGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.openInMemory();
        db.executeScript(QStringLiteral(
            "CREATE TABLE Users (Id INT NOT NULL PRIMARY KEY, Name TEXT, Pass TEXT) STRICT;"
            "INSERT INTO Users VALUES (1, 'a', 'secret'), (2, 'b', 'hidden');"));
        policy.protectedColumns = {{QStringLiteral("users"), QStringLiteral("pass")}};
    }
    SqliteConnection db;
    SqlGuardPolicy policy;
};

TEST_F(SqlGuardTest, AProviderTextIsOneQuery)
{
    const char* allowed[] = {
        "SELECT * FROM Users",
        "  select Name from Users where Name like 'a%' ; ",
        "WITH x AS (SELECT Id FROM Users) SELECT * FROM x -- trailing comment",
        "SELECT Name FROM Users WHERE Name = 'x;y'",
        "VALUES (1)",
    };
    for (const char* sql : allowed)
        EXPECT_NO_THROW(SqlGuard::prepareQuery(db, QString::fromUtf8(sql), policy)) << sql;

    const char* refused[] = {
        "SELECT 1; SELECT 2",
        "SELECT 1; DELETE FROM Users",
        "DELETE FROM Users",
        "UPDATE Users SET Name = 'x'",
        "PRAGMA table_info(Users)",
        "SELECT * FROM pragma_table_info('Users')",
        "ATTACH DATABASE 'x.db' AS x",
        "BEGIN",
        "CREATE TABLE X (a INT)",
        "DROP TABLE Users",
        "VACUUM",
        "",
        "-- only a comment",
    };
    for (const char* sql : refused)
        EXPECT_THROW(SqlGuard::prepareQuery(db, QString::fromUtf8(sql), policy), SqlRefused) << sql;
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Users")).toLongLong(), 2);
    // The guard is gone after the check: the server's own SQL is free.
    EXPECT_NO_THROW(db.scalar(QStringLiteral("PRAGMA user_version")));
}

TEST_F(SqlGuardTest, ProtectedColumnsReadAsNullAndCannotBeWritten)
{
    SqliteStatement st = SqlGuard::prepareQuery(db, QStringLiteral("SELECT Name, Pass, upper(Pass) FROM Users ORDER BY Id"), policy);
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toString(), QStringLiteral("a"));
    EXPECT_TRUE(st.value(1).isNull());
    EXPECT_TRUE(st.value(2).isNull());
    // Nor can a condition on it probe the value.
    SqliteStatement probe = SqlGuard::prepareQuery(db, QStringLiteral("SELECT count(*) FROM Users WHERE Pass LIKE 's%'"), policy);
    ASSERT_TRUE(probe.next());
    EXPECT_EQ(probe.value(0).toLongLong(), 0);

    EXPECT_THROW(SqlGuard::executeStatements(db, QStringLiteral("UPDATE Users SET Pass = 'x'"), policy), SqlRefused);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Pass FROM Users WHERE Id=1")).toString(), QStringLiteral("secret"));
}

TEST_F(SqlGuardTest, ExecutionRunsOnlyWritesSplitByTheParser)
{
    EXPECT_EQ(SqlGuard::executeStatements(db, QStringLiteral(
        "INSERT INTO Users (Id, Name) VALUES (3, 'x;y');;  ; UPDATE Users SET Name = 'a' || ';' WHERE Id = 1; "
        "/* ; */ DELETE FROM Users WHERE Id = 2;"), policy), 3);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name FROM Users WHERE Id=3")).toString(), QStringLiteral("x;y"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name FROM Users WHERE Id=1")).toString(), QStringLiteral("a;"));
    EXPECT_EQ(SqlGuard::executeStatements(db, QStringLiteral(" ; ;"), policy), 0);

    const char* refused[] = {
        "SELECT * FROM Users",
        "PRAGMA foreign_keys=ON",
        "ATTACH DATABASE ':memory:' AS x",
        "COMMIT",
        "SAVEPOINT a",
        "CREATE TEMP TRIGGER t AFTER INSERT ON Users BEGIN DELETE FROM Users; END",
        "CREATE TEMP TABLE t (a)",
        "DROP TABLE Users",
        "ALTER TABLE Users ADD COLUMN z INT",
        "VACUUM",
        "VACUUM INTO 'copy.db'",
        "REINDEX",
        "ANALYZE",
    };
    for (const char* sql : refused)
        EXPECT_THROW(SqlGuard::executeStatements(db, QString::fromUtf8(sql), policy), SqlRefused) << sql;
    EXPECT_THROW(SqlGuard::executeStatements(db, QStringLiteral("DELETE FROM sqlite_schema"), policy), EDatabaseError);
    // Statements before a refused one have run; the caller's transaction decides.
    EXPECT_THROW(SqlGuard::executeStatements(db, QStringLiteral("DELETE FROM Users WHERE Id=3; DROP TABLE Users"), policy),
                 SqlRefused);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Users")).toLongLong(), 1);
}

// The text is walked statement by statement in its UTF-8 form: multi-byte
// letters, comments and blanks must not shift where a statement starts or
// ends, nor what a failure names.
TEST_F(SqlGuardTest, ScriptsSplitWhereTheirStatementsEnd)
{
    const QString insert = QStringLiteral("INSERT INTO Users (Id, Name) VALUES (%1, 'اسم رقم %1; ؛ ✓');");
    QString long2000th;  // 3,000 inserts; the 2,000th names a column the table lacks
    for (int k = 10; k < 3010; ++k)
        long2000th += k == 2009 ? QStringLiteral("INSERT INTO Users (Id, Nam) VALUES (%1, 'x');\n").arg(k)
                                : insert.arg(k) + QLatin1Char('\n');
    struct Case {
        const char* what;
        QString sql;
        int run;              // statements run; -1: the text fails
        const char* failing;  // with -1: what the message names after the database's text
        int rows;             // rows of Users afterwards (the fixture's 2 included)
    } cases[] = {
        {"Arabic text before the failing statement",
         insert.arg(10) + QStringLiteral(" UPDATE Users SET Nam = 'ب' WHERE Id = 10; ") + insert.arg(11), -1,
         "UPDATE Users SET Nam = 'ب' WHERE Id = 10;", 3},
        {"comments between and after",
         QStringLiteral("-- a comment; with a ';'\n") + insert.arg(10) + QStringLiteral(" /* ; ' */ ") + insert.arg(11) +
             QStringLiteral(" -- done; ✓"),
         2, nullptr, 4},
        {"trailing semicolons and blanks", insert.arg(10) + QStringLiteral(";; ;\r\n\t  "), 1, nullptr, 3},
        {"blanks SQLite does not know at the end", insert.arg(10) + QChar(0x00A0) + QChar(0x3000), 1, nullptr, 3},
        {"only comments and semicolons", QStringLiteral(" -- ✓\n ; /* ; */ ;"), 0, nullptr, 2},
        {"a syntax error after Arabic text", insert.arg(10) + QStringLiteral(" INSERT INTO Users VALUES (11, 'ت' ; ") +
                                                 insert.arg(12), -1, "INSERT INTO Users VALUES (11, 'ت' ;", 3},
        {"an error in the 2,000th of 3,000 statements", long2000th, -1, "INSERT INTO Users (Id, Nam) VALUES (2009, 'x');",
         2001},
    };
    for (const Case& c : cases) {
        SetUp();  // a fresh database per case
        if (c.run >= 0) {
            try {
                EXPECT_EQ(SqlGuard::executeStatements(db, c.sql, policy), c.run) << c.what;
            } catch (const EDatabaseError& e) {
                ADD_FAILURE() << c.what << ": " << e.what();
            }
        } else {
            try {
                SqlGuard::executeStatements(db, c.sql, policy);
                ADD_FAILURE() << c.what << ": ran to its end";
            } catch (const SqliteError& e) {
                // The database's message, then the text from the failing statement on.
                const QString after = e.message().section(QStringLiteral("\r\n"), 1);
                EXPECT_TRUE(after.startsWith(QString::fromUtf8(c.failing))) << c.what << ": " << e.what();
            }
        }
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Users")).toLongLong(), c.rows) << c.what;
    }
    SetUp();
    EXPECT_EQ(SqlGuard::executeStatements(db, long2000th.section(QLatin1Char('\n'), 0, 1998), policy), 1999);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name FROM Users WHERE Id = 2008")).toString(), QStringLiteral("اسم رقم 2008; ؛ ✓"));
}

TEST_F(SqlGuardTest, TextsThatDoNotSplitAreRefusedNotLoopedOver)
{
    // SQLite stops reading at a NUL and hands it back as the rest of the text;
    // each of these once kept the splitter turning on the same place for ever.
    const QString texts[] = {
        QString(QChar(0)),
        QStringLiteral("SELECT 1;") + QChar(0),
        QStringLiteral("DELETE FROM Users WHERE Id = 9;") + QChar(0) + QStringLiteral("DELETE FROM Users"),
        QChar(0) + QStringLiteral("SELECT 1"),
        QStringLiteral("SELECT 'a") + QChar(0) + QStringLiteral("b'"),
    };
    for (const QString& sql : texts) {
        EXPECT_THROW(SqlGuard::prepareQuery(db, sql, policy), EDatabaseError) << sql.toStdString();
        EXPECT_THROW(SqlGuard::executeStatements(db, sql, policy), EDatabaseError) << sql.toStdString();
        EXPECT_THROW(db.executeScript(sql), EDatabaseError) << sql.toStdString();
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Users")).toLongLong(), 2);
    EXPECT_EQ(SqlGuard::executeStatements(db, QStringLiteral("UPDATE Users SET Name = 'c' WHERE Id = 2;"), policy), 1);
}

TEST_F(SqlGuardTest, FunctionsThatRevealTheServersMemoryAreRefused)
{
    for (const char* sql : {"SELECT fts3_tokenizer('simple')", "SELECT hex(FTS3_TOKENIZER('porter'))",
                            "SELECT Name FROM Users WHERE fts3_tokenizer('simple') IS NOT NULL"})
        EXPECT_THROW(SqlGuard::prepareQuery(db, QString::fromUtf8(sql), policy), SqlRefused) << sql;
    EXPECT_THROW(SqlGuard::executeStatements(db, QStringLiteral("UPDATE Users SET Pass = fts3_tokenizer('simple')"),
                                             policy), SqlRefused);
}

// A quoted number with an exponent becomes a number before any trigger sees
// it; written into an amount column it is refused, wherever else it stands it
// is text like any other.
TEST_F(SqlGuardTest, AnExponentTextIsNoAmount)
{
    db.executeScript(QStringLiteral("CREATE TABLE Pay (Id INT, Amount REAL, Note TEXT) STRICT;"
                                    "INSERT INTO Pay VALUES (1, 0, '');"));
    policy.amountColumns = {{QStringLiteral("pay"), QStringLiteral("amount")}};
    const struct {
        const char* sql;
        bool refused;
    } cases[] = {
        {"UPDATE Pay SET Amount = '1e3'", true},
        {"UPDATE Pay SET Amount = ' -2.5E+2 '", true},
        {"INSERT INTO Pay (Id, Amount) VALUES (2, '1E3')", true},
        {"UPDATE Pay SET Amount = '12.5'", false},
        {"UPDATE Pay SET Note = '1e3'", false},                           // no amount written
        {"UPDATE Pay SET Amount = 5 -- '1e3'", false},                    // a comment
        {"UPDATE Pay SET Amount = 5 WHERE \"Note\" <> x'1e30'", false},   // a name and a blob
        {"UPDATE Pay SET Amount = 7 WHERE Note <> 'it''s 1e3'", false},   // not a number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        if (c.refused)
            EXPECT_THROW(SqlGuard::executeStatements(db, QString::fromUtf8(c.sql), policy), SqlRefused);
        else
            EXPECT_NO_THROW(SqlGuard::executeStatements(db, QString::fromUtf8(c.sql), policy));
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Pay WHERE Amount >= 250 OR Amount <= -250")).toInt(), 0);
}

TEST_F(SqlGuardTest, ClientStatementsStopAtTheTimeLimit)
{
    db.setClientTimeLimit(150);
    const QString endless = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ");
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"a query", [&] { SqlGuard::prepareQuery(db, endless + QStringLiteral("SELECT count(*) FROM c"), policy).next(); }},
        {"a query read row by row", [&] {
             SqliteStatement st = SqlGuard::prepareQuery(db, endless + QStringLiteral("SELECT x FROM c"), policy);
             while (st.next()) {
             }
         }},
        {"a write", [&] {
             SqlGuard::executeStatements(
                 db, QStringLiteral("DELETE FROM Users WHERE Id IN (") + endless + QStringLiteral("SELECT -x FROM c)"), policy);
         }},
    };
    for (const Case& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.what << " ran to its end";
        } catch (const SqliteError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("ran longer than the server allows"))) << c.what << ": "
                                                                                                  << e.what();
        }
    }
    // The connection goes on serving.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Users")).toLongLong(), 2);
    EXPECT_EQ(SqlGuard::executeStatements(db, QStringLiteral("UPDATE Users SET Name = 'c' WHERE Id = 2;"), policy), 1);
}

// How many times SQLite compiled a prepared statement again.
int compilationsOf(const SqliteStatement& st)
{
    return sqlite3_stmt_status(st.handle(), SQLITE_STMTSTATUS_REPREPARE, 0);
}

// The guard stays installed on the connection between its scopes: a guarded call
// must neither make SQLite compile the connection's other statements again (a
// statement kept between calls) nor guard the server's own SQL, however it ends.
TEST_F(SqlGuardTest, GuardedCallsLeaveTheConnectionsOtherStatementsAlone)
{
    // The connection's first scope installs the guard, which expires the statements
    // prepared before it once; those prepared after it are the ones that must last.
    SqlGuard::prepareQuery(db, QStringLiteral("SELECT Name FROM Users"), policy).next();
    SqliteStatement kept(db, QStringLiteral("SELECT Pass FROM Users WHERE Id = ?"));
    auto readKept = [&kept] {
        kept.bind(1, 1);
        const QVariant v = kept.next() ? kept.value(0) : QVariant(QStringLiteral("no row"));
        kept.reset();
        return v.toString();
    };
    ASSERT_EQ(readKept(), QStringLiteral("secret"));
    const int compiled = compilationsOf(kept);
    struct Case {
        const char* what;
        std::function<void()> call;
    } const cases[] = {
        {"a query", [&] { SqlGuard::prepareQuery(db, QStringLiteral("SELECT Name, Pass FROM Users"), policy).next(); }},
        {"statements run", [&] { SqlGuard::executeStatements(db, QStringLiteral("UPDATE Users SET Name = 'c' WHERE Id = 2"), policy); }},
        {"a refusal", [&] {
             EXPECT_THROW(SqlGuard::executeStatements(db, QStringLiteral("UPDATE Users SET Pass = 'x'"), policy), SqlRefused);
         }},
        {"an SQL error", [&] {
             EXPECT_THROW(SqlGuard::prepareQuery(db, QStringLiteral("SELECT Nothing FROM Users"), policy), SqliteError);
         }},
        {"a scope alone", [&] { SqlGuard::Scope scope(db, policy, SqlGuard::Scope::Mode::Read); }},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(readKept(), QStringLiteral("secret")) << c.what;
        EXPECT_EQ(compilationsOf(kept), compiled) << c.what;
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT Pass FROM Users WHERE Id = 1")).toString(), QStringLiteral("secret")) << c.what;
        EXPECT_NO_THROW(db.scalar(QStringLiteral("PRAGMA user_version"))) << c.what;
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT nv_client_sql()")).toInt(), 0) << c.what;
    }
}

// A guarded call inside another one (or a scope inside a scope): the inner one
// guards by its own mode and keeps what it met to itself, and when it ends, by
// an exception too, the outer one guards again until it ends.
TEST_F(SqlGuardTest, NestedScopesGuardUntilTheOutermostEnds)
{
    auto prepares = [this](const char* sql) {
        try {
            SqliteStatement st(db, QString::fromUtf8(sql));
            return true;
        } catch (const SqliteError&) {
            return false;
        }
    };
    auto pass = [this] {
        SqliteStatement st(db, QStringLiteral("SELECT Pass FROM Users WHERE Id = 1"));
        return st.next() ? st.value(0) : QVariant(QStringLiteral("no row"));
    };
    {
        SqlGuard::Scope outer(db, policy, SqlGuard::Scope::Mode::Write);
        {
            SqlGuard::Scope inner(db, policy, SqlGuard::Scope::Mode::Read);
            EXPECT_FALSE(prepares("UPDATE Users SET Name = 'x'"));
            EXPECT_FALSE(inner.refusal().isEmpty());
            EXPECT_TRUE(pass().isNull());
            EXPECT_TRUE(inner.hidColumns());
        }
        EXPECT_THROW(SqlGuard::prepareQuery(db, QStringLiteral("DELETE FROM Users"), policy), SqlRefused);
        EXPECT_TRUE(outer.refusal().isEmpty());
        EXPECT_FALSE(outer.hidColumns());
        EXPECT_TRUE(prepares("UPDATE Users SET Name = 'x'"));
        EXPECT_TRUE(outer.sawWrite());
        EXPECT_FALSE(prepares("UPDATE Users SET Pass = 'x'"));
        EXPECT_FALSE(prepares("PRAGMA user_version"));
        EXPECT_TRUE(pass().isNull());
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT nv_client_sql()")).toInt(), 1);
    }
    EXPECT_TRUE(prepares("PRAGMA user_version"));
    EXPECT_EQ(pass().toString(), QStringLiteral("secret"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT nv_client_sql()")).toInt(), 0);
}

// SQLite compiles a prepared statement again on its next step when the schema
// changed; a step inside a scope compiles it under the guard once more.
TEST_F(SqlGuardTest, AStatementCompiledAgainInsideAScopeIsGuardedAgain)
{
    SqliteStatement st = SqlGuard::prepareQuery(db, QStringLiteral("SELECT Name, Pass FROM Users ORDER BY Id"), policy);
    const int compiled = compilationsOf(st);
    db.execute(QStringLiteral("CREATE TABLE Other (a INT)"));
    SqlGuard::Scope scope(db, policy, SqlGuard::Scope::Mode::Read);
    ASSERT_TRUE(st.next());
    EXPECT_NE(compilationsOf(st), compiled);
    EXPECT_EQ(st.value(0).toString(), QStringLiteral("a"));
    EXPECT_TRUE(st.value(1).isNull());
    EXPECT_TRUE(scope.hidColumns());
}

// The guard is installed on a connection's database handle: a connection opened
// again has a new one, which its first scope guards as well.
TEST_F(SqlGuardTest, AConnectionOpenedAgainIsGuarded)
{
    SqlGuard::prepareQuery(db, QStringLiteral("SELECT Name FROM Users"), policy).next();
    SetUp();
    SqliteStatement st = SqlGuard::prepareQuery(db, QStringLiteral("SELECT Pass FROM Users"), policy);
    ASSERT_TRUE(st.next());
    EXPECT_TRUE(st.value(0).isNull());
    EXPECT_THROW(SqlGuard::prepareQuery(db, QStringLiteral("SELECT * FROM pragma_table_info('Users')"), policy), SqlRefused);
}

} // namespace SqlGuardTest

namespace SqlGuardTest {

// The check for the server's names reads the text token by token as SQLite's
// tokenizer would: quoted names with doubled quotes, strings that name a CTE
// only before AS or "(", names hidden in comments, texts that end early, and a
// name after a long list of ids.
TEST(SqlGuardServerNames, TheServersNamesAreFoundWhereverTheTextHoldsThem)
{
    QString ids;
    for (int i = 1; i <= 1000; ++i)
        ids += (i > 1 ? QStringLiteral(", ") : QString()) + QString::number(i);
    const struct {
        QString sql;
        const char* name;  // the name refused, or nullptr
    } cases[] = {
        {QStringLiteral("SELECT \"nv_x\""), "nv_x"},
        {QStringLiteral("SELECT [nv_x] FROM t"), "nv_x"},
        {QStringLiteral("SELECT `NV_x`"), "NV_x"},
        {QStringLiteral("SELECT \"nv_\"\"x\""), "nv_\"x"},
        {QStringLiteral("SELECT \"n\"\"v_x\""), nullptr},
        {QStringLiteral("SELECT [nv_]]x]"), "nv_"},
        {QStringLiteral("SELECT \"nv_x"), "nv_x"},
        {QStringLiteral("SELECT 'nv_x"), nullptr},
        {QStringLiteral("SELECT 'nv_x'"), nullptr},
        {QStringLiteral("SELECT 'nv_x' || 'y'"), nullptr},
        {QStringLiteral("WITH 'nv_q' AS (SELECT 1) SELECT 1"), "nv_q"},
        {QStringLiteral("WITH 'nv_q'(a) AS (SELECT 1) SELECT 1"), "nv_q"},
        {QStringLiteral("WITH 'nv_q'/* */as (SELECT 1) SELECT 1"), "nv_q"},
        {QStringLiteral("SELECT 'nv_a' 'nv_b'(1)"), "nv_b"},
        {QStringLiteral("SELECT 'nv_a' ASC"), nullptr},
        {QStringLiteral("SELECT 'nv_a' nv_b"), "nv_b"},
        {QStringLiteral("SELECT 'nv' || '_x'"), nullptr},
        {QStringLiteral("SELECT nv_"), "nv_"},
        {QStringLiteral("SELECT nv"), nullptr},
        {QStringLiteral("SELECT renv_x, nv$_x, \"\", ''"), nullptr},
        {QStringLiteral("SELECT 1 -- nv_x\n"), nullptr},
        {QStringLiteral("SELECT 1 /* nv_x */ + nv_y"), "nv_y"},
        {QStringLiteral("SELECT 1 /* nv_x"), nullptr},
        {QStringLiteral("SELECT main.nv_t.a"), "nv_t"},
        {QStringLiteral("SELECT Name FROM t WHERE Id IN (%1) AND nv_z()").arg(ids), "nv_z"},
        {QStringLiteral("SELECT Name FROM t WHERE Id IN (%1)").arg(ids), nullptr},
        {QStringLiteral("SELECT '\u00e9nv_x', \u00e9nv_y, nv_\u00e9"), "nv_\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.left(80).toStdString());
        if (!c.name) {
            EXPECT_NO_THROW(SqlGuard::refuseServerNames(c.sql));
            continue;
        }
        try {
            SqlGuard::refuseServerNames(c.sql);
            ADD_FAILURE() << "not refused";
        } catch (const SqlRefused& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("The name %1 belongs to the server; a statement from a workstation cannot use it.")
                          .arg(QString::fromUtf8(c.name)));
        }
    }
}

} // namespace SqlGuardTest

namespace SqlGuardTest {

// The server's own statements are kept for reuse by their text: one kept from
// outside a guard never serves under one (a protected column read inside a
// scope stays NULL), and a change of the schema is seen by the next use.
TEST_F(SqlGuardTest, TheServersKeptStatementsNeverServeUnderAGuard)
{
    const QString pass = QStringLiteral("SELECT Pass FROM Users WHERE Id = 1");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(db.scalar(pass).toString(), QStringLiteral("secret")) << round;
        {
            SqlGuard::Scope scope(db, policy, SqlGuard::Scope::Mode::Read);
            EXPECT_TRUE(db.scalar(pass).isNull()) << round;
            EXPECT_TRUE(db.query(pass).rows.value(0).value(0).isNull()) << round;
        }
        EXPECT_EQ(db.query(pass).rows.value(0).value(0).toString(), QStringLiteral("secret")) << round;
    }
    const QString all = QStringLiteral("SELECT * FROM Users WHERE Id = 2");
    EXPECT_EQ(db.query(all).rows.value(0).size(), 3);
    db.execute(QStringLiteral("ALTER TABLE Users ADD COLUMN Rate REAL"));
    db.execute(QStringLiteral("UPDATE Users SET Rate = 2.5 WHERE Id = 2"));
    const SqlResult after = db.query(all);
    ASSERT_EQ(after.rows.value(0).size(), 4);
    EXPECT_EQ(after.rows[0][3].toDouble(), 2.5);
}

// A judge whose answer the test turns.
class TurningJudge : public SqlGuard::Judge {
public:
    bool refuseWrites = false;
    QString writeRefusal(int, const QString& table, const QString&) override
    {
        return refuseWrites ? QStringLiteral("No writing to %1 now.").arg(table) : QString();
    }
    QString readRefusal(const QString& table) override { return QStringLiteral("No reading of %1.").arg(table); }
};

// A write of the server's making whose text comes again is compiled once, but
// judged every time as a fresh compilation would be: by the rights and the
// policy of the moment, and with the schema of the moment.
TEST_F(SqlGuardTest, ARepeatedWriteIsJudgedAgainEveryTime)
{
    TurningJudge judge;
    db.setGuardJudge(&judge);
    const QString insert = QStringLiteral("INSERT INTO Users (Id, Name) VALUES (?, ?)");
    const QString setPass = QStringLiteral("UPDATE Users SET Pass = ? WHERE Id = ?");
    int id = 10;
    // What one write does: empty when it went through, the refusal otherwise.
    const auto write = [&](const QString& sql, const SqlGuardPolicy& with, const QVariantList& values) {
        SqlGuard::Scope scope(db, with, SqlGuard::Scope::Mode::Write);
        try {
            std::unique_ptr<SqliteStatement> st = scope.prepareRepeated(sql);
            st->bindAll(values);
            st->execute();
            scope.keepRepeated(sql, std::move(st));
            return QString();
        } catch (const SqlRefused& e) {
            return e.message();
        }
    };
    SqlGuardPolicy open;
    struct Case {
        const char* what;
        std::function<void()> before;
        const QString& sql;
        const SqlGuardPolicy& rules;
        const char* refusal;  // nullptr: written
    } const cases[] = {
        {"the first write", [] {}, insert, policy, nullptr},
        {"the same again", [] {}, insert, policy, nullptr},
        {"the judge refuses now", [&] { judge.refuseWrites = true; }, insert, policy, "No writing to Users now."},
        {"and allows again", [&] { judge.refuseWrites = false; }, insert, policy, nullptr},
        {"a column open to this policy", [] {}, setPass, open, nullptr},
        {"the same text where it is protected", [] {}, setPass, policy, "cannot be written this way"},
        {"open again", [] {}, setPass, open, nullptr},
        {"after a column was added", [&] { db.execute(QStringLiteral("ALTER TABLE Users ADD COLUMN Note TEXT")); }, insert,
         policy, nullptr},
    };
    for (const Case& c : cases) {
        c.before();
        const QVariantList values = &c.sql == &insert ? QVariantList{++id, QStringLiteral("n")} : QVariantList{QStringLiteral("p"), 1};
        const qint64 rows = db.scalar(QStringLiteral("SELECT count(*) FROM Users")).toLongLong();
        const QString pass = db.scalar(QStringLiteral("SELECT Pass FROM Users WHERE Id = 1")).toString();
        const QString refusal = write(c.sql, c.rules, values);
        if (!c.refusal) {
            EXPECT_TRUE(refusal.isEmpty()) << c.what << ": " << refusal.toStdString();
            if (&c.sql == &insert)
                EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name FROM Users WHERE Id = %1").arg(id)).toString(), QStringLiteral("n"))
                    << c.what;
            else
                EXPECT_EQ(db.scalar(QStringLiteral("SELECT Pass FROM Users WHERE Id = 1")).toString(), QStringLiteral("p")) << c.what;
        } else {
            EXPECT_TRUE(refusal.contains(QLatin1String(c.refusal))) << c.what << ": " << refusal.toStdString();
            EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Users")).toLongLong(), rows) << c.what;
            EXPECT_EQ(db.scalar(QStringLiteral("SELECT Pass FROM Users WHERE Id = 1")).toString(), pass) << c.what;
        }
        // Restored for the next case that writes it.
        db.execute(QStringLiteral("UPDATE Users SET Pass = 'secret' WHERE Id = 1"));
    }
    db.setGuardJudge(nullptr);
}

// A lookup of the server's making (a client's table, column and criteria) is
// compiled once and kept, and judged every time as prepareQuery judges a
// provider's text: by the policy and the rights of the moment, with the
// schema of the moment.
TEST_F(SqlGuardTest, ARepeatedReadIsJudgedAgainEveryTime)
{
    TurningJudge judge;
    db.setGuardJudge(&judge);
    SqlGuardPolicy open;
    SqlGuardPolicy restricted;
    restricted.restrictedReads = {{QStringLiteral("Users"), {QStringLiteral("Name")}, 4, QStringLiteral("Not yours.")}};
    // What the lookup gives (its values joined), or "refused: " and why.
    const auto read = [&](const QString& sql, const SqlGuardPolicy& with) {
        SqlGuard::Scope scope(db, with, SqlGuard::Scope::Mode::Read);
        try {
            QStringList values;
            scope.readRepeated(sql, [&values](SqliteStatement& st) {
                while (st.next())
                    for (int i = 0; i < st.columnCount(); ++i)
                        values << (st.value(i).isNull() ? QStringLiteral("NULL") : st.value(i).toString());
            });
            return values.join(u',');
        } catch (const SqlRefused& e) {
            return QStringLiteral("refused: ") + e.message();
        }
    };
    const QString pass = QStringLiteral("SELECT Pass FROM Users WHERE Id = 1");
    const QString all = QStringLiteral("SELECT * FROM Users WHERE Id = 2");
    const QString twice = QStringLiteral("SELECT Name FROM Users; DELETE FROM Users");
    const QString write = QStringLiteral("DELETE FROM Users");
    const QString serverName = QStringLiteral("SELECT * FROM nv_x");
    struct Case {
        const char* what;
        std::function<void()> before;
        const QString& sql;
        const SqlGuardPolicy& rules;
        const char* expected;  // the values, or the start of the refusal
    } const cases[] = {
        {"a column open to this policy", [] {}, pass, open, "secret"},
        {"the same again", [] {}, pass, open, "secret"},
        {"where it is protected", [] {}, pass, policy, "NULL"},
        {"and again", [] {}, pass, policy, "NULL"},
        {"open again", [] {}, pass, open, "secret"},
        {"a restricted table without the rights", [&] { db.setClientRights(0); }, pass, restricted, "refused: No reading of Users."},
        {"with them", [&] { db.setClientRights(4); }, pass, restricted, "secret"},
        {"and without them again", [&] { db.setClientRights(0); }, pass, restricted, "refused: No reading of Users."},
        {"every column", [] {}, all, open, "2,b,hidden"},
        {"after a column was added", [&] { db.execute(QStringLiteral("ALTER TABLE Users ADD COLUMN Note TEXT DEFAULT 'n'")); },
         all, open, "2,b,hidden,n"},
        {"the protected one of them", [] {}, all, policy, "2,b,NULL,n"},
        {"two statements", [] {}, twice, open, "refused: Only one statement is allowed here."},
        {"and again", [] {}, twice, open, "refused: Only one statement is allowed here."},
        {"a write", [] {}, write, open, "refused: Only a query (SELECT) is allowed here."},
        {"a name of the server's", [] {}, serverName, open, "refused: The name nv_x belongs"},
    };
    for (const Case& c : cases) {
        c.before();
        const QString got = read(c.sql, c.rules);
        EXPECT_TRUE(got.startsWith(QString::fromUtf8(c.expected))) << c.what << ": " << got.toStdString();
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Users")).toLongLong(), 2);
    db.setClientRights(0);
    db.setGuardJudge(nullptr);
}

} // namespace SqlGuardTest
