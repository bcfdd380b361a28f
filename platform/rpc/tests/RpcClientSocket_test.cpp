// The client channel's own socket, plain and over TLS, against a peer that
// misbehaves on purpose (a plain C server on OpenSSL in a thread of its own):
// a reply split at every byte or sent as one large piece is read whole; a
// peer that closes in the middle of a reply, one that never answers, and a
// user who stops waiting each fail the call with what happened, and the next
// call goes out on a new connection; a connection the server closed between
// calls is found, by the event loop and by the next call, before a request
// is written there. A call wakes no event loop of its thread.
#include "RpcTestSupport.h"
#include "RpcTlsFixtures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace RpcClientSocketTest {

using namespace RpcTest;

// One accepted connection of the peer, plain or TLS, blocking.
class PeerConnection {
public:
    PeerConnection(int fd, SSL_CTX* tls) : m_fd(fd)
    {
        if (!tls)
            return;
        m_ssl = SSL_new(tls);
        SSL_set_fd(m_ssl, fd);
        m_ok = SSL_accept(m_ssl) == 1;
    }
    ~PeerConnection()
    {
        if (m_ssl)
            SSL_free(m_ssl);
    }
    bool ok() const { return m_ok; }
    // Both directions end now (no TLS close_notify), as when a server is killed.
    void cut() { ::shutdown(m_fd, SHUT_RDWR); }

    bool write(const char* p, qsizetype n)
    {
        while (n > 0) {
            const int r = m_ssl ? SSL_write(m_ssl, p, int(n)) : int(::send(m_fd, p, size_t(n), MSG_NOSIGNAL));
            if (r <= 0)
                return false;
            p += r;
            n -= r;
        }
        return true;
    }
    // In pieces of `piece` bytes, each its own write (over TLS its own record).
    bool writeInPieces(const QByteArray& bytes, qsizetype piece)
    {
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            if (!write(bytes.constData() + at, qMin(piece, bytes.size() - at)))
                return false;
            if (piece < 64)
                std::this_thread::sleep_for(std::chrono::microseconds(50));  // apart on the wire, mostly
        }
        return true;
    }
    // The next request, or nothing at the end of the stream.
    std::optional<RpcRequest> readRequest()
    {
        char h[4];
        if (!readAll(h, 4))
            return std::nullopt;
        QByteArray body(qFromBigEndian<quint32>(h), Qt::Uninitialized);
        if (!readAll(body.data(), body.size()))
            return std::nullopt;
        return RpcCodec::decodeRequest(body);
    }

private:
    bool readAll(char* p, qsizetype n)
    {
        while (n > 0) {
            const int r = m_ssl ? SSL_read(m_ssl, p, int(n)) : int(::recv(m_fd, p, size_t(n), 0));
            if (r <= 0)
                return false;
            p += r;
            n -= r;
        }
        return true;
    }

    int m_fd;
    SSL* m_ssl = nullptr;
    bool m_ok = true;
};

