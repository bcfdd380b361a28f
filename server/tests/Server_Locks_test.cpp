// The served database is locked in the file itself, with the real NorvantaSvr:
// a second name of the file (a hard link made by a snapshot of the stopped
// home), a side file deleted by hand, or the home made again around its Data
// folder never lets a second server, a restore or a command that writes at
// the database while it is served, and every acknowledged save is there
// afterwards. A server left running on a home deleted and made again neither
// keeps the new home's server from starting nor writes beside its database.
// The database file broken under the server (cut short, its header
// overwritten) is noticed and no save is acknowledged into it; a database
// whose last pages are still in its log (a checkpoint that met a full disk)
// is served.
#include "ServedHomeTest.h"

#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "WireText.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

namespace Server_Locks_test {

using ServerTestSupport::CreateDatabaseIn;
using ServerTestSupport::FreePort;
using ServerTestSupport::ProcessResult;
using ServerTestSupport::RunServerBinary;
using ServerTestSupport::ServerProcess;

bool WriteFile(const QString& name, const QByteArray& text)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// A home whose ini names the database NorvantaDB in that Data folder, and
// whose own Data/ (where --create-db makes its databases) leads there too.
bool MakeHomeNaming(const QString& home, const QString& dataFolder)
{
    const QString own = home + QStringLiteral("/Data");
    return QDir().mkpath(home) && (QFileInfo(own).canonicalFilePath() == QFileInfo(dataFolder).canonicalFilePath()
                                   || QFile::link(dataFolder, own))
           && WriteFile(home + QStringLiteral("/NorvantaSvr.ini"),
                        QStringLiteral("[Connection]\nHost=%1/\nData source=NorvantaDB\n").arg(dataFolder).toUtf8());
}

// What `cp -al` makes of a folder: the same files under other names.
bool HardLinkCopy(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden))
        if (::link(QFile::encodeName(from + QLatin1Char('/') + name).constData(),
                   QFile::encodeName(to + QLatin1Char('/') + name).constData()) != 0)
            return false;
    return true;
}

