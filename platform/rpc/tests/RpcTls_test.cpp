// TLS on both transports: a client with the server's fingerprint is served as
// over plain connections; a client without it, or with another server's, is
// refused before anything is sent, and told the fingerprint it was shown; a
// plain client is not served by a TLS server, nor a TLS client by a plain
// server; a handshake begun and left is closed; a recovering channel says
// that the server changed rather than that the connection is lost, and
// recovers once the trusted server is back.
#include "RpcRecoveringChannel.h"
#include "RpcTcpTransport.h"
#include "RpcTestSupport.h"
#include "RpcTlsFixtures.h"

#include <QElapsedTimer>
#include <QSslSocket>

#include <gtest/gtest.h>

namespace RpcTls_test {

using namespace RpcTest;
using RpcTlsFixtures::OtherServerPem;
using RpcTlsFixtures::ServerPem;

RpcNetworkThread::Options TlsOptions(const char* pem = ServerPem)
{
    RpcNetworkThread::Options o;
    o.tls = RpcTlsFixtures::Configuration(pem);
    return o;
}

RpcConnectionParams Params(bool http, quint16 port, const QByteArray& fingerprint, bool tls = true)
{
    RpcConnectionParams p = http ? httpParams(port) : tcpParams(port);
    p.tls.enabled = tls;
    p.tls.fingerprint = fingerprint;
    return p;
}

// What the server's transports log about the peers they closed, as it comes from their threads.
struct ServerLog {
    explicit ServerLog(RpcDispatcher& d)
    {
        d.setLogger([this](const QString& line) {
            std::lock_guard lock(mutex);
            lines << line;
        });
    }
    QStringList Lines()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    QString Text() { return Lines().join(u'\n'); }

    std::mutex mutex;
    QStringList lines;
};

TEST(RpcTls, FingerprintsAreReadAsPeopleCopyThem)
{
    const QByteArray digest = RpcTlsFixtures::Fingerprint(ServerPem);
    ASSERT_EQ(digest.size(), 32);
    const QString text = RpcTls::fingerprintText(digest);
    EXPECT_EQ(text.size(), 95);
    EXPECT_EQ(text, text.toUpper());
    const QString bare = QString::fromLatin1(digest.toHex());
    for (const QString& written : {text, text.toLower(), bare, QStringLiteral("SHA256:") + text,
                                   QStringLiteral("sha256 Fingerprint=") + text, QStringLiteral("  ") + bare + u' ',
                                   QString(text).replace(u':', u' ')})
        EXPECT_EQ(RpcTls::parseFingerprint(written), digest) << qPrintable(written);
    for (const QString& wrong : {QString(), bare.left(62), bare + QStringLiteral("00"), QString(bare).replace(0, 1, u'g'),
                                 QStringLiteral("SHA1:") + text})
        EXPECT_FALSE(RpcTls::parseFingerprint(wrong).has_value()) << qPrintable(wrong);
}

// What each client meets at a TLS server, over TCP and over HTTPS.
TEST(RpcTls, OnlyTheTrustedServerIsTalkedTo)
{
    ASSERT_TRUE(RpcTls::available());
    Server server;
    RpcNetworkThread net(server.d, TlsOptions());
    const QByteArray mine = RpcTlsFixtures::Fingerprint(ServerPem);
    const QByteArray other = RpcTlsFixtures::Fingerprint(OtherServerPem);
    for (const bool http : {false, true}) {
        SCOPED_TRACE(http ? "HTTPS" : "TCP with TLS");
        const quint16 port = http ? net.httpPort() : net.tcpPort();

        // The trusted server: calls, calls sent together, typed values.
        auto channel = RpcChannel::create(Params(http, port, mine));
        EXPECT_EQ(channel->call(QStringLiteral("Test.Echo"), {QStringLiteral("über")}).resultValue().toString(),
                  QStringLiteral("über"));
        const auto replies = channel->callMany({{QStringLiteral("Test.Seen"), {1}}, {QStringLiteral("Test.Seen"), {2}}});
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[1].resultValue().json().toArray().size(), 2);
        const RpcReply typed = channel->call(QStringLiteral("Test.Typed"),
                                             {7, true, QStringLiteral("ab"), RpcValue::fromCurrency(Currency::parse("1.25").value()),
                                              RpcValue::fromBytes(QByteArray("\x00\x01", 2))});
        EXPECT_EQ(typed.resultValue().toCurrency(), Currency::parse("2.5").value());
        EXPECT_EQ(channel->call(QStringLiteral("Test.Sized"), {3 * 1024 * 1024, true}, RpcCodec::ResultForm::Text).resultText.view().size(),
                  3 * 1024 * 1024 + 2);
        EXPECT_TRUE(Params(http, port, mine).describe().startsWith(http ? QLatin1String("https://") : QLatin1String("tls://")));

        // Unknown, or another server's: refused, and the fingerprint shown is the server's.
        for (const QByteArray& trusted : {QByteArray(), other}) {
            auto refused = RpcChannel::create(Params(http, port, trusted));
            try {
                refused->call(QStringLiteral("Test.Echo"), {1});
                ADD_FAILURE() << "served with a fingerprint of " << trusted.toHex().constData();
            } catch (const ERpcServerIdentityError& e) {
                EXPECT_EQ(e.unknownServer(), trusted.isEmpty());
                EXPECT_EQ(e.expected(), trusted);
                EXPECT_EQ(e.presented(), mine);
                EXPECT_TRUE(e.message().contains(RpcTls::fingerprintText(mine))) << qPrintable(e.message());
            }
            EXPECT_FALSE(refused->isOpen());
        }

        // A plain client gets no answer from a TLS server.
        auto plain = RpcChannel::create(Params(http, port, {}, false));
        plain->setTimeout(3000);
        EXPECT_THROW(plain->call(QStringLiteral("Test.Echo"), {1}), ERpcConnectionError);
    }
    // Every refused client went; the trusted ones still work.
    EXPECT_EQ(RpcChannel::create(Params(false, net.tcpPort(), mine))->call(QStringLiteral("Test.Echo"), {5}).resultValue().toInt(), 5);
}

