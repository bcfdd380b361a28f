#include "RpcHttpTransport.h"

#include "RpcAllocator.h"
#include "RpcNetwork.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

// QHttpServer reads a whole request into memory before it calls the route.
// Each connection's socket therefore watches what arrives before the parser
// takes it: the headers of a request tell whether it belongs to a logged-in
// session (its X-Session token), which sets how large its body may be; a
// request over that closes the connection, as does a request begun and not
// continued for the stall timeout.
class RpcHttpSocket : public QTcpSocket {
public:
    using QTcpSocket::QTcpSocket;
    qint64 received = 0;     // of the request underway
    QByteArray head;         // its start, until the end of its headers
    bool headRead = false;
    qint64 bodyLimit = 0;    // of the request underway
    int inFlight = 0;        // requests taken and not answered yet
    QTimer* stall = nullptr;

    void requestTaken()
    {
        received = 0;
        head.clear();
        headRead = false;
        stall->stop();
    }
};

class RpcHttpTcpServer : public QTcpServer {
public:
    explicit RpcHttpTcpServer(RpcHttpTransport* owner)
        : QTcpServer(owner), m_owner(owner), m_counter(std::make_shared<RpcNetwork::ConnectionCounter>())
    {
    }
    int connectionCount() const { return m_counter->total(); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new RpcHttpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const QString address = RpcNetwork::peerAddress(*socket);
        QString why;
        if (!m_counter->admit(address, m_owner->m_limits, &why)) {
            m_refusals.refused(QStringLiteral("RPC: refused the HTTP connection of %1: %2").arg(RpcNetwork::peerName(*socket), why),
                               [this](const QString& line) { m_owner->m_dispatcher.log(line); });
            socket->abort();
            delete socket;
            return;
        }
        // Whoever deletes the socket (QHttpServer, when the peer hangs up), the
        // count goes down; the counter outlives both.
        connect(socket, &QObject::destroyed, [counter = m_counter, address] { counter->release(address); });
        // QHttpServer's buffers of a large request go with the socket; the
        // memory goes back to the system once they have.
        connect(socket, &QObject::destroyed, this, [this, socket] {
            if (m_large.remove(socket))
                QTimer::singleShot(0, this, [] { RpcReturnFreedMemory(); });
        });
        // A connection the client closed is freed at once, with what it buffered.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->stall = new QTimer(socket);
        socket->stall->setSingleShot(true);
        socket->stall->setInterval(m_owner->m_limits.stallTimeout);
        connect(socket->stall, &QTimer::timeout, socket, [this, socket] {
            close(*socket, QStringLiteral("a request begun was not continued for %1 s")
                               .arg(m_owner->m_limits.stallTimeout.count() / 1000.0));
        });
        // Connected before QHttpServer connects its own slot, so this runs first
        // and sees the bytes before the parser takes them.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { inspect(*socket); });
        addPendingConnection(socket);
    }

private:
    static constexpr qint64 HeaderAllowance = 64 * 1024;

    void inspect(RpcHttpSocket& socket)
    {
        if (!socket.isOpen())
            return;
        const qint64 available = socket.bytesAvailable();
        if (socket.received == 0 && !socket.headRead)
            socket.bodyLimit = m_owner->bodyLimit(false);
        if (!socket.headRead) {
            socket.head += socket.peek(qMin(available, HeaderAllowance - socket.head.size()));
            const qsizetype end = socket.head.indexOf("\r\n\r\n");
            if (end >= 0) {
                socket.head.truncate(end);
                socket.headRead = true;
                if (!readHead(socket))
                    return;
            } else if (socket.head.size() >= HeaderAllowance) {
                close(socket, QStringLiteral("the headers of a request are over %1 bytes").arg(HeaderAllowance));
                return;
            }
        }
        socket.received += available;
        if (socket.received >= RpcNetwork::LargeMessage)
            m_large.insert(&socket);
        if (socket.received > socket.bodyLimit + HeaderAllowance) {
            close(socket, QStringLiteral("a request over the limit of %1 bytes").arg(socket.bodyLimit));
            return;
        }
        socket.stall->start();
    }

