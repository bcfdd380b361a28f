#pragma once
// The server's dispatcher: one registry of named methods, served for every
// transport. Calls run on ONE writer thread (the database thread, "the
// worker"), one at a time, in the order they arrive; a method registered as
// ReadOnly may run instead on one of a few reader threads (startReaders), in
// parallel with the writer and with each other. Whatever thread serves them,
// a session's calls run one after another, in the order they came: the next
// call of a session starts only when its previous one has ended and its reply
// was handed on. The network lives on threads of its own (networkHome), which
// run no write and no long read: a call waits only for the calls of its own
// session (and for the writer or a reader to be free), and for another
// session's call that shares its network thread one short turn at most (see
// NetworkTurnMs below).
//
//   RpcDispatcher d;
//   d.setSessionStateFactory([](RpcSession&) { return std::make_unique<MySessionState>(); });
//   d.registerMethod("TMethodAdmin.GetVersion", [](RpcSession&, const RpcValues& args) {
//       args.expectCount(0);
//       return RpcResult(QStringLiteral("4.0.2"));
//   }, RpcDispatcher::BeforeLogin);
//   d.registerMethod("TUserSecurity.Login_User", [](RpcSession& s, const RpcValues& args) {
//       const bool ok = ...;
//       s.setAuthenticated(ok);
//       return RpcResult(ok);
//   }, RpcDispatcher::BeforeLogin);
//
// A handler that throws gives an error reply with the exception's class name
// (Exception::className()) and message; EAbort sets the abort flag.
//
// ReadOnly is a promise of the method's: it writes nothing, needs no
// transaction of the session's, and touches only the session's own state and
// what is safe from several threads (the reader thread's own database
// connection, guarded caches). A method not marked runs on the writer, so
// that anything unmarked is as safe as before. A session's first call runs on
// the writer whatever it is, so its state is made there.
//
// A read that arrives on a network thread for a session with nothing else
// running runs there first, for a short turn (NetworkTurnMs): most reads are
// over long before it, and cost no hand-over to a reader and back (two
// wake-ups of sleeping threads, most of a short call's price). One that runs
// past it is stopped as if its client had gone (the call's limits watch that
// flag), its reply dropped, and run again from its start on a reader: a read
// writes nothing, so running it twice is running it once. So a runaway read
// holds the other connections of its network thread one turn at most. What
// cannot be taken back (a piece of a result in parts sent, a wait for the
// writer) is never done on such a turn: the call is handed to a reader first.
//
// The readers are shared out among accounts (RpcSession::setAccount: the user
// a session logged in as): the reads wait in one queue, taken in order by
// whichever reader is free, and an account's reads hold at most
// maxReadsPerAccount() readers at once (its further reads wait their turn), so
// that one user's long reads, however many sessions send them, leave readers
// to the others.
//
// The writer's queue has a clock (writerWaitingSince): since when the oldest
// step waiting for the writer has waited. A call on the writer may be held to
// it (SqlCallLimits::Limits::othersWaitingSince), so that the writer's time
// is one budget for everybody: however many long calls are queued, the
// others wait about one call's share in all.
//
// OwnThread is for slow work that is not database work (a password's hash): the
// handler runs on a pool of threads of its own (one per core), neither the writer
// nor a reader, and does its database work in short pieces through runOnWorker, so
// that neither the writes nor the reads of other sessions wait for it. (Its
// session's state is made on the writer first.) While they wait for a thread
// they are taken in the order they came, unless the oldest has waited more
// than OwnThreadBacklogMs: then the newest goes first, except a call still
// waited for after OwnThreadPatientMs (see takeOwnThreadStep).

#include "RpcMessage.h"

#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include <QHash>

class QThread;
class QThreadPool;
class RpcDispatcher;

// Per-session state of the server (for instance its TMethodAdmin and
// TUserSecurity instances). Created by the server's factory on first use, on the
// worker thread; destroyed there when the session ends.
class RpcSessionState {
public:
    virtual ~RpcSessionState() = default;
};

class RpcSession {
public:
    quint64 id() const { return m_id; }
    const QString& transport() const { return m_transport; }   // "tcp", "http", "in-process"
    const QString& peer() const { return m_peer; }             // "127.0.0.1:40112"

    // Set on the worker; the transports read it to choose the limits of the
    // session's next message.
    bool isAuthenticated() const { return m_authenticated.load(); }
    void setAuthenticated(bool on) { m_authenticated = on; }

