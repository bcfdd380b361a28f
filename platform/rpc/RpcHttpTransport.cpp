#include "RpcHttpTransport.h"

#include "RpcAllocator.h"
#include "RpcNetwork.h"
#include "RpcTls.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

// QHttpServer reads a whole request into memory before it calls the route.
// Each connection's socket therefore watches what arrives before the parser
// takes it: the headers of a request tell whether it belongs to a logged-in
// session (its X-Session token), which sets how large its body may be; a
// request over that closes the connection, as does a request begun and not
// continued for the stall timeout.
//
// With TLS the sockets are QSslSocket (RpcHttpsSocket) and what is watched is
// what they decrypted; the request's connection is handed to QHttpServer once
// the handshake is done, and a handshake not finished within the stall
// timeout closes it.
struct RpcHttpWatch {
    virtual ~RpcHttpWatch() = default;
    qint64 received = 0;     // of the request underway
    QByteArray head;         // its start, until the end of its headers
    bool headRead = false;
    qint64 bodyLimit = 0;    // of the request underway
    int inFlight = 0;        // requests taken and not answered yet
    QTimer* stall = nullptr;
    // Its place in the shared table of connections, and whether a request of
    // a logged-in session came on it (then it never gives way).
    RpcNetwork::ConnectionTable::Id place = 0;
    bool loggedIn = false;

    void requestTaken()
    {
        received = 0;
        head.clear();
        headRead = false;
        stall->stop();
    }
};

class RpcHttpSocket : public QTcpSocket, public RpcHttpWatch {
public:
    using QTcpSocket::QTcpSocket;
};

class RpcHttpsSocket : public QSslSocket, public RpcHttpWatch {
public:
    using QSslSocket::QSslSocket;
};

namespace RpcHttpTransportImpl {

RpcHttpWatch* watchOf(QTcpSocket* socket)
{
    return dynamic_cast<RpcHttpWatch*>(socket);
}

} // namespace RpcHttpTransportImpl

// What the lanes of a transport share: the connection counts and the log of
// refusals.
struct RpcHttpShared {
    QMutex mutex;
    RpcNetwork::ConnectionTable table;
    RpcNetwork::RefusalLog refusals;
    QSet<QTcpSocket*> sockets;  // counted and not yet gone
    RpcNetwork::RefusalLog handshakeFailures;  // a peer may fail handshakes as fast as it connects
};