class DatabaseFileLock : public ServerTestSupport::ServedHomeTest {
protected:
    QString DatabaseFile() const { return home.filePath(QStringLiteral("Data/NorvantaDB.db")); }
    static bool AddColour(RpcChannel& channel, int id)
    {
        return TMethodAdminClient(channel).Exec(WireText::encodeUrlLP(
            QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'أزرق', 'Blue %1')").arg(id)));
    }
    // A save that may be refused (an error from the server, or False).
    static bool TrySave(RpcChannel& channel, int id)
    {
        try {
            return AddColour(channel, id);
        } catch (const Exception&) {
            return false;
        }
    }
    static int Colours(RpcChannel& channel)
    {
        return TMethodAdminClient(channel).DCount(WireText::encodeLP(QStringLiteral("LColor")),
                                                  WireText::encodeUrlLP(QStringLiteral("Item_id >= 900")));
    }
    // The backup file --backup-now made in the home.
    QString BackupNow() const
    {
        const ProcessResult r = Run({QStringLiteral("--backup-now")});
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        return r.exitCode == 0 ? r.out.section(QLatin1Char(':'), 0, 0) : QString();
    }
};

// Each way to another name of the served file, and from it every command that
// would write into the database or serve it: refused, naming the server's
// process, and the server's saves go on and stay.
TEST_F(DatabaseFileLock, NoOtherNameOfTheServedFileLetsAnotherProgramWriteIntoIt)
{
    const struct {
        const char* way;
        // Prepares the other home (before the server starts when stopped is
        // true, else beside it); returns the home the commands run from.
        std::function<QString(const QString& scratch)> prepare;
        bool stopped;
    } ways[] = {
        {"a hard-link snapshot of the stopped home (cp -al), named by a second home's ini",
         [this](const QString& scratch) {
             const QString snapshot = scratch + QStringLiteral("/snapshot");
             EXPECT_TRUE(HardLinkCopy(home.filePath(QStringLiteral("Data")), snapshot + QStringLiteral("/Data")));
             EXPECT_TRUE(MakeHomeNaming(scratch + QStringLiteral("/second"), snapshot + QStringLiteral("/Data")));
             return scratch + QStringLiteral("/second");
         },
         true},
        {"the side files beside the database deleted, a second home's ini naming the folder through a link",
         [this](const QString& scratch) {
             for (const QString& name : QDir(home.filePath(QStringLiteral("Data"))).entryList({QStringLiteral("*-lock")}, QDir::Files))
                 QFile::remove(home.filePath(QStringLiteral("Data/")) + name);
             EXPECT_TRUE(QFile::link(home.filePath(QStringLiteral("Data")), scratch + QStringLiteral("/link")));
             EXPECT_TRUE(MakeHomeNaming(scratch + QStringLiteral("/second"), scratch + QStringLiteral("/link")));
             return scratch + QStringLiteral("/second");
         },
         false},
        {"the home made again around its Data folder (its lock and ini deleted and written again)",
         [this](const QString&) {
             for (const QString& name : QDir(home.filePath(QStringLiteral("Data"))).entryList({QStringLiteral("*-lock")}, QDir::Files))
                 QFile::remove(home.filePath(QStringLiteral("Data/")) + name);
             QFile::remove(home.filePath(QStringLiteral("NorvantaSvr.lock")));
             QFile::remove(home.filePath(QStringLiteral("NorvantaSvr.ini")));
             EXPECT_TRUE(MakeHomeNaming(home.path(), home.filePath(QStringLiteral("Data"))));
             return home.path();
         },
         false},
    };
    int id = 900;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QString backup = BackupNow();
        ASSERT_FALSE(backup.isEmpty());
        QString other;
        if (way.stopped)
            other = way.prepare(scratch.path());
        ServerProcess server;
        ASSERT_TRUE(server.Start(Serve())) << qPrintable(server.Stderr());
        auto channel = LoggedIn();
        ASSERT_TRUE(channel);
        ASSERT_TRUE(AddColour(*channel, id++));
        const int saved = Colours(*channel);
        if (!way.stopped)
            other = way.prepare(scratch.path());
        const QString pw = scratch.filePath(QStringLiteral("pw"));
        ASSERT_TRUE(WriteFile(pw, "Other-Pass-1\n"));
        const QString served = QStringLiteral("served by NorvantaSvr (process %1").arg(server.ProcessId());
        const QStringList refused[] = {
            {QStringLiteral("--restore"), backup, QStringLiteral("--set"), QStringLiteral("1")},
            {QStringLiteral("--select-db"), QStringLiteral("NorvantaDB")},
            {QStringLiteral("--create-db"), QStringLiteral("NorvantaDB"), QStringLiteral("--admin-password-file"), pw},
            {QStringLiteral("--set-setting"), QStringLiteral("100=Another firm")},
            {QStringLiteral("--accept-wal")},
            {QStringLiteral("--headless"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
             QString::number(FreePort()), QStringLiteral("--http-port"), QStringLiteral("0")},
        };
        for (const QStringList& command : refused) {
            const ProcessResult r = RunServerBinary(QStringList{QStringLiteral("--home"), other} + command);
            EXPECT_EQ(r.exitCode, 1) << qPrintable(command.join(u' ')) << ": " << qPrintable(r.out + r.err);
            EXPECT_TRUE(r.err.contains(served)) << qPrintable(command.join(u' ')) << ": " << qPrintable(r.err);
            ASSERT_TRUE(server.Running()) << qPrintable(server.Stderr());
            ASSERT_TRUE(AddColour(*channel, id++)) << qPrintable(command.join(u' '));
        }
        const int total = Colours(*channel);
        EXPECT_EQ(total, saved + int(std::size(refused)));
        channel.reset();
        EXPECT_EQ(server.Stop(), 0);

        // Every save is there, whole, and nothing of the other home's.
        SqliteConnection db;
        db.open(DatabaseFile(), SqliteConnection::OpenMode::ReadOnly);
        EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM LColor WHERE Item_id >= 900")).toInt(), total);
        EXPECT_NE(db.scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 100")).toString(),
                  QStringLiteral("Another firm"));
        db.close();
    }
}

// A server left running on a home that was deleted and made again: the new
// home's server starts, and after a crash starts again (the stray server
// wrote nothing beside the new home's database), with every save.
TEST_F(DatabaseFileLock, AStrayServerOfADeletedHomeLeavesTheHomeMadeAgainAlone)
{
    ServerProcess stray;
    ASSERT_TRUE(stray.Start(Serve())) << qPrintable(stray.Stderr());
    auto strayChannel = LoggedIn();
    ASSERT_TRUE(strayChannel);
    ASSERT_TRUE(AddColour(*strayChannel, 900));

    ASSERT_TRUE(QDir(home.path()).removeRecursively() && QDir().mkpath(home.path()));
    ASSERT_EQ(CreateDatabaseIn(home.path(), Password).exitCode, 0);
    const quint16 strayPort = tcp;
    tcp = FreePort();
    ServerProcess office;
    ASSERT_TRUE(office.Start(Serve())) << qPrintable(office.Stderr());
    auto channel = LoggedIn();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(AddColour(*channel, 950));

    // The stray server's file is gone: what it would save there is lost, so
    // it acknowledges nothing; and it writes nothing beside the new home's
    // database.
    Q_UNUSED(strayPort);
    const QByteArray walid = [this] {
        QFile f(DatabaseFile() + QStringLiteral("-walid"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (int i = 0; i < 24; ++i)
        EXPECT_FALSE(TrySave(*strayChannel, 901 + i)) << i;
    // The stray server has found its file gone (it looks twice a second; a
    // loaded machine delays it) and written its rescue file before the
    // record is read again; where it has not found it within the wait (a
    // file made again may take the lost one's inode), the record is still
    // the office's.
    const auto rescued = [this] {
        return !QDir(QFileInfo(DatabaseFile()).absolutePath())
                    .entryList({QFileInfo(DatabaseFile()).completeBaseName() + QStringLiteral("-rescued-*")}, QDir::Files)
                    .isEmpty();
    };
    for (QElapsedTimer waited; !waited.isValid() || waited.elapsed() < 20000;) {
        if (!waited.isValid())
            waited.start();
        if (rescued())
            break;
        QThread::msleep(50);
    }
    {
        QFile f(DatabaseFile() + QStringLiteral("-walid"));
        EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), walid);
    }
    ASSERT_TRUE(AddColour(*channel, 951));
    channel.reset();
    ASSERT_TRUE(office.Kill());

    ServerProcess again;
    ASSERT_TRUE(again.Start(Serve())) << qPrintable(again.Stderr());
    channel = LoggedIn();
    ASSERT_TRUE(channel);
    EXPECT_EQ(Colours(*channel), 2) << "the office's saves, none of the stray server's";
    channel.reset();
    EXPECT_EQ(again.Stop(), 0);
    strayChannel.reset();
    EXPECT_EQ(stray.Stop(), 0);
}

// The last pages of the database in its log only: the checkpoint wrote the
// first page (the database's new size in its header) and the disk was full
// for the rest. The next start serves it, every row.
TEST_F(DatabaseFileLock, ADatabaseWhosePagesAreInItsLogIsServed)
{
    constexpr int Saves = 400;
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve())) << qPrintable(server.Stderr());
    auto channel = LoggedIn();
    ASSERT_TRUE(channel);
    for (int i = 0; i < Saves; ++i)
        ASSERT_TRUE(AddColour(*channel, 900 + i)) << i;
    channel.reset();
    ASSERT_TRUE(server.Kill());

