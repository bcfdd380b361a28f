#pragma once
// The HTTP transport of the server: POST <path>/rpc with one request per body.
// The first reply of a session gives a random token in the header X-Session,
// which the client sends back with each later request; an unknown or expired
// token gets an error reply (class ERpcError), never a silent new session. A
// session idle for 20 minutes ends. Anything but a POST on the route answers 404.
//
// QHttpServer is bound to a QTcpServer of our own that listens first, so that a
// taken port is detected with the system's message.

#include "RpcDispatcher.h"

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
    void setMaxBodySize(qint64 bytes) { m_maxBodySize = bytes; }
    qint64 maxBodySize() const { return m_maxBodySize; }

    // Throws ERpcError; a taken port gives "Could not bind socket. Address and
    // port are already in use".
    void listen(const QHostAddress& address, quint16 port);
    // Stops listening and ends every session.
    void close();

    bool isListening() const;
    quint16 port() const;
    int sessionCount() const { return int(m_sessions.size()); }

private:
    friend class RpcHttpTcpServer;
    struct Entry {
        std::shared_ptr<RpcSession> session;
        QElapsedTimer idle;  // since the last request or reply
        int inFlight = 0;
    };

    void handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void expireIdleSessions();
    static QString newToken();

    RpcDispatcher& m_dispatcher;
    QString m_path;
    std::chrono::milliseconds m_idleTimeout = DefaultIdleTimeout;
    qint64 m_maxBodySize;
    QHttpServer* m_http = nullptr;
    QPointer<RpcHttpTcpServer> m_server;  // QHttpServer may take it as a child
    QTimer* m_idleTimer = nullptr;
    std::shared_ptr<RpcReplyRoute> m_route;
    QHash<QString, Entry> m_sessions;
};
