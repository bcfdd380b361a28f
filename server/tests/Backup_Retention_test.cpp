// The nightly backup as the service's timer runs it: the real NorvantaSvr
// --backup-now once a day under a clock moved by faketime, for more than a
// year (the year's nights in between run the same backup in this process,
// under the backup's own clock: a program's start each night would cost the
// suite minutes for what a few show). The folder keeps the monthly files the
// setting BackupCount says (12 for a new database), never loses the set just
// written, orders the files by the dates of their sets rather than by their
// names, and tells of every deletion on its output and in its log. Also: the
// files a server makes stay with its user and group whatever the umask it was
// started with.

#include "ServerProcess.h"

#include "BackUp_RestoreSQLServer.h"
#include "Backup_Retention.h"
#include "ServerTestSupport.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>

#include <gtest/gtest.h>

namespace Backup_Retention_test {

using namespace ServerTestSupport;

const QString FakeTime = QStringLiteral("/usr/bin/faketime");

// NorvantaSvr with its clock at day's 02:30 (the timer's hour).
ProcessResult RunOnDay(const QDate& day, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the calendar moves: timeouts keep counting real time.
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    return RunProgram(FakeTime,
                      QStringList{day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 02:30:00"), ServerBinary()} + arguments,
                      env);
}

QStringList MonthlyFiles(const QString& folder)
{
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (IsMonthlyBackupName(name, QStringLiteral("bak")))
            names << name;
    return names;
}

QDate NewestSet(const QString& file)
{
    QDate newest;
    for (const TBackupSetInfo& set : ListBackupSets(file))
        newest = std::max(newest, QDateTime::fromString(set.BackupFinishDate, QStringLiteral("yyyy-MM-dd hh:mm:ss")).date());
    return newest;
}

QString ReadAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class NightlyBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(FakeTime).isExecutable()) << "faketime is missing: scripts/install-deps installs it";
        ASSERT_TRUE(home.isValid());
        ASSERT_EQ(CreateDatabaseIn(home.path(), QStringLiteral("pw")).exitCode, 0);
        // The nights run in this process work on the same home.
        SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
    }
    void TearDown() override
    {
        connection.reset();
        SetBackupClock({});
    }
    QString folder() const { return home.filePath(QStringLiteral("BackUp")); }

    // The program's --backup-now, and what it printed as deleted.
    bool ByTheProgram(const QDate& day, QSet<QString>* told, std::string* at)
    {
        connection.reset();  // the program has the database to itself, as at night
        const ProcessResult r = RunOnDay(day, {QStringLiteral("--home"), home.path(), QStringLiteral("--backup-now")});
        *at = day.toString(Qt::ISODate).toStdString() + ": " + r.out.toStdString() + r.err.toStdString();
        static const QRegularExpression deletedLine(QStringLiteral("^Deleted the old backup file (\\S+) "),
                                                    QRegularExpression::MultilineOption);
        for (auto m = deletedLine.globalMatch(r.out); m.hasNext();)
            *told << QFileInfo(m.next().captured(1)).fileName();
        return r.exitCode == 0;
    }
    // The same backup (BackupNow, which --backup-now runs) in this process,
    // with the backup's clock at the night's 02:30; what it deleted.
    bool InThisProcess(const QDate& day, QSet<QString>* told, std::string* at)
    {
        *at = day.toString(Qt::ISODate).toStdString() + " (in this process): ";
        SetBackupClock([day] { return QDateTime(day, QTime(2, 30)); });
        try {
            if (!connection) {
                connection = std::make_unique<Tx11AdoConnection>();
                connection->SetFileName(home.filePath(QStringLiteral("Data/NorvantaDB.db")));
                connection->Open();
            }
            QStringList deleted;
            BackupNow(*connection, {}, nullptr, &deleted);
            for (const QString& file : deleted)
                *told << QFileInfo(file).fileName();
            return true;
        } catch (const Exception& e) {
            *at += e.message().toStdString();
            return false;
        }
    }

    // One night's run, checked: the set is added to today's file, which
    // stays; whatever went is listed on the output and in the log, and is no
    // newer than what stayed.
    void Night(const QDate& day, const QSet<QString>& ahead, bool byTheProgram = true)
    {
        const QString month = day.toString(QStringLiteral("yyyyMM")) + QStringLiteral(".bak");
        const QString written = folder() + QLatin1Char('/') + month;
        const QStringList before = MonthlyFiles(folder());
        QHash<QString, QDate> dated;
        for (const QString& name : before)
            dated.insert(name, NewestSet(folder() + QLatin1Char('/') + name));
        const int setsBefore = QFileInfo(written).isFile() ? int(ListBackupSets(written).size()) : 0;
        QSet<QString> told;
        std::string at;
        const bool made = byTheProgram ? ByTheProgram(day, &told, &at) : InThisProcess(day, &told, &at);
        ASSERT_TRUE(made) << at;
        ASSERT_TRUE(QFileInfo(written).isFile()) << "the file just written is kept; " << at;
        ASSERT_EQ(ListBackupSets(written).size(), setsBefore + 1) << at;

        const QStringList after = MonthlyFiles(folder());
        QSet<QString> gone(before.begin(), before.end());
        for (const QString& name : after)
            gone.remove(name);
        ASSERT_EQ(told, gone) << at;
        const QString log = ReadAll(home.filePath(QStringLiteral("NorvantaSvr.LOG")));
        for (const QString& name : gone) {
            EXPECT_TRUE(log.contains(QStringLiteral("deleted the old backup file \"%1/%2\"").arg(folder(), name))) << at;
            EXPECT_FALSE(ahead.contains(name)) << "a file dated ahead is never pruned; " << at;
        }
        const int counted = int(after.size()) - int(ahead.size());
        ASSERT_LE(counted, count) << at;
        if (gone.isEmpty())
            return;
        ASSERT_EQ(counted, count) << at;
        // What stayed is no older than what went, by the dates of the sets.
        QDate newestGone;
        for (const QString& name : gone)
            newestGone = std::max(newestGone, dated.value(name));
        for (const QString& name : after) {
            if (!ahead.contains(name) && name != month) {
                EXPECT_GE(dated.value(name), newestGone) << name.toStdString() << " stayed; " << at;
            }
        }
    }

    QTemporaryDir home;
    std::unique_ptr<Tx11AdoConnection> connection;  // the nights run in this process
    int count = NewDatabaseBackupCount;
    ServerTestSupport::CapturePresenter messages;
    ScopedMessagePresenter scopedPresenter{&messages};
};

