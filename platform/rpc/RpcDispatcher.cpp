#include "RpcDispatcher.h"

#include "RpcAllocator.h"
#include "RpcEventDispatcher.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>

namespace RpcDispatcherImpl {
// The dispatcher whose reader thread this is (none elsewhere).
thread_local const RpcDispatcher* OnReader = nullptr;
// The dispatcher whose thread of large requests this is (none elsewhere).
thread_local const RpcDispatcher* OnLargeThread = nullptr;
// The name of the call being served on this thread.
thread_local const QString* CurrentCall = nullptr;
// The dispatcher whose network thread this is, and its slot of turns (an RpcDispatcher::NetworkTurn).
thread_local const RpcDispatcher* OnNetwork = nullptr;
thread_local void* NetworkTurnSlot = nullptr;

// A read on a network thread's turn: the flag that stops it (its limits watch it as its client's going),
// and whether it is handed to a reader; decided once, as the call ends (a later stop changes nothing).
struct Turn {
    std::shared_ptr<std::atomic<bool>> stop;
    bool handedOff = false;
    bool decided = false;
};
thread_local Turn* CurrentTurn = nullptr;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// While a call is served on the thread: its name, and the closing of the
// connection that carried it as what its session's client going means.
class Serving {
public:
    Serving(const RpcRequest& request, std::shared_ptr<const std::atomic<bool>>& callGone)
        : m_previousCall(std::exchange(CurrentCall, &request.call)), m_callGone(callGone), m_previousGone(callGone)
    {
        // A batch's steps carry none: the batch's own holds.
        if (request.connectionClosed)
            callGone = request.connectionClosed;
    }
    ~Serving()
    {
        CurrentCall = m_previousCall;
        m_callGone = std::move(m_previousGone);
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

private:
    const QString* m_previousCall;
    std::shared_ptr<const std::atomic<bool>>& m_callGone;
    std::shared_ptr<const std::atomic<bool>> m_previousGone;
};
}

RpcSessionState& RpcSession::state()
{
    if (!m_state) {
        m_state = m_dispatcher->makeState(*this);
        m_hasState = true;
    }
    return *m_state;
}

void RpcReplyRoute::detach()
{
    QMutexLocker lock(&m_mutex);
    m_target = nullptr;
}

void RpcReplyRoute::post(std::function<void()> fn)
{
    // Posting under the lock: once detach() returned no new event can reach the
    // target, and the events posted before die with it.
    QMutexLocker lock(&m_mutex);
    if (!m_target)
        return;
    // A reply made right here is handed over at once only when no reply posted
    // earlier is still queued for the target: otherwise it would overtake it
    // (a write answered on the writer and queued, then the session's next call,
    // a read, run here as it arrived).
    if (m_direct && m_queued == 0 && m_target->thread() == QThread::currentThread()) {
        // Detached only on this very thread: nothing can change meanwhile.
        lock.unlock();
        fn();
        return;
    }
    if (!m_direct) {
        QMetaObject::invokeMethod(m_target, std::move(fn), Qt::QueuedConnection);
        return;
    }
    ++m_queued;
    QMetaObject::invokeMethod(m_target, [route = shared_from_this(), fn = std::move(fn)] {
        {
            QMutexLocker lock(&route->m_mutex);
            --route->m_queued;
        }
        fn();
    }, Qt::QueuedConnection);
}

RpcDispatcher::RpcDispatcher()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("RPC worker"));
    m_workerObject = new QObject;
    m_workerObject->moveToThread(m_thread);
    m_thread->start();
    m_pool = new QThreadPool;
    m_pool->setObjectName(QStringLiteral("RPC own threads"));
    // As many as the computer has cores: a login's password check, most of
    // what such a method does, is handed on to threads below the others in
    // priority, one per core (PasswordHash), so a crowd of logins is checked
    // on every core while the writer and the readers still go first.
    m_pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

