/*
 * Drives an RPC dispatcher through in-process channels, a direct blocking call and, in the last
 * test, TCP. Each test builds its own Server fixture, and the channels made on its dispatcher each
 * get a session there. A call goes from the channel to a handler on the dispatcher's worker thread
 * and returns as a reply, or as an exception thrown in the caller. The fixture's counters are how
 * the tests see what happened on the worker. The fixture is declared before the channels and
 * network thread that refer to its dispatcher, so it is destroyed after them.
 */
#include "RpcTestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace RpcDispatcherTest {

using RpcTest::Server;

// The expected values show what Test.Typed does with its five arguments: 41 becomes 42, false
// becomes true, and the text, currency and bytes are doubled. The currency comes back as the
// result and the other four as out values 0 to 3, so the bytes, sent as the fifth argument, are
// read at index 3. The explicit length 2 matters, because the first byte is zero and a length
// taken from the C string would be 0.
TEST(RpcInProcess, TypedArgumentsResultAndOutValuesRoundTrip)
{
    Server server;
    RpcInProcessChannel channel(server.d);
    const RpcReply r = channel.call(QStringLiteral("Test.Typed"),
                                    {41, false, QStringLiteral("أب"), RpcValue::fromCurrency(Currency::fromString(QStringLiteral("-0.0003"))),
                                     RpcValue::fromBytes(QByteArray("\x00\xff", 2))});
    EXPECT_EQ(r.resultValue().toCurrency(), Currency::fromString(QStringLiteral("-0.0006")));
    EXPECT_EQ(r.outValues().count(), 4);
    EXPECT_EQ(r.outValue(0).toInt(), 42);
    EXPECT_TRUE(r.outValue(1).toBool());
    EXPECT_EQ(r.outValue(2).toString(), QStringLiteral("أبأب"));
    EXPECT_EQ(r.outValue(3).toBytes(), QByteArray("\x00\xff\x00\xff", 4));
    // With four out values the last index is 3; reading past it raises an error instead of giving
    // an empty value.
    EXPECT_THROW(r.outValue(4), ERpcError);
}

// What the client raises for each failure of the server.
TEST(RpcInProcess, RemoteErrorsArriveAsExceptionsOfTheirClass)
{
    Server server;
    RpcInProcessChannel channel(server.d);
    // The class name must match in full, while messagePart need only occur somewhere in the
    // message.
    struct Case { QString method; QJsonArray args; QString className; QString messagePart; };
    // Argument positions in the messages count from 1. The row with 2.5 has an acceptable integer,
    // boolean and text before it, so the error names argument 4, the currency; a plain JSON number
    // is refused there. Nobody logs in during this test, which is why Test.GetNote ends in
    // ENotAuthenticated.
    const Case cases[] = {
        {QStringLiteral("Test.Throw"), {QStringLiteral("database")}, QStringLiteral("EDatabaseError"), QStringLiteral("no such table")},
        {QStringLiteral("Test.Throw"), {QStringLiteral("abort")}, QStringLiteral("EAbort"), QStringLiteral("Operation aborted")},
        {QStringLiteral("Test.Throw"), {QStringLiteral("fancy")}, QStringLiteral("EFancyError"), QStringLiteral("fancy failure")},
        {QStringLiteral("Test.Throw"), {QStringLiteral("std")}, QStringLiteral("Exception"), QStringLiteral("plain failure")},
        {QStringLiteral("Test.Throw"), {QStringLiteral("int")}, QStringLiteral("Exception"), QStringLiteral("Test.Throw")},
        {QStringLiteral("Test.Nope"), {}, QStringLiteral("ERpcError"), QStringLiteral("Unknown method Test.Nope")},
        {QStringLiteral("Test.Typed"), {1, true}, QStringLiteral("ERpcError"), QStringLiteral("takes 5")},
        {QStringLiteral("Test.Typed"), {QStringLiteral("1"), true, QString(), QStringLiteral("1"), QString()},
         QStringLiteral("ERpcError"), QStringLiteral("argument 1 of Test.Typed")},
        {QStringLiteral("Test.Typed"), {1, true, QString(), 2.5, QString()}, QStringLiteral("ERpcError"),
         QStringLiteral("argument 4 of Test.Typed")},
        {QStringLiteral("Test.GetNote"), {}, QStringLiteral("ENotAuthenticated"), QStringLiteral("Test.GetNote")},
    };
    for (const Case& c : cases) {
        try {
            channel.call(c.method, c.args);
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "no error from " << c.method.toStdString();
        } catch (const Exception& e) {
            // Catching the base class and comparing className() lets one loop check every row,
            // including errors whose name is all that identifies them.
            EXPECT_EQ(e.className(), c.className) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.messagePart)) << e.message().toStdString();
        }
    }
    // The abort arrives as the silent abort itself, the known classes as themselves.
    EXPECT_THROW(channel.call(QStringLiteral("Test.Throw"), {QStringLiteral("abort")}), EAbort);
    EXPECT_THROW(channel.call(QStringLiteral("Test.Throw"), {QStringLiteral("database")}), EDatabaseError);
    EXPECT_THROW(channel.call(QStringLiteral("Test.SetNote"), {QStringLiteral("x")}), ENotAuthenticated);
    // After all that the session still serves.
    EXPECT_EQ(channel.call(QStringLiteral("Test.Echo"), {5}).resultValue().toInt(), 5);
}

