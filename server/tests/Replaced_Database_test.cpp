// A file put in the served database's place while four workstations save on
// it, as a hand restore or a sync into the live folder does it: a copy renamed
// over it, a synced copy (rsync writes a temporary file and renames it), another
// database moved over it, and a copy written over it in place. The real
// NorvantaSvr that serves it refuses the saves that follow and writes what it
// acknowledged into a rescue file that it names; while it runs, no server and
// no command of a second home whose ini names the same folder opens the
// database; stopped and started again, it sets the old file's log aside rather
// than replay it into the new file, checks that file whole and serves it.
// Every acknowledged save is then in the file served or in the rescue file,
// and --check-db finds nothing.

#include "ServerProcess.h"
#include "ServerTestSupport.h"

#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "SqliteWal.h"
#include "WireText.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Replaced_Database_test {

using ServerTestSupport::CreateDatabaseIn;
using ServerTestSupport::FreePort;
using ServerTestSupport::ProcessResult;
using ServerTestSupport::RunProgram;
using ServerTestSupport::RunServerBinary;
using ServerTestSupport::ServerProcess;

const QString Password = QStringLiteral("Replaced-Pass-1");

QStringList Serve(const QString& home, quint16 tcp)
{
    return {QStringLiteral("--home"), home, QStringLiteral("--headless"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--tcp-port"), QString::number(tcp), QStringLiteral("--http-port"), QStringLiteral("0")};
}

std::unique_ptr<RpcChannel> LoggedIn(const QString& home, quint16 tcp)
{
    auto channel = RpcChannel::create(ServerTestSupport::ServerParams(home, tcp));
    if (!TUserSecurityClient(*channel).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password)))
        return nullptr;
    return channel;
}

// The shell's cp: a new file, or an existing one written over in place.
void Copy(const QString& from, const QString& to)
{
    const ProcessResult r = RunProgram(QStringLiteral("cp"), {from, to});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
}

void Rename(const QString& from, const QString& to)
{
    ASSERT_EQ(std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0) << qPrintable(from);
}

// While it lives no checkpoint runs on the database (this process holds
// SQLite's checkpoint lock): a copy written over the file in place then takes
// nothing away that the log does not hold. (A copy written in place over pages
// already written back from the log destroys them: no server can rescue what
// is in neither its log nor the file.)
class NoCheckpoint {
public:
    explicit NoCheckpoint(const QString& database)
    {
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(database).constData(), &m_db, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK);
        sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);  // maps the log's index
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &m_file) != SQLITE_OK || !m_file)
            return;
        const QDeadlineTimer deadline(60000);
        while (!m_held && !deadline.hasExpired()) {
            m_held = m_file->pMethods->xShmLock(m_file, 1, 1, SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) == SQLITE_OK;
            if (!m_held)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a checkpoint of the server's is ending
        }
        EXPECT_TRUE(m_held) << "the checkpoint lock";
    }
    ~NoCheckpoint()
    {
        if (m_held)
            m_file->pMethods->xShmLock(m_file, 1, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
        sqlite3_close(m_db);
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_file* m_file = nullptr;
    bool m_held = false;
};

struct Way {
    const char* name;
    // Puts another file under the database's name; scratch is a folder of
    // the test's, other the file of another home's database.
    std::function<void(const QString& database, const QString& scratch, const QString& other)> replace;
};

const Way Ways[] = {
    {"a copy renamed over it",
     [](const QString& database, const QString&, const QString&) {
         Copy(database, database + QStringLiteral(".copy"));
         Rename(database + QStringLiteral(".copy"), database);
     }},
    {"a synced copy (a temporary file renamed over it)",
     [](const QString& database, const QString&, const QString&) {
         const QString temporary = QFileInfo(database).absolutePath() + QStringLiteral("/.NorvantaDB.db.Xq81Zt");
         Copy(database, temporary);
         Rename(temporary, database);
     }},
    {"another database moved over it",
     [](const QString& database, const QString&, const QString& other) { Rename(other, database); }},
    {"a copy written over it in place",
     [](const QString& database, const QString& scratch, const QString&) {
         const NoCheckpoint quiet(database);
         Copy(database, scratch + QStringLiteral("/copy.db"));
         Copy(scratch + QStringLiteral("/copy.db"), database);
     }},
};

void PrintTo(const Way& way, std::ostream* os)
{
    *os << way.name;
}

class ReplacedDatabase : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && second.isValid() && other.isValid() && scratch.isValid());
        ASSERT_EQ(CreateDatabaseIn(home.path(), Password).exitCode, 0);
        ASSERT_EQ(CreateDatabaseIn(other.path(), Password).exitCode, 0);
        // A second home whose ini names the served home's data folder.
        QFile ini(second.filePath(QStringLiteral("NorvantaSvr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Connection]\nHost=%1/\nData source=NorvantaDB\n").arg(home.filePath(QStringLiteral("Data"))).toUtf8());
    }
    QString database() const { return home.filePath(QStringLiteral("Data/NorvantaDB.db")); }

    // The colours a table of the file holds from this test's ids on.
    static QSet<int> Colours(const QString& file)
    {
        QSet<int> ids;
        if (file.isEmpty())
            return ids;
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        for (const QVariantList& row : db.query(QStringLiteral("SELECT Item_id FROM LColor WHERE Item_id >= 1000")).rows)
            ids << row.value(0).toInt();
        return ids;
    }

    QTemporaryDir home, second, other, scratch;
};

