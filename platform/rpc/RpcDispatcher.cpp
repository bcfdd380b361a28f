#include "RpcDispatcher.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <new>

RpcSessionState& RpcSession::state()
{
    if (!m_state)
        m_state = m_dispatcher->makeState(*this);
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
    if (m_target)
        QMetaObject::invokeMethod(m_target, std::move(fn), Qt::QueuedConnection);
}

RpcDispatcher::RpcDispatcher()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("RPC worker"));
    m_workerObject = new QObject;
    m_workerObject->moveToThread(m_thread);
    m_thread->start();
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
    // The posted frees run before the quit: the event queue is in order.
    QMetaObject::invokeMethod(m_workerObject, [thread = m_thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread->wait();
    delete m_workerObject;
    delete m_thread;
}

void RpcDispatcher::registerMethod(const QString& call, Handler handler, Access access)
{
    QMutexLocker lock(&m_mutex);
    m_methods.insert(call, std::make_shared<const Method>(Method{std::move(handler), access}));
}

bool RpcDispatcher::hasMethod(const QString& call) const
{
    QMutexLocker lock(&m_mutex);
    return m_methods.contains(call);
}

QStringList RpcDispatcher::methodNames() const
{
    QMutexLocker lock(&m_mutex);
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
    QMutexLocker lock(&m_mutex);
    m_beforeCall = std::move(before);
    m_onError = std::move(onError);
}

bool RpcDispatcher::isWorkerThread() const
{
    return QThread::currentThread() == m_thread;
}

void RpcDispatcher::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(m_workerObject, std::move(fn), Qt::QueuedConnection);
}

void RpcDispatcher::runOnWorker(const std::function<void()>& fn)
{
    if (isWorkerThread()) {
        fn();
        return;
    }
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
    // Freed on the worker, after the calls of the session already queued there.
    post([session] { session->m_state.reset(); });
}

int RpcDispatcher::sessionCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_sessions.size());
}

void RpcDispatcher::submit(const std::shared_ptr<RpcSession>& session, RpcRequest request,
                           const std::shared_ptr<RpcReplyRoute>& route, std::function<void(RpcReply&&)> done)
{
    auto req = std::make_shared<const RpcRequest>(std::move(request));
    auto callback = std::make_shared<std::function<void(RpcReply&&)>>(std::move(done));
    post([this, session, req, route, callback] {
        serve(session, req, [route, callback](RpcReply&& r) {
            auto reply = std::make_shared<RpcReply>(std::move(r));
            route->post([reply, callback] { (*callback)(std::move(*reply)); });
        });
    });
}

void RpcDispatcher::serve(const std::shared_ptr<RpcSession>& session, const std::shared_ptr<const RpcRequest>& request,
                          std::function<void(RpcReply&&)> deliver)
{
    if (session->m_held) {
        session->m_waiting.push_back([this, session, request, deliver = std::move(deliver)]() mutable {
            serve(session, request, std::move(deliver));
        });
        return;
    }
    RpcReply reply = execute(*session, *request);
    const auto delay = std::exchange(session->m_replyDelay, std::chrono::milliseconds(0));
    if (delay.count() <= 0) {
        deliver(std::move(reply));
        return;
    }
    // The reply is handed on from the worker when the delay is over, and only
    // then the calls that came meanwhile run: the replies keep their order.
    session->m_held = true;
    auto held = std::make_shared<RpcReply>(std::move(reply));
    QTimer::singleShot(delay, m_workerObject, [session, held, deliver = std::move(deliver)] {
        deliver(std::move(*held));
        session->m_held = false;
        while (!session->m_held && !session->m_waiting.empty()) {
            auto next = std::move(session->m_waiting.front());
            session->m_waiting.pop_front();
            next();
        }
    });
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
    post([this, session, req, promise] {
        serve(session, req, [promise](RpcReply&& reply) { promise->set_value(std::move(reply)); });
    });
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
        QMutexLocker lock(&m_mutex);
        beforeCall = m_beforeCall;
        onError = m_onError;
        method = m_methods.value(request.call);
    }
    try {
        if (session.isEnded())
            throw ERpcError(QStringLiteral("The session has ended"));
        if (!method)
            throw ERpcError(QStringLiteral("Unknown method %1").arg(request.call));
        if (method->access == LoginRequired && !session.isAuthenticated())
            throw ENotAuthenticated(QStringLiteral("Not logged in: %1 needs a logged-in session").arg(request.call));
        if (beforeCall)
            beforeCall(session, request);
        RpcResult result = method->handler(session, RpcValues(request.args, request.call));
        reply.result = std::move(result.result);
        reply.resultText = std::move(result.resultText);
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
    if (reply.error) {
        reply.result = QJsonValue();
        reply.resultText = RpcJsonText();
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