TEST_F(NightlyBackupTest, FourHundredNightsKeepAYearAndNeverTheWrongFile)
{
    const QDate first(2026, 1, 1);
    // The program's own runs: the first night, the nights each odd
    // file came, the first nights that prune (December, with January's copy
    // among the files, and January of the next year), and the last.
    const QSet<int> byTheProgram{0, 45, 100, 334, 365, 366, 399};
    QSet<QString> ahead;
    for (int d = 0; d < 400; ++d) {
        const QDate day = first.addDays(d);
        if (d == 45) {
            // A copy of January's file under a later month's name: its sets
            // are January's, and it goes by them.
            ASSERT_TRUE(QFile::copy(folder() + QStringLiteral("/202601.bak"), folder() + QStringLiteral("/203007.bak")));
        }
        if (d == 100) {
            // A file written while the computer's clock was years ahead.
            QTemporaryDir other;
            ASSERT_EQ(CreateDatabaseIn(other.path(), QStringLiteral("pw")).exitCode, 0);
            ASSERT_EQ(RunOnDay(QDate(2031, 5, 2), {QStringLiteral("--home"), other.path(), QStringLiteral("--backup-now")}).exitCode, 0);
            ASSERT_TRUE(QFile::copy(other.filePath(QStringLiteral("BackUp/203105.bak")), folder() + QStringLiteral("/203105.bak")));
            ahead << QStringLiteral("203105.bak");
        }
        Night(day, ahead, byTheProgram.contains(d));
        if (HasFatalFailure())
            return;
    }
    // 2027-02-04: the twelve months up to this one, and the file dated ahead.
    QStringList expected;
    for (QDate m(2026, 3, 1); m <= QDate(2027, 2, 1); m = m.addMonths(1))
        expected << m.toString(QStringLiteral("yyyyMM")) + QStringLiteral(".bak");
    expected << QStringLiteral("203105.bak");
    EXPECT_EQ(MonthlyFiles(folder()), expected);
    EXPECT_EQ(NewestSet(folder() + QStringLiteral("/202702.bak")), QDate(2027, 2, 4));
    EXPECT_TRUE(ReadAll(home.filePath(QStringLiteral("NorvantaSvr.LOG")))
                    .contains(QStringLiteral("203105.bak\" holds a set of 2031-05-02, after today")));
}

TEST_F(NightlyBackupTest, TheOfficesCountHolds)
{
    for (const int chosen : {3, 0}) {
        const ProcessResult set = RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--set-setting"),
                                                   QStringLiteral("BackupCount=%1").arg(chosen)});
        ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
        count = std::max(1, chosen);  // fewer than one would delete the set just written
        // The second count's nights follow the first's in sequence (a month
        // or more between would make its first backup delete nothing:
        // AClockMonthsAheadCostsNoMonth).
        const QDate first = chosen == 3 ? QDate(2026, 1, 20) : QDate(2026, 5, 28);
        for (int d = 0; d < 100; d += 4) {
            Night(first.addDays(d), {});
            if (HasFatalFailure())
                return;
        }
    }
    EXPECT_EQ(MonthlyFiles(folder()), QStringList{QStringLiteral("202609.bak")});
}