    // On the thread serving the session's call, as everything below.
    //
    // The reply of the call being served goes out `delay` later, and the
    // session's later calls wait until it has gone. For an answer that must
    // cost its caller time and nobody else (a failed login): the worker serves
    // the other sessions meanwhile. The longest of several delays holds.
    void delayReply(std::chrono::milliseconds delay) { m_replyDelay = std::max(m_replyDelay, delay); }

    // The state made by the dispatcher's factory, created on the first use
    // (the session's first call runs on the writer, so it is made there).
    RpcSessionState& state();
    template <class T> T& state()
    {
        if (auto* p = dynamic_cast<T*>(&state()))
            return *p;
        throw ERpcError(QStringLiteral("The session state has an unexpected type"));
    }
    bool hasState() const { return m_hasState.load(); }

    bool isEnded() const { return m_ended.load(); }
    // The same, as a flag a running call may watch (it outlives the session's
    // calls: a call holds its session).
    const std::atomic<bool>& endedFlag() const { return m_ended; }
    // Set once the client of the call being served has gone: the session
    // ended (a TCP connection closing ends it), or the connection that
    // carried the request closed (over HTTP a session outlives its
    // connections). On the thread serving the call; it outlives the call.
    const std::atomic<bool>& callGoneFlag() const { return m_callGone ? *m_callGone : m_ended; }
    bool callGone() const { return m_ended.load() || (m_callGone && m_callGone->load()); }

    // The account the session acts for (the server's user id once logged in;
    // 0: the session counts as an account of its own). The readers are
    // shared out among accounts.
    void setAccount(qint64 account) { m_account = account; }
    qint64 account() const { return m_account.load(); }

private:
    friend class RpcDispatcher;
    RpcSession(RpcDispatcher* dispatcher, quint64 id, QString transport, QString peer)
        : m_dispatcher(dispatcher), m_id(id), m_transport(std::move(transport)), m_peer(std::move(peer)) {}

    RpcDispatcher* m_dispatcher;
    const quint64 m_id;
    const QString m_transport;
    const QString m_peer;
    std::atomic<bool> m_authenticated{false};
    std::unique_ptr<RpcSessionState> m_state;
    std::atomic<bool> m_hasState{false};
    std::atomic<bool> m_ended{false};
    std::atomic<qint64> m_account{0};
    // The closing of the connection of the call being served (its request's).
    std::shared_ptr<const std::atomic<bool>> m_callGone;
    // Asked for by the call being served (delayReply).
    std::chrono::milliseconds m_replyDelay{0};

    // The session's steps (its calls, and the freeing of its state at the
    // end), one at a time: while one runs, or its reply is held back, the
    // next wait here.
    struct Step {
        int execution = 0;             // RpcDispatcher::Execution: where it may run
        bool large = false;            // a large request's: off the connections' threads
        std::function<void()> run;     // ends by calling RpcDispatcher::stepDone
    };
    std::mutex m_stepMutex;
    bool m_busy = false;
    std::deque<Step> m_steps;
};

// Delivers a reply from the worker to an object of a network thread. The owner
// detaches it before the object dies; a reply that comes later is dropped.
// Replies are handed over in the order they were posted: a session's calls
// end in the order they came, so its replies leave in that order too.
class RpcReplyRoute : public std::enable_shared_from_this<RpcReplyRoute> {
public:
    // direct: a reply that comes on the target's own thread (a call a reader
    // ran where its connection lives) is handed over at once, not queued,
    // unless replies posted before it are still on their way (then it queues
    // behind them); the target must accept it while it is submitting. Such a
    // route must be owned by a shared_ptr.
    explicit RpcReplyRoute(QObject* target, bool direct = false) : m_target(target), m_direct(direct) {}
    void detach();
    // Runs fn on the target's thread, unless the route was detached.
    void post(std::function<void()> fn);

private:
    QMutex m_mutex;
    QObject* m_target;
    const bool m_direct;
    int m_queued = 0;  // posted, not yet handed over (under m_mutex)
};

