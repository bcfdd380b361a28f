// What one client may make the server hold: the size of a message before
// login, a message begun and not continued, the number of connections, and the
// replies a client leaves unread.

#include "RpcChannel.h"
#include "RpcHttpTransport.h"
#include "RpcTcpTransport.h"
#include "RpcTestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMutex>
#include <QTest>

#include <gtest/gtest.h>

namespace RpcLimitsTest {

using RpcTest::RawSocket;
using RpcTest::Server;
using RpcTest::eventually;

const QByteArray LoginRequest = R"({"id":1,"call":"Test.Login","args":["admin","secret"]})";

QByteArray echoRequest(qint64 id, qsizetype size)
{
    return R"({"id":)" + QByteArray::number(id) + R"(,"call":"Test.Echo","args":[")" + QByteArray(size, 'x') + "\"]}";
}

QByteArray post(const QByteArray& body, const QByteArray& token = {})
{
    return "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + (token.isEmpty() ? QByteArray() : "X-Session: " + token + "\r\n")
           + "\r\n" + body;
}

// The answer of an HTTP request on the raw socket: its X-Session and body, or
// nothing when the server closed the connection.
struct HttpAnswer {
    QByteArray token;
    QByteArray body;
};
std::optional<HttpAnswer> readHttp(RawSocket& raw)
{
    QByteArray all;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const qsizetype end = all.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = all.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            if (all.size() >= end + 4 + length) {
                HttpAnswer answer;
                answer.body = all.mid(end + 4, length);
                const qsizetype t = head.indexOf("x-session:");
                if (t >= 0)
                    answer.token = all.mid(t + 10, all.indexOf('\r', t) - t - 10).trimmed();
                return answer;
            }
        }
        if (raw.socket().state() != QAbstractSocket::ConnectedState && raw.socket().bytesAvailable() == 0)
            return std::nullopt;
        if (raw.socket().bytesAvailable() == 0)
            raw.socket().waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        all += raw.socket().readAll();
    }
    return std::nullopt;
}

// The lines the transports logged.
struct LogLines {
    explicit LogLines(RpcDispatcher& d)
    {
        d.setLogger([this](const QString& line) {
            QMutexLocker lock(&mutex);
            lines << line;
        });
    }
    bool contains(const QString& part)
    {
        QMutexLocker lock(&mutex);
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(part); });
    }
    QMutex mutex;
    QStringList lines;
};

// Before login a message may be small only; the same message is served once
// the session has logged in. Judged by the announced length, so the server
// holds nothing of a large message it will not take.
TEST(RpcLimits, BeforeLoginAMessageMayBeSmallOnly)
{
    Server server;
    RpcNetworkThread::Options options;
    options.limits.maxMessageSizeBeforeLogin = 1024;
    RpcNetworkThread net(server.d, options);

    const struct {
        const char* name;
        qsizetype size;
        bool loggedIn;
        bool served;
    } cases[] = {
        {"small before login", 900, false, true},
        {"over the small limit before login", 2000, false, false},
        {"the same after login", 2000, true, true},
        {"a megabyte after login", 1024 * 1024, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RawSocket tcp(net.tcpPort());
            if (c.loggedIn) {
                tcp.sendFrame(LoginRequest);
                ASSERT_TRUE(tcp.readFrame());
            }
            tcp.sendFrame(echoRequest(2, c.size));
            if (c.served) {
                const auto reply = tcp.readFrame();
                ASSERT_TRUE(reply);
                EXPECT_EQ(QJsonDocument::fromJson(*reply).object().value(QLatin1String("result")).toString().size(), c.size);
            } else {
                EXPECT_TRUE(tcp.closedByPeer());
            }
        }
        {
            RawSocket http(net.httpPort());
            QByteArray token;
            if (c.loggedIn) {
                http.send(post(LoginRequest));
                const auto answer = readHttp(http);
                ASSERT_TRUE(answer);
                token = answer->token;
            }
            http.send(post(echoRequest(2, c.size), token));
            const auto answer = readHttp(http);
            EXPECT_EQ(answer.has_value(), c.served);
            if (answer) {
                EXPECT_EQ(QJsonDocument::fromJson(answer->body).object().value(QLatin1String("result")).toString().size(), c.size);
            }
        }
    }
}