TEST(RpcTls, ATlsClientAtAPlainServerIsToldTheHandshakeFailed)
{
    Server server;
    ServerLog log(server.d);
    RpcNetworkThread net(server.d);
    for (const bool http : {false, true}) {
        auto channel = RpcChannel::create(Params(http, http ? net.httpPort() : net.tcpPort(), RpcTlsFixtures::Fingerprint(ServerPem)));
        channel->setTimeout(3000);
        try {
            channel->call(QStringLiteral("Test.Echo"), {1});
            ADD_FAILURE() << "a plain server answered a TLS client";
        } catch (const ERpcNotSentError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("TLS handshake failed"))) << qPrintable(e.message());
        }
    }
    // The server says why it closed the TCP connection.
    EXPECT_TRUE(eventually([&] {
        return log.Text().contains(QLatin1String("began a TLS handshake, but the server serves plain connections"));
    })) << qPrintable(log.Text());
}

// A client that trusts another certificate refuses this one during the handshake, with a TLS alert: the
// server's log names the client and says it refused the certificate; however fast a client tries, one such
// line a second, the next one counting those left out.
TEST(RpcTls, AClientThatRefusesTheCertificateIsInTheServersLogOnceASecond)
{
    Server server;
    ServerLog log(server.d);
    RpcNetworkThread net(server.d, TlsOptions());
    const QByteArray other = RpcTlsFixtures::Fingerprint(OtherServerPem);
    const auto refusals = [&](bool http) {
        QStringList lines;
        const QString prefix = http ? QStringLiteral("RPC: closed the HTTP connection of 127.0.0.1:")
                                    : QStringLiteral("RPC: closed the connection of 127.0.0.1:");
        for (const QString& line : log.Lines())
            if (line.startsWith(prefix) && line.contains(QLatin1String("the client refused this server's certificate")))
                lines << line;
        return lines;
    };
    for (const bool http : {false, true}) {
        SCOPED_TRACE(http ? "HTTPS" : "TCP with TLS");
        const quint16 port = http ? net.httpPort() : net.tcpPort();
        const auto refuse = [&] {
            auto channel = RpcChannel::create(Params(http, port, other));
            try {
                channel->open();
                ADD_FAILURE() << "connected to a server it does not trust";
            } catch (const ERpcServerIdentityError& e) {
                EXPECT_EQ(e.presented(), RpcTlsFixtures::Fingerprint(ServerPem));
            }
        };
        QElapsedTimer t;
        t.start();
        constexpr int Tries = 20;
        for (int i = 0; i < Tries; ++i)
            refuse();
        ASSERT_TRUE(eventually([&] { return !refusals(http).isEmpty(); })) << qPrintable(log.Text());
        const qsizetype lines = refusals(http).size();
        EXPECT_LE(lines, 1 + t.elapsed() / 1000) << qPrintable(refusals(http).join(u'\n'));
        // A second later the next refusal is logged, with the count of those left out.
        QElapsedTimer pause;
        pause.start();
        eventually([&] { return pause.elapsed() > 1100; });
        refuse();
        ASSERT_TRUE(eventually([&] { return refusals(http).size() == lines + 1; })) << qPrintable(log.Text());
        EXPECT_TRUE(refusals(http).last().contains(QLatin1String(" more refused since the last such line)")))
            << qPrintable(refusals(http).last());
    }
    // The trusted client is served as before.
    EXPECT_EQ(RpcChannel::create(Params(false, net.tcpPort(), RpcTlsFixtures::Fingerprint(ServerPem)))
                  ->call(QStringLiteral("Test.Echo"), {5})
                  .resultValue()
                  .toInt(),
              5);
}

