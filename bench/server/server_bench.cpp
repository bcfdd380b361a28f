// Benchmark of the real NorvantaSvr on loopback, run by hand:
//
//   server_bench [--seconds N] [--calls N] [--server PATH] [--part latency|throughput|memory] [--tls]
//                [--call version|lookup|record|list] [--rounds N] [--compare PATH] [--idle N]
//
// Plain connections (the server's ini asks for them) unless --tls: then both
// transports are encrypted, as installed, and the channels trust its certificate.
//
// It creates a database in a temporary home, starts the server headless on
// free loopback ports and measures, through the client's proxies:
// 1. the latency of one round trip of TMethodAdmin.GetVersion and of a
//    TMethodAdmin.DLookup by key over TCP and HTTP, next to a bare TCP echo of
//    the GetVersion frame in this process, served by a Qt event loop and by a
//    blocking thread (recv/send);
// 2. round trips per second of both calls over TCP and HTTP with 1 and with 8
//    concurrent clients (each client its own session), and over TCP of
//    AppServer.GetRecords of one row by key (a fetch value of the provider's
//    text) and of a 1,000-row list; over TLS also GetVersion asked by the C
//    clients of the OpenSSL echo (the server's scaling without the channels');
//    --rounds N repeats these figures N times, each round beside the echo's
//    scaling measured just before it, and ends with the medians and ranges
//    (and the load); --compare PATH starts a second server of another build
//    and asks it in every round right after this one (before and after in
//    the same minutes);
//    --idle N (with the latency part) then opens N logged-in TCP sessions that
//    stay idle (an office's workstations between calls: they share the
//    network threads with the active one) and takes GetVersion's figures in
//    turns with the echo's again, with the server's processor time a call;
// 3. the server's resident memory before and after 50 idle TCP sessions and
//    50 idle HTTP sessions, each holding its TMethodAdmin and TUserSecurity.

#include "RpcChannel.h"
#include "RpcClientChannels.h"
#include "Server_Classes.h"
#include "WireText.h"

#include "../common/Bench_Client.h"
#include "../common/Bench_Server.h"
#include "../common/Bench_Tls.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace ServerBench {

const QString Password = QStringLiteral("Bench-Pass-1");
constexpr int Keys = 1000;

using BenchLoopback::EchoServer;
using BenchLoopback::Stats;

// The server's, when it serves TLS (--tls); empty: plain connections.
QByteArray Trusted;

std::unique_ptr<RpcChannel> channel(const char* protocol, quint16 port)
{
    return BenchLoopback::LoopbackChannel(protocol, port, Trusted);
}

void login(RpcChannel& c)
{
    BenchLoopback::LoginAdmin(c, Password);
}

// The three encoded arguments of a DLookup by key, as the data-access layer sends them.
struct LookupArgs {
    QString table = WireText::encodeLP(QStringLiteral("LColor"));
    QString field = WireText::encodeLP(QStringLiteral("Name_e"));
    std::vector<QString> criteria;
    LookupArgs()
    {
        for (int k = 1; k <= Keys; ++k)
            criteria.push_back(WireText::encodeUrlLP(QStringLiteral("Item_id = %1").arg(k)));
    }
};

// One client of the throughput figures: its channel and the admin proxy on it.
struct BenchClient {
    std::unique_ptr<RpcChannel> ch;
    TMethodAdminClient admin;
    explicit BenchClient(std::unique_ptr<RpcChannel> c) : ch(std::move(c)), admin(*ch) {}
};

enum class Call { Version, Lookup, OneRecord, List };

const char* callName(Call call)
{
    switch (call) {
    case Call::Version: return "GetVersion";
    case Call::Lookup: return "DLookup by key";
    case Call::OneRecord: return "GetRecords 1 row";
    case Call::List: return "GetRecords 1,000";
    }
    return "";
}