// The sockets of one lane: made here from the descriptors the transport
// accepted, counted, watched, and handed to the lane's QHttpServer.
class RpcHttpTcpServer : public QTcpServer {
public:
    RpcHttpTcpServer(RpcHttpTransport* owner, std::shared_ptr<RpcHttpShared> shared, QObject* parent)
        : QTcpServer(parent), m_owner(owner), m_shared(std::move(shared))
    {
    }

protected:
    // On the lane's thread: every connection passes the counts and gets the
    // watch of its requests.
    void incomingConnection(qintptr descriptor) override
    {
        RpcHttpsSocket* ssl = nullptr;
        QTcpSocket* socket = nullptr;
        if (m_owner->m_tls) {
            ssl = new RpcHttpsSocket(this);
            ssl->setSslConfiguration(*m_owner->m_tls);
            socket = ssl;
        } else {
            socket = new RpcHttpSocket(this);
        }
        RpcHttpWatch& watch = *RpcHttpTransportImpl::watchOf(socket);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const QString address = RpcNetwork::peerAddress(*socket);
        RpcNetwork::ConnectionTable::Admission admission;
        {
            QMutexLocker lock(&m_shared->mutex);
            admission = m_shared->table.admit(address, m_owner->m_limits);
            if (admission.id == 0) {
                m_shared->refusals.refused(QStringLiteral("RPC: refused the HTTP connection of %1: %2")
                                               .arg(RpcNetwork::peerName(*socket), admission.why),
                                           [this](const QString& line) { m_owner->m_dispatcher.log(line); });
                lock.unlock();
                socket->abort();
                delete socket;
                return;
            }
            watch.place = admission.id;
            m_shared->sockets.insert(socket);
            // Closed on its own thread, if it is still there by then.
            m_shared->table.setCloser(admission.id, [shared = m_shared.get(), socket](const QString&) {
                QMutexLocker lock(&shared->mutex);
                if (shared->sockets.contains(socket))
                    QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
            });
        }
        for (const auto& close : admission.giveWay)
            close(QString());
        // Whoever deletes the socket (QHttpServer, when the peer hangs up), the
        // count goes down; the table outlives both.
        connect(socket, &QObject::destroyed, [shared = m_shared, place = admission.id, socket] {
            QMutexLocker lock(&shared->mutex);
            shared->table.release(place);
            shared->sockets.remove(socket);
        });
        // A connection that carried no request of a logged-in session this
        // long after it opened gives its place back.
        auto* login = new QTimer(socket);
        login->setSingleShot(true);
        connect(login, &QTimer::timeout, socket, [this, socket] {
            if (!RpcHttpTransportImpl::watchOf(socket)->loggedIn)
                close(*socket, QStringLiteral("no request of a logged-in session came on it within %1 s of connecting")
                                   .arg(double(m_owner->m_limits.loginTimeout.count()) / 1000.0),
                      Log::Flood);
        });
        login->start(m_owner->m_limits.loginTimeout);
        // QHttpServer's buffers of a large request go with the socket; the
        // memory goes back to the system once they have.
        connect(socket, &QObject::destroyed, this, [this, socket] {
            if (m_large.remove(socket))
                QTimer::singleShot(0, this, [] { RpcReturnFreedMemory(); });
        });
        // A connection the client closed is freed at once, with what it buffered.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        watch.stall = new QTimer(socket);
        watch.stall->setSingleShot(true);
        watch.stall->setInterval(m_owner->m_limits.stallTimeout);
        connect(watch.stall, &QTimer::timeout, socket, [this, socket, ssl] {
            const double seconds = m_owner->m_limits.stallTimeout.count() / 1000.0;
            if (ssl && !ssl->isEncrypted())
                close(*socket, QStringLiteral("the TLS handshake was not finished within %1 s").arg(seconds), Log::RateLimited);
            else
                close(*socket, QStringLiteral("a request begun was not continued for %1 s").arg(seconds));
        });
        // Connected before QHttpServer connects its own slot, so this runs first
        // and sees the bytes before the parser takes them.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { inspect(*socket); });
        if (!ssl) {
            addPendingConnection(socket);
            return;
        }
        connect(ssl, &QSslSocket::encrypted, this, [this, ssl] {
            RpcHttpTransportImpl::watchOf(ssl)->stall->stop();
            addPendingConnection(ssl);
        });
        RpcTls::watchHandshake(*ssl);
        connect(ssl, &QAbstractSocket::errorOccurred, this, [this, ssl](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::SslHandshakeFailedError)
                close(*ssl, RpcTls::handshakeFailure(*ssl), Log::RateLimited);
        });
        watch.stall->start();
        ssl->startServerEncryption();
    }

private:
    static constexpr qint64 HeaderAllowance = 64 * 1024;

    void inspect(QTcpSocket& tcp)
    {
        if (!tcp.isOpen())
            return;
        RpcHttpWatch& socket = *RpcHttpTransportImpl::watchOf(&tcp);
        const qint64 available = tcp.bytesAvailable();
        if (socket.received == 0 && !socket.headRead)
            socket.bodyLimit = m_owner->bodyLimit(false);
        if (!socket.headRead) {
            socket.head += tcp.peek(qMin(available, HeaderAllowance - socket.head.size()));
            const qsizetype end = socket.head.indexOf("\r\n\r\n");
            if (end >= 0) {
                socket.head.truncate(end);
                socket.headRead = true;
                if (!readHead(tcp, socket))
                    return;
            } else if (socket.head.size() >= HeaderAllowance) {
                close(tcp, QStringLiteral("the headers of a request are over %1 bytes").arg(HeaderAllowance));
                return;
            }
        }
        if (socket.received == 0 && available > 0 && !socket.loggedIn) {
            // It asks something: it no longer gives way to a new connection.
            QMutexLocker lock(&m_shared->mutex);
            m_shared->table.setBusy(socket.place, true);
        }
        socket.received += available;
        if (socket.received >= RpcNetwork::LargeMessage)
            m_large.insert(&tcp);
        if (socket.received > socket.bodyLimit + HeaderAllowance) {
            close(tcp, QStringLiteral("a request over the limit of %1 bytes").arg(socket.bodyLimit));
            return;
        }
        socket.stall->start();
    }

    // The token and the length of the request whose headers are in head.
    bool readHead(QTcpSocket& tcp, RpcHttpWatch& socket)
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
        const bool loggedIn = m_owner->isLoggedIn(QString::fromLatin1(token));
        socket.bodyLimit = m_owner->bodyLimit(loggedIn);
        if (loggedIn && !socket.loggedIn) {
            socket.loggedIn = true;
            QMutexLocker lock(&m_shared->mutex);
            m_shared->table.loggedIn(socket.place);
        }
        if (length > socket.bodyLimit) {
            close(tcp, QStringLiteral("a request of %1 bytes is over the limit of %2 bytes").arg(length).arg(socket.bodyLimit));
            return false;
        }
        return true;
    }

    // RateLimited: a handshake that failed (a peer may fail them as fast as it
    // connects); Flood: a close that comes by the thousand under a flood (a
    // stranger's). Both are logged one line a second.
    enum class Log { Always, RateLimited, Flood };
    void close(QTcpSocket& socket, const QString& why, Log how = Log::Always)
    {
        RpcHttpTransportImpl::watchOf(&socket)->stall->stop();
        const QString line = QStringLiteral("RPC: closed the HTTP connection of %1: %2").arg(RpcNetwork::peerName(socket), why);
        if (how != Log::Always) {
            QMutexLocker lock(&m_shared->mutex);
            RpcNetwork::RefusalLog& lines = how == Log::Flood ? m_shared->refusals : m_shared->handshakeFailures;
            lines.refused(line, [this](const QString& l) { m_owner->m_dispatcher.log(l); });
        } else {
            m_owner->m_dispatcher.log(line);
        }
        // Not from inside QHttpServer's own handling of the socket.
        QMetaObject::invokeMethod(&socket, &QTcpSocket::abort, Qt::QueuedConnection);
    }

    RpcHttpTransport* m_owner;
    std::shared_ptr<RpcHttpShared> m_shared;
    QSet<const QObject*> m_large;  // sockets that received a large request
};