class RpcDispatcher {
public:
    enum Access {
        LoginRequired,  // answers ENotAuthenticated until the session is authenticated
        BeforeLogin,    // open to a session that has not logged in
    };
    enum Execution {
        Writer,     // on the writer thread (the default)
        ReadOnly,   // may run on a reader thread (see above)
        OwnThread,  // on a thread of the dispatcher's pool (see above)
    };
    using Handler = std::function<RpcResult(RpcSession& session, const RpcValues& args)>;
    using StateFactory = std::function<std::unique_ptr<RpcSessionState>(RpcSession& session)>;
    using Logger = std::function<void(const QString& line)>;
    using CallHook = std::function<void(RpcSession& session, const RpcRequest& request)>;
    using ErrorHook = std::function<void(RpcSession& session, const RpcRequest& request, RpcErrorInfo& error)>;

    // Starts the worker thread.
    RpcDispatcher();
    // Ends every session (their states are freed on the worker), waits for the
    // steps of every session to end, then stops the readers and the worker.
    // Transports and in-process channels must be gone by then.
    ~RpcDispatcher();

    RpcDispatcher(const RpcDispatcher&) = delete;
    RpcDispatcher& operator=(const RpcDispatcher&) = delete;

    // Registration and setup belong to start-up, before the transports listen.
    void registerMethod(const QString& call, Handler handler, Access access = LoginRequired,
                        Execution execution = Writer);
    bool hasMethod(const QString& call) const;
    bool isReadOnly(const QString& call) const;
    // Writer for a call that is not registered.
    Execution executionOf(const QString& call) const;
    QStringList methodNames() const;
    void setSessionStateFactory(StateFactory factory);
    // Where the transports report what they did to misbehaving peers (closed
    // connections, expired sessions). Called on a network thread.
    void setLogger(Logger logger);
    void log(const QString& line) const;
    // Run on the worker: `before` as a handler starts, `onError` for every call
    // that fails (the gate and unknown methods included), free to change the
    // error reply (to log it, or to put in the text that the server's message
    // presenter kept for the call).
    void setCallHooks(CallHook before, ErrorHook onError);

    // The worker ("database") thread; run start-up work there with runOnWorker.
    QThread* workerThread() const { return m_thread; }
    bool isWorkerThread() const;

    // Starts `count` reader threads for the ReadOnly methods (none: they run
    // on the writer), and as many network threads for the transports'
    // connections (networkHome). `started` runs on each reader as it starts,
    // `stopping` as it ends (to open and close what the thread owns). Once,
    // at start-up, before the transports listen.
    //
    // The network threads serve no write and no long read: a write goes to
    // the writer, a read runs there for a short turn at most and past it on a
    // reader (each network thread opens what a reader opens: `started` and
    // `stopping` run there too). So a long read holds its reader and nothing
    // else; the connections are read, and the replies written, whatever the
    // calls do.
    using ReaderHook = std::function<void()>;
    void startReaders(int count, ReaderHook started = {}, ReaderHook stopping = {});
    // Lets the readers finish what they were given and ends them (each runs
    // `stopping`), and the network threads; from then on every call runs on
    // the writer. The transports must be closed first. Safe to call twice.
    void stopReaders();
    int readerCount() const { return m_readerCount.load(); }
    // Whether the calling thread is a reader thread (of any dispatcher).
    static bool isReaderThread();
    // How many readers one account's reads may hold at once: half of them
    // (at least one), so that one user's long reads leave the others theirs.
    int maxReadsPerAccount() const;
    // The writer's queue: since when the oldest step waiting for the writer
    // (a call, a piece of work given with runOnWorker) has waited, in
    // milliseconds of std::chrono::steady_clock; 0 while none waits.
    const std::atomic<qint64>& writerWaitingSince() const { return m_writerWaitingSince; }
    // The name of the call being served on this thread (empty outside one).
    static QString currentCall();
    // How long a read may run on the network thread it arrived on before it
    // is stopped and handed to a reader (see above).
    static constexpr int NetworkTurnMs = 20;
    // Whether the calling thread runs a read on a network thread's turn.
    static bool onNetworkTurn();
    // Ends the network thread's turn of the read running on this thread: it
    // is to stop, and runs again on a reader. For what a read must not do
    // where connections live (send a piece of its result, wait for the
    // writer); the caller then throws. False off such a turn (nothing done).
    static bool handOffNetworkTurn();
    // How many reads were run again on a reader after their turn on a
    // network thread (for tests and benches).
    quint64 handedOffReads() const { return m_handedOff.load(); }
    // How many calls of OwnThread methods may run at once.
    int ownThreadCount() const;
    // How long the oldest waiting OwnThread call may have waited before the
    // newest are taken first.
    static constexpr int OwnThreadBacklogMs = 1000;
    // A step still waited for this long after it came (its session has not
    // ended) goes before the newest: a workstation coming back gives its
    // connect and login 3 s, so the one that still waits is a person at the
    // login window.
    static constexpr int OwnThreadPatientMs = 4000;
    // An object on one of the network threads, in turn, for a network
    // connection to live on; nullptr without readers (the connection stays
    // where it is).
    QObject* networkHome();
    // Large requests (RpcRequest::large) are decoded, and served when they
    // only read, on threads of their own: readers as the others (each with its
    // own connection, the same hooks), where no network connection lives, so
    // that decoding or reading tens of megabytes holds no other connection's
    // call. startReaders starts LargeRequestThreads of them beside the readers.
    static constexpr int LargeRequestThreads = 2;
    // Runs fn on one of those threads, in turn (a request decoded there and
    // submitted from there is served there when it only reads); false without
    // readers (then fn is not run).
    bool runOffNetwork(std::function<void()> fn);
    // Whether there are such threads (readers were started).
    bool runsOffNetwork() const;
    // Runs fn on the worker and waits for it; an exception of fn is rethrown here.
    void runOnWorker(const std::function<void()>& fn);
    // The same for the server's own work that may wait behind any call (a
    // look whether something needs doing): its wait is not on the writer
    // queue's clock, so no call is stopped early for it.
    void runOnWorkerInBackground(const std::function<void()>& fn);
    // Runs fn on every reader, behind what each was given, and waits at most
    // timeoutMs for them all (an exception of fn is dropped). True when every
    // reader ran it in time; those that did not still run it later. Never
    // from the worker or a reader: a reader may be waiting for the worker.
    bool runOnEachReader(const std::function<void()>& fn, int timeoutMs);
    // The same on every network thread (where the connections live).
    bool runOnEachNetworkThread(const std::function<void()>& fn, int timeoutMs);

