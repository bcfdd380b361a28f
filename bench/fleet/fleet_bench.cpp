// Builds the fleet board for N vehicles (300 and 1,000 by default), each
// rented with an open contract (a fifth of them tours with a leg, a third late,
// each with a payment), the way the workstation does after login:
// LoadSettings, the recomputation protocol, the board's reads of all vehicles,
// one Reload per tile, the tiles' writes in one batch, EndRecalc and the
// board's size, with the workstation's progress window (--log-progress: the
// log's progress lines instead). The server runs in a process of its own (this
// program with --serve) on loopback TCP. Prints the time of a first build
// (positions copied for the user) and of later builds, the server calls and
// round trips per vehicle by method with the time spent waiting in them, and
// the workstation's own work per vehicle.
//
// The yardstick, in the same run: the same reads straight from SQLite, in this
// process on an open connection and in a plain C program (bench/common's
// sqlite_reads: it opens the database, runs the reads, reads every column and
// closes it). Goals: a first build's processor time (the workstation's and the
// server's) within 8 times the C program's, a later build within 3 times at
// every size, and the workstation's own work per vehicle the
// same at any size (compare 300, 1,000 and 4,000).
//
// With --returning-user the user's settings are stored before the first build
// (LoadSettings once, untimed), as for anyone who has logged in before: the
// first build then leaves out writing the settings the user does not have yet.
//
// With --later K the board is built again K times after the first (3 by
// default), and each later build is followed (untimed) by one run of the C
// program, so that the two alternate in the same minutes: the later builds'
// wall and processor times (the workstation's, the server's, both) and the
// C program's are printed as median [min-max], with the ratio of each pair.
//
// With --clerk the board is built by a user without any right, whose every
// write the server judges by the rights table, instead of the administrator.
//
// With --changed P, before each later build (untimed) P percent of the
// vehicles' CurrentVehiclesInfo rows are given other figures, as another
// workstation or a change of the contracts would leave them: the build then
// writes those rows again, and only the stamp of the others.
//
// Before the first build the bench draws a line of text, as the login window
// has done by the time a workstation builds its board: the first text a
// process draws loads the system's font list (tens of milliseconds), which is
// the program's start, not the board's. --cold-fonts leaves that out, so the
// first build pays for it (the figure earlier versions of this bench printed).
//
// The first build is followed (untimed) by one run of the C program too, and
// its processor time is also given against that run (beside the least of
// seven runs at the end): one figure of a first build per process, so compare
// several processes, alternated with the build before.
//
// --sizes counts the characters of the requests' texts by method (not by
// default: walking them costs the workstation's processor time).
//
// Run by hand: build/bench/fleet/fleet_bench [--log-progress] [--returning-user] [--clerk] [--cold-fonts]
//              [--changed P] [--later K] [--settle MS] [--sizes] [vehicles ...]

#include "Archive_New.h"
#include "Common_Types_Settings.h"
#include "Data_Module.h"
#include "Server_Link.h"
#include "Fleet_Demo_Data.h"
#include "Master_Layout.h"
#include "Progress_Bar.h"
#include "Progress_Bar_Window.h"
#include "RowPiecePool.h"
#include "RpcAllocator.h"
#include "RpcChannel.h"
#include "RpcMessage.h"
#include "RpcNetworkThread.h"
#include "Server_Container.h"
#include "Layout_Unit_Board.h"
#include "Layout_Unit_Contract.h"
#include "Layout_Unit_Vehicle.h"
#include "Data_Access.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "T11_Dates.h"
#include "T11_Routines.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <sqlite3.h>

