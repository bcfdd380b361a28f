// Benchmark of the RPC layer on loopback, run by hand:
//
//   rpc_bench [--seconds N] [--calls N]
//
// 1. Median and tail latency of one round trip of a trivial method over TCP,
//    HTTP and in-process, next to a bare TCP echo of the same frame served by a
//    Qt event loop in the same run (the floor that sockets and wake-ups set).
// 2. Round trips per second over TCP and HTTP with 1 and with 8 concurrent clients.
// 3. Resident memory of a server process (this program with --serve) before and
//    after 50 idle sessions over TCP and 50 over HTTP.

#include "RpcChannel.h"
#include "RpcClientChannels.h"
#include "RpcDispatcher.h"
#include "RpcNetworkThread.h"

#include "../common/Bench_Loopback.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace RpcBench {

using BenchLoopback::EchoServer;
using BenchLoopback::Stats;

// What a session of the real server holds is larger; this stands for a small
// module with a few containers.
struct BenchState : RpcSessionState {
    QString errorMsg;
    QList<int> files;
    QByteArray scratch = QByteArray(256, '\0');
};

void setUp(RpcDispatcher& d)
{
    d.setSessionStateFactory([](RpcSession&) { return std::make_unique<BenchState>(); });
    d.registerMethod(QStringLiteral("TMethodAdmin.GetVersion"), [](RpcSession& s, const RpcValues& args) {
        args.expectCount(0);
        s.state<BenchState>();
        return RpcResult(QStringLiteral("4.0.2"));
    }, RpcDispatcher::BeforeLogin);
}

RpcConnectionParams params(const char* protocol, quint16 port)
{
    RpcConnectionParams p;
    p.communicationProtocol = QString::fromLatin1(protocol);
    p.hostName = QStringLiteral("127.0.0.1");
    p.port = port;
    return p;
}

// --serve: a server process for the memory figures; prints its ports.
int serve()
{
    RpcDispatcher d;
    setUp(d);
    RpcNetworkThread net(d);
    std::printf("%u %u\n", unsigned(net.tcpPort()), unsigned(net.httpPort()));
    std::fflush(stdout);
    // Serve until the parent closes our stdin.
    char buf[64];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    return 0;
}

void memory()
{
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!server.waitForStarted(5000) || !server.waitForReadyRead(5000)) {
        std::printf("memory: the server process did not start\n");
        return;
    }
    const QList<QByteArray> ports = server.readLine().trimmed().split(' ');
    const quint16 tcpPort = quint16(ports.value(0).toUInt());
    const quint16 httpPort = quint16(ports.value(1).toUInt());
    const qint64 pid = server.processId();

    // One call first, so that what every server has after its first call is in the base.
    auto first = RpcChannel::create(params("tcp/ip", tcpPort));
    first->call(QStringLiteral("TMethodAdmin.GetVersion"));
    auto firstHttp = RpcChannel::create(params("http", httpPort));
    firstHttp->call(QStringLiteral("TMethodAdmin.GetVersion"));
    const qint64 base = BenchLoopback::RssKiB(pid);

    std::vector<std::unique_ptr<RpcChannel>> tcp, http;
    for (int i = 0; i < 50; ++i) {
        tcp.push_back(RpcChannel::create(params("tcp/ip", tcpPort)));
        tcp.back()->call(QStringLiteral("TMethodAdmin.GetVersion"));
    }
    const qint64 afterTcp = BenchLoopback::RssKiB(pid);
    for (int i = 0; i < 50; ++i) {
        http.push_back(RpcChannel::create(params("http", httpPort)));
        http.back()->call(QStringLiteral("TMethodAdmin.GetVersion"));
    }
    const qint64 afterHttp = BenchLoopback::RssKiB(pid);
    std::printf("memory of the server process (VmRSS):\n");
    std::printf("  after one TCP and one HTTP session   %7lld KiB\n", static_cast<long long>(base));
    std::printf("  + 50 idle TCP sessions               %7lld KiB  (+%lld KiB, %.1f KiB each)\n",
                static_cast<long long>(afterTcp), static_cast<long long>(afterTcp - base), double(afterTcp - base) / 50);
    std::printf("  + 50 idle HTTP sessions              %7lld KiB  (+%lld KiB, %.1f KiB each)\n",
                static_cast<long long>(afterHttp), static_cast<long long>(afterHttp - afterTcp),
                double(afterHttp - afterTcp) / 50);
    tcp.clear();
    http.clear();
    server.closeWriteChannel();
    server.waitForFinished(5000);
}

