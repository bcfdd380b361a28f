/*
 * Runs the SQLite wrapper against real database files in a temporary directory and checks results,
 * exceptions and connection state. GoogleTest builds a new fixture for each test, so each one
 * starts from its own open read-write connection on a table T with rows 1 and 2, and expected
 * counts and free ids follow from that seed. Tests about other writers, readers or copies open
 * more connections, on the same path or on a second file in that directory. Transactions and
 * statements are put in inner scopes where their destructors are what is being tested.
 */
#include "SqliteBackup.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace SqliteConnectionTest {

class SqliteConnectionTest : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so tests may take the open
    // connection and both rows for granted. ARABIC_CI_AI is not a collation built into SQLite, so
    // the CREATE TABLE also depends on the connection having registered it by the time open()
    // returns.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("test.db"));
        db.open(path, SqliteConnection::OpenMode::ReadWriteCreate);
        db.executeScript(QStringLiteral(
            "CREATE TABLE T (Id INT NOT NULL PRIMARY KEY, Name TEXT COLLATE ARABIC_CI_AI, Amount REAL, Flag INT) STRICT;"
            "INSERT INTO T VALUES (1, 'Admin', 10.123456, 1);"
            "INSERT INTO T VALUES (2, 'أحمد', 30.0, 0);"));
    }

    // Members are destroyed in reverse order: db goes before dir, so the connection is gone before
    // the directory and its files are removed.
    QTemporaryDir dir;
    QString path;
    SqliteConnection db;
};

TEST_F(SqliteConnectionTest, OpensWithTheSystemSettings)
{
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA foreign_keys")).toLongLong(), 0);
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA trusted_schema")).toLongLong(), 0);
    // Defensive mode: the schema cannot be edited by hand even with writable_schema.
    db.execute(QStringLiteral("PRAGMA writable_schema=ON"));
    EXPECT_THROW(db.execute(QStringLiteral("UPDATE sqlite_schema SET sql='x' WHERE name='T'")), EDatabaseError);
    // Extension loading is off.
    EXPECT_THROW(db.scalar(QStringLiteral("SELECT load_extension('x')")), EDatabaseError);
}

TEST_F(SqliteConnectionTest, OpenFailuresNameTheFile)
{
    SqliteConnection other;
    try {
        // The default open mode must not create a file. FAIL() returns from the test instead of
        // throwing, so the catch below sees only the wrapper's own exception.
        other.open(dir.filePath(QStringLiteral("missing.db")));
        FAIL() << "opened a missing file";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("missing.db"))) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.db"))));

    QFile junk(dir.filePath(QStringLiteral("junk.db")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' carry no SQLite header. SQLite itself reads a file lazily, so open() has
    // to touch the content for the error to appear here and not at the first query.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    try {
        other.open(junk.fileName());
        FAIL() << "opened a file that is no database";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("junk.db"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("not a database"))) << e.message().toStdString();
    }
    // After two failed opens the object still counts as closed; the second attempt also shows that
    // a failure does not prevent another open().
    EXPECT_FALSE(other.isOpen());
}