// A message begun and not continued closes its connection after the stall
// timeout; a connection idle between messages, logged in or not, stays.
TEST(RpcLimits, AStalledMessageClosesItsConnectionAnIdleOneStays)
{
    Server server;
    LogLines log(server.d);
    RpcNetworkThread::Options options;
    options.limits.stallTimeout = std::chrono::milliseconds(200);
    RpcNetworkThread net(server.d, options);

    RawSocket idle(net.tcpPort());
    RawSocket idleLoggedIn(net.tcpPort());
    idleLoggedIn.sendFrame(LoginRequest);
    ASSERT_TRUE(idleLoggedIn.readFrame());
    RawSocket idleHttp(net.httpPort());

    const QByteArray request = echoRequest(3, 100);
    const struct {
        const char* name;
        bool http;
        QByteArray bytes;
    } cases[] = {
        {"half a length", false, QByteArray::fromHex("0000")},
        {"a length and part of the frame", false, RpcCodec::frame(request).left(40)},
        {"part of the headers", true, post(request).left(20)},
        {"headers and part of the body", true, post(request).left(post(request).size() - 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawSocket raw(c.http ? net.httpPort() : net.tcpPort());
        raw.send(c.bytes);
        EXPECT_TRUE(raw.closedByPeer());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("was not continued")));

    QTest::qWait(500);  // longer than the stall timeout, in an event loop
    for (RawSocket* raw : {&idle, &idleLoggedIn}) {
        raw->sendFrame(echoRequest(4, 10));
        EXPECT_TRUE(raw->readFrame());
    }
    idleHttp.send(post(echoRequest(4, 10)));
    EXPECT_TRUE(readHttp(idleHttp));
}

// A new connection over a limit takes the place of the oldest connection that
// has not logged in (of its address, or of the address holding the most such
// connections): a stranger cannot keep a new login out. A logged-in one never
// gives way: with nothing to give way, the new one is closed at once. Both
// transports, each logged.
TEST(RpcLimits, ConnectionsAreCappedAndTheOldestThatHaveNotLoggedInGiveWay)
{
    const struct {
        const char* name;
        int total, perAddress, strangers, strangersPerAddress;
        bool loggedIn;          // the three first connections log in
        const char* from[4];    // the addresses of the three, then of the new one
        int givesWay;           // which of the three (-1: none, the new one is closed)
        const char* logged;
    } cases[] = {
        {"per address", 100, 3, 100, 100, false, {"127.0.0.4", "127.0.0.4", "127.0.0.4", "127.0.0.4"}, 0, "took its place"},
        {"in all", 3, 100, 100, 100, false, {"127.0.0.4", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, 0, "took its place"},
        {"strangers per address", 100, 100, 100, 2, false, {"127.0.0.3", "127.0.0.4", "127.0.0.4", "127.0.0.4"}, 1,
         "took its place"},
        {"strangers in all: of the address holding the most", 100, 100, 3, 100, false,
         {"127.0.0.3", "127.0.0.4", "127.0.0.4", "127.0.0.5"}, 1, "took its place"},
        {"logged in per address", 100, 3, 100, 100, true, {"127.0.0.4", "127.0.0.4", "127.0.0.4", "127.0.0.4"}, -1,
         "the address has its limit of 3 connections"},
        {"logged in, in all", 3, 100, 100, 100, true, {"127.0.0.4", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, -1,
         "the server has its limit of 3 connections"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        LogLines log(server.d);
        RpcNetworkThread::Options options;
        options.limits.maxConnections = c.total;
        options.limits.maxConnectionsPerAddress = c.perAddress;
        options.limits.maxConnectionsBeforeLogin = c.strangers;
        options.limits.maxConnectionsBeforeLoginPerAddress = c.strangersPerAddress;
        RpcNetworkThread net(server.d, options);
        for (const bool http : {false, true}) {
            SCOPED_TRACE(http ? "HTTP" : "TCP");
            const quint16 port = http ? net.httpPort() : net.tcpPort();
            QByteArray token;
            auto call = [&](RawSocket& s, const QByteArray& request) {
                if (!http) {
                    s.sendFrame(request);
                    return s.readFrame().has_value();
                }
                s.send(post(request, token));
                const std::optional<HttpAnswer> answer = readHttp(s);
                if (answer && !answer->token.isEmpty())
                    token = answer->token;
                return answer.has_value();
            };
            std::vector<std::unique_ptr<RawSocket>> open;
            for (int i = 0; i < 3; ++i) {
                open.push_back(std::make_unique<RawSocket>(port, QString::fromLatin1(c.from[i])));
                ASSERT_TRUE(open.back()->connected());
                if (c.loggedIn) {
                    token.clear();
                    ASSERT_TRUE(call(*open.back(), LoginRequest));
                    if (http) {  // a request of the logged-in session on it
                        ASSERT_TRUE(call(*open.back(), echoRequest(2, 10)));
                    }
                }
            }
            RawSocket fresh(port, QString::fromLatin1(c.from[3]));
            if (c.givesWay < 0)
                EXPECT_TRUE(fresh.closedByPeer());
            else
                EXPECT_TRUE(open[size_t(c.givesWay)]->closedByPeer());
            for (int i = 0; i < 3; ++i) {
                token.clear();
                if (i != c.givesWay) {
                    EXPECT_TRUE(call(*open[size_t(i)], echoRequest(3, 10))) << i;
                }
            }
            token.clear();
            if (c.givesWay >= 0) {
                EXPECT_TRUE(call(fresh, echoRequest(5, 10)));
            }
        }
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged)));
    }
}

// A connection that has not logged in some while after it opened is closed,
// once no call of it is being answered; a logged-in one stays, idle or not.
TEST(RpcLimits, AConnectionThatDoesNotLogInIsClosedSoon)
{
    Server server;
    LogLines log(server.d);
    RpcNetworkThread::Options options;
    options.limits.loginTimeout = std::chrono::milliseconds(300);
    RpcNetworkThread net(server.d, options);
    for (const bool http : {false, true}) {
        SCOPED_TRACE(http ? "HTTP" : "TCP");
        const quint16 port = http ? net.httpPort() : net.tcpPort();
        RawSocket idle(port), loggedIn(port);
        QByteArray token;
        if (http) {
            loggedIn.send(post(LoginRequest));
            const std::optional<HttpAnswer> answer = readHttp(loggedIn);
            ASSERT_TRUE(answer);
            token = answer->token;
            loggedIn.send(post(echoRequest(2, 10), token));
            ASSERT_TRUE(readHttp(loggedIn));
        } else {
            loggedIn.sendFrame(LoginRequest);
            ASSERT_TRUE(loggedIn.readFrame());
        }
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(idle.closedByPeer());
        EXPECT_LT(clock.elapsed(), 4000);
        QTest::qWait(400);
        if (http) {
            loggedIn.send(post(echoRequest(3, 10), token));
            EXPECT_TRUE(readHttp(loggedIn));
        } else {
            loggedIn.sendFrame(echoRequest(3, 10));
            EXPECT_TRUE(loggedIn.readFrame());
        }
    }
    // A call being answered finishes first (TCP, where the connection is the session).
    RawSocket waiting(net.tcpPort());
    waiting.sendFrame(R"({"id":7,"call":"Test.Wait","args":[]})");
    EXPECT_TRUE(eventually([&] { return server.counters.waiting.load() == 1; }));
    QTest::qWait(600);
    server.releaseWaiters();
    EXPECT_TRUE(waiting.readFrame());
    EXPECT_TRUE(waiting.closedByPeer());
    EXPECT_TRUE(log.contains(QStringLiteral("did not log in within 0.3 s")));
    // A workstation that connected and asked the version, then waited for its
    // user to type the password, logs in all the same: its channel connects
    // again when it sends the login.
    for (const char* protocol : {"tcp/ip", "http"}) {
        SCOPED_TRACE(protocol);
        auto channel = RpcChannel::create(RpcConnectionParams::fromStrings(
            {QStringLiteral("CommunicationProtocol=%1").arg(QLatin1String(protocol)),
             QStringLiteral("Port=%1").arg(QByteArray(protocol) == "http" ? net.httpPort() : net.tcpPort()),
             QStringLiteral("HostName=127.0.0.1")}));
        EXPECT_EQ(channel->call(QStringLiteral("Test.Echo"), {QStringLiteral("version")}).resultValue().toString(),
                  QStringLiteral("version"));
        QTest::qWait(800);
        EXPECT_TRUE(channel->call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")}).resultValue().toBool());
    }
}

// A logged-in client that sends requests and reads no reply makes the server
// stop reading its requests (TCP) or close its connection (HTTP) once its
// unread replies pass the limit: the server does not go on serving it into
// memory. Over TCP every reply still arrives, in order, once it reads.
TEST(RpcLimits, RepliesAClientLeavesUnreadAreBounded)
{
    Server server;
    std::atomic<int> served{0};
    server.d.setCallHooks([&](RpcSession&, const RpcRequest&) { ++served; }, nullptr);
    RpcNetworkThread::Options options;
    options.limits.maxUnsentBytes = 256 * 1024;
    RpcNetworkThread net(server.d, options);
    constexpr int Requests = 400;
    const QByteArray sized = R"({"id":%1,"call":"Test.Sized","args":[262144,false]})";

    // Neither Qt nor the kernel of the client may take much: it reads nothing.
    auto readNothing = [](RawSocket& raw) {
        raw.socket().setReadBufferSize(64 * 1024);
        raw.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    };
    RawSocket tcp(net.tcpPort());
    readNothing(tcp);
    tcp.sendFrame(LoginRequest);
    ASSERT_TRUE(tcp.readFrame());
    served = 0;
    QByteArray all;
    for (int i = 0; i < Requests; ++i)
        all += RpcCodec::frame(QByteArray(sized).replace("%1", QByteArray::number(i)));
    tcp.send(all);
    // The server serves what fits in the limit and the kernel's buffers, then waits.
    EXPECT_TRUE(eventually([&] { return served.load() > 0; }));
    int before = -1;
    while (before != served.load()) {
        before = served.load();
        QTest::qWait(200);
    }
    EXPECT_LT(served.load(), Requests / 2) << "the server went on serving a client that reads nothing";
    for (int i = 0; i < Requests; ++i) {
        const auto reply = tcp.readFrame();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(QJsonDocument::fromJson(*reply).object().value(QLatin1String("id")).toInt(), i);
    }

    RawSocket http(net.httpPort());
    readNothing(http);
    http.send(post(LoginRequest));
    const auto login = readHttp(http);
    ASSERT_TRUE(login);
    served = 0;
    QByteArray requests;
    for (int i = 0; i < Requests; ++i)
        requests += post(QByteArray(sized).replace("%1", QByteArray::number(i)), login->token);
    http.send(requests);
    EXPECT_TRUE(http.closedByPeer());
    EXPECT_LT(served.load(), Requests / 2);
}

} // namespace RpcLimitsTest
