/*
 * Builds the transports on a worker thread and lets other threads reach them through calls queued
 * to an object living there. The constructor blocks until both listen or one throws, and run()
 * waits in the same way, a promise bringing the result or the exception back. stop() tears
 * everything down on the worker before joining it. Calling run() or stop() from the worker itself
 * would block forever, because the queued call needs the event loop that the caller is holding up.
 */
#include "RpcNetworkThread.h"

#include "RpcEventDispatcher.h"
#include "RpcHttpTransport.h"
#include "RpcTcpTransport.h"

#include <QThread>

#include <future>

RpcNetworkThread::RpcNetworkThread(RpcDispatcher& dispatcher) : RpcNetworkThread(dispatcher, Options()) {}

RpcNetworkThread::RpcNetworkThread(RpcDispatcher& dispatcher, const Options& options)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("RPC network"));
    // An event dispatcher can be installed only before the thread starts.
    m_thread->setEventDispatcher(new RpcEventDispatcher);
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
    try {
        std::promise<void> done;
        QMetaObject::invokeMethod(m_context, [&] {
            try {
                m_tcp = new RpcTcpTransport(dispatcher, m_context);
                m_tcp->setLimits(options.limits);
                m_tcp->setMaxFrameSize(options.maxMessageSize);
                if (options.tls)
                    m_tcp->setTls(*options.tls);
                m_tcp->listen(options.address, options.tcpPort);
                // Read after listening: with a requested port of 0 the real one is known only now.
                m_tcpPort = m_tcp->port();
                if (options.http) {
                    m_http = new RpcHttpTransport(dispatcher, m_context);
                    m_http->setPath(options.httpPath);
                    m_http->setSessionIdleTimeout(options.idleTimeout);
                    m_http->setLimits(options.limits);
                    m_http->setMaxBodySize(options.maxMessageSize);
                    if (options.tls)
                        m_http->setTls(*options.tls);
                    m_http->listen(options.address, options.httpPort);
                    m_httpPort = m_http->port();
                }
                done.set_value();
            } catch (...) {
                // An exception must not escape into the event loop, so the waiting thread gets it.
                done.set_exception(std::current_exception());
            }
        }, Qt::QueuedConnection);
        done.get_future().get();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the thread is ended here.
        stop();
        throw;
    }
}

RpcNetworkThread::~RpcNetworkThread()
{
    stop();
}

void RpcNetworkThread::stop()
{
    if (!m_thread)
        return;
    // The transports die on their own thread; so does the context.
    QMetaObject::invokeMethod(m_context, [this] {
        delete m_context;
        m_context = nullptr;
        m_tcp = nullptr;
        m_http = nullptr;
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    // Destroying a QThread that is still running aborts the program.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void RpcNetworkThread::run(const std::function<void(RpcTcpTransport&, RpcHttpTransport*)>& fn)
{
    if (!m_tcp)
        return;
    std::promise<void> done;
    QMetaObject::invokeMethod(m_context, [&] {
        try {
            fn(*m_tcp, m_http);
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    }, Qt::QueuedConnection);
    done.get_future().get();
}