    // Sessions, for transports.
    std::shared_ptr<RpcSession> openSession(const QString& transport, const QString& peer);
    // Marks the session ended and frees its state on the worker after the calls
    // already queued (and the one running, on whichever thread). Safe to call twice.
    void endSession(const std::shared_ptr<RpcSession>& session);
    int sessionCount() const;
    // Logs every session out: their next calls answer ENotAuthenticated until
    // they log in again (a client that recovers its session then does).
    // Answers how many were logged in. Calls running meanwhile run on.
    int signOutAll();

    // Queues the call behind the session's earlier ones; `done` runs on the
    // route's thread with the reply.
    void submit(const std::shared_ptr<RpcSession>& session, RpcRequest request,
                const std::shared_ptr<RpcReplyRoute>& route, std::function<void(RpcReply&&)> done);
    // Runs the call as submit does and waits for it (the in-process channel).
    // Throws ERpcConnectionError when it takes longer than timeoutMs.
    RpcReply callBlocking(const std::shared_ptr<RpcSession>& session, const RpcRequest& request, int timeoutMs);

    // Serves one call on the calling thread (the worker, or a reader for a
    // ReadOnly method): the login gate, the lookup, the handler, the error
    // reply. Never throws. A delay the handler asked for
    // (RpcSession::delayReply) is left to the caller.
    RpcReply execute(RpcSession& session, const RpcRequest& request);

private:
    friend class RpcSession;
    struct Method {
        Handler handler;
        Access access;
        Execution execution;
    };
    void post(std::function<void()> fn, bool counted = true);
    std::unique_ptr<RpcSessionState> makeState(RpcSession& session);
    // A step of the session: started at once when none of it runs, else
    // after those before it.
    void schedule(const std::shared_ptr<RpcSession>& session, RpcSession::Step step);
    // mayRunHere: a call as it arrives, which a thread of the large requests
    // (where it was decoded) runs at once.
    void start(const std::shared_ptr<RpcSession>& session, RpcSession::Step step, bool mayRunHere);
    // Runs a read where it arrived (a network thread) for a turn of
    // NetworkTurnMs; true when it was served there, false when it is to run
    // again elsewhere (run is kept for it).
    bool runNetworkTurn(std::function<void()>& run);
    // The thread that stops reads past their turn on the network threads.
    void watchNetworkTurns();
    // Queues an OwnThread step for the pool; each one queued gives the pool one
    // turn of takeOwnThreadStep.
    void queueOwnThreadStep(const std::shared_ptr<RpcSession>& session, std::function<void()> run);
    void takeOwnThreadStep();
    // Queues a ReadOnly step of the account for the readers; false without
    // readers (then the step is left to the caller).
    bool queueRead(qint64 account, std::function<void()>& run);
    // On a reader: takes the first read whose account may have one more, runs
    // it, and asks for the next; with none left, the reader waits to be given one.
    void takeRead(QObject* reader);
    // Queues fn on a thread of the large requests (the calling one, when it is
    // one); false without them.
    bool postToLargeThread(std::function<void()>& fn);
    // The end of the session's running step: its next one starts.
    void stepDone(const std::shared_ptr<RpcSession>& session);
    // Queues the call as the session's next step; deliver receives the reply
    // on the thread that served it, after the delay the handler asked for.
    void serve(const std::shared_ptr<RpcSession>& session, const std::shared_ptr<const RpcRequest>& request,
               std::function<void(RpcReply&&)> deliver);

