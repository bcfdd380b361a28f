// Run by hand: build/bench/backup/backup_bench [megabytes]
// Makes a database of about 200 MB (or the size given) in a temporary home
// folder, filled with vouchers, and times:
//  - the month's first backup (a full set),
//  - a backup the next day after a few rows changed (a differential set, from
//    the pages the database wrote), and the same again after another
//    connection wrote a row too (every page compared, as when the record of
//    written pages cannot be trusted), and after busier days (every 1000th,
//    100th, 10th voucher changed),
//  - restoring the differential set into the live database (once, then five
//    times more: min and median), with the restore's peak memory beyond what
//    the process held before it, and of that the rebuild of the set into a
//    file,
// with the size of the database, of the backup file after each set, and the
// pages each set stored. For reference, on the same database and machine:
// sqlite3's .backup of the database and zstd -3 of that copy (what a full set
// is measured against), and zstd -d of the compressed copy (five times; what a
// restore is measured against), when those programs are installed.
//
//   backup_bench --server PATH [--pairs N] [--keep DIR] [megabytes]
// instead times the whole program: the month's full set restored by
// "PATH --home HOME --restore FILE --set 1" against zstd -d of the
// compressed sqlite3 copy of the same database, in turn N times (5 unless
// given), each as a process of its own: wall and processor seconds (user and
// system, of the child), the ratio pair by pair, medians and ranges, and the
// load average before and after. --keep leaves the home folder (the
// database, its backup file and the compressed copy) in DIR for other tools.
//
//   backup_bench --server PATH --home DIR [--pairs N] [--compare OTHER]
// the same on the database of a home folder that already holds one (one left
// by --keep, or any other): nothing is made or filled (filling 200 MB takes
// most of an hour on a busy machine); the full set is made into the month's
// file of DIR/BackUp as before, and the database is restored over itself.
// --compare OTHER restores with a second build too, in each pair beside
// PATH's turn and with a zstd -d of its own: OTHER, zstd -d, PATH, zstd -d,
// the two builds' order swapped from pair to pair (a before and after in the
// same minutes), and gives both builds' ratios.

#include "Archive_New.h"
#include "Backup_Container.h"
#include "BackUp_RestoreSQLServer.h"
#include "Backup_WrittenPages.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QCoreApplication>
#include <QProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <sys/resource.h>

namespace BackupBench {

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

double megabytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// The processor time of every thread of the process so far.
double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const char* name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name) && line.size() > qsizetype(std::strlen(name)) && line[qsizetype(std::strlen(name))] == ':')
            return line.mid(qsizetype(std::strlen(name)) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The peak resident memory starts again from the present.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Remarks made of words, so that they compress like real text does.
QString remark(QRandomGenerator& random)
{
    static const char* const words[] = {"rent",   "truck",   "cold",  "box",      "Riyadh", "deposit", "paid",
                                        "cheque", "balance", "tour",  "extra",    "km",     "driver",  "damage",
                                        "fuel",   "invoice", "cash",  "customer", "return", "contract"};
    QString text;
    while (text.size() < 80) {
        text += QLatin1String(words[random.bounded(20)]);
        text += QLatin1Char(' ');
        text += QString::number(random.bounded(100000));
        text += QLatin1Char(' ');
    }
    return text.left(100);
}

// Runs of the repeated figures (restore, zstd -d).
constexpr int Runs = 5;

void printRuns(const char* what, std::vector<double> runs, const char* end = "")
{
    std::sort(runs.begin(), runs.end());
    std::printf("%s %6.3f s min, %6.3f s median of %d%s\n", what, runs.front(), runs[runs.size() / 2], int(runs.size()), end);
}

// Seconds the program took, or -1 when it cannot run.
double timed(const QString& program, const QStringList& args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return seconds(t);
}

void printReferences(const QString& database, const QString& folder)
{
    const QString copy = folder + QStringLiteral("/reference.db");
    const QString packed = copy + QStringLiteral(".zst");
    const double backup = timed(QStringLiteral("sqlite3"), {database, QStringLiteral(".backup '%1'").arg(copy)});
    const double pack = timed(QStringLiteral("zstd"), {QStringLiteral("-3"), QStringLiteral("-q"), QStringLiteral("-f"), copy,
                                                       QStringLiteral("-o"), packed});
    std::vector<double> unpacks;
    for (int run = 0; run < Runs; ++run) {
        unpacks.push_back(timed(QStringLiteral("zstd"), {QStringLiteral("-d"), QStringLiteral("-q"), QStringLiteral("-f"),
                                                         packed, QStringLiteral("-o"), copy + QStringLiteral(".out")}));
        QFile::remove(copy + QStringLiteral(".out"));
    }
    std::sort(unpacks.begin(), unpacks.end());
    if (backup < 0 || pack < 0 || unpacks.front() < 0) {
        std::printf("reference: sqlite3 or zstd is not installed\n");
        return;
    }
    std::printf("reference: sqlite3 .backup %.2f s + zstd -3 %.2f s = %.2f s, file %.1f MB\n", backup, pack,
                backup + pack, megabytes(QFileInfo(packed).size()));
    printRuns("reference: zstd -d        ", unpacks);
    QFile::remove(copy);
    QFile::remove(packed);
    QFile::remove(copy + QStringLiteral(".out"));
}


// A program run to its end as a process of its own: wall seconds and the
// processor seconds it used (user and system), or negative when it failed.
struct ChildRun {
    double wall = -1;
    double cpu = -1;
};

double childrenSeconds()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

ChildRun runChild(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double before = childrenSeconds();
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardOutput().constData());
        return {};
    }
    return {seconds(t), childrenSeconds() - before};
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '));
}

