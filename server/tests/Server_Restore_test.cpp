// A restore and the serving server, with the real NorvantaSvr: beside a
// server that serves the home, `--restore` refuses (naming the server's
// process and what to do) and changes nothing, as does a second server on the
// same home; with the server stopped it restores, logs who restored which
// set and what went back, and leaves the stamp that the next start serves to
// the workstations (TMethodAdmin.GetRestoreStamp).
#include "ServedHomeTest.h"

#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "WireText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Server_Restore_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::ProcessResult;
using ServerTestSupport::RunServerBinary;
using ServerTestSupport::ServerProcess;

class RestoreBesideServer : public ServerTestSupport::ServedHomeTest {
protected:
    // Runs --backup-now beside whatever serves the home: what it printed (the
    // file first), or empty, the failure told, when it failed.
    QString BackupNow() const
    {
        const ProcessResult r = Run({QStringLiteral("--backup-now")});
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        return r.exitCode == 0 ? r.out : QString();
    }
    static int Colours(RpcChannel& channel)
    {
        return TMethodAdminClient(channel).DCount(WireText::encodeLP(QStringLiteral("LColor")),
                                                  WireText::encodeUrlLP(QStringLiteral("Item_id = 91")));
    }
};

TEST_F(RestoreBesideServer, IsRefusedWhileTheServerServesAndToldAfterwards)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve())) << qPrintable(server.Stderr());
    // The backup runs beside the server, as the nightly timer runs it.
    const QString file = BackupNow().section(QLatin1Char(':'), 0, 0);
    ASSERT_FALSE(file.isEmpty());
    auto channel = LoggedIn();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(TMethodAdminClient(*channel).Exec(
        WireText::encodeUrlLP(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (91, 'أزرق', 'Blue')"))));

    // Beside the serving server: refused, and nothing changed.
    ProcessResult r = Run({QStringLiteral("--restore"), file, QStringLiteral("--set"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("process %1").arg(server.ProcessId())) && r.err.contains(QLatin1String("serves this home"))
                && r.err.contains(QLatin1String("systemctl stop norvanta")))
        << qPrintable(r.err);
    EXPECT_EQ(Colours(*channel), 1);
    // Nor does a second server start on the same home.
    r = RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--headless"), QStringLiteral("--tcp-port"),
                         QString::number(FreePort())});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("already serves this home"))) << qPrintable(r.err);
    EXPECT_EQ(Colours(*channel), 1);
    channel.reset();
    ASSERT_EQ(server.Stop(), 0);

    // The server stopped: restored, and said what went back.
    r = Run({QStringLiteral("--restore"), file, QStringLiteral("--set"), QStringLiteral("1")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QLatin1String("LColor")) && r.out.contains(QLatin1String("The database is as it was at")))
        << qPrintable(r.out);
    QFile log(home.filePath(QStringLiteral("NorvantaSvr.LOG")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(QLatin1String("NorvantaSvr --restore restored set 1 of"))) << qPrintable(logged);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("NorvantaSvr.lock"))));

    // The next start serves the stamp.
    ServerProcess again;
    ASSERT_TRUE(again.Start(Serve())) << qPrintable(again.Stderr());
    EXPECT_TRUE(again.Stderr().contains(QLatin1String("Database: restored at"))) << qPrintable(again.Stderr());
    channel = LoggedIn();
    ASSERT_TRUE(channel);
    EXPECT_EQ(Colours(*channel), 0);
    const QJsonObject stamp = TMethodAdminClient(*channel).GetRestoreStamp();
    EXPECT_EQ(stamp.value(QStringLiteral("set")).toInt(), 1);
    EXPECT_EQ(stamp.value(QStringLiteral("file")).toString(), file);
    EXPECT_TRUE(stamp.value(QStringLiteral("by")).toString().contains(QLatin1String("NorvantaSvr --restore")));
    EXPECT_FALSE(stamp.value(QStringLiteral("stamp")).toString().isEmpty());
    EXPECT_FALSE(stamp.value(QStringLiteral("setFinished")).toString().isEmpty());
    channel.reset();
    EXPECT_EQ(again.Stop(), 0);
}

