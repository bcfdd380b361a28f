// The workstation's blocking socket under both channels: the connect (a host
// looked up and each address tried without blocking, the wait handler asked
// between moments), TLS on OpenSSL over our own descriptor, and the reads and
// writes of a call on the caller's thread.
#include "RpcClientChannels.h"

#include "RpcNetwork.h"
#include "RpcTls.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QUrl>
#include <QtEndian>

#include <new>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace RpcClientChannelsImpl {

// One wait of a call, in moments of at most 100 ms, asking the thread's wait handler between them:
// true when `wait` succeeded, false when the deadline passed or the socket failed (the caller reports it).
// The user's giving up throws.
// The end of one wait, whatever ends it (a wait outside any call, such as a
// reconnection's connect, has nothing else to end it).
struct WaitEnds {
    WaitEnds() = default;
    WaitEnds(const WaitEnds&) = delete;
    WaitEnds& operator=(const WaitEnds&) = delete;
    ~WaitEnds()
    {
        if (ended)
            RpcWaiting::waitEnded();
    }
    bool ended = true;
};

// The longest moment of a wait: the wait handler is asked this often.
constexpr int MomentMs = 100;
// A read of less than this fills the buffer as far as the socket has bytes:
// a reply's header and a small body come with one receive.
constexpr qint64 SmallRead = 16 * 1024;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A host name's lookup on a thread of its own, so that the caller can wait
// for it in moments: getaddrinfo cannot be interrupted, and a lookup the
// caller stopped waiting for ends on its own and frees what it found.
struct HostLookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int result = 0;
    addrinfo* found = nullptr;
};

addrinfo Hints(int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return hints;
}

// One non-blocking connection attempt to `address`, waited for by the caller.
struct Attempt {
    int fd = -1;
    int error = 0;  // of a failed attempt
};

} // namespace RpcClientChannelsImpl