QString range(std::vector<double> v, int decimals)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 (%2-%3)")
        .arg(v[v.size() / 2], 0, 'f', decimals)
        .arg(v.front(), 0, 'f', decimals)
        .arg(v.back(), 0, 'f', decimals);
}

// One build's figures over the pairs: restore and zstd -d, wall and processor.
struct PairFigures {
    std::vector<double> rw, zw, rc, zc, wallRatio, cpuRatio;
    void add(const ChildRun& r, const ChildRun& z)
    {
        rw.push_back(r.wall);
        zw.push_back(z.wall);
        rc.push_back(r.cpu);
        zc.push_back(z.cpu);
        wallRatio.push_back(r.wall / z.wall);
        cpuRatio.push_back(r.cpu / z.cpu);
    }
    void print(const QString& name) const
    {
        std::printf("%s: median (range): restore wall %s s, zstd -d wall %s s; restore processor %s s, zstd -d %s s\n",
                    qPrintable(name), qPrintable(range(rw, 3)), qPrintable(range(zw, 3)), qPrintable(range(rc, 3)),
                    qPrintable(range(zc, 3)));
        std::printf("%s: restore / zstd -d (goal 1.5): wall %s, processor %s\n", qPrintable(name),
                    qPrintable(range(wallRatio, 2)), qPrintable(range(cpuRatio, 2)));
    }
};

