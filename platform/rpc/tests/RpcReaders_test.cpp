// The reader threads: read-only methods run there (on whichever reader is
// free, or first for a short turn on the thread their connection lives on),
// everything else on the writer, a session's calls still run one at a time in
// the order they came, one account's reads leave readers to the others, and a
// read that outgrows its turn where connections live goes to a reader.

#include "RpcTestSupport.h"

#include "RpcTcpTransport.h"

#include <QJsonDocument>
#include <QMutex>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace RpcReadersTest {

using RpcTest::Server;

// Where and in which order the calls of each session ran.
struct CallLog {
    QMutex mutex;
    std::map<quint64, QList<int>> order;     // session → the numbers of its calls, as they started
    std::map<quint64, int> running;          // session → its calls running now
    int overlaps = 0;                        // a call started while one of its session ran
    int readsOffReader = 0;                  // a read-only call that ran elsewhere
    int writesOffWriter = 0;                 // a writer call that ran elsewhere
    int readsOnReader = 0;

    void begin(RpcSession& s, int n)
    {
        QMutexLocker lock(&mutex);
        order[s.id()].append(n);
        if (running[s.id()]++ > 0)
            ++overlaps;
    }
    void end(RpcSession& s)
    {
        QMutexLocker lock(&mutex);
        --running[s.id()];
    }
};

// Some work that takes a while without sleeping, so that calls would overlap
// if the dispatcher let them.
void Busy()
{
    for (int i = 0; i < 200; ++i)
        QThread::yieldCurrentThread();
}

void RegisterLogged(Server& server, CallLog& log)
{
    server.d.registerMethod(QStringLiteral("Test.Read"), [&server, &log](RpcSession& s, const RpcValues& a) {
        log.begin(s, a.at(0).toInt());
        {
            QMutexLocker lock(&log.mutex);
            if (RpcDispatcher::isReaderThread() && !server.d.isWorkerThread())
                ++log.readsOnReader;
            else
                ++log.readsOffReader;
        }
        s.state<RpcTest::TestState>();  // the session's own state is there to use
        Busy();
        log.end(s);
        return RpcResult(a.at(0).toInt());
    }, RpcDispatcher::BeforeLogin, RpcDispatcher::ReadOnly);
    server.d.registerMethod(QStringLiteral("Test.Write"), [&server, &log](RpcSession& s, const RpcValues& a) {
        log.begin(s, a.at(0).toInt());
        if (!server.d.isWorkerThread()) {
            QMutexLocker lock(&log.mutex);
            ++log.writesOffWriter;
        }
        s.state<RpcTest::TestState>();
        Busy();
        log.end(s);
        return RpcResult(a.at(0).toInt());
    }, RpcDispatcher::BeforeLogin);
}

