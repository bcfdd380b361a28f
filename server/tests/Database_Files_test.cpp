// The files of a database as the real NorvantaSvr meets them at start-up: a
// log (-wal) left by another database is refused before anything replays it,
// the database's own log left by a server that was killed is replayed,
// --check-db finds what only SQLite's full integrity check finds, and a
// database made before a column was added is served and gains it.

#include "ServerProcess.h"
#include "ServerTestSupport.h"

#include "RpcChannel.h"
#include "SchemaCatalogue.h"
#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "SqliteWal.h"
#include "WireText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Database_Files_test {

using ServerTestSupport::CreateDatabaseIn;
using ServerTestSupport::FreePort;
using ServerTestSupport::ProcessResult;
using ServerTestSupport::RunServerBinary;
using ServerTestSupport::ServerProcess;

const QString Password = QStringLiteral("Files-Pass-1");

// A server home with its database.
struct Home {
    Home()
    {
        const ProcessResult r = CreateDatabaseIn(dir.path(), Password);
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    }
    QString database() const { return dir.filePath(QStringLiteral("Data/NorvantaDB.db")); }
    QStringList serve(quint16 tcp) const
    {
        return {QStringLiteral("--home"), dir.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcp), QStringLiteral("--http-port"),
                QStringLiteral("0")};
    }
    // Starts the server, writes a customer of that name, and kills the server
    // (no shut-down: what it wrote stays in the log beside the file).
    void writeAndKill(const QString& customer)
    {
        const quint16 tcp = FreePort();
        ServerProcess server;
        ASSERT_TRUE(server.Start(serve(tcp))) << qPrintable(server.Stderr());
        auto channel = channelTo(tcp);
        TUserSecurityClient security(*channel);
        ASSERT_TRUE(security.Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password)));
        TMethodAdminClient admin(*channel);
        ASSERT_TRUE(admin.Exec(WireText::encodeUrlLP(
            QStringLiteral("INSERT INTO Customers (Item_id, Name_a) VALUES (77, '%1')").arg(customer))));
        ASSERT_TRUE(server.Kill());
        ASSERT_GT(SqliteWal::logBytes(database()), 0);
    }
    std::unique_ptr<RpcChannel> channelTo(quint16 port) const
    {
        return RpcChannel::create(ServerTestSupport::ServerParams(dir.path(), port));
    }
    // The customer 77 as the server serves it.
    QString served()
    {
        const quint16 tcp = FreePort();
        ServerProcess server;
        if (!server.Start(serve(tcp)))
            return QStringLiteral("(did not start: %1)").arg(server.Stderr());
        auto channel = channelTo(tcp);
        TUserSecurityClient(*channel).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password));
        const QString name = TMethodAdminClient(*channel).DLookup(
            WireText::encodeLP(QStringLiteral("Customers")), WireText::encodeLP(QStringLiteral("Name_a")),
            WireText::encodeUrlLP(QStringLiteral("Item_id = 77")));
        server.Stop();
        return name;
    }

    QTemporaryDir dir;
};