// The fetch of a provider whose text the client set once: the data packet is
// read as the data set reads it (its text, unparsed).
void fetch(RpcChannel& c, const QJsonArray& args)
{
    const RpcReply r = c.call(QStringLiteral("AppServer.GetRecords"), args, RpcCodec::ResultForm::Text);
    if (r.resultText.view().size() < 10)
        throw std::runtime_error("GetRecords answered no packet");
}

// The server's process, whose processor time a throughput figure is divided by.
qint64 ServerPid = 0;
// The server's processor time per call of the last throughput figure, microseconds.
double ServerMicroseconds = 0;

double throughput(const char* protocol, quint16 port, Call call, int clients, double seconds, const LookupArgs& args)
{
    qint64 cpuBefore = 0;
    const double rate = BenchLoopback::Throughput(clients, seconds, [&](int c) -> std::function<void(qint64)> {
        auto client = std::make_shared<BenchClient>(channel(protocol, port));
        if (call != Call::Version)
            login(*client->ch);
        client->admin.GetVersion();
        switch (call) {
        case Call::Version:
            return [client](qint64) { client->admin.GetVersion(); };
        case Call::Lookup:
            return [client, &args, c](qint64 n) {
                client->admin.DLookup(args.table, args.field, args.criteria[size_t((n + c * 97) % Keys)]);
            };
        case Call::OneRecord:
        case Call::List: {
            const QString sql = call == Call::List ? QStringLiteral("Select * From LColor")
                                                   : QStringLiteral("Select * From LColor Where Item_id = :Key");
            if (!client->admin.SetProviderSQLEncr(WireText::encodeLP(QStringLiteral("Bench")), WireText::encodeUrlLP(sql), QString()))
                throw std::runtime_error("the provider's text was refused");
            if (call == Call::List)
                return [client](qint64) { fetch(*client->ch, {QStringLiteral("Bench")}); };
            return [client, c](qint64 n) {
                fetch(*client->ch, {QStringLiteral("Bench"), QJsonObject{{QStringLiteral("Key"), int(1 + (n + c * 97) % Keys)}}});
            };
        }
        }
        return {};
    }, [&] { cpuBefore = BenchLoopback::ProcessorMicroseconds(ServerPid); });
    const qint64 cpuAfter = BenchLoopback::ProcessorMicroseconds(ServerPid);
    ServerMicroseconds = rate > 0 && cpuBefore >= 0 && cpuAfter >= 0 ? double(cpuAfter - cpuBefore) / (rate * seconds) : 0;
    return rate;
}

// One line of the throughput figures; `one` keeps the rate of 1 client for the line of 8.
void showRate(const char* protocol, const char* call, int clients, double rate, double serverMicroseconds, double& one,
              double echoScaling, const char* goal)
{
    std::printf("  %-7s %-16s %d client(s)  %10.0f /s  %6.1f us of the server's processor a call", protocol, call, clients,
                rate, serverMicroseconds);
    if (clients == 1)
        one = rate;
    else
        std::printf("  (%.2fx of one, %.2f of the echo's scaling%s)", one > 0 ? rate / one : 0.0,
                    one > 0 && echoScaling > 0 ? rate / one / echoScaling : 0.0, goal);
    std::printf("\n");
}

// The rows of the lookups, through Exec as a client would write them.
void fillRows(quint16 tcpPort)
{
    auto c = channel("tcp/ip", tcpPort);
    login(*c);
    QString sql;
    for (int k = 1; k <= Keys; ++k)
        sql += QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'لون %1', 'Colour %1');").arg(k);
    if (!TMethodAdminClient(*c).Exec(WireText::encodeUrlLP(sql)))
        throw std::runtime_error("the rows could not be written");
}

// A server the throughput figures ask (with --compare, two of them in turns).
struct Served {
    QString label;  // empty when there is one
    quint16 tcpPort = 0;
    quint16 httpPort = 0;
    qint64 pid = 0;
    QByteArray trusted;
};

