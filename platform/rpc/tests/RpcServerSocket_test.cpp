// The server's side of a TCP connection, plain and with TLS, under what a
// client may do to it: many requests in one send, a request and a result
// larger than every buffer on the way, read only after a while (the server's
// sends are refused and taken again in part), and a client that leaves in the
// middle of a call (its session ends at once).
#include "RpcClientChannels.h"
#include "RpcTestSupport.h"
#include "RpcTlsFixtures.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <thread>

namespace RpcServerSocket_test {

using namespace RpcTest;

struct Mode {
    const char* name;
    bool tls;
};
constexpr Mode Modes[] = {{"plain", false}, {"TLS", true}};

RpcNetworkThread::Options OptionsFor(const Mode& mode)
{
    RpcNetworkThread::Options o;
    o.http = false;
    if (mode.tls)
        o.tls = RpcTlsFixtures::Configuration(RpcTlsFixtures::ServerPem);
    return o;
}

// A client that writes whole batches of frames at once and reads when it likes.
struct Client {
    Client(quint16 port, bool tls)
    {
        RpcClientTls t;
        t.enabled = tls;
        t.fingerprint = RpcTlsFixtures::Fingerprint(RpcTlsFixtures::ServerPem);
        socket.connect(QStringLiteral("127.0.0.1"), port, 5000, QStringLiteral("the test's server"), t);
    }
    void send(const QByteArray& frames) { socket.writeAll(frames, QDeadlineTimer(20000), QStringLiteral("a request")); }
    QJsonObject reply()
    {
        const QDeadlineTimer deadline(20000);
        const QByteArray header = socket.readExactly(4, deadline, QStringLiteral("a reply"));
        const QByteArray body = socket.readExactly(qFromBigEndian<quint32>(header.constData()), deadline, QStringLiteral("a reply"));
        return QJsonDocument::fromJson(body).object();
    }
    RpcBlockingSocket socket;
};

QByteArray Frame(int id, const char* call, const QJsonArray& args)
{
    const QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("call"), QLatin1String(call)}, {QStringLiteral("args"), args}};
    return RpcCodec::frame(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

// Letters that change with their place, so that a piece lost, doubled or
// moved shows.
QString Pattern(int n)
{
    QString text(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        text[i] = QLatin1Char(char('a' + (i * 7 + i / 4093) % 26));
    return text;
}

TEST(RpcServerSocket, BatchesAndLargeFramesReadLateArriveWholeAndInOrder)
{
    const QString big = Pattern(3 * 1024 * 1024 + 5);
    constexpr int Sized = 12 * 1024 * 1024;
    for (const Mode& mode : Modes) {
        SCOPED_TRACE(mode.name);
        Server server;
        RpcNetworkThread net(server.d, OptionsFor(mode));
        Client client(net.tcpPort(), mode.tls);
        client.send(Frame(1, "Test.Login", {QStringLiteral("admin"), QStringLiteral("secret")}));
        ASSERT_TRUE(client.reply().value(QStringLiteral("result")).toBool());

        // Small calls, a large request, a result larger than the socket's
        // buffers, small calls again: one send, and nothing read for a while.
        QByteArray batch;
        for (int i = 0; i < 30; ++i)
            batch += Frame(100 + i, "Test.Echo", {i});
        batch += Frame(200, "Test.Echo", {big});
        batch += Frame(201, "Test.Sized", {Sized, false});
        for (int i = 0; i < 10; ++i)
            batch += Frame(300 + i, "Test.Echo", {QStringLiteral("after %1").arg(i)});
        client.send(batch);
        QThread::msleep(300);

        for (int i = 0; i < 30; ++i) {
            const QJsonObject r = client.reply();
            ASSERT_EQ(r.value(QStringLiteral("id")).toInt(), 100 + i);
            EXPECT_EQ(r.value(QStringLiteral("result")).toInt(), i);
        }
        QJsonObject r = client.reply();
        ASSERT_EQ(r.value(QStringLiteral("id")).toInt(), 200);
        EXPECT_TRUE(r.value(QStringLiteral("result")).toString() == big);
        r = client.reply();
        ASSERT_EQ(r.value(QStringLiteral("id")).toInt(), 201);
        EXPECT_EQ(r.value(QStringLiteral("result")).toString().size(), Sized);
        for (int i = 0; i < 10; ++i) {
            r = client.reply();
            ASSERT_EQ(r.value(QStringLiteral("id")).toInt(), 300 + i);
            EXPECT_EQ(r.value(QStringLiteral("result")).toString(), QStringLiteral("after %1").arg(i));
        }
        EXPECT_FALSE(client.socket.isStale());
    }
}

// Requests beyond those a connection takes at once wait where they are (the
// socket's buffer, OpenSSL's, the kernel's) and are served once the first are
// answered, though the client sends nothing more to wake the server.
TEST(RpcServerSocket, RequestsBeyondThoseTakenAtOnceAreServedAfterThem)
{
    for (const Mode& mode : Modes) {
        SCOPED_TRACE(mode.name);
        Server server;
        RpcNetworkThread net(server.d, OptionsFor(mode));
        Client client(net.tcpPort(), mode.tls);
        client.send(Frame(1, "Test.Login", {QStringLiteral("admin"), QStringLiteral("secret")}));
        ASSERT_TRUE(client.reply().value(QStringLiteral("result")).toBool());

        // A call that waits, the fifteen more the connection takes meanwhile,
        // then a little more than its buffer holds.
        const QString kilobyte = Pattern(1000);
        QByteArray batch = Frame(2, "Test.Wait", {});
        constexpr int Count = 15 + 64;
        for (int i = 0; i < Count; ++i)
            batch += Frame(10 + i, "Test.Echo", {QStringLiteral("%1 ").arg(i) + kilobyte});
        // All of it there before the connection's thread reads any: OpenSSL
        // then takes the tail with the piece that fills the socket's buffer.
        std::thread busy([&] { net.run([](RpcTcpTransport&, RpcHttpTransport*) { QThread::msleep(300); }); });
        QThread::msleep(50);
        client.send(batch);
        busy.join();
        ASSERT_TRUE(eventually([&] { return server.counters.waiting == 1; }));
        QThread::msleep(200);
        server.releaseWaiters();

        ASSERT_EQ(client.reply().value(QStringLiteral("id")).toInt(), 2);
        for (int i = 0; i < Count; ++i) {
            const QJsonObject r = client.reply();
            ASSERT_EQ(r.value(QStringLiteral("id")).toInt(), 10 + i);
            EXPECT_EQ(r.value(QStringLiteral("result")).toString(), QStringLiteral("%1 ").arg(i) + kilobyte);
        }
    }
}

// A client that leaves while its call runs ends its session then (the server
// reads on while it waits for the call), and the server serves the next.
TEST(RpcServerSocket, AClientThatLeavesDuringACallEndsItsSessionAtOnce)
{
    for (const Mode& mode : Modes) {
        SCOPED_TRACE(mode.name);
        Server server;
        RpcNetworkThread net(server.d, OptionsFor(mode));
        {
            Client client(net.tcpPort(), mode.tls);
            client.send(Frame(1, "Test.Seen", {1}));
            ASSERT_EQ(client.reply().value(QStringLiteral("id")).toInt(), 1);
            client.send(Frame(2, "Test.Wait", {}));
            ASSERT_TRUE(eventually([&] { return server.counters.waiting == 1; }));
        }
        EXPECT_TRUE(eventually([&] { return server.d.sessionCount() == 0; }));
        server.releaseWaiters();
        Client next(net.tcpPort(), mode.tls);
        next.send(Frame(3, "Test.Echo", {3}));
        EXPECT_EQ(next.reply().value(QStringLiteral("result")).toInt(), 3);
    }
}

} // namespace RpcServerSocket_test