TEST_F(SqliteConnectionTest, RowsAreTypedAndKnowTheirOrigin)
{
    // One column of each kind: a plain column, a renamed one, an expression and a bare NULL. An
    // alias changes the reported name but not the origin, while the expression has no origin
    // table.
    const SqlResult r = db.query(QStringLiteral("SELECT t.Id, t.Name AS N, Amount * 2 AS Twice, NULL FROM T t ORDER BY Id"));
    ASSERT_EQ(r.columns.size(), 4);
    EXPECT_EQ(r.columns[0].originTable, QStringLiteral("T"));
    EXPECT_EQ(r.columns[0].originColumn, QStringLiteral("Id"));
    EXPECT_EQ(r.columns[1].name, QStringLiteral("N"));
    EXPECT_EQ(r.columns[1].originColumn, QStringLiteral("Name"));
    EXPECT_EQ(r.columns[1].declaredType, QStringLiteral("TEXT"));
    EXPECT_TRUE(r.columns[2].originTable.isEmpty());
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(r.rows[0][0].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(r.rows[0][1].metaType().id(), QMetaType::QString);
    EXPECT_EQ(r.rows[0][2].metaType().id(), QMetaType::Double);
    EXPECT_TRUE(r.rows[0][3].isNull());
    EXPECT_EQ(r.rows[1][1].toString(), QStringLiteral("أحمد"));
    // Column lookup ignores case: "n" finds the alias N at index 1.
    EXPECT_EQ(r.indexOf(QStringLiteral("n")), 1);
}

TEST_F(SqliteConnectionTest, RealColumnsRoundAsTheirOriginSays)
{
    EXPECT_DOUBLE_EQ(db.scalar(QStringLiteral("SELECT Amount FROM T WHERE Id=1")).toDouble(), 10.123456);
    // The callback gets the origin table and column and answers with a number of decimals, here 4
    // for T.Amount and -1 for everything else. It affects later reads on the open connection:
    // 10.123456 now arrives as 10.1235, while the stored value stays whole, as the expression
    // below proves.
    db.setRealColumnDecimals([](const QString& table, const QString& column) {
        return table == QLatin1String("T") && column == QLatin1String("Amount") ? 4 : -1;
    });
    EXPECT_DOUBLE_EQ(db.scalar(QStringLiteral("SELECT Amount FROM T WHERE Id=1")).toDouble(), 10.1235);
    // An expression has no origin and is left as computed.
    EXPECT_DOUBLE_EQ(db.scalar(QStringLiteral("SELECT Amount + 0 FROM T WHERE Id=1")).toDouble(), 10.123456);
}

TEST_F(SqliteConnectionTest, BoundValuesNeverBecomeSql)
{
    // Pasted into the INSERT as text, this would end the literal and drop T. Bound, it comes back
    // character for character, and the count of 3 is the two seeded rows plus this one.
    const QString hostile = QStringLiteral("x'); DROP TABLE T; --");
    db.execute(QStringLiteral("INSERT INTO T (Id, Name) VALUES (?, ?)"), {3, hostile});
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name FROM T WHERE Id=?"), {3}).toString(), hostile);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM T")).toLongLong(), 3);
    // Two values for one placeholder must raise an error; the surplus value is not silently
    // dropped.
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO T (Id) VALUES (?)"), {4, 5}), EDatabaseError);
    SqliteStatement named(db, QStringLiteral("SELECT Name FROM T WHERE Id=:id"));
    named.bind(QStringLiteral(":id"), 1);
    // Columns can be read only after next() has reached a row. The name lookup ignores case here
    // too, as the column is called Name.
    ASSERT_TRUE(named.next());
    EXPECT_EQ(named.value(QStringLiteral("name")).toString(), QStringLiteral("Admin"));
}

TEST_F(SqliteConnectionTest, StrictTablesRefuseWrongTypes)
{
    // The refused insert stores nothing, so id 9 is still free for the next one.
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO T (Id, Flag) VALUES (9, 'abc')")), EDatabaseError);
    // The integer 100 is stored as a REAL in this column, so dividing by 3 gives 33.33…; integer
    // division would give 33.
    db.execute(QStringLiteral("INSERT INTO T (Id, Amount) VALUES (9, 100)"));
    EXPECT_DOUBLE_EQ(db.scalar(QStringLiteral("SELECT Amount / 3 FROM T WHERE Id=9")).toDouble(), 100.0 / 3);
}