// The steps build on one another in a single session: refused, failed login, still refused,
// successful login, served.
TEST(RpcInProcess, LoginGateOpensOnlyAfterTheLoginHandlerSaysSo)
{
    Server server;
    RpcInProcessChannel channel(server.d);
    EXPECT_THROW(channel.call(QStringLiteral("Test.SetNote"), {QStringLiteral("a")}), ENotAuthenticated);
    // A wrong password is an ordinary false result, not an exception, and the call itself passes
    // the gate. The refusal that follows shows that merely having called the login handler opens
    // nothing.
    EXPECT_FALSE(channel.call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("wrong")}).resultValue().toBool());
    EXPECT_THROW(channel.call(QStringLiteral("Test.GetNote")), ENotAuthenticated);
    EXPECT_TRUE(channel.call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")}).resultValue().toBool());
    channel.call(QStringLiteral("Test.SetNote"), {QStringLiteral("a")});
    EXPECT_EQ(channel.call(QStringLiteral("Test.GetNote")).resultValue().toString(), QStringLiteral("a"));

    // Another session is not logged in by this one.
    RpcInProcessChannel other(server.d);
    EXPECT_THROW(other.call(QStringLiteral("Test.GetNote")), ENotAuthenticated);
}

// Both sessions log in with the same user, so the differing notes can come only from state held
// per session. The inner block ends both channels, and with them their sessions, before the final
// counts are taken.
TEST(RpcInProcess, SessionsKeepSeparateStateFreedOnTheWorkerWhenTheyEnd)
{
    Server server;
    {
        RpcInProcessChannel a(server.d);
        RpcInProcessChannel b(server.d);
        for (auto* ch : {&a, &b})
            ch->call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")});
        // Logging in does not create the state; the first Test.SetNote of each session does, which
        // brings the count from 0 to 2.
        EXPECT_EQ(server.counters.statesMade.load(), 0);  // created on first use only
        a.call(QStringLiteral("Test.SetNote"), {QStringLiteral("from a")});
        b.call(QStringLiteral("Test.SetNote"), {QStringLiteral("from b")});
        EXPECT_EQ(a.call(QStringLiteral("Test.GetNote")).resultValue().toString(), QStringLiteral("from a"));
        EXPECT_EQ(b.call(QStringLiteral("Test.GetNote")).resultValue().toString(), QStringLiteral("from b"));
        EXPECT_EQ(server.counters.statesAlive.load(), 2);
        EXPECT_EQ(server.d.sessionCount(), 2);
    }
    // The state is released on the worker, not by the channel's destructor on this thread, so the
    // count is polled until it drops to zero.
    EXPECT_TRUE(RpcTest::eventually([&] { return server.counters.statesAlive == 0; }));
    EXPECT_FALSE(server.counters.freedOffWorker.load());
    EXPECT_EQ(server.d.sessionCount(), 0);
}

