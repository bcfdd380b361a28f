#pragma once
// The blocking client channels over TCP and HTTP. Usually made through
// RpcChannel::create(params).
//
// TCP: one connection is one session on the server; when the connection is lost
// (or a call times out, after which the stream cannot be trusted) the channel
// closes, the call throws ERpcConnectionError, and the next call connects again,
// which is a new session (logged out). A connection the server closed while the
// channel was idle (a server that restarted) is found before the next request
// goes out, so that request reaches the new session and is answered
// ENotAuthenticated there, never lost half-way.
//
// HTTP: a hand-written HTTP/1.1 POST with keep-alive; the session lives in the
// X-Session token, so a dropped keep-alive connection is simply made again. A
// token the server no longer knows throws ERpcSessionLostError and is
// forgotten, so the next call starts a new session.
//
// A failure before any byte of a request was written throws ERpcNotSentError.
//
// TLS (params.tls): the connection is encrypted before anything is sent, and
// the server's certificate must have the trusted fingerprint; another one (or
// any, when none is trusted yet) is refused with ERpcServerIdentityError
// before a byte of a request leaves.

#include "RpcChannel.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>
#include <memory>

class QDeadlineTimer;
class QObject;
class QSocketNotifier;

namespace RpcClientFrames {
// A request's TCP frame: the same bytes as RpcCodec::frame(RpcCodec::encodeRequest(request)),
// written once into the frame's own buffer. A board's batch carries megabytes of statement
// text, which the general encoder would copy several times on its way into the frame.
QByteArray requestFrame(const RpcRequest& request);
} // namespace RpcClientFrames

// A connection used without an event loop: every wait is a direct wait on the
// socket, bounded by a deadline. The connection is made through Qt (the host's
// lookup, the connect's errors); then the socket is read and written directly,
// through OpenSSL with TLS: a call costs its send and its receive, and nothing
// else on the caller's thread (no wake-up of its event loop, as a Qt socket's
// write notifier costs at every write, no poll before a read: a receive
// blocks for a moment of at most 100 ms, and the thread's wait handler is
// asked between moments).
class RpcBlockingSocket {
public:
    RpcBlockingSocket();
    ~RpcBlockingSocket();
    RpcBlockingSocket(const RpcBlockingSocket&) = delete;
    RpcBlockingSocket& operator=(const RpcBlockingSocket&) = delete;

    // Throws ERpcConnectionError naming `where`; with TLS enabled the
    // handshake is part of it and the server's fingerprint is checked.
    void connect(const QString& host, quint16 port, int timeoutMs, const QString& where,
                 const RpcClientTls& tls = {});
    void close();
    bool isConnected() const;
    // True when the peer closed the connection (or sent something unasked) since
    // the last exchange: the connection cannot carry the next request.
    bool isStale();
    // `closed` runs when the peer closes the connection while no exchange is
    // under way (now, and on every later connection), from the event loop of
    // the thread that connected.
    void setOnPeerClosed(std::function<void()> closed);

    // One exchange of requests and replies, from the first write to the last
    // read: meanwhile the watch of the peer's close keeps still (the exchange
    // reads the socket itself, also when its wait runs the event loop).
    class Exchange {
    public:
        explicit Exchange(RpcBlockingSocket& socket);
        ~Exchange();
        Exchange(const Exchange&) = delete;
        Exchange& operator=(const Exchange&) = delete;

    private:
        RpcBlockingSocket& m_socket;
        bool m_outer;
    };

    void writeAll(const QByteArray& data, const QDeadlineTimer& deadline, const QString& what);
    QByteArray readExactly(qint64 n, const QDeadlineTimer& deadline, const QString& what);
    // Reads up to and including `delimiter`; bytes after it stay buffered.
    QByteArray readUntil(const QByteArray& delimiter, qint64 maxBytes, const QDeadlineTimer& deadline, const QString& what);

    struct Tls;  // OpenSSL's side of a connection (in the .cpp)

private:
    // How one send or receive ended.
    enum class Outcome { Done, Moment, Closed, Failed };
    // Some bytes into `p` (at most n), waiting in moments; a failure throws.
    qint64 receive(char* p, qint64 n, const QDeadlineTimer& deadline, const QString& what);
    void fill(const QDeadlineTimer& deadline, const QString& what);
    // The next moment of a wait: the socket's receive and send time-outs, at
    // most 100 ms and not past the deadline.
    void setMoment(const QDeadlineTimer& deadline);
    // Between two moments: throws when the user gave up; false when the deadline passed.
    bool momentPassed(const QDeadlineTimer& deadline, const QString& what);
    // What the peer sent while no exchange was under way, read without
    // waiting: false when it closed the connection or sent something unasked.
    bool idleCheck();
    void peerReadable();
    // Closes and throws; nothingSent: ERpcNotSentError (no byte of the request left).
    [[noreturn]] void fail(const QDeadlineTimer& deadline, const QString& what, bool nothingSent = false);
    void watch();

    int m_fd = -1;
    std::unique_ptr<Tls> m_tls;  // none: a plain connection
    int m_momentMs = 0;           // the socket's time-outs as set
    bool m_peerClosed = false;    // seen between exchanges
    Outcome m_failure = Outcome::Done;
    QString m_error;              // of the last failure (Failed)
    QByteArray m_buffer;          // read from the socket, not yet consumed
    QString m_where;
    QElapsedTimer m_waited;  // since the request went out
    std::function<void()> m_onPeerClosed;
    std::unique_ptr<QSocketNotifier> m_watch;
    std::unique_ptr<QObject> m_context;  // of the peer's close told on the event loop
    quint64 m_connection = 0;            // counts the connections closed
    bool m_exchanging = false;
    bool m_watchPaused = false;  // readable during an exchange: on again after it
};

class RpcTcpChannel : public RpcChannel {
public:
    explicit RpcTcpChannel(RpcConnectionParams params);
    ~RpcTcpChannel() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void watchPeerClose(std::function<void()> closed) override;

    void setMaxFrameSize(qint64 bytes) { m_maxFrameSize = bytes; }

protected:
    RpcReply exchange(const RpcRequest& request) override;
    // The requests go out in one write and the replies are read in order: the
    // server serves a connection's requests in the order they came.
    std::vector<RpcReply> exchangeMany(const std::vector<RpcRequest>& requests) override;

private:
    void dropClosedConnection();
    QByteArray frameOf(const RpcRequest& request) const;
    RpcReply readReply(const RpcRequest& request, const QDeadlineTimer& deadline);

    RpcConnectionParams m_params;
    RpcBlockingSocket m_socket;
    qint64 m_maxFrameSize;
};

class RpcHttpChannel : public RpcChannel {
public:
    explicit RpcHttpChannel(RpcConnectionParams params);
    ~RpcHttpChannel() override;

    void open() override;
    void close() override;
    bool isOpen() const override;

    // The session token the server gave; empty before the first reply.
    const QByteArray& sessionToken() const { return m_token; }
    void setMaxBodySize(qint64 bytes) { m_maxBodySize = bytes; }

protected:
    RpcReply exchange(const RpcRequest& request) override;

private:
    RpcConnectionParams m_params;
    QByteArray m_path;  // "/rpc" or "/<URLPath>/rpc"
    RpcBlockingSocket m_socket;
    QByteArray m_token;
    qint64 m_maxBodySize;
};
