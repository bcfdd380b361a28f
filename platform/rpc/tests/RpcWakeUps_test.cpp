// What a call costs the thread its connection lives on, counted by the
// kernel (the thread's read and write system calls), and the event loop of
// those threads: it wakes a thread only when it sleeps, and otherwise does
// what Qt's loop does (posted events, socket notifiers, timers, quitting).
#include "RpcEventDispatcher.h"
#include "RpcTestSupport.h"
#include "RpcTlsFixtures.h"

#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace RpcWakeUpsTest {

using namespace RpcTest;

// The read and write system calls the threads made so far, as the kernel counts them.
struct SystemCalls {
    qint64 reads = 0;
    qint64 writes = 0;
};

SystemCalls CountOf(const std::vector<qint64>& threads)
{
    SystemCalls total;
    for (const qint64 tid : threads) {
        QFile io(QStringLiteral("/proc/self/task/%1/io").arg(tid));
        if (!io.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("syscr:"))
                total.reads += line.mid(6).trimmed().toLongLong();
            else if (line.startsWith("syscw:"))
                total.writes += line.mid(6).trimmed().toLongLong();
        }
    }
    return total;
}

// The dispatcher's network threads (where the connections live), and their loops.
struct Readers {
    std::vector<qint64> tids;
    std::vector<const RpcEventDispatcher*> loops;
    quint64 polls() const
    {
        quint64 n = 0;
        for (const RpcEventDispatcher* loop : loops)
            n += loop->polls();
        return n;
    }
};

Readers NetworkThreads(RpcDispatcher& d)
{
    std::mutex mutex;
    Readers readers;
    d.runOnEachNetworkThread([&] {
        std::lock_guard lock(mutex);
        readers.tids.push_back(qint64(::syscall(SYS_gettid)));
        if (auto* loop = qobject_cast<RpcEventDispatcher*>(QThread::currentThread()->eventDispatcher()))
            readers.loops.push_back(loop);
    }, 10000);
    return readers;
}