RpcDispatcher::~RpcDispatcher()
{
    std::unordered_map<quint64, std::shared_ptr<RpcSession>> sessions;
    {
        QMutexLocker lock(&m_mutex);
        sessions = m_sessions;
    }
    for (auto& [id, session] : sessions)
        endSession(session);
    // Every session's steps end (a read running on a reader, a reply held
    // back, the freeing of the states) before the threads go.
    {
        std::unique_lock lock(m_busyMutex);
        m_idle.wait(lock, [this] { return m_busySessions.load() == 0; });
    }
    m_pool->waitForDone();
    delete m_pool;
    m_pool = nullptr;
    stopReaders();
    QMetaObject::invokeMethod(m_workerObject, [thread = m_thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread->wait();
    delete m_workerObject;
    delete m_thread;
}

void RpcDispatcher::registerMethod(const QString& call, Handler handler, Access access, Execution execution)
{
    QWriteLocker lock(&m_registryLock);
    m_methods.insert(call, std::make_shared<const Method>(Method{std::move(handler), access, execution}));
}

bool RpcDispatcher::hasMethod(const QString& call) const
{
    QReadLocker lock(&m_registryLock);
    return m_methods.contains(call);
}

bool RpcDispatcher::isReadOnly(const QString& call) const
{
    QReadLocker lock(&m_registryLock);
    const auto method = m_methods.value(call);
    return method && method->execution == ReadOnly;
}

RpcDispatcher::Execution RpcDispatcher::executionOf(const QString& call) const
{
    QReadLocker lock(&m_registryLock);
    const auto method = m_methods.value(call);
    return method ? method->execution : Writer;
}

int RpcDispatcher::ownThreadCount() const
{
    return m_pool->maxThreadCount();
}

QStringList RpcDispatcher::methodNames() const
{
    QReadLocker lock(&m_registryLock);
    QStringList names = m_methods.keys();
    names.sort();
    return names;
}

void RpcDispatcher::setSessionStateFactory(StateFactory factory)
{
    QMutexLocker lock(&m_mutex);
    m_stateFactory = std::move(factory);
}

void RpcDispatcher::setLogger(Logger logger)
{
    QMutexLocker lock(&m_mutex);
    m_logger = std::move(logger);
}

void RpcDispatcher::log(const QString& line) const
{
    Logger logger;
    {
        QMutexLocker lock(&m_mutex);
        logger = m_logger;
    }
    if (logger)
        logger(line);
}

void RpcDispatcher::setCallHooks(CallHook before, ErrorHook onError)
{
    QWriteLocker lock(&m_registryLock);
    m_beforeCall = std::move(before);
    m_onError = std::move(onError);
}

bool RpcDispatcher::isWorkerThread() const
{
    return QThread::currentThread() == m_thread;
}

bool RpcDispatcher::isReaderThread()
{
    return RpcDispatcherImpl::OnReader != nullptr;
}

void RpcDispatcher::startReaders(int count, ReaderHook started, ReaderHook stopping)
{
    std::lock_guard lock(m_readerMutex);
    if (!m_readerObjects.empty() || count <= 0)
        return;
    m_readerStopping = std::move(stopping);
    enum Kind { Reader, Large, Network };
    for (int i = 0; i < count + LargeRequestThreads + count; ++i) {
        const Kind kind = i < count ? Reader : i < count + LargeRequestThreads ? Large : Network;
        auto* thread = new QThread;
        thread->setObjectName(kind == Reader  ? QStringLiteral("RPC reader %1").arg(i + 1)
                              : kind == Large ? QStringLiteral("RPC large requests %1").arg(i - count + 1)
                                              : QStringLiteral("RPC network %1").arg(i - count - LargeRequestThreads + 1));
        // A reply written, or a step posted while the thread is busy, costs
        // no wake-up.
        thread->setEventDispatcher(new RpcEventDispatcher);
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        if (kind == Network) {
            m_networkThreads.push_back(thread);
            m_networkObjects.push_back(object);
            // Reads run here on turns, on a connection of the thread's own (what a reader opens).
            m_turns.push_back(std::make_unique<NetworkTurn>());
            QMetaObject::invokeMethod(object, [this, started, turn = m_turns.back().get()] {
                RpcDispatcherImpl::OnReader = this;
                RpcDispatcherImpl::OnNetwork = this;
                RpcDispatcherImpl::NetworkTurnSlot = turn;
                if (started)
                    started();
            }, Qt::QueuedConnection);
            continue;
        }
        // The first event of the thread: whatever comes later finds it ready.
        QMetaObject::invokeMethod(object, [this, started, large = kind == Large] {
            RpcDispatcherImpl::OnReader = this;
            if (large)
                RpcDispatcherImpl::OnLargeThread = this;
            if (started)
                started();
        }, Qt::QueuedConnection);
        (kind == Large ? m_largeThreads : m_readerThreads).push_back(thread);
        (kind == Large ? m_largeObjects : m_readerObjects).push_back(object);
    }
    {
        std::lock_guard reads(m_readMutex);
        m_readsOpen = true;
        m_idleReaders = m_readerObjects;
        m_readsPerAccount = std::max(1, count / 2);
    }
    m_turnWatchEnd = false;
    m_turnWatch = std::make_unique<std::thread>([this] { watchNetworkTurns(); });
    m_readerCount = count;
}

int RpcDispatcher::maxReadsPerAccount() const
{
    std::lock_guard lock(m_readMutex);
    return m_readsPerAccount;
}

void RpcDispatcher::stopReaders()
{
    std::vector<QThread*> threads;
    std::vector<QObject*> objects;
    std::vector<QThread*> network;
    std::vector<QObject*> networkObjects;
    {
        std::lock_guard lock(m_readerMutex);
        threads = std::exchange(m_readerThreads, {});
        objects = std::exchange(m_readerObjects, {});
        for (QThread* t : std::exchange(m_largeThreads, {}))
            threads.push_back(t);
        for (QObject* o : std::exchange(m_largeObjects, {}))
            objects.push_back(o);
        network = std::exchange(m_networkThreads, {});
        networkObjects = std::exchange(m_networkObjects, {});
        m_readerCount = 0;
    }
    if (m_turnWatch) {
        {
            std::lock_guard lock(m_turnWatchMutex);
            m_turnWatchEnd = true;
        }
        m_turnWatchWake.notify_all();
        m_turnWatch->join();
        m_turnWatch.reset();
    }
    // The reads not taken yet go to the writer, as every call from now on.
    std::deque<ReadStep> left;
    {
        std::lock_guard lock(m_readMutex);
        m_readsOpen = false;
        left.swap(m_reads);
        m_idleReaders.clear();
    }
    for (ReadStep& r : left)
        post(std::move(r.run));
    // Behind what the readers were given (their queues are in order): the
    // steps posted before run, and a step that ends there passes its
    // session's next one to the writer.
    for (size_t i = 0; i < threads.size(); ++i) {
        QMetaObject::invokeMethod(objects[i], [this, thread = threads[i]] {
            if (m_readerStopping)
                m_readerStopping();
            RpcDispatcherImpl::OnReader = nullptr;
            RpcDispatcherImpl::OnLargeThread = nullptr;
            thread->quit();
        }, Qt::QueuedConnection);
    }
    for (size_t i = 0; i < threads.size(); ++i) {
        threads[i]->wait();
        delete objects[i];
        delete threads[i];
    }
    // The transports are closed: nothing lives there any more.
    for (size_t i = 0; i < network.size(); ++i) {
        QMetaObject::invokeMethod(networkObjects[i], [this, thread = network[i]] {
            if (m_readerStopping)
                m_readerStopping();
            RpcDispatcherImpl::OnReader = nullptr;
            RpcDispatcherImpl::OnNetwork = nullptr;
            RpcDispatcherImpl::NetworkTurnSlot = nullptr;
            thread->quit();
        }, Qt::QueuedConnection);
        network[i]->wait();
        delete networkObjects[i];
        delete network[i];
    }
    std::lock_guard lock(m_readerMutex);
    if (m_networkThreads.empty())
        m_turns.clear();
}

bool RpcDispatcher::onNetworkTurn()
{
    return RpcDispatcherImpl::CurrentTurn && !RpcDispatcherImpl::CurrentTurn->decided;
}

bool RpcDispatcher::handOffNetworkTurn()
{
    RpcDispatcherImpl::Turn* turn = RpcDispatcherImpl::CurrentTurn;
    if (!turn || turn->decided)
        return false;
    turn->handedOff = true;
    turn->stop->store(true);  // what runs on stops at its next statement
    return true;
}

bool RpcDispatcher::runNetworkTurn(std::function<void()>& run)
{
    auto* slot = static_cast<NetworkTurn*>(RpcDispatcherImpl::NetworkTurnSlot);
    if (!slot || RpcDispatcherImpl::CurrentTurn)
        return false;
    RpcDispatcherImpl::Turn turn{slot->stop};
    turn.stop->store(false);
    slot->startedMs.store(RpcDispatcherImpl::steadyMs());
    ++m_turnsTaken;
    if (m_turnWatchAsleep.load()) {  // only the first turn after a quiet while wakes the watch
        std::lock_guard lock(m_turnWatchMutex);
        m_turnWatchWake.notify_all();
    }
    RpcDispatcherImpl::CurrentTurn = &turn;
    try {
        run();
    } catch (...) {
        // The step reports its own failures; nothing of it may escape here.
        turn.handedOff = !turn.decided;
    }
    RpcDispatcherImpl::CurrentTurn = nullptr;
    slot->startedMs.store(0);
    if (turn.handedOff)
        ++m_handedOff;
    return !turn.handedOff;
}

void RpcDispatcher::watchNetworkTurns()
{
    const auto anyRunning = [this] {
        return std::any_of(m_turns.begin(), m_turns.end(), [](const auto& t) { return t->startedMs.load() != 0; });
    };
    quint64 seen = m_turnsTaken.load();
    for (;;) {
        {
            std::unique_lock lock(m_turnWatchMutex);
            if (m_turnWatchEnd)
                return;
            if (m_turnsTaken.load() == seen && !anyRunning()) {
                // Nothing to watch: sleep until a turn is taken (its taker sees this flag, or this its count).
                m_turnWatchAsleep = true;
                m_turnWatchWake.wait(lock, [&] { return m_turnWatchEnd.load() || m_turnsTaken.load() != seen; });
                m_turnWatchAsleep = false;
            } else {
                m_turnWatchWake.wait_for(lock, std::chrono::milliseconds(NetworkTurnMs / 2),
                                         [&] { return m_turnWatchEnd.load(); });
            }
            if (m_turnWatchEnd)
                return;
        }
        seen = m_turnsTaken.load();
        const qint64 now = RpcDispatcherImpl::steadyMs();
        for (const auto& t : m_turns) {
            const qint64 started = t->startedMs.load();
            // (A turn begun meanwhile may be stopped early: that read then runs on a reader, no harm done.)
            if (started != 0 && now - started >= NetworkTurnMs)
                t->stop->store(true);
        }
    }
}

QObject* RpcDispatcher::networkHome()
{
    std::lock_guard lock(m_readerMutex);
    if (m_networkObjects.empty())
        return nullptr;
    return m_networkObjects[m_nextHome++ % m_networkObjects.size()];
}

namespace RpcDispatcherPost {

// Posts fn to one of the threads' objects: the calling thread's own when it is
// one of them (a session's next step stays where it is), else each in turn.
// The caller holds the lock over the list.
bool postToOneOf(const std::vector<QObject*>& objects, size_t& next, std::function<void()>& fn)
{
    if (objects.empty())
        return false;
    QObject* target = nullptr;
    for (QObject* o : objects)
        if (o->thread() == QThread::currentThread())
            target = o;
    if (!target)
        target = objects[next++ % objects.size()];
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
    return true;
}

} // namespace RpcDispatcherPost

bool RpcDispatcher::queueRead(qint64 account, std::function<void()>& run)
{
    QObject* wake = nullptr;
    {
        std::lock_guard lock(m_readMutex);
        if (!m_readsOpen)
            return false;
        m_reads.push_back(ReadStep{account, std::move(run)});
        if (!m_idleReaders.empty()) {
            wake = m_idleReaders.back();
            m_idleReaders.pop_back();
        }
    }
    if (wake)
        QMetaObject::invokeMethod(wake, [this, wake] { takeRead(wake); }, Qt::QueuedConnection);
    return true;
}

void RpcDispatcher::takeRead(QObject* reader)
{
    // A few reads in a row while there are some; then the next at the
    // reader's next turn, so that what else was posted to it
    // (runOnEachReader) runs between.
    constexpr int ReadsPerTurn = 16;
    std::optional<qint64> finished;  // the account of the read just run
    for (int taken = 0;; ++taken) {
        ReadStep step;
        {
            std::lock_guard lock(m_readMutex);
            if (finished) {
                const auto running = m_readsRunning.find(*finished);
                if (running != m_readsRunning.end() && --running->second <= 0)
                    m_readsRunning.erase(running);
            }
            const auto next = std::find_if(m_reads.begin(), m_reads.end(), [this](const ReadStep& r) {
                const auto running = m_readsRunning.find(r.account);
                return running == m_readsRunning.end() || running->second < m_readsPerAccount;
            });
            if (next == m_reads.end()) {
                if (m_readsOpen)
                    m_idleReaders.push_back(reader);
                return;
            }
            if (taken < ReadsPerTurn) {
                step = std::move(*next);
                m_reads.erase(next);
                ++m_readsRunning[step.account];
            }
        }
        if (!step.run) {
            QMetaObject::invokeMethod(reader, [this, reader] { takeRead(reader); }, Qt::QueuedConnection);
            return;
        }
        step.run();
        finished = step.account;
    }
}

bool RpcDispatcher::postToLargeThread(std::function<void()>& fn)
{
    std::lock_guard lock(m_readerMutex);
    return RpcDispatcherPost::postToOneOf(m_largeObjects, m_nextLarge, fn);
}

bool RpcDispatcher::runsOffNetwork() const
{
    std::lock_guard lock(m_readerMutex);
    return !m_largeObjects.empty();
}

bool RpcDispatcher::runOffNetwork(std::function<void()> fn)
{
    std::lock_guard lock(m_readerMutex);
    if (m_largeObjects.empty())
        return false;
    QMetaObject::invokeMethod(m_largeObjects[m_nextLarge++ % m_largeObjects.size()], std::move(fn), Qt::QueuedConnection);
    return true;
}

namespace RpcDispatcherPost {

struct Waiting {
    std::mutex mutex;
    std::condition_variable done;
    size_t left = 0;
};

// Posts fn to each object (the caller holds the lock over the list, so none
// goes meanwhile); wait() waits at most timeoutMs for them all to have run it.
std::shared_ptr<Waiting> postToEach(const std::vector<QObject*>& objects, const std::function<void()>& fn)
{
    auto waiting = std::make_shared<Waiting>();
    waiting->left = objects.size();
    for (QObject* o : objects)
        QMetaObject::invokeMethod(o, [waiting, fn] {
            try {
                fn();
            } catch (...) {
            }
            const std::lock_guard<std::mutex> lock(waiting->mutex);
            if (--waiting->left == 0)
                waiting->done.notify_all();
        }, Qt::QueuedConnection);
    return waiting;
}

bool wait(Waiting& waiting, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(waiting.mutex);
    return waiting.done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return waiting.left == 0; });
}

} // namespace RpcDispatcherPost