// A peer on a loopback port: each connection it accepts is served by `serve`
// (with the connection's number, from 0) on a thread of its own. The
// connections are cut when the peer goes (no TLS close_notify: as a server
// that is killed).
class Peer {
public:
    using Serve = std::function<void(PeerConnection&, int)>;
    // How slowly the peer takes connections.
    struct Pace {
        // The system's queue of connections is kept full (one connection
        // made and not taken), so that the next SYN is dropped and the client
        // connects only when it sends it again, about a second later.
        bool queueFull = false;
        int acceptAfterMs = 0;     // before the first accept; -1: never
        int handshakeAfterMs = 0;  // before each connection's TLS handshake
    };
    Peer(bool tls, Serve serve) : Peer(tls, std::move(serve), Pace{}) {}
    Peer(bool tls, Serve serve, Pace pace) : m_serve(std::move(serve))
    {
        if (tls) {
            m_ctx = SSL_CTX_new(TLS_server_method());
            BIO* pem = BIO_new_mem_buf(RpcTlsFixtures::ServerPem, -1);
            EVP_PKEY* key = PEM_read_bio_PrivateKey(pem, nullptr, nullptr, nullptr);
            X509* certificate = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
            EXPECT_TRUE(key && certificate);
            SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
            SSL_CTX_use_certificate(m_ctx, certificate);
            SSL_CTX_use_PrivateKey(m_ctx, key);
            X509_free(certificate);
            EVP_PKEY_free(key);
            BIO_free(pem);
        }
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_listener, pace.queueFull ? 0 : 16), 0);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        if (pace.queueFull) {
            m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
            EXPECT_EQ(::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        }
        m_accept = std::thread([this, pace] {
            if (pace.acceptAfterMs != 0 && !pause(pace.acceptAfterMs))
                return;
            // The connection that filled the queue is taken first and goes at once.
            if (m_filler >= 0)
                if (const int fd = ::accept(m_listener, nullptr, nullptr); fd >= 0)
                    ::close(fd);
            for (int n = 0;; ++n) {
                const int fd = ::accept(m_listener, nullptr, nullptr);
                if (fd < 0)
                    return;
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::lock_guard lock(m_mutex);
                m_open.push_back(fd);
                m_connections = n + 1;
                m_threads.emplace_back([this, fd, n, pace] {
                    // A client that went makes a write fail here, not end the program.
                    sigset_t pipe;
                    sigemptyset(&pipe);
                    sigaddset(&pipe, SIGPIPE);
                    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                    if (m_ctx && pace.handshakeAfterMs != 0 && !pause(pace.handshakeAfterMs))
                        return;
                    PeerConnection c(fd, m_ctx);
                    if (c.ok())
                        m_serve(c, n);
                    ::shutdown(fd, SHUT_RDWR);
                });
            }
        });
    }
    ~Peer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_end.notify_all();
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_accept.join();
        {
            std::lock_guard lock(m_mutex);
            for (const int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_threads)
            t.join();
        for (const int fd : m_open)
            ::close(fd);
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_ctx)
            SSL_CTX_free(m_ctx);
    }
    quint16 port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    // `ms` (-1: until the peer goes); false when the peer goes meanwhile.
    bool pause(int ms)
    {
        std::unique_lock lock(m_mutex);
        const auto ending = [this] { return m_ending; };
        if (ms < 0)
            m_end.wait(lock, ending);
        else
            m_end.wait_for(lock, std::chrono::milliseconds(ms), ending);
        return !m_ending;
    }

    Serve m_serve;
    SSL_CTX* m_ctx = nullptr;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_accept;
    std::mutex m_mutex;
    std::vector<int> m_open;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_connections{0};
    int m_filler = -1;
    std::condition_variable m_end;
    bool m_ending = false;
};

// The frame of a reply whose result is `result`.
QByteArray ReplyFrame(const RpcRequest& request, const QJsonValue& result)
{
    RpcReply reply;
    reply.id = request.id;
    reply.result = result;
    return RpcCodec::encodeReplyFrame(reply);
}

// Answers every request with its first argument, in pieces of `piece` bytes.
void EchoInPieces(PeerConnection& c, qsizetype piece)
{
    while (const std::optional<RpcRequest> r = c.readRequest())
        if (!c.writeInPieces(ReplyFrame(*r, r->args.at(0)), piece))
            return;
}

RpcConnectionParams Params(bool tls, quint16 port)
{
    RpcConnectionParams p = tcpParams(port);
    p.tls.enabled = tls;
    p.tls.fingerprint = RpcTlsFixtures::Fingerprint(RpcTlsFixtures::ServerPem);
    return p;
}

struct HandlerScope {
    explicit HandlerScope(RpcWaiting::Handler h) { RpcWaiting::setHandler(std::move(h)); }
    ~HandlerScope() { RpcWaiting::setHandler({}); }
};

// The event loop of this thread, until `done` or `ms` passed.
bool RunUntil(const std::function<bool()>& done, qint64 ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

TEST(RpcClientSocket, AReplyIsReadWholeHoweverItIsSplit)
{
    const QString big(5 * 1024 * 1024 + 17, u'x');
    const struct {
        const char* name;
        qsizetype piece;  // the peer's writes
        QString text;     // the argument echoed
    } cases[] = {
        {"one byte a write", 1, QStringLiteral("split at every byte")},
        {"three bytes a write, across the header", 3, QString(300, u'y')},
        {"a large reply in odd pieces", 100003, big},
        {"a large reply in one write", 1 << 30, big},
    };
    for (const bool tls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tls ? "TLS, " : "plain, ") + c.name);
            Peer peer(tls, [&](PeerConnection& conn, int) { EchoInPieces(conn, c.piece); });
            auto channel = RpcChannel::create(Params(tls, peer.port()));
            channel->setTimeout(20000);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(channel->call(QStringLiteral("Test.Echo"), {c.text}).resultValue().toString(), c.text);
            // Several requests out together, their replies read in order.
            const auto replies = channel->callMany({{QStringLiteral("Test.Echo"), {QStringLiteral("a")}},
                                                    {QStringLiteral("Test.Echo"), {QStringLiteral("b")}}});
            ASSERT_EQ(replies.size(), 2u);
            EXPECT_EQ(replies[0].resultValue().toString(), QStringLiteral("a"));
            EXPECT_EQ(replies[1].resultValue().toString(), QStringLiteral("b"));
            EXPECT_EQ(peer.connections(), 1);
        }
    }
}

