#include "RpcServerSocket.h"

#include "RpcErrors.h"
#include "RpcTls.h"

#include <QPointer>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslKey>
#include <QSocketNotifier>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>

namespace RpcServerSocketImpl {

// Pieces of a reply gathered into one TLS record (its largest plain size):
// a reply's header and a short body go as one record, with one send.
constexpr qsizetype RecordSize = 16 * 1024;
// What one turn of the event loop reads of a connection at most (in rounds of
// its buffer): a large request does not hold the thread's other connections.
constexpr int ReadRounds = 16;
// What the first read of a request asks for: a call is small mostly.
constexpr qint64 FirstRead = 4096;

// A client that went away fails a write, it does not end the server: the
// process ignores SIGPIPE, as Qt's sockets made it do (unless somebody set a
// handler of its own). The descriptor is read and written with read() and
// write(), which the kernel counts per thread (/proc/self/task/*/io) as it
// does not count send() and recv().
void ignoreBrokenPipes()
{
    static const bool done = [] {
        struct sigaction now{};
        if (::sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_DFL && !(now.sa_flags & SA_SIGINFO)) {
            struct sigaction ignore{};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
        return true;
    }();
    (void)done;
}

// The descriptor under OpenSSL, and what the last receive met, to tell a peer
// that left from one that spoke nonsense.
struct Link {
    int fd = -1;
    bool ended = false;  // a receive met the end of the stream
    int error = 0;       // the errno of the last send or receive that failed
};

int bioWrite(BIO* bio, const char* data, int length)
{
    auto* link = static_cast<Link*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::write(link->fd, data, size_t(length));
        if (n >= 0)
            return int(n);
        if (errno == EINTR)
            continue;
        link->error = errno;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_write(bio);
        return -1;
    }
}

int bioRead(BIO* bio, char* data, int length)
{
    auto* link = static_cast<Link*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::read(link->fd, data, size_t(length));
        if (n > 0)
            return int(n);
        if (n == 0) {
            link->ended = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        link->error = errno;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_read(bio);
        return -1;
    }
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

int bioDestroy(BIO* bio)
{
    delete static_cast<Link*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* bioMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "Norvanta server socket");
        if (m) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_ctrl(m, bioCtrl);
            BIO_meth_set_create(m, bioCreate);
            BIO_meth_set_destroy(m, bioDestroy);
        }
        return m;
    }();
    return method;
}

Link* linkOf(SSL* ssl)
{
    BIO* bio = ssl ? SSL_get_rbio(ssl) : nullptr;
    return bio ? static_cast<Link*>(BIO_get_data(bio)) : nullptr;
}

// What OpenSSL's queue says, as Qt words a failed handshake (the log's
// readers and RpcTls::handshakeFailure know those words).
QString openSslErrors()
{
    QStringList errors;
    while (const unsigned long e = ERR_get_error()) {
        char text[256] = {};
        ERR_error_string_n(e, text, sizeof text);
        errors << QString::fromLatin1(text);
    }
    return errors.join(QStringLiteral(", "));
}

bool connectionLost(int error)
{
    return error == 0 || error == ECONNRESET || error == EPIPE || error == ECONNABORTED || error == ENOTCONN
           || error == ETIMEDOUT;
}

void infoCallback(const SSL* ssl, int where, int value);

} // namespace RpcServerSocketImpl

