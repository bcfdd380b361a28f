// The database belongs to the server that serves it, with the real
// NorvantaSvr and processes beside it: after any failed statement the
// server's SQLite still holds its locks, so the nightly backup, a setting
// written from the command line, a check or a plain read beside it never
// take the log of the last saves away (every acknowledged save is there after
// kill -9); a second home that names the served database cannot restore,
// select, create or set into it; and every command beside the server says
// what it did.
#include "ServedHomeTest.h"

#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "WireText.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>

namespace Served_Database_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::ProcessResult;
using ServerTestSupport::RunServerBinary;
using ServerTestSupport::ServerProcess;

// The files of the database this process has open although they are gone
// from the folder: the server writing into a log nobody will ever replay.
QStringList DeletedDatabaseFilesOf(qint64 pid)
{
    QStringList deleted;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.contains(QLatin1String(".db")) && target.endsWith(QLatin1String(" (deleted)")))
            deleted << target;
    }
    return deleted;
}

// What the sqlite3 shell does: open the file read-write with SQLite's own
// VFS, read, close. Closing as what it believes the last connection, it puts
// the log into the file and deletes it unless the server's locks say no.
int PlainRead(const QString& file)
{
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, "unix") == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM LColor", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            rows = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

class ServedDatabase : public ServerTestSupport::ServedHomeTest {
protected:
    static bool AddColour(RpcChannel& channel, int id)
    {
        return TMethodAdminClient(channel).Exec(WireText::encodeUrlLP(
            QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'أزرق', 'Blue')").arg(id)));
    }
    static int Colours(RpcChannel& channel)
    {
        return TMethodAdminClient(channel).DCount(WireText::encodeLP(QStringLiteral("LColor")),
                                                  WireText::encodeUrlLP(QStringLiteral("Item_id >= 900")));
    }
    QString DatabaseFile() const { return home.filePath(QStringLiteral("Data/NorvantaDB.db")); }
};

// A lookup of a column that does not exist (what an administrator types), and
// every other kind of failure a workstation's statement can meet; after each,
// the commands an office runs beside the server. A save answered True must
// be there after the server is killed and started again.
TEST_F(ServedDatabase, NoFailedStatementLetsACommandBesideTakeAcknowledgedSaves)
{
    {
        // The query time limit, so that one statement is stopped by it.
        QFile ini(home.filePath(QStringLiteral("NorvantaSvr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("\n[Limits]\nClientQuerySeconds=1\n");
    }
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve())) << qPrintable(server.Stderr());
    auto channel = LoggedIn();
    ASSERT_TRUE(channel);
    TMethodAdminClient admin(*channel);
    auto lookup = [&](const char* field, const char* criteria) {
        return [&admin, field, criteria] {
            admin.DLookup(WireText::encodeLP(QStringLiteral("LColor")), WireText::encodeLP(QString::fromUtf8(field)),
                          WireText::encodeUrlLP(QString::fromUtf8(criteria)));
            return true;
        };
    };
    auto exec = [&](const char* sql) {
        return [&admin, sql] { return admin.Exec(WireText::encodeUrlLP(QString::fromUtf8(sql))); };
    };
    ASSERT_TRUE(AddColour(*channel, 900));
    const struct {
        const char* what;
        std::function<bool()> call;
    } failures[] = {
        {"no such column", lookup("NoSuchColumn", "")},
        {"syntax error", exec("INSERT INTO LColor VALUES (")},
        {"no such table", exec("DELETE FROM NoSuchTable")},
        {"integer overflow", lookup("abs(-9223372036854775807 - 1)", "")},
        {"malformed JSON", lookup("json('{')", "")},
        {"unique key", exec("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (900, 'x', 'x')")},
        {"value of another type", exec("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES ('nine', 'x', 'x')")},
        {"value too big", lookup("hex(zeroblob(4000000))", "")},
        {"not allowed", exec("DELETE FROM sqlite_schema")},
        {"time limit", lookup("Item_id", "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                          "SELECT count(*) FROM c) > 0")},
    };
    int id = 901;
    for (const auto& f : failures) {
        bool answered = true;
        try {
            answered = f.call();
        } catch (const Exception&) {
            answered = false;
        }
        EXPECT_FALSE(answered) << f.what << " was expected to fail";
        ASSERT_TRUE(server.Running());

        const struct {
            const char* what;
            std::function<bool()> run;
        } beside[] = {
            {"--backup-now", [&] { return Run({QStringLiteral("--backup-now")}).exitCode == 0; }},
            {"--set-setting", [&] { return Run({QStringLiteral("--set-setting"), QStringLiteral("103=011 555 0102")}).exitCode == 0; }},
            {"--check-db", [&] { return Run({QStringLiteral("--check-db")}).exitCode == 0; }},
            {"a plain read", [&] { return PlainRead(DatabaseFile()) >= 1; }},
        };
        for (const auto& b : beside) {
            const std::string at = std::string(f.what) + ", then " + b.what;
            EXPECT_TRUE(b.run()) << at;
            EXPECT_EQ(DeletedDatabaseFilesOf(server.ProcessId()), QStringList()) << at;
            ASSERT_TRUE(AddColour(*channel, id++)) << at << ": " << qPrintable(admin.ErrorMessage());
            ASSERT_EQ(Colours(*channel), id - 900) << at;
        }
    }
    channel.reset();
    ASSERT_TRUE(server.Kill());

    ServerProcess again;
    ASSERT_TRUE(again.Start(Serve())) << qPrintable(again.Stderr());
    channel = LoggedIn();
    ASSERT_TRUE(channel);
    EXPECT_EQ(Colours(*channel), id - 900) << "every save answered True is there after kill -9";
    channel.reset();
    EXPECT_EQ(again.Stop(), 0);
}

// A second home whose ini names the served Data/ folder (its own Data/ and
// BackUp/ links to the served home's): nothing it runs writes into the
// served database, and each refusal names the serving process.
TEST_F(ServedDatabase, ASecondHomeCannotWriteIntoTheServedDatabase)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve())) << qPrintable(server.Stderr());
    const ProcessResult backup = Run({QStringLiteral("--backup-now")});
    ASSERT_EQ(backup.exitCode, 0) << qPrintable(backup.err);
    auto channel = LoggedIn();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(AddColour(*channel, 900));

