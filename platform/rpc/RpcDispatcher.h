#pragma once
// The server's dispatcher: one registry of named methods, served for every
// transport on ONE worker thread (the database thread), one call at a time, in
// the order the calls arrive; a session's calls therefore run in order. The
// network stays on the event loop of the thread that owns the transports.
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

#include "RpcMessage.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <unordered_map>

#include <QHash>

class QThread;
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

    // Worker thread only, as everything below.
    //
    // The reply of the call being served goes out `delay` later, and the
    // session's later calls wait until it has gone. For an answer that must
    // cost its caller time and nobody else (a failed login): the worker serves
    // the other sessions meanwhile. The longest of several delays holds.
    void delayReply(std::chrono::milliseconds delay) { m_replyDelay = std::max(m_replyDelay, delay); }

    // The state made by the dispatcher's factory, created on the first use.
    RpcSessionState& state();
    template <class T> T& state()
    {
        if (auto* p = dynamic_cast<T*>(&state()))
            return *p;
        throw ERpcError(QStringLiteral("The session state has an unexpected type"));
    }
    bool hasState() const { return m_state != nullptr; }

    bool isEnded() const { return m_ended.load(); }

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
    std::atomic<bool> m_ended{false};
    // The worker's side of delayReply: while held, the session's calls queue here.
    std::chrono::milliseconds m_replyDelay{0};
    bool m_held = false;
    std::deque<std::function<void()>> m_waiting;
};

// Delivers a reply from the worker to an object of a network thread. The owner
// detaches it before the object dies; a reply that comes later is dropped.
class RpcReplyRoute {
public:
    explicit RpcReplyRoute(QObject* target) : m_target(target) {}
    void detach();
    // Runs fn on the target's thread, unless the route was detached.
    void post(std::function<void()> fn);

private:
    QMutex m_mutex;
    QObject* m_target;
};

class RpcDispatcher {
public:
    enum Access {
        LoginRequired,  // answers ENotAuthenticated until the session is authenticated
        BeforeLogin,    // open to a session that has not logged in
    };
    using Handler = std::function<RpcResult(RpcSession& session, const RpcValues& args)>;
    using StateFactory = std::function<std::unique_ptr<RpcSessionState>(RpcSession& session)>;
    using Logger = std::function<void(const QString& line)>;
    using CallHook = std::function<void(RpcSession& session, const RpcRequest& request)>;
    using ErrorHook = std::function<void(RpcSession& session, const RpcRequest& request, RpcErrorInfo& error)>;

    // Starts the worker thread.
    RpcDispatcher();
    // Ends every session (their states are freed on the worker), then stops the
    // worker. Transports and in-process channels must be gone by then.
    ~RpcDispatcher();

    RpcDispatcher(const RpcDispatcher&) = delete;
    RpcDispatcher& operator=(const RpcDispatcher&) = delete;

    // Registration and setup belong to start-up, before the transports listen.
    void registerMethod(const QString& call, Handler handler, Access access = LoginRequired);
    bool hasMethod(const QString& call) const;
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
    // Runs fn on the worker and waits for it; an exception of fn is rethrown here.
    void runOnWorker(const std::function<void()>& fn);

    // Sessions, for transports.
    std::shared_ptr<RpcSession> openSession(const QString& transport, const QString& peer);
    // Marks the session ended and frees its state on the worker after the calls
    // already queued. Safe to call twice.
    void endSession(const std::shared_ptr<RpcSession>& session);
    int sessionCount() const;

    // Queues the call; `done` runs on the route's thread with the reply.
    void submit(const std::shared_ptr<RpcSession>& session, RpcRequest request,
                const std::shared_ptr<RpcReplyRoute>& route, std::function<void(RpcReply&&)> done);
    // Runs the call on the worker and waits for it (the in-process channel).
    // Throws ERpcConnectionError when it takes longer than timeoutMs.
    RpcReply callBlocking(const std::shared_ptr<RpcSession>& session, const RpcRequest& request, int timeoutMs);

    // Serves one call on the calling thread (the worker): the login gate, the
    // lookup, the handler, the error reply. Never throws. A delay the handler
    // asked for (RpcSession::delayReply) is left to the caller.
    RpcReply execute(RpcSession& session, const RpcRequest& request);

private:
    friend class RpcSession;
    struct Method {
        Handler handler;
        Access access;
    };
    void post(std::function<void()> fn);
    std::unique_ptr<RpcSessionState> makeState(RpcSession& session);
    // On the worker: executes the call and hands its reply to deliver, in the
    // session's order and after the delay its handler asked for.
    void serve(const std::shared_ptr<RpcSession>& session, const std::shared_ptr<const RpcRequest>& request,
               std::function<void(RpcReply&&)> deliver);

    QThread* m_thread = nullptr;
    QObject* m_workerObject = nullptr;  // lives on m_thread; receives the queued calls

    mutable QMutex m_mutex;
    QHash<QString, std::shared_ptr<const Method>> m_methods;
    StateFactory m_stateFactory;
    Logger m_logger;
    CallHook m_beforeCall;
    ErrorHook m_onError;
    std::unordered_map<quint64, std::shared_ptr<RpcSession>> m_sessions;
    quint64 m_nextSessionId = 1;
};