bool RpcDispatcher::runOnEachReader(const std::function<void()>& fn, int timeoutMs)
{
    std::shared_ptr<RpcDispatcherPost::Waiting> waiting;
    {
        std::lock_guard lock(m_readerMutex);
        std::vector<QObject*> all = m_readerObjects;
        all.insert(all.end(), m_largeObjects.begin(), m_largeObjects.end());
        all.insert(all.end(), m_networkObjects.begin(), m_networkObjects.end());  // reads on turns there
        waiting = RpcDispatcherPost::postToEach(all, fn);
    }
    return RpcDispatcherPost::wait(*waiting, timeoutMs);
}

bool RpcDispatcher::runOnEachNetworkThread(const std::function<void()>& fn, int timeoutMs)
{
    std::shared_ptr<RpcDispatcherPost::Waiting> waiting;
    {
        std::lock_guard lock(m_readerMutex);
        waiting = RpcDispatcherPost::postToEach(m_networkObjects, fn);
    }
    return RpcDispatcherPost::wait(*waiting, timeoutMs);
}

void RpcDispatcher::post(std::function<void()> fn, bool counted)
{
    if (!counted) {
        QMetaObject::invokeMethod(m_workerObject, std::move(fn), Qt::QueuedConnection);
        return;
    }
    // Each step waiting for the writer is on its queue's clock until it begins.
    std::multiset<qint64>::iterator ticket;
    {
        std::lock_guard lock(m_writerQueueMutex);
        ticket = m_writerQueue.insert(RpcDispatcherImpl::steadyMs());
        m_writerWaitingSince = *m_writerQueue.begin();
    }
    QMetaObject::invokeMethod(m_workerObject, [this, ticket, fn = std::move(fn)] {
        {
            std::lock_guard lock(m_writerQueueMutex);
            m_writerQueue.erase(ticket);
            m_writerWaitingSince = m_writerQueue.empty() ? 0 : *m_writerQueue.begin();
        }
        fn();
    }, Qt::QueuedConnection);
}

