// The log beside a database and the file under a connection: pages that only
// the log holds still count as the database's (a checkpoint that met a full
// disk), a file cut or deleted under a writable connection takes no more
// commits, and a connection whose file was deleted writes no record of its
// log beside the file that took the name.
#include "SqliteConnection.h"
#include "SqliteWal.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace SqliteWalTest {

QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes into the file as a program beside the connection would.
void PatchFile(const QString& name, qint64 offset, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), offset), bytes.size());
    ::close(fd);
}

class DatabaseLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("live.db"));
        db.open(path, SqliteConnection::OpenMode::ReadWriteCreate);
        db.execute(QStringLiteral("CREATE TABLE T (Id INTEGER PRIMARY KEY, Name TEXT)"));
        db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                                  "INSERT INTO T (Name) SELECT hex(zeroblob(2000)) FROM n"));
        ASSERT_TRUE(db.truncateWal());  // everything in the file
        // Opened again, as a server opens its database: a file with a header.
        db.close();
        db.open(path);
    }
    qint64 Pragma(const QString& name) { return db.scalar(QStringLiteral("PRAGMA ") + name).toLongLong(); }

    QTemporaryDir dir;
    QString path;
    SqliteConnection db;
};

// The file's header says the size the log's last commit gave the database,
// the file is shorter (the checkpoint wrote the first page, the disk was full
// for the rest): sound while the log holds every page past the file's end;
// damaged once a page is in neither.
TEST_F(DatabaseLog, PagesThatOnlyTheLogHoldsAreTheDatabases)
{
    const qint64 before = QFileInfo(path).size();
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                              "INSERT INTO T (Name) SELECT hex(zeroblob(2000)) FROM n"));
    const qint64 pages = Pragma(QStringLiteral("page_count")), pageSize = Pragma(QStringLiteral("page_size"));
    ASSERT_GT(pages * pageSize, before);
    ASSERT_EQ(QFileInfo(path).size(), before) << "the new pages are in the log only";
    // A checkpoint first says in the log's index how far it sets out to
    // write back (its last frame), then writes the first page.
    PatchFile(path + QStringLiteral("-shm"), 128, ReadAll(path + QStringLiteral("-shm")).mid(16, 4));
    QByteArray count(4, '\0');
    qToBigEndian<quint32>(quint32(pages), count.data());
    PatchFile(path, 28, count);

    EXPECT_EQ(db.fileDamage(), QString());
    EXPECT_NO_THROW(db.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('after')")));

    // Pages of the file that the log does not hold: cut away, they are lost.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), before / pageSize / 2 * pageSize), 0);
    EXPECT_TRUE(db.fileDamage().contains(QLatin1String("can no longer be read as it was"))) << qPrintable(db.fileDamage());
}

// The default file system with one change: once armed, the next size read of
// a database file runs `between` after reading the size and before returning
// it, as a thread preempted there would let another connection act.
namespace SizeRace {
sqlite3_vfs* root = nullptr;
sqlite3_vfs shim{};
const sqlite3_io_methods* realMethods = nullptr;
sqlite3_io_methods methods{};
std::atomic<bool> armed{false};
std::function<void()> between;

int fileSize(sqlite3_file* f, sqlite3_int64* size)
{
    const int rc = realMethods->xFileSize(f, size);
    if (armed.exchange(false) && between)
        between();
    return rc;
}
int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    const int rc = root->xOpen(root, name, f, flags, outFlags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && f->pMethods) {
        realMethods = f->pMethods;
        methods = *f->pMethods;
        methods.xFileSize = fileSize;
        f->pMethods = &methods;
    }
    return rc;
}
// Opens `connection` through the shim (the default file system for others).
void OpenThroughShim(SqliteConnection& connection, const QString& path)
{
    root = sqlite3_vfs_find(nullptr);
    shim = *root;
    shim.zName = "nv-size-race";
    shim.xOpen = open;
    ASSERT_EQ(sqlite3_vfs_register(&shim, 1), SQLITE_OK);
    connection.open(path);
    sqlite3_vfs_unregister(&shim);
}
} // namespace SizeRace

