// The recovering channel: what a call does when the connection or the session
// is gone, over both transports, with a server "restarted" by putting new
// transports on the same ports (every session ends, as when the process ends).
#include "RpcRecoveringChannel.h"
#include "RpcTestSupport.h"

#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <climits>

namespace RpcRecovering_test {

using namespace RpcTest;

// A server that can go away and come back on the same ports.
class Restartable {
public:
    Restartable() { up(); }
    void up()
    {
        RpcNetworkThread::Options o;
        o.tcpPort = tcp;
        o.httpPort = http;
        net = std::make_unique<RpcNetworkThread>(server.d, o);
        tcp = net->tcpPort();
        http = net->httpPort();
    }
    void down() { net.reset(); }
    Server server;
    quint16 tcp = 0, http = 0;
    std::unique_ptr<RpcNetworkThread> net;
};

// A recovering channel whose set-up logs in with `password` and sets the
// session's note again; reads are Test.GetNote and Test.Echo.
struct Client {
    Client(Restartable& s, bool http) : server(s), http(http)
    {
        RpcRecoveringChannel::Hooks h;
        h.connect = [this] {
            std::unique_ptr<RpcChannel> c = RpcChannel::create(this->http ? httpParams(server.http) : tcpParams(server.tcp));
            c->setTimeout(2000);
            c->open();
            return c;
        };
        h.setUp = [this](RpcChannel& c) {
            ++setUps;
            if (!c.call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), password}).resultValue().toBool())
                return RpcRecoveringChannel::SetUp::LoginRefused;
            if (!note.isEmpty())
                c.call(QStringLiteral("Test.SetNote"), {note});
            return RpcRecoveringChannel::SetUp::Done;
        };
        h.repeatable = [](const QString& call) {
            return call == QLatin1String("Test.GetNote") || call == QLatin1String("Test.Echo");
        };
        h.text = [](RpcRecoveringChannel::Text t) {
            return t == RpcRecoveringChannel::Text::Lost              ? QStringLiteral("LOST")
                   : t == RpcRecoveringChannel::Text::MaybeNotApplied ? QStringLiteral("MAYBE")
                                                                      : QStringLiteral("LOGIN");
        };
        h.stateChanged = [this](RpcRecoveringChannel::State st) { states << int(st); };
        channel = std::make_unique<RpcRecoveringChannel>(h.connect(), h);
        channel->setTimeout(2000);
        EXPECT_TRUE(channel->call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), password}).resultValue().toBool());
        note = QStringLiteral("kept");
        channel->call(QStringLiteral("Test.SetNote"), {note});
        channel->setEstablished(true);
    }
    // The text of the error a call raises ("" when it succeeds).
    QString errorOf(const QString& call, const QJsonArray& args = {})
    {
        try {
            channel->call(call, args);
            return QString();
        } catch (const ERpcConnectionError& e) {
            return e.message();
        }
    }
    Restartable& server;
    bool http;
    QString password = QStringLiteral("secret");
    QString note;
    int setUps = 0;
    QList<int> states;
    std::unique_ptr<RpcRecoveringChannel> channel;
};

const int Connected = int(RpcRecoveringChannel::State::Connected);
const int Lost = int(RpcRecoveringChannel::State::Lost);

TEST(RpcRecovering, AfterARestartTheSessionIsSetUpAgainAndTheCallRunsOnIt)
{
    for (const bool http : {false, true}) {
        SCOPED_TRACE(http ? "http" : "tcp");
        Restartable s;
        Client c(s, http);
        s.down();
        s.up();
        // A read: the new session is logged in and holds the note again.
        EXPECT_EQ(c.channel->call(QStringLiteral("Test.GetNote")).resultValue().toString(), QStringLiteral("kept"));
        EXPECT_EQ(c.setUps, 1);
        // A write the old session refused at its gate ran nowhere: it runs
        // once on the new session.
        s.down();
        s.up();
        c.channel->call(QStringLiteral("Test.SetNote"), {QStringLiteral("typed")});
        EXPECT_EQ(c.channel->call(QStringLiteral("Test.GetNote")).resultValue().toString(), QStringLiteral("typed"));
        EXPECT_EQ(c.setUps, 2);
        EXPECT_EQ(c.channel->state(), RpcRecoveringChannel::State::Connected);
    }
}

