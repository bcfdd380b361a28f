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

// A bare echo of length-prefixed frames on an event loop of its own thread.
class EchoServer {
public:
    EchoServer()
    {
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        std::promise<quint16> port;
        QMetaObject::invokeMethod(m_context, [this, &port] {
            auto* server = new QTcpServer(m_context);
            server->listen(QHostAddress(QHostAddress::LocalHost), 0);
            QObject::connect(server, &QTcpServer::newConnection, server, [server] {
                while (QTcpSocket* s = server->nextPendingConnection()) {
                    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                    QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                        for (;;) {
                            if (s->bytesAvailable() < 4)
                                return;
                            uchar h[4];
                            s->peek(reinterpret_cast<char*>(h), 4);
                            const qint64 n = qFromBigEndian<quint32>(h);
                            if (s->bytesAvailable() < 4 + n)
                                return;
                            s->write(s->read(4 + n));
                        }
                    });
                }
            });
            port.set_value(server->serverPort());
        }, Qt::QueuedConnection);
        m_port = port.get_future().get();
    }
    ~EchoServer()
    {
        QMetaObject::invokeMethod(m_context, [this] { delete m_context; m_thread.quit(); }, Qt::QueuedConnection);
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    QObject* m_context = nullptr;
    quint16 m_port = 0;
};

struct Stats {
    double median = 0, p90 = 0, p99 = 0;
};

Stats stats(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
    return Stats{at(0.5), at(0.9), at(0.99)};
}

// Times `calls` round trips of `roundTrip` after a warm-up.
Stats latency(const std::function<void()>& roundTrip, int calls)
{
    for (int i = 0; i < calls / 10; ++i)
        roundTrip();
    std::vector<double> us;
    us.reserve(size_t(calls));
    QElapsedTimer t;
    for (int i = 0; i < calls; ++i) {
        t.start();
        roundTrip();
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    return stats(std::move(us));
}

// Round trips per second of `clients` threads, each with its own channel.
double throughput(const std::function<std::unique_ptr<RpcChannel>()>& makeChannel, int clients, double seconds)
{
    std::atomic<bool> go{false};
    std::atomic<int> ready{0};
    std::atomic<qint64> total{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            try {
                auto channel = makeChannel();
                channel->call(QStringLiteral("TMethodAdmin.GetVersion"));
                ++ready;
                while (!go)
                    std::this_thread::yield();
                QElapsedTimer t;
                t.start();
                qint64 n = 0;
                while (t.nsecsElapsed() < qint64(seconds * 1e9)) {
                    channel->call(QStringLiteral("TMethodAdmin.GetVersion"));
                    ++n;
                }
                total += n;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "client failed: %s\n", e.what());
                ++failures;
                ++ready;
            }
        });
    }
    while (ready < clients)
        std::this_thread::yield();
    go = true;
    for (auto& t : threads)
        t.join();
    return failures ? 0.0 : double(total) / seconds;
}

qint64 rssKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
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
    const qint64 base = rssKiB(pid);

    std::vector<std::unique_ptr<RpcChannel>> tcp, http;
    for (int i = 0; i < 50; ++i) {
        tcp.push_back(RpcChannel::create(params("tcp/ip", tcpPort)));
        tcp.back()->call(QStringLiteral("TMethodAdmin.GetVersion"));
    }
    const qint64 afterTcp = rssKiB(pid);
    for (int i = 0; i < 50; ++i) {
        http.push_back(RpcChannel::create(params("http", httpPort)));
        http.back()->call(QStringLiteral("TMethodAdmin.GetVersion"));
    }
    const qint64 afterHttp = rssKiB(pid);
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
    const Stats echoStats = latency([&] {
        const QDeadlineTimer deadline(5000);
        raw.writeAll(frame, deadline, QStringLiteral("echo"));
        const QByteArray h = raw.readExactly(4, deadline, QStringLiteral("echo"));
        raw.readExactly(qFromBigEndian<quint32>(h.constData()), deadline, QStringLiteral("echo"));
    }, calls);
    show("bare TCP echo of the frame", echoStats);

    RpcTcpChannel tcp(params("tcp/ip", net.tcpPort()));
    const Stats tcpStats = latency([&] { tcp.call(QStringLiteral("TMethodAdmin.GetVersion")); }, calls);
    show("RPC over TCP", tcpStats);

    RpcHttpChannel http(params("http", net.httpPort()));
    const Stats httpStats = latency([&] { http.call(QStringLiteral("TMethodAdmin.GetVersion")); }, calls);
    show("RPC over HTTP", httpStats);

    RpcInProcessChannel inProcess(d);
    show("RPC in process (no socket)", latency([&] { inProcess.call(QStringLiteral("TMethodAdmin.GetVersion")); }, calls));

    std::printf("  TCP median / echo median: %.2f (goal: under 100 us and within 3x)\n",
                tcpStats.median / echoStats.median);

    std::printf("\nround trips per second, %.1f s each\n", seconds);
    for (const char* protocol : {"tcp/ip", "http"}) {
        const quint16 port = QLatin1String(protocol) == QLatin1String("http") ? net.httpPort() : net.tcpPort();
        for (int clients : {1, 8}) {
            const double rate = throughput([&] { return RpcChannel::create(params(protocol, port)); }, clients, seconds);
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