// A computer whose clock was ahead at one run (no battery, no time server
// yet): the backups of the following real days each make their set into the
// month's file of their day, the sets dated ahead are kept and named in the
// log, the pruning never counts them among the newest, and nobody is asked.
TEST_F(NightlyBackupTest, AClockThatRanAheadOnceStopsNoLaterBackup)
{
    const ProcessResult set = RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--set-setting"),
                                               QStringLiteral("BackupCount=3")});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    count = 3;
    for (const QDate& day : {QDate(2026, 9, 15), QDate(2026, 10, 15), QDate(2026, 11, 15)}) {
        Night(day, {});
        if (HasFatalFailure())
            return;
    }
    const QString log = home.filePath(QStringLiteral("NorvantaSvr.LOG"));
    const struct {
        QDate ahead;           // the night the clock read two days ahead
        QList<QDate> real;     // the real nights after it
        QSet<QString> dated;   // files whose newest set lies after those nights
    } cases[] = {
        // Into a month that has not begun.
        {QDate(2026, 12, 1), {QDate(2026, 11, 29), QDate(2026, 11, 30), QDate(2026, 12, 1), QDate(2026, 12, 2)},
         {QStringLiteral("202612.bak")}},
        // Within the month: the month's file holds the set dated ahead.
        {QDate(2026, 12, 6), {QDate(2026, 12, 4), QDate(2026, 12, 5), QDate(2026, 12, 6)}, {}},
    };
    for (const auto& c : cases) {
        Night(c.ahead, {});
        if (HasFatalFailure())
            return;
        for (const QDate& day : c.real) {
            const QString before = ReadAll(log);
            QSet<QString> ahead;
            for (const QString& name : c.dated)
                if (day < NewestSet(folder() + QLatin1Char('/') + name) && !name.startsWith(day.toString(QStringLiteral("yyyyMM"))))
                    ahead << name;
            Night(day, ahead);
            if (HasFatalFailure())
                return;
            const QString logged = ReadAll(log).mid(before.size());
            if (day == c.real.first()) {
                EXPECT_TRUE(logged.contains(c.ahead.toString(Qt::ISODate)) && logged.contains(QLatin1String("kept")))
                    << "the set dated ahead is named; " << qPrintable(logged);
            }
            EXPECT_FALSE(logged.contains(QLatin1String("System date has been changed"))) << qPrintable(logged);
        }
    }
    // The real months the count keeps, and the sets of every night.
    EXPECT_EQ(MonthlyFiles(folder()),
              (QStringList{QStringLiteral("202610.bak"), QStringLiteral("202611.bak"), QStringLiteral("202612.bak")}));
    EXPECT_EQ(ListBackupSets(folder() + QStringLiteral("/202611.bak")).size(), 3);
    EXPECT_EQ(ListBackupSets(folder() + QStringLiteral("/202612.bak")).size(), 7);
}

