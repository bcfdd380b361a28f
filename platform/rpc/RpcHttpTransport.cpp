#include "RpcHttpTransport.h"

#include "RpcNetwork.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

// QHttpServer reads a whole request into memory before it calls the route. This
// socket counts what arrived since the last request reached the route, so that
// an endless body closes the connection instead of filling the server's memory.
class RpcHttpSocket : public QTcpSocket {
public:
    using QTcpSocket::QTcpSocket;
    qint64 received = 0;
};

class RpcHttpTcpServer : public QTcpServer {
public:
    explicit RpcHttpTcpServer(RpcHttpTransport* owner) : QTcpServer(owner), m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new RpcHttpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Connected before QHttpServer connects its own slot, so this runs first
        // and sees the bytes before the parser takes them.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            socket->received += socket->bytesAvailable();
            // Room for the request line and headers on top of the body.
            if (socket->received > m_owner->maxBodySize() + HeaderAllowance) {
                m_owner->m_dispatcher.log(QStringLiteral("RPC: closed the HTTP connection of %1: a request over the limit of %2 bytes")
                                              .arg(RpcNetwork::peerName(*socket)).arg(m_owner->maxBodySize()));
                QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
            }
        });
        addPendingConnection(socket);
    }

private:
    static constexpr qint64 HeaderAllowance = 64 * 1024;
    RpcHttpTransport* m_owner;
};