// Each way a call can fail once its request went out: the call says it, the
// connection is closed (what may still come of it would answer the next
// call), and the next call is served on a new connection.
TEST(RpcClientSocket, ACallThatFailsAfterItsRequestWentOutClosesTheConnection)
{
    enum class Fault { ClosedMidReply, NoAnswerInTime, UserGaveUp };
    const struct {
        const char* name;
        Fault fault;
        const char* says;
    } cases[] = {
        {"the server closes in the middle of the reply", Fault::ClosedMidReply,
         "lost: the server closed the connection during Test.Echo"},
        {"the server never answers", Fault::NoAnswerInTime, "lost: the server did not answer Test.Echo in time"},
        {"the user stops waiting", Fault::UserGaveUp, "the wait for the answer to Test.Echo was given up"},
    };
    for (const bool tls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tls ? "TLS, " : "plain, ") + c.name);
            // The first connection misbehaves; the next ones are served.
            Peer peer(tls, [&](PeerConnection& conn, int n) {
                if (n > 0)
                    return EchoInPieces(conn, 1 << 30);
                const std::optional<RpcRequest> r = conn.readRequest();
                if (!r)
                    return;
                if (c.fault == Fault::ClosedMidReply) {
                    const QByteArray frame = ReplyFrame(*r, QString(40000, u'z'));
                    conn.write(frame.constData(), frame.size() / 2);
                    return;  // cut, with no TLS close_notify
                }
                while (conn.readRequest()) {
                }  // until the client goes
            });
            auto channel = RpcChannel::create(Params(tls, peer.port()));
            channel->setTimeout(c.fault == Fault::NoAnswerInTime ? 400 : 20000);
            int asked = 0;
            HandlerScope scope([&](const QString&, qint64 waited) {
                ++asked;
                return c.fault != Fault::UserGaveUp || waited < 300;
            });
            QElapsedTimer t;
            t.start();
            try {
                channel->call(QStringLiteral("Test.Echo"), {1});
                ADD_FAILURE() << "the call succeeded";
            } catch (const ERpcNotSentError& e) {
                ADD_FAILURE() << "said not sent, though it was: " << qPrintable(e.message());
            } catch (const ERpcConnectionError& e) {
                EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << qPrintable(e.message());
                EXPECT_EQ(c.fault == Fault::UserGaveUp, dynamic_cast<const ERpcGaveUpError*>(&e) != nullptr);
            }
            EXPECT_LT(t.elapsed(), 5000);
            if (c.fault != Fault::ClosedMidReply) {
                EXPECT_GE(asked, 2) << "the wait handler was not asked between moments";
            }
            EXPECT_FALSE(channel->isOpen());
            EXPECT_EQ(channel->call(QStringLiteral("Test.Echo"), {2}).resultValue().toInt(), 2);
            EXPECT_EQ(peer.connections(), 2);
        }
    }
}

