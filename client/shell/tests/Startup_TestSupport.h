#pragma once
// Helpers of the start-up tests: a real server core in process that listens
// on a loopback TCP port with TLS and the server's own certificate (so that
// the client connects through its own connection parameters, as installed), a
// home folder of the client's own, a scripted
// start-up (connection dialog, login, the two ends of the program) and a
// message recorder.
//
//   class MyTest : public StartupTest {};
//   TEST_F(MyTest, X) {
//       UseServerPort();                       // ini: local machine, the server's port and fingerprint
//       script.passwords = {AdminPassword};
//       TClientMainForm form(&script);
//       form.Timer->stop();
//       form.TimerTimer();
//       EXPECT_EQ(form.StartupState(), TClientMainForm::ssRunning);
//   }

#include "InProcessServer.h"
#include "PasswordHash.h"
#include "Server_Network.h"
#include "Window_Rights.h"

#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Data_Module_Connection.h"
#include "Server_Link.h"
#include "RpcNetworkThread.h"
#include "Sec_Login.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace StartupTestSupport {

// Records every message of the workstation (the GUI thread); questions get
// `answer`. Messages raised on the server's database thread go to the
// server's own presenter, which puts them into the error reply of the call.
class Recorder : public MessagePresenter {
public:
    MessagePresenter* server = nullptr;
    bool present(const MessageRequest& request) override
    {
        if (server && QThread::currentThread() != QCoreApplication::instance()->thread())
            return server->present(request);
        texts << request.text;
        routines << QString::fromLatin1(request.routine);
        return request.kind == MessageKind::Question ? answer : true;
    }
    bool contains(const QString& part) const
    {
        for (const QString& t : texts)
            if (t.contains(part))
                return true;
        return false;
    }
    QStringList texts;
    QStringList routines;
    bool answer = false;
};

// The start-up's dialogs without a person: the connection dialog answers
// setupResult (after onSetup, which may correct the ini); the login types
// `user` and each of `passwords` in turn into a real TSecLogin (the server's
// throttle clock is moved on between attempts by betweenAttempts).
class ScriptedStartup : public TClientStartupInteraction {
public:
    int SetupConnection(QWidget*) override
    {
        ++setupCalls;
        if (onSetup)
            onSetup();
        return setupResult;
    }
    bool Login() override
    {
        ++logins;
        TSecLogin dialog;
        prefilledUser = dialog.XUserName->text();
        if (!user.isNull())
            dialog.XUserName->setText(user);
        for (const QString& password : passwords) {
            dialog.XPassword->setText(password);
            ++attempts;
            guarded([&] { dialog.btnOkClick(); });
            if (dialog.result() == mrOk)
                return true;
            if (dialog.result() == mrCancel)
                return false;
            if (betweenAttempts)
                betweenAttempts();
        }
        return false;
    }
    void Terminate() override { ++terminated; }
    void Halt() override { ++halted; }

    QString user;  // null: keep what the dialog shows
    QStringList passwords;
    std::function<void()> betweenAttempts;
    std::function<void()> onSetup;
    int setupResult = mrCancel;
    int setupCalls = 0;
    int logins = 0;
    int attempts = 0;
    int terminated = 0;
    int halted = 0;
    QString prefilledUser;
};

// Runs the event loop until pred holds (at most timeoutMs).
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A fresh server home and database, a server core listening on a loopback
// port, and a separate client home (ini and log of the client) made current.
class StartupTest : public ::testing::Test {
protected:
    static inline const QString AdminUser = ServerTestSupport::InProcessServer::AdminUser;
    static inline const QString AdminPassword = ServerTestSupport::InProcessServer::AdminPassword;
    static constexpr int AdminUserId = ServerTestSupport::InProcessServer::AdminUserId;