namespace fleet_bench {

bool ReturningUser = false;

const QString Password = QStringLiteral("Bench-Pass-1");

// The workstation's channel, counting the calls by method.
class CountingChannel : public RpcChannel {
public:
    explicit CountingChannel(std::unique_ptr<RpcChannel> inner) : m_inner(std::move(inner)) {}
    void open() override { m_inner->open(); }
    QMap<QString, int> calls;
    QMap<QString, qint64> nanos;  // time spent in each method's round trips
    QMap<QString, qint64> bytes;  // the replies' results as text, by method
    QMap<QString, qint64> sent;   // the requests' text arguments, characters by method
    int roundTrips = 0;
    // Only with --sizes: walking a megabyte of arguments costs the workstation's processor time.
    bool countTexts = false;
    int total() const
    {
        int n = 0;
        for (int c : calls)
            n += c;
        return n;
    }

protected:
    // Every text of the arguments, those of a batch's steps too.
    static qint64 TextsIn(const QJsonValue& v)
    {
        qint64 n = v.isString() ? v.toString().size() : 0;
        if (v.isArray())
            for (const QJsonValue& a : v.toArray())
                n += TextsIn(a);
        if (v.isObject())
            for (const QJsonValue& a : v.toObject())
                n += TextsIn(a);
        return n;
    }
    void countSent(const QString& method, const QJsonArray& args)
    {
        if (countTexts)
            sent[method] += TextsIn(args);
    }
    RpcReply exchange(const RpcRequest& request) override
    {
        ++roundTrips;
        ++calls[request.call];
        countSent(request.call, request.args);
        QElapsedTimer t;
        t.start();
        RpcReply reply = m_inner->call(request.call, request.args);
        nanos[request.call] += t.nsecsElapsed();
        bytes[request.call] += reply.resultText.size();
        reply.id = request.id;
        return reply;
    }
    // Calls sent together: one round trip, its time put on the last of them
    // (the fetch that an OpenQuery sends its text with).
    std::vector<RpcReply> exchangeMany(const std::vector<RpcRequest>& requests) override
    {
        ++roundTrips;
        std::vector<RpcCall> batch;
        for (const RpcRequest& r : requests) {
            ++calls[r.call];
            countSent(r.call, r.args);
            batch.push_back({r.call, r.args, resultForm(r)});
        }
        QElapsedTimer t;
        t.start();
        std::vector<RpcReply> replies = m_inner->callMany(batch);
        nanos[requests.back().call] += t.nsecsElapsed();
        for (size_t i = 0; i < replies.size(); ++i) {
            replies[i].id = requests[i].id;
            bytes[requests[i].call] += replies[i].resultText.size();
        }
        return replies;
    }

private:
    std::unique_ptr<RpcChannel> m_inner;
};

int serve(const QString& home, int vehicles, bool clerk)
{
    SetAppPaths(home, QStringLiteral("NorvantaSvr"));
    TDM dm;
    TServerContainer container(dm);
    TArchiveNewInput input;
    input.Password1 = input.Password2 = Password;
    int adminId = 0;
    container.RunOnDatabaseThread([&] {
        CreateNewDatabase(input, &dm.Conn);
        auto& db = dm.Conn.Db();
        adminId = db.scalar(QStringLiteral("SELECT User_id FROM secUsers WHERE Parent_id > 0")).toInt();
        const int today = DateToInt(QDate::currentDate());
        // The demo fleet's lookups, without its vehicles; then the bench's rented vehicles.
        for (const QString& sql : FleetDemoStatements(today, adminId))
            if (!sql.startsWith(QLatin1String("INSERT INTO Vehicles")) && !sql.contains(QLatin1String("Contracts_")) &&
                !sql.startsWith(QLatin1String("UPDATE")) && !sql.contains(QLatin1String("Vouchers")) &&
                !sql.contains(QLatin1String("Damages")))
                db.execute(sql);
        for (const QString& sql : FleetBulkStatements(today, 1, vehicles, true))
            db.execute(sql);
        // A clerk: no administration flag, and none of the rights the server
        // checks writes by (the board needs none), so every write is judged.
        if (clerk) {
            db.execute(QStringLiteral("UPDATE secUsers SET Features = 0 WHERE User_id = ?"), {adminId});
            const QStringList screens = TableRights::Screens();
            for (int i = 0; i < screens.size(); ++i)
                db.execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (?, ?, ?, 0)"),
                           {adminId, i + 1, screens[i]});
        }
    });
    RpcNetworkThread::Options options;
    options.http = false;
    RpcNetworkThread net(container.Server(), options);
    QString file;
    container.RunOnDatabaseThread([&] { file = dm.Conn.FileName(); });
    std::printf("%u %d %s\n", unsigned(net.tcpPort()), adminId, qPrintable(file));
    std::fflush(stdout);
    char buf[64];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    container.Shutdown();
    return 0;
}

