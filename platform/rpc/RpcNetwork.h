#pragma once
// Helpers shared by the server transports: peer names, listening, and the
// limits that keep one client from exhausting the server.

#include "RpcErrors.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <functional>

class QAbstractSocket;
class QTcpServer;

// What one client may hold of the server. Both transports apply them.
struct RpcLimits {
    // The largest message of a logged-in session (RpcCodec::DefaultMaxMessageSize).
    qint64 maxMessageSize = 64 * 1024 * 1024;
    // The largest message of a session that has not logged in: the few calls it
    // may make are small, so a stranger cannot make the server hold much.
    qint64 maxMessageSizeBeforeLogin = 64 * 1024;
    // A message begun and then not continued for this long closes the
    // connection. An idle connection between messages never times out.
    std::chrono::milliseconds stallTimeout = std::chrono::seconds(30);
    // Connections open at one time, in all and from one address; a connection
    // over either is closed at once.
    int maxConnections = 500;
    int maxConnectionsPerAddress = 100;
    // Replies written but not yet taken by the client: above this the
    // connection's further requests are not read until it reads (TCP), or the
    // connection is closed (HTTP, whose server reads every request it gets).
    qint64 maxUnsentBytes = 8 * 1024 * 1024;
};

// The port a transport was to listen on is taken: the message is
// RpcNetwork::portInUse's; transport() and port() say which one.
class ERpcPortInUse : public ERpcError {
public:
    ERpcPortInUse(const QString& what, quint16 port, const QString& message)
        : ERpcError(message, QStringLiteral("ERpcPortInUse")), m_what(what), m_port(port) {}
    const QString& transport() const { return m_what; }  // "TCP", "HTTP", "HTTPS"
    quint16 port() const { return m_port; }

private:
    QString m_what;
    quint16 m_port;
};

namespace RpcNetwork {

// "127.0.0.1:40112"
QString peerName(const QAbstractSocket& socket);
// The address a client counts as: an IPv4 client of a dual-stack socket
// ("::ffff:a.b.c.d") is a.b.c.d.
QString peerAddress(const QAbstractSocket& socket);

// A connection that received a message this large gives the freed memory
// back to the system when it closes (RpcReturnFreedMemory).
constexpr qint64 LargeMessage = 4 * 1024 * 1024;

// Listens or throws ERpcError. A taken port throws ERpcPortInUse, whose text
// is the system's own, "Could not bind socket. Address and port are already
// in use", followed by which port it was (portInUse); `what` names the
// transport ("TCP", "HTTP").
void listen(QTcpServer& server, const QHostAddress& address, quint16 port, const QString& what);
// "Could not bind socket. Address and port are already in use (HTTP port 8080:
// [::]:8080 (every IPv4 and IPv6 address))".
QString portInUse(const QString& what, const QHostAddress& address, quint16 port);
// Where a socket listens, as the log says it: "127.0.0.1:2013", "[::1]:2013",
// "[::]:2013 (every IPv4 and IPv6 address)", "[::]:2013 (every IPv6 address,
// no IPv4)", "0.0.0.0:2013 (every IPv4 address)".
QString addressText(const QHostAddress& address, quint16 port);
// What a socket still has to send: its own buffer and, for TLS, what is
// encrypted and not yet written.
qint64 unsentBytes(const QAbstractSocket& socket);

// Counts a transport's open connections, in all and per address. Lives on the
// transport's thread.
class ConnectionCounter {
public:
    // Counts the connection and answers true, or answers false (nothing
    // counted) when it would be over a limit; then `why` says which.
    bool admit(const QString& address, const RpcLimits& limits, QString* why);
    void release(const QString& address);
    int total() const { return m_total; }

private:
    QHash<QString, int> m_perAddress;
    int m_total = 0;
};

// One log line for a refused connection, not thousands: while refusals come
// faster than one a second they are counted and the next line gives the count.
class RefusalLog {
public:
    void refused(const QString& line, const std::function<void(const QString&)>& log);

private:
    QElapsedTimer m_last;
    int m_unlogged = 0;
};

} // namespace RpcNetwork