RpcServerTls::RpcServerTls(const QSslConfiguration& configuration)
{
    using namespace RpcServerSocketImpl;
    auto fail = [this](const QString& what) {
        const QString errors = openSslErrors();
        SSL_CTX_free(m_context);
        m_context = nullptr;
        throw ERpcError(QStringLiteral("TLS could not be set up: %1%2").arg(what, errors.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(errors)));
    };
    ERR_clear_error();
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context || !bioMethod())
        fail(QStringLiteral("OpenSSL could not make a server context"));
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // As Qt's server sockets did: no compression, the server's order of
    // ciphers; renegotiation is not needed by any client of ours.
    SSL_CTX_set_options(m_context, SSL_OP_ALL | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    // The buffers go back while a connection is idle (hundreds may be), a
    // record is read with what follows it, and a send may be taken in part.
    SSL_CTX_set_mode(m_context, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_read_ahead(m_context, 1);
    SSL_CTX_set_dh_auto(m_context, 1);
    SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_info_callback(m_context, infoCallback);

    // The ciphers the configuration names (Qt's defaults), TLS 1.3's apart.
    QStringList suites, ciphers;
    for (const QSslCipher& c : configuration.ciphers()) {
        if (c.isNull())
            continue;
        (c.protocol() == QSsl::TlsV1_3 || c.name().startsWith(QLatin1String("TLS_")) ? suites : ciphers) << c.name();
    }
    if (!ciphers.isEmpty() && SSL_CTX_set_cipher_list(m_context, ciphers.join(u':').toLatin1().constData()) != 1)
        ERR_clear_error();  // none known here: OpenSSL's defaults
    if (!suites.isEmpty() && SSL_CTX_set_ciphersuites(m_context, suites.join(u':').toLatin1().constData()) != 1)
        ERR_clear_error();

    const QByteArray der = configuration.localCertificate().toDer();
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* certificate = d2i_X509(nullptr, &p, long(der.size()));
    if (!certificate || SSL_CTX_use_certificate(m_context, certificate) != 1) {
        X509_free(certificate);
        fail(QStringLiteral("the server's certificate was refused"));
    }
    X509_free(certificate);
    const QByteArray pem = configuration.privateKey().toPem();
    BIO* keyBio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(keyBio);
    if (!key || SSL_CTX_use_PrivateKey(m_context, key) != 1 || SSL_CTX_check_private_key(m_context) != 1) {
        EVP_PKEY_free(key);
        fail(QStringLiteral("the server's key was refused, or does not belong to its certificate"));
    }
    EVP_PKEY_free(key);
}

RpcServerTls::~RpcServerTls()
{
    SSL_CTX_free(m_context);
}

void RpcServerSocketImpl::infoCallback(const SSL* ssl, int where, int value)
{
    if (!(where & SSL_CB_READ_ALERT) || (value >> 8) != SSL3_AL_FATAL)
        return;
    auto* socket = static_cast<RpcServerSocket*>(SSL_get_app_data(ssl));
    if (socket && socket->isHandshaking())
        socket->m_alert = std::pair<int, QString>(value & 0xff, QString::fromLatin1(SSL_alert_desc_string_long(value)));
}

RpcServerSocket::RpcServerSocket(qintptr descriptor, std::shared_ptr<const RpcServerTls> tls, QObject* parent)
    : QObject(parent), m_fd(int(descriptor)), m_tls(std::move(tls))
{
    RpcServerSocketImpl::ignoreBrokenPipes();
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        m_peerAddress = QHostAddress(reinterpret_cast<const sockaddr*>(&peer));
        m_peerPort = peer.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port)
                                                : ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    }
}

RpcServerSocket::~RpcServerSocket()
{
    abort();
}

void RpcServerSocket::startServerEncryption()
{
    using namespace RpcServerSocketImpl;
    if (m_fd < 0 || m_readNotifier)
        return;
    if (m_tls) {
        ERR_clear_error();
        m_ssl = SSL_new(m_tls->context());
        BIO* bio = m_ssl ? BIO_new(bioMethod()) : nullptr;
        if (!bio) {
            if (m_ssl)
                SSL_free(std::exchange(m_ssl, nullptr));
            const QString why = QStringLiteral("the TLS handshake failed: OpenSSL could not begin it (%1)").arg(openSslErrors());
            ::close(std::exchange(m_fd, -1));
            QMetaObject::invokeMethod(this, [this, why] {
                if (handshakeFailed)
                    handshakeFailed(why);
            }, Qt::QueuedConnection);
            return;
        }
        BIO_set_data(bio, new Link{m_fd});
        SSL_set_bio(m_ssl, bio, bio);
        SSL_set_app_data(m_ssl, this);
        SSL_set_accept_state(m_ssl);
    }
    // The client's first bytes (its hello, or its request) wake the loop.
    m_readNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readable(); });
    m_writeNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writable(); });
}