// --clerk: the board is built by a user without rights, whose every write the
// server judges, instead of the administrator.
bool Clerk = false;
// --changed: the share of status rows changed before each later build, percent.
int ChangedPercent = 0;
// --sizes: the requests' texts are counted (their walk costs processor time, so not by default).
bool CountSizes = false;
// --later: the number of later builds.
int LaterBuilds = 3;
// --settle MS: a pause before the first build, in which a profiler can be attached.
int SettleMs = 0;

// Median, least and largest of a series.
struct Spread {
    double median = 0, min = 0, max = 0;
};
Spread SpreadOf(QList<double> v)
{
    if (v.isEmpty())
        return {};
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}
QString Shown(const Spread& s, int decimals = 1)
{
    return QStringLiteral("%1 [%2-%3]").arg(s.median, 0, 'f', decimals).arg(s.min, 0, 'f', decimals).arg(s.max, 0, 'f', decimals);
}

// Each later build beside the C program's run that followed it.
struct LaterRun {
    double wall = 0, cpu = 0, cpuWorkstation = 0, cpuServer = 0;
    double cWall = 0, cCpu = 0;  // the C program: its own run, its processor time
};

struct BoardTimes {
    double first = 0, best = 0;
    double reads = 0;          // in this process, min
    double readsC = 0;         // the C program, min
    double ownFirst = 0, ownLater = 0;  // the workstation's own work, ms
    double readsCpu = 0;                // the C program's processor time, min
    double cpuFirst = 0, cpuLater = 0;  // processor time of the workstation and the server, ms
    double cpuFirstWorkstation = 0, cpuFirstServer = 0;
    double firstC = 0, firstCCpu = 0;   // the C program's run after the first build: its own time, its processor time
    QList<LaterRun> later;              // every later build, each with its C run
};

// Processor time spent so far, ms: this process, and every thread of another.
double OwnCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The minor page faults of a process so far (fresh pages it touched; a large page counts once).
qint64 MinorFaults(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Past the command's name in parentheses: state, ppid, pgrp, session, tty, tpgid, flags, minflt.
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(7).toLongLong();
}

// Through the process's own processor clock: the threads that have ended
// count too (a server thread that returns freed memory lives a moment only).
double ProcessCpuMs(qint64 pid)
{
    clockid_t clock{};
    timespec ts{};
    if (clock_getcpuclockid(pid_t(pid), &clock) == 0 && clock_gettime(clock, &ts) == 0)
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    // Else the threads that live now.
    double ms = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            ms += f.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return ms;
}