namespace RpcHttpTransportImpl {

// The responder of a request whose reply comes later from the worker. The
// socket may be gone by then (the client hung up); then the reply is dropped.
struct PendingReply {
    explicit PendingReply(QHttpServerResponder&& r) : responder(std::move(r)), socket(responder.socket()) {}
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
};

// A reply over the message limit would be refused by the client, which closes
// the connection: the caller gets an error naming the size instead, and the
// session goes on.
void writeReply(PendingReply& pending, const RpcReply& reply, const QByteArray& token, const QString& call,
                qint64 limit, const RpcDispatcher& dispatcher)
{
    if (!pending.socket || pending.socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray body = RpcCodec::encodeReply(reply);
    if (body.size() > limit) {
        dispatcher.log(QStringLiteral("RPC: the result of %1 for %2 was not sent: %3 bytes, over the limit of %4 bytes")
                           .arg(call, RpcNetwork::peerName(*pending.socket)).arg(body.size()).arg(limit));
        body = RpcCodec::encodeReply(RpcCodec::tooLargeReply(reply, call, body.size(), limit));
    }
    if (token.isEmpty())
        pending.responder.write(body, {{"Content-Type", "application/json"}}, QHttpServerResponder::StatusCode::Ok);
    else
        pending.responder.write(body, {{"Content-Type", "application/json"}, {RpcHttpTransport::SessionHeader, token}},
                                QHttpServerResponder::StatusCode::Ok);
}

} // namespace RpcHttpTransportImpl

RpcHttpTransport::RpcHttpTransport(RpcDispatcher& dispatcher, QObject* parent)
    : QObject(parent), m_dispatcher(dispatcher), m_maxBodySize(RpcCodec::DefaultMaxMessageSize),
      m_route(std::make_shared<RpcReplyRoute>(this))
{
}

RpcHttpTransport::~RpcHttpTransport()
{
    m_route->detach();
    close();
}

void RpcHttpTransport::setPath(const QString& path)
{
    QString p = path.trimmed();
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    m_path = p;
}

QString RpcHttpTransport::route() const
{
    return m_path.isEmpty() ? QStringLiteral("/rpc") : QStringLiteral("/%1/rpc").arg(m_path);
}

void RpcHttpTransport::setSessionIdleTimeout(std::chrono::milliseconds timeout)
{
    m_idleTimeout = timeout;
    if (m_idleTimer)
        m_idleTimer->setInterval(std::clamp<qint64>(m_idleTimeout.count() / 4, 10, 60000));
}

void RpcHttpTransport::listen(const QHostAddress& address, quint16 port)
{
    close();
    m_server = new RpcHttpTcpServer(this);
    try {
        RpcNetwork::listen(*m_server, address, port);
    } catch (...) {
        delete m_server.data();
        m_server = nullptr;
        throw;
    }
    m_http = new QHttpServer(this);
    m_http->route(route(), QHttpServerRequest::Method::Post,
                  [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                      handle(request, std::move(responder));
                  });
    m_http->bind(m_server);

    m_idleTimer = new QTimer(this);
    setSessionIdleTimeout(m_idleTimeout);
    connect(m_idleTimer, &QTimer::timeout, this, &RpcHttpTransport::expireIdleSessions);
    m_idleTimer->start();
}

void RpcHttpTransport::close()
{
    delete m_idleTimer;
    m_idleTimer = nullptr;
    // The HTTP server owns the accepted sockets through our QTcpServer; both go.
    delete m_http;
    m_http = nullptr;
    delete m_server.data();
    m_server = nullptr;
    const auto sessions = std::exchange(m_sessions, {});
    for (const Entry& e : sessions)
        m_dispatcher.endSession(e.session);
}

bool RpcHttpTransport::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 RpcHttpTransport::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString RpcHttpTransport::newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

void RpcHttpTransport::handle(const QHttpServerRequest& httpRequest, QHttpServerResponder&& responder)
{
    using RpcHttpTransportImpl::PendingReply;
    auto pending = std::make_shared<PendingReply>(std::move(responder));
    if (auto* socket = dynamic_cast<RpcHttpSocket*>(pending->socket.data()))
        socket->received = 0;
    const QString peer = pending->socket ? RpcNetwork::peerName(*pending->socket) : QString();

    std::optional<qint64> id;
    RpcRequest request;
    try {
        request = RpcCodec::decodeRequest(httpRequest.body(), &id);
    } catch (const Exception& e) {
        m_dispatcher.log(QStringLiteral("RPC: bad HTTP request from %1: %2").arg(peer, e.message()));
        RpcReply reply = RpcReply::failure(id.value_or(0), RpcErrorInfo{e.className(), e.message(), false});
        reply.hasId = id.has_value();
        RpcHttpTransportImpl::writeReply(*pending, reply, {}, QString(), m_maxBodySize, m_dispatcher);
        return;
    }

    QString token = QString::fromLatin1(httpRequest.value(SessionHeader)).trimmed();
    if (token.isEmpty()) {
        token = newToken();
        Entry entry;
        entry.session = m_dispatcher.openSession(QStringLiteral("http"), peer);
        m_sessions.insert(token, entry);
    }
    auto it = m_sessions.find(token);
    if (it == m_sessions.end()) {
        const RpcReply reply = RpcReply::failure(
            request.id, RpcErrorInfo{QStringLiteral("ERpcError"),
                                     QStringLiteral("Unknown or expired session; connect to the server again"), false});
        RpcHttpTransportImpl::writeReply(*pending, reply, {}, request.call, m_maxBodySize, m_dispatcher);
        return;
    }
    it->idle.start();
    ++it->inFlight;
    const QString call = request.call;
    m_dispatcher.submit(it->session, std::move(request), m_route, [this, pending, token, call](RpcReply&& reply) {
        auto entry = m_sessions.find(token);
        if (entry != m_sessions.end()) {
            --entry->inFlight;
            entry->idle.start();
        }
        RpcHttpTransportImpl::writeReply(*pending, reply, token.toLatin1(), call, m_maxBodySize, m_dispatcher);
    });
}

void RpcHttpTransport::expireIdleSessions()
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->inFlight == 0 && it->idle.hasExpired(m_idleTimeout.count())) {
            m_dispatcher.log(QStringLiteral("RPC: HTTP session %1 of %2 ended after %3 s idle")
                                 .arg(it->session->id()).arg(it->session->peer()).arg(m_idleTimeout.count() / 1000.0));
            m_dispatcher.endSession(it->session);
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}