void RpcServerSocket::abort()
{
    // The owner may close from inside a notifier's signal: they go later.
    for (QSocketNotifier* n : {std::exchange(m_readNotifier, nullptr), std::exchange(m_writeNotifier, nullptr)}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    if (m_ssl)
        SSL_free(std::exchange(m_ssl, nullptr));  // and its link
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    m_out.clear();
    m_outPos = 0;
    m_record = QByteArray();
    m_recordPos = 0;
    m_unsent = 0;
}

void RpcServerSocket::lost()
{
    abort();
    if (disconnected)
        disconnected();
}

void RpcServerSocket::lostLater()
{
    // Told from the event loop, as a peer that left: the caller may be the
    // connection itself, in the middle of what it does.
    abort();
    QMetaObject::invokeMethod(this, [this] {
        if (disconnected)
            disconnected();
    }, Qt::QueuedConnection);
}

void RpcServerSocket::watchWrites(bool on)
{
    if (m_writeNotifier && m_writeNotifier->isEnabled() != on)
        m_writeNotifier->setEnabled(on);
}

RpcServerSocket::Io RpcServerSocket::tlsResult(int result)
{
    using namespace RpcServerSocketImpl;
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return Io::Wait;
    case SSL_ERROR_WANT_WRITE:
        return Io::WaitForWrite;
    case SSL_ERROR_ZERO_RETURN:
        return Io::Ended;
    default: {
        const Link* link = linkOf(m_ssl);
        const bool ended = link && (link->ended || (link->error != 0 && connectionLost(link->error)));
        ERR_clear_error();
        return ended ? Io::Ended : Io::Failed;
    }
    }
}

void RpcServerSocket::handshake()
{
    using namespace RpcServerSocketImpl;
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1) {
        m_encrypted = true;
        m_alert.reset();
        watchWrites(m_unsent > 0);
        QPointer<RpcServerSocket> self(this);
        if (encrypted)
            encrypted();
        // The client's first request may have come with its last handshake
        // record: OpenSSL holds it, and no poll() would tell.
        if (self && m_fd >= 0)
            readable();
        return;
    }
    const int error = SSL_get_error(m_ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        watchWrites(error == SSL_ERROR_WANT_WRITE);
        return;
    }
    const Link* link = linkOf(m_ssl);
    const bool alert = m_alert.has_value();
    const bool left = !alert && link && (link->ended || (link->error != 0 && connectionLost(link->error)));
    QString errors = openSslErrors();
    if (left) {
        lost();
        return;
    }
    if (errors.isEmpty() && link && link->error != 0)
        errors = QString::fromLocal8Bit(strerror(link->error));
    const QString why = RpcTls::handshakeFailure(m_alert, QStringLiteral("Error during SSL handshake: %1").arg(errors));
    abort();
    if (handshakeFailed)
        handshakeFailed(why);
}