TEST_P(ReplacedDatabase, NothingAcknowledgedIsLostAndNoLogIsReplayedIntoAnotherFile)
{
    const quint16 tcp = FreePort();
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve(home.path(), tcp))) << qPrintable(server.Stderr());

    // Four workstations save colours, each its own ids, for as long as the
    // server takes them.
    std::mutex mutex;
    std::vector<int> acknowledged;
    std::atomic<int> refused{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workstations;
    for (int w = 0; w < 4; ++w) {
        workstations.emplace_back([&, w] {
            try {
                auto channel = LoggedIn(home.path(), tcp);
                if (!channel)
                    return;
                TMethodAdminClient admin(*channel);
                for (int i = 0; !stop && i < 5000; ++i) {
                    const int id = 1000 + w * 5000 + i;
                    if (admin.Exec(WireText::encodeUrlLP(
                            QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'x', 'x')").arg(id)))) {
                        const std::lock_guard lock(mutex);
                        acknowledged.push_back(id);
                    } else {
                        ++refused;
                    }
                }
            } catch (const Exception&) {
                ++refused;
            }
        });
    }
    // However the test ends, the workstations stop first.
    struct Join {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Join()
        {
            stop = true;
            for (std::thread& t : threads)
                if (t.joinable())
                    t.join();
        }
    } join{stop, workstations};
    const auto saved = [&] {
        const std::lock_guard lock(mutex);
        return acknowledged.size();
    };
    for (const QDeadlineTimer deadline(60000); saved() < 200 && !deadline.hasExpired();)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(saved(), 200u);

    GetParam().replace(database(), scratch.path(), other.filePath(QStringLiteral("Data/NorvantaDB.db")));

    // The server finds it, refuses what follows, and names its rescue file.
    static const QRegularExpression rescueLine(QStringLiteral("in the rescue file (\\S+\\.db) \\(SQLite's full integrity check of it found nothing\\)"));
    QString rescue;
    for (const QDeadlineTimer deadline(60000); rescue.isEmpty() && !deadline.hasExpired();) {
        server.Drain();
        rescue = rescueLine.match(server.Stderr()).captured(1);
        if (rescue.isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(rescue.isEmpty()) << qPrintable(server.Stderr().right(3000));
    for (const QDeadlineTimer deadline(60000); refused < 4 && !deadline.hasExpired();)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    for (std::thread& t : workstations)
        t.join();
    EXPECT_GE(refused, 4) << "every workstation's next save is refused";

    // Nothing of the second home opens the database while the server runs.
    const QString process = QStringLiteral("process %1").arg(server.ProcessId());
    const QStringList refusedThere[] = {
        Serve(second.path(), FreePort()),
        {QStringLiteral("--home"), second.path(), QStringLiteral("--check-db")},
        {QStringLiteral("--home"), second.path(), QStringLiteral("--backup-now")},
        {QStringLiteral("--home"), second.path(), QStringLiteral("--restore"), scratch.filePath(QStringLiteral("none.bak")),
         QStringLiteral("--set"), QStringLiteral("1")},
        {QStringLiteral("--home"), second.path(), QStringLiteral("--set-setting"), QStringLiteral("100=Another firm")},
        {QStringLiteral("--home"), second.path(), QStringLiteral("--accept-wal")},
    };
    for (const QStringList& command : refusedThere) {
        const ProcessResult r = RunServerBinary(command);
        EXPECT_EQ(r.exitCode, 1) << qPrintable(command.join(u' ')) << ": " << qPrintable(r.out);
        EXPECT_TRUE(r.err.contains(process)) << qPrintable(command.join(u' ')) << ": " << qPrintable(r.err);
    }
    ASSERT_TRUE(server.Running());
    EXPECT_EQ(server.Stop(), 0);

    // Started again: the old file's log is set aside, the new file served.
    ServerProcess again;
    ASSERT_TRUE(again.Start(Serve(home.path(), FreePort()))) << qPrintable(again.Stderr());
    EXPECT_TRUE(again.Stderr().contains(QLatin1String("not replayed"))) << qPrintable(again.Stderr());
    EXPECT_TRUE(again.Stderr().contains(QLatin1String("full integrity check runs"))) << qPrintable(again.Stderr());
    EXPECT_EQ(again.Stop(), 0);
    const ProcessResult check = RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--check-db")});
    EXPECT_EQ(check.exitCode, 0) << qPrintable(check.err);

    const QSet<int> served = Colours(database());
    const QSet<int> rescued = Colours(rescue);
    int lost = 0;
    for (const int id : acknowledged)
        lost += !served.contains(id) && !rescued.contains(id);
    EXPECT_EQ(lost, 0) << "of " << acknowledged.size() << " acknowledged saves; " << served.size() << " served, "
                       << rescued.size() << " rescued";
}

std::string WayName(const ::testing::TestParamInfo<Way>& info)
{
    static const char* const names[] = {"CopyRenamed", "SyncedCopy", "AnotherDatabaseMoved", "CopyWrittenInPlace"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplacedDatabase, ::testing::ValuesIn(Ways), WayName);

} // namespace Replaced_Database_test