// The nightly backup runs beside the serving server: what each of them puts
// into the database file is recorded in one record, so that a differential
// reads the pages written since the month's full set only, also after the
// server was killed; and each set restores what the server had saved.
TEST_F(RestoreBesideServer, DifferentialsBesideTheServerReadOnlyTheWrittenPages)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve())) << qPrintable(server.Stderr());
    const QString file = BackupNow().section(QLatin1Char(':'), 0, 0);
    ASSERT_FALSE(file.isEmpty());
    auto channel = LoggedIn();
    ASSERT_TRUE(channel);
    auto addColour = [&](int id) {
        return TMethodAdminClient(*channel).Exec(WireText::encodeUrlLP(
            QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'أزرق', 'Blue')").arg(id)));
    };
    QFile log(home.filePath(QStringLiteral("NorvantaSvr.LOG")));
    auto readTheWrittenPages = [&] {
        log.open(QIODevice::ReadOnly);
        const QString logged = QString::fromUtf8(log.readAll());
        log.close();
        return logged.count(QLatin1String("the differential read the"));
    };

    ASSERT_TRUE(addColour(91));
    QString out = BackupNow();
    EXPECT_TRUE(out.contains(QLatin1String("set 2 (differential)"))) << qPrintable(out);
    EXPECT_EQ(readTheWrittenPages(), 1) << "beside the serving server";

    ASSERT_TRUE(addColour(92));
    channel.reset();
    ASSERT_TRUE(server.Kill());
    out = BackupNow();
    EXPECT_TRUE(out.contains(QLatin1String("set 3 (differential)"))) << qPrintable(out);
    EXPECT_EQ(readTheWrittenPages(), 2) << "after the server was killed";

    const struct { int set; int colours; } sets[] = {{3, 2}, {2, 1}, {1, 0}};
    for (const auto& c : sets) {
        const ProcessResult r = Run({QStringLiteral("--restore"), file, QStringLiteral("--set"), QString::number(c.set)});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        SqliteConnection db;
        db.open(home.filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadOnly);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM LColor WHERE Item_id IN (91, 92)")).toInt(), c.colours)
            << "set " << c.set;
        EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    }
}

// A server killed with saves still in the database's log: a restore counts
// them among the rows it takes back, and a damaged set is refused with the
// live database (its log too) as it was and nothing of the work left.
TEST_F(RestoreBesideServer, AKilledServersLastSavesAreCountedAndADamagedSetChangesNothing)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve())) << qPrintable(server.Stderr());
    const QString file = BackupNow().section(QLatin1Char(':'), 0, 0);
    ASSERT_FALSE(file.isEmpty());
    auto channel = LoggedIn();
    ASSERT_TRUE(channel);
    for (int id = 91; id <= 93; ++id)
        ASSERT_TRUE(TMethodAdminClient(*channel).Exec(WireText::encodeUrlLP(
            QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'أزرق', 'Blue')").arg(id))));
    channel.reset();
    ASSERT_TRUE(server.Kill());
    const QString database = home.filePath(QStringLiteral("Data/NorvantaDB.db"));
    ASSERT_GT(QFileInfo(database + QStringLiteral("-wal")).size(), 0) << "the saves are still in the log";
    auto colours = [&] {
        SqliteConnection db;
        db.open(database, SqliteConnection::OpenMode::ReadOnly);
        return db.scalar(QStringLiteral("SELECT count(*) FROM LColor WHERE Item_id IN (91, 92, 93)")).toInt();
    };
    auto logged = [&] {
        QFile log(home.filePath(QStringLiteral("NorvantaSvr.LOG")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };

    const struct {
        const char* damage;   // done to a copy of the month's file; none: the file itself
        const char* refusal;  // empty: restored
    } cases[] = {
        {"UPDATE BackupRun SET Data = randomblob(length(Data)) WHERE rowid = (SELECT max(rowid) FROM BackupRun)",
         "cannot be read"},
        {"UPDATE BackupRun SET PageHashes = randomblob(length(PageHashes)) WHERE rowid = (SELECT min(rowid) FROM BackupRun)",
         "does not match its hash"},
        {"DELETE FROM BackupRun WHERE rowid = (SELECT max(rowid) FROM BackupRun)", "is missing"},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        QString restored = file;
        if (c.damage) {
            restored = home.filePath(QStringLiteral("damaged.bak"));
            QFile::remove(restored);
            ASSERT_TRUE(QFile::copy(file, restored));
            SqliteConnection bak;
            bak.open(restored, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
            bak.execute(QString::fromLatin1(c.damage));
        }
        const qint64 logBefore = logged().size();
        const ProcessResult r = Run({QStringLiteral("--restore"), restored, QStringLiteral("--set"), QStringLiteral("1")});
        const QString said = logged().mid(logBefore);
        const QStringList work = QDir(home.filePath(QStringLiteral("Data"))).entryList({QStringLiteral(".nvbackup-*")},
                                                                                      QDir::Dirs | QDir::Hidden);
        EXPECT_TRUE(work.isEmpty()) << qPrintable(work.join(' '));
        if (c.damage) {
            EXPECT_EQ(r.exitCode, 1) << c.damage;
            EXPECT_TRUE(r.err.contains(QLatin1String("Restore Failed: The backup set 1 of"))
                        && r.err.contains(QLatin1String(c.refusal)))
                << qPrintable(r.err);
            EXPECT_EQ(colours(), 3) << c.damage;
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        // "LColor 5 -> 2": the three rows of the log are counted before.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("LColor (\\d+) -> (\\d+)")).match(r.out);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(r.out);
        EXPECT_EQ(m.captured(1).toInt() - m.captured(2).toInt(), 3) << qPrintable(r.out);
        EXPECT_TRUE(said.contains(QLatin1String("the restored file took the database's place"))) << qPrintable(said);
        EXPECT_EQ(colours(), 0);
        SqliteConnection db;
        db.open(database, SqliteConnection::OpenMode::ReadOnly);
        EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    }
}

} // namespace Server_Restore_test
