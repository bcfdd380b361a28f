// The workstation's start-up against the real NorvantaSvr program, over TCP
// with TLS (this machine) and over HTTPS (the internet kind), and a change of
// user. The first connection shows the server's fingerprint and records it
// once the user trusts it; the later ones use it without asking.
#include "ServerProcess.h"
#include "Startup_TestSupport.h"

#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Data_Module_Connection.h"
#include "Server_Link.h"
#include "RpcTls.h"
#include "Sec_Login.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace Client_Server_Binary_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::ServerProcess;

const QString Password = QStringLiteral("Binary-Client-1");

class Recorder : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        return request.kind == MessageKind::Question;  // trusts the server
    }
    QStringList texts;
};

class Script : public TClientStartupInteraction {
public:
    int SetupConnection(QWidget*) override { return mrCancel; }
    bool Login() override
    {
        TSecLogin dialog;
        dialog.XUserName->setText(QStringLiteral("Admin"));
        dialog.XPassword->setText(Password);
        guarded([&] { dialog.btnOkClick(); });
        return dialog.result() == mrOk;
    }
    void Terminate() override { ++ended; }
    void Halt() override { ++ended; }
    int ended = 0;
};

// The process as the workstation, in a home of its own, with its messages recorded.
struct Workstation {
    explicit Workstation(const QTemporaryDir& home)
    {
        SetAppPaths(home.path(), QStringLiteral("NorvantaClient"));
        SetApplicationBiDiMode(bdLeftToRight);
        ClearClientRegistries();
        RegisterClientRegistries();
    }
    Recorder messages;
    ScopedMessagePresenter presenter{&messages};
    NorvantaClient::TDM dm;
    Script script;
};

TEST(ClientAgainstNorvantaSvr, StartsUpOverTcpAndHttpAndChangesUser)
{
    QTemporaryDir serverHome, clientHome;
    ASSERT_TRUE(serverHome.isValid() && clientHome.isValid());
    const auto created = ServerTestSupport::CreateDatabaseIn(serverHome.path(), Password);
    ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
    const quint16 tcp = FreePort(), http = FreePort();
    ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--home"), serverHome.path(), QStringLiteral("--headless"),
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
                              QString::number(tcp), QStringLiteral("--http-port"), QString::number(http)}))
        << qPrintable(server.Stderr());

    Workstation w(clientHome);
    Recorder& messages = w.messages;
    NorvantaClient::TDM& dm = w.dm;
    Script& script = w.script;

    struct Case {
        const char* name;
        int type;
        const char* host;
    } cases[] = {{"tcp", coLocal, ""}, {"http", coWeb, "127.0.0.1"}};
    for (const Case& c : cases) {
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), c.type);
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), tcp);
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("HTTP"), http);
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Host"), QString::fromLatin1(c.host));
        CurrentUser = TzSecUserInfo();
        TClientMainForm form(&script);
        form.Timer->stop();
        guarded([&] { form.TimerTimer(); });
        EXPECT_EQ(form.StartupState(), TClientMainForm::ssRunning) << c.name << ": " << qPrintable(messages.texts.join('|'));
        EXPECT_EQ(CurrentUser.User_name, QStringLiteral("Admin")) << c.name;
        EXPECT_TRUE(dm.ConnParams().contains(QStringLiteral("CommunicationProtocol=%1")
                                                 .arg(c.type == coWeb ? QStringLiteral("http") : QStringLiteral("tcp/ip"))));
        form.ChangeUser();
        EXPECT_EQ(form.StartupState(), TClientMainForm::ssRunning) << c.name;
        int date = 0, time = 0;
        AdminClient().GetServerDateAndTime(date, time);
        EXPECT_GT(date, 20240000) << c.name;
        dm.CloseConnection();
    }
    EXPECT_EQ(script.ended, 0);
    // Asked once, with the fingerprint the server logged; recorded.
    const QByteArray fingerprint = ServerTestSupport::ServerFingerprint(serverHome.path());
    ASSERT_EQ(messages.texts.size(), 1) << qPrintable(messages.texts.join('|'));
    EXPECT_TRUE(messages.texts.first().contains(RpcTls::fingerprintText(fingerprint))) << qPrintable(messages.texts.first());
    EXPECT_TRUE(server.Stderr().contains(RpcTls::fingerprintText(fingerprint)));
    EXPECT_EQ(ReadConnectionTls().Fingerprint, fingerprint);
    EXPECT_EQ(server.Stop(), 0);
}

