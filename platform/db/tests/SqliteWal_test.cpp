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
    QByteArray count(4, '\0');
    qToBigEndian<quint32>(quint32(pages), count.data());
    PatchFile(path, 28, count);

    EXPECT_EQ(db.fileDamage(), QString());
    EXPECT_NO_THROW(db.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('after')")));

    // Pages of the file that the log does not hold: cut away, they are lost.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), before / pageSize / 2 * pageSize), 0);
    EXPECT_TRUE(db.fileDamage().contains(QLatin1String("can no longer be read as it was"))) << qPrintable(db.fileDamage());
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