// The rows a build reads, straight from SQLite (the reference of a build):
// the board's queries, every column of every row read; min of five runs, ms.
// The statements of the last run go to *statements.
double SqliteReads(const QString& file, int user, int listed, QStringList* statements)
{
    QString branches;
    GetAllowedBranchesList(branches);
    if (branches.isEmpty())
        branches = QStringLiteral("0");
    SqliteConnection db;
    db.open(file, SqliteConnection::OpenMode::ReadOnly);
    // Every column of every row; the ids of two columns kept (for the queries that follow).
    auto read = [&db, statements](const QString& sql, QStringList* ids = nullptr, int idColumn = 0,
                                  QStringList* more = nullptr, int moreColumn = 0) {
        *statements << sql;
        SqliteStatement st(db, sql);
        sqlite3_stmt* h = st.handle();
        const int n = sqlite3_column_count(h);
        qint64 sink = 0;
        while (st.next()) {
            for (int i = 0; i < n; ++i)
                sink += sqlite3_column_type(h, i) == SQLITE_TEXT ? sqlite3_column_bytes(h, i) : sqlite3_column_int64(h, i);
            if (ids && sqlite3_column_int64(h, idColumn) > 0)
                *ids << QString::number(sqlite3_column_int64(h, idColumn));
            if (more && sqlite3_column_int64(h, moreColumn) > 0)
                *more << QString::number(sqlite3_column_int64(h, moreColumn));
        }
        return sink;
    };
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        statements->clear();
        QElapsedTimer t;
        t.start();
        // As the board reads them: the vehicles in slices, each with its status rows, contracts and sums.
        bool placesRead = false;
        int after = 0, readSoFar = 0;
        for (bool first = true;; first = false) {
            QStringList vehicles, contracts;
            const QString vehicleSql = Layout_Unit_Board::VehicleSliceSelect(branches, after, first);
            SqliteStatement probe(db, vehicleSql);
            const int contractColumn = [&] {
                for (int i = 0; i < probe.columnCount(); ++i)
                    if (probe.column(i).name == QLatin1String("Contract_id"))
                        return i;
                return 0;
            }();
            read(vehicleSql, &vehicles, 0, &contracts, contractColumn);
            if (vehicles.isEmpty())
                break;
            after = vehicles.back().toInt();
            if (!placesRead)
                read(QStringLiteral("Select Vehicle_id, Gx, Gy From UserVehicleLocation Where User_id = %1").arg(user));
            placesRead = true;
            read(Layout_Unit::StatusRowSelect() + QStringLiteral("Where Vehicle_id in (%1)").arg(vehicles.join(u',')));
            contracts.removeDuplicates();
            const QString ids = contracts.join(u',');
            if (!ids.isEmpty()) {
                read(Layout_Unit_Contract::ContractInfoSelect() + QStringLiteral("Where Contracts_a.Contract_id in (") +
                     ids + QStringLiteral(")"));
                for (const auto* sum :
                     {&Layout_Unit_Contract::TourSum, &Layout_Unit_Contract::DamagesSum, &Layout_Unit_Contract::CreditsSum})
                    read(Layout_Unit_Contract::ContractSumsSql(*sum, ids));
            }
            readSoFar += int(vehicles.size());
            // As the board: a short slice is the last, as is one that completes the board's list.
            if (vehicles.size() < Layout_Unit_Board::VehiclesPerSlice || readSoFar >= listed)
                break;
        }
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// The same statements run by the plain C program: its own time of a run
// (open, reads, close), min of seven processes, ms; *wall: the whole
// process's, min; *cpu: its processor time, min. 0 when it did not run.
double CProgramReads(const QString& file, const QStringList& statements, double* wall, double* cpu)
{
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("reads.sql")));
    if (!list.open(QIODevice::WriteOnly))
        return 0;
    list.write(statements.join(u'\n').toUtf8());
    list.close();
    const QString program = QStringLiteral(SQLITE_READS);
    double best = 0;
    *wall = 1e9;
    // A fresh process each time, as a program run for it would be.
    for (int run = 0; run < 7; ++run) {
        QProcess c;
        QElapsedTimer t;
        t.start();
        c.start(program, {file, list.fileName(), QStringLiteral("1")});
        if (!c.waitForFinished(60000) || c.exitCode() != 0) {
            std::printf("the C program did not run: %s\n", qPrintable(c.readAllStandardError()));
            return 0;
        }
        *wall = std::min(*wall, double(t.nsecsElapsed()) / 1e6);
        const QList<QByteArray> out = c.readAllStandardOutput().split(' ');
        const double ms = out.value(0).toDouble();
        best = run == 0 ? ms : std::min(best, ms);
        *cpu = run == 0 ? out.value(2).toDouble() : std::min(*cpu, out.value(2).toDouble());
    }
    return best;
}

// One run of the C program on the statements written to List: its own time
// of the run (open, reads, close) and its processor time, ms; false when it
// did not run.
bool CProgramOnce(const QString& file, const QString& list, double* ms, double* cpu)
{
    QProcess c;
    c.start(QStringLiteral(SQLITE_READS), {file, list, QStringLiteral("1")});
    if (!c.waitForFinished(60000) || c.exitCode() != 0)
        return false;
    const QList<QByteArray> out = c.readAllStandardOutput().split(' ');
    *ms = out.value(0).toDouble();
    *cpu = out.value(2).toDouble();
    return true;
}

