// Builds the fleet board for N vehicles (300 and 1,000 by default), each
// rented with an open contract (a fifth of them tours with a leg, a third late,
// each with a payment), the way the workstation does after login:
// LoadSettings, the recomputation protocol, the board's reads of all vehicles,
// one Reload per tile, the tiles' writes in one batch, EndRecalc and the
// board's size. The server runs in a process of its own (this program with
// --serve) on loopback TCP. Prints the time of a first build (positions copied
// for the user) and of later builds, the server calls and round trips per
// vehicle by method, and the goal (1,000 vehicles within 1 s, 300 within
// 0.3 s, first build included).
//
// Run by hand: build/bench/fleet/fleet_bench [--clerk] [vehicles ...]
// (--clerk: as a user without any right, whose every write the server judges
// by the rights table, instead of the administrator).

#include "Archive_New.h"
#include "Common_Types_Settings.h"
#include "Data_Module.h"
#include "Server_Link.h"
#include "Fleet_Demo_Data.h"
#include "Master_Layout.h"
#include "Progress_Bar.h"
#include "RpcChannel.h"
#include "RpcMessage.h"
#include "RpcNetworkThread.h"
#include "Server_Container.h"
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
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <sqlite3.h>

namespace fleet_bench {

const QString Password = QStringLiteral("Bench-Pass-1");

// The workstation's channel, counting the calls by method.
class CountingChannel : public RpcChannel {
public:
    explicit CountingChannel(std::unique_ptr<RpcChannel> inner) : m_inner(std::move(inner)) {}
    void open() override { m_inner->open(); }
    QMap<QString, int> calls;
    QMap<QString, qint64> nanos;  // time spent in each method's round trips
    int roundTrips = 0;
    int total() const
    {
        int n = 0;
        for (int c : calls)
            n += c;
        return n;
    }

protected:
    RpcReply exchange(const RpcRequest& request) override
    {
        ++roundTrips;
        ++calls[request.call];
        QElapsedTimer t;
        t.start();
        RpcReply reply = m_inner->call(request.call, request.args);
        nanos[request.call] += t.nsecsElapsed();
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
            batch.push_back({r.call, r.args, resultForm(r)});
        }
        QElapsedTimer t;
        t.start();
        std::vector<RpcReply> replies = m_inner->callMany(batch);
        nanos[requests.back().call] += t.nsecsElapsed();
        for (size_t i = 0; i < replies.size(); ++i)
            replies[i].id = requests[i].id;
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

struct BoardTimes {
    double first = 0, best = 0;
};

// The rows a build reads, straight from SQLite (the reference of a build):
// the board's queries, every column of every row read; min of five runs, ms.
double SqliteReads(const QString& file, int user)
{
    QString branches;
    GetAllowedBranchesList(branches);
    if (branches.isEmpty())
        branches = QStringLiteral("0");
    SqliteConnection db;
    db.open(file, SqliteConnection::OpenMode::ReadOnly);
    // Every column of every row; the ids of two columns kept (for the queries that follow).
    auto read = [&db](const QString& sql, QStringList* ids = nullptr, int idColumn = 0, QStringList* more = nullptr,
                      int moreColumn = 0) {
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
        QElapsedTimer t;
        t.start();
        QStringList vehicles, contracts;
        const QString vehicleSql =
            Layout_Unit::VehicleInfoSelect() + QStringLiteral("Where Vehicles.Branch_ID in (") + branches + QStringLiteral(")");
        SqliteStatement probe(db, vehicleSql);
        const int contractColumn = [&] {
            for (int i = 0; i < probe.columnCount(); ++i)
                if (probe.column(i).name == QLatin1String("Contract_id"))
                    return i;
            return 0;
        }();
        read(vehicleSql, &vehicles, 0, &contracts, contractColumn);
        read(QStringLiteral("Select Vehicle_id, Gx, Gy From UserVehicleLocation Where User_id = %1").arg(user));
        read(QStringLiteral("Select Vehicle_id From CurrentVehiclesInfo Where Vehicle_id in (%1)").arg(vehicles.join(u',')));
        const QString ids = contracts.join(u',');
        read(Layout_Unit_Contract::ContractInfoSelect() + QStringLiteral("Where Contracts_a.Contract_id in (") + ids +
             QStringLiteral(")"));
        for (const auto* sum : {&Layout_Unit_Contract::TourSum, &Layout_Unit_Contract::DamagesSum, &Layout_Unit_Contract::CreditsSum})
            read(Layout_Unit_Contract::ContractSumsSql(*sum, ids));
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// One server with the given number of rented vehicles, four builds against it.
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

        double best = 1e9;
        QMap<QString, int> firstCalls, laterCalls;
        QMap<QString, qint64> laterNanos;
        double laterTotal = 0;
        for (int run = 0; run < 4 && ok; ++run) {
            channel.calls.clear();
            channel.nanos.clear();
            channel.roundTrips = 0;
            t.restart();
            if (run == 0)
                board.BuildLayout();
            else
                board.RefreshLayout();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (board.Tiles().size() != std::size_t(vehicles)) {
                std::printf("the board has %zu tiles, not %d\n", board.Tiles().size(), vehicles);
                ok = false;
                break;
            }
            if (run == 0) {
                times.first = ms;
                firstCalls = channel.calls;
            } else {
                best = std::min(best, ms);
                laterCalls = channel.calls;
                laterNanos = channel.nanos;
                laterTotal = ms;
            }
            std::printf("build %d: %8.1f ms, %d server calls (%.2f per vehicle) in %d round trips (%.2f per vehicle)\n",
                        run + 1, ms, channel.total(), double(channel.total()) / vehicles, channel.roundTrips,
                        double(channel.roundTrips) / vehicles);
        }
        if (ok) {
            times.best = best;
            std::printf("\nfirst build (positions copied for the user): %.1f ms = %.3f ms per vehicle\n", times.first,
                        times.first / vehicles);
            std::printf("later builds, best:                          %.1f ms = %.3f ms per vehicle\n", best,
                        best / vehicles);
            std::printf("\nserver calls per vehicle, first build / last build, and the last build's time in them "
                        "(calls sent\ntogether with a fetch count their round trip on the fetch):\n");
            qint64 inCalls = 0;
            for (auto it = firstCalls.constBegin(); it != firstCalls.constEnd(); ++it) {
                const qint64 ns = laterNanos.value(it.key());
                inCalls += ns;
                std::printf("  %-36s %7.3f %7.3f  %8.1f ms\n", qPrintable(it.key()), double(it.value()) / vehicles,
                            double(laterCalls.value(it.key())) / vehicles, double(ns) / 1e6);
            }
            std::printf("  waiting for the server, in all            %8.1f ms of %.1f ms; the workstation's own work "
                        "%.1f ms\n",
                        double(inCalls) / 1e6, laterTotal, laterTotal - double(inCalls) / 1e6);
            const double reads = SqliteReads(QString::fromLocal8Bit(line.value(2)), CurrentUser.User_id);
            std::printf("the build's reads straight from SQLite: %.1f ms; a later build %.1fx of it (goal 6x), the "
                        "first %.1fx (goal 12x)\n",
                        reads, best / reads, times.first / reads);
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
    QApplication app(argc, argv);
    if (argc > 3 && QByteArray(argv[1]) == "--serve")
        return serve(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), argc > 4 && QByteArray(argv[4]) == "--clerk");
    QList<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--clerk")
            Clerk = true;
        else
            counts << QByteArray(argv[i]).toInt();
    }
    if (counts.isEmpty())
        counts = {300, 1000};

    QTemporaryDir clientHome;
    SetAppPaths(clientHome.path(), QStringLiteral("NorvantaClient"));
    QFile::link(QStringLiteral(NORVANTA_CLIENT_DIR "/Graphics"), AppPath + "Graphics");
    SetProgressViewFactory([] { return CreateLogProgressView(); });

    QList<BoardTimes> results;
    for (int vehicles : counts) {
        BoardTimes times;
        if (!RunBoard(vehicles, times))
            return 1;
        results << times;
    }
    // The goal: 1,000 vehicles within a second, 300 within 0.3 s: 1 ms per vehicle, first build included.
    std::printf("\nvehicles  first build  later, best  goal\n");
    for (qsizetype i = 0; i < counts.size(); ++i)
        std::printf("%8d  %8.1f ms  %8.1f ms  %6.1f ms %s\n", counts[i], results[i].first, results[i].best,
                    double(counts[i]), std::max(results[i].first, results[i].best) < counts[i] ? "met" : "MISSED");
    return 0;
}