TEST_F(SqliteConnectionTest, TransactionRollsBackUnlessCommitted)
{
    {
        // Leaving the scope without commit() makes the destructor roll back, so both rows return.
        SqliteTransaction tx(db);
        db.execute(QStringLiteral("DELETE FROM T"));
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM T")).toLongLong(), 2);
    {
        SqliteTransaction tx(db);
        db.execute(QStringLiteral("DELETE FROM T WHERE Id=2"));
        tx.commit();
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM T")).toLongLong(), 1);
}

TEST_F(SqliteConnectionTest, NestedTransactionIsASavepoint)
{
    SqliteTransaction outer(db);
    db.execute(QStringLiteral("INSERT INTO T (Id) VALUES (10)"));
    {
        // Opened while outer is active, this becomes a savepoint. Its destructor undoes row 11
        // only and leaves the outer transaction running, so the final count is 1, for row 10.
        SqliteTransaction inner(db);
        EXPECT_TRUE(inner.isSavepoint());
        db.execute(QStringLiteral("INSERT INTO T (Id) VALUES (11)"));
    } // inner rolled back alone
    EXPECT_TRUE(db.inTransaction());
    outer.commit();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM T WHERE Id IN (10, 11)")).toLongLong(), 1);
}

TEST_F(SqliteConnectionTest, AFailedStatementLeavesNoTransactionOpen)
{
    try {
        SqliteTransaction tx(db);
        db.execute(QStringLiteral("INSERT INTO T (Id) VALUES (20)"));
        // By default SQLite undoes only the failing statement on a constraint error and keeps the
        // transaction open. The rollback of row 20 therefore comes from tx being destroyed during
        // unwinding, before the catch body runs.
        db.execute(QStringLiteral("INSERT INTO T (Id) VALUES (1)")); // duplicate key
        tx.commit();
        FAIL() << "the duplicate key was accepted";
    } catch (const SqliteError& e) {
        EXPECT_TRUE(e.isConstraint());
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM T WHERE Id=20")).toLongLong(), 0);

    // A read abandoned half-way is reset, so it keeps no read transaction.
    {
        SqliteStatement st(db, QStringLiteral("SELECT Id FROM T"));
        // Stopping at the first of two rows leaves the statement active; its destructor has to end
        // the read.
        ASSERT_TRUE(st.next());
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_THROW(db.execute(QStringLiteral("SELEC 1")), EDatabaseError);
    EXPECT_FALSE(db.inTransaction());
}

TEST_F(SqliteConnectionTest, ScriptsSplitOnlyBetweenStatements)
{
    // Semicolons stand inside a string, a line comment and a block comment, then come an empty
    // statement and trailing blanks. Only the real statement ends may split the script, and the
    // empty pieces must not raise an error.
    db.executeScript(QStringLiteral("INSERT INTO T (Id, Name) VALUES (30, 'a;b'); -- comment; with semicolon\n"
                                    "/* ; */ INSERT INTO T (Id, Name) VALUES (31, ';');;  "));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name FROM T WHERE Id=30")).toString(), QStringLiteral("a;b"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name FROM T WHERE Id=31")).toString(), QStringLiteral(";"));
}

TEST_F(SqliteConnectionTest, GenerationChangesWithEveryWriteFromAnyConnection)
{
    // Two stamps with no write between them must be equal, otherwise a cache keyed on them would
    // never hit.
    const auto g0 = db.dataGeneration();
    EXPECT_EQ(db.dataGeneration(), g0);
    db.execute(QStringLiteral("UPDATE T SET Flag = 5 WHERE Id = 1"));
    const auto g1 = db.dataGeneration();
    EXPECT_FALSE(g1 == g0);

    // A write rolled back changes it again: a cache filled in between is stale.
    {
        SqliteTransaction tx(db);
        db.execute(QStringLiteral("UPDATE T SET Flag = 6 WHERE Id = 1"));
    }
    const auto g2 = db.dataGeneration();
    EXPECT_FALSE(g2 == g1);

    SqliteConnection other;
    other.open(path);
    other.execute(QStringLiteral("UPDATE T SET Flag = 7 WHERE Id = 1"));
    EXPECT_FALSE(db.dataGeneration() == g2);
}

// Read without a transaction where it can be, the generation still changes
// with every commit of another connection, whatever the log went through in
// between, and a stamp taken inside a read transaction is never mistaken for
// what was committed after it began.
TEST_F(SqliteConnectionTest, GenerationSeesAnotherConnectionsCommitsWithoutATransaction)
{
    SqliteConnection writer;
    writer.open(path);
    int flag = 100;
    // Each call raises flag before writing it, so every commit stores a new value and flag always
    // holds the last one committed.
    auto commit = [&] { writer.execute(QStringLiteral("UPDATE T SET Flag = ? WHERE Id = 2"), {++flag}); };
    struct Case {
        const char* name;
        std::function<void()> between;  // after the first stamp, before the commit
    };
    // A log that starts over can grow back to a length it had before, so length alone cannot tell
    // two commits apart. The ASSERT_TRUE inside these lambdas leaves only the lambda, not the
    // test.
    const Case cases[] = {
        {"a plain commit", [] {}},
        {"the log written back and cut to nothing first", [&] { ASSERT_TRUE(writer.truncateWal()); }},
        {"the log written back and begun again by the commit", [&] {
             commit();
             ASSERT_TRUE(writer.truncateWal());
         }},
        {"several commits", [&] { commit(); commit(); }},
    };
    SqliteConnection readOnly;
    readOnly.open(path, SqliteConnection::OpenMode::ReadOnly, SqliteConnection::Journal::Keep);
    for (SqliteConnection* observer : {&db, &readOnly}) {
        const char* who = observer == &db ? "read-write" : "read-only";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(who) + ", " + c.name);
            const SqliteConnection::Generation before = observer->dataGeneration();
            EXPECT_EQ(observer->dataGeneration(), before) << "nothing was written";
            c.between();
            const SqliteConnection::Generation between = observer->dataGeneration();
            commit();
            const SqliteConnection::Generation after = observer->dataGeneration();
            EXPECT_FALSE(after == before);
            EXPECT_FALSE(after == between);
            EXPECT_EQ(observer->dataGeneration(), after);
            EXPECT_EQ(observer->scalar(QStringLiteral("SELECT Flag FROM T WHERE Id = 2")).toInt(), flag);
        }

        // A stamp taken while a statement holds its view, after another commit:
        // it belongs to that view, not to the commit it does not see.
        SCOPED_TRACE(who);
        // Standing on a row keeps a read transaction open, and in WAL mode the writer can still
        // commit. For the first observer the cases end at flag 107; the next commit writes 108,
        // while this connection goes on reading 107.
        SqliteStatement open(*observer, QStringLiteral("SELECT Id FROM T ORDER BY Id"));
        ASSERT_TRUE(open.next());
        commit();
        const SqliteConnection::Generation inside = observer->dataGeneration();
        EXPECT_NE(observer->scalar(QStringLiteral("SELECT Flag FROM T WHERE Id = 2")).toInt(), flag) << "the view is older";
        // Ending the read lets the connection see the newest commit, so its stamp must now differ
        // from the one taken inside the old view.
        open.reset();
        EXPECT_FALSE(observer->dataGeneration() == inside);
    }
}

