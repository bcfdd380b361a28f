#pragma once
// A relay between a client and a server on loopback, on a thread of its own
// (a workstation's calls block their thread), for tests that come between the
// two: Cut() drops every relayed connection and refuses new ones, Restore()
// accepts again on the same port; captured() is every byte that went either
// way, as someone on the network would see it.

#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>

namespace ServerTestSupport {

class LoopbackRelay {
public:
    explicit LoopbackRelay(quint16 upstream) : m_upstream(upstream)
    {
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        run([this] { listen(0); });
    }
    ~LoopbackRelay()
    {
        run([this] {
            cutAll();
            delete m_context;
        });
        m_thread.quit();
        m_thread.wait();
    }
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    quint16 port() const { return m_port; }
    void Cut() { run([this] { cutAll(); }); }
    void Restore() { run([this] { listen(m_port); }); }
    QByteArray captured() const
    {
        QMutexLocker lock(&m_mutex);
        return m_captured;
    }

private:
    void run(const std::function<void()>& fn) { QMetaObject::invokeMethod(m_context, fn, Qt::BlockingQueuedConnection); }
    void listen(quint16 port)
    {
        m_server = new QTcpServer(m_context);
        m_server->listen(QHostAddress::LocalHost, port);
        m_port = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
            while (QTcpSocket* client = m_server->nextPendingConnection())
                relay(client);
        });
    }
    void pass(QTcpSocket* from, QTcpSocket* to)
    {
        const QByteArray bytes = from->readAll();
        {
            QMutexLocker lock(&m_mutex);
            m_captured += bytes;
        }
        to->write(bytes);
    }
    void relay(QTcpSocket* client)
    {
        client->setParent(m_context);
        auto* server = new QTcpSocket(m_context);
        m_sockets << client << server;
        QObject::connect(server, &QTcpSocket::connected, client, [this, client, server] {
            QObject::connect(client, &QTcpSocket::readyRead, server, [this, client, server] { pass(client, server); });
            pass(client, server);
        });
        QObject::connect(server, &QTcpSocket::readyRead, client, [this, client, server] { pass(server, client); });
        QObject::connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
        QObject::connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        server->connectToHost(QHostAddress::LocalHost, m_upstream);
    }
    void cutAll()
    {
        delete m_server;
        m_server = nullptr;
        for (const QPointer<QTcpSocket>& s : std::as_const(m_sockets))
            if (s) {
                s->abort();
                delete s.data();
            }
        m_sockets.clear();
    }

    quint16 m_upstream;
    quint16 m_port = 0;
    QThread m_thread;
    QObject* m_context = nullptr;
    QTcpServer* m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_sockets;
    mutable QMutex m_mutex;
    QByteArray m_captured;
};

} // namespace ServerTestSupport
