// The real NorvantaSvr on the network: a login captured on the wire (a relay
// between the workstation's channel and the server records every byte) holds
// the password in no form that decodes to it, over TCP and HTTPS alike, while
// the same capture of plain connections does (so that the search is shown to
// find it); where and how the server listens comes from its ini ([Port]
// Listen, TLS, HTTP) and the log says what is really bound; its certificate
// is made once, 0600, and its fingerprint is the one it prints.
#include "LoopbackRelay.h"
#include "ServerProcess.h"

#include "IniFile.h"
#include "RpcTls.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Server_Network_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::LoopbackRelay;
using ServerTestSupport::ProcessResult;
using ServerTestSupport::RunServerBinary;
using ServerTestSupport::ServerProcess;

const QString Password = QStringLiteral("Wire-Secret-77");

// Whether the bytes hold the password in a form that gives it back: as it
// stands, URL-encoded, in letter pairs (of the text or of its URL form), in
// base64 or hex; or any run of letters A to P, or of base64, that decodes
// (through URL decoding too) to a text holding it.
bool HoldsPassword(const QByteArray& capture, const QString& password)
{
    const QByteArray utf8 = password.toUtf8();
    const QList<QByteArray> forms = {utf8,
                                     WireText::urlEncode(utf8),
                                     WireText::encodeLP(password).toLatin1(),
                                     WireText::encodeUrlLP(password).toLatin1(),
                                     utf8.toBase64(),
                                     WireText::urlEncode(utf8).toBase64(),
                                     utf8.toHex(),
                                     utf8.toHex().toUpper()};
    for (const QByteArray& form : forms)
        if (capture.contains(form))
            return true;
    const QString text = QString::fromLatin1(capture);
    static const QRegularExpression letterRuns(QStringLiteral("[A-P]{8,}"));
    for (auto it = letterRuns.globalMatch(text); it.hasNext();) {
        QString run = it.next().captured();
        for (int start = 0; start < 2; ++start) {
            QString even = run.mid(start);
            even.truncate(even.size() & ~1);
            try {
                const QString decoded = WireText::decodeLP(even);
                if (decoded.contains(password) || QString::fromUtf8(WireText::urlDecode(decoded.toUtf8())).contains(password))
                    return true;
            } catch (const Exception&) {
            }
        }
    }
    static const QRegularExpression base64Runs(QStringLiteral("[A-Za-z0-9+/]{12,}={0,2}"));
    for (auto it = base64Runs.globalMatch(text); it.hasNext();)
        if (QByteArray::fromBase64(it.next().captured().toLatin1()).contains(utf8))
            return true;
    return false;
}

class ServerNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_EQ(ServerTestSupport::CreateDatabaseIn(home.path(), Password).exitCode, 0);
    }
    void SetIni(const QString& key, const QString& value)
    {
        IniFile(home.filePath(QStringLiteral("NorvantaSvr.ini"))).writeString(QStringLiteral("Port"), key, value);
    }
    QStringList Serve(quint16 tcp, quint16 http, bool listenGiven = true) const
    {
        QStringList a = {QStringLiteral("--home"), home.path(), QStringLiteral("--headless"), QStringLiteral("--tcp-port"),
                         QString::number(tcp), QStringLiteral("--http-port"), QString::number(http)};
        if (listenGiven)
            a << QStringLiteral("--listen") << QStringLiteral("127.0.0.1");
        return a;
    }
    RpcConnectionParams Params(quint16 port, bool http, bool tls) const
    {
        RpcConnectionParams p = ServerTestSupport::ServerParams(home.path(), port, http);
        p.tls.enabled = tls;
        return p;
    }
    QTemporaryDir home;
};

TEST_F(ServerNetwork, ALoginOnTheWireHoldsThePasswordInNoDecodableForm)
{
    EXPECT_TRUE(HoldsPassword("{\"args\":[\"" + WireText::encodeUrlLP(Password).toLatin1() + "\"]}", Password));
    for (const bool tls : {true, false}) {
        SetIni(QStringLiteral("TLS"), tls ? QStringLiteral("1") : QStringLiteral("0"));
        const quint16 tcp = FreePort(), http = FreePort();
        ServerProcess server;
        ASSERT_TRUE(server.Start(Serve(tcp, http))) << qPrintable(server.Stderr());
        for (const bool overHttp : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(tls ? "TLS" : "plain", overHttp ? "HTTP" : "TCP").toStdString());
            LoopbackRelay relay(overHttp ? http : tcp);
            {
                auto channel = RpcChannel::create(Params(relay.port(), overHttp, tls));
                ASSERT_TRUE(TUserSecurityClient(*channel).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")),
                                                                     WireText::encodeUrlLP(Password)));
                QString group, screens;
                TUserSecurityClient(*channel).GetAccountInfo(QStringLiteral("Admin"), group, screens);
                EXPECT_TRUE(group.contains(QLatin1String("Admin")));
            }
            const QByteArray capture = relay.captured();
            ASSERT_GT(capture.size(), 200);
            // Plain connections give it away; encrypted ones do not.
            EXPECT_EQ(HoldsPassword(capture, Password), !tls);
            EXPECT_EQ(capture.contains("Login_User"), !tls);
        }
        EXPECT_EQ(server.Stop(), 0);
    }
}