TEST(RpcTls, AHandshakeBegunAndLeftIsClosed)
{
    RpcNetworkThread::Options o = TlsOptions();
    o.limits.stallTimeout = std::chrono::milliseconds(300);
    Server server;
    RpcNetworkThread net(server.d, o);
    for (const quint16 port : {net.tcpPort(), net.httpPort()}) {
        RawSocket idle(port);
        ASSERT_TRUE(idle.connected());
        EXPECT_TRUE(idle.closedByPeer()) << port;
    }
}

// The server "restarted" with another certificate, then with its own again.
TEST(RpcTls, ARecoveringChannelSaysTheServerChangedAndRecoversWhenItIsBack)
{
    for (const bool http : {false, true}) {
        SCOPED_TRACE(http ? "HTTPS" : "TCP with TLS");
        Server server;
        auto net = std::make_unique<RpcNetworkThread>(server.d, TlsOptions());
        const quint16 port = http ? net->httpPort() : net->tcpPort();
        const RpcConnectionParams params = Params(http, port, RpcTlsFixtures::Fingerprint(ServerPem));
        RpcRecoveringChannel::Hooks h;
        h.connect = [&] {
            std::unique_ptr<RpcChannel> c = RpcChannel::create(params);
            c->setTimeout(2000);
            c->open();
            return c;
        };
        h.setUp = [](RpcChannel& c) {
            c.call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")});
            return RpcRecoveringChannel::SetUp::Done;
        };
        h.repeatable = [](const QString&) { return true; };
        h.text = [](RpcRecoveringChannel::Text) { return QStringLiteral("LOST"); };
        RpcRecoveringChannel channel(h.connect(), h);
        channel.call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")});
        channel.setEstablished(true);
        channel.call(QStringLiteral("Test.SetNote"), {QStringLiteral("a")});

        const auto restart = [&](const char* pem) {
            net.reset();
            RpcNetworkThread::Options o = TlsOptions(pem);
            o.tcpPort = params.port;
            o.httpPort = params.port;
            if (http)
                o.tcpPort = 0;
            else
                o.httpPort = 0;
            net = std::make_unique<RpcNetworkThread>(server.d, o);
        };
        restart(OtherServerPem);
        try {
            channel.call(QStringLiteral("Test.GetNote"));
            ADD_FAILURE() << "a call reached the other server";
        } catch (const ERpcConnectionError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("another certificate"))) << qPrintable(e.message());
            EXPECT_EQ(channel.refusal(), e.message());
        }
        // Every attempt would meet that server again: none is made in the background.
        EXPECT_EQ(channel.state(), RpcRecoveringChannel::State::Untrusted);
        EXPECT_EQ(channel.msUntilNextAttempt(), -1);

        restart(ServerPem);
        EXPECT_TRUE(channel.tryRecover());
        EXPECT_EQ(channel.call(QStringLiteral("Test.Echo"), {3}).resultValue().toInt(), 3);
    }
}

} // namespace RpcTls_test