    // The database's size as its log has it, written into the file's header.
    qint64 pages = 0, pageSize = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(DatabaseFile()).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        for (const auto& [pragma, value] : {std::pair{"PRAGMA page_count", &pages}, std::pair{"PRAGMA page_size", &pageSize}}) {
            ASSERT_EQ(sqlite3_prepare_v2(db, pragma, -1, &st, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
            *value = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    const qint64 size = QFileInfo(DatabaseFile()).size();
    ASSERT_LT(size, pages * pageSize) << "the saves' pages are in the log only";
    {
        const int fd = ::open(QFile::encodeName(DatabaseFile()).constData(), O_RDWR);
        ASSERT_GE(fd, 0);
        uchar count[4];
        qToBigEndian<quint32>(quint32(pages), count);
        EXPECT_EQ(::pwrite(fd, count, 4, 28), 4);
        ::close(fd);
    }

    ServerProcess again;
    ASSERT_TRUE(again.Start(Serve())) << qPrintable(again.Stderr());
    channel = LoggedIn();
    ASSERT_TRUE(channel);
    EXPECT_EQ(Colours(*channel), Saves);
    ASSERT_TRUE(AddColour(*channel, 900 + Saves));
    channel.reset();
    EXPECT_EQ(again.Stop(), 0);
    SqliteConnection db;
    db.open(DatabaseFile(), SqliteConnection::OpenMode::ReadOnly);
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM LColor WHERE Item_id >= 900")).toInt(), Saves + 1);
}

// The served file broken under the server: no save is acknowledged into it
// any more, the log says why, and the server goes on answering.
TEST_F(DatabaseFileLock, ASaveIntoAFileBrokenUnderTheServerIsRefused)
{
    const struct {
        const char* how;
        std::function<void(const QString& file)> breakIt;
    } cases[] = {
        {"cut to half its size", [](const QString& file) { EXPECT_EQ(::truncate(QFile::encodeName(file).constData(), QFileInfo(file).size() / 2), 0); }},
        {"cut to nothing", [](const QString& file) { EXPECT_EQ(::truncate(QFile::encodeName(file).constData(), 0), 0); }},
        {"its header overwritten",
         [](const QString& file) {
             const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY);
             const QByteArray zeros(100, '\0');
             EXPECT_EQ(::pwrite(fd, zeros.constData(), size_t(zeros.size()), 0), zeros.size());
             ::close(fd);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(QDir(home.path()).removeRecursively() && QDir().mkpath(home.path()));
        ASSERT_EQ(CreateDatabaseIn(home.path(), Password).exitCode, 0);
        ServerProcess server;
        ASSERT_TRUE(server.Start(Serve())) << qPrintable(server.Stderr());
        auto channel = LoggedIn();
        ASSERT_TRUE(channel);
        ASSERT_TRUE(AddColour(*channel, 900));
        c.breakIt(DatabaseFile());
        EXPECT_FALSE(TrySave(*channel, 901));
        EXPECT_FALSE(TrySave(*channel, 902));
        EXPECT_TRUE(server.Running());
        channel.reset();
        server.Stop();
        EXPECT_TRUE(server.Stderr().contains(QLatin1String("can no longer be read as it was"))) << qPrintable(server.Stderr());
        EXPECT_TRUE(server.Stderr().contains(QLatin1String("every change is refused"))) << qPrintable(server.Stderr());
    }
}

} // namespace Server_Locks_test