    QTemporaryDir second;
    ASSERT_TRUE(second.isValid());
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("Data")), second.filePath(QStringLiteral("Data"))));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("BackUp")), second.filePath(QStringLiteral("BackUp"))));
    {
        QFile ini(second.filePath(QStringLiteral("NorvantaSvr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Connection]\nHost=%1/\nData source=NorvantaDB\n").arg(home.filePath(QStringLiteral("Data"))).toUtf8());
    }
    const QString pw = second.filePath(QStringLiteral("pw"));
    {
        QFile f(pw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Other-Pass-1\n");
    }
    const QString month = QDate::currentDate().toString(QStringLiteral("yyyyMM"));
    const QStringList refused[] = {
        {QStringLiteral("--restore"), month, QStringLiteral("--set"), QStringLiteral("1")},
        {QStringLiteral("--select-db"), QStringLiteral("NorvantaDB")},
        {QStringLiteral("--select-db"), QStringLiteral("norvantadb")},
        {QStringLiteral("--create-db"), QStringLiteral("NorvantaDB"), QStringLiteral("--admin-password-file"), pw},
        {QStringLiteral("--set-setting"), QStringLiteral("100=Another firm")},
        {QStringLiteral("--accept-wal")},
    };
    for (const QStringList& command : refused) {
        const ProcessResult r = RunServerBinary(QStringList{QStringLiteral("--home"), second.path()} + command);
        EXPECT_EQ(r.exitCode, 1) << qPrintable(command.join(u' ')) << ": " << qPrintable(r.out);
        EXPECT_TRUE(r.err.contains(QStringLiteral("served by NorvantaSvr (process %1").arg(server.ProcessId())))
            << qPrintable(command.join(u' ')) << ": " << qPrintable(r.err);
        ASSERT_TRUE(server.Running());
        EXPECT_EQ(Colours(*channel), 1) << qPrintable(command.join(u' '));
    }
    // Nor does a server of the second home serve it.
    const ProcessResult serve = RunServerBinary({QStringLiteral("--home"), second.path(), QStringLiteral("--headless"),
                                                 QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                                                 QStringLiteral("--tcp-port"), QString::number(FreePort()),
                                                 QStringLiteral("--http-port"), QStringLiteral("0")});
    EXPECT_EQ(serve.exitCode, 1);
    EXPECT_TRUE(serve.err.contains(QStringLiteral("served by NorvantaSvr (process %1").arg(server.ProcessId())))
        << qPrintable(serve.err);
    EXPECT_FALSE(serve.err.contains(QLatin1String("--create-db"))) << "no advice that does not help: " << qPrintable(serve.err);

    ASSERT_TRUE(AddColour(*channel, 901));
    EXPECT_EQ(Colours(*channel), 2);
    channel.reset();
    EXPECT_EQ(server.Stop(), 0);
    SqliteConnection db;
    db.open(DatabaseFile(), SqliteConnection::OpenMode::ReadOnly);
    EXPECT_NE(db.scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 100")).toString(),
              QStringLiteral("Another firm"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM LColor WHERE Item_id >= 900")).toInt(), 2);
}

// Beside the server of its own home, each command works with it, is refused
// with the reason, or says that it takes effect at the server's next start.
TEST_F(ServedDatabase, CommandsBesideTheServerSayWhatTheyDid)
{
    // The service serves Branch2; NorvantaDB is another database of the home.
    {
        QFile f(home.filePath(QStringLiteral("pw")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Password.toUtf8() + '\n');
    }
    ASSERT_EQ(Run({QStringLiteral("--create-db"), QStringLiteral("Branch2"), QStringLiteral("--admin-password-file"),
                   home.filePath(QStringLiteral("pw"))}).exitCode, 0);
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve())) << qPrintable(server.Stderr());
    const QString process = QStringLiteral("process %1").arg(server.ProcessId());
    const QString branch = home.filePath(QStringLiteral("Data/Branch2.db"));
    const QString month = QDate::currentDate().toString(QStringLiteral("yyyyMM"));
    const struct {
        QStringList command;
        int exitCode;
        QString says;  // on stdout for a success, on stderr for a refusal
    } cases[] = {
        {{QStringLiteral("--select-db"), QStringLiteral("NorvantaDB")}, 0,
         QStringLiteral("it goes on serving the database it opened at its start %1 until it is restarted, and opens %2 at its next start")
             .arg(branch, DatabaseFile())},
        {{QStringLiteral("--select-db"), QStringLiteral("Branch2")}, 0, QStringLiteral("(%1) serves this database already").arg(process)},
        {{QStringLiteral("--set-setting"), QStringLiteral("100=The firm")}, 0,
         QStringLiteral("(%1) serves this database: workstations read the new values when they log in").arg(process)},
        {{QStringLiteral("--accept-wal")}, 1, QStringLiteral("Stop the server (systemctl stop norvanta) before --accept-wal")},
        {{QStringLiteral("--backup-now")}, 0, QStringLiteral("set 1 (full)")},
        {{QStringLiteral("--list-backups"), month}, 0, QStringLiteral("Branch2-Full Database Backup")},
        {{QStringLiteral("--restore"), month, QStringLiteral("--set"), QStringLiteral("1")}, 1,
         QStringLiteral("(%1) serves this home").arg(process)},
        {{QStringLiteral("--check-db")}, 0, QStringLiteral("SQLite's integrity check found nothing")},
        {{QStringLiteral("--create-db"), QStringLiteral("Branch3"), QStringLiteral("--admin-password-file"), home.filePath(QStringLiteral("pw"))},
         0, QStringLiteral("opens %1 at its next start").arg(home.filePath(QStringLiteral("Data/Branch3.db")))},
    };
    auto channel = LoggedIn();
    ASSERT_TRUE(channel);
    int saved = 0;
    for (const auto& c : cases) {
        const ProcessResult r = Run(c.command);
        const std::string at = c.command.join(u' ').toStdString() + ": " + r.out.toStdString() + r.err.toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << at;
        EXPECT_TRUE((c.exitCode == 0 ? r.out : r.err).contains(c.says)) << at;
        ASSERT_TRUE(AddColour(*channel, 900 + saved++)) << at;
    }
    channel.reset();
    EXPECT_EQ(server.Stop(), 0);
    // What the server served all along is Branch2; its next start opens the last selection.
    SqliteConnection db;
    db.open(branch, SqliteConnection::OpenMode::ReadOnly);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM LColor WHERE Item_id >= 900")).toInt(), saved);
    ServerProcess again;
    ASSERT_TRUE(again.Start(Serve())) << qPrintable(again.Stderr());
    EXPECT_TRUE(again.Stderr().contains(QStringLiteral("Database: %1").arg(home.filePath(QStringLiteral("Data/Branch3.db")))))
        << qPrintable(again.Stderr());
    EXPECT_EQ(again.Stop(), 0);
}

} // namespace Served_Database_test