// One lane of the transport: a QHttpServer with its sockets on one thread (a
// reader of the dispatcher, or the transport's own), and the route of its replies.
class RpcHttpLane : public QObject {
public:
    // listening: the transport's listening socket. The lane's server accepts
    // on a copy of it, as the other lanes do: the first lane the system wakes
    // takes the connection.
    RpcHttpLane(RpcHttpTransport* owner, std::shared_ptr<RpcHttpShared> shared, qintptr listening)
        : m_route(std::make_shared<RpcReplyRoute>(this, true))
    {
        server = new RpcHttpTcpServer(owner, std::move(shared), this);
        const int copy = ::dup(int(listening));
        if (copy < 0 || !server->setSocketDescriptor(copy)) {
            if (copy >= 0)
                ::close(copy);
            throw ERpcError(QStringLiteral("The HTTP server could not share its listening socket"));
        }
        http = new QHttpServer(this);
        http->route(owner->route(), QHttpServerRequest::Method::Post,
                    [owner, this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                        owner->handle(*this, request, std::move(responder));
                    });
        http->bind(server);
    }
    ~RpcHttpLane() override
    {
        m_route->detach();
        // The HTTP server owns the accepted sockets through our QTcpServer; both go.
        delete http;
        delete server.data();
    }
    const std::shared_ptr<RpcReplyRoute>& route() const { return m_route; }

    RpcHttpTcpServer* serverPtr() const { return server.data(); }
    QHttpServer* http = nullptr;
    QPointer<RpcHttpTcpServer> server;  // QHttpServer may take it as a child

private:
    std::shared_ptr<RpcReplyRoute> m_route;
};