// A clock months ahead costs no month. With BackupCount 4 and four real
// months kept, one backup three months ahead deletes nothing (its month lies
// more than one month after the newest set); the backups after the clock came
// back go into their own months' files and prune as configured; when the real
// month comes, it begins a file of its own, and the file the wrong clock began
// stays under another name; a run after two months of silence deletes nothing
// and the next night prunes.
TEST_F(NightlyBackupTest, AClockMonthsAheadCostsNoMonth)
{
    const ProcessResult set = RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--set-setting"),
                                               QStringLiteral("BackupCount=4")});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    const auto months = [](std::initializer_list<const char*> names) {
        QStringList files;
        for (const char* n : names)
            files << QString::fromLatin1(n) + QStringLiteral(".bak");
        return files;
    };
    const QString aside = folder() + QStringLiteral("/202703-clock-ahead.bak");
    const struct {
        QDate day;
        QStringList files;  // the monthly files afterwards
        int sets;           // the sets of the day's month's file afterwards
        bool asideKept;     // the file the wrong clock began is kept under its other name
    } nights[] = {
        {QDate(2026, 9, 15), months({"202609"}), 1, false},
        {QDate(2026, 10, 15), months({"202609", "202610"}), 1, false},
        {QDate(2026, 11, 15), months({"202609", "202610", "202611"}), 1, false},
        {QDate(2026, 12, 14), months({"202609", "202610", "202611", "202612"}), 1, false},
        // The clock three months ahead: its set is made, no month is deleted.
        {QDate(2027, 3, 14), months({"202609", "202610", "202611", "202612", "202703"}), 1, false},
        // Back: the differential goes into December's file; the file dated
        // ahead is not counted, so nothing goes.
        {QDate(2026, 12, 15), months({"202609", "202610", "202611", "202612", "202703"}), 2, false},
        // In sequence: four real months kept.
        {QDate(2027, 1, 2), months({"202610", "202611", "202612", "202701", "202703"}), 1, false},
        // March comes (after a silent February): its own file with a full
        // set; the wrong clock's file is kept aside; nothing deleted.
        {QDate(2027, 3, 1), months({"202610", "202611", "202612", "202701", "202703"}), 1, true},
        // The next night is in sequence and prunes to four.
        {QDate(2027, 3, 2), months({"202611", "202612", "202701", "202703"}), 2, true},
    };
    for (const auto& n : nights) {
        const ProcessResult r = RunOnDay(n.day, {QStringLiteral("--home"), home.path(), QStringLiteral("--backup-now")});
        const std::string at = n.day.toString(Qt::ISODate).toStdString() + ": " + r.out.toStdString() + r.err.toStdString();
        ASSERT_EQ(r.exitCode, 0) << at;
        EXPECT_EQ(MonthlyFiles(folder()), n.files) << at;
        const QString written = folder() + QLatin1Char('/') + n.day.toString(QStringLiteral("yyyyMM")) + QStringLiteral(".bak");
        const QList<TBackupSetInfo> sets = ListBackupSets(written);
        ASSERT_EQ(sets.size(), n.sets) << at;
        // Every set of the month's file is of that month's real nights.
        for (const TBackupSetInfo& s : sets)
            EXPECT_LE(QDateTime::fromString(s.BackupFinishDate, QStringLiteral("yyyy-MM-dd hh:mm:ss")).date(), n.day) << at;
        EXPECT_EQ(QFileInfo(aside).isFile(), n.asideKept) << at;
        if (HasFatalFailure())
            return;
    }
    // The set the wrong clock made is still there to restore.
    ASSERT_EQ(ListBackupSets(aside).size(), 1);
    EXPECT_EQ(NewestSet(aside), QDate(2027, 3, 14));
    const QString log = ReadAll(home.filePath(QStringLiteral("NorvantaSvr.LOG")));
    EXPECT_TRUE(log.contains(QLatin1String("No backup file is deleted by this backup"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QLatin1String("was begun while the computer's clock was ahead"))) << qPrintable(log);
}

// Started from a shell whose umask lets everyone read (umask 0), the server
// still keeps its database, backups and log to its user and group, and takes
// the other users' rights from a backup an earlier version left readable.
TEST(ServerFiles, StayWithTheServiceWhateverTheUmask)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const auto run = [&](const QStringList& arguments) {
        QProcess p;
        p.setChildProcessModifier([] { ::umask(0); });
        p.start(ServerBinary(), QStringList{QStringLiteral("--home"), home.path()} + arguments);
        p.waitForFinished(60000);
        return p.exitCode();
    };
    QFile pw(home.filePath(QStringLiteral("pw")));
    ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
    pw.write("pw\n");
    pw.close();
    ASSERT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("--admin-password-file"), pw.fileName()}), 0);
    ASSERT_EQ(run({QStringLiteral("--backup-now")}), 0);
    const QString old = home.filePath(QStringLiteral("BackUp/201901.bak"));
    ASSERT_TRUE(QFile::copy(QDir(home.filePath(QStringLiteral("BackUp"))).entryInfoList({QStringLiteral("*.bak")}).value(0).filePath(), old));
    ::chmod(QFile::encodeName(old).constData(), 0644);
    ASSERT_EQ(run({QStringLiteral("--backup-now")}), 0);

    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    QStringList checked;
    for (const QString& name : {QStringLiteral("Data"), QStringLiteral("BackUp")})
        EXPECT_EQ(mode(home.filePath(name)) & 027, 0) << name.toStdString() << " " << std::oct << mode(home.filePath(name));
    QDir data(home.filePath(QStringLiteral("Data")));
    QDir backups(home.filePath(QStringLiteral("BackUp")));
    for (const QFileInfo& f : data.entryInfoList(QDir::Files) + backups.entryInfoList(QDir::Files)
                                  + QFileInfoList{QFileInfo(home.filePath(QStringLiteral("NorvantaSvr.LOG")))}) {
        checked << f.fileName();
        EXPECT_EQ(mode(f.filePath()) & 037, 0) << f.filePath().toStdString() << " " << std::oct << mode(f.filePath());
    }
    EXPECT_TRUE(checked.contains(QStringLiteral("NorvantaDB.db"))) << checked.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(checked.contains(QStringLiteral("201901.bak")));
    EXPECT_TRUE(checked.contains(QStringLiteral("NorvantaSvr.LOG")));
}

} // namespace Backup_Retention_test