RpcServerSocket::Io RpcServerSocket::fill(bool* filled)
{
    *filled = false;
    if (m_inPos == m_in.size()) {
        m_in.resize(0);
        m_inPos = 0;
    } else if (m_inPos > 0 && m_inPos >= m_in.size() / 2) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
    for (;;) {
        const qint64 room = m_readLimit - bytesAvailable();
        if (room <= 0) {
            *filled = true;
            return Io::Done;
        }
        // A request is small mostly: the buffer grows while reads fill it.
        const qint64 ask = qMin(room, m_readAsk);
        const qsizetype old = m_in.size();
        m_in.resize(old + qsizetype(ask));
        qint64 got = 0;
        Io io = Io::Done;
        if (m_ssl) {
            ERR_clear_error();
            const int n = SSL_read(m_ssl, m_in.data() + old, int(qMin<qint64>(ask, INT_MAX)));
            if (n > 0)
                got = n;
            else
                io = tlsResult(n);
        } else {
            const ssize_t n = ::read(m_fd, m_in.data() + old, size_t(ask));
            if (n > 0)
                got = n;
            else if (n == 0)
                io = Io::Ended;
            else if (errno == EINTR)
                io = Io::Done;
            else
                io = errno == EAGAIN || errno == EWOULDBLOCK ? Io::Wait : Io::Failed;
        }
        m_in.resize(old + qsizetype(got));
        if (io != Io::Done)
            return got > 0 ? Io::Done : io;
        if (got == ask && ask < room) {
            m_readAsk = qMin(m_readAsk * 2, m_readLimit);
            continue;
        }
        if (got < ask / 4)
            m_readAsk = RpcServerSocketImpl::FirstRead;
        if (got == room) {
            *filled = true;
            // Over TLS OpenSSL may hold whole records more: taken while there is room.
            if (m_ssl && SSL_has_pending(m_ssl) && bytesAvailable() < m_readLimit)
                continue;
            return Io::Done;
        }
        // What OpenSSL already holds is taken without another receive.
        if (m_ssl && SSL_has_pending(m_ssl))
            continue;
        return Io::Done;
    }
}

void RpcServerSocket::readable()
{
    if (m_fd < 0)
        return;
    if (isHandshaking()) {
        handshake();
        return;
    }
    if (m_readWaitsForWrite)
        return;
    QPointer<RpcServerSocket> self(this);
    for (int round = 0; round < RpcServerSocketImpl::ReadRounds; ++round) {
        const qint64 before = bytesAvailable();
        bool filled = false;
        const Io io = fill(&filled);
        const bool got = bytesAvailable() > before;
        if (got && readyRead) {
            readyRead();
            if (!self || m_fd < 0)
                return;
        }
        if (io == Io::Ended || io == Io::Failed) {
            lost();
            return;
        }
        if (io == Io::WaitForWrite) {
            m_readWaitsForWrite = true;
            watchWrites(true);
            break;
        }
        // A buffer filled and emptied again: more is likely waiting.
        if (!filled || !got || bytesAvailable() >= m_readLimit)
            break;
    }
    if (m_readNotifier)
        m_readNotifier->setEnabled(!m_readWaitsForWrite && bytesAvailable() < m_readLimit);
}

qint64 RpcServerSocket::read(char* data, qint64 maxSize)
{
    const qint64 n = qMin(maxSize, bytesAvailable());
    if (n <= 0)
        return 0;
    memcpy(data, m_in.constData() + m_inPos, size_t(n));
    m_inPos += qsizetype(n);
    if (m_inPos == m_in.size()) {
        // An idle connection holds no more than a small buffer (hundreds may be open).
        if (m_in.capacity() > RpcServerSocketImpl::FirstRead)
            m_in = QByteArray();
        else
            m_in.resize(0);
        m_inPos = 0;
    }
    if (m_readNotifier && !m_readNotifier->isEnabled() && !m_readWaitsForWrite && bytesAvailable() < m_readLimit) {
        m_readNotifier->setEnabled(true);
        // What OpenSSL holds already would wake no poll().
        if (m_ssl && m_encrypted && SSL_has_pending(m_ssl))
            QMetaObject::invokeMethod(this, [this] { readable(); }, Qt::QueuedConnection);
    }
    return n;
}

void RpcServerSocket::write(const QByteArray& data)
{
    if (m_fd < 0 || data.isEmpty())
        return;
    m_out.push_back(data);
    m_unsent += data.size();
}

RpcServerSocket::Io RpcServerSocket::send(qint64* sent)
{
    *sent = 0;
    if (m_ssl)
        return sendTls(sent);
    while (!m_out.empty()) {
        iovec pieces[64];
        int count = 0;
        for (auto it = m_out.begin(); it != m_out.end() && count < 64; ++it, ++count) {
            const qsizetype from = count == 0 ? m_outPos : 0;
            pieces[count] = {const_cast<char*>(it->constData()) + from, size_t(it->size() - from)};
        }
        const ssize_t n = ::writev(m_fd, pieces, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Io::Wait : Io::Failed;
        }
        *sent += n;
        m_unsent -= n;
        qint64 left = n;
        while (left > 0) {
            const qint64 front = m_out.front().size() - m_outPos;
            if (left < front) {
                m_outPos += qsizetype(left);
                break;
            }
            left -= front;
            m_out.pop_front();
            m_outPos = 0;
        }
    }
    return Io::Done;
}