// The server's --restore of the full set against zstd -d, in turn (and the
// other build's before it, when there is one).
int restorePairs(const QString& server, const QString& compare, const QString& homeFolder, const QString& backupFile,
                 int position, const QString& database, int pairs)
{
    const QString copy = homeFolder + QStringLiteral("/reference.db");
    const QString packed = copy + QStringLiteral(".zst");
    if (timed(QStringLiteral("sqlite3"), {database, QStringLiteral(".backup '%1'").arg(copy)}) < 0
        || timed(QStringLiteral("zstd"), {QStringLiteral("-3"), QStringLiteral("-q"), QStringLiteral("-f"), copy,
                                          QStringLiteral("-o"), packed}) < 0) {
        std::printf("sqlite3 or zstd is not installed\n");
        return 1;
    }
    QFile::remove(copy);
    const QStringList restoreArgs{QStringLiteral("--home"), homeFolder, QStringLiteral("--restore"), backupFile,
                                  QStringLiteral("--set"), QString::number(position)};
    const QStringList unpackArgs{QStringLiteral("-d"), QStringLiteral("-q"), QStringLiteral("-f"), packed,
                                 QStringLiteral("-o"), copy};
    std::printf("whole process: %s --restore (set %d, full) against zstd -d, %d pairs; load average before: %s\n",
                qPrintable(server), position, pairs, qPrintable(loadAverage()));
    if (!compare.isEmpty())
        std::printf("other build, first in odd pairs: %s\n", qPrintable(compare));
    std::printf("%4s %5s %9s %9s %9s %9s %8s %8s\n", "pair", "build", "rest wall", "zstd wall", "rest cpu", "zstd cpu",
                "wall x", "cpu x");
    PairFigures mine, other;
    auto turn = [&](int i, const QString& program, const char* build, PairFigures& into) {
        const ChildRun r = runChild(program, restoreArgs);
        const ChildRun z = runChild(QStringLiteral("zstd"), unpackArgs);
        QFile::remove(copy);
        if (r.wall < 0 || z.wall < 0)
            return false;
        into.add(r, z);
        std::printf("%4d %5s %9.3f %9.3f %9.3f %9.3f %8.2f %8.2f\n", i, build, r.wall, z.wall, r.cpu, z.cpu,
                    r.wall / z.wall, r.cpu / z.cpu);
        std::fflush(stdout);
        return true;
    };
    for (int i = 1; i <= pairs; ++i) {
        const bool otherFirst = i % 2 == 1;
        if (!compare.isEmpty() && otherFirst && !turn(i, compare, "other", other))
            return 1;
        if (!turn(i, server, "this", mine))
            return 1;
        if (!compare.isEmpty() && !otherFirst && !turn(i, compare, "other", other))
            return 1;
    }
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    if (!compare.isEmpty())
        other.print(QStringLiteral("other"));
    mine.print(QStringLiteral("this"));
    return 0;
}

} // namespace BackupBench