int run(double seconds, int calls)
{
    RpcDispatcher d;
    setUp(d);
    RpcNetworkThread net(d);
    EchoServer echo;

    const QByteArray frame = RpcCodec::frame(RpcCodec::encodeRequest(
        RpcRequest{1, QStringLiteral("TMethodAdmin.GetVersion"), {}}));

    std::printf("one round trip of TMethodAdmin.GetVersion, %d calls, microseconds\n", calls);
    std::printf("  %-28s %8s %8s %8s\n", "", "median", "p90", "p99");
    auto show = [](const char* name, const Stats& s) {
        std::printf("  %-28s %8.1f %8.1f %8.1f\n", name, s.median, s.p90, s.p99);
    };

    RpcBlockingSocket raw;
    raw.connect(QStringLiteral("127.0.0.1"), echo.port(), 5000, QStringLiteral("echo"));
    const Stats echoStats = BenchLoopback::Latency([&](int) {
        const QDeadlineTimer deadline(5000);
        raw.writeAll(frame, deadline, QStringLiteral("echo"));
        const QByteArray h = raw.readExactly(4, deadline, QStringLiteral("echo"));
        raw.readExactly(qFromBigEndian<quint32>(h.constData()), deadline, QStringLiteral("echo"));
    }, calls);
    show("bare TCP echo of the frame", echoStats);

    RpcTcpChannel tcp(params("tcp/ip", net.tcpPort()));
    const Stats tcpStats = BenchLoopback::Latency([&](int) { tcp.call(QStringLiteral("TMethodAdmin.GetVersion")); }, calls);
    show("RPC over TCP", tcpStats);

    RpcHttpChannel http(params("http", net.httpPort()));
    const Stats httpStats = BenchLoopback::Latency([&](int) { http.call(QStringLiteral("TMethodAdmin.GetVersion")); }, calls);
    show("RPC over HTTP", httpStats);

    RpcInProcessChannel inProcess(d);
    show("RPC in process (no socket)", BenchLoopback::Latency([&](int) { inProcess.call(QStringLiteral("TMethodAdmin.GetVersion")); }, calls));

    std::printf("  TCP median / echo median: %.2f (goal: under 100 us and within 3x)\n",
                tcpStats.median / echoStats.median);

    std::printf("\nround trips per second, %.1f s each\n", seconds);
    for (const char* protocol : {"tcp/ip", "http"}) {
        const quint16 port = QLatin1String(protocol) == QLatin1String("http") ? net.httpPort() : net.tcpPort();
        for (int clients : {1, 8}) {
            const double rate = BenchLoopback::Throughput(clients, seconds, [&](int) {
                std::shared_ptr<RpcChannel> channel = RpcChannel::create(params(protocol, port));
                channel->call(QStringLiteral("TMethodAdmin.GetVersion"));
                return [channel](qint64) { channel->call(QStringLiteral("TMethodAdmin.GetVersion")); };
            });
            std::printf("  %-7s %d client(s)  %10.0f /s\n", protocol, clients, rate);
        }
    }
    std::printf("\n");
    memory();
    return 0;
}

} // namespace RpcBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption serveOption(QStringLiteral("serve"), QStringLiteral("Run as the server of the memory figures."));
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds per throughput figure."),
                                     QStringLiteral("N"), QStringLiteral("2"));
    QCommandLineOption callsOption(QStringLiteral("calls"), QStringLiteral("Calls per latency figure."),
                                   QStringLiteral("N"), QStringLiteral("20000"));
    parser.addOptions({serveOption, secondsOption, callsOption});
    parser.process(app);
    if (parser.isSet(serveOption))
        return RpcBench::serve();
    try {
        return RpcBench::run(parser.value(secondsOption).toDouble(), parser.value(callsOption).toInt());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rpc_bench: %s\n", e.what());
        return 1;
    }
}