namespace RpcHttpTransportImpl {

// The responder of a request whose reply comes later from the worker. The
// socket may be gone by then (the client hung up); then the reply is dropped.
struct PendingReply {
    explicit PendingReply(QHttpServerResponder&& r) : responder(std::move(r)), socket(responder.socket()) {}
    // The call's client has gone once the request's connection closes: the
    // call stops (its session lives on, for the client's next connection).
    void watchConnection(const std::shared_ptr<std::atomic<bool>>& closed)
    {
        if (!socket) {
            *closed = true;
            return;
        }
        const auto mark = [closed] { *closed = true; };
        watches[0] = QObject::connect(socket.data(), &QAbstractSocket::disconnected, mark);
        watches[1] = QObject::connect(socket.data(), &QObject::destroyed, mark);
    }
    void answered()
    {
        for (const QMetaObject::Connection& w : watches)
            QObject::disconnect(w);
    }
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
    QMetaObject::Connection watches[2];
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
    : QObject(parent), m_dispatcher(dispatcher)
{
    m_limits.maxMessageSize = RpcCodec::DefaultMaxMessageSize;
}

RpcHttpTransport::~RpcHttpTransport()
{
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
    QString why;
    if (m_tls && !RpcTls::available(&why))
        throw ERpcError(why);
    m_listener = new QTcpServer(this);
    try {
        RpcNetwork::listen(*m_listener, address, port, m_tls ? QStringLiteral("HTTPS") : QStringLiteral("HTTP"));
    } catch (...) {
        delete m_listener;
        m_listener = nullptr;
        throw;
    }
    m_shared = std::make_shared<RpcHttpShared>();
    // A lane on each reader (made there), or one here without readers. The
    // lanes accept; this one only holds the port.
    m_listener->pauseAccepting();
    m_shared = std::make_shared<RpcHttpShared>();
    QObject* first = m_dispatcher.networkHome();
    QObject* home = first;
    const qintptr listening = m_listener->socketDescriptor();
    try {
        do {
            if (!home) {
                m_lanes.push_back(new RpcHttpLane(this, m_shared, listening));
                break;
            }
            RpcHttpLane* lane = nullptr;
            std::exception_ptr failure;
            QMetaObject::invokeMethod(home, [&] {
                try {
                    lane = new RpcHttpLane(this, m_shared, listening);
                } catch (...) {
                    failure = std::current_exception();
                }
            }, Qt::BlockingQueuedConnection);
            if (failure)
                std::rethrow_exception(failure);
            m_lanes.push_back(lane);
            home = m_dispatcher.networkHome();
        } while (home != first);
    } catch (...) {
        close();
        throw;
    }

    m_idleTimer = new QTimer(this);
    setSessionIdleTimeout(m_idleTimeout);
    connect(m_idleTimer, &QTimer::timeout, this, &RpcHttpTransport::expireIdleSessions);
    m_idleTimer->start();
}

void RpcHttpTransport::close()
{
    delete m_idleTimer;
    m_idleTimer = nullptr;
    delete m_listener;
    m_listener = nullptr;
    // Each lane goes on its own thread, with its sockets.
    for (RpcHttpLane* lane : std::exchange(m_lanes, {})) {
        if (lane->thread() == QThread::currentThread())
            delete lane;
        else
            QMetaObject::invokeMethod(lane, [lane] { delete lane; }, Qt::BlockingQueuedConnection);
    }
    m_shared.reset();
    QHash<QString, Entry> sessions;
    {
        QMutexLocker lock(&m_sessionsMutex);
        sessions = std::exchange(m_sessions, {});
    }
    for (const Entry& e : std::as_const(sessions))
        m_dispatcher.endSession(e.session);
}

int RpcHttpTransport::sessionCount() const
{
    QMutexLocker lock(&m_sessionsMutex);
    return int(m_sessions.size());
}

int RpcHttpTransport::connectionCount() const
{
    if (!m_shared)
        return 0;
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->table.total();
}

bool RpcHttpTransport::isLoggedIn(const QString& token) const
{
    QMutexLocker lock(&m_sessionsMutex);
    const auto it = m_sessions.constFind(token);
    return it != m_sessions.cend() && it->session->isAuthenticated();
}

qint64 RpcHttpTransport::bodyLimit(bool loggedIn) const
{
    return loggedIn ? m_limits.maxMessageSize : qMin(m_limits.maxMessageSize, m_limits.maxMessageSizeBeforeLogin);
}

QString RpcHttpTransport::sessionRefusal(const QString& address)
{
    // Every request without a token opens a session: those not logged in are
    // held to the budget of connections that have not logged in, and the one
    // idle longest (of the address, or of all) ends to make room, as such a
    // connection gives way. (With the sessions' mutex held.)
    auto count = [&](bool mineOnly) {
        int n = 0;
        for (const Entry& e : std::as_const(m_sessions))
            n += !e.session->isAuthenticated() && (!mineOnly || e.address == address) ? 1 : 0;
        return n;
    };
    auto makeRoom = [&](bool mineOnly) {
        auto oldest = m_sessions.end();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (!it->session->isAuthenticated() && it->inFlight == 0 && (!mineOnly || it->address == address)
                && (oldest == m_sessions.end() || it->idle.elapsed() > oldest->idle.elapsed()))
                oldest = it;
        if (oldest == m_sessions.end())
            return false;
        m_dispatcher.endSession(oldest->session);
        m_sessions.erase(oldest);
        return true;
    };
    if (count(true) >= m_limits.maxConnectionsBeforeLoginPerAddress && !makeRoom(true))
        return QStringLiteral("the address has its limit of %1 sessions not logged in").arg(m_limits.maxConnectionsBeforeLoginPerAddress);
    if (count(false) >= m_limits.maxConnectionsBeforeLogin && !makeRoom(false))
        return QStringLiteral("the server has its limit of %1 sessions not logged in").arg(m_limits.maxConnectionsBeforeLogin);
    return QString();
}

QString RpcHttpTransport::newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

void RpcHttpTransport::handle(RpcHttpLane& lane, const QHttpServerRequest& httpRequest, QHttpServerResponder&& responder)
{
    using RpcHttpTransportImpl::PendingReply;
    auto pending = std::make_shared<PendingReply>(std::move(responder));
    RpcHttpWatch* socket = RpcHttpTransportImpl::watchOf(pending->socket.data());
    if (socket)
        socket->requestTaken();
    const QString peer = pending->socket ? RpcNetwork::peerName(*pending->socket) : QString();
    // A client that sends and does not read would make the server hold every
    // answer: past the limits its connection goes (its session stays).
    const qint64 unsent = socket ? RpcNetwork::unsentBytes(*pending->socket) : 0;
    if (socket && (unsent > m_limits.maxUnsentBytes || socket->inFlight >= MaxInFlight)) {
        m_dispatcher.log(QStringLiteral("RPC: closed the HTTP connection of %1: %2 bytes of replies unread and %3 requests unanswered")
                             .arg(peer).arg(unsent).arg(socket->inFlight));
        QMetaObject::invokeMethod(pending->socket.data(), &QTcpSocket::abort, Qt::QueuedConnection);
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
    std::shared_ptr<RpcSession> session;
    QString refusal;
    {
        QMutexLocker lock(&m_sessionsMutex);
        if (token.isEmpty()) {
            const QString address = pending->socket ? RpcNetwork::peerAddress(*pending->socket) : QString();
            refusal = sessionRefusal(address);
            if (refusal.isEmpty()) {
                token = newToken();
                Entry entry;
                entry.session = m_dispatcher.openSession(QStringLiteral("http"), peer);
                entry.address = address;
                m_sessions.insert(token, entry);
            }
        }
        if (refusal.isEmpty()) {
            auto it = m_sessions.find(token);
            if (it != m_sessions.end()) {
                it->idle.start();
                ++it->inFlight;
                session = it->session;
            }
        }
    }
    if (!refusal.isEmpty()) {
        m_dispatcher.log(QStringLiteral("RPC: refused a new HTTP session of %1: %2").arg(peer, refusal));
        const RpcReply reply = RpcReply::failure(
            request.id, RpcErrorInfo{QStringLiteral("ERpcError"),
                                     QStringLiteral("The server has too many sessions; try again later"), false});
        RpcHttpTransportImpl::writeReply(*pending, reply, {}, request.call, m_limits.maxMessageSize, m_dispatcher);
        return;
    }
    if (!session) {
        const RpcReply reply = RpcReply::failure(
            request.id, RpcErrorInfo{QStringLiteral("ERpcError"),
                                     QStringLiteral("Unknown or expired session; connect to the server again"), false});
        RpcHttpTransportImpl::writeReply(*pending, reply, {}, request.call, m_limits.maxMessageSize, m_dispatcher);
        return;
    }
    if (socket)
        ++socket->inFlight;
    const auto closed = std::make_shared<std::atomic<bool>>(false);
    pending->watchConnection(closed);
    request.connectionClosed = closed;
    const QString call = request.call;
    m_dispatcher.submit(session, std::move(request), lane.route(), [this, pending, token, call](RpcReply&& reply) {
        pending->answered();
        {
            QMutexLocker lock(&m_sessionsMutex);
            auto entry = m_sessions.find(token);
            if (entry != m_sessions.end()) {
                --entry->inFlight;
                entry->idle.start();
            }
        }
        if (RpcHttpWatch* s = RpcHttpTransportImpl::watchOf(pending->socket.data()))
            --s->inFlight;
        RpcHttpTransportImpl::writeReply(*pending, reply, token.toLatin1(), call, m_limits.maxMessageSize, m_dispatcher);
    });
}

void RpcHttpTransport::expireIdleSessions()
{
    QMutexLocker lock(&m_sessionsMutex);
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