RpcServerSocket::Io RpcServerSocket::sendTls(qint64* sent)
{
    using namespace RpcServerSocketImpl;
    if (!m_encrypted)
        return Io::Wait;  // sent once the handshake is done
    for (;;) {
        // The pieces: small ones gathered into one record; a large one given as
        // it is. OpenSSL given less than all must be given the same again.
        const char* data = nullptr;
        int length = 0;
        bool fromRecord = false;
        if (m_recordPos < m_record.size()) {
            fromRecord = true;
        } else if (m_out.empty()) {
            return Io::Done;
        } else if (m_out.front().size() - m_outPos >= RecordSize) {
            data = m_out.front().constData() + m_outPos;
            length = int(qMin<qint64>(m_out.front().size() - m_outPos, 1 << 20));
        } else {
            m_record.resize(0);
            m_recordPos = 0;
            while (!m_out.empty() && m_record.size() + (m_out.front().size() - m_outPos) <= RecordSize) {
                m_record.append(m_out.front().constData() + m_outPos, m_out.front().size() - m_outPos);
                m_out.pop_front();
                m_outPos = 0;
            }
            fromRecord = true;
        }
        if (fromRecord) {
            data = m_record.constData() + m_recordPos;
            length = int(m_record.size() - m_recordPos);
        }
        ERR_clear_error();
        const int n = SSL_write(m_ssl, data, length);
        if (n <= 0) {
            const Io io = tlsResult(n);
            return io == Io::Wait || io == Io::WaitForWrite ? Io::Wait : Io::Failed;
        }
        *sent += n;
        m_unsent -= n;
        if (fromRecord) {
            m_recordPos += n;
            if (m_recordPos == m_record.size() && m_record.capacity() > FirstRead) {
                m_record = QByteArray();  // an idle connection holds no record's buffer
                m_recordPos = 0;
            }
        } else {
            m_outPos += n;
            if (m_outPos == m_out.front().size()) {
                m_out.pop_front();
                m_outPos = 0;
            }
        }
    }
}

void RpcServerSocket::flush()
{
    if (m_fd < 0 || m_unsent == 0)
        return;
    qint64 sent = 0;
    const Io io = send(&sent);
    if (io == Io::Failed) {
        lostLater();
        return;
    }
    watchWrites(m_unsent > 0 || m_readWaitsForWrite || (isHandshaking() && m_writeNotifier && m_writeNotifier->isEnabled()));
}

void RpcServerSocket::writable()
{
    if (m_fd < 0)
        return;
    if (isHandshaking()) {
        handshake();
        return;
    }
    QPointer<RpcServerSocket> self(this);
    if (std::exchange(m_readWaitsForWrite, false)) {
        readable();
        if (!self || m_fd < 0)
            return;
    }
    qint64 sent = 0;
    const Io io = send(&sent);
    if (io == Io::Failed) {
        lost();
        return;
    }
    watchWrites(m_unsent > 0 || m_readWaitsForWrite);
    if (sent > 0 && bytesWritten)
        bytesWritten(sent);
}

bool RpcServerSocket::waitForBytesWritten(int ms)
{
    if (m_fd < 0 || m_unsent == 0)
        return false;
    pollfd p{m_fd, POLLOUT, 0};
    int r = 0;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return false;
    qint64 sent = 0;
    const Io io = send(&sent);
    if (io == Io::Failed) {
        lostLater();
        return false;
    }
    watchWrites(m_unsent > 0 || m_readWaitsForWrite);
    if (sent > 0 && bytesWritten)
        bytesWritten(sent);
    return sent > 0;
}