// One server with the given number of rented vehicles, a first and the later builds against it.
bool RunBoard(int vehicles, BoardTimes& times)
{
    QTemporaryDir serverHome;
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    QStringList serveArgs{QStringLiteral("--serve"), serverHome.path(), QString::number(vehicles)};
    if (Clerk)
        serveArgs << QStringLiteral("--clerk");
    server.start(QCoreApplication::applicationFilePath(), serveArgs);
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(600000)) {
        std::printf("the server process did not start\n");
        return false;
    }
    const QList<QByteArray> line = server.readLine().trimmed().split(' ');
    RpcConnectionParams params;
    params.hostName = QStringLiteral("127.0.0.1");
    params.port = quint16(line.value(0).toUInt());
    std::printf("\n== %d vehicles ==\nserver: database with %d rented vehicles in %lld ms, TCP port %u\n", vehicles,
                vehicles, static_cast<long long>(t.elapsed()), unsigned(params.port));

    CountingChannel channel(RpcChannel::create(params));
    channel.countTexts = CountSizes;
    channel.open();
    if (!TUserSecurityClient(channel).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")),
                                                 WireText::encodeUrlLP(Password))) {
        std::printf("login refused\n");
        return false;
    }
    ConnectServerLink(channel);
    CurrentUser.User_id = line.value(1).toInt();
    CurrentUser.secUser.CanEditPerm = !Clerk;

    bool ok = true;
    {
        TMasterLayout board;
        board.BoardArea = [] { return TMasterLayout::TBoardArea{1400, 900, 21}; };
        board.Terminate = [] { std::printf("the board ended the program\n"); };
        board.resize(1379, 900);

        if (ReturningUser)
            LoadSettings(CurrentUser.User_id);
        double best = 1e9;
        QMap<QString, int> firstCalls, laterCalls;
        QMap<QString, qint64> firstNanos, laterNanos;
        // The C program's statements, written once the first build has made the board's rows.
        QTemporaryDir readsDir;
        const QString readsList = readsDir.filePath(QStringLiteral("reads.sql"));
        const QString file = QString::fromLocal8Bit(line.value(2));
        if (SettleMs > 0) {
            std::printf("settling %d ms before the first build (workstation %lld, server %lld)\n", SettleMs,
                        static_cast<long long>(QCoreApplication::applicationPid()),
                        static_cast<long long>(server.processId()));
            std::fflush(stdout);
            QThread::msleep(SettleMs);
        }
        for (int run = 0; run < 1 + LaterBuilds && ok; ++run) {
            if (run > 0 && ChangedPercent > 0)
                ServerExec(QStringLiteral("UPDATE CurrentVehiclesInfo SET Total_Cost = -1 WHERE Vehicle_id % 100 < ") +
                           QString::number(ChangedPercent));
            channel.calls.clear();
            channel.nanos.clear();
            channel.bytes.clear();
            channel.sent.clear();
            channel.roundTrips = 0;
            const qint64 faultsBefore = MinorFaults(QCoreApplication::applicationPid()),
                         serverFaultsBefore = MinorFaults(server.processId());
            const double ownBefore = OwnCpuMs(), serverBefore = ProcessCpuMs(server.processId());
            t.restart();
            if (run == 0)
                board.BuildLayout();
            else
                board.RefreshLayout();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            const double cpuOwn = OwnCpuMs() - ownBefore, cpuServer = ProcessCpuMs(server.processId()) - serverBefore;
            const double cpu = cpuOwn + cpuServer;
            const qint64 faults = MinorFaults(QCoreApplication::applicationPid()) - faultsBefore,
                         serverFaults = MinorFaults(server.processId()) - serverFaultsBefore;
            if (board.Tiles().size() != std::size_t(vehicles)) {
                std::printf("the board has %zu tiles, not %d\n", board.Tiles().size(), vehicles);
                ok = false;
                break;
            }
            qint64 waiting = 0;
            for (qint64 ns : std::as_const(channel.nanos))
                waiting += ns;
            const double own = ms - double(waiting) / 1e6;
            if (run == 0) {
                times.first = ms;
                times.ownFirst = own;
                times.cpuFirst = cpu;
                times.cpuFirstWorkstation = cpuOwn;
                times.cpuFirstServer = cpuServer;
                firstCalls = channel.calls;
                firstNanos = channel.nanos;
                QStringList statements;
                SqliteReads(file, CurrentUser.User_id, vehicles, &statements);
                QFile list(readsList);
                if (list.open(QIODevice::WriteOnly))
                    list.write(statements.join(u'\n').toUtf8());
                list.close();
                if (!CProgramOnce(file, readsList, &times.firstC, &times.firstCCpu))
                    std::printf("the C program did not run\n");
            } else {
                LaterRun r{ms, cpu, cpuOwn, cpuServer, 0, 0};
                if (!CProgramOnce(file, readsList, &r.cWall, &r.cCpu))
                    std::printf("the C program did not run\n");
                times.later << r;
            }
            if (run > 0 && ms < best) {
                best = ms;
                times.ownLater = own;
                times.cpuLater = cpu;
                laterCalls = channel.calls;
                laterNanos = channel.nanos;
            }
            std::printf("build %d: %8.1f ms, %d server calls (%.2f per vehicle) in %d round trips (%.2f per vehicle); "
                        "own work %.1f ms; processor %.1f ms (workstation %.1f, server %.1f)",
                        run + 1, ms, channel.total(), double(channel.total()) / vehicles, channel.roundTrips,
                        double(channel.roundTrips) / vehicles, own, cpu, cpuOwn, cpuServer);
            if (run > 0)
                std::printf("; then the C reads %.1f ms, processor %.1f ms", times.later.back().cWall,
                            times.later.back().cCpu);
            else
                std::printf("; then the C reads %.1f ms, processor %.1f ms (%.2fx)", times.firstC, times.firstCCpu,
                            times.firstCCpu > 0 ? cpu / times.firstCCpu : 0.0);
            std::printf("\n  page faults (fresh pages touched): workstation %lld, server %lld", static_cast<long long>(faults),
                        static_cast<long long>(serverFaults));
            std::printf("\n");
            if (run < 2) {
                std::printf("  results received as text:");
                for (auto it = channel.bytes.constBegin(); it != channel.bytes.constEnd(); ++it)
                    if (it.value() > 0)
                        std::printf(" %s %.1f KiB;", qPrintable(it.key()), double(it.value()) / 1024);
                if (CountSizes)
                    std::printf("\n  requests' texts sent:");
                for (auto it = channel.sent.constBegin(); it != channel.sent.constEnd(); ++it)
                    if (it.value() > 0)
                        std::printf(" %s %.1f KiB;", qPrintable(it.key()), double(it.value()) / 1024);
                std::printf("\n");
            }
        }
        if (ok) {
            times.best = best;
            std::printf("\nfirst build (positions copied for the user): %.1f ms = %.3f ms per vehicle\n", times.first,
                        times.first / vehicles);
            std::printf("later builds, best:                          %.1f ms = %.3f ms per vehicle\n", best,
                        best / vehicles);
            std::printf("\nserver calls per vehicle, and the time waiting in them, first build / best later build\n"
                        "(calls sent together with a fetch count their round trip on the fetch):\n");
            qint64 inFirst = 0, inLater = 0;
            for (auto it = firstCalls.constBegin(); it != firstCalls.constEnd(); ++it) {
                const qint64 f = firstNanos.value(it.key()), l = laterNanos.value(it.key());
                inFirst += f;
                inLater += l;
                std::printf("  %-36s %7.3f %7.3f  %8.1f ms %8.1f ms\n", qPrintable(it.key()),
                            double(it.value()) / vehicles, double(laterCalls.value(it.key())) / vehicles,
                            double(f) / 1e6, double(l) / 1e6);
            }
            std::printf("  waiting for the server, in all            %8.1f ms %8.1f ms\n", double(inFirst) / 1e6,
                        double(inLater) / 1e6);
            std::printf("  the workstation's own work                %8.1f ms %8.1f ms (%.3f / %.3f ms per vehicle)\n",
                        times.ownFirst, times.ownLater, times.ownFirst / vehicles, times.ownLater / vehicles);
            QStringList statements;
            times.reads = SqliteReads(file, CurrentUser.User_id, vehicles, &statements);
            double wall = 0;
            times.readsC = CProgramReads(file, statements, &wall, &times.readsCpu);
            std::printf("the build's reads straight from SQLite: in this process %.1f ms; the C program %.1f ms (%.1f ms "
                        "the whole process, processor %.1f ms)\n",
                        times.reads, times.readsC, wall, times.readsCpu);
            if (times.readsCpu > 0)
                std::printf("processor time of the workstation and the server: first build %.1f ms (%.1fx the C "
                            "program's, goal 8x), later %.1f ms (%.1fx, goal 3x)\n",
                            times.cpuFirst, times.cpuFirst / times.readsCpu, times.cpuLater,
                            times.cpuLater / times.readsCpu);
            if (times.readsC > 0)
                std::printf("wall time: a later build %.1fx the C program's reads, the first %.1fx; against "
                            "the reads in this process %.1fx / %.1fx\n",
                            best / times.readsC, times.first / times.readsC, best / times.reads,
                            times.first / times.reads);
            if (!times.later.isEmpty()) {
                QList<double> wall, cpu, cpuW, cpuS, cWall, cCpu, rCpu, rWall;
                for (const LaterRun& r : std::as_const(times.later)) {
                    wall << r.wall;
                    cpu << r.cpu;
                    cpuW << r.cpuWorkstation;
                    cpuS << r.cpuServer;
                    cWall << r.cWall;
                    cCpu << r.cCpu;
                    if (r.cCpu > 0)
                        rCpu << r.cpu / r.cCpu;
                    if (r.cWall > 0)
                        rWall << r.wall / r.cWall;
                }
                std::printf("%lld later builds, each followed by the C reads, median [min-max] ms:\n"
                            "  later build wall %s, processor %s (workstation %s, server %s)\n"
                            "  the C reads      %s, processor %s\n"
                            "  pair by pair: processor %sx the C reads, wall %sx\n",
                            static_cast<long long>(times.later.size()), qPrintable(Shown(SpreadOf(wall))),
                            qPrintable(Shown(SpreadOf(cpu))), qPrintable(Shown(SpreadOf(cpuW))),
                            qPrintable(Shown(SpreadOf(cpuS))), qPrintable(Shown(SpreadOf(cWall))),
                            qPrintable(Shown(SpreadOf(cCpu))), qPrintable(Shown(SpreadOf(rCpu), 2)),
                            qPrintable(Shown(SpreadOf(rWall), 2)));
            }
            // One round trip on its own, to tell the wire from the work.
            t.restart();
            int d = 0, tm = 0;
            for (int i = 0; i < 1000; ++i)
                AdminClient().GetServerDateAndTime(d, tm);
            std::printf("one GetServerDateAndTime round trip: %.3f ms\n", double(t.nsecsElapsed()) / 1e6 / 1000);
        }
    }
    DisconnectServerLink();
    server.closeWriteChannel();
    server.waitForFinished(30000);
    return ok;
}

} // namespace fleet_bench

