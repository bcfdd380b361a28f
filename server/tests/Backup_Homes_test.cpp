// A backup belongs to the home that runs it: the real NorvantaSvr
// --backup-now on a database copied from another home (as earlier versions
// stored it too, with that home's backup folder as a full path) writes into
// its own home's BackUp/, never into the other home's folder nor makes that
// one again once it is gone; a folder the administrator named stays theirs.
// And from a second home whose ini names a database another home serves,
// nothing is written: not the date of the backup, not the record of written
// pages, not a set beside that home's.

#include "ServedHomeTest.h"

#include "BackUp_RestoreSQLServer.h"
#include "SqliteConnection.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace Backup_Homes_test {

using ServerTestSupport::CreateDatabaseIn;
using ServerTestSupport::ProcessResult;
using ServerTestSupport::RunServerBinary;
using ServerTestSupport::ServerProcess;

QString Month()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMM")) + QStringLiteral(".bak");
}

ProcessResult BackupNowIn(const QString& home)
{
    return RunServerBinary({QStringLiteral("--home"), home, QStringLiteral("--backup-now")});
}

// What a folder holds: each file's name with the hash of its bytes.
QStringList Contents(const QString& folder)
{
    QStringList out;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly))
            out << f.fileName() + QLatin1Char(' ')
                       + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return out;
}

bool CopyFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to);
}

TEST(BackupHomes, ACopiedDatabaseBacksUpIntoItsOwnHome)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const struct {
        const char* name;
        QString stored;     // BackupPath in the database ({A}: the source home, {X}: a folder outside both)
        bool removeSource;  // the source home is deleted before the copy's backup
        QString expected;   // where the copy's set goes ({B}: its home); empty: refused
    } cases[] = {
        {"made by this version", QString(), false, QStringLiteral("{B}/BackUp")},
        {"made by an earlier version: the source home's folder as a full path", QStringLiteral("{A}/BackUp/"), false,
         QStringLiteral("{B}/BackUp")},
        {"the same, the source home deleted", QStringLiteral("{A}/BackUp/"), true, QStringLiteral("{B}/BackUp")},
        {"the administrator's own folder", QStringLiteral("{X}/saves/"), false, QStringLiteral("{X}/saves")},
        {"the administrator's folder on a disk not there", QStringLiteral("{X}/unmounted/saves/"), false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir a, b;
        ASSERT_TRUE(a.isValid() && b.isValid());
        const auto place = [&](QString text) {
            return text.replace(QLatin1String("{A}"), a.path()).replace(QLatin1String("{B}"), b.path()).replace(QLatin1String("{X}"), outside.path());
        };
        ASSERT_EQ(CreateDatabaseIn(a.path(), QStringLiteral("pw")).exitCode, 0);
        if (!c.stored.isEmpty()) {
            const ProcessResult set = RunServerBinary({QStringLiteral("--home"), a.path(), QStringLiteral("--set-setting"),
                                                       QStringLiteral("BackupPath=") + place(c.stored)});
            ASSERT_EQ(set.exitCode, 0) << qPrintable(set.err);
        }
        if (c.expected.startsWith(QLatin1String("{B}"))) {
            const ProcessResult first = BackupNowIn(a.path());
            ASSERT_EQ(first.exitCode, 0) << qPrintable(first.err);
        }
        ASSERT_TRUE(CopyFile(a.filePath(QStringLiteral("Data/NorvantaDB.db")), b.filePath(QStringLiteral("Data/NorvantaDB.db"))));
        ASSERT_TRUE(CopyFile(a.filePath(QStringLiteral("NorvantaSvr.ini")), b.filePath(QStringLiteral("NorvantaSvr.ini"))));
        const QString sourceBackups = a.filePath(QStringLiteral("BackUp"));
        const QStringList before = Contents(sourceBackups);
        if (c.removeSource) {
            ASSERT_TRUE(QDir(a.path()).removeRecursively());
        }

        const ProcessResult r = BackupNowIn(b.path());
        if (c.expected.isEmpty()) {
            EXPECT_EQ(r.exitCode, 1) << qPrintable(r.out);
            EXPECT_TRUE(r.err.contains(place(QStringLiteral("{X}/unmounted")))) << qPrintable(r.err);
            EXPECT_FALSE(QFileInfo::exists(place(QStringLiteral("{X}/unmounted")))) << "a folder whose parent is missing is not made";
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        const QString expected = place(c.expected) + QLatin1Char('/') + Month();
        EXPECT_TRUE(r.out.startsWith(expected)) << qPrintable(r.out);
        ASSERT_TRUE(QFileInfo(expected).isFile());
        EXPECT_EQ(ListBackupSets(expected).size(), 1) << "a file of its own, begun with a full set";
        if (c.removeSource) {
            EXPECT_FALSE(QFileInfo::exists(a.path())) << "the deleted home is not made again";
        } else if (c.expected.startsWith(QLatin1String("{B}"))) {
            EXPECT_EQ(Contents(sourceBackups), before) << "nothing is written into the source home's folder";
        }
    }
}

// A backup folder on a disk that fills up: the error names the backup
// folder's disk (the database's has room), and no file is left half written.
TEST(BackupHomes, AFullBackupDiskIsNamedAsSuch)
{
    QTemporaryDir home, disk;
    ASSERT_TRUE(home.isValid() && disk.isValid());
    // A small file system of its own (needs the right to mount: root).
    if (::geteuid() != 0
        || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                      QStringLiteral("size=192k"), QStringLiteral("tmpfs"), disk.path()}) != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {disk.path()}); });
    ASSERT_EQ(CreateDatabaseIn(home.path(), QStringLiteral("pw")).exitCode, 0);
    {
        // Rows that do not compress: the set cannot fit the disk, however it is read.
        SqliteConnection db;
        db.open(QDir(home.path()).filePath(QStringLiteral("Data/NorvantaDB.db")));
        db.execute(QStringLiteral("CREATE TABLE Filler (Data BLOB)"));
        db.execute(QStringLiteral("INSERT INTO Filler SELECT randomblob(3000) FROM (WITH RECURSIVE n(i) AS "
                                  "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) SELECT i FROM n)"));
    }
    const ProcessResult set = RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--set-setting"),
                                               QStringLiteral("BackupPath=") + disk.path() + QLatin1Char('/')});
    ASSERT_EQ(set.exitCode, 0) << qPrintable(set.err);
    const ProcessResult r = BackupNowIn(home.path());
    EXPECT_EQ(r.exitCode, 1) << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains(QStringLiteral("The disk of the backup folder %1 is full").arg(disk.path()))) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QLatin1String("database file"))) << qPrintable(r.err);
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

