#pragma once
// The HTTP transport of the server: POST <path>/rpc with one request per body.
// The first reply of a session gives a random token in the header X-Session,
// which the client sends back with each later request; an unknown or expired
// token gets an error reply (class ERpcError), never a silent new session. A
// session idle for 20 minutes ends (one that has not logged in, after
// LoginIdleTimeout). Anything but a POST on the route answers 404.
//
// The limits (RpcLimits): a request without the token of a logged-in session
// may be small only; a request over its limit, or begun and not continued for
// the stall timeout, closes the connection; connections over the total or the
// per-address limit are closed at once; a connection whose client leaves more
// than maxUnsentBytes of replies unread, or has more than MaxInFlight requests
// unanswered, is closed (QHttpServer reads every request it is sent, so the
// requests cannot be left in the kernel). Sessions that have not logged in are
// capped in all and per address as connections are.
//
// QHttpServer is bound to a QTcpServer of our own that listens first, so that a
// taken port is detected with the system's message.

#include "RpcDispatcher.h"
#include "RpcNetwork.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <chrono>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QTimer;
class RpcHttpTcpServer;

class RpcHttpTransport : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultIdleTimeout = std::chrono::minutes(20);
    static constexpr std::chrono::milliseconds LoginIdleTimeout = std::chrono::minutes(2);
    static constexpr int MaxInFlight = 16;
    static constexpr const char* SessionHeader = "X-Session";

    explicit RpcHttpTransport(RpcDispatcher& dispatcher, QObject* parent = nullptr);
    ~RpcHttpTransport() override;

    // The path in front of "/rpc": "" serves "/rpc", "datasnap" serves "/datasnap/rpc".
    // Set before listen().
    void setPath(const QString& path);
    QString route() const;
    void setSessionIdleTimeout(std::chrono::milliseconds timeout);
    // The largest message (default RpcCodec::DefaultMaxMessageSize): a larger
    // request closes the connection; a larger reply is not sent, the caller gets
    // an error reply naming its size instead.
    void setMaxBodySize(qint64 bytes) { m_limits.maxMessageSize = bytes; }
    qint64 maxBodySize() const { return m_limits.maxMessageSize; }
    // Set before listen().
    void setLimits(const RpcLimits& limits) { m_limits = limits; }
    const RpcLimits& limits() const { return m_limits; }

    // Throws ERpcError; a taken port gives "Could not bind socket. Address and
    // port are already in use".
    void listen(const QHostAddress& address, quint16 port);
    // Stops listening and ends every session.
    void close();

    bool isListening() const;
    quint16 port() const;
    int sessionCount() const { return int(m_sessions.size()); }
    int connectionCount() const;

private:
    friend class RpcHttpTcpServer;
    struct Entry {
        std::shared_ptr<RpcSession> session;
        QElapsedTimer idle;  // since the last request or reply
        int inFlight = 0;
        QString address;
    };

    void handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void expireIdleSessions();
    static QString newToken();
    bool isLoggedIn(const QString& token) const;
    qint64 bodyLimit(bool loggedIn) const;
    // Why a new session for the peer's address is refused, or empty.
    QString sessionRefusal(const QString& address) const;

    RpcDispatcher& m_dispatcher;
    QString m_path;
    std::chrono::milliseconds m_idleTimeout = DefaultIdleTimeout;
    RpcLimits m_limits;
    QHttpServer* m_http = nullptr;
    QPointer<RpcHttpTcpServer> m_server;  // QHttpServer may take it as a child
    QTimer* m_idleTimer = nullptr;
    std::shared_ptr<RpcReplyRoute> m_route;
    QHash<QString, Entry> m_sessions;
};