// A call's reply goes out with the socket's one write; the request came with
// its one read, after the one poll() that waited for it. A write runs on the
// writer, never on the connection's thread (a long call there would hold
// every other connection of the thread): that adds the post that takes it
// there and the wake-up that brings its reply back. A short read is served
// on its turn right there, and costs nothing more.
// Nothing else reads or writes on the connection's thread: no wake-up of
// itself for the reply (a TLS socket posts itself an event at every write),
// and no turn of poll() for the TLS socket to write what it encrypted after
// the call had replied.
TEST(RpcWakeUps, ACallCostsItsConnectionsThreadOnlyItsOwnReadAndWrite)
{
    if (!QFile::exists(QStringLiteral("/proc/self/task/%1/io").arg(qint64(::syscall(SYS_gettid)))))
        GTEST_SKIP() << "the kernel keeps no count of a thread's system calls here";
    const struct {
        const char* name;
        bool tls;
        bool onWriter;
        bool asText;  // a result made as JSON text (a list's packet): the reply goes out in three pieces
        double readsPerCall, writesPerCall, pollsPerCall;  // at most
    } cases[] = {
        {"plain, a read", false, false, false, 1.2, 1.2, 1.2},
        {"TLS, a read", true, false, false, 1.2, 1.2, 1.2},
        {"plain, a read answered as text", false, false, true, 1.2, 1.2, 1.2},
        {"TLS, a read answered as text", true, false, true, 1.2, 1.2, 1.2},
        {"plain, a write", false, true, false, 2.2, 2.2, 2.2},
        {"TLS, a write", true, true, false, 2.2, 2.2, 2.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.d.registerMethod(QStringLiteral("Test.Read"), [](RpcSession& s, const RpcValues& args) {
            s.state<TestState>();  // made by the first call, on the writer; the next ones run on a reader
            return RpcResult(args.at(0).json());
        }, RpcDispatcher::BeforeLogin, RpcDispatcher::ReadOnly);
        server.d.registerMethod(QStringLiteral("Test.ReadText"), [](RpcSession& s, const RpcValues& args) {
            s.state<TestState>();
            return RpcResult::fromJsonText(RpcCodec::encodeValue(args.at(0).json()));
        }, RpcDispatcher::BeforeLogin, RpcDispatcher::ReadOnly);
        server.d.startReaders(1);
        RpcNetworkThread::Options options;
        if (c.tls)
            options.tls = RpcTlsFixtures::Configuration(RpcTlsFixtures::ServerPem);
        RpcNetworkThread net(server.d, options);
        RpcConnectionParams params = tcpParams(net.tcpPort());
        params.tls.enabled = c.tls;
        params.tls.fingerprint = RpcTlsFixtures::Fingerprint(RpcTlsFixtures::ServerPem);
        RpcTcpChannel channel(params);
        const QString method = c.onWriter ? QStringLiteral("Test.Echo")
                               : c.asText ? QStringLiteral("Test.ReadText")
                                          : QStringLiteral("Test.Read");
        // The session's first call makes its state on the writer.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(channel.call(method, {i}).resultValue().toInt(), i);
        const Readers readers = NetworkThreads(server.d);
        ASSERT_FALSE(readers.tids.empty());
        ASSERT_EQ(readers.loops.size(), readers.tids.size());
        constexpr int Calls = 200;
        const SystemCalls before = CountOf(readers.tids);
        const quint64 pollsBefore = readers.polls();
        for (int i = 0; i < Calls; ++i)
            ASSERT_EQ(channel.call(method, {i}).resultValue().toInt(), i);
        const SystemCalls after = CountOf(readers.tids);
        const double reads = double(after.reads - before.reads) / Calls;
        const double writes = double(after.writes - before.writes) / Calls;
        const double polls = double(readers.polls() - pollsBefore) / Calls;
        EXPECT_LE(reads, c.readsPerCall);
        EXPECT_LE(writes, c.writesPerCall);
        EXPECT_LE(polls, c.pollsPerCall);
        EXPECT_GE(writes, 0.99);  // the replies went out (and were counted)
    }
}

// A thread with the loop, and a context object on it to post to.
class LoopThread {
public:
    LoopThread()
    {
        m_dispatcher = new RpcEventDispatcher;
        m_thread.setEventDispatcher(m_dispatcher);
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    ~LoopThread()
    {
        QMetaObject::invokeMethod(m_context, [this] { delete m_context; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    // Runs fn there and waits for it (at most 10 s).
    template <class F>
    bool run(F fn)
    {
        auto done = std::make_shared<std::promise<void>>();
        auto ended = done->get_future();
        QMetaObject::invokeMethod(m_context, [fn, done]() mutable {
            fn();
            done->set_value();
        }, Qt::QueuedConnection);
        return ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    QObject* context() const { return m_context; }
    RpcEventDispatcher& dispatcher() const { return *m_dispatcher; }
    QThread& thread() { return m_thread; }

private:
    QThread m_thread;
    RpcEventDispatcher* m_dispatcher;
    QObject* m_context;
};

// Events posted by the thread to itself while it works cost no wake-up;
// posted from another thread they wake it whether it sleeps or works.
TEST(RpcWakeUps, AThreadIsWokenOnlyWhenItSleeps)
{
    LoopThread loop;
    ASSERT_TRUE(loop.run([] {}));
    const quint64 before = loop.dispatcher().wakeUpWrites();
    std::atomic<int> ran{0};
    ASSERT_TRUE(loop.run([&] {
        for (int i = 0; i < 100; ++i)
            QMetaObject::invokeMethod(loop.context(), [&] { ++ran; }, Qt::QueuedConnection);
    }));
    ASSERT_TRUE(eventually([&] { return ran.load() == 100; }));
    // The posts themselves wrote nothing; only the one that woke it for the
    // run() above did.
    EXPECT_LE(loop.dispatcher().wakeUpWrites() - before, 1u);
    for (int round = 0; round < 200; ++round) {
        std::promise<void> seen;
        QMetaObject::invokeMethod(loop.context(), [&] { seen.set_value(); }, Qt::QueuedConnection);
        ASSERT_EQ(seen.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready) << round;
    }
}

// Quitting from another thread ends the loop at any moment: while it sleeps,
// and while it has just woken (the moment a wake-up could be lost).
TEST(RpcWakeUps, QuitFromAnotherThreadAlwaysEndsTheLoop)
{
    for (int round = 0; round < 200; ++round) {
        QThread thread;
        thread.setEventDispatcher(new RpcEventDispatcher);
        auto* context = new QObject;
        context->moveToThread(&thread);
        thread.start();
        if (round % 2)
            QMetaObject::invokeMethod(context, [] {}, Qt::QueuedConnection);
        thread.quit();
        ASSERT_TRUE(thread.wait(10000)) << round;
        delete context;  // its thread has ended
    }
}

// Timers fire in the order they are due, a repeating one again and again, a
// killed one never (not even when an earlier one in the same turn kills it);
// a socket's notifier fires when there is something to read; deleteLater and
// a nested event loop work there.
TEST(RpcWakeUps, TimersNotifiersAndNestedLoopsWorkAsInQtsOwnLoop)
{
    LoopThread loop;
    std::mutex mutex;
    QStringList seen;
    auto note = [&](const QString& what) {
        std::lock_guard lock(mutex);
        seen << what;
    };
    auto seenNow = [&] {
        std::lock_guard lock(mutex);
        return seen;
    };

    // The single shots in the order they are due, whatever order they were started in.
    ASSERT_TRUE(loop.run([&] {
        for (const int ms : {30, 0, 10, 20})
            QTimer::singleShot(ms, loop.context(), [&note, ms] { note(QString::number(ms)); });
    }));
    ASSERT_TRUE(eventually([&] { return seenNow().size() == 4; }));
    EXPECT_EQ(seenNow().join(u' '), QStringLiteral("0 10 20 30"));

    // Two due in the same turn: the first stops the second.
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }
    QTimer* second = nullptr;
    ASSERT_TRUE(loop.run([&] {
        auto* first = new QTimer(loop.context());
        second = new QTimer(loop.context());
        for (QTimer* t : {first, second}) {
            t->setSingleShot(true);
            t->setInterval(5);
        }
        QObject::connect(first, &QTimer::timeout, loop.context(), [&, first] {
            note(QStringLiteral("first"));
            second->stop();
            first->deleteLater();
        });
        QObject::connect(second, &QTimer::timeout, loop.context(), [&] { note(QStringLiteral("second")); });
        first->start();
        second->start();
        QThread::msleep(20);  // both are due when the loop looks
    }));
    // A repeating timer after them shows that the loop went on turning.
    std::atomic<int> ticks{0};
    ASSERT_TRUE(loop.run([&] {
        auto* repeating = new QTimer(loop.context());
        repeating->setInterval(1);
        QObject::connect(repeating, &QTimer::timeout, loop.context(), [&ticks, repeating] {
            if (++ticks == 5)
                repeating->deleteLater();
        });
        repeating->start();
    }));
    ASSERT_TRUE(eventually([&] { return ticks.load() >= 5; }));
    EXPECT_EQ(seenNow().join(u' '), QStringLiteral("first"));
    ASSERT_TRUE(loop.run([&] {
        EXPECT_FALSE(second->isActive());
        EXPECT_EQ(loop.dispatcher().registeredTimers(loop.context()).size(), 0);
    }));

    // A socket's notifier, and a nested loop waiting for it.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::atomic<bool> nestedDone{false};
    ASSERT_TRUE(loop.run([&] {
        auto* notifier = new QSocketNotifier(pair[0], QSocketNotifier::Read, loop.context());
        QObject::connect(notifier, &QSocketNotifier::activated, loop.context(), [&, notifier] {
            char c = 0;
            if (::read(pair[0], &c, 1) == 1)
                note(QStringLiteral("read %1").arg(QLatin1Char(c)));
            notifier->deleteLater();
        });
        // A nested loop, left by a timer, with the notifier firing meanwhile.
        QTimer::singleShot(0, loop.context(), [&] {
            QEventLoop nested;
            QTimer::singleShot(50, &nested, &QEventLoop::quit);
            nested.exec();
            nestedDone = true;
        });
    }));
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    ASSERT_TRUE(eventually([&] { return nestedDone.load() && seenNow().contains(QStringLiteral("read x")); }));
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace RpcWakeUpsTest

namespace RpcWakeUpsTest {

// The loop keeps its descriptors registered with the kernel between turns:
// whatever became of a descriptor before (a notifier switched off and on, its
// number closed and given to another socket while its notifier stayed, more
// ready at once than one turn takes), every enabled notifier fires when its
// socket has something to read, and a disabled one never does.
TEST(RpcWakeUps, EveryEnabledNotifierFiresWhateverBecameOfItsDescriptorBefore)
{
    enum class Before { Nothing, SwitchedOffAndOn, NumberReusedUnderAStaleNotifier, StaleNotifierGoneFirst };
    const struct {
        const char* name;
        int sockets;
        Before before;
    } cases[] = {
        {"one socket", 1, Before::Nothing},
        {"more ready at once than one turn takes", 150, Before::Nothing},
        {"switched off and on again", 3, Before::SwitchedOffAndOn},
        {"its number closed under a notifier and given to a new socket", 3, Before::NumberReusedUnderAStaleNotifier},
        {"its number closed, the old notifier deleted, then a new socket", 3, Before::StaleNotifierGoneFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopThread loop;
        std::vector<std::array<int, 2>> pairs(size_t(c.sockets));
        std::atomic<int> fired{0};
        std::atomic<int> staleFired{0};
        ASSERT_TRUE(loop.run([&] {
            for (auto& p : pairs) {
                int fds[2];
                ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
                if (c.before == Before::NumberReusedUnderAStaleNotifier || c.before == Before::StaleNotifierGoneFirst) {
                    // A socket watched, then closed while its notifier is still
                    // enabled; the next socket gets its number.
                    auto* stale = new QSocketNotifier(fds[0], QSocketNotifier::Read, loop.context());
                    QObject::connect(stale, &QSocketNotifier::activated, loop.context(), [&] { ++staleFired; });
                    ::close(fds[0]);
                    ::close(fds[1]);
                    if (c.before == Before::StaleNotifierGoneFirst)
                        delete stale;
                    const int reused = fds[0];
                    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
                    if (fds[0] != reused && fds[1] == reused)
                        std::swap(fds[0], fds[1]);
                    EXPECT_EQ(fds[0], reused) << "the kernel gave the lowest free number";
                    // The stale one, if kept, is switched off now (as its owner
                    // would after the close): the new socket's stays on.
                    if (c.before == Before::NumberReusedUnderAStaleNotifier) {
                        auto* fresh = new QSocketNotifier(fds[0], QSocketNotifier::Read, loop.context());
                        QObject::connect(fresh, &QSocketNotifier::activated, loop.context(), [&, fresh, fd = fds[0]] {
                            char b = 0;
                            if (::read(fd, &b, 1) == 1)
                                ++fired;
                            fresh->setEnabled(false);
                        });
                        delete stale;
                        p = {fds[0], fds[1]};
                        continue;
                    }
                }
                auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, loop.context());
                if (c.before == Before::SwitchedOffAndOn) {
                    for (int i = 0; i < 5; ++i) {
                        notifier->setEnabled(false);
                        notifier->setEnabled(true);
                    }
                }
                QObject::connect(notifier, &QSocketNotifier::activated, loop.context(), [&, notifier, fd = fds[0]] {
                    char b = 0;
                    if (::read(fd, &b, 1) == 1)
                        ++fired;
                    notifier->setEnabled(false);
                });
                p = {fds[0], fds[1]};
            }
        }));
        for (const auto& p : pairs)
            ASSERT_EQ(::write(p[1], "x", 1), 1);
        EXPECT_TRUE(eventually([&] { return fired.load() == c.sockets; })) << fired.load();
        // Switched off after its read: a second byte wakes nothing.
        for (const auto& p : pairs)
            ASSERT_EQ(::write(p[1], "y", 1), 1);
        for (int turn = 0; turn < 20; ++turn)
            ASSERT_TRUE(loop.run([] {}));
        EXPECT_EQ(fired.load(), c.sockets);
        EXPECT_EQ(staleFired.load(), 0);
        ASSERT_TRUE(loop.run([&] {
            for (QSocketNotifier* n : loop.context()->findChildren<QSocketNotifier*>())
                delete n;
        }));
        for (const auto& p : pairs) {
            ::close(p[0]);
            ::close(p[1]);
        }
    }
}

} // namespace RpcWakeUpsTest