TEST(DatabaseFiles, ALogOfAnotherDatabaseIsRefusedAndTheDatabasesOwnIsReplayed)
{
    Home mine, other;
    // The server of this database was killed: its own log is replayed.
    mine.writeAndKill(QStringLiteral("Mine"));
    EXPECT_EQ(mine.served(), QStringLiteral("Mine"));

    // Another database's log put beside this one (its rows would appear).
    other.writeAndKill(QStringLiteral("Intruder"));
    ASSERT_TRUE(QFile::remove(SqliteWal::logFile(mine.database())) || !QFile::exists(SqliteWal::logFile(mine.database())));
    QFile::remove(mine.database() + QStringLiteral("-shm"));
    ASSERT_TRUE(QFile::copy(SqliteWal::logFile(other.database()), SqliteWal::logFile(mine.database())));
    const QByteArray before = [&] {
        QFile f(mine.database());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ServerProcess server;
    EXPECT_FALSE(server.Start(mine.serve(FreePort()), 30000)) << "the server served the other database's log";
    const QString said = server.Stderr();
    EXPECT_TRUE(said.contains(SqliteWal::logFile(mine.database())) && said.contains(QLatin1String("not this database's log")))
        << qPrintable(said);
    EXPECT_FALSE(server.Running());
    // Nothing was replayed into the file, and the commands that open it refuse it too.
    QFile f(mine.database());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    const ProcessResult check = RunServerBinary({QStringLiteral("--home"), mine.dir.path(), QStringLiteral("--check-db")});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(check.err.contains(QLatin1String("not this database's log"))) << qPrintable(check.err);

    // An administrator who knows better takes it as the database's own.
    const ProcessResult accepted = RunServerBinary({QStringLiteral("--home"), mine.dir.path(), QStringLiteral("--accept-wal")});
    EXPECT_EQ(accepted.exitCode, 0) << qPrintable(accepted.err);
    EXPECT_EQ(mine.served(), QStringLiteral("Intruder"));
}

// An index entry that no longer matches its row (a bit flipped on the disk):
// the start-up's quick check cannot see it, --check-db's full check does.
TEST(DatabaseFiles, CheckDbRunsTheFullIntegrityCheck)
{
    Home home;
    const QString marker = QStringLiteral("Zqxmarker");
    qint64 indexPage = 0, pageSize = 0;
    {
        SqliteConnection db;
        db.open(home.database());
        db.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (5, ?, 'x')"), {marker});
        indexPage = db.scalar(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = 'Customers_Key_2'")).toLongLong();
        pageSize = db.scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
        ASSERT_TRUE(db.truncateWal());
    }
    EXPECT_EQ(RunServerBinary({QStringLiteral("--home"), home.dir.path(), QStringLiteral("--check-db")}).exitCode, 0);
    {
        QFile f(home.database());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek((indexPage - 1) * pageSize);
        QByteArray page = f.read(pageSize);
        const qsizetype at = page.indexOf(marker.toUtf8());
        ASSERT_GE(at, 0) << "the name is not in the index's page";
        page[at] = 'Y';
        f.seek((indexPage - 1) * pageSize);
        f.write(page);
    }
    const ProcessResult check = RunServerBinary({QStringLiteral("--home"), home.dir.path(), QStringLiteral("--check-db")});
    EXPECT_EQ(check.exitCode, 1) << qPrintable(check.out);
    EXPECT_TRUE(check.err.contains(QLatin1String("Customers_Key_2"))) << qPrintable(check.err);
}

// The same damage after a stop that was not clean (the server killed with a
// log left to replay): the start runs the full check and does not serve the
// file; stopped cleanly, the start's quick check serves it as before.
TEST(DatabaseFiles, AfterAStopThatWasNotCleanTheStartRunsTheFullCheck)
{
    Home home;
    const QString marker = QStringLiteral("Zqxmarker");
    qint64 indexPage = 0, pageSize = 0;
    {
        SqliteConnection db;
        db.open(home.database());
        db.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (5, ?, 'x')"), {marker});
        indexPage = db.scalar(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = 'Customers_Key_2'")).toLongLong();
        pageSize = db.scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
        ASSERT_TRUE(db.truncateWal());
    }
    {
        QFile f(home.database());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek((indexPage - 1) * pageSize);
        QByteArray page = f.read(pageSize);
        const qsizetype at = page.indexOf(marker.toUtf8());
        ASSERT_GE(at, 0) << "the name is not in the index's page";
        page[at] = 'Y';
        f.seek((indexPage - 1) * pageSize);
        f.write(page);
    }
    // A clean stop: the quick check finds nothing, the file is served.
    EXPECT_FALSE(home.served().startsWith(QLatin1String("(did not start")));
    home.writeAndKill(QStringLiteral("Killed"));
    ServerProcess server;
    EXPECT_FALSE(server.Start(home.serve(FreePort()), 30000)) << "a file whose full check fails was served";
    const QString said = server.Stderr();
    EXPECT_TRUE(said.contains(QLatin1String("was not closed at the last stop"))) << qPrintable(said);
    EXPECT_TRUE(said.contains(QLatin1String("is damaged")) && said.contains(QLatin1String("Customers_Key_2"))) << qPrintable(said);
}

// The lock table as servers made it before the rows named their workstation, with a row an older
// workstation holds: --check-db passes it and says what the start adds; the server starts, keeps the row
// and takes the workstation's name from then on.
TEST(DatabaseFiles, ADatabaseMadeBeforeTheLockRowsNamedTheirWorkstationIsServedAndGainsTheColumn)
{
    Home home;
    {
        TableDef older = *SchemaCatalogue::instance().table(QStringLiteral("OpenedSynchForm"));
        older.columns.removeIf([](const ColumnDef& c) { return c.name == QLatin1String("Workstation_Name"); });
        SqliteConnection db;
        db.open(home.database());
        db.execute(QStringLiteral("DROP TABLE OpenedSynchForm"));
        db.execute(SchemaCatalogue::instance().createTableSql(older));
        db.execute(QStringLiteral("INSERT INTO OpenedSynchForm (User_Id, FormClassName, FormCategory, Param_data_1, "
                                  "Opening_Date, Opening_Time) VALUES (1, 'TContractEdit', 'Contract', '12', 20261213, 930)"));
    }
    const ProcessResult check = RunServerBinary({QStringLiteral("--home"), home.dir.path(), QStringLiteral("--check-db")});
    EXPECT_EQ(check.exitCode, 0) << qPrintable(check.err);
    EXPECT_TRUE(check.out.contains(QLatin1String("Columns the server adds at its next start: OpenedSynchForm.Workstation_Name")))
        << qPrintable(check.out);

    const quint16 tcp = FreePort();
    ServerProcess server;
    ASSERT_TRUE(server.Start(home.serve(tcp))) << qPrintable(server.Stderr());
    auto channel = home.channelTo(tcp);
    ASSERT_TRUE(TUserSecurityClient(*channel).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")),
                                                         WireText::encodeUrlLP(Password)));
    TMethodAdminClient admin(*channel);
    EXPECT_EQ(admin.DCount(WireText::encodeLP(QStringLiteral("OpenedSynchForm")),
                           WireText::encodeUrlLP(QStringLiteral("Param_data_1 = '12' And Workstation_Name Is Null"))),
              1);
    EXPECT_TRUE(admin.Exec(WireText::encodeUrlLP(
        QStringLiteral("Insert Into OpenedSynchForm (User_Id, FormClassName, Workstation_Name) Values (1, 'TCheckIN', 'FRONT-DESK')"))))
        << qPrintable(admin.ErrorMessage());
    EXPECT_EQ(admin.DLookup(WireText::encodeLP(QStringLiteral("OpenedSynchForm")), WireText::encodeLP(QStringLiteral("Workstation_Name")),
                            WireText::encodeUrlLP(QStringLiteral("FormClassName = 'TCheckIN'"))),
              QStringLiteral("FRONT-DESK"));
    server.Stop();
    const ProcessResult again = RunServerBinary({QStringLiteral("--home"), home.dir.path(), QStringLiteral("--check-db")});
    EXPECT_EQ(again.exitCode, 0) << qPrintable(again.err);
    EXPECT_FALSE(again.out.contains(QLatin1String("Columns the server adds"))) << qPrintable(again.out);
}

} // namespace Database_Files_test
