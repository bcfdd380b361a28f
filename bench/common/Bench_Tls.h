#pragma once
// The floor of a round trip over TLS, as plain C on OpenSSL: a blocking echo
// of length-prefixed frames (one thread per connection, SSL_read/SSL_write on
// the socket, no event loop) and a blocking client of it. The client also
// speaks to the real server (its frames are the server's), so that the
// server's own share of a round trip can be told from the workstation's
// channel's. Both use the key and certificate given (the server's own PEM
// file), so that both ends negotiate what the server does.

#include "Bench_Loopback.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace BenchLoopback {

inline std::string OpenSslError(const char* what)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::string(what) + ": " + text;
}

// Reads exactly n bytes; false at the end of the stream or on an error.
inline bool SslReadAll(SSL* ssl, char* p, size_t n)
{
    while (n > 0) {
        const int r = SSL_read(ssl, p, int(n));
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

class TlsEchoServer {
public:
    explicit TlsEchoServer(const QString& pemFile)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        const QByteArray pem = pemFile.toLocal8Bit();
        if (!m_ctx || SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION) != 1
            || SSL_CTX_use_certificate_chain_file(m_ctx, pem.constData()) != 1
            || SSL_CTX_use_PrivateKey_file(m_ctx, pem.constData(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error(OpenSslError("the TLS echo could not load its key"));
        m_listener = ListenOnLoopback(m_port, "the TLS echo");
        m_accept = std::thread([this] {
            for (;;) {
                const int c = AcceptNoDelay(m_listener);
                if (c < 0)
                    return;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_open.insert(c);
                m_serving.emplace_back([this, c] { serve(c); });
            }
        });
    }
    ~TlsEchoServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_accept.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_serving)
            t.join();
        SSL_CTX_free(m_ctx);
    }
    TlsEchoServer(const TlsEchoServer&) = delete;
    TlsEchoServer& operator=(const TlsEchoServer&) = delete;
    quint16 port() const { return m_port; }

private:
    void serve(int fd)
    {
        SSL* ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        std::vector<char> buffer;
        if (SSL_accept(ssl) == 1) {
            for (;;) {
                uchar h[4];
                if (!SslReadAll(ssl, reinterpret_cast<char*>(h), 4))
                    break;
                const quint32 n = qFromBigEndian<quint32>(h);
                buffer.resize(4 + size_t(n));
                std::memcpy(buffer.data(), h, 4);
                if (!SslReadAll(ssl, buffer.data() + 4, n) || SSL_write(ssl, buffer.data(), int(buffer.size())) <= 0)
                    break;
            }
        }
        SSL_free(ssl);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(fd);
        ::close(fd);
    }

    SSL_CTX* m_ctx = nullptr;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_accept;
    std::mutex m_mutex;
    std::set<int> m_open;
    std::vector<std::thread> m_serving;
};

// A blocking client over TLS on loopback: a frame out, a frame back.
class TlsClient {
public:
    explicit TlsClient(quint16 port)
    {
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (!m_ctx || SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION) != 1)
            throw std::runtime_error(OpenSslError("the TLS client could not start"));
        // The benchmark's own servers: no certificate is checked.
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const int one = 1;
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("the TLS client could not connect");
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_fd);
        if (SSL_connect(m_ssl) != 1)
            throw std::runtime_error(OpenSslError("the TLS handshake failed"));
    }
    ~TlsClient()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        if (m_fd >= 0)
            ::close(m_fd);
        SSL_CTX_free(m_ctx);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Sends the frame and returns the payload of the frame that answers it.
    QByteArray roundTrip(const QByteArray& frame)
    {
        if (SSL_write(m_ssl, frame.constData(), int(frame.size())) <= 0)
            throw std::runtime_error("the TLS client could not write");
        uchar h[4];
        if (!SslReadAll(m_ssl, reinterpret_cast<char*>(h), 4))
            throw std::runtime_error("the TLS client read no answer");
        QByteArray payload(qsizetype(qFromBigEndian<quint32>(h)), Qt::Uninitialized);
        if (!SslReadAll(m_ssl, payload.data(), size_t(payload.size())))
            throw std::runtime_error("the TLS client read no whole answer");
        return payload;
    }

private:
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    int m_fd = -1;
};

} // namespace BenchLoopback
