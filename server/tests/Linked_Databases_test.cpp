// The commands that make empty linked databases: the tables the posting and
// the call costing use, an existing file never written over.

#include "ServerProcess.h"
#include "ServerTestSupport.h"

#include "Linked_Databases.h"
#include "SqliteConnection.h"

#include <QFile>

namespace Linked_DatabasesTest {

// Checks the making of empty linked databases in two ways: by running the server binary with its
// create options, and by calling LinkedDatabases directly. The first test goes through each option
// in turn, makes the file, puts a row in it, then runs the same command again to see it refused
// with the row still there. The second works on the accounts layout alone and ties the table's own
// date rule to the helpers that write and read date text.
class LinkedDatabasesTest : public ServerTestSupport::HomeTest {
protected:
    // Gives the table names sorted and joined by single spaces, so one string comparison catches a
    // missing table as well as an extra one.
    static QString Tables(const QString& file)
    {
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadOnly);
        QStringList names;
        for (const QVariantList& row :
             db.query(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")).rows)
            names << row[0].toString();
        return names.join(QLatin1Char(' '));
    }
};

TEST_F(LinkedDatabasesTest, TheCommandsCreateEmptyDatabasesAndNeverOverwrite)
{
    struct Case {
        const char* option;
        const char* file;
        const char* tables;
    };
    // The names in each list must stand in the order the query sorts them, or the comparison fails
    // though the tables are right.
    for (const Case& c : {Case{"--create-accounts-db", "Accounts.sqlite", "Fiscal_periods Journals_1 Journals_2 Options"},
                          Case{"--create-linmora-db", "Calls.sqlite", "Calls Options Table_01 Table_04"}}) {
        const QString file = homePath(QString::fromLatin1(c.file));
        const QStringList args{QStringLiteral("--home"), home.path(), QString::fromLatin1(c.option), file};
        const ServerTestSupport::ProcessResult made = ServerTestSupport::RunServerBinary(args);
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
        EXPECT_EQ(Tables(file), QString::fromLatin1(c.tables));

        // A second time: refused, and the file keeps what it holds.
        {
            // The inner block ends this connection's life before the server is run on the file
            // again.
            SqliteConnection db;
            db.open(file);
            db.execute(QStringLiteral("INSERT INTO Options VALUES ('kept', 0, 'yes')"));
        }
        const ServerTestSupport::ProcessResult again = ServerTestSupport::RunServerBinary(args);
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_TRUE(again.err.contains(QStringLiteral("already exists"))) << again.err.toStdString();
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadOnly);
        // No WHERE is needed: the table was made empty, so the row added above is its only one.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT Option_data FROM Options")).toString(), QStringLiteral("yes"));
    }
    // A folder that does not exist leaves nothing behind.
    const QString nowhere = homePath(QStringLiteral("no/such/folder/Accounts.sqlite"));
    const auto r = ServerTestSupport::RunServerBinary(
        {QStringLiteral("--home"), home.path(), QStringLiteral("--create-accounts-db"), nowhere});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(QFile::exists(nowhere));
}

// The layout keeps its dates in a form that sorts as time does.
TEST_F(LinkedDatabasesTest, DatesAreKeptZeroPadded)
{
    const QString file = homePath(QStringLiteral("Accounts.sqlite"));
    LinkedDatabases::CreateAccountsDatabase(file);
    SqliteConnection db;
    db.open(file);
    // Unpadded, '2015-3-7' would sort after '2015-12-31', since '3' is greater than '1'.
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO Fiscal_periods VALUES (1, 2015, 1, '2015-3-7', '2015-12-31')")),
                 EDatabaseError);
    // The same row but for the padding, so the refusal above can only come from the date's form.
    db.execute(QStringLiteral("INSERT INTO Fiscal_periods VALUES (1, 2015, 1, '2015-03-07', '2015-12-31')"));
    EXPECT_EQ(LinkedDatabases::DateText(QDate(2015, 3, 7)), QStringLiteral("2015-03-07"));
    EXPECT_EQ(LinkedDatabases::DateTimeOfText(QStringLiteral("2015-03-07 23:30:05")),
              QDateTime(QDate(2015, 3, 7), QTime(23, 30, 5)));
}

} // namespace Linked_DatabasesTest