// A colleague's checkpoint that writes the grown database into its file while
// a commit checks the file (its size read before, the header after): the file
// is sound, and the commit and every later one are taken.
TEST_F(DatabaseLog, ACheckpointBesideACommitIsNoDamage)
{
    db.close();
    SizeRace::OpenThroughShim(db, path);
    SqliteConnection colleague;
    colleague.open(path);
    SizeRace::between = [&] { colleague.scalar(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")); };
    ASSERT_EQ(sqlite3_create_function_v2(
                  db.handle(), "nv_test_arm", 0, SQLITE_UTF8, nullptr,
                  [](sqlite3_context* ctx, int, sqlite3_value**) {
                      SizeRace::armed = true;
                      sqlite3_result_int(ctx, 0);
                  },
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Pages the log alone holds, past the file's end.
        db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                                  "INSERT INTO T (Name) SELECT hex(zeroblob(2000)) FROM n"));
        EXPECT_NO_THROW(db.execute(QStringLiteral("INSERT INTO T (Name) VALUES (nv_test_arm())")));
        EXPECT_FALSE(SizeRace::armed) << "the commit read the file's size";
        EXPECT_TRUE(db.brokenFile().isEmpty()) << qPrintable(db.brokenFile());
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM T")).toInt(), 50 + 3 * 101);
    SizeRace::between = nullptr;
}

// Broken under the connection: the commit is refused and says why, and so is
// every later one.
TEST_F(DatabaseLog, ACommitIntoAFileBrokenUnderTheConnectionIsRefused)
{
    const struct {
        const char* how;
        void (*breakIt)(const QString& file);
    } cases[] = {
        {"cut to half", [](const QString& file) { EXPECT_EQ(::truncate(QFile::encodeName(file).constData(), QFileInfo(file).size() / 2), 0); }},
        {"cut to nothing", [](const QString& file) { EXPECT_EQ(::truncate(QFile::encodeName(file).constData(), 0), 0); }},
        {"header overwritten", [](const QString& file) { PatchFile(file, 0, QByteArray(100, 'x')); }},
        {"deleted", [](const QString& file) { QFile::remove(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        db.close();
        for (const char* suffix : {"", "-wal", "-shm", "-walid"})
            QFile::remove(path + QLatin1String(suffix));
        SetUp();
        db.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('before')"));
        c.breakIt(path);
        for (int i = 0; i < 2; ++i) {
            try {
                db.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('into a broken file')"));
                ADD_FAILURE() << "a commit was acknowledged";
            } catch (const SqliteError& e) {
                EXPECT_TRUE(e.message().contains(QLatin1String("can no longer be read as it was"))) << qPrintable(e.message());
            }
        }
        EXPECT_FALSE(db.brokenFile().isEmpty());
    }
}

// The file deleted under the connection and a new database made under its
// name: whatever the old connection does, the record of the new one's log
// stays the new one's.
TEST_F(DatabaseLog, ARecordOfTheLogFollowsTheFileNotItsName)
{
    for (const char* suffix : {"", "-wal", "-shm", "-walid"})
        QFile::remove(path + QLatin1String(suffix));
    SqliteConnection again;
    again.open(path, SqliteConnection::OpenMode::ReadWriteCreate);
    again.execute(QStringLiteral("CREATE TABLE N (Id INTEGER PRIMARY KEY)"));
    again.execute(QStringLiteral("INSERT INTO N DEFAULT VALUES"));
    const QByteArray record = ReadAll(SqliteWal::identityFile(path));
    ASSERT_FALSE(record.isEmpty());

    // The old connection's log starts again (new salts) and is written to.
    db.truncateWal();
    try {
        db.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('stray')"));
    } catch (const SqliteError&) {
    }
    EXPECT_EQ(ReadAll(SqliteWal::identityFile(path)), record);
    again.execute(QStringLiteral("INSERT INTO N DEFAULT VALUES"));
    EXPECT_EQ(SqliteWal::checkForeign(path), QString());
}

// A log as SQLite writes one: its header (checksums of little-endian words)
// and one frame of a page, which names the header's salts.
QByteArray CraftedLog(quint32 salt1, quint32 salt2, quint32 checkpoints, quint32 pageSize)
{
    QByteArray log(32 + 24 + int(pageSize), '\0');
    char* h = log.data();
    qToBigEndian<quint32>(0x377f0682, h);
    qToBigEndian<quint32>(3007000, h + 4);
    qToBigEndian<quint32>(pageSize, h + 8);
    qToBigEndian<quint32>(checkpoints, h + 12);
    qToBigEndian<quint32>(salt1, h + 16);
    qToBigEndian<quint32>(salt2, h + 20);
    quint32 s1 = 0, s2 = 0;
    for (int i = 0; i < 24; i += 8) {
        s1 += qFromLittleEndian<quint32>(h + i) + s2;
        s2 += qFromLittleEndian<quint32>(h + i + 4) + s1;
    }
    qToBigEndian<quint32>(s1, h + 24);
    qToBigEndian<quint32>(s2, h + 28);
    char* frame = h + 32;
    qToBigEndian<quint32>(1, frame);      // page 1
    qToBigEndian<quint32>(1, frame + 4);  // a commit
    qToBigEndian<quint32>(salt1, frame + 8);
    qToBigEndian<quint32>(salt2, frame + 12);
    return log;
}

// What a log found beside a file is to the file: its own only when it is the
// log recorded for this very file, or that log reset once (the first salt and
// the count of checkpoints both one up); never a log of the file that a copy
// renamed over it replaced, nor one that merely counts one up from the
// recorded salt (it could be another database's), nor, after a record of an
// earlier version (its salts alone), anything but the recorded log.
TEST_F(DatabaseLog, ALogIsTheFilesOwnOnlyWhenItWasWrittenForThisFile)
{
    db.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('recorded')"));
    const QList<QByteArray> record = ReadAll(SqliteWal::identityFile(path)).split('\n');
    ASSERT_GE(record.size(), 2);
    const quint32 salt1 = record[0].split(' ').value(0).toUInt(nullptr, 16);
    const quint32 salt2 = record[0].split(' ').value(1).toUInt(nullptr, 16);
    const QList<QByteArray> file = record[1].split(' ');
    ASSERT_EQ(file.value(0), QByteArray("file")) << record[1].constData();
    const quint32 checkpoints = file.value(4).toUInt();
    const quint32 pageSize = quint32(Pragma(QStringLiteral("page_size")));
    db.close();
    const QByteArray fullRecord = ReadAll(SqliteWal::identityFile(path));
    const auto earlierRecord = [this, salt1, salt2] {
        QFile f(SqliteWal::identityFile(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(salt1, 16) + ' ' + QByteArray::number(salt2, 16) + '\n');
    };
    using Kind = SqliteWal::LogVerdict::Kind;
    const struct {
        const char* what;
        QByteArray log;
        std::function<void()> before;
        Kind kind;
    } cases[] = {
        {"the recorded log", CraftedLog(salt1, salt2, checkpoints, pageSize), {}, Kind::Own},
        {"that log reset once", CraftedLog(salt1 + 1, 0x1234567, checkpoints + 1, pageSize), {}, Kind::Own},
        {"a log one up in its first salt alone", CraftedLog(salt1 + 1, 0x1234567, checkpoints + 7, pageSize), {}, Kind::Foreign},
        {"another log", CraftedLog(salt1 ^ 0x5a5a5a5a, salt2, checkpoints, pageSize), {}, Kind::Foreign},
        {"the recorded log beside a copy renamed over the file",
         CraftedLog(salt1, salt2, checkpoints, pageSize),
         [this] {
             ASSERT_TRUE(QFile::copy(path, path + QStringLiteral(".copy")));
             ASSERT_EQ(std::rename(QFile::encodeName(path + QStringLiteral(".copy")).constData(), QFile::encodeName(path).constData()), 0);
         },
         Kind::Foreign},
        {"a reset after a record of an earlier version", CraftedLog(salt1 + 1, 0x1234567, checkpoints + 1, pageSize),
         earlierRecord,
         Kind::Foreign},
        {"the recorded log after a record of an earlier version", CraftedLog(salt1, salt2, checkpoints, pageSize),
         earlierRecord,
         Kind::Own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile record(SqliteWal::identityFile(path));
            ASSERT_TRUE(record.open(QIODevice::WriteOnly));
            record.write(fullRecord);
        }
        if (c.before)
            c.before();
        QFile log(SqliteWal::logFile(path));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(c.log);
        log.close();
        const SqliteWal::LogVerdict v = SqliteWal::inspectLog(path);
        EXPECT_EQ(v.kind, c.kind) << qPrintable(v.why);
        EXPECT_TRUE(v.suspect) << "a log to replay calls for the full check";
        EXPECT_EQ(SqliteWal::checkForeign(path).isEmpty(), c.kind != Kind::Foreign);
    }
}

// A connection whose file was replaced under it, its saves rescued: its log
// is recorded as the lost file's, set aside rather than replayed into the
// file now there; the rescue holds what the connection had committed,
// also what only the log held.
TEST_F(DatabaseLog, TheLogOfAReplacedFileIsRescuedAndSetAside)
{
    db.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('only in the log')"));
    ASSERT_TRUE(QFile::copy(path, path + QStringLiteral(".copy")));
    ASSERT_EQ(std::rename(QFile::encodeName(path + QStringLiteral(".copy")).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_TRUE(db.checkFile().contains(QLatin1String("another file has taken its place"))) << qPrintable(db.checkFile());
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('refused')")), SqliteError);
    const QString rescue = dir.filePath(QStringLiteral("live-rescued.db"));
    EXPECT_EQ(db.writeRescueCopy(rescue), QString());
    db.disownFile(rescue);
    db.close();

    const SqliteWal::LogVerdict v = SqliteWal::inspectLog(path);
    EXPECT_EQ(v.kind, SqliteWal::LogVerdict::Kind::Disowned);
    EXPECT_EQ(v.rescue, rescue);
    EXPECT_TRUE(v.otherFile && v.suspect);
    QString why;
    const QString aside = SqliteWal::setAside(path, &why);
    ASSERT_FALSE(aside.isEmpty()) << qPrintable(why);
    EXPECT_FALSE(QFile::exists(SqliteWal::logFile(path)));
    EXPECT_TRUE(QFile::exists(aside));

    SqliteConnection copy;
    copy.open(path, SqliteConnection::OpenMode::ReadOnly);
    EXPECT_EQ(copy.scalar(QStringLiteral("SELECT count(*) FROM T WHERE Name = 'only in the log'")).toInt(), 0);
    SqliteConnection rescued;
    rescued.open(rescue, SqliteConnection::OpenMode::ReadOnly);
    EXPECT_EQ(rescued.scalar(QStringLiteral("SELECT count(*) FROM T WHERE Name = 'only in the log'")).toInt(), 1);
    EXPECT_EQ(rescued.scalar(QStringLiteral("SELECT count(*) FROM T")).toInt(), 51);
}

// A sqlite3 shell left open in a read transaction beside the writer: the log
// cannot be cut while it stays, and the report names its process, once a
// minute.
TEST_F(DatabaseLog, TheProcessThatHoldsTheLogIsNamed)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        GTEST_SKIP() << "no sqlite3 shell on this computer";
    EXPECT_TRUE(SqliteWal::outsideReaders(path).isEmpty());
    QProcess reader;
    reader.start(shell, {path});
    ASSERT_TRUE(reader.waitForStarted());
    reader.write("BEGIN;\nSELECT count(*) FROM T;\n");
    QStringList readers;
    const QDeadlineTimer deadline(30000);
    while (readers.isEmpty() && !deadline.hasExpired()) {
        reader.waitForReadyRead(50);
        readers = SqliteWal::outsideReaders(path);
    }
    ASSERT_EQ(readers.size(), 1);
    EXPECT_TRUE(readers[0].startsWith(QStringLiteral("process %1 (").arg(reader.processId()))) << qPrintable(readers[0]);
    EXPECT_TRUE(readers[0].contains(QLatin1String("sqlite3"))) << qPrintable(readers[0]);

    db.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('while it reads')"));
    EXPECT_FALSE(db.truncateWal()) << "the shell's read holds the log";
    const QString report = SqliteWal::overBoundReport(path, 100 * 1024 * 1024);
    EXPECT_TRUE(report.contains(readers[0])) << qPrintable(report);
    EXPECT_TRUE(SqliteWal::overBoundReport(path, 100 * 1024 * 1024).isEmpty()) << "once a minute";

    reader.closeWriteChannel();
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_TRUE(db.truncateWal());
}

} // namespace SqliteWalTest
