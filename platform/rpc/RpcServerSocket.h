#pragma once
// The server's side of one TCP connection, plain or TLS, on the accepted
// descriptor itself: what the TCP transport's connections read and write.
//
// A Qt socket asked the kernel how much there was to read (an ioctl) before
// every read, and a Qt TLS socket passed every byte through a plain socket's
// buffer and OpenSSL's memory buffers on either side (copies, and a post to
// itself at every write). Here a call costs its thread what the kernel cannot
// spare: the wait of its event loop for the request, one receive and one send.
// OpenSSL works on the descriptor directly (its own reading takes a record
// with whatever follows it; SIGPIPE is ignored), and a reply's
// pieces are sent together: as one record over TLS when they are small, with
// one writev() when plain.
//
// As a Qt socket, it keeps what it read in a buffer of a bounded size: once
// that is full it stops reading until its owner takes some, so that the rest
// waits in the kernel. The end of the stream (or an error) is found by the
// same reading, at once whenever the buffer has room. What its owner writes
// is kept until the kernel takes it (bytesToWrite), whatever its size.
//
// The owner is told through callbacks, called on the socket's thread from its
// event loop (never from inside write(), flush() or read()):
// readyRead, bytesWritten (the kernel took some of what was written, also
// from waitForBytesWritten), disconnected (the peer ended the stream, or it
// failed; not after abort()), encrypted (the TLS handshake finished) and
// handshakeFailed (with the reason, for the log; a peer that just goes away
// during the handshake is disconnected, not failed).

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// The TLS settings the connections of a listening share: the server's
// certificate and key, TLS 1.2 or later, the cipher suites its configuration
// names, no certificate asked of the client.
class RpcServerTls {
public:
    // Throws ERpcError when OpenSSL refuses the certificate or key.
    explicit RpcServerTls(const QSslConfiguration& configuration);
    ~RpcServerTls();
    RpcServerTls(const RpcServerTls&) = delete;
    RpcServerTls& operator=(const RpcServerTls&) = delete;
    SSL_CTX* context() const { return m_context; }

private:
    SSL_CTX* m_context = nullptr;
};

class RpcServerSocket : public QObject {
public:
    // Takes the descriptor (connected, accepted); with `tls` the handshake
    // begins at startServerEncryption().
    RpcServerSocket(qintptr descriptor, std::shared_ptr<const RpcServerTls> tls, QObject* parent = nullptr);
    ~RpcServerSocket() override;

    std::function<void()> readyRead;
    std::function<void(qint64 bytes)> bytesWritten;
    std::function<void()> disconnected;
    std::function<void()> encrypted;
    std::function<void(const QString& why)> handshakeFailed;

    QHostAddress peerAddress() const { return m_peerAddress; }
    quint16 peerPort() const { return m_peerPort; }
    bool isTls() const { return m_tls != nullptr; }
    // TLS whose handshake has not finished.
    bool isHandshaking() const { return m_ssl && !m_encrypted; }
    QAbstractSocket::SocketState state() const
    {
        return m_fd >= 0 ? QAbstractSocket::ConnectedState : QAbstractSocket::UnconnectedState;
    }

    // Starts reading (and, with TLS, the handshake).
    void startServerEncryption();
    void setReadBufferSize(qint64 bytes) { m_readLimit = qMax<qint64>(bytes, 4096); }

    // What was read and not yet taken (none while handshaking).
    qint64 bytesAvailable() const { return qint64(m_in.size()) - m_inPos; }
    qint64 read(char* data, qint64 maxSize);

    // Kept (shared, not copied) until the kernel takes it; sent by flush() or
    // by the event loop.
    void write(const QByteArray& data);
    // Sends what the kernel takes now; the rest goes when it can.
    void flush();
    qint64 bytesToWrite() const { return m_unsent; }
    // Waits up to `ms` for the kernel to take some of what is left, sending it.
    // False when it took none in that time, or the connection failed.
    bool waitForBytesWritten(int ms);

    // Closes the descriptor at once; what was unsent is dropped.
    void abort();

private:
    enum class Io { Done, Wait, WaitForWrite, Ended, Failed };
    void readable();
    void writable();
    void handshake();
    Io fill(bool* filled);
    Io send(qint64* sent);
    Io sendTls(qint64* sent);
    void lost();
    void lostLater();
    void watchWrites(bool on);
    Io tlsResult(int result);

    int m_fd = -1;
    std::shared_ptr<const RpcServerTls> m_tls;
    SSL* m_ssl = nullptr;
    bool m_encrypted = false;
    bool m_readWaitsForWrite = false;  // OpenSSL must send before it can read on
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;

    qint64 m_readLimit = 64 * 1024;
    qint64 m_readAsk = 4096;  // what the next read asks for, up to the limit
    QByteArray m_in;
    qsizetype m_inPos = 0;

    std::deque<QByteArray> m_out;
    qsizetype m_outPos = 0;  // in m_out.front()
    qint64 m_unsent = 0;     // m_out's bytes from m_outPos, and m_record's
    // Over TLS: small pieces gathered into one record, and what OpenSSL was
    // last given and must be given again when it could not send it all.
    QByteArray m_record;
    qsizetype m_recordPos = 0;
    int m_retryLength = 0;

public:
    // A fatal alert the client ended the handshake with (its number and
    // OpenSSL's name of it), set by OpenSSL's callback.
    std::optional<std::pair<int, QString>> m_alert;
};