// Four threads with a channel each make 50 calls, 200 in total, all competing for the one worker.
// Test.Busy answers true when it ran on the worker, and maxRunning holds the highest number of
// handlers seen running at once; 1 means that no two overlapped.
TEST(RpcInProcess, CallsOfManyClientsRunOnTheWorkerOneAtATime)
{
    Server server;
    std::vector<std::thread> clients;
    // Atomic because all client threads may add to them.
    std::atomic<int> offWorker{0};
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&] {
            try {
                RpcInProcessChannel channel(server.d);
                for (int i = 0; i < 50; ++i)
                    if (!channel.call(QStringLiteral("Test.Busy"), {2000}).resultValue().toBool())
                        ++offWorker;
            } catch (...) {
                // An exception that left the thread function would terminate the whole process, so
                // it is counted here and checked after the join.
                ++failures;
            }
        });
    }
    // The threads use the counters and the server by reference, so they must be finished before
    // the results are read and the locals go away.
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(offWorker.load(), 0);
    EXPECT_EQ(server.counters.maxRunning.load(), 1);
}

// Test.Wait stays in its handler until released, so the 100 ms limit is sure to run out.
TEST(RpcInProcess, ACallThatOutlivesItsTimeoutFailsWithoutHangingTheClient)
{
    Server server;
    RpcInProcessChannel channel(server.d);
    channel.setTimeout(100);
    EXPECT_THROW(channel.call(QStringLiteral("Test.Wait")), ERpcConnectionError);
    // The abandoned call still occupies the worker after the client has given up. Without this
    // release the Echo below would queue behind it and time out as well.
    server.releaseWaiters();
    channel.setTimeout(5000);
    // Getting 1 back also shows that the late reply to Test.Wait is not taken for the answer to
    // this call.
    EXPECT_EQ(channel.call(QStringLiteral("Test.Echo"), {1}).resultValue().toInt(), 1);
}

// The server's message presenter keeps the text of a box raised during a call;
// the error hook puts it into the abort's reply.
TEST(RpcDispatcher, CallHooksSeeEveryCallAndMayRewriteTheErrorReply)
{
    Server server;
    QStringList started, failed;
    // The first hook runs as a call starts, the second when it has failed and before the reply is
    // handed over, so changes to the error info reach the client.
    server.d.setCallHooks(
        [&](RpcSession&, const RpcRequest& r) { started << r.call; },
        [&](RpcSession&, const RpcRequest& r, RpcErrorInfo& e) {
            failed << r.call + QLatin1Char(' ') + e.className;
            if (e.abort)
                e.message = QStringLiteral("kept box text");
        });
    RpcInProcessChannel channel(server.d);
    channel.call(QStringLiteral("Test.Echo"), {1});
    EXPECT_THROW(channel.call(QStringLiteral("Test.GetNote")), ENotAuthenticated);
    // Calling the dispatcher directly returns the reply as it stands, with the error inside, where
    // a channel would turn it into an exception.
    RpcReply raw = server.d.callBlocking(channel.session(), RpcRequest{9, QStringLiteral("Test.Throw"), {QStringLiteral("abort")}}, 5000);
    ASSERT_TRUE(raw.error);
    EXPECT_TRUE(raw.error->abort);
    EXPECT_EQ(raw.error->message, QStringLiteral("kept box text"));
    // Test.GetNote is missing here but present in the failures below: the login gate refuses it
    // before the start hook, yet the error hook still sees it.
    EXPECT_EQ(started, (QStringList{QStringLiteral("Test.Echo"), QStringLiteral("Test.Throw")}));
    EXPECT_EQ(failed, (QStringList{QStringLiteral("Test.GetNote ENotAuthenticated"), QStringLiteral("Test.Throw EAbort")}));

    // Through the channel the kept text is not swallowed as a silent abort: the
    // workstation must be able to show why the server refused.
    try {
        channel.call(QStringLiteral("Test.Throw"), {QStringLiteral("abort")});
        ADD_FAILURE() << "no error";
    } catch (const EAbort&) {
        ADD_FAILURE() << "a refusal with a text arrived as a silent abort";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("kept box text"));
        // The exception is no longer of the C++ type EAbort, but its className() still carries the
        // server's name for it.
        EXPECT_EQ(e.className(), QStringLiteral("EAbort"));
    }
}