// Several rounds of one figure: its median and range.
struct Spread {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    QString text(const char* format) const
    {
        if (values.empty())
            return QStringLiteral("-");
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        return QString::asprintf(format, median) + QStringLiteral(" (") + QString::asprintf(format, v.front())
               + QStringLiteral("-") + QString::asprintf(format, v.back()) + QStringLiteral(")");
    }
};

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The scaling of the reference, a blocking C echo of the GetVersion frame
// (one thread per connection) or over TLS the same echo on OpenSSL asked by
// C clients: 8 clients' rate over 1 client's.
double echoScaling(double seconds, const QString& pem)
{
    BenchLoopback::BlockingEchoServer echo;
    std::optional<BenchLoopback::TlsEchoServer> tlsEcho;
    if (!pem.isEmpty())
        tlsEcho.emplace(pem);
    const QByteArray frame = RpcCodec::frame(RpcCodec::encodeRequest(RpcRequest{1, QStringLiteral("TMethodAdmin.GetVersion"), {}}));
    double one = 0, scaling = 0;
    for (int clients : {1, 8}) {
        const double rate = BenchLoopback::Throughput(clients, seconds, [&](int) -> std::function<void(qint64)> {
            if (tlsEcho) {
                auto client = std::make_shared<BenchLoopback::TlsClient>(tlsEcho->port());
                return [client, &frame](qint64) { client->roundTrip(frame); };
            }
            auto raw = std::make_shared<RpcBlockingSocket>();
            raw->connect(QStringLiteral("127.0.0.1"), echo.port(), 5000, QStringLiteral("echo"));
            return [raw, &frame](qint64) {
                const QDeadlineTimer d(5000);
                raw->writeAll(frame, d, QStringLiteral("echo"));
                const QByteArray h = raw->readExactly(4, d, QStringLiteral("echo"));
                raw->readExactly(qFromBigEndian<quint32>(h.constData()), d, QStringLiteral("echo"));
            };
        });
        std::printf("  %-7s %-16s %d client(s)  %10.0f /s", "C", tlsEcho ? "OpenSSL echo" : "blocking echo", clients, rate);
        if (clients == 1)
            one = rate;
        else
            std::printf("  (%.2fx of one: the reference)", scaling = one > 0 ? rate / one : 0.0);
        std::printf("\n");
    }
    return scaling;
}

// The server asked by the echo's C clients over TLS: how it scales when its
// clients cost as little as the echo's, apart from the share of the
// processors the workstation's channels take in the other figures.
void cClientsOverTls(const Served& s, double seconds, double scaling)
{
    const QByteArray frame = RpcCodec::frame(RpcCodec::encodeRequest(RpcRequest{1, QStringLiteral("TMethodAdmin.GetVersion"), {}}));
    double one = 0;
    for (int clients : {1, 8}) {
        qint64 cpuBefore = 0;
        const double rate = BenchLoopback::Throughput(clients, seconds, [&](int) -> std::function<void(qint64)> {
            auto client = std::make_shared<BenchLoopback::TlsClient>(s.tcpPort);
            return [client, &frame](qint64) { client->roundTrip(frame); };
        }, [&] { cpuBefore = BenchLoopback::ProcessorMicroseconds(s.pid); });
        const qint64 cpuAfter = BenchLoopback::ProcessorMicroseconds(s.pid);
        showRate("C", "GetVersion", clients, rate, rate > 0 ? double(cpuAfter - cpuBefore) / (rate * seconds) : 0.0, one,
                 scaling, "");
    }
}