TEST_F(ServerNetwork, TheIniSaysWhereAndHowItListensAndTheLogSaysWhatIsBound)
{
    // Plain, on this computer only, without HTTP: the ini alone says so.
    SetIni(QStringLiteral("Listen"), QStringLiteral("127.0.0.1"));
    SetIni(QStringLiteral("TLS"), QStringLiteral("0"));
    quint16 tcp = FreePort();
    {
        ServerProcess server;
        ASSERT_TRUE(server.Start(Serve(tcp, 0, false))) << qPrintable(server.Stderr());
        EXPECT_TRUE(server.Stderr().contains(QStringLiteral("listening on TCP (plain) on 127.0.0.1:%1, HTTP off").arg(tcp)))
            << qPrintable(server.Stderr());
        EXPECT_TRUE(server.Stderr().contains(QLatin1String("TLS is off")));
        EXPECT_EQ(TMethodAdminClient(*RpcChannel::create(Params(tcp, false, false))).GetVersion(), QStringLiteral("4.0.2"));
        auto encrypted = RpcChannel::create(Params(tcp, false, true));
        encrypted->setTimeout(5000);
        EXPECT_THROW(TMethodAdminClient(*encrypted).GetVersion(), ERpcConnectionError);
        EXPECT_EQ(server.Stop(), 0);
    }

    // Every address, TLS (the default): the certificate is made once, 0600,
    // and its fingerprint is the one the server logs and prints.
    SetIni(QStringLiteral("Listen"), QString());
    SetIni(QStringLiteral("TLS"), QStringLiteral("1"));
    tcp = FreePort();
    const quint16 http = FreePort();
    QString fingerprint;
    for (const char* made : {"made", "using"}) {
        ServerProcess server;
        ASSERT_TRUE(server.Start(Serve(tcp, http, false))) << qPrintable(server.Stderr());
        const QString log = server.Stderr();
        EXPECT_TRUE(log.contains(QStringLiteral("listening on TCP with TLS on [::]:%1 (every IPv4 and IPv6 address), HTTPS on "
                                                "[::]:%2 (every IPv4 and IPv6 address)")
                                     .arg(tcp)
                                     .arg(http)))
            << qPrintable(log);
        EXPECT_TRUE(log.contains(QStringLiteral("TLS: %1 the server's certificate").arg(QLatin1String(made)))) << qPrintable(log);
        const QString now = RpcTls::fingerprintText(ServerTestSupport::ServerFingerprint(home.path()));
        EXPECT_TRUE(log.contains(now));
        if (fingerprint.isEmpty())
            fingerprint = now;
        EXPECT_EQ(now, fingerprint);
        EXPECT_EQ(TMethodAdminClient(*RpcChannel::create(Params(http, true, true))).GetVersion(), QStringLiteral("4.0.2"));
        EXPECT_EQ(server.Stop(), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home.filePath(QStringLiteral("NorvantaSvr.pem"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const ProcessResult shown = RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--show-fingerprint")});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out.trimmed(), fingerprint);

    // Values the ini cannot mean: the start stops and names the key.
    const struct {
        const char* key;
        const char* value;
    } bad[] = {{"TLS", "yes"}, {"Listen", "somewhere"}};
    for (const auto& b : bad) {
        SetIni(QString::fromLatin1(b.key), QString::fromLatin1(b.value));
        const ProcessResult r = RunServerBinary(Serve(FreePort(), 0, false));
        EXPECT_EQ(r.exitCode, 1) << b.key;
        EXPECT_TRUE(r.err.contains(QStringLiteral("[Port] %1").arg(QLatin1String(b.key))) && r.err.contains(QLatin1String(b.value)))
            << qPrintable(r.err);
        SetIni(QString::fromLatin1(b.key), b.key == QByteArray("TLS") ? QStringLiteral("1") : QString());
    }
}

} // namespace Server_Network_test