// runOnWorker returns after the function has finished, so ranOn can be read straight away, and an
// exception thrown on the worker is raised again here with its own type.
TEST(RpcDispatcher, RunOnWorkerRunsThereAndPassesExceptionsBack)
{
    Server server;
    QThread* ranOn = nullptr;
    server.d.runOnWorker([&] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn, server.d.workerThread());
    EXPECT_THROW(server.d.runOnWorker([] { throw EInOutError(QStringLiteral("disk full")); }), EInOutError);
}

} // namespace RpcDispatcherTest

namespace RpcDispatcherTest {

// A reply a handler delays goes out that much later; the session's next call,
// already sent, is answered after it, and another session is served meanwhile
// (the worker does not wait).
TEST(RpcDispatcher, ADelayedReplyHoldsItsSessionOnlyAndKeepsTheOrder)
{
    Server server;
    std::atomic<int> delayed{0};
    // The counter goes up inside the handler, telling the test that the delay has begun.
    // BeforeLogin lets the sessions below call it without logging in.
    server.d.registerMethod(QStringLiteral("Test.Delayed"), [&](RpcSession& s, const RpcValues&) {
        ++delayed;
        s.delayReply(std::chrono::milliseconds(400));
        return RpcResult(QStringLiteral("late"));
    }, RpcDispatcher::BeforeLogin);
    RpcNetworkThread net(server.d);

    // Both rounds share one server, so the counter is reset each time. The other client uses TCP
    // in both.
    for (const bool inProcess : {false, true}) {
        SCOPED_TRACE(inProcess ? "in process" : "tcp");
        QElapsedTimer clock;
        clock.start();
        delayed = 0;
        std::future<QStringList> held;
        if (inProcess) {
            held = std::async(std::launch::async, [&] {
                RpcInProcessChannel channel(server.d);
                QStringList answers;
                answers << channel.call(QStringLiteral("Test.Delayed")).resultValue().toString();
                answers << channel.call(QStringLiteral("Test.Echo"), {QStringLiteral("next")}).resultValue().toString();
                return answers;
            });
        } else {
            held = std::async(std::launch::async, [&] {
                RpcTest::RawSocket raw(net.tcpPort());
                // Both frames leave in one write, so the second request is already sent while the
                // first reply is held. The in-process round cannot do this, since its first call
                // blocks until answered.
                raw.send(RpcCodec::frame(R"({"id":1,"call":"Test.Delayed","args":[]})")
                         + RpcCodec::frame(R"({"id":2,"call":"Test.Echo","args":["next"]})"));
                QStringList answers;
                for (int i = 0; i < 2; ++i) {
                    const auto frame = raw.readFrame();
                    // A missing frame becomes an empty string, which makes the comparison of the
                    // answers fail instead of dereferencing nothing.
                    answers << (frame ? QJsonDocument::fromJson(*frame).object().value(QLatin1String("result")).toString() : QString());
                }
                return answers;
            });
        }
        ASSERT_TRUE(RpcTest::eventually([&] { return delayed.load() == 1; }));
        RpcTcpChannel other(RpcTest::tcpParams(net.tcpPort()));
        EXPECT_EQ(other.call(QStringLiteral("Test.Echo"), {QStringLiteral("meanwhile")}).resultValue().toString(),
                  QStringLiteral("meanwhile"));
        // A zero wait just asks for the status: the held client must still be unanswered after the
        // other one was served, which requires that exchange to fit into the 400 ms.
        EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        EXPECT_EQ(held.get(), QStringList({QStringLiteral("late"), QStringLiteral("next")}));
        // The clock was started before the delayed call was sent, so the elapsed time cannot be
        // shorter than the delay.
        EXPECT_GE(clock.elapsed(), 400);
    }
}

} // namespace RpcDispatcherTest