// Round trips per second with 1 and 8 clients, each round beside the echo's
// scaling measured just before it; with several rounds (or servers), the
// medians and ranges of every figure at the end, with the load.
void throughputPart(const std::vector<Served>& served, double seconds, int rounds, const QString& pem, const QString& only,
                    const LookupArgs& args)
{
    struct Figure {
        Spread one, eight, ratio, cpuOne, cpuEight;
    };
    std::map<std::tuple<size_t, std::string, int>, Figure> figures;
    Spread echo, load;
    static const char* const names[] = {"version", "lookup", "record", "list"};
    for (int round = 1; round <= rounds; ++round) {
        load.add(loadAverage());
        std::printf("\nround trips per second, %.1f s each%s (load %.1f)\n", seconds,
                    rounds > 1 ? QStringLiteral(", round %1 of %2").arg(round).arg(rounds).toUtf8().constData() : "",
                    loadAverage());
        const double scaling = echoScaling(seconds, pem);
        echo.add(scaling);
        for (size_t i = 0; i < served.size(); ++i) {
            const Served& s = served[i];
            Trusted = s.trusted;
            ServerPid = s.pid;
            if (!s.label.isEmpty())
                std::printf("  server: %s\n", s.label.toUtf8().constData());
            if (!pem.isEmpty() && (only.isEmpty() || only == QLatin1String("version")))
                cClientsOverTls(s, seconds, scaling);
            for (const char* protocol : {"tcp/ip", "http"}) {
                const bool http = QLatin1String(protocol) == QLatin1String("http");
                for (Call call : {Call::Version, Call::Lookup, Call::OneRecord, Call::List}) {
                    if ((http && (call == Call::OneRecord || call == Call::List))
                        || (!only.isEmpty() && only != QLatin1String(names[int(call)])))
                        continue;
                    Figure& f = figures[{i, protocol, int(call)}];
                    double one = 0;
                    for (int clients : {1, 8}) {
                        const double rate = throughput(protocol, http ? s.httpPort : s.tcpPort, call, clients, seconds, args);
                        showRate(protocol, callName(call), clients, rate, ServerMicroseconds, one, scaling, "; goal: 0.8");
                        (clients == 1 ? f.one : f.eight).add(rate);
                        (clients == 1 ? f.cpuOne : f.cpuEight).add(ServerMicroseconds);
                        if (clients == 8 && one > 0 && scaling > 0)
                            f.ratio.add(rate / one / scaling);
                    }
                }
            }
        }
    }
    if (rounds == 1 && served.size() == 1)
        return;
    std::printf("\nmedians (ranges) of %d round(s); load %s; the echo's 8 / 1: %s\n", rounds,
                load.text("%.1f").toUtf8().constData(), echo.text("%.2f").toUtf8().constData());
    for (const auto& [key, f] : figures) {
        const auto& [i, protocol, call] = key;
        std::printf("  %-8s %-7s %-16s 1: %s /s, %s us;  8: %s /s, %s us;  of the echo's scaling %s\n",
                    served[i].label.isEmpty() ? "" : served[i].label.toUtf8().constData(), protocol.c_str(),
                    callName(Call(call)), f.one.text("%.0f").toUtf8().constData(), f.cpuOne.text("%.1f").toUtf8().constData(),
                    f.eight.text("%.0f").toUtf8().constData(), f.cpuEight.text("%.1f").toUtf8().constData(),
                    f.ratio.text("%.2f").toUtf8().constData());
    }
}

