// The workstation's start-up against the real NorvantaSvr program, over TCP
// with TLS (this machine) and over HTTPS (the internet kind), and a change of
// user. The first connection shows the server's fingerprint and records it
// once the user trusts it; the later ones use it without asking.
#include "ServerProcess.h"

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

    SetAppPaths(clientHome.path(), QStringLiteral("NorvantaClient"));
    SetApplicationBiDiMode(bdLeftToRight);
    ClearClientRegistries();
    RegisterClientRegistries();
    Recorder messages;
    ScopedMessagePresenter presenter(&messages);
    NorvantaClient::TDM dm;
    Script script;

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

}  // namespace Client_Server_Binary_test
