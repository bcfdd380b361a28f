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
#include <unordered_map>
#include <vector>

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
    // Connections open at one time, in all and from one address (an office
    // behind one address, a terminal server, may need more: the ini's
    // MaxConnectionsPerAddress). A new connection over either takes the place
    // of the oldest one that has not logged in and is not waiting for an
    // answer; when there is none, it is closed at once. A logged-in
    // connection never gives way.
    int maxConnections = 500;
    int maxConnectionsPerAddress = 100;
    // Connections that have not logged in (yet) have a budget of their own,
    // in all and per address, within the above: a new one over it takes the
    // place of the oldest such connection (of its own address, or of the
    // address holding the most), so a stranger can hold only so many places
    // and a new login always finds one.
    int maxConnectionsBeforeLogin = 256;
    int maxConnectionsBeforeLoginPerAddress = 64;
    // A connection that has not logged in this long after it opened is closed
    // (once no call of it is being answered). A workstation that connected
    // and waits for its user to type the password connects again when it
    // sends the login.
    std::chrono::milliseconds loginTimeout = std::chrono::seconds(20);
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
QString peerName(const QHostAddress& address, quint16 port);
// The address a client counts as: an IPv4 client of a dual-stack socket
// ("::ffff:a.b.c.d") is a.b.c.d.
QString peerAddress(const QAbstractSocket& socket);
QString peerAddress(const QHostAddress& address);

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

// A transport's open connections: counted in all and per address, those not
// logged in with their own budget (see RpcLimits), and which give way to a
// new one. Used under the transport's lock.
class ConnectionTable {
public:
    using Id = quint64;
    // Closes the connection (on its own thread; called after the lock is let go).
    using Closer = std::function<void(const QString& why)>;
    struct Admission {
        Id id = 0;                     // 0: refused
        QString why;                   // why it was refused
        std::vector<Closer> giveWay;   // to close now (no longer counted)
    };
    // A new connection from the address: counted, with the connections that
    // give way to it, or refused (nothing counted) with the reason.
    Admission admit(const QString& address, const RpcLimits& limits);
    // The connection's closer, once it exists.
    void setCloser(Id id, Closer closer);
    // It logged in: it counts as a stranger no more, and never gives way.
    void loggedIn(Id id);
    // Whether it waits for an answer (it does not give way meanwhile).
    void setBusy(Id id, bool busy);
    // It closed (nothing when it already gave way).
    void release(Id id);
    int total() const { return int(m_entries.size()); }
    int strangers() const { return m_strangers; }

private:
    struct Entry {
        QString address;
        qint64 opened = 0;  // the order of opening
        bool loggedIn = false;
        bool busy = false;
        Closer closer;
    };
    // The oldest stranger that may give way (and is not chosen already): of
    // the address, or (empty) of the address holding the most strangers; 0
    // when none may.
    Id oldestStranger(const QString& address, const std::vector<Id>& chosen) const;
    void forget(Id id);

    std::unordered_map<Id, Entry> m_entries;
    QHash<QString, int> m_perAddress;
    QHash<QString, int> m_strangersPerAddress;
    int m_strangers = 0;
    Id m_next = 1;
    qint64 m_opened = 0;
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