// Several clients send their calls all at once, reads and writes mixed: each
// session's calls run one after another in the order sent (a read that
// outgrows its turn where its connection lives begun again on a reader), the
// replies come back in that order, the read-only ones on readers (once the
// session's state was made on the writer by its first call) and the others on
// the writer.
TEST(RpcReaders, ASessionsCallsRunInOrderOneAtATimeReadsOnReadersWritesOnTheWriter)
{
    Server server;
    CallLog log;
    RegisterLogged(server, log);
    server.d.startReaders(3);
    ASSERT_EQ(server.d.readerCount(), 3);
    EXPECT_TRUE(server.d.isReadOnly(QStringLiteral("Test.Read")));
    EXPECT_FALSE(server.d.isReadOnly(QStringLiteral("Test.Write")));
    EXPECT_FALSE(server.d.isReadOnly(QStringLiteral("Test.Echo")));  // unmarked: the writer
    RpcNetworkThread net(server.d);

    constexpr int Clients = 5;
    constexpr int Calls = 16;  // as many as a connection may have in flight
    // The pattern of each client: writes here and there among reads.
    auto method = [](int n) { return n % 4 == 0 || n % 7 == 3 ? "Test.Write" : "Test.Read"; };
    std::vector<std::future<QList<int>>> clients;
    for (int c = 0; c < Clients; ++c) {
        clients.push_back(std::async(std::launch::async, [&, c] {
            QList<int> answers;
            for (int round = 0; round < 3; ++round) {
                RpcTest::RawSocket raw(net.tcpPort());
                // Before login one call at a time is read: a first call alone.
                raw.sendFrame(QStringLiteral(R"({"id":0,"call":"Test.Write","args":[0]})").toUtf8());
                // Every session's writes queue on the one writer, each call
                // busy for a while: on a loaded machine that is seconds.
                if (!raw.readFrame(60000))
                    return answers;
                QByteArray frames;
                for (int n = 1; n <= Calls; ++n)
                    frames += RpcCodec::frame(QStringLiteral(R"({"id":%1,"call":"%2","args":[%3]})")
                                                  .arg(n).arg(QLatin1String(method(n))).arg(c * 1000 + n).toUtf8());
                raw.send(frames);
                for (int n = 1; n <= Calls; ++n) {
                    const auto frame = raw.readFrame(60000);
                    answers << (frame ? QJsonDocument::fromJson(*frame).object().value(QLatin1String("result")).toInt() : -1);
                }
            }
            return answers;
        }));
    }
    for (int c = 0; c < Clients; ++c) {
        QList<int> expected;
        for (int round = 0; round < 3; ++round)
            for (int n = 1; n <= Calls; ++n)
                expected << c * 1000 + n;
        EXPECT_EQ(clients[size_t(c)].get(), expected) << "client " << c;
    }

    QMutexLocker lock(&log.mutex);
    EXPECT_EQ(log.overlaps, 0);
    EXPECT_EQ(log.writesOffWriter, 0);
    EXPECT_EQ(log.readsOffReader, 0);
    EXPECT_GT(log.readsOnReader, 0);
    EXPECT_EQ(int(log.order.size()), Clients * 3);
    for (const auto& [session, numbers] : log.order) {
        QList<int> sorted = numbers;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(numbers, sorted) << "session " << session;
        // A read that outgrew its turn where its connection lives began once
        // more on a reader, right after (its first answer was dropped).
        QList<int> begun = numbers;
        begun.erase(std::unique(begun.begin(), begun.end()), begun.end());
        EXPECT_EQ(begun.size(), Calls + 1) << "session " << session;
        for (const int n : numbers)
            EXPECT_LE(numbers.count(n), 2) << "call " << n;
    }
}

// A read-only call that is a session's first runs on the writer, where the
// session's state is made; the in-process channel's calls reach the readers
// too; and a session ending while its read runs on a reader keeps its state
// until that read is over, then frees it on the writer.
//
// (A TCP connection lives on a reader and its reads run there: while one runs
// that thread reads nothing else, so its own end comes after the read anyway.
// The dispatcher is tested here with a session whose end arrives meanwhile.)
TEST(RpcReaders, ASessionEndingDuringItsReadKeepsItsStateUntilTheReadEnds)
{
    Server server;
    std::atomic<bool> release{false};
    std::atomic<int> blocked{0};
    std::atomic<bool> firstOnWriter{false};
    std::atomic<bool> stateDuringRead{false};
    server.d.registerMethod(QStringLiteral("Test.Where"), [&server](RpcSession& s, const RpcValues&) {
        const bool made = s.hasState();
        s.state<RpcTest::TestState>();
        return RpcResult(QJsonValue(QJsonArray{made, server.d.isWorkerThread(), RpcDispatcher::isReaderThread()}));
    }, RpcDispatcher::BeforeLogin, RpcDispatcher::ReadOnly);
    server.d.registerMethod(QStringLiteral("Test.Block"), [&](RpcSession& s, const RpcValues&) {
        ++blocked;
        QDeadlineTimer limit(5000);
        while (!release && !limit.hasExpired())
            QThread::yieldCurrentThread();
        stateDuringRead = server.counters.statesAlive.load() == 1 && s.hasState();
        return RpcResult(true);
    }, RpcDispatcher::BeforeLogin, RpcDispatcher::ReadOnly);
    server.d.startReaders(2);

    {
        RpcInProcessChannel channel(server.d);
        const QJsonArray first = channel.call(QStringLiteral("Test.Where")).resultValue().toArray();
        EXPECT_EQ(first, QJsonArray({false, true, false}));  // no state yet: on the writer
        const QJsonArray second = channel.call(QStringLiteral("Test.Where")).resultValue().toArray();
        EXPECT_EQ(second, QJsonArray({true, false, true}));  // then on a reader
        firstOnWriter = first.at(1).toBool();
    }
    ASSERT_TRUE(RpcTest::eventually([&] { return server.counters.statesAlive.load() == 0; }));

    // A session of a transport's kind: its calls submitted, its end told.
    QObject here;
    const auto route = std::make_shared<RpcReplyRoute>(&here);
    const auto session = server.d.openSession(QStringLiteral("test"), QStringLiteral("peer"));
    std::atomic<int> replies{0};
    auto submit = [&](const char* call) {
        server.d.submit(session, RpcRequest{1, QString::fromLatin1(call), {}}, route, [&](RpcReply&&) { ++replies; });
    };
    submit("Test.Where");
    ASSERT_TRUE(RpcTest::eventually([&] { return replies.load() == 1; }));
    submit("Test.Block");
    ASSERT_TRUE(RpcTest::eventually([&] { return blocked.load() == 1; }));
    server.d.endSession(session);
    EXPECT_EQ(server.d.sessionCount(), 0);
    // Its end waits behind the read: a few turns of the event loop change nothing.
    EXPECT_FALSE(RpcTest::eventually([&] { return server.counters.statesAlive.load() == 0; }, 200));
    release = true;
    EXPECT_TRUE(RpcTest::eventually([&] { return server.counters.statesAlive.load() == 0; }));
    EXPECT_TRUE(RpcTest::eventually([&] { return replies.load() == 2; }));
    route->detach();
    EXPECT_TRUE(stateDuringRead);
    EXPECT_TRUE(firstOnWriter);
    EXPECT_FALSE(server.counters.freedOffWorker);
}

} // namespace RpcReadersTest