// A connection opened again on another file (the server's readers follow the
// writer's file) stamps with that file's log, not with the one it had open
// before, which stays open and unchanged in the process meanwhile.
TEST_F(SqliteConnectionTest, GenerationFollowsTheFileTheConnectionOpensAgain)
{
    const QString otherPath = dir.filePath(QStringLiteral("other.db"));
    SqliteConnection otherWriter;
    otherWriter.open(otherPath, SqliteConnection::OpenMode::ReadWriteCreate);
    otherWriter.execute(QStringLiteral("CREATE TABLE U (Id INT PRIMARY KEY, Flag INT)"));
    otherWriter.execute(QStringLiteral("INSERT INTO U VALUES (1, 0)"));

    SqliteConnection reader;
    reader.open(path, SqliteConnection::OpenMode::ReadOnly, SqliteConnection::Journal::Keep);
    const SqliteConnection::Generation first = reader.dataGeneration();
    db.execute(QStringLiteral("UPDATE T SET Flag = 8 WHERE Id = 1"));
    EXPECT_FALSE(reader.dataGeneration() == first);

    reader.close();
    reader.open(otherPath, SqliteConnection::OpenMode::ReadOnly, SqliteConnection::Journal::Keep);
    const SqliteConnection::Generation before = reader.dataGeneration();
    // db still has the first file open and commits to it; the reader's stamp must not move, since
    // it now follows the other file.
    db.execute(QStringLiteral("UPDATE T SET Flag = 9 WHERE Id = 1"));
    EXPECT_EQ(reader.dataGeneration(), before) << "a commit to the file it no longer has open";
    // U starts with Flag 0, so writing 1, 2 and 3 changes the row each time, and every commit must
    // give a new stamp.
    for (int flag = 1; flag <= 3; ++flag) {
        SCOPED_TRACE(flag);
        const SqliteConnection::Generation last = reader.dataGeneration();
        otherWriter.execute(QStringLiteral("UPDATE U SET Flag = ? WHERE Id = 1"), {flag});
        EXPECT_FALSE(reader.dataGeneration() == last);
        EXPECT_EQ(reader.scalar(QStringLiteral("SELECT Flag FROM U")).toInt(), flag);
    }
}