// The administrator installs the server anew while a workstation works: the server makes a new key and
// certificate at its start. The workstation says so at once (in the status bar, and in one message with both
// fingerprints and what to do) and stops trying in the background; the server's log names the workstation
// whose handshake failed because it refused the certificate.
TEST(ClientAgainstNorvantaSvr, AServerWithANewCertificateIsToldAtOnceOnBothSides)
{
    QTemporaryDir serverHome, clientHome;
    ASSERT_TRUE(serverHome.isValid() && clientHome.isValid());
    const auto created = ServerTestSupport::CreateDatabaseIn(serverHome.path(), Password);
    ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
    const quint16 tcp = FreePort();
    const QStringList serve{QStringLiteral("--home"), serverHome.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                            QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcp),
                            QStringLiteral("--http-port"), QStringLiteral("0")};
    ServerProcess server;
    ASSERT_TRUE(server.Start(serve)) << qPrintable(server.Stderr());
    const QByteArray trusted = ServerTestSupport::ServerFingerprint(serverHome.path());

    Workstation w(clientHome);
    Recorder& messages = w.messages;
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), coLocal);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), tcp);
    WriteConnectionFingerprint(trusted);
    CurrentUser = TzSecUserInfo();
    TClientMainForm form(&w.script);
    form.Timer->stop();
    guarded([&] { form.TimerTimer(); });
    ASSERT_EQ(form.StartupState(), TClientMainForm::ssRunning) << qPrintable(messages.texts.join('|'));

    // Installed anew: the old key is gone, the server makes another at its start.
    ASSERT_EQ(server.Stop(), 0);
    ASSERT_TRUE(QFile::remove(serverHome.filePath(QStringLiteral("NorvantaSvr.pem"))));
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    ASSERT_TRUE(server.Start(serve)) << qPrintable(server.Stderr());
    const QByteArray presented = ServerTestSupport::ServerFingerprint(serverHome.path());
    ASSERT_NE(presented, trusted);

    const QString refusedStatus = w.dm.Msg->GetStr(NorvantaClient::TDM::MsgServerRefusedStatus);
    ASSERT_TRUE(StartupTestSupport::WaitUntil([&] { return !messages.texts.isEmpty(); }, 20000))
        << qPrintable(form.StatusBar->Caption_e());
    EXPECT_LT(sinceRestart.elapsed(), 10000);
    EXPECT_EQ(ServerLinkState(), TServerLinkState::Untrusted);
    EXPECT_EQ(form.StatusBar->Caption_e(), refusedStatus);
    ASSERT_EQ(messages.texts.size(), 1) << qPrintable(messages.texts.join('|'));
    const QString told = messages.texts.first();
    for (const QString& part : {RpcTls::fingerprintText(trusted), RpcTls::fingerprintText(presented),
                                QStringLiteral("stopped trying"), QStringLiteral("--show-fingerprint"),
                                QStringLiteral("connection settings")})
        EXPECT_TRUE(told.contains(part)) << qPrintable(part) << "\n" << qPrintable(told);

    // The server says which workstation refused it, and why; and the workstation no longer tries: a while
    // later that is still the only such line, and nothing more was shown.
    const QString refusedLine = QStringLiteral("RPC: closed the connection of 127.0.0.1:");
    const auto refusals = [&] {
        int n = 0;
        for (const QString& line : server.Stderr().split(u'\n'))
            n += line.contains(refusedLine) && line.contains(QLatin1String("refused this server's certificate"));
        return n;
    };
    EXPECT_TRUE(StartupTestSupport::WaitUntil([&] { return refusals() == 1; }, 5000)) << qPrintable(server.Stderr());
    StartupTestSupport::WaitUntil([] { return false; }, 4000);
    EXPECT_EQ(refusals(), 1) << qPrintable(server.Stderr());
    EXPECT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(form.StatusBar->Caption_e(), refusedStatus);
    EXPECT_EQ(server.Stop(), 0);
}