namespace RpcReadersTest {

// A write answered on the writer is handed to its connection's thread by a
// queued event; the session's next call, a read, may then arrive on that very
// thread and be answered by a reader. Its reply must not overtake the
// write's, which is still queued: the replies of a session leave in the order
// of its calls. This makes that moment happen every time.
TEST(RpcReaders, AReadDoesNotOvertakeTheWriteAnsweredBeforeIt)
{
    Server server;
    CallLog log;
    RegisterLogged(server, log);
    server.d.startReaders(2);
    QObject* home = server.d.networkHome();  // a network thread, where a TCP connection would live
    ASSERT_NE(home, nullptr);
    auto session = server.d.openSession(QStringLiteral("tcp"), QStringLiteral("test"));
    // The session's first call makes its state on the writer.
    ASSERT_FALSE(server.d.callBlocking(session, RpcRequest{0, QStringLiteral("Test.Write"), {0}}, 5000).error);

    QObject* connection = nullptr;
    QMetaObject::invokeMethod(home, [&] { connection = new QObject; }, Qt::BlockingQueuedConnection);
    auto route = std::make_shared<RpcReplyRoute>(connection, true);
    QList<qint64> delivered;  // on the connection's thread only
    std::atomic<int> replies{0};
    QMetaObject::invokeMethod(home, [&] {
        auto done = [&](RpcReply&& r) {
            delivered << r.id;
            ++replies;
        };
        server.d.submit(session, RpcRequest{1, QStringLiteral("Test.Write"), {1}}, route, done);
        // The writer has answered the write (its reply is queued for this
        // thread) and let the session's next call go, before this goes on.
        server.d.runOnWorker([] {});
        server.d.submit(session, RpcRequest{2, QStringLiteral("Test.Read"), {2}}, route, done);
    }, Qt::BlockingQueuedConnection);
    QDeadlineTimer deadline(5000);
    while (replies < 2 && !deadline.hasExpired())
        QThread::msleep(1);
    QList<qint64> order;
    QMetaObject::invokeMethod(home, [&] { order = delivered; }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(order, (QList<qint64>{1, 2}));
    route->detach();
    QMetaObject::invokeMethod(home, [&] { delete connection; }, Qt::BlockingQueuedConnection);
    server.d.endSession(session);
}

// A method of the dispatcher's own threads runs on neither the writer nor a
// reader, also as a session's first call (whose state is made on the writer
// first), and the writer serves other sessions while it runs.
TEST(RpcReaders, OwnThreadMethodsRunOffTheWriterAndTheReaders)
{
    Server server;
    CallLog log;
    RegisterLogged(server, log);
    server.d.startReaders(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> offWriter{0}, started{0};
    server.d.registerMethod(QStringLiteral("Test.Slow"), [&](RpcSession& s, const RpcValues&) {
        s.state<RpcTest::TestState>();
        if (!server.d.isWorkerThread() && !RpcDispatcher::isReaderThread())
            ++offWriter;
        ++started;
        released.wait();
        return RpcResult(true);
    }, RpcDispatcher::BeforeLogin, RpcDispatcher::OwnThread);
    ASSERT_EQ(server.d.executionOf(QStringLiteral("Test.Slow")), RpcDispatcher::OwnThread);

    const int slow = server.d.ownThreadCount();
    std::vector<std::future<RpcReply>> calls;
    for (int i = 0; i < slow; ++i) {
        auto session = server.d.openSession(QStringLiteral("tcp"), QStringLiteral("slow"));
        calls.push_back(std::async(std::launch::async, [&server, session] {
            return server.d.callBlocking(session, RpcRequest{1, QStringLiteral("Test.Slow"), {}}, 10000);
        }));
    }
    QDeadlineTimer deadline(5000);
    while (started < slow && !deadline.hasExpired())
        QThread::msleep(1);
    EXPECT_EQ(started.load(), slow);
    // Every own thread is busy: the writer and the readers still serve.
    auto other = server.d.openSession(QStringLiteral("tcp"), QStringLiteral("other"));
    EXPECT_EQ(server.d.callBlocking(other, RpcRequest{1, QStringLiteral("Test.Write"), {7}}, 2000).result.toInt(), 7);
    EXPECT_EQ(server.d.callBlocking(other, RpcRequest{2, QStringLiteral("Test.Read"), {8}}, 2000).result.toInt(), 8);
    release.set_value();
    for (auto& c : calls)
        EXPECT_TRUE(c.get().result.toBool());
    EXPECT_EQ(offWriter.load(), slow);
}

// While the own threads are all busy with a crowd (every workstation logging
// in again after a restart), the newest calls go first once the oldest has
// waited a while: the oldest workstations are about to give up. A call whose
// session is still there long after such a workstation would have given up
// (a clerk at the login window) goes before them.
TEST(RpcReaders, ALoginStillAwaitedGoesBeforeTheNewestOfACrowd)
{
    Server server;
    server.d.startReaders(2);
    const int threads = server.d.ownThreadCount();
    std::vector<std::promise<void>> holds(static_cast<size_t>(threads));
    std::atomic<int> holding{0};
    QMutex mutex;
    QStringList order;
    server.d.registerMethod(QStringLiteral("Test.Check"), [&](RpcSession& s, const RpcValues& a) {
        s.state<RpcTest::TestState>();
        const QString name = a.at(0).toString();
        if (name.startsWith(QLatin1String("hold"))) {
            ++holding;
            holds[size_t(a.at(1).toInt())].get_future().wait_for(std::chrono::seconds(60));
        } else {
            QMutexLocker lock(&mutex);
            order << name;
        }
        return RpcResult(name);
    }, RpcDispatcher::BeforeLogin, RpcDispatcher::OwnThread);
    std::vector<std::future<RpcReply>> calls;
    auto call = [&](const QString& name, int n = 0) {
        auto session = server.d.openSession(QStringLiteral("tcp"), name);
        calls.push_back(std::async(std::launch::async, [&server, session, name, n] {
            return server.d.callBlocking(session, RpcRequest{1, QStringLiteral("Test.Check"), {name, n}}, 60000);
        }));
        return session;
    };
    bool firstReleased = false;
    auto releaseAll = qScopeGuard([&] {
        for (size_t i = firstReleased ? 1 : 0; i < holds.size(); ++i)
            holds[i].set_value();
        for (auto& c : calls)
            c.wait();
    });
    for (int i = 0; i < threads; ++i)
        call(QStringLiteral("hold"), i);
    ASSERT_TRUE(RpcTest::eventually([&] { return holding.load() == threads; }));
    call(QStringLiteral("clerk"));
    // Past the time a workstation coming back waits for its login.
    QThread::msleep(RpcDispatcher::OwnThreadPatientMs + 1000);
    for (int i = 1; i <= 3; ++i) {
        call(QStringLiteral("crowd %1").arg(i));
        QThread::msleep(200);
    }
    // One thread free: the calls waiting are taken one after another.
    holds[0].set_value();
    firstReleased = true;
    ASSERT_TRUE(RpcTest::eventually([&] {
        QMutexLocker lock(&mutex);
        return order.size() == 4;
    }, 30000));
    QMutexLocker lock(&mutex);
    // Taken newest first while the clerk's waited, it came last: "crowd 3,
    // crowd 2, crowd 1, clerk". (The crowd's own have not waited long.)
    EXPECT_EQ(order.join(QStringLiteral(", ")).toStdString(), "clerk, crowd 1, crowd 2, crowd 3");
}

} // namespace RpcReadersTest

namespace RpcReadersTest {

// A large request is decoded, and served when it only reads, off the threads
// the connections live on. The test holds each large request where it is
// decoded (the transport's hook) until a colleague whose connection shares a
// thread with one of them has logged in, read and saved: where the decoding
// ran on the connection's thread, the colleague was not even read meanwhile.
TEST(RpcReaders, ALargeRequestIsDecodedAndServedOffTheThreadThatServesOtherConnections)
{
    // Released before the network closes, whatever happens below.
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    Server server;
    // A large argument's call is held too (its own decoding of the argument
    // would hold the thread as long).
    server.d.registerMethod(QStringLiteral("Test.Length"), [gate](RpcSession&, const RpcValues& a) {
        const QString text = a.at(0).toString();
        if (text.size() > 1000)
            gate.wait_for(std::chrono::seconds(60));
        return RpcResult(int(text.size()));
    }, RpcDispatcher::LoginRequired, RpcDispatcher::ReadOnly);
    server.d.registerMethod(QStringLiteral("Test.Save"), [](RpcSession&, const RpcValues&) { return RpcResult(true); });
    constexpr int Readers = 2;
    server.d.startReaders(Readers);
    RpcNetworkThread net(server.d);

    std::atomic<int> held{0};
    bool released = false;
    auto releaseOnce = [&] {
        if (!std::exchange(released, true))
            release.set_value();
    };
    RpcTcpTransport::setLargeRequestHook([&] {
        ++held;
        gate.wait_for(std::chrono::seconds(60));
    });
    const auto unhook = qScopeGuard([&] {
        releaseOnce();
        RpcTcpTransport::setLargeRequestHook({});
    });

    const QByteArray login = QByteArrayLiteral(R"({"id":1,"call":"Test.Login","args":["admin","secret"]})");
    const QString text(2'000'000, QLatin1Char('x'));
    const QByteArray big = QStringLiteral(R"({"id":2,"call":"Test.Length","args":["%1"]})").arg(text).toUtf8();
    // One connection with a large request on each thread the connections live on.
    std::vector<std::unique_ptr<RpcTest::RawSocket>> large;
    for (int i = 0; i < Readers; ++i) {
        large.push_back(std::make_unique<RpcTest::RawSocket>(net.tcpPort()));
        large.back()->sendFrame(login);
        ASSERT_TRUE(large.back()->readFrame());
        large.back()->sendFrame(big);
    }
    ASSERT_TRUE(RpcTest::eventually([&] { return held.load() == Readers; }, 30000));

    // The colleague: its connection lives on one of those threads.
    auto colleague = RpcChannel::create(RpcTest::tcpParams(net.tcpPort()));
    colleague->setTimeout(20000);
    try {
        EXPECT_TRUE(colleague->call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")}).resultValue().toBool());
        EXPECT_EQ(colleague->call(QStringLiteral("Test.Length"), {QStringLiteral("abc")}).resultValue().toInt(), 3);
        EXPECT_TRUE(colleague->call(QStringLiteral("Test.Save")).resultValue().toBool());
    } catch (const Exception& e) {
        ADD_FAILURE() << "the colleague was not served while the large requests were decoded: " << e.message().toStdString();
    }
    // Served while the large requests were still held, before their answers.
    EXPECT_EQ(held.load(), Readers);
    for (auto& s : large)
        EXPECT_EQ(s->socket().bytesAvailable(), 0);

    releaseOnce();
    for (auto& s : large) {
        const auto reply = s->readFrame();
        ASSERT_TRUE(reply);
        EXPECT_EQ(QJsonDocument::fromJson(*reply).object().value(QLatin1String("result")).toInt(), int(text.size()));
    }
}

} // namespace RpcReadersTest

namespace RpcReadersTest {

// One account's reads, from as many sessions as it likes, hold at most half
// the readers at once: its further reads wait their turn, and another
// account's read, or a session's that has not logged in, is served meanwhile.
TEST(RpcReaders, OneAccountsLongReadsLeaveReadersToTheOthers)
{
    Server server;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running{0}, most{0};
    server.d.registerMethod(QStringLiteral("Test.Long"), [&](RpcSession& s, const RpcValues&) {
        s.state<RpcTest::TestState>();
        const int now = ++running;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        released.wait_for(std::chrono::seconds(30));
        --running;
        return RpcResult(true);
    }, RpcDispatcher::BeforeLogin, RpcDispatcher::ReadOnly);
    server.d.registerMethod(QStringLiteral("Test.Short"), [](RpcSession& s, const RpcValues&) {
        s.state<RpcTest::TestState>();
        return RpcResult(true);
    }, RpcDispatcher::BeforeLogin, RpcDispatcher::ReadOnly);
    server.d.startReaders(4);
    ASSERT_EQ(server.d.maxReadsPerAccount(), 2);
    auto sessionOf = [&](qint64 account) {
        auto session = server.d.openSession(QStringLiteral("tcp"), QStringLiteral("test"));
        session->setAccount(account);
        // Its first call makes its state on the writer.
        EXPECT_FALSE(server.d.callBlocking(session, RpcRequest{0, QStringLiteral("Test.Short"), {}}, 5000).error);
        return session;
    };
    std::vector<std::future<RpcReply>> longReads;
    for (int i = 0; i < 6; ++i) {
        auto session = sessionOf(7);
        longReads.push_back(std::async(std::launch::async, [&server, session] {
            return server.d.callBlocking(session, RpcRequest{1, QStringLiteral("Test.Long"), {}}, 60000);
        }));
    }
    // Released whatever fails below, before the futures are waited for.
    auto releaseAll = qScopeGuard([&] { release.set_value(); });
    ASSERT_TRUE(RpcTest::eventually([&] { return running.load() == 2; }));
    const struct {
        const char* name;
        qint64 account;
    } others[] = {{"another account", 8}, {"a session not logged in", 0}};
    for (const auto& o : others) {
        SCOPED_TRACE(o.name);
        auto session = sessionOf(o.account);
        EXPECT_TRUE(server.d.callBlocking(session, RpcRequest{2, QStringLiteral("Test.Short"), {}}, 5000).result.toBool());
    }
    // The account's other reads wait for its turn, not for a free reader.
    EXPECT_FALSE(RpcTest::eventually([&] { return running.load() > 2; }, 200));
    releaseAll.dismiss();
    release.set_value();
    for (auto& r : longReads)
        EXPECT_TRUE(r.get().result.toBool());
    EXPECT_EQ(most.load(), 2);
}

// A read runs first where its connection lives, for a short turn. One that
// runs past it (its limits see its client as gone, as the statements' do),
// or would wait for the writer there, or send a piece of its result from
// there, is stopped and run again from its start on a reader, answered once
// (its pieces once). Meanwhile the other connections of that network thread
// are served: their short reads where they live (the only reader is held
// here), their writes on the writer.
TEST(RpcReaders, AReadThatOutgrowsItsTurnWhereItsConnectionLivesIsRunAgainOnAReader)
{
    enum class Leaves { RunsPastItsTurn, WaitsForTheWriter, SendsAPiece };
    const struct {
        const char* name;
        Leaves how;
    } cases[] = {
        {"runs past its turn", Leaves::RunsPastItsTurn},
        {"waits for the writer", Leaves::WaitsForTheWriter},
        {"sends a piece of its result", Leaves::SendsAPiece},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        std::atomic<int> runs{0}, stoppedOnTurn{0};
        std::atomic<bool> heldOnReader{false};
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        auto isReleased = [released] { return released.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        server.d.registerMethod(QStringLiteral("Test.Short"), [](RpcSession& s, const RpcValues& a) {
            s.state<RpcTest::TestState>();
            return RpcResult(a.at(0).json());
        }, RpcDispatcher::BeforeLogin, RpcDispatcher::ReadOnly);
        server.d.registerMethod(QStringLiteral("Test.Long"), [&](RpcSession& s, const RpcValues&) {
            s.state<RpcTest::TestState>();
            ++runs;
            if (RpcDispatcher::onNetworkTurn()) {
                switch (c.how) {
                case Leaves::RunsPastItsTurn:
                    // As a statement does: it runs until its limits say stop.
                    while (!s.callGone() && !isReleased())
                        QThread::yieldCurrentThread();
                    ++stoppedOnTurn;
                    throw EDatabaseError(QStringLiteral("interrupted"));
                case Leaves::WaitsForTheWriter:
                    server.d.runOnWorker([] {});
                    break;
                case Leaves::SendsAPiece:
                    if (RpcPartWriter* parts = RpcPartWriter::current())
                        parts->send(QByteArray("[1"));
                    break;
                }
                return RpcResult(QStringLiteral("answered on its turn"));
            }
            heldOnReader = true;
            released.wait_for(std::chrono::seconds(30));
            if (c.how == Leaves::WaitsForTheWriter)
                server.d.runOnWorker([] {});
            if (RpcPartWriter* parts = RpcPartWriter::current()) {
                parts->send(QByteArray("[1"));
                parts->send(QByteArray(",2]"));
                return RpcResult::sentInParts();
            }
            return RpcResult::fromJsonText(QByteArray("[1,2]"));
        }, RpcDispatcher::BeforeLogin, RpcDispatcher::ReadOnly);
        server.d.startReaders(1);  // one reader, one network thread: both connections live there
        RpcNetworkThread net(server.d);
        RpcTcpChannel runaway(RpcTest::tcpParams(net.tcpPort()));
        RpcTcpChannel colleague(RpcTest::tcpParams(net.tcpPort()));
        runaway.setTimeout(60000);
        colleague.setTimeout(60000);
        // The first calls make the sessions' states on the writer.
        ASSERT_EQ(runaway.call(QStringLiteral("Test.Short"), {0}).resultValue().toInt(), 0);
        ASSERT_EQ(colleague.call(QStringLiteral("Test.Short"), {0}).resultValue().toInt(), 0);

        struct Pieces : RpcResultParts {
            QStringList got;
            int starts = 0;
            void start() override
            {
                ++starts;
                got.clear();
            }
            void add(QByteArray piece) override { got.append(QString::fromUtf8(piece)); }
        } pieces;
        auto longRead = std::async(std::launch::async, [&] {
            const RpcReply r = runaway.call(QStringLiteral("Test.Long"), {}, RpcCodec::ResultForm::Text, &pieces);
            return r.resultInParts ? pieces.got.join(QString()) : QString::fromUtf8(r.resultText.view().toByteArray());
        });
        auto releaseAll = qScopeGuard([&] { release.set_value(); });
        ASSERT_TRUE(RpcTest::eventually([&] { return heldOnReader.load(); }, 30000));
        EXPECT_EQ(colleague.call(QStringLiteral("Test.Short"), {7}).resultValue().toInt(), 7);
        EXPECT_EQ(colleague.call(QStringLiteral("Test.Echo"), {8}).resultValue().toInt(), 8);
        releaseAll.dismiss();
        release.set_value();
        EXPECT_EQ(longRead.get().toStdString(), "[1,2]");
        EXPECT_EQ(runs.load(), 2);  // stopped on its turn, then whole on the reader
        EXPECT_EQ(server.d.handedOffReads(), 1u);
        if (c.how == Leaves::RunsPastItsTurn) {
            EXPECT_EQ(stoppedOnTurn.load(), 1);
        }
        if (c.how == Leaves::SendsAPiece) {
            EXPECT_EQ(pieces.starts, 1);  // nothing of it went out from its turn
        }
        // The connection is in step for the next call.
        EXPECT_EQ(runaway.call(QStringLiteral("Test.Short"), {9}).resultValue().toInt(), 9);
    }
}

} // namespace RpcReadersTest