QString RpcDispatcher::currentCall()
{
    return RpcDispatcherImpl::CurrentCall ? *RpcDispatcherImpl::CurrentCall : QString();
}

namespace RpcDispatcherImpl {

// Runs fn through post and waits for it, passing its exception back.
void runAndWait(const std::function<void(std::function<void()>)>& post, const std::function<void()>& fn)
{
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    post([promise, fn] {
        try {
            fn();
            promise->set_value();
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    future.get();
}

} // namespace RpcDispatcherImpl

void RpcDispatcher::runOnWorker(const std::function<void()>& fn)
{
    if (isWorkerThread()) {
        fn();
        return;
    }
    // A network thread never waits for the writer: the read goes to a reader.
    if (handOffNetworkTurn())
        throw ERpcError(QStringLiteral("This read is handed to a reader"));
    RpcDispatcherImpl::runAndWait([this](std::function<void()> step) { post(std::move(step)); }, fn);
}

void RpcDispatcher::runOnWorkerInBackground(const std::function<void()>& fn)
{
    if (isWorkerThread()) {
        fn();
        return;
    }
    RpcDispatcherImpl::runAndWait([this](std::function<void()> step) { post(std::move(step), false); }, fn);
}

std::unique_ptr<RpcSessionState> RpcDispatcher::makeState(RpcSession& session)
{
    StateFactory factory;
    {
        QMutexLocker lock(&m_mutex);
        factory = m_stateFactory;
    }
    if (!factory)
        throw ERpcError(QStringLiteral("This server keeps no state per session"));
    auto state = factory(session);
    if (!state)
        throw ERpcError(QStringLiteral("The session state could not be created"));
    return state;
}

std::shared_ptr<RpcSession> RpcDispatcher::openSession(const QString& transport, const QString& peer)
{
    QMutexLocker lock(&m_mutex);
    const quint64 id = m_nextSessionId++;
    std::shared_ptr<RpcSession> session(new RpcSession(this, id, transport, peer));
    m_sessions.emplace(id, session);
    return session;
}

void RpcDispatcher::endSession(const std::shared_ptr<RpcSession>& session)
{
    if (!session || session->m_ended.exchange(true))
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_sessions.erase(session->id());
    }
    // Freed on the worker, after the calls of the session queued before and
    // the one running, wherever it runs.
    schedule(session, RpcSession::Step{Writer, false, [this, session] {
        session->m_state.reset();
        session->m_hasState = false;
        stepDone(session);
    }});
}

int RpcDispatcher::signOutAll()
{
    QMutexLocker lock(&m_mutex);
    int count = 0;
    for (const auto& [id, session] : m_sessions)
        if (session->m_authenticated.exchange(false))
            ++count;
    return count;
}

int RpcDispatcher::sessionCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_sessions.size());
}