// The server restarts while the workstation works: the workstation comes back
// by itself with the key its login was given, and the server lets it in on
// the key without checking its password. With the server's secret gone
// meanwhile (the key no longer taken) it comes back all the same, on its
// password, and is given a new key.
TEST(ClientAgainstNorvantaSvr, AWorkstationComesBackAfterARestartOnItsLoginKey)
{
    QTemporaryDir serverHome, clientHome;
    ASSERT_TRUE(serverHome.isValid() && clientHome.isValid());
    const auto created = ServerTestSupport::CreateDatabaseIn(serverHome.path(), Password);
    ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
    const quint16 tcp = FreePort();
    const QStringList serve{QStringLiteral("--home"), serverHome.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                            QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcp),
                            QStringLiteral("--http-port"), QStringLiteral("0")};
    ServerProcess server;
    ASSERT_TRUE(server.Start(serve)) << qPrintable(server.Stderr());

    Workstation w(clientHome);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), coLocal);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), tcp);
    WriteConnectionFingerprint(ServerTestSupport::ServerFingerprint(serverHome.path()));
    CurrentUser = TzSecUserInfo();
    TClientMainForm form(&w.script);
    form.Timer->stop();
    guarded([&] { form.TimerTimer(); });
    ASSERT_EQ(form.StartupState(), TClientMainForm::ssRunning) << qPrintable(w.messages.texts.join('|'));
    QString key = RememberedLoginKey();
    EXPECT_FALSE(key.isEmpty());

    const struct {
        const char* what;
        bool secretKept;
        const char* said;
    } cases[] = {
        {"the same server", true, ", coming back with its login key"},
        {"its secret gone", false, ", coming back; its login key was not taken"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(server.Stop(), 0) << c.what;
        if (!c.secretKept) {
            ASSERT_TRUE(QFile::remove(serverHome.filePath(QStringLiteral("NorvantaSvr.loginkeys"))));
        }
        ASSERT_TRUE(server.Start(serve)) << qPrintable(server.Stderr());
        // Back on its own schedule; a call meanwhile may say the connection is lost.
        int date = 0, time = 0;
        EXPECT_TRUE(StartupTestSupport::WaitUntil(
            [&] {
                try {
                    AdminClient().GetServerDateAndTime(date, time);
                } catch (const std::exception&) {
                }
                return ServerLinkState() == TServerLinkState::Connected && server.Stderr().contains(QLatin1String("logged in from"));
            },
            60000))
            << c.what << ": " << qPrintable(server.Stderr());
        EXPECT_EQ(int(server.Stderr().count(QLatin1String(c.said))), 1) << c.what << ": " << qPrintable(server.Stderr());
        EXPECT_EQ(int(server.Stderr().count(QLatin1String("logged in from"))), 1) << c.what;
        EXPECT_GT(date, 20240000) << c.what;
        // Each comeback brings a new key.
        EXPECT_FALSE(RememberedLoginKey().isEmpty()) << c.what;
        EXPECT_NE(RememberedLoginKey(), key) << c.what;
        key = RememberedLoginKey();
    }
    w.dm.CloseConnection();
    EXPECT_TRUE(RememberedLoginKey().isEmpty());
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace Client_Server_Binary_test