namespace RpcClientConnectImpl {

using RpcClientChannelsImpl::Attempt;
using RpcClientChannelsImpl::HostLookup;
using RpcClientChannelsImpl::systemError;

struct AddressList {
    AddressList() = default;
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    ~AddressList()
    {
        if (list)
            ::freeaddrinfo(list);
    }
    addrinfo* list = nullptr;
};

// Between two moments of the connect: throws when the deadline passed or the user gave up.
void momentOfConnect(const QDeadlineTimer& deadline, int timeoutMs, const QString& where, const QElapsedTimer& waited)
{
    if (deadline.hasExpired())
        throw ERpcNotSentError(QStringLiteral("Could not connect to %1: no answer within %2 ms").arg(where).arg(timeoutMs));
    if (!RpcWaiting::stillWaiting(QStringLiteral("connect"), waited.elapsed()))
        throw ERpcGaveUpError(QStringLiteral("Connection to %1: the wait for the answer to %2 was given up")
                                  .arg(where, QStringLiteral("connect")));
}

int momentMs(const QDeadlineTimer& deadline)
{
    if (deadline.isForever())
        return RpcClientChannelsImpl::MomentMs;
    return int(qBound(qint64(0), deadline.remainingTime(), qint64(RpcClientChannelsImpl::MomentMs)));
}

// The addresses of `host` (a name or an IPv4/IPv6 address): a name is looked
// up while the wait handler is asked every moment, bounded by the deadline.
void resolve(const QString& host, quint16 port, const QDeadlineTimer& deadline, int timeoutMs, const QString& where,
             const QElapsedTimer& waited, AddressList& out)
{
    const auto notFound = [&](const QString& reason) {
        return ERpcNotSentError(QStringLiteral("Could not connect to %1: %2").arg(where, reason));
    };
    QString bare = host.trimmed();
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    const QByteArray service = QByteArray::number(port);
    addrinfo hints = RpcClientChannelsImpl::Hints(AI_NUMERICHOST | AI_NUMERICSERV);
    if (::getaddrinfo(bare.toLatin1().constData(), service.constData(), &hints, &out.list) == 0 && out.list)
        return;
    // A name: in its ASCII form, as the resolver knows it ("LocalHost" is "localhost").
    const QByteArray name = QUrl::toAce(bare);
    if (name.isEmpty())
        throw notFound(QStringLiteral("Host not found"));
    auto lookup = std::make_shared<HostLookup>();
    std::thread([lookup, name, service] {
        addrinfo hints = RpcClientChannelsImpl::Hints(AI_NUMERICSERV);
        addrinfo* found = nullptr;
        const int result = ::getaddrinfo(name.constData(), service.constData(), &hints, &found);
        std::lock_guard lock(lookup->mutex);
        if (lookup->abandoned) {
            if (found)
                ::freeaddrinfo(found);
            return;
        }
        lookup->result = result;
        lookup->found = found;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    const auto abandon = [&] {
        std::lock_guard lock(lookup->mutex);
        lookup->abandoned = true;
    };
    for (;;) {
        {
            std::unique_lock lock(lookup->mutex);
            if (lookup->done.wait_for(lock, std::chrono::milliseconds(momentMs(deadline)), [&] { return lookup->finished; })) {
                out.list = lookup->found;
                lookup->found = nullptr;
                break;
            }
        }
        try {
            momentOfConnect(deadline, timeoutMs, where, waited);
        } catch (...) {
            abandon();
            throw;
        }
    }
    if (lookup->result == 0 && out.list)
        return;
    const int r = lookup->result;
    if (r == EAI_NONAME || r == EAI_NODATA || r == EAI_FAIL || r == 0)
        throw notFound(QStringLiteral("Host not found"));
    if (r == EAI_SYSTEM)
        throw notFound(systemError(errno));
    throw notFound(QString::fromLocal8Bit(::gai_strerror(r)));
}

// Starts a connection to `a` on a non-blocking descriptor of its own.
Attempt start(const addrinfo& a)
{
    Attempt attempt;
    attempt.fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (attempt.fd < 0) {
        attempt.error = errno;
        return attempt;
    }
    const int one = 1;
    ::setsockopt(attempt.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(attempt.fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    int r;
    do
        r = ::connect(attempt.fd, a.ai_addr, a.ai_addrlen);
    while (r < 0 && errno == EINTR);
    if (r < 0 && errno != EINPROGRESS) {
        attempt.error = errno;
        ::close(attempt.fd);
        attempt.fd = -1;
    }
    return attempt;
}

// A connected descriptor to `host`, trying each of its addresses in turn
// until one takes the connection. The connect is waited for in moments with
// the handler asked between them; a slow answer (a dropped SYN sent again, a
// far server) is waited for up to the deadline.
int connectTo(const QString& host, quint16 port, const QDeadlineTimer& deadline, int timeoutMs, const QString& where,
              const QElapsedTimer& waited)
{
    AddressList addresses;
    resolve(host, port, deadline, timeoutMs, where, waited, addresses);
    int error = ECONNREFUSED;
    for (const addrinfo* a = addresses.list; a; a = a->ai_next) {
        Attempt attempt = start(*a);
        if (attempt.fd < 0) {
            error = attempt.error;
            continue;
        }
        for (;;) {
            pollfd p{attempt.fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, momentMs(deadline));
            if (r > 0) {
                int soError = 0;
                socklen_t length = sizeof soError;
                if (::getsockopt(attempt.fd, SOL_SOCKET, SO_ERROR, &soError, &length) < 0)
                    soError = errno;
                if (soError == 0)
                    return attempt.fd;
                error = soError;
                break;
            }
            if (r < 0 && errno != EINTR) {
                error = errno;
                break;
            }
            try {
                momentOfConnect(deadline, timeoutMs, where, waited);
            } catch (...) {
                ::close(attempt.fd);
                throw;
            }
        }
        ::close(attempt.fd);
    }
    throw ERpcNotSentError(QStringLiteral("Could not connect to %1: %2").arg(where, systemError(error)));
}

} // namespace RpcClientConnectImpl

namespace RpcClientChannelsImpl {

// The peer's end of the connection, as the system reports it on a send or receive.
bool peerEnded(int error)
{
    return error == ECONNRESET || error == EPIPE || error == ECONNABORTED || error == ENOTCONN;
}

} // namespace RpcClientChannelsImpl

// OpenSSL's side of a client connection: the session, what the server's
// certificate was found to be, and what the socket's last send or receive met.
struct RpcBlockingSocket::Tls {
    SSL* ssl = nullptr;
    int fd = -1;
    QByteArray trusted;    // empty: no server is known yet
    QByteArray presented;  // the fingerprint of the certificate the server showed
    QByteArray refused;    // … when the handshake refused it
    bool dontWait = false; // a receive takes only what is there
    bool ended = false;    // a receive met the end of the stream
    int error = 0;         // the errno of the last send or receive that failed
    quint64 sent = 0;      // bytes the socket took, for "nothing of it was sent"
    ~Tls()
    {
        if (ssl)
            SSL_free(ssl);  // and its BIO
    }
};

namespace RpcClientTlsImpl {

using Tls = RpcBlockingSocket::Tls;

// The socket under OpenSSL: send() without SIGPIPE (a server that went away
// fails the call, it does not end the workstation), receive() waiting a moment.
int bioWrite(BIO* bio, const char* data, int length)
{
    auto* tls = static_cast<Tls*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(tls->fd, data, size_t(length), MSG_NOSIGNAL);
    if (n >= 0) {
        tls->sent += quint64(n);
        return int(n);
    }
    tls->error = errno;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        BIO_set_retry_write(bio);
    return -1;
}

int bioRead(BIO* bio, char* data, int length)
{
    auto* tls = static_cast<Tls*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(tls->fd, data, size_t(length), tls->dontWait ? MSG_DONTWAIT : 0);
    if (n > 0)
        return int(n);
    if (n == 0) {
        tls->ended = true;
        return 0;
    }
    tls->error = errno;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        BIO_set_retry_read(bio);
    return -1;
}

long bioCtrl(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* bioMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "Norvanta client socket");
        if (m) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_ctrl(m, bioCtrl);
            BIO_meth_set_create(m, bioCreate);
        }
        return m;
    }();
    return method;
}

QByteArray fingerprintOf(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

// The check of the server's certificate, in place of a chain's: its
// fingerprint. Another one than the trusted ends the handshake with the
// alert "bad certificate", so that the server hears that it was refused; with
// none trusted yet the handshake goes on and the caller refuses it after.
int checkServer(X509_STORE_CTX* store, void*)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* tls = ssl ? static_cast<Tls*>(SSL_get_app_data(ssl)) : nullptr;
    if (!tls)
        return 0;
    tls->presented = fingerprintOf(X509_STORE_CTX_get0_cert(store));
    if (tls->trusted.isEmpty() || tls->presented == tls->trusted)
        return 1;
    tls->refused = tls->presented;
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

// TLS 1.2 or later, as the server; the certificate is checked by its
// fingerprint only (checkServer); a record is read with what follows it in
// the socket, so that a reply's records come with one receive.
SSL_CTX* context(QString* why)
{
    static SSL_CTX* const made = [] {
        SSL_CTX* c = SSL_CTX_new(TLS_client_method());
        if (!c)
            return c;
        if (SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) != 1) {
            SSL_CTX_free(c);
            return static_cast<SSL_CTX*>(nullptr);
        }
        SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(c, checkServer, nullptr);
        SSL_CTX_set_read_ahead(c, 1);
        SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
        return c;
    }();
    if (!made && why)
        *why = QStringLiteral("TLS is not available: OpenSSL could not make a client context");
    return made;
}

// What OpenSSL said of the last failure, and whether it was the peer's end of the stream.
QString lastError(const Tls& tls, int code, bool* peerEnded)
{
    *peerEnded = false;
    if (code == SSL_ERROR_ZERO_RETURN) {
        *peerEnded = true;
        return QString();
    }
    const unsigned long e = ERR_peek_last_error();
    if (code == SSL_ERROR_SYSCALL && e == 0) {
        *peerEnded = tls.ended || RpcClientChannelsImpl::peerEnded(tls.error);
        return tls.error ? RpcClientChannelsImpl::systemError(tls.error) : QStringLiteral("the connection ended");
    }
    *peerEnded = tls.ended || ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    char text[256] = {};
    ERR_error_string_n(e, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace RpcClientTlsImpl

RpcBlockingSocket::RpcBlockingSocket() = default;

RpcBlockingSocket::~RpcBlockingSocket()
{
    close();
}

void RpcBlockingSocket::connect(const QString& host, quint16 port, int timeoutMs, const QString& where,
                                const RpcClientTls& tls)
{
    using namespace RpcClientChannelsImpl;
    close();
    m_where = where;
    m_waited.start();
    const QDeadlineTimer deadline(timeoutMs);
    const auto notConnected = [&](const QString& what, const QString& reason) {
        return ERpcNotSentError(QStringLiteral("Could not connect to %1: %2%3").arg(where, what, reason));
    };
    QString why;
    if (tls.enabled && !RpcClientTlsImpl::context(&why))
        throw ERpcNotSentError(QStringLiteral("Could not connect to %1: %2").arg(where, why));
    // The host is found and connected to on a descriptor of the channel's own.
    {
        WaitEnds ends;
        m_fd = RpcClientConnectImpl::connectTo(host, port, deadline, timeoutMs, where, m_waited);
    }
    // Blocking, each wait bounded by the socket's time-outs (setMoment).
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        close();
        throw notConnected(QString(), systemError(error));
    }
    m_momentMs = 0;
    if (tls.enabled) {
        m_tls = std::make_unique<Tls>();
        m_tls->fd = m_fd;
        m_tls->trusted = tls.fingerprint;
        m_tls->ssl = SSL_new(RpcClientTlsImpl::context(nullptr));
        BIO* bio = m_tls->ssl ? BIO_new(RpcClientTlsImpl::bioMethod()) : nullptr;
        if (!bio) {
            close();
            throw notConnected(QString(), QStringLiteral("OpenSSL could not make a connection"));
        }
        BIO_set_data(bio, m_tls.get());
        SSL_set_bio(m_tls->ssl, bio, bio);
        SSL_set_app_data(m_tls->ssl, m_tls.get());
        SSL_set_connect_state(m_tls->ssl);
        WaitEnds ends;
        ends.ended = false;
        for (;;) {
            setMoment(deadline);
            ERR_clear_error();
            const int r = SSL_connect(m_tls->ssl);
            if (r == 1)
                break;
            const int code = SSL_get_error(m_tls->ssl, r);
            if ((code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) && !m_tls->ended) {
                ends.ended = true;
                if (deadline.hasExpired()) {
                    close();
                    throw notConnected(QStringLiteral("the TLS handshake failed (does the server serve plain connections only?): "),
                                       QStringLiteral("no answer within %1 ms").arg(timeoutMs));
                }
                if (!RpcWaiting::stillWaiting(QStringLiteral("connect"), m_waited.elapsed())) {
                    close();
                    throw ERpcGaveUpError(QStringLiteral("Connection to %1: the wait for the answer to %2 was given up")
                                              .arg(where, QStringLiteral("connect")));
                }
                continue;
            }
            // Refused during the handshake: the server heard why.
            const QByteArray refused = m_tls->refused;
            bool ended = false;
            const QString reason = RpcClientTlsImpl::lastError(*m_tls, code, &ended);
            close();
            if (!refused.isEmpty())
                throw ERpcServerIdentityError(where, tls.fingerprint, refused);
            // Connected and then refused or dropped: a server that does not
            // speak TLS on that port, most likely.
            throw notConnected(QStringLiteral("the TLS handshake failed (does the server serve plain connections only?): "),
                               ended ? QStringLiteral("The remote host closed the connection") : reason);
        }
        const QByteArray presented = m_tls->presented;
        if (tls.fingerprint.isEmpty() || presented != tls.fingerprint) {
            close();
            throw ERpcServerIdentityError(where, tls.fingerprint, presented);
        }
    }
    watch();
}

void RpcBlockingSocket::setOnPeerClosed(std::function<void()> closed)
{
    m_onPeerClosed = std::move(closed);
    watch();
}

void RpcBlockingSocket::watch()
{
    if (m_fd < 0 || !m_onPeerClosed || m_watch)
        return;
    // Enabled once for the connection's life: a notifier switched on and off
    // at every call would wake the thread's event loop twice a call.
    m_watch = std::make_unique<QSocketNotifier>(qintptr(m_fd), QSocketNotifier::Read);
    QObject::connect(m_watch.get(), &QSocketNotifier::activated, m_watch.get(), [this] { peerReadable(); });
}

void RpcBlockingSocket::peerReadable()
{
    if (m_exchanging) {
        // The exchange reads it; the watch resumes after it.
        m_watch->setEnabled(false);
        m_watchPaused = true;
        return;
    }
    if (idleCheck() && !m_peerClosed)
        return;
    m_watch->setEnabled(false);
    if (!m_peerClosed)
        return;  // something unasked: the next call finds the connection stale
    // Queued: the owner decides on its event loop, as after any other event
    // (and may close this connection then). A connection made meanwhile is
    // not the one that closed.
    if (!m_context)
        m_context = std::make_unique<QObject>();
    QMetaObject::invokeMethod(m_context.get(), [this, connection = m_connection] {
        if (connection == m_connection && m_onPeerClosed)
            m_onPeerClosed();
    }, Qt::QueuedConnection);
}

RpcBlockingSocket::Exchange::Exchange(RpcBlockingSocket& socket) : m_socket(socket), m_outer(!socket.m_exchanging)
{
    m_socket.m_exchanging = true;
}

RpcBlockingSocket::Exchange::~Exchange()
{
    if (!m_outer)
        return;
    m_socket.m_exchanging = false;
    if (m_socket.m_watchPaused && m_socket.m_watch) {
        m_socket.m_watchPaused = false;
        m_socket.m_watch->setEnabled(true);
    }
}

void RpcBlockingSocket::close()
{
    m_watch.reset();
    m_watchPaused = false;
    ++m_connection;
    m_tls.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_peerClosed = false;
    m_buffer.clear();
}

bool RpcBlockingSocket::isConnected() const
{
    return m_fd >= 0 && !m_peerClosed;
}

bool RpcBlockingSocket::idleCheck()
{
    if (m_fd < 0 || m_peerClosed)
        return false;
    if (!m_tls) {
        char c;
        const ssize_t n = ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        m_peerClosed = n <= 0;
        return false;
    }
    // What a TLS server sends after the handshake (its session tickets) is
    // read here, in passing; anything else is the end, or unasked.
    SSL* ssl = m_tls->ssl;
    if (SSL_pending(ssl) > 0)
        return false;
    if (!SSL_has_pending(ssl)) {
        char c;
        const ssize_t n = ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        if (n <= 0) {
            m_peerClosed = true;
            return false;
        }
    }
    m_tls->dontWait = true;
    char piece[4096];
    ERR_clear_error();
    const int r = SSL_read(ssl, piece, int(sizeof piece));
    const int code = r > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
    m_tls->dontWait = false;
    if (r > 0) {
        m_buffer.append(piece, r);
        return false;
    }
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE)
        return !m_tls->ended;
    m_peerClosed = true;
    return false;
}

bool RpcBlockingSocket::isStale()
{
    if (!isConnected())
        return true;
    if (!m_buffer.isEmpty())
        return true;
    // One look, without waiting, at what came since the last exchange.
    return !idleCheck();
}

void RpcBlockingSocket::setMoment(const QDeadlineTimer& deadline)
{
    const qint64 left = deadline.isForever() ? RpcClientChannelsImpl::MomentMs : deadline.remainingTime();
    const int ms = int(qBound(qint64(1), left, qint64(RpcClientChannelsImpl::MomentMs)));
    if (ms == m_momentMs)
        return;
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    m_momentMs = ms;
}

bool RpcBlockingSocket::momentPassed(const QDeadlineTimer& deadline, const QString& what)
{
    if (deadline.hasExpired())
        return false;
    if (!RpcWaiting::stillWaiting(what, m_waited.elapsed())) {
        close();
        throw ERpcGaveUpError(QStringLiteral("Connection to %1: the wait for the answer to %2 was given up").arg(m_where, what));
    }
    return true;
}

void RpcBlockingSocket::fail(const QDeadlineTimer& deadline, const QString& what, bool nothingSent)
{
    QString reason;
    if (m_fd >= 0 && m_failure == Outcome::Moment && deadline.hasExpired())
        reason = QStringLiteral("the server did not answer %1 in time").arg(what);
    else if (m_fd >= 0 && m_failure == Outcome::Closed)
        reason = QStringLiteral("the server closed the connection during %1").arg(what);
    else
        reason = QStringLiteral("%1 failed: %2").arg(what, m_fd >= 0 ? m_error : QStringLiteral("not connected"));
    close();
    const QString message = QStringLiteral("Connection to %1 lost: %2").arg(m_where, reason);
    if (nothingSent)
        throw ERpcNotSentError(message);
    throw ERpcConnectionError(message);
}

void RpcBlockingSocket::writeAll(const QByteArray& data, const QDeadlineTimer& deadline, const QString& what)
{
    using namespace RpcClientChannelsImpl;
    m_failure = Outcome::Failed;
    m_error = QStringLiteral("not connected");
    if (!isConnected())
        fail(deadline, what, true);
    m_waited.start();
    WaitEnds ends;
    ends.ended = false;
    const char* p = data.constData();
    qint64 left = data.size();
    quint64 sentBefore = m_tls ? m_tls->sent : 0;
    bool anySent = false;
    while (left > 0) {
        setMoment(deadline);
        qint64 n = 0;
        if (m_tls) {
            ERR_clear_error();
            const int r = SSL_write(m_tls->ssl, p, int(qMin<qint64>(left, 1 << 30)));
            if (r > 0) {
                n = r;
            } else {
                const int code = SSL_get_error(m_tls->ssl, r);
                anySent = anySent || m_tls->sent != sentBefore;
                if (code == SSL_ERROR_WANT_WRITE || code == SSL_ERROR_WANT_READ) {
                    m_failure = Outcome::Moment;
                } else {
                    bool ended = false;
                    m_error = RpcClientTlsImpl::lastError(*m_tls, code, &ended);
                    m_failure = ended ? Outcome::Closed : Outcome::Failed;
                }
            }
        } else {
            const ssize_t r = ::send(m_fd, p, size_t(left), MSG_NOSIGNAL);
            if (r >= 0) {
                n = r;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                m_failure = Outcome::Moment;
            } else {
                m_error = systemError(errno);
                m_failure = peerEnded(errno) ? Outcome::Closed : Outcome::Failed;
            }
        }
        if (n > 0) {
            p += n;
            left -= n;
            anySent = true;
            continue;
        }
        if (m_failure == Outcome::Moment) {
            ends.ended = true;
            if (momentPassed(deadline, what))
                continue;
        }
        fail(deadline, what, !anySent);
    }
    m_failure = Outcome::Done;
    m_waited.start();
}

qint64 RpcBlockingSocket::receive(char* p, qint64 n, const QDeadlineTimer& deadline, const QString& what)
{
    using namespace RpcClientChannelsImpl;
    if (m_fd < 0) {
        m_failure = Outcome::Failed;
        fail(deadline, what);
    }
    WaitEnds ends;
    ends.ended = false;
    for (;;) {
        setMoment(deadline);
        if (m_tls) {
            ERR_clear_error();
            const int r = SSL_read(m_tls->ssl, p, int(qMin<qint64>(n, 1 << 30)));
            if (r > 0)
                return r;
            const int code = SSL_get_error(m_tls->ssl, r);
            if ((code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) && !m_tls->ended) {
                m_failure = Outcome::Moment;
            } else {
                bool ended = false;
                m_error = RpcClientTlsImpl::lastError(*m_tls, code, &ended);
                m_failure = ended || m_tls->ended ? Outcome::Closed : Outcome::Failed;
            }
        } else {
            const ssize_t r = ::recv(m_fd, p, size_t(n), 0);
            if (r > 0)
                return r;
            if (r == 0) {
                m_failure = Outcome::Closed;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                m_failure = Outcome::Moment;
            } else {
                m_error = systemError(errno);
                m_failure = peerEnded(errno) ? Outcome::Closed : Outcome::Failed;
            }
        }
        if (m_failure == Outcome::Moment) {
            ends.ended = true;
            if (momentPassed(deadline, what))
                continue;
        }
        fail(deadline, what);
    }
}

void RpcBlockingSocket::fill(const QDeadlineTimer& deadline, const QString& what)
{
    const qsizetype at = m_buffer.size();
    m_buffer.resize(at + RpcClientChannelsImpl::SmallRead);
    qint64 got = 0;
    try {
        got = receive(m_buffer.data() + at, RpcClientChannelsImpl::SmallRead, deadline, what);
    } catch (...) {
        m_buffer.clear();
        throw;
    }
    m_buffer.resize(at + got);
}

QByteArray RpcBlockingSocket::readExactly(qint64 n, const QDeadlineTimer& deadline, const QString& what)
{
    // A small read takes what the socket has, so that the rest of a reply
    // needs no receive of its own.
    while (m_buffer.size() < n && n <= RpcClientChannelsImpl::SmallRead)
        fill(deadline, what);
    if (m_buffer.size() >= n) {
        if (m_buffer.size() == n)
            return std::exchange(m_buffer, QByteArray());
        QByteArray out = m_buffer.left(n);
        m_buffer.remove(0, n);
        return out;
    }
    // The rest goes straight into a buffer of its size: a large reply is not
    // gathered through a growing buffer (copied at every step).
    QByteArray out(n, Qt::Uninitialized);
    qint64 got = m_buffer.size();
    memcpy(out.data(), m_buffer.constData(), size_t(got));
    m_buffer.clear();
    while (got < n)
        got += receive(out.data() + got, n - got, deadline, what);
    return out;
}

QByteArray RpcBlockingSocket::readUntil(const QByteArray& delimiter, qint64 maxBytes, const QDeadlineTimer& deadline,
                                        const QString& what)
{
    qsizetype searchFrom = 0;
    for (;;) {
        const qsizetype at = m_buffer.indexOf(delimiter, searchFrom);
        if (at >= 0) {
            const qsizetype end = at + delimiter.size();
            QByteArray out = m_buffer.left(end);
            m_buffer.remove(0, end);
            return out;
        }
        if (m_buffer.size() > maxBytes) {
            close();
            throw ERpcError(QStringLiteral("Malformed answer from %1 to %2: no end within %3 bytes")
                                .arg(m_where, what).arg(maxBytes));
        }
        searchFrom = qMax<qsizetype>(0, m_buffer.size() - delimiter.size() + 1);
        fill(deadline, what);
    }
}

// ---------------------------------------------------------------------------
