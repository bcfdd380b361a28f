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
// A QTcpServer of our own listens first, so that a taken port is detected with
// the system's message. The connections are served by lanes: a QHttpServer on
// each of the dispatcher's network threads (RpcDispatcher::networkHome; without
// readers one lane on the transport's thread), each accepting on a copy of the
// listening socket, so that parsing and answering are spread over those
// threads, which run no write and no long read (a read runs there a short
// turn at most: see RpcDispatcher). The sessions and the counts are shared by the
// lanes. A call's client has gone once the connection that carried its
// request closes (RpcRequest::connectionClosed): the call stops.
//
// With TLS (setTls) it serves HTTPS: each connection is encrypted before
// QHttpServer sees it.

#include "RpcDispatcher.h"
#include "RpcListener.h"
#include "RpcNetwork.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QHttpServerRequest;
class QTcpServer;
class QHttpServerResponder;
class QTimer;
class RpcHttpLane;
class RpcHttpTcpServer;
struct RpcHttpShared;

class RpcHttpTransport : public QObject, public RpcListener {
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

    // Throws ERpcError; a taken port gives "Could not bind socket. Address and
    // port are already in use".
    void listen(const QHostAddress& address, quint16 port);
    // Stops listening and ends every session.
    void close();

    int sessionCount() const;
    int connectionCount() const;

protected:
    const QTcpServer* listeningSocket() const override { return m_listener; }

private:
    friend class RpcHttpTcpServer;
    friend class RpcHttpLane;
    struct Entry {
        std::shared_ptr<RpcSession> session;
        QElapsedTimer idle;  // since the last request or reply
        int inFlight = 0;
        QString address;
    };

    // On the lane's thread.
    void handle(RpcHttpLane& lane, const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void expireIdleSessions();
    static QString newToken();
    bool isLoggedIn(const QString& token) const;
    qint64 bodyLimit(bool loggedIn) const;
    // Why a new session for the peer's address is refused, or empty.
    QString sessionRefusal(const QString& address);

    RpcDispatcher& m_dispatcher;
    QString m_path;
    std::chrono::milliseconds m_idleTimeout = DefaultIdleTimeout;
    QTcpServer* m_listener = nullptr;  // holds the port; the lanes accept on copies of it
    std::vector<RpcHttpLane*> m_lanes;
    std::shared_ptr<RpcHttpShared> m_shared;
    QTimer* m_idleTimer = nullptr;
    mutable QMutex m_sessionsMutex;  // the lanes' threads and this one
    QHash<QString, Entry> m_sessions;
};