void RpcDispatcher::schedule(const std::shared_ptr<RpcSession>& session, RpcSession::Step step)
{
    {
        std::lock_guard lock(session->m_stepMutex);
        if (session->m_busy) {
            session->m_steps.push_back(std::move(step));
            return;
        }
        session->m_busy = true;
    }
    ++m_busySessions;
    start(session, std::move(step), true);
}

void RpcDispatcher::start(const std::shared_ptr<RpcSession>& session, RpcSession::Step step, bool mayRunHere)
{
    // The state is made on the writer: a session's first call runs there.
    // (Read here after the step before has ended: the step mutex orders it.)
    if (step.execution == OwnThread) {
        if (session->hasState()) {
            queueOwnThreadStep(session, std::move(step.run));
            return;
        }
        // Made on the writer first, then the call goes to the pool.
        post([this, session, run = std::move(step.run)]() mutable {
            try {
                session->state();
            } catch (...) {
                // The call itself reports what went wrong.
            }
            queueOwnThreadStep(session, std::move(run));
        });
        return;
    }
    if (step.execution == ReadOnly && m_readerCount.load() > 0 && session->hasState() && step.large) {
        // A large request's read: where it was decoded, or on another thread
        // of the large requests, never where connections live.
        if (mayRunHere && RpcDispatcherImpl::OnLargeThread == this) {
            step.run();
            return;
        }
        if (postToLargeThread(step.run))
            return;
    }
    if (step.execution == ReadOnly && m_readerCount.load() > 0 && session->hasState()) {
        // Where it arrived, for a short turn; past it (or to wait or send), on a reader from its start.
        if (mayRunHere && !step.large && RpcDispatcherImpl::OnNetwork == this && runNetworkTurn(step.run))
            return;
        // In the readers' queue, under the session's account (or its own
        // until it logs in).
        const qint64 account = session->account() != 0 ? session->account() : -qint64(session->id());
        if (queueRead(account, step.run))
            return;
    }
    post(std::move(step.run));
}