TEST_F(SqliteConnectionTest, AnotherThreadIsRefused)
{
    bool refused = false;
    std::thread t([&] {
        // The exception has to be caught inside the thread, because one escaping a std::thread
        // function ends the process. The flag is read only after join().
        try {
            db.scalar(QStringLiteral("SELECT 1"));
        } catch (const EDatabaseError&) {
            refused = true;
        }
    });
    t.join();
    EXPECT_TRUE(refused);
    // After a hand-over the new thread may use it.
    bool worked = false;
    std::thread t2([&] {
        // The new owner makes this call itself, from its own thread, before it uses the
        // connection.
        db.bindToCurrentThread();
        worked = db.scalar(QStringLiteral("SELECT 1")).toInt() == 1;
    });
    t2.join();
    // Ownership returns to the test's thread, which later destroys the fixture and its connection.
    db.bindToCurrentThread();
    EXPECT_TRUE(worked);
}

TEST_F(SqliteConnectionTest, BackupCopiesALiveDatabase)
{
    const QString copyPath = dir.filePath(QStringLiteral("copy.db"));
    int calls = 0;
    // The callback only counts its calls and returns true each time, so the backup must report
    // progress at least once and still finish.
    SqliteBackup::toFile(db, copyPath, [&](int, int) { ++calls; return true; });
    EXPECT_GT(calls, 0);
    SqliteConnection copy;
    copy.open(copyPath, SqliteConnection::OpenMode::ReadOnly);
    EXPECT_EQ(copy.scalar(QStringLiteral("SELECT Name FROM T WHERE Id=2")).toString(), QStringLiteral("أحمد"));
    copy.close();

    // And back: a restore into the live connection.
    db.execute(QStringLiteral("DELETE FROM T"));
    SqliteConnection source;
    source.open(copyPath);
    // The source comes first and the destination second. The emptied live database is overwritten
    // while its connection stays open, and the two rows are back.
    SqliteBackup::copy(source, db);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM T")).toLongLong(), 2);
}

TEST(SqliteConnectionQuoting, QuotesLiterals)
{
    // An embedded quote is doubled and the result includes the outer quotes. A null QString gives
    // the empty literal '', not the SQL value NULL.
    EXPECT_EQ(SqliteConnection::quoted(QStringLiteral("O'Brien")), QStringLiteral("'O''Brien'"));
    EXPECT_EQ(SqliteConnection::quoted(QString()), QStringLiteral("''"));
}

} // namespace SqliteConnectionTest