class SecondHome : public ServerTestSupport::ServedHomeTest {};

// The office's server serves its database; a second home whose ini names that
// Data/ folder runs --backup-now: refused, naming the server, and the served
// database, its record of written pages and its backup folder are as they were.
TEST_F(SecondHome, CannotBackUpTheServedDatabase)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve())) << qPrintable(server.Stderr());
    const ProcessResult own = Run({QStringLiteral("--backup-now")});
    ASSERT_EQ(own.exitCode, 0) << "beside its own server, the home backs up: " << qPrintable(own.err);

    QTemporaryDir second;
    ASSERT_TRUE(second.isValid());
    {
        QFile ini(second.filePath(QStringLiteral("NorvantaSvr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Connection]\nHost=%1/\nData source=NorvantaDB\n").arg(home.filePath(QStringLiteral("Data"))).toUtf8());
    }
    const QStringList backups = Contents(home.filePath(QStringLiteral("BackUp")));
    const QStringList pagesBefore = Contents(home.filePath(QStringLiteral("Data"))).filter(QStringLiteral("NorvantaDB.db.pages "));

    const ProcessResult r = BackupNowIn(second.path());
    EXPECT_EQ(r.exitCode, 1) << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains(QStringLiteral("served by NorvantaSvr (process %1").arg(server.ProcessId()))) << qPrintable(r.err);
    ASSERT_TRUE(server.Running());

    EXPECT_EQ(Contents(home.filePath(QStringLiteral("BackUp"))), backups) << "no set beside the service's";
    EXPECT_EQ(Contents(home.filePath(QStringLiteral("Data"))).filter(QStringLiteral("NorvantaDB.db.pages ")), pagesBefore);
    EXPECT_FALSE(QFileInfo::exists(second.filePath(QStringLiteral("BackUp"))));
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace Backup_Homes_test