// What a call raises, and whether it ran, by how the connection failed.
TEST(RpcRecovering, ACallIsRepeatedOnlyWhenTheServerCannotHaveRunItOrItChangesNothing)
{
    Restartable s;
    Client c(s, false);

    // The server away: nothing was sent, the call says the connection is lost
    // and the channel keeps trying.
    s.down();
    EXPECT_EQ(c.errorOf(QStringLiteral("Test.SetNote"), {QStringLiteral("while away")}), QStringLiteral("LOST"));
    EXPECT_EQ(c.channel->state(), RpcRecoveringChannel::State::Lost);
    EXPECT_GT(c.channel->msUntilNextAttempt(), 0);
    // A call right after an attempt does not wait for another one.
    EXPECT_EQ(c.errorOf(QStringLiteral("Test.Echo"), {1}), QStringLiteral("LOST"));
    s.up();
    ASSERT_TRUE(eventually([&] { return c.channel->state() == RpcRecoveringChannel::State::Connected; }, 10000));
    EXPECT_EQ(c.channel->call(QStringLiteral("Test.GetNote")).resultValue().toString(), QStringLiteral("kept"));
    EXPECT_EQ(c.states, (QList<int>{Lost, Connected}));

    // Sent, and the answer never came: a write is not sent again, and the
    // caller is told it may not have been done.
    c.channel->inner().setTimeout(200);
    EXPECT_EQ(c.errorOf(QStringLiteral("Test.Wait")), QStringLiteral("MAYBE"));
    EXPECT_EQ(s.server.counters.waiting.load(), 1);
    s.server.releaseWaiters();
    ASSERT_TRUE(eventually([&] { return c.channel->state() == RpcRecoveringChannel::State::Connected; }, 10000));
    EXPECT_EQ(c.channel->call(QStringLiteral("Test.Echo"), {7}).resultValue().toInt(), 7);
    EXPECT_EQ(s.server.counters.waiting.load(), 1);
}

TEST(RpcRecovering, ARefusedPasswordWaitsForTheUserInsteadOfTrying)
{
    Restartable s;
    Client c(s, false);
    c.password = QStringLiteral("changed meanwhile");
    s.down();
    s.up();
    EXPECT_EQ(c.errorOf(QStringLiteral("Test.GetNote")), QStringLiteral("LOGIN"));
    EXPECT_EQ(c.channel->state(), RpcRecoveringChannel::State::NeedsLogin);
    EXPECT_EQ(c.channel->msUntilNextAttempt(), -1);
    EXPECT_EQ(c.errorOf(QStringLiteral("Test.Echo"), {1}), QStringLiteral("LOGIN"));
    c.password = QStringLiteral("secret");
    EXPECT_TRUE(c.channel->tryRecover());
    EXPECT_EQ(c.channel->call(QStringLiteral("Test.GetNote")).resultValue().toString(), QStringLiteral("kept"));
}

// The attempts move apart up to a limit, each drawn around its place so that
// the workstations that lost the server together come back spread out.
TEST(RpcRecovering, TheBackgroundAttemptsMoveApartUpToALimitSpreadOut)
{
    Restartable s;
    Client c(s, false);
    s.down();
    EXPECT_EQ(c.errorOf(QStringLiteral("Test.Echo"), {1}), QStringLiteral("LOST"));
    const int expected[] = {1000, 2000, 4000, 8000, RpcRecoveringChannel::MaxDelayMs, RpcRecoveringChannel::MaxDelayMs};
    for (const int delay : expected) {
        EXPECT_FALSE(c.channel->tryRecover());
        const int planned = c.channel->msUntilNextAttempt();
        // A coarse timer may fire up to 5 % late.
        EXPECT_LE(planned, delay * 3 / 2 + delay / 20);
        EXPECT_GT(planned, delay / 2 - 1000);
    }
    // Four hundred workstations' first attempts after the loss, and their
    // last: spread over their whole range, not on one moment.
    for (const int failed : {0, 10}) {
        const int base = failed == 0 ? RpcRecoveringChannel::FirstDelayMs : RpcRecoveringChannel::MaxDelayMs;
        int low = INT_MAX, high = 0;
        QSet<int> seconds;
        for (int i = 0; i < 400; ++i) {
            const int d = RpcRecoveringChannel::attemptDelayMs(failed, QRandomGenerator::global()->generateDouble());
            low = std::min(low, d);
            high = std::max(high, d);
            seconds.insert(d * 10 / base);
        }
        EXPECT_GE(low, base / 2);
        EXPECT_LT(high, base * 3 / 2);
        EXPECT_GE(high - low, base * 8 / 10);
        EXPECT_GE(seconds.size(), 9);  // every tenth of the range holds some
    }
    // Closing stops them (the end of the program).
    c.channel->close();
    EXPECT_EQ(c.channel->msUntilNextAttempt(), -1);
}

}  // namespace RpcRecovering_test
