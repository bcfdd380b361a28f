#pragma once
// The TCP transport of the server: each message is a 4-byte big-endian length
// and that many bytes of UTF-8 JSON. One connection is one session; its calls are
// served in order; a client may send several before reading the replies. A reply
// over the limit is replaced by an error reply; a request frame over the limit
// closes the connection (its length cannot be trusted, so the stream cannot be
// resynchronised); a frame that is not a valid request gets an error reply and
// the connection stays open, as the framing is still intact.
//
// The limits (RpcLimits): before login a frame may be small only and one call
// is served at a time; a frame begun and left unfinished closes the connection
// after the stall timeout; connections over the total or the per-address limit
// are closed at once; while a client leaves more than maxUnsentBytes of
// replies unread its further requests stay in the kernel, so the server holds
// at most that plus the replies of the calls already taken.
//
// The transport lives on the thread whose event loop runs the network
// (normally the main thread) and accepts there; each connection then lives on
// one of the dispatcher's network threads in turn (RpcDispatcher::networkHome),
// so that the connections' reading, decoding and writing are spread over those
// threads; they run no write and no long read (a write goes to the writer, a
// read runs there for a short turn at most, then on a reader: see
// RpcDispatcher), so no call holds another connection longer than that. A result in parts is sent from the
// reader its call runs on, each piece handed to the connection's thread in its
// place (the call waits while the client is behind). A large request (one
// that takes a share of the calls' memory) is decoded, and served when it
// only reads, on the dispatcher's threads of large requests instead
// (RpcDispatcher::runOffNetwork), so that it holds no other connection of its
// thread; its connection reads no further frame meanwhile. Without readers
// the connections stay on the transport's thread.
//
// With TLS (setTls) every connection is encrypted before a frame is read; a
// handshake not finished within the stall timeout, or failed (a client that
// speaks plain frames), closes the connection. The framing is the same
// inside.

#include "RpcDispatcher.h"
#include "RpcListener.h"
#include "RpcNetwork.h"

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class RpcTcpConnection;
struct RpcTcpShared;

class RpcTcpTransport : public QObject, public RpcListener {
    Q_OBJECT
public:
    explicit RpcTcpTransport(RpcDispatcher& dispatcher, QObject* parent = nullptr);
    ~RpcTcpTransport() override;

    // The largest frame of a logged-in session (default
    // RpcCodec::DefaultMaxMessageSize). A larger reply is not sent: the caller
    // gets an error reply naming its size instead.
    void setMaxFrameSize(qint64 bytes) { m_limits.maxMessageSize = bytes; }
    qint64 maxFrameSize() const { return m_limits.maxMessageSize; }

    // Throws ERpcError; a taken port gives "Could not bind socket. Address and
    // port are already in use". Port 0 picks a free port (see port()).
    void listen(const QHostAddress& address, quint16 port);
    // Stops listening and closes every connection (on its own thread, waiting
    // for what runs there); their sessions end.
    void close();

    int connectionCount() const;

    // For the tests: runs on the thread where a large request is about to be
    // decoded (empty: nothing).
    static void setLargeRequestHook(std::function<void()> hook);

protected:
    const QTcpServer* listeningSocket() const override { return m_server; }

private:
    friend class RpcTcpListener;
    void incoming(qintptr descriptor);

    RpcDispatcher& m_dispatcher;
    QTcpServer* m_server = nullptr;
    std::shared_ptr<RpcTcpShared> m_shared;  // of the listening now
};
