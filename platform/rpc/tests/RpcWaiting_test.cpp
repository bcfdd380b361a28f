// A call that waits for its answer: the thread's wait handler is asked while it waits and can give it up;
// a server that takes connections but never answers holds a recovery for the new channel's short limit
// only; a server that ends while nothing is called makes the recovering channel Lost at once.
#include "RpcRecoveringChannel.h"
#include "RpcTestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

namespace RpcWaiting_test {

using namespace RpcTest;

// Takes connections (the system's backlog does) and never answers.
struct Mute {
    Mute() { EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }
    QTcpServer server;
    quint16 port() const { return server.serverPort(); }
};

struct HandlerScope {
    explicit HandlerScope(RpcWaiting::Handler h) { RpcWaiting::setHandler(std::move(h)); }
    ~HandlerScope() { RpcWaiting::setHandler({}); }
};

TEST(RpcWaiting, AnUnansweredCallAsksTheHandlerAndIsGivenUp)
{
    Mute mute;
    auto channel = RpcChannel::create(tcpParams(mute.port()));
    channel->setTimeout(60000);
    QList<qint64> asked;
    QString askedFor;
    bool nestedRefused = false;
    HandlerScope scope([&](const QString& call, qint64 waited) {
        asked << waited;
        askedFor = call;
        EXPECT_TRUE(RpcWaiting::waiting());
        // Another call asked for meanwhile (a timer's) is not sent.
        try {
            channel->call(QStringLiteral("Test.Echo"), {1});
        } catch (const EAbort&) {
            nestedRefused = true;
        }
        return waited < 400;
    });
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(channel->call(QStringLiteral("Test.Echo"), {1}), ERpcGaveUpError);
    EXPECT_LT(t.elapsed(), 5000) << "the call held the thread after the user gave up";
    ASSERT_GE(asked.size(), 3);
    EXPECT_GE(asked.last(), 400);
    for (qsizetype i = 1; i < asked.size(); ++i)
        EXPECT_GE(asked[i], asked[i - 1]);
    EXPECT_EQ(askedFor, QStringLiteral("Test.Echo"));
    EXPECT_TRUE(nestedRefused);
    EXPECT_FALSE(RpcWaiting::waiting());
    EXPECT_FALSE(channel->isOpen()) << "a given-up connection may still bring the answer: it is closed";
}

TEST(RpcWaiting, AQuietScopeWaitsWithoutAsking)
{
    Mute mute;
    auto channel = RpcChannel::create(tcpParams(mute.port()));
    channel->setTimeout(300);
    int asked = 0;
    HandlerScope scope([&](const QString&, qint64) {
        ++asked;
        return true;
    });
    {
        const RpcWaiting::Quiet quiet;
        EXPECT_THROW(channel->call(QStringLiteral("Test.Echo"), {1}), ERpcConnectionError);
    }
    EXPECT_EQ(asked, 0);
}

// A recovery against a server that takes the connection and never answers the login: the attempt ends
// at the new channel's limit, not at the normal one; once recovered, calls have the normal limit again.
TEST(RpcWaiting, ARecoveryLoginHasTheConnectsShortLimit)
{
    Server server;
    auto net = std::make_unique<RpcNetworkThread>(server.d, RpcNetworkThread::Options{});
    Mute mute;
    quint16 target = net->tcpPort();
    RpcRecoveringChannel::Hooks h;
    h.connect = [&] {
        auto c = RpcChannel::create(tcpParams(target));
        c->setTimeout(300);
        c->open();
        return c;
    };
    h.setUp = [](RpcChannel& c) {
        c.call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")});
        return RpcRecoveringChannel::SetUp::Done;
    };
    h.text = [](RpcRecoveringChannel::Text) { return QStringLiteral("LOST"); };
    RpcRecoveringChannel channel(h.connect(), h);
    channel.setTimeout(60000);
    channel.setEstablished(true);

    // The server ends; where it was, one takes connections and never answers.
    net.reset();
    target = mute.port();
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(channel.call(QStringLiteral("Test.Echo"), {1}), ERpcConnectionError);
    EXPECT_LT(t.elapsed(), 5000) << "the recovery's login waited for the normal limit";
    EXPECT_EQ(channel.state(), RpcRecoveringChannel::State::Lost);

    // A server that answers again: recovered, and its calls have the normal limit.
    net = std::make_unique<RpcNetworkThread>(server.d, RpcNetworkThread::Options{});
    target = net->tcpPort();
    EXPECT_TRUE(channel.tryRecover());
    EXPECT_EQ(channel.inner().timeout(), 60000);
}

// The server ends while the workstation calls nothing: the channel learns it from the closed connection
// (on its thread's event loop) and is Lost at once, trying again in the background.
TEST(RpcWaiting, AServerThatEndsWhileNothingIsCalledMakesTheChannelLost)
{
    Server server;
    auto net = std::make_unique<RpcNetworkThread>(server.d, RpcNetworkThread::Options{});
    const quint16 port = net->tcpPort();
    RpcRecoveringChannel::Hooks h;
    h.connect = [port] {
        auto c = RpcChannel::create(tcpParams(port));
        c->setTimeout(1000);
        c->open();
        return c;
    };
    QList<int> states;
    h.stateChanged = [&](RpcRecoveringChannel::State s) { states << int(s); };
    h.text = [](RpcRecoveringChannel::Text) { return QStringLiteral("LOST"); };
    RpcRecoveringChannel channel(h.connect(), h);
    channel.call(QStringLiteral("Test.Echo"), {1});
    channel.setEstablished(true);
    net.reset();  // every connection closed by the server
    QElapsedTimer t;
    t.start();
    while (channel.state() == RpcRecoveringChannel::State::Connected && t.elapsed() < 5000) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(channel.state(), RpcRecoveringChannel::State::Lost);
    EXPECT_EQ(states, QList<int>{int(RpcRecoveringChannel::State::Lost)});
    EXPECT_GE(channel.msUntilNextAttempt(), 0);
}

} // namespace RpcWaiting_test