void RpcDispatcher::queueOwnThreadStep(const std::shared_ptr<RpcSession>& session, std::function<void()> run)
{
    {
        std::lock_guard lock(m_ownMutex);
        m_ownSteps.push_back(OwnThreadStep{std::chrono::steady_clock::now(), session, std::move(run)});
    }
    m_pool->start([this] { takeOwnThreadStep(); });
}

void RpcDispatcher::takeOwnThreadStep()
{
    // Every workstation logging in at once after a restart, each giving its
    // login a few seconds: taken in the order they came, the logins served
    // would be the ones that waited longest, whose workstations are about to
    // give up, and most checks would be done for nobody. Once the oldest has
    // waited a while, the newest go first: they have the most time left. The
    // others are served when the crowd has gone, or are found ended (the
    // workstation gave up and closed) and cost nothing.
    // But a step whose workstation still waits long after such a workstation would have given up
    // (OwnThreadPatientMs) is a clerk at the login window: taken newest first it would wait until the
    // crowd has gone, however long that is. The oldest of those goes first.
    OwnThreadStep step;
    {
        std::lock_guard lock(m_ownMutex);
        if (m_ownSteps.empty())
            return;
        const auto now = std::chrono::steady_clock::now();
        const auto waited = now - m_ownSteps.front().queued;
        if (waited > std::chrono::milliseconds(OwnThreadBacklogMs)) {
            auto taken = std::prev(m_ownSteps.end());
            for (auto it = m_ownSteps.begin(); it != m_ownSteps.end(); ++it) {
                if (now - it->queued <= std::chrono::milliseconds(OwnThreadPatientMs))
                    break;
                if (!it->session || !it->session->isEnded()) {
                    taken = it;
                    break;
                }
            }
            step = std::move(*taken);
            m_ownSteps.erase(taken);
        } else {
            step = std::move(m_ownSteps.front());
            m_ownSteps.pop_front();
        }
    }
    step.run();
}

