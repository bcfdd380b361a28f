// A server that takes connections but does not answer, seen from the workstation: the status bar says the
// connection is lost as soon as the server ended (nothing called), a call shows that it waits and can be
// given up, and a reconnection's login waits the connect's few seconds, not a minute.
#include "Startup_TestSupport.h"

#include "Client_Main_Form.h"
#include "Data_Module_Connection.h"
#include "Server_Link.h"
#include "Data_Access.h"
#include "RpcChannel.h"
#include "Server_Wait.h"
#include "T11_Controls_Labels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

namespace Server_Wait_test {

using StartupTestSupport::WaitUntil;

class ServerWait : public StartupTestSupport::MainWindowTest {
protected:
    void TearDown() override
    {
        TServerWait::NoticeMs = noticeBefore;
        MainWindowTest::TearDown();
    }
    void Start(bool arabic)
    {
        WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), arabic ? 1 : 0);
        StartMainWindow({}, nullptr);
        // The wait window is modal: the watchdog of unexpected dialogs must leave it alone.
        watchdog.stop();
        QObject::disconnect(&watchdog, nullptr, nullptr, nullptr);
    }
    // The server ends and another program takes its port: connections are taken, nothing is answered.
    void ServerGoesMute()
    {
        const quint16 port = net->tcpPort();
        net.reset();
        ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, port));
    }
    QString Status() const { return form->StatusBar->Caption_e(); }

    int noticeBefore = TServerWait::NoticeMs;
    QTcpServer mute;
};

TEST_F(ServerWait, AServerThatTakesConnectionsButDoesNotAnswerHoldsTheWorkstationOnlyAsLongAsTheClerkWants)
{
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        // The login of each pass under the program's own notice time: the short one set below for the
        // call would otherwise show the wait window over a login slowed by a busy machine.
        TServerWait::NoticeMs = noticeBefore;
        Start(arabic);
        NorvantaClient::TDM* data = NorvantaClient::DM();
        const QString lost = data->Msg->GetStr(NorvantaClient::TDM::MsgConnectionLost);
        // Logged in: the stage label names the user, no longer "Log into archiving...".
        EXPECT_TRUE(form->Cap1->text().contains(AdminUser)) << qPrintable(form->Cap1->text());

        // The server ends while nothing is called: the status bar says so at once.
        ServerGoesMute();
        ASSERT_TRUE(WaitUntil([&] { return ServerLinkState() == TServerLinkState::Lost; }, 5000));
        EXPECT_EQ(form->StatusBar->Caption_e(), lost);

        // A call: its reconnection's login waits the connect's few seconds; after a moment the window shows
        // that it waits (and the status bar too), and it goes when the call is over.
        TServerWait::NoticeMs = 300;
        QStringList statuses;
        bool shown = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            statuses << Status();
            if (QWidget* w = data->ServerWait().Window(); w && w->isVisible() && !shown) {
                shown = true;
                const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
                QDir().mkpath(dir);
                const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
                form->grab().save(dir + QStringLiteral("/client_waiting_%1.png").arg(lang));
                w->grab().save(dir + QStringLiteral("/client_waiting_window_%1.png").arg(lang));
            }
        });
        watch.start(50);
        QElapsedTimer t;
        t.start();
        QString error;
        try {
            ServerDCount(QStringLiteral("Customers"), QStringLiteral("1=1"));
        } catch (const ERpcConnectionError& e) {
            error = e.message();
        }
        EXPECT_LT(t.elapsed(), 6000) << "the reconnection's login waited a minute";
        EXPECT_EQ(error, lost);
        EXPECT_TRUE(shown) << "the call never showed that it waits";
        const QString waiting = data->Msg->GetStr(NorvantaClient::TDM::MsgWaiting).section(u'(', 0, 0);
        EXPECT_TRUE(statuses.join(u'|').contains(waiting)) << qPrintable(statuses.join(u'|'));
        // Gone with the call, before anything else can be shown over it (a message made its child would go
        // with it: the workstation crashed).
        EXPECT_EQ(data->ServerWait().Window(), nullptr);

        // The clerk gives up: the attempt ends at once, and the connection stays lost (retried later).
        bool clicked = false;
        QObject::disconnect(&watch, nullptr, nullptr, nullptr);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* w = data->ServerWait().Window(); w && w->isVisible() && !clicked) {
                clicked = true;
                data->ServerWait().StopButton()->click();
            }
        });
        t.restart();
        EXPECT_FALSE(data->Reconnect());
        watch.stop();
        EXPECT_TRUE(clicked);
        EXPECT_LT(t.elapsed(), 2500);
        EXPECT_EQ(ServerLinkState(), TServerLinkState::Lost);
        // The given-up wait's window is gone when the attempt returns.
        EXPECT_EQ(data->ServerWait().Window(), nullptr);

        form.reset();
        dm->CloseConnection();
        mute.close();
        net = std::make_unique<RpcNetworkThread>(server->container.Server(), TlsOptions());
    }
}

// The clerk stops one call; a call that starts waiting before its window went (a login right after, a
// timer's call) is not given up for the earlier stop. The window goes when the wait is told over.
TEST(ServerWaitWindow, AStopGivesUpOnlyTheCallThatWaitedThen)
{
    const int noticeBefore = TServerWait::NoticeMs;
    TServerWait::NoticeMs = 300;
    {
        TServerWait wait;
        EXPECT_TRUE(RpcWaiting::stillWaiting(QStringLiteral("AppServer.GetRecords"), 100));
        EXPECT_TRUE(RpcWaiting::stillWaiting(QStringLiteral("AppServer.GetRecords"), 400));
        ASSERT_NE(wait.Window(), nullptr);
        wait.StopButton()->click();
        EXPECT_FALSE(RpcWaiting::stillWaiting(QStringLiteral("AppServer.GetRecords"), 500));
        ASSERT_NE(wait.Window(), nullptr) << "the window of the stopped call is still up";
        for (const qint64 ms : {100, 400, 3000})
            EXPECT_TRUE(RpcWaiting::stillWaiting(QStringLiteral("TUserSecurity.Login_User"), ms)) << ms;
        // A stop for this call gives it up.
        wait.StopButton()->click();
        EXPECT_FALSE(RpcWaiting::stillWaiting(QStringLiteral("TUserSecurity.Login_User"), 3100));
        // The wait over (outside any call): the window goes at once, and the next wait shows one again.
        RpcWaiting::waitEnded();
        EXPECT_EQ(wait.Window(), nullptr);
        EXPECT_TRUE(RpcWaiting::stillWaiting(QStringLiteral("AppServer.GetRecords"), 400));
        EXPECT_NE(wait.Window(), nullptr);
        RpcWaiting::waitEnded();
        EXPECT_EQ(wait.Window(), nullptr);
    }
    TServerWait::NoticeMs = noticeBefore;
}

} // namespace Server_Wait_test