int main(int argc, char** argv)
{
    using namespace fleet_bench;
    // As both programs do (the bench is the server with --serve, the workstation otherwise).
    const bool serving = argc > 3 && QByteArray(argv[1]) == "--serve";
    if (serving) {
        RpcTuneAllocatorForServer();
        dataset::setRowPiecePoolKeep(size_t(1) << 20);
    } else {
        RpcTuneAllocatorForLargeMessages();
    }
    QApplication app(argc, argv);
    if (serving)
        return serve(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), argc > 4 && QByteArray(argv[4]) == "--clerk");
    bool logProgress = false, coldFonts = false;
    QList<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--log-progress")
            logProgress = true;
        else if (QByteArray(argv[i]) == "--returning-user")
            ReturningUser = true;
        else if (QByteArray(argv[i]) == "--clerk")
            Clerk = true;
        else if (QByteArray(argv[i]) == "--cold-fonts")
            coldFonts = true;
        else if (QByteArray(argv[i]) == "--sizes")
            CountSizes = true;
        else if (QByteArray(argv[i]) == "--later" && i + 1 < argc)
            LaterBuilds = std::max(1, QByteArray(argv[++i]).toInt());
        else if (QByteArray(argv[i]) == "--settle" && i + 1 < argc)
            SettleMs = QByteArray(argv[++i]).toInt();
        else if (QByteArray(argv[i]) == "--changed" && i + 1 < argc)
            ChangedPercent = QByteArray(argv[++i]).toInt();
        else
            counts << QByteArray(argv[i]).toInt();
    }
    if (counts.isEmpty())
        counts = {300, 1000};

    QTemporaryDir clientHome;
    SetAppPaths(clientHome.path(), QStringLiteral("NorvantaClient"));
    QFile::link(QStringLiteral(NORVANTA_CLIENT_DIR "/Graphics"), AppPath + "Graphics");
    // The workstation shows its progress window while the board loads.
    if (logProgress)
        SetProgressViewFactory([] { return CreateLogProgressView(); });
    else
        UseProgressWindows();

    if (!coldFonts) {
        // What the login window drew before the board.
        QLabel login(QStringLiteral("Login تسجيل الدخول"));
        login.grab();
    }

    QList<BoardTimes> results;
    for (int vehicles : counts) {
        BoardTimes times;
        if (!RunBoard(vehicles, times))
            return 1;
        results << times;
    }
    std::printf("\nvehicles  first build  later, best  C reads  first/C  later/C   own work per vehicle, first / later"
                "   processor: first/C later/C\n");
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const BoardTimes& r = results[i];
        std::printf("%8d  %8.1f ms  %8.1f ms  %5.1f ms  %6.1fx  %6.1fx   %.3f / %.3f ms                    %6.1fx  %6.1fx\n",
                    counts[i], r.first, r.best, r.readsC, r.readsC > 0 ? r.first / r.readsC : 0.0,
                    r.readsC > 0 ? r.best / r.readsC : 0.0, r.ownFirst / counts[i], r.ownLater / counts[i],
                    r.readsCpu > 0 ? r.cpuFirst / r.readsCpu : 0.0, r.readsCpu > 0 ? r.cpuLater / r.readsCpu : 0.0);
    }
    std::printf("\nfirst build's processor time (workstation + server) against the C reads' run after it and the "
                "least of seven:\n");
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const BoardTimes& r = results[i];
        std::printf("%8d  %.1f ms (workstation %.1f, server %.1f)  C %.1f ms: %.2fx  least C %.1f ms: %.2fx\n",
                    counts[i], r.cpuFirst, r.cpuFirstWorkstation, r.cpuFirstServer, r.firstCCpu,
                    r.firstCCpu > 0 ? r.cpuFirst / r.firstCCpu : 0.0, r.readsCpu,
                    r.readsCpu > 0 ? r.cpuFirst / r.readsCpu : 0.0);
    }
    std::printf("\nlater builds beside the C reads (median [min-max]; processor = workstation + server):\n"
                "vehicles  processor ms            C processor ms     processor / C        wall / C\n");
    for (qsizetype i = 0; i < counts.size(); ++i) {
        QList<double> cpu, cCpu, rCpu, rWall;
        for (const LaterRun& r : std::as_const(results[i].later)) {
            cpu << r.cpu;
            cCpu << r.cCpu;
            if (r.cCpu > 0)
                rCpu << r.cpu / r.cCpu;
            if (r.cWall > 0)
                rWall << r.wall / r.cWall;
        }
        std::printf("%8d  %-22s  %-17s  %-19s  %s\n", counts[i], qPrintable(Shown(SpreadOf(cpu))),
                    qPrintable(Shown(SpreadOf(cCpu))), qPrintable(Shown(SpreadOf(rCpu), 2)),
                    qPrintable(Shown(SpreadOf(rWall), 2)));
    }
    for (qsizetype i = 1; i < counts.size(); ++i) {
        QList<double> a, b;
        for (const LaterRun& r : std::as_const(results[i - 1].later))
            a << r.cpu;
        for (const LaterRun& r : std::as_const(results[i].later))
            b << r.cpu;
        const double m0 = SpreadOf(a).median, m1 = SpreadOf(b).median;
        if (m0 > 0)
            std::printf("%d -> %d vehicles (x%.2f): later build processor x%.2f (medians)\n", counts[i - 1], counts[i],
                        double(counts[i]) / counts[i - 1], m1 / m0);
    }
    std::printf("goals: processor time of a first build within 8x the C program's, of later builds within 3x; the own work per "
                "vehicle the same at every size\n");
    return 0;
}