// A server that is slow to take the connection (its first SYN dropped and
// sent again a second later: a loaded machine, a far server) or to answer
// the TLS handshake is waited for, in moments with the wait handler asked
// between them, and the channel connects.
TEST(RpcClientSocket, ASlowConnectIsWaitedForWhileTheHandlerIsAsked)
{
    const struct {
        const char* name;
        bool tls;
        const char* host;
        Peer::Pace pace;
    } cases[] = {
        {"plain, the first SYN dropped, taken after 300 ms", false, "127.0.0.1", {true, 300, 0}},
        {"TLS, the first SYN dropped, taken after 300 ms", true, "127.0.0.1", {true, 300, 0}},
        {"plain, by name, the first SYN dropped", false, "LocalHost", {true, 300, 0}},
        {"TLS, the handshake answered after 300 ms", true, "127.0.0.1", {false, 0, 300}},
        {"TLS, by name, the SYN dropped and the handshake answered late", true, "LocalHost", {true, 300, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(c.tls, [](PeerConnection& conn, int) { EchoInPieces(conn, 1 << 30); }, c.pace);
        RpcConnectionParams params = Params(c.tls, peer.port());
        params.hostName = QString::fromLatin1(c.host);
        auto channel = RpcChannel::create(params);
        channel->setTimeout(20000);
        QStringList asked;
        HandlerScope scope([&](const QString& call, qint64) {
            asked << call;
            return true;
        });
        try {
            EXPECT_EQ(channel->call(QStringLiteral("Test.Echo"), {7}).resultValue().toInt(), 7);
        } catch (const ERpcConnectionError& e) {
            ADD_FAILURE() << "did not connect: " << qPrintable(e.message());
        }
        EXPECT_GE(asked.count(QStringLiteral("connect")), 2) << "the wait handler was not asked between moments";
        EXPECT_EQ(peer.connections(), 1);
    }
}

// A connect that is never answered (the server's queue full, or a TLS
// handshake never answered) waits in moments up to the channel's limit and
// then fails with nothing sent; a user who stops waiting ends it sooner.
TEST(RpcClientSocket, AConnectNeverAnsweredEndsAtTheLimitOrWhenTheUserGivesUp)
{
    const struct {
        const char* name;
        bool tls;
        Peer::Pace pace;
    } peers[] = {
        {"plain, the connection never taken", false, {true, -1, 0}},
        {"TLS, the connection never taken", true, {true, -1, 0}},
        {"TLS, the handshake never answered", true, {false, 0, -1}},
    };
    constexpr int LimitMs = 600;
    for (const auto& p : peers) {
        for (const bool givesUp : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (givesUp ? ", the user gives up" : ", the limit passes"));
            Peer peer(p.tls, [](PeerConnection& conn, int) { EchoInPieces(conn, 1 << 30); }, p.pace);
            auto channel = RpcChannel::create(Params(p.tls, peer.port()));
            channel->setTimeout(givesUp ? 20000 : LimitMs);
            int asked = 0;
            HandlerScope scope([&](const QString&, qint64 waited) {
                ++asked;
                return !givesUp || waited < 300;
            });
            QElapsedTimer t;
            t.start();
            try {
                channel->call(QStringLiteral("Test.Echo"), {1});
                ADD_FAILURE() << "the call succeeded";
            } catch (const ERpcGaveUpError& e) {
                EXPECT_TRUE(givesUp) << qPrintable(e.message());
                EXPECT_TRUE(e.message().contains(QLatin1String("the wait for the answer to connect was given up")))
                    << qPrintable(e.message());
            } catch (const ERpcNotSentError& e) {
                EXPECT_FALSE(givesUp) << qPrintable(e.message());
                EXPECT_TRUE(e.message().contains(QStringLiteral("no answer within %1 ms").arg(LimitMs)))
                    << qPrintable(e.message());
            } catch (const ERpcConnectionError& e) {
                ADD_FAILURE() << "said sent, though nothing was: " << qPrintable(e.message());
            }
            // Waited the whole limit (or until the user gave up), not a moment.
            EXPECT_GE(t.elapsed(), givesUp ? 300 : LimitMs - 50);
            EXPECT_GE(asked, 3) << "the wait handler was not asked between moments";
            EXPECT_FALSE(channel->isOpen());
        }
    }
}

// A connect that cannot be made fails at once, with nothing sent, saying why.
TEST(RpcClientSocket, AConnectThatCannotBeMadeSaysWhy)
{
    // A port no one listens on.
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(closed);
    const quint16 port = ntohs(a.sin_port);
    const struct {
        const char* host;
        const char* says;
    } cases[] = {
        {"127.0.0.1", "Connection refused"},
        {"LocalHost", "Connection refused"},
        {"no-such-host.invalid", "Host not found"},
    };
    for (const bool tls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tls ? "TLS, " : "plain, ") + c.host);
            RpcConnectionParams params = Params(tls, port);
            params.hostName = QString::fromLatin1(c.host);
            auto channel = RpcChannel::create(params);
            channel->setTimeout(20000);
            try {
                channel->call(QStringLiteral("Test.Echo"), {1});
                ADD_FAILURE() << "the call succeeded";
            } catch (const ERpcNotSentError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Could not connect to %1: %2").arg(params.describe(), QLatin1String(c.says)));
            } catch (const ERpcConnectionError& e) {
                ADD_FAILURE() << "said sent, though nothing was: " << qPrintable(e.message());
            }
            EXPECT_FALSE(channel->isOpen());
        }
    }
}