    QThread* m_thread = nullptr;
    QObject* m_workerObject = nullptr;  // lives on m_thread; receives the queued calls
    QThreadPool* m_pool = nullptr;      // the OwnThread methods' threads
    struct OwnThreadStep {
        std::chrono::steady_clock::time_point queued;
        std::shared_ptr<RpcSession> session;
        std::function<void()> run;
    };
    std::mutex m_ownMutex;
    std::deque<OwnThreadStep> m_ownSteps;  // waiting for a thread of the pool, oldest first

    mutable QMutex m_mutex;  // the factory, the logger, the sessions
    StateFactory m_stateFactory;
    Logger m_logger;
    // The registry and the hooks: read by every call on every thread.
    mutable QReadWriteLock m_registryLock;
    QHash<QString, std::shared_ptr<const Method>> m_methods;
    CallHook m_beforeCall;
    ErrorHook m_onError;
    std::unordered_map<quint64, std::shared_ptr<RpcSession>> m_sessions;
    quint64 m_nextSessionId = 1;

    // Sessions with a step running or waiting; the destructor waits for none.
    std::mutex m_busyMutex;
    std::condition_variable m_idle;
    std::atomic<int> m_busySessions{0};

    // The reader threads and an object on each to post to; the network
    // threads likewise.
    mutable std::mutex m_readerMutex;
    ReaderHook m_readerStopping;
    std::vector<QThread*> m_readerThreads;
    std::vector<QObject*> m_readerObjects;
    std::vector<QThread*> m_networkThreads;
    std::vector<QObject*> m_networkObjects;
    size_t m_nextHome = 0;
    // The reads waiting for a reader, in order, and what takes them.
    struct ReadStep {
        qint64 account = 0;
        std::function<void()> run;
    };
    mutable std::mutex m_readMutex;
    bool m_readsOpen = false;                // the readers take reads
    std::deque<ReadStep> m_reads;
    std::unordered_map<qint64, int> m_readsRunning;  // per account
    std::vector<QObject*> m_idleReaders;     // readers waiting to be given a read
    int m_readsPerAccount = 1;
    // The steps waiting for the writer, by the time each was posted.
    std::mutex m_writerQueueMutex;
    std::multiset<qint64> m_writerQueue;
    std::atomic<qint64> m_writerWaitingSince{0};
    // The large requests' threads (readers where no connection lives).
    std::vector<QThread*> m_largeThreads;
    std::vector<QObject*> m_largeObjects;
    size_t m_nextLarge = 0;
    std::atomic<int> m_readerCount{0};
    // The turns of reads on the network threads: one slot per network
    // thread, and a thread that stops a read past its turn. It sleeps while
    // no turn was taken since its last look.
    struct NetworkTurn {
        std::atomic<qint64> startedMs{0};  // 0: no read on a turn here
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    };
    std::vector<std::unique_ptr<NetworkTurn>> m_turns;
    std::atomic<quint64> m_turnsTaken{0};
    std::atomic<bool> m_turnWatchAsleep{false};
    std::atomic<bool> m_turnWatchEnd{false};
    std::mutex m_turnWatchMutex;
    std::condition_variable m_turnWatchWake;
    std::unique_ptr<std::thread> m_turnWatch;
    std::atomic<quint64> m_handedOff{0};
};