void RpcDispatcher::stepDone(const std::shared_ptr<RpcSession>& session)
{
    RpcSession::Step next;
    {
        std::lock_guard lock(session->m_stepMutex);
        if (session->m_steps.empty()) {
            session->m_busy = false;
        } else {
            next = std::move(session->m_steps.front());
            session->m_steps.pop_front();
        }
    }
    if (next.run) {
        start(session, std::move(next), false);
        return;
    }
    if (--m_busySessions == 0) {
        // Under the mutex: the destructor cannot miss it between its test and its wait.
        std::lock_guard lock(m_busyMutex);
        m_idle.notify_all();
    }
}

void RpcDispatcher::submit(const std::shared_ptr<RpcSession>& session, RpcRequest request,
                           const std::shared_ptr<RpcReplyRoute>& route, std::function<void(RpcReply&&)> done)
{
    auto req = std::make_shared<const RpcRequest>(std::move(request));
    auto callback = std::make_shared<std::function<void(RpcReply&&)>>(std::move(done));
    serve(session, req, [route, callback](RpcReply&& r) {
        auto reply = std::make_shared<RpcReply>(std::move(r));
        route->post([reply, callback] { (*callback)(std::move(*reply)); });
    });
}

void RpcDispatcher::serve(const std::shared_ptr<RpcSession>& session, const std::shared_ptr<const RpcRequest>& request,
                          std::function<void(RpcReply&&)> deliver)
{
    const Execution execution = executionOf(request->call);
    schedule(session, RpcSession::Step{execution, request->large, [this, session, request, deliver = std::move(deliver)]() mutable {
        RpcReply reply = execute(*session, *request);
        const auto delay = std::exchange(session->m_replyDelay, std::chrono::milliseconds(0));
        // Stopped at the end of its turn on a network thread: only its answer from a reader goes out.
        if (RpcDispatcherImpl::CurrentTurn && RpcDispatcherImpl::CurrentTurn->handedOff)
            return;
        if (delay.count() <= 0) {
            deliver(std::move(reply));
            stepDone(session);
            return;
        }
        // The reply is handed on from the worker when the delay is over, and
        // only then the session's next call starts: the replies keep their
        // order, and the other sessions are served meanwhile.
        auto held = std::make_shared<RpcReply>(std::move(reply));
        QMetaObject::invokeMethod(m_workerObject, [this, session, held, delay, deliver = std::move(deliver)]() mutable {
            QTimer::singleShot(delay, m_workerObject, [this, session, held, deliver = std::move(deliver)]() mutable {
                deliver(std::move(*held));
                stepDone(session);
            });
        }, Qt::QueuedConnection);
    }});
}