int main(int argc, char** argv)
{
    using namespace BackupBench;
    QCoreApplication app(argc, argv);
    int targetMb = 200;
    QString server, keep, reuse, compare;
    int pairs = 5;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--server") && i + 1 < args.size())
            server = QFileInfo(args[++i]).absoluteFilePath();
        else if (args[i] == QLatin1String("--pairs") && i + 1 < args.size())
            pairs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = QFileInfo(args[++i]).absoluteFilePath();
        else if (args[i] == QLatin1String("--compare") && i + 1 < args.size())
            compare = QFileInfo(args[++i]).absoluteFilePath();
        else if (args[i] == QLatin1String("--home") && i + 1 < args.size())
            reuse = QFileInfo(args[++i]).absoluteFilePath();
        else
            targetMb = args[i].toInt();
    }
    QTemporaryDir temporary;
    if (!temporary.isValid() || (!keep.isEmpty() && !QDir().mkpath(keep)))
        return 1;
    if (!reuse.isEmpty() && server.isEmpty()) {
        std::printf("--home goes with --server\n");
        return 1;
    }
    const QDir home(!reuse.isEmpty() ? reuse : keep.isEmpty() ? temporary.path() : keep);
    SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
    SetLogToStderr(false);

    try {
        TArchiveNewInput in;
        in.Password1 = in.Password2 = QStringLiteral("bench");
        if (reuse.isEmpty())
            CreateNewDatabase(in);
        Tx11AdoConnection Conn;
        Conn.SetFileName(ConfiguredDatabaseFile());
        Conn.Open();
        SqliteConnection& db = Conn.Db();

        QElapsedTimer t;
        t.start();
        QRandomGenerator random(20140310);
        int id = 0;
        while (reuse.isEmpty() && QFileInfo(Conn.FileName()).size() + QFileInfo(Conn.FileName() + QStringLiteral("-wal")).size()
               < qint64(targetMb) * 1024 * 1024) {
            SqliteTransaction tx(db);
            SqliteStatement st(db, QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, "
                                                  "Debits, Credits, Pay_method, Remarks, User_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            for (int i = 0; i < 50000; ++i) {
                ++id;
                st.bindAll({id % 5, id, 20140101 + id % 28, id % 3000, double(random.bounded(100000)) / 100, 0.0,
                            id % 3, remark(random), 2});
                st.execute();
            }
            tx.commit();
            db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        const qint64 dbSize = QFileInfo(Conn.FileName()).size();
        std::printf("database: %d vouchers, %.1f MB, filled in %.1f s\n", id, megabytes(dbSize), seconds(t));

        const QString folder = AppPath + QStringLiteral("BackUp/");
        QDir().mkpath(folder);
        QDateTime now(QDate(2014, 3, 10), QTime(9, 0));
        SetBackupClock([&now] { return now; });
        const QString file = BackupFileNameOf(folder, now.date());

        int last = 0;
        BackUpRestoreSQLServer full;
        const double fullCpuBefore = processSeconds();
        t.restart();
        if (!full.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn))
            throw Exception(full.ErrorMessage);
        const double fullTime = seconds(t);
        const double fullCpu = processSeconds() - fullCpuBefore;
        const qint64 afterFull = QFileInfo(file).size();
        std::printf("full backup:          %6.2f s, processor %.3f s  file %7.1f MB  (%lld of %lld pages stored, %.0f MB/s)\n",
                    fullTime, fullCpu, megabytes(afterFull), full.LastSet.StoredPages, full.LastSet.PageCount,
                    megabytes(dbSize) / fullTime);

        if (!server.isEmpty()) {
            const QString database = Conn.FileName();
            Conn.Close();
            SetBackupClock({});
            const int status = restorePairs(server, compare, home.path(), file, full.LastSet.Position, database, pairs);
            if (!keep.isEmpty())
                std::printf("kept: the home %s, the backup file %s, the compressed copy %s/reference.db.zst\n",
                            qPrintable(home.path()), qPrintable(file), qPrintable(home.path()));
            return status;
        }

        // A day of little work: a few vouchers changed, a few added.
        auto dayOfWork = [&](int day) {
            db.execute(QStringLiteral("UPDATE Vouchers SET Credits = Debits + ?, Remarks = 'settled' WHERE Voucher_id IN (17, 4242, 99999, 123456, 777777)"),
                       {day});
            for (int i = 1; i <= 5; ++i)
                db.execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id, Credits, Remarks) VALUES (0, ?, 1, 50, 'new')"),
                           {id + day * 10 + i});
        };
        // The next day's backup, timed,
        // and the processor time of all its threads (less swayed by a busy machine).
        double lastCpu = 0;
        auto nextDaysBackup = [&](BackUpRestoreSQLServer& b) {
            now = now.addDays(1);
            const double cpuBefore = processSeconds();
            t.restart();
            if (!b.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn))
                throw Exception(b.ErrorMessage);
            lastCpu = processSeconds() - cpuBefore;
            return seconds(t);
        };
        // The runs a set is stored in: each is compressed and inserted on its own.
        auto runsOf = [&](int position) {
            SqliteConnection backupFile;
            backupFile.open(file, SqliteConnection::OpenMode::ReadOnly);
            return backupFile.scalar(QStringLiteral("SELECT count(*) FROM BackupRun WHERE Position = %1").arg(position)).toLongLong();
        };
        dayOfWork(1);
        BackUpRestoreSQLServer diff;
        const double diffTime = nextDaysBackup(diff);
        const qint64 afterDiff = QFileInfo(file).size();
        std::printf("differential backup:  %6.3f s  set  %7.3f MB  (%lld of %lld pages stored; %.2f%% of the full set; "
                    "%.3f of the full backup's time)\n",
                    diffTime, megabytes(afterDiff - afterFull), diff.LastSet.StoredPages, diff.LastSet.PageCount,
                    100.0 * double(afterDiff - afterFull) / double(afterFull), diffTime / fullTime);

        // The same day's work, when the record of written pages cannot be
        // trusted (a crash, a write by a program that does not record them):
        // every page is compared.
        dayOfWork(2);
        WrittenPages::Distrust(Conn.FileName(), QStringLiteral("the bench asks for every page"));
        BackUpRestoreSQLServer compared;
        qint64 sizeBefore = QFileInfo(file).size();
        const double comparedTime = nextDaysBackup(compared);
        std::printf("  every page compared: %6.3f s, processor %.3f s  (%lld of %lld pages stored in %lld runs, %.1f MB; %.3f of the full backup's time)\n",
                    comparedTime, lastCpu, compared.LastSet.StoredPages, compared.LastSet.PageCount,
                    runsOf(compared.LastSet.Position), megabytes(QFileInfo(file).size() - sizeBefore), comparedTime / fullTime);

        // Busier days: every 1000th, 100th, 10th voucher changed. A
        // differential holds what changed since the month's full set, so its
        // pages and its time grow with the work.
        for (const int every : {1000, 100, 10}) {
            db.execute(QStringLiteral("UPDATE Vouchers SET Remarks = 'changed ' || ? WHERE Voucher_id % ? = 0"), {every, every});
            BackUpRestoreSQLServer busier;
            sizeBefore = QFileInfo(file).size();
            const double busierTime = nextDaysBackup(busier);
            std::printf("  every %4dth voucher changed: %6.3f s, processor %.3f s  (%lld of %lld pages stored in %lld runs, %.1f MB; %.3f of the full backup's time)%s\n",
                        every, busierTime, lastCpu, busier.LastSet.StoredPages, busier.LastSet.PageCount,
                        runsOf(busier.LastSet.Position), megabytes(QFileInfo(file).size() - sizeBefore), busierTime / fullTime,
                        busier.EveryPageCompared.isEmpty() ? "" : " every page compared");
        }

        // Restores, each of set 2 into the live database: min and median, and
        // the peak memory beyond what the process held before.
        std::vector<double> restores;
        qint64 peakGrowth = 0;
        for (int run = 0; run <= Runs; ++run) {
            BackUpRestoreSQLServer restore;
            resetPeak();
            const qint64 before = statusKiB("VmRSS");
            t.restart();
            if (!restore.RestoreSQLDataBase(QStringLiteral("NorvantaDB"), file, 2, 5, Conn))
                throw Exception(restore.ErrorMessage);
            restores.push_back(seconds(t));
            peakGrowth = std::max(peakGrowth, statusKiB("VmHWM") - before);
        }
        std::printf("restore of set 2:      %6.3f s the first, then:\n", restores.front());
        printRuns("restore of set 2:     ", std::vector<double>(restores.begin() + 1, restores.end()));
        std::printf("  peak memory beyond the process's before it: %.1f MB (the database %.1f MB)\n", peakGrowth / 1024.0,
                    megabytes(dbSize));
        // The same with the database held open by another connection: copied
        // into it with the online backup API.
        std::vector<double> copies;
        {
            SqliteConnection other;
            other.open(Conn.FileName());
            for (int run = 0; run < Runs; ++run) {
                BackUpRestoreSQLServer restore;
                t.restart();
                if (!restore.RestoreSQLDataBase(QStringLiteral("NorvantaDB"), file, 2, 5, Conn))
                    throw Exception(restore.ErrorMessage);
                copies.push_back(seconds(t));
                other.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            }
        }
        printRuns("  copied into the database open elsewhere:", copies);
        {
            // Of that: unpacking and checking the set into a file, without
            // taking the live database's place.
            BackupContainer::File container;
            container.open(file);
            std::vector<double> intoFile;
            for (int run = 0; run < Runs; ++run) {
                t.restart();
                container.rebuild(2, home.filePath(QStringLiteral("rebuilt.db")));
                intoFile.push_back(seconds(t));
                QFile::remove(home.filePath(QStringLiteral("rebuilt.db")));
            }
            printRuns("  of it, set 2 rebuilt and checked into a file:", intoFile);
        }
        printReferences(Conn.FileName(), home.path());
        SetBackupClock({});
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "backup_bench: %s\n", qPrintable(e.message()));
        return 1;
    }
}