// GetVersion from the workstation's channel in turns with the echo (the
// OpenSSL one over TLS, the blocking C one plain) while `idle` logged-in TCP
// sessions stay open and idle, and the server's processor time a call.
void idleSessionsLatency(quint16 tcpPort, qint64 pid, bool tls, const QString& pem, int idle, int calls)
{
    std::vector<std::unique_ptr<RpcChannel>> idleSessions;
    for (int i = 0; i < idle; ++i) {
        idleSessions.push_back(channel("tcp/ip", tcpPort));
        login(*idleSessions.back());
        idleSessions.back()->call(QStringLiteral("TMethodAdmin.GetVersion"));
    }
    const QByteArray frame = RpcCodec::frame(RpcCodec::encodeRequest(RpcRequest{1, QStringLiteral("TMethodAdmin.GetVersion"), {}}));
    auto c = channel("tcp/ip", tcpPort);
    login(*c);
    TMethodAdminClient admin(*c);
    std::optional<BenchLoopback::TlsEchoServer> tlsEcho;
    std::unique_ptr<BenchLoopback::TlsClient> toTlsEcho;
    BenchLoopback::BlockingEchoServer blockingEcho;
    RpcBlockingSocket raw;
    if (tls) {
        tlsEcho.emplace(pem);
        toTlsEcho = std::make_unique<BenchLoopback::TlsClient>(tlsEcho->port());
    } else {
        raw.connect(QStringLiteral("127.0.0.1"), blockingEcho.port(), 5000, QStringLiteral("echo"));
    }
    auto echoTrip = [&](int) {
        if (toTlsEcho) {
            toTlsEcho->roundTrip(frame);
            return;
        }
        const QDeadlineTimer d(5000);
        raw.writeAll(frame, d, QStringLiteral("echo"));
        const QByteArray h = raw.readExactly(4, d, QStringLiteral("echo"));
        raw.readExactly(qFromBigEndian<quint32>(h.constData()), d, QStringLiteral("echo"));
    };
    // The echo's turns cost the server nothing.
    const qint64 before = BenchLoopback::ProcessorMicroseconds(pid);
    const std::vector<Stats> s = BenchLoopback::LatencyInTurns({echoTrip, [&](int) { admin.GetVersion(); }}, calls);
    const qint64 serverUs = BenchLoopback::ProcessorMicroseconds(pid) - before;
    std::printf("  with %d idle TCP sessions open:\n", idle);
    std::printf("  %-34s %8.1f %8.1f %8.1f\n", tls ? "TLS echo of the frame, C/OpenSSL" : "TCP echo of the frame, blocking C",
                s[0].median, s[0].p90, s[0].p99);
    std::printf("  %-34s %8.1f %8.1f %8.1f\n", "GetVersion, the workstation's channel", s[1].median, s[1].p90, s[1].p99);
    std::printf("  GetVersion, median / echo median: %.2f; the server's processor a call: %.1f us\n",
                s[1].median / s[0].median, calls > 0 ? double(serverUs) / (calls + calls / 10) : 0.0);  // and the warm-up
}