RpcReply RpcDispatcher::callBlocking(const std::shared_ptr<RpcSession>& session, const RpcRequest& request,
                                     int timeoutMs)
{
    if (isWorkerThread()) {
        // No event loop to wait in here: a delay asked for is not kept.
        RpcReply reply = execute(*session, request);
        session->m_replyDelay = std::chrono::milliseconds(0);
        return reply;
    }
    auto promise = std::make_shared<std::promise<RpcReply>>();
    auto future = promise->get_future();
    auto req = std::make_shared<const RpcRequest>(request);
    serve(session, req, [promise](RpcReply&& reply) { promise->set_value(std::move(reply)); });
    if (future.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        throw ERpcConnectionError(QStringLiteral("The server did not answer %1 within %2 ms")
                                      .arg(request.call).arg(timeoutMs));
    return future.get();
}

RpcReply RpcDispatcher::execute(RpcSession& session, const RpcRequest& request)
{
    RpcReply reply;
    reply.id = request.id;
    CallHook beforeCall;
    ErrorHook onError;
    std::shared_ptr<const Method> method;
    {
        QReadLocker lock(&m_registryLock);
        beforeCall = m_beforeCall;
        onError = m_onError;
        method = m_methods.value(request.call);
    }
    const RpcDispatcherImpl::Serving serving(request, session.m_callGone);
    // On a network thread's turn the call stops as if its client had gone when the turn is over (its
    // connection lives on this very thread and cannot close meanwhile). Serving puts the flag back.
    RpcDispatcherImpl::Turn* const turn = RpcDispatcherImpl::CurrentTurn;
    if (turn)
        session.m_callGone = turn->stop;
    try {
        if (session.isEnded())
            throw ERpcError(QStringLiteral("The session has ended"));
        if (!method)
            throw ERpcError(QStringLiteral("Unknown method %1").arg(request.call));
        if (method->access == LoginRequired && !session.isAuthenticated())
            throw ENotAuthenticated(QStringLiteral("Not logged in: %1 needs a logged-in session").arg(request.call));
        if (beforeCall)
            beforeCall(session, request);
        RpcResult result;
        {
            // A handler may send its result in parts where the client takes them.
            const RpcPartWriter::Scope parts(request.partWriter.get());
            // What the reply holds of the memory budget goes with it.
            std::shared_ptr<RpcMemoryBudget::Share> memory;
            const RpcMemoryBudget::Scope share(memory);
            result = method->handler(session, RpcValues(request.args, request.call));
            reply.memory = std::move(memory);
        }
        reply.result = std::move(result.result);
        reply.resultText = std::move(result.resultText);
        reply.resultInParts = result.inParts;
        reply.out = std::move(result.out);
    } catch (const Exception& e) {
        const bool abort = dynamic_cast<const EAbort*>(&e) != nullptr || e.className() == QLatin1String("EAbort");
        reply.error = RpcErrorInfo{e.className(), e.message(), abort};
    } catch (const std::bad_alloc&) {
        reply.error = RpcErrorInfo{QStringLiteral("EOutOfMemory"), QStringLiteral("Out of memory"), false};
    } catch (const std::exception& e) {
        reply.error = RpcErrorInfo{QStringLiteral("Exception"), QString::fromLocal8Bit(e.what()), false};
    } catch (...) {
        reply.error = RpcErrorInfo{QStringLiteral("Exception"), QStringLiteral("Unknown error in %1").arg(request.call), false};
    }
    if (turn && !turn->decided) {
        // Whatever it answered, a call stopped by its turn's end answers again from a reader.
        turn->handedOff = turn->handedOff || turn->stop->load();
        turn->decided = true;
        if (turn->handedOff)
            return reply;
    }
    if (reply.error) {
        reply.result = QJsonValue();
        reply.resultText = RpcJsonText();
        reply.resultInParts = false;
        reply.out = QJsonArray();
        if (onError) {
            try {
                onError(session, request, *reply.error);
            } catch (...) {
                // A failing hook must not cost the caller the reply.
            }
        }
    }
    return reply;
}