    // The token and the length of the request whose headers are in head.
    bool readHead(RpcHttpSocket& socket)
    {
        QByteArray token;
        qint64 length = -1;
        const QList<QByteArray> lines = socket.head.split('\n');
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "x-session")
                token = line.mid(colon + 1).trimmed();
            else if (name == "content-length")
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        socket.bodyLimit = m_owner->bodyLimit(m_owner->isLoggedIn(QString::fromLatin1(token)));
        if (length > socket.bodyLimit) {
            close(socket, QStringLiteral("a request of %1 bytes is over the limit of %2 bytes").arg(length).arg(socket.bodyLimit));
            return false;
        }
        return true;
    }

    void close(RpcHttpSocket& socket, const QString& why)
    {
        socket.stall->stop();
        m_owner->m_dispatcher.log(QStringLiteral("RPC: closed the HTTP connection of %1: %2").arg(RpcNetwork::peerName(socket), why));
        // Not from inside QHttpServer's own handling of the socket.
        QMetaObject::invokeMethod(&socket, &QTcpSocket::abort, Qt::QueuedConnection);
    }

    RpcHttpTransport* m_owner;
    std::shared_ptr<RpcNetwork::ConnectionCounter> m_counter;
    RpcNetwork::RefusalLog m_refusals;
    QSet<const QObject*> m_large;  // sockets that received a large request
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
    : QObject(parent), m_dispatcher(dispatcher), m_route(std::make_shared<RpcReplyRoute>(this))
{
    m_limits.maxMessageSize = RpcCodec::DefaultMaxMessageSize;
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
        m_idleTimer->setInterval(std::clamp<qint64>(qMin(m_idleTimeout, LoginIdleTimeout).count() / 4, 10, 60000));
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

int RpcHttpTransport::connectionCount() const
{
    return m_server ? m_server->connectionCount() : 0;
}

bool RpcHttpTransport::isLoggedIn(const QString& token) const
{
    const auto it = m_sessions.constFind(token);
    return it != m_sessions.cend() && it->session->isAuthenticated();
}

qint64 RpcHttpTransport::bodyLimit(bool loggedIn) const
{
    return loggedIn ? m_limits.maxMessageSize : qMin(m_limits.maxMessageSize, m_limits.maxMessageSizeBeforeLogin);
}

QString RpcHttpTransport::sessionRefusal(const QString& address) const
{
    // Every request without a token opens a session: those not logged in are
    // held to the limits of connections.
    int total = 0;
    int mine = 0;
    for (const Entry& e : m_sessions) {
        if (e.session->isAuthenticated())
            continue;
        ++total;
        if (e.address == address)
            ++mine;
    }
    if (total >= m_limits.maxConnections)
        return QStringLiteral("the server has its limit of %1 sessions not logged in").arg(m_limits.maxConnections);
    if (mine >= m_limits.maxConnectionsPerAddress)
        return QStringLiteral("the address has its limit of %1 sessions not logged in").arg(m_limits.maxConnectionsPerAddress);
    return QString();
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
    auto* socket = dynamic_cast<RpcHttpSocket*>(pending->socket.data());
    if (socket)
        socket->requestTaken();
    const QString peer = pending->socket ? RpcNetwork::peerName(*pending->socket) : QString();
    // A client that sends and does not read would make the server hold every
    // answer: past the limits its connection goes (its session stays).
    if (socket && (socket->bytesToWrite() > m_limits.maxUnsentBytes || socket->inFlight >= MaxInFlight)) {
        m_dispatcher.log(QStringLiteral("RPC: closed the HTTP connection of %1: %2 bytes of replies unread and %3 requests unanswered")
                             .arg(peer).arg(socket->bytesToWrite()).arg(socket->inFlight));
        QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
        return;
    }

    std::optional<qint64> id;
    RpcRequest request;
    try {
        request = RpcCodec::decodeRequest(httpRequest.body(), &id);
    } catch (const Exception& e) {
        m_dispatcher.log(QStringLiteral("RPC: bad HTTP request from %1: %2").arg(peer, e.message()));
        RpcReply reply = RpcReply::failure(id.value_or(0), RpcErrorInfo{e.className(), e.message(), false});
        reply.hasId = id.has_value();
        RpcHttpTransportImpl::writeReply(*pending, reply, {}, QString(), m_limits.maxMessageSize, m_dispatcher);
        return;
    }

    QString token = QString::fromLatin1(httpRequest.value(SessionHeader)).trimmed();
    if (token.isEmpty()) {
        const QString address = pending->socket ? RpcNetwork::peerAddress(*pending->socket) : QString();
        const QString refusal = sessionRefusal(address);
        if (!refusal.isEmpty()) {
            m_dispatcher.log(QStringLiteral("RPC: refused a new HTTP session of %1: %2").arg(peer, refusal));
            const RpcReply reply = RpcReply::failure(
                request.id, RpcErrorInfo{QStringLiteral("ERpcError"),
                                         QStringLiteral("The server has too many sessions; try again later"), false});
            RpcHttpTransportImpl::writeReply(*pending, reply, {}, request.call, m_limits.maxMessageSize, m_dispatcher);
            return;
        }
        token = newToken();
        Entry entry;
        entry.session = m_dispatcher.openSession(QStringLiteral("http"), peer);
        entry.address = address;
        m_sessions.insert(token, entry);
    }
    auto it = m_sessions.find(token);
    if (it == m_sessions.end()) {
        const RpcReply reply = RpcReply::failure(
            request.id, RpcErrorInfo{QStringLiteral("ERpcError"),
                                     QStringLiteral("Unknown or expired session; connect to the server again"), false});
        RpcHttpTransportImpl::writeReply(*pending, reply, {}, request.call, m_limits.maxMessageSize, m_dispatcher);
        return;
    }
    it->idle.start();
    ++it->inFlight;
    if (socket)
        ++socket->inFlight;
    const QString call = request.call;
    m_dispatcher.submit(it->session, std::move(request), m_route, [this, pending, token, call](RpcReply&& reply) {
        auto entry = m_sessions.find(token);
        if (entry != m_sessions.end()) {
            --entry->inFlight;
            entry->idle.start();
        }
        if (auto* s = dynamic_cast<RpcHttpSocket*>(pending->socket.data()))
            --s->inFlight;
        RpcHttpTransportImpl::writeReply(*pending, reply, token.toLatin1(), call, m_limits.maxMessageSize, m_dispatcher);
    });
}

void RpcHttpTransport::expireIdleSessions()
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // A session that never logged in is given less time.
        const qint64 timeout = it->session->isAuthenticated() ? m_idleTimeout.count()
                                                              : qMin(m_idleTimeout, LoginIdleTimeout).count();
        if (it->inFlight == 0 && it->idle.hasExpired(timeout)) {
            m_dispatcher.log(QStringLiteral("RPC: HTTP session %1 of %2 ended after %3 s idle")
                                 .arg(it->session->id()).arg(it->session->peer()).arg(timeout / 1000.0));
            m_dispatcher.endSession(it->session);
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}