int run(double seconds, int calls, const QString& serverPath, const QString& part, bool tls, const QString& only, int rounds,
        const QString& compare, int idleSessions)
{
    const bool all = part.isEmpty();
    // Idle sessions beyond an address's usual share of connections.
    const QByteArray limits = idleSessions > 0 ? QStringLiteral("[Limits]\nMaxConnectionsPerAddress=%1\nMaxConnections=%1\n")
                                                     .arg(idleSessions + 100).toLatin1()
                                       : QByteArray();
    BenchLoopback::BenchServer server(serverPath, Password, BenchLoopback::BenchServer::Options{tls, limits, {}});
    Trusted = server.fingerprint;
    const quint16 tcpPort = server.tcpPort, httpPort = server.httpPort;
    const qint64 pid = server.pid();
    ServerPid = pid;

    fillRows(tcpPort);
    const LookupArgs args;

    if (all || part == QLatin1String("latency")) {
    std::printf("NorvantaSvr on loopback (%s), %d calls per latency figure, microseconds\n",
                Trusted.isEmpty() ? "plain connections" : "TLS", calls);
    std::printf("  %-34s %8s %8s %8s\n", "", "median", "p90", "p99");
    auto show = [](const char* name, const Stats& s) {
        std::printf("  %-34s %8.1f %8.1f %8.1f\n", name, s.median, s.p90, s.p99);
    };
    EchoServer echo;
    BenchLoopback::BlockingEchoServer blockingEcho;
    const QByteArray frame = RpcCodec::frame(RpcCodec::encodeRequest(RpcRequest{1, QStringLiteral("TMethodAdmin.GetVersion"), {}}));
    auto echoLatency = [&](quint16 port) {
        RpcBlockingSocket raw;
        raw.connect(QStringLiteral("127.0.0.1"), port, 5000, QStringLiteral("echo"));
        return BenchLoopback::Latency([&](int) {
            const QDeadlineTimer d(5000);
            raw.writeAll(frame, d, QStringLiteral("echo"));
            const QByteArray h = raw.readExactly(4, d, QStringLiteral("echo"));
            raw.readExactly(qFromBigEndian<quint32>(h.constData()), d, QStringLiteral("echo"));
        }, calls);
    };
    const Stats echoStats = echoLatency(echo.port());
    show("TCP echo of the frame, Qt loop", echoStats);
    const Stats blockingStats = echoLatency(blockingEcho.port());
    show("TCP echo of the frame, blocking C", blockingStats);
    Stats tcpVersion;
    for (const char* protocol : {"tcp/ip", "http"}) {
        auto c = channel(protocol, QLatin1String(protocol) == QLatin1String("http") ? httpPort : tcpPort);
        login(*c);
        TMethodAdminClient admin(*c);
        const Stats v = BenchLoopback::Latency([&](int) { admin.GetVersion(); }, calls);
        const Stats l = BenchLoopback::Latency([&](int i) { admin.DLookup(args.table, args.field, args.criteria[size_t(i % Keys)]); }, calls);
        const bool http = QLatin1String(protocol) == QLatin1String("http");
        show(http ? "GetVersion over HTTP" : "GetVersion over TCP", v);
        show(http ? "DLookup by key over HTTP" : "DLookup by key over TCP", l);
        if (!http)
            tcpVersion = v;
    }
    std::printf("  GetVersion over TCP, median / echo median: %.2f (Qt loop), %.2f (blocking C; goal: within 2x)\n",
                tcpVersion.median / echoStats.median, tcpVersion.median / blockingStats.median);
    if (tls) {
        // Over TLS the floor is a C echo on OpenSSL; the same C client also
        // asks the server, so that the server's share and the workstation
        // channel's share of a round trip are told apart. Taken in turns.
        BenchLoopback::TlsEchoServer tlsEcho(server.pemFile());
        BenchLoopback::TlsClient toEcho(tlsEcho.port());
        BenchLoopback::TlsClient toServer(tcpPort);
        auto c = channel("tcp/ip", tcpPort);
        TMethodAdminClient admin(*c);
        const std::vector<Stats> s = BenchLoopback::LatencyInTurns(
            {[&](int) { toEcho.roundTrip(frame); }, [&](int) { toServer.roundTrip(frame); }, [&](int) { admin.GetVersion(); }},
            calls);
        show("TLS echo of the frame, C/OpenSSL", s[0]);
        show("GetVersion, C/OpenSSL client", s[1]);
        show("GetVersion, the workstation's channel", s[2]);
        std::printf("  GetVersion over TLS, median / C/OpenSSL echo median: %.2f (C/OpenSSL client), %.2f (the "
                    "workstation's channel; goal: within 1.3x)\n",
                    s[1].median / s[0].median, s[2].median / s[0].median);
    }
    if (idleSessions > 0)
        idleSessionsLatency(tcpPort, pid, tls, tls ? server.pemFile() : QString(), idleSessions, calls);

    }

    if (all || part == QLatin1String("throughput")) {
        std::vector<Served> served{{QString(), tcpPort, httpPort, pid, server.fingerprint}};
        std::unique_ptr<BenchLoopback::BenchServer> other;
        if (!compare.isEmpty()) {
            // The other build's server, in the same minutes: each round runs
            // the echo, then every figure of this server and of that one.
            other = std::make_unique<BenchLoopback::BenchServer>(compare, Password, tls);
            Trusted = other->fingerprint;
            fillRows(other->tcpPort);
            served.front().label = QStringLiteral("this");
            served.push_back({QStringLiteral("compared"), other->tcpPort, other->httpPort, other->pid(), other->fingerprint});
        }
        throughputPart(served, seconds, rounds, tls ? server.pemFile() : QString(), only, args);
        Trusted = server.fingerprint;
        ServerPid = pid;
    }
    if (!all && part != QLatin1String("memory"))
        return 0;

    // Idle sessions, each with both of its modules.
    auto idle = [&](const char* protocol, quint16 port, std::vector<std::unique_ptr<RpcChannel>>& keep) {
        for (int i = 0; i < 50; ++i) {
            keep.push_back(channel(protocol, port));
            keep.back()->call(QStringLiteral("TMethodAdmin.GetVersion"));
            keep.back()->call(QStringLiteral("TUserSecurity.ErrorMessage"));
        }
    };
    std::vector<std::unique_ptr<RpcChannel>> tcpIdle, httpIdle;
    const qint64 base = BenchLoopback::RssKiB(pid);
    idle("tcp/ip", tcpPort, tcpIdle);
    const qint64 afterTcp = BenchLoopback::RssKiB(pid);
    idle("http", httpPort, httpIdle);
    const qint64 afterHttp = BenchLoopback::RssKiB(pid);
    std::printf("\nmemory of the server process (VmRSS)\n");
    std::printf("  after the runs above                 %7lld KiB\n", static_cast<long long>(base));
    std::printf("  + 50 idle TCP sessions               %7lld KiB  (+%lld KiB, %.1f KiB each)\n",
                static_cast<long long>(afterTcp), static_cast<long long>(afterTcp - base), double(afterTcp - base) / 50);
    std::printf("  + 50 idle HTTP sessions              %7lld KiB  (+%lld KiB, %.1f KiB each)\n",
                static_cast<long long>(afterHttp), static_cast<long long>(afterHttp - afterTcp), double(afterHttp - afterTcp) / 50);
    tcpIdle.clear();
    httpIdle.clear();

    return 0;
}

} // namespace ServerBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds per throughput figure."),
                                     QStringLiteral("N"), QStringLiteral("2"));
    QCommandLineOption callsOption(QStringLiteral("calls"), QStringLiteral("Calls per latency figure."),
                                   QStringLiteral("N"), QStringLiteral("20000"));
    QCommandLineOption serverOption(QStringLiteral("server"), QStringLiteral("The NorvantaSvr program."), QStringLiteral("PATH"),
                                    QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr"));
    QCommandLineOption partOption(QStringLiteral("part"), QStringLiteral("Only one part: latency, throughput or memory."),
                                  QStringLiteral("PART"));
    QCommandLineOption tlsOption(QStringLiteral("tls"), QStringLiteral("TLS on both transports (as installed); plain without."));
    QCommandLineOption callOption(QStringLiteral("call"), QStringLiteral("Throughput of one call only: version, lookup, record or list."),
                                  QStringLiteral("CALL"));
    QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds of the throughput figures (medians and ranges)."),
                                    QStringLiteral("N"), QStringLiteral("1"));
    QCommandLineOption compareOption(QStringLiteral("compare"),
                                     QStringLiteral("Another NorvantaSvr, asked in turns with this one in the throughput figures."),
                                     QStringLiteral("PATH"));
    QCommandLineOption idleOption(QStringLiteral("idle"),
                                  QStringLiteral("Idle TCP sessions kept open for a last latency figure (latency part)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({secondsOption, callsOption, serverOption, partOption, tlsOption, callOption, roundsOption, compareOption,
                       idleOption});
    parser.process(app);
    try {
        return ServerBench::run(parser.value(secondsOption).toDouble(), parser.value(callsOption).toInt(),
                                parser.value(serverOption), parser.value(partOption), parser.isSet(tlsOption),
                                parser.value(callOption), std::max(1, parser.value(roundsOption).toInt()),
                                parser.value(compareOption), std::max(0, parser.value(idleOption).toInt()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_bench: %s\n", e.what());
        return 1;
    }
}