    void SetUp() override
    {
        ASSERT_TRUE(serverHome.isValid());
        ASSERT_TRUE(clientHome.isValid());
        SetAppPaths(serverHome.path(), QStringLiteral("NorvantaSvr"));
        server = std::make_unique<ServerTestSupport::InProcessServer>();
        // A window test whose suite the rights table names logs in holding only
        // those rights (Window_Rights.h); the start-up's own tests log in as
        // the administrator.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        if (WindowRights::Find(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name())))
            WindowRights::Limit(*server);
        // The key and certificate the server makes in its home.
        const TServerCertificate certificate = EnsureServerCertificate();
        serverTls = certificate.Configuration;
        serverFingerprint = certificate.Fingerprint;
        net = std::make_unique<RpcNetworkThread>(server->container.Server(), TlsOptions());
        // The server installed its presenter; the workstation's messages are recorded.
        messages.server = &server->container.Presenter();
        SetMessagePresenter(&messages);
        // From here on the process is the workstation.
        SetAppPaths(clientHome.path(), QStringLiteral("NorvantaClient"));
        SetApplicationBiDiMode(bdLeftToRight);
        ClearClientRegistries();
        RegisterClientRegistries();
        CurrentUserRights.clear();
        CurrentUser = TzSecUserInfo();
        SetupData = TAppSetupDataRec();
        TCP_Port = DefaultTCP_Port;
        HTTP_Port = DefaultHTTP_Port;
        dm = std::make_unique<NorvantaClient::TDM>();
    }
    void TearDown() override
    {
        dm.reset();
        DisconnectServerLink();
        net.reset();
        SetMessagePresenter(&server->container.Presenter());
        messages.server = nullptr;
        server.reset();
        // The next test starts in English, as a fresh program would.
        SetApplicationLanguage(false);
    }

    // The client's ini: this machine, the server's TCP port, and the
    // server's fingerprint, as the administrator gives it in advance.
    void UseServerPort()
    {
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), 0);
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), net->tcpPort());
        TrustServer();
    }
    void TrustServer() { WriteConnectionFingerprint(serverFingerprint); }
    // Transports with the server's TLS, for another server of a test.
    RpcNetworkThread::Options TlsOptions() const
    {
        RpcNetworkThread::Options o;
        o.tls = serverTls;
        return o;
    }
    // Lets the next login of this address be checked (the server refuses
    // attempts that follow a failure too closely).
    void NextLoginAllowed() { server->ElapsedMs += TLoginThrottle::LoginFailureDelayMs; }
    int Sessions() const { return server->container.Server().sessionCount(); }

    // Adds a user of group 1 (no rights rows of its own) with a password.
    void AddUser(int id, const QString& name, const QString& password)
    {
        server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
                                       "VALUES (?, 1, ?, ?, 0)"),
                        {id, name, PasswordHash::hash(password)});
    }

    QTemporaryDir serverHome;
    QTemporaryDir clientHome;
    Recorder messages;
    ScopedMessagePresenter presenter{&messages};
    std::unique_ptr<ServerTestSupport::InProcessServer> server;
    std::unique_ptr<RpcNetworkThread> net;
    QSslConfiguration serverTls;
    QByteArray serverFingerprint;
    std::unique_ptr<NorvantaClient::TDM> dm;
    ScriptedStartup script;
};

// The real main window, logged in as the administrator over a database that
// `seed` filled, for tests that go through its menu items. A watchdog closes
// any modal window a step did not expect (one that would stop the test) and
// notes it in `modal`; a step that expects one handles it through onModal.
class MainWindowTest : public StartupTest {
protected:
    void TearDown() override
    {
        watchdog.stop();
        onModal = nullptr;
        form.reset();
        StartupTest::TearDown();
    }
    // beforeLogin registers the windows (and the board) the program would.
    void StartMainWindow(const QStringList& seed, const std::function<void()>& beforeLogin)
    {
        for (const QString& sql : seed)
            server->Execute(sql);
        // The user logging in holds the rights the test's windows need (Window_Rights.h).
        WindowRights::Limit(*server);
        UseServerPort();
        script = ScriptedStartup();
        script.user = AdminUser;
        script.passwords = {AdminPassword};
        form = std::make_unique<TClientMainForm>(&script);
        form->Timer->stop();
        if (beforeLogin)
            beforeLogin();
        form->show();
        form->resize(1100, 640);
        guarded([&] { form->TimerTimer(); });
        ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning) << qPrintable(messages.texts.join(u'|'));
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                if (onModal && onModal(m))
                    return;
                modal << QString::fromLatin1(m->metaObject()->className()) + u' ' + m->objectName();
                m->close();
            }
        });
        watchdog.start(100);
    }
    // The window the menu item opened in the MDI area, if any.
    QWidget* OpenFromMenu(const char* item)
    {
        QAction* action = form->MenuItem(QString::fromLatin1(item));
        if (!action)
            return nullptr;
        action->trigger();
        QMdiSubWindow* sub = form->MDIArea->activeSubWindow();
        return sub ? sub->widget() : nullptr;
    }
    int count(const QString& table) const
    {
        return server->Scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
    }

    std::unique_ptr<TClientMainForm> form;
    QTimer watchdog;
    QStringList modal;
    // The modal window a step expects: handled (and closed) there, true when it was.
    std::function<bool(QWidget*)> onModal;
};

}  // namespace StartupTestSupport