// A server that ends between calls (restarted) closes its connections; the
// channel finds that before its next request goes out, so the request reaches
// a new connection whole instead of being lost on the old one: from its
// thread's event loop (watchPeerClose), and by the next call alone.
TEST(RpcClientSocket, AConnectionClosedBetweenCallsIsFoundBeforeTheNextRequest)
{
    for (const bool tls : {false, true}) {
        for (const bool eventLoop : {true, false}) {
            SCOPED_TRACE(std::string(tls ? "TLS, " : "plain, ") + (eventLoop ? "seen by the event loop" : "seen by the next call"));
            std::atomic<bool> cut{false};
            std::atomic<int> served{0};
            Peer peer(tls, [&](PeerConnection& conn, int n) {
                while (const std::optional<RpcRequest> r = conn.readRequest()) {
                    ++served;  // before the answer: the client looks once it has it
                    const QByteArray frame = ReplyFrame(*r, r->args.at(0));
                    conn.write(frame.constData(), frame.size());
                    if (n == 0) {
                        conn.cut();  // closes after its first answer
                        cut = true;
                        return;
                    }
                }
            });
            auto channel = RpcChannel::create(Params(tls, peer.port()));
            int closedSeen = 0;
            if (eventLoop)
                channel->watchPeerClose([&] { ++closedSeen; });
            EXPECT_EQ(channel->call(QStringLiteral("Test.Echo"), {1}).resultValue().toInt(), 1);
            // (Without a watch the event loop does not look at the connection.)
            ASSERT_TRUE(RunUntil([&] { return cut.load(); }));
            if (eventLoop) {
                EXPECT_TRUE(RunUntil([&] { return closedSeen > 0; }));
                EXPECT_FALSE(channel->isOpen());
            }
            EXPECT_EQ(channel->call(QStringLiteral("Test.Echo"), {2}).resultValue().toInt(), 2);
            EXPECT_EQ(served.load(), 2);
            EXPECT_EQ(peer.connections(), 2);
            // A connection that lives on is not taken for closed.
            RunUntil([] { return false; }, 200);
            EXPECT_EQ(channel->call(QStringLiteral("Test.Echo"), {3}).resultValue().toInt(), 3);
            EXPECT_EQ(peer.connections(), 2);
            EXPECT_EQ(closedSeen, eventLoop ? 1 : 0);
        }
    }
}

// The writes of this thread so far, as the kernel counts them (an event
// loop's wake-up is a write to its descriptor).
qint64 WritesOfThisThread()
{
    QFile io(QStringLiteral("/proc/self/task/%1/io").arg(qint64(::syscall(SYS_gettid))));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// A Qt socket's write switches its write notifier on and off, and each switch
// wakes the thread's event loop (a write to its wake-up descriptor): the
// workstation's own thread paid that twice a call. The channel's call now
// costs its thread no write of that kind, plain or over TLS, whether it
// watches the peer's close or not.
TEST(RpcClientSocket, ACallWakesNoEventLoopOfItsThread)
{
    if (WritesOfThisThread() < 0)
        GTEST_SKIP() << "the kernel keeps no count of a thread's system calls here";
    Server server;
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        RpcNetworkThread::Options options;
        if (tls)
            options.tls = RpcTlsFixtures::Configuration(RpcTlsFixtures::ServerPem);
        RpcNetworkThread net(server.d, options);
        auto channel = RpcChannel::create(Params(tls, net.tcpPort()));
        channel->watchPeerClose([] {});
        ASSERT_EQ(channel->call(QStringLiteral("Test.Echo"), {0}).resultValue().toInt(), 0);
        constexpr int Calls = 200;
        const qint64 before = WritesOfThisThread();
        for (int i = 0; i < Calls; ++i)
            ASSERT_EQ(channel->call(QStringLiteral("Test.Echo"), {i}).resultValue().toInt(), i);
        const double writes = double(WritesOfThisThread() - before) / Calls;
        EXPECT_LE(writes, 0.1);
    }
}

} // namespace RpcClientSocketTest
