// The files of a database as the real NorvantaSvr meets them at start-up: a
// log (-wal) left by another database is refused before anything replays it,
// the database's own log left by a server that was killed is replayed, and
// --check-db finds what only SQLite's full integrity check finds.

#include "ServerProcess.h"
#include "ServerTestSupport.h"

#include "RpcChannel.h"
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

} // namespace Database_Files_test
