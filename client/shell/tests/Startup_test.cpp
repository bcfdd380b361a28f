// The connection and the start-up sequence against a server core in process,
// reached over loopback TCP through the client's own connection parameters.
#include "Startup_TestSupport.h"

#include "RpcTls.h"
#include "ServerProcess.h"
#include "Setup_Connection.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace Startup_test {

using StartupTestSupport::StartupTest;
using StartupTestSupport::WaitUntil;

// ---------------------------------------------------------------------------
// Connection parameters

struct ParamsCase {
    // Shown only when a row fails, to tell the rows apart.
    const char* name;
    // An int, so that a row can also pass a number outside the known kinds, as the last one does
    // with 5.
    int kind;
    int tcp;
    int http;
    const char* host;
    const char* path;
    // Compared as a whole list, so the order of the entries counts as well as their text: the
    // local kind puts HostName first, the network kind puts it last.
    QStringList expected;
};

// The kind, host and path go in as arguments, but the two ports are read from the globals TCP_Port
// and HTTP_Port, which each row therefore sets before the call.
TEST(ConnectionParams, FollowTheKindAndThePorts)
{
    // A port of 0 means that transport is not to be used. The network kind prefers TCP and falls
    // back to HTTP: with 0 and 8081 it yields http on 8081. The internet kind prefers HTTP and
    // falls back to TCP: with 2012 and 0 it yields tcp/ip on 2012. The local kind has no fallback
    // and ignores host and path, so "H" and "P" do not appear in its result.
    const ParamsCase cases[] = {
        {"local", coLocal, 2012, 8081, "", "",
         {"HostName=LocalHost", "CommunicationProtocol=tcp/ip", "Port=2012"}},
        {"local without TCP", coLocal, 0, 8081, "H", "P", {"HostName=LocalHost"}},
        {"network", coNetwork, 2013, 8081, "srv", "",
         {"CommunicationProtocol=tcp/ip", "Port=2013", "HostName=srv"}},
        {"network without TCP", coNetwork, 0, 8081, "H", "",
         {"CommunicationProtocol=http", "Port=8081", "HostName=H"}},
        {"network without ports", coNetwork, 0, 0, "H", "", {"HostName=H"}},
        {"internet", coWeb, 2012, 8080, "example.org", "norvanta",
         {"CommunicationProtocol=http", "Port=8080", "HostName=example.org", "URLPath=norvanta"}},
        {"internet without HTTP", coWeb, 2012, 0, "H", "P",
         {"CommunicationProtocol=tcp/ip", "Port=2012", "HostName=H", "URLPath=P"}},
        {"unknown kind", 5, 2012, 8081, "H", "P", {}},
    };
    for (const ParamsCase& c : cases) {
        TCP_Port = c.tcp;
        HTTP_Port = c.http;
        // The stale entry shows that the list is emptied before it is filled. The unknown kind
        // relies on this too, as it expects an empty list and not one left untouched.
        QStringList params{QStringLiteral("left over")};
        NorvantaClient::TDM::BuildConnectionParams(params, c.kind, QString::fromLatin1(c.host),
                                                   QString::fromLatin1(c.path));
        EXPECT_EQ(params, c.expected) << c.name;
    }
    // This test has no fixture to reset the globals, so it puts the default ports back itself for
    // whatever runs after it in the same process.
    TCP_Port = DefaultTCP_Port;
    HTTP_Port = DefaultHTTP_Port;
}

// A fresh workstation looks where a server with its own defaults listens: this machine, TCP 2013 (and the
// HTTP port the server's port dialog proposes).
TEST_F(StartupTest, WithoutAnIniFileTheClientLooksForTheServerOnThisMachineOnTheServersPort)
{
    // The point of the test is the defaults, so it first makes sure that nothing in SetUp has
    // already written an ini into the fresh client home.
    ASSERT_FALSE(QFile::exists(IniFileName));
    const TConnectionSettings s = ReadConnectionSettings();
    EXPECT_EQ(s.Kind, coLocal);
    EXPECT_EQ(TCP_Port, 2013);
    EXPECT_EQ(HTTP_Port, 8080);
    QStringList params;
    NorvantaClient::TDM::BuildConnectionParams(params, s.Kind, s.Host, s.Path);
    EXPECT_EQ(params, QStringList({"HostName=LocalHost", "CommunicationProtocol=tcp/ip", "Port=2013"}));

    // The trace names the kind and quotes host and path.
    QStringList ignored;
    // Here only the trace matters, not the list. Kind 9 is traced under the name coWeb, and the
    // apostrophe in the host is doubled inside the quotes: O'Hare becomes 'O''Hare'.
    NorvantaClient::TDM::BuildConnectionParams(ignored, 9, QStringLiteral("O'Hare"), QString());
    QFile log(LogFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("TDM.BuildConnectionParams (TStrings, coWeb, 'O''Hare', '')")));
}

// A second ServerConnect on a live connection must succeed, put new proxies in place of the old
// ones and end the earlier session, so that the server counts one session and not two.
TEST_F(StartupTest, ServerConnectReplacesTheSessionAndItsProxies)
{
    UseServerPort();
    ASSERT_TRUE(dm->ServerConnect());
    EXPECT_TRUE(dm->Connected());
    EXPECT_EQ(AdminClient().GetVersion(), QStringLiteral("4.0.2"));
    // Kept for its address alone. The second connect replaces the proxy, so this pointer must not
    // be dereferenced afterwards, and a reference from AdminClient() must not be held across a
    // connect.
    TMethodAdminClient* first = &AdminClient();
    ASSERT_TRUE(dm->ServerConnect());
    EXPECT_EQ(AdminClient().GetVersion(), QStringLiteral("4.0.2"));
    EXPECT_NE(&AdminClient(), first);
    // The server notices the closed connection in its own time, so the count may still read 2 just
    // after the second connect. It is polled for up to five seconds instead of being read once.
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 1; })) << Sessions();
    dm->CloseConnection();
    EXPECT_FALSE(dm->Connected());
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; })) << Sessions();
    EXPECT_TRUE(messages.texts.isEmpty());
}

// Each row spoils one key of an ini that would otherwise connect, so the reason in the message can
// come from that key alone. ServerConnect reports the error itself, with one message, and returns
// false.
TEST_F(StartupTest, BadIniValuesAndUnreachableServersAreReportedWithTheReason)
{
    struct Case {
        const char* key;
        const char* value;
        const char* reason;
    } cases[] = {
        {"TCP", "abc", "'abc' is not a valid integer value (Connection/TCP)."},
        {"Type", "x1", "'x1' is not a valid integer value (Connection/Type)."},
        {"TCP", "70000", "\"70000\" is not a port number"},
    };
    for (const Case& c : cases) {
        // Writes Type and TCP afresh, which also removes the bad value of the row before. Without
        // it the bad Type of the second row would still be there in the third.
        UseServerPort();
        WriteIniValue(QStringLiteral("Connection"), QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        messages.texts.clear();
        EXPECT_FALSE(dm->ServerConnect()) << c.key;
        ASSERT_EQ(messages.texts.size(), 1);
        EXPECT_TRUE(messages.texts.first().startsWith(
            QStringLiteral("Can't connect to the Norvanta server due to the following error:\r\n")));
        EXPECT_TRUE(messages.texts.first().contains(QString::fromLatin1(c.reason))) << messages.texts.first().toStdString();
        EXPECT_FALSE(dm->Connected());
        // The port is a global that reading the ini may have changed, so the next row starts from
        // the default again.
        TCP_Port = DefaultTCP_Port;
    }
    // A port nobody listens on; the message names this system's server in both languages.
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), ServerTestSupport::FreePort());
    // The reading direction selects the language of the message. The ini still holds type 0 from
    // the last row, and its port is now a free one, so both rounds fail on the connection itself
    // and not on a bad value.
    for (const TBiDiMode mode : {bdLeftToRight, bdRightToLeft}) {
        SetApplicationBiDiMode(mode);
        messages.texts.clear();
        EXPECT_FALSE(dm->ServerConnect());
        ASSERT_EQ(messages.texts.size(), 1);
        EXPECT_TRUE(messages.texts.first().contains(QStringLiteral("Norvanta"))) << messages.texts.first().toStdString();
        EXPECT_FALSE(messages.texts.first().contains(QStringLiteral("Archivon"))) << messages.texts.first().toStdString();
    }
    SetApplicationBiDiMode(bdLeftToRight);
}

// ---------------------------------------------------------------------------
// The start-up sequence

class Sequence : public StartupTest {
protected:
    // Runs the sequence once in a new main window; the window stays for checks.
    TClientMainForm& Run()
    {
        // The new window is built before the old pointer is released, so a window still held here
        // would overlap with the new one. Tests that run the sequence twice therefore reset form
        // first.
        form = std::make_unique<TClientMainForm>(&script);
        // The sequence is called directly on the next line. A timer left running could start it a
        // second time as soon as a test processes events.
        form->Timer->stop();
        guarded([&] { form->TimerTimer(); });
        return *form;
    }
    // The window goes first, because the base TearDown takes away the data module, the server link
    // and the server that the window works with.
    void TearDown() override
    {
        form.reset();
        StartupTest::TearDown();
    }
    // A member and not a local of Run, so that a callback such as onSetup can look at the window
    // while the sequence is still running.
    std::unique_ptr<TClientMainForm> form;
};

// The one test here that lets the timer start the sequence by itself, which is why it builds the
// window without Run.
TEST_F(Sequence, ConnectsChecksTheVersionLogsInAndEndsReadyForWork)
{
    UseServerPort();
    script.user = AdminUser;
    script.passwords = {AdminPassword};
    int finished = 0;
    form = std::make_unique<TClientMainForm>(&script);
    // Connected before any event is processed, so the signal cannot be missed: the timer can fire
    // only once WaitUntil runs the event loop.
    QObject::connect(form.get(), &TClientMainForm::StartupFinished, [&] { ++finished; });
    // The timer starts the sequence one second after the window is created.
    ASSERT_TRUE(form->Timer->isActive());
    EXPECT_EQ(form->Timer->interval(), 1000);
    // The limit has to cover the one-second delay of the timer as well as the connection and the
    // login, hence more than the default five seconds.
    EXPECT_TRUE(WaitUntil([&] { return finished == 1; }, 10000));
    EXPECT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    EXPECT_EQ(CurrentUser.User_id, AdminUserId);
    EXPECT_EQ(CurrentUser.User_name, AdminUser);
    EXPECT_EQ(form->StatusBar->Caption_e(), QStringLiteral("Connected to server"));
    EXPECT_EQ(script.setupCalls, 0);
    // The counters only go up, so a sum of zero means that neither end of the program was called.
    EXPECT_EQ(script.terminated + script.halted, 0);
    EXPECT_EQ(ReadIniValue(QStringLiteral("Login"), QStringLiteral("User name"), QString()).toString(), AdminUser);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('|')).toStdString();
    // The lock buttons mirror the user's setting.
    EXPECT_FALSE(form->btnUnlock->isVisibleTo(form.get()));
    // Asked relative to the window because the window itself is not shown in this test: plain
    // isVisible() would be false for both buttons and tell nothing.
    EXPECT_TRUE(form->btnLock->isVisibleTo(form.get()));
}

// The stage label and the status bar say what the start-up does (logging in to the server) and then who
// works, which server and whether the connection is encrypted, in the interface's language.
TEST_F(Sequence, TheStatusSaysTheLoginThenTheServerAndItsEncryption)
{
    // The login text is on screen only while the sequence waits for the login, so it is captured
    // on entry to Login, before the scripted login goes on. A local class cannot reach the
    // fixture's form, hence ClientMainForm().
    class Watching : public StartupTestSupport::ScriptedStartup {
    public:
        bool Login() override
        {
            atLogin = {ClientMainForm()->Cap1->text(), ClientMainForm()->StatusBar->Caption_e()};
            return ScriptedStartup::Login();
        }
        QStringList atLogin;
    };
    struct Case {
        bool arabic;
        bool tls;
        const char16_t* login;
        const char16_t* how;
    } cases[] = {
        {false, true, u"Logging in to the server...", u"(encrypted)"},
        {false, false, u"Logging in to the server...", u"(not encrypted)"},
        {true, true, u"تسجيل الدخول إلى الخادم...", u"(مشفّر)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(c.arabic ? "Arabic" : "English", c.tls ? "TLS" : "plain").toStdString());
        RpcNetworkThread::Options o = TlsOptions();
        if (!c.tls)
            o.tls.reset();
        // The old transport is gone before the new one is attached to the same server core.
        // Assigning alone would build the second while the first still listens.
        net.reset();
        net = std::make_unique<RpcNetworkThread>(server->container.Server(), o);
        // The new transport listens on its own port, so the ini has to be written again after it
        // is made. The TLS key below must then match what this transport speaks.
        UseServerPort();
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TLS"), c.tls ? 1 : 0);
        // The language is not set directly: the new window takes it from this key, 1 for Arabic
        // and 0 for English.
        WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), c.arabic ? 1 : 0);
        Watching watching;
        watching.user = AdminUser;
        watching.passwords = {AdminPassword};
        form = std::make_unique<TClientMainForm>(&watching);
        form->Timer->stop();
        form->resize(900, 300);
        form->show();
        guarded([&] { form->TimerTimer(); });
        ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning) << qPrintable(messages.texts.join(u'|'));
        // The list holds the same text twice, because the stage label and the status bar must both
        // show it.
        EXPECT_EQ(watching.atLogin, QStringList(2, QString::fromUtf16(c.login)));
        const QString where = QStringLiteral("%1://LocalHost:%2").arg(c.tls ? "tls" : "tcp").arg(net->tcpPort());
        const QString label = form->Cap1->text();
        EXPECT_TRUE(label.contains(AdminUser) && label.contains(where) && label.contains(QString::fromUtf16(c.how)))
            << qPrintable(label);
        // As a person sees it (<build>/screenshots/client_status_*.png), once the bar is laid out again.
        WaitUntil([] { return false; }, 100);
        // A label narrower than its size hint would cut the text off. This holds only after the
        // layout has run, which the wait above allows for: its condition is never true, so it
        // processes events for the full 100 ms.
        EXPECT_GE(form->Cap1->width(), form->Cap1->sizeHint().width());
        QDir().mkpath(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(form->StatusBar->grab().save(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/client_status_%1_%2.png")
                                                      .arg(c.arabic ? "ar" : "en", c.tls ? "tls" : "plain")));
        // The window was given the address of the local script object, so it is destroyed before
        // that object goes out of scope at the end of the round. The connection is closed before
        // the next round removes the transport.
        form.reset();
        dm->CloseConnection();
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
}

// The first run goes through failure, dialog, corrected ini and a second attempt that succeeds.
// The second run has the dialog cancelled and must stop before any login.
TEST_F(Sequence, AFailedConnectionOpensTheSettingsDialogUntilItConnectsOrIsCancelled)
{
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), ServerTestSupport::FreePort());
    script.user = AdminUser;
    script.passwords = {AdminPassword};
    script.setupResult = mrOk;
    // The answer mrOk alone would change nothing: the corrected port written here is what makes
    // the second attempt connect.
    script.onSetup = [&] { UseServerPort(); };
    Run();
    EXPECT_EQ(script.setupCalls, 1);
    EXPECT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts.first().startsWith(QStringLiteral("Can't connect to the Norvanta server")));

    // Cancelled: the process ends at once, without a further message.
    form.reset();
    messages.texts.clear();
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), ServerTestSupport::FreePort());
    // A fresh script clears the counters and also onSetup, which would otherwise repair the ini
    // again. The checks below can then expect 1 and not a running total.
    script = StartupTestSupport::ScriptedStartup();
    script.setupResult = mrCancel;
    Run();
    EXPECT_EQ(script.setupCalls, 1);
    EXPECT_EQ(script.halted, 1);
    EXPECT_EQ(script.logins, 0);
    EXPECT_EQ(form->StartupState(), TClientMainForm::ssHalted);
    // This one message is the failed connection from before the dialog. Cancelling adds none.
    EXPECT_EQ(messages.texts.size(), 1);
}

// A workstation started on an empty home has never been told where its server is: it asks first, with the
// connection dialog (this machine, the server's own port), and connects nowhere before the clerk confirms —
// it used to go straight to LocalHost:2013. Confirmed, the dialog tests the connection, the server's
// fingerprint is shown to be trusted, and the login and the board follow; cancelled, the program ends
// without a word. An ini that names the server (or a language alone) changes nothing of this.
TEST_F(Sequence, AFreshHomeAsksWhereTheServerIsBeforeConnecting)
{
    // Opens the real dialog and works it as a person would, while the login stays scripted. On
    // entry it notes whether a connection exists and which messages have been raised, since both
    // may have changed by the time the sequence ends.
    class RealDialog : public StartupTestSupport::ScriptedStartup {
    public:
        int SetupConnection(QWidget* Owner) override
        {
            ++setupCalls;
            connectedWhenAsked = NorvantaClient::DM()->Connected();
            messagesWhenAsked = recorder->texts;
            // The dialog can delete itself, and the QPointer then turns null. That is why the
            // result is read before the close and the pointer is tested before it is used again.
            QPointer<TSetupConnection> dialog = new TSetupConnection(Owner);
            dialog->LoadSettings();
            shownLocal = dialog->rrLocal->isChecked();
            shownPort = dialog->xTCP1->text();
            dialog->resize(dialog->sizeHint());
            dialog->show();
            WaitUntil([] { return false; }, 50);
            QDir().mkpath(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots"));
            dialog->grab().save(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/setup_connection_fresh_home_%1.png")
                                    .arg(ApplicationIsRightToLeft() ? "ar" : "en"));
            // Leaves without pressing OK, so nothing is tested and nothing is written to the ini.
            if (!confirm) {
                dialog->close();
                return mrCancel;
            }
            dialog->xTCP1->setText(QString::number(port));  // the test's server, not 2013
            dialog->btnOkClick();
            const int result = dialog->result();
            if (dialog)
                dialog->close();
            return result;
        }
        bool confirm = true;
        int port = 0;
        StartupTestSupport::Recorder* recorder = nullptr;
        QStringList messagesWhenAsked;  // a failed connection's error would be here
        // Starts with the value the test rejects, as shownLocal does, so a dialog that never
        // opened cannot pass for a good result.
        bool connectedWhenAsked = true;
        bool shownLocal = false;
        QString shownPort;
    };
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        // The language written next creates the ini again, but without any connection key. Such a
        // home must still count as fresh.
        QFile::remove(IniFileName);
        WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), arabic ? 1 : 0);
        // After the first round the global may hold the port of the test's server, and the dialog
        // must propose 2013 in both rounds.
        TCP_Port = DefaultTCP_Port;
        RealDialog asking;
        asking.recorder = &messages;
        asking.port = net->tcpPort();
        asking.user = AdminUser;
        asking.passwords = {AdminPassword};
        messages.texts.clear();
        messages.answer = true;  // the clerk trusts the fingerprint shown
        form = std::make_unique<TClientMainForm>(&asking);
        form->Timer->stop();
        guarded([&] { form->TimerTimer(); });
        EXPECT_EQ(asking.setupCalls, 1);
        EXPECT_FALSE(asking.connectedWhenAsked);
        EXPECT_TRUE(asking.messagesWhenAsked.isEmpty()) << qPrintable(asking.messagesWhenAsked.join(u'|'));
        EXPECT_TRUE(asking.shownLocal);
        EXPECT_EQ(asking.shownPort, QStringLiteral("2013"));
        EXPECT_EQ(form->StartupState(), TClientMainForm::ssRunning) << qPrintable(messages.texts.join(u'|'));
        // One message only: the fingerprint to trust; no failed connection before the dialog.
        ASSERT_EQ(messages.texts.size(), 1) << qPrintable(messages.texts.join(u'|'));
        EXPECT_TRUE(messages.texts[0].contains(RpcTls::fingerprintText(serverFingerprint)));
        // The accepted fingerprint has been stored, and so has the port typed into the dialog, so
        // a later start can connect without asking.
        EXPECT_EQ(ReadConnectionTls().Fingerprint, serverFingerprint);
        EXPECT_EQ(ReadIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), -1).toInt(), net->tcpPort());
        form.reset();
        dm->CloseConnection();
        SetApplicationLanguage(false);
    }

    // Cancelled on a fresh home: the program ends at once, having tried no connection.
    QFile::remove(IniFileName);
    RealDialog cancelling;
    cancelling.recorder = &messages;
    cancelling.confirm = false;
    messages.texts.clear();
    form = std::make_unique<TClientMainForm>(&cancelling);
    form->Timer->stop();
    guarded([&] { form->TimerTimer(); });
    EXPECT_EQ(cancelling.setupCalls, 1);
    EXPECT_EQ(cancelling.halted, 1);
    EXPECT_EQ(cancelling.logins, 0);
    EXPECT_EQ(form->StartupState(), TClientMainForm::ssHalted);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    form.reset();

    // Once the ini names the server, the next start connects without asking.
    UseServerPort();
    // This script's dialog would answer mrCancel, so a dialog opened by mistake would end the
    // program as well as raise setupCalls.
    StartupTestSupport::ScriptedStartup later;
    later.user = AdminUser;
    later.passwords = {AdminPassword};
    form = std::make_unique<TClientMainForm>(&later);
    form->Timer->stop();
    guarded([&] { form->TimerTimer(); });
    EXPECT_EQ(later.setupCalls, 0);
    EXPECT_EQ(form->StartupState(), TClientMainForm::ssRunning);
}

// Behind the connection dialog (a fresh home, a connection that failed) the status bar says that nothing is
// connected, in the window's language; it said "Connecting to host..." while nothing was tried.
TEST_F(Sequence, BehindTheConnectionDialogTheStatusBarSaysNothingIsConnected)
{
    for (const bool arabic : {false, true}) {
        // The dialog is reached in two ways: at once on a home without connection keys, or after
        // an attempt that failed. Both must leave the same texts behind it.
        for (const bool freshHome : {true, false}) {
            SCOPED_TRACE(std::string(arabic ? "Arabic" : "English") + (freshHome ? ", fresh home" : ", failed connection"));
            QFile::remove(IniFileName);
            WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), arabic ? 1 : 0);
            if (!freshHome)
                WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), ServerTestSupport::FreePort());
            script = StartupTestSupport::ScriptedStartup();
            script.setupResult = mrCancel;
            QString cap, status;
            // Runs inside TimerTimer, at the moment the dialog would be open. By then form already
            // points to the new window, although the lambda is made before it.
            script.onSetup = [&] {
                cap = form->Cap1->text().trimmed();
                status = form->StatusText->text();
                QDir().mkpath(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots"));
                form->StatusBar->grab().save(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/status_behind_connection_%1_%2.png")
                                                 .arg(arabic ? "ar" : "en", freshHome ? "fresh" : "failed"));
            };
            messages.texts.clear();
            form = std::make_unique<TClientMainForm>(&script);
            form->Timer->stop();
            form->show();
            guarded([&] { form->TimerTimer(); });
            // Has to stop the test here: had the dialog not been asked for, cap would still be
            // empty and its check below would pass without having looked at anything.
            ASSERT_EQ(script.setupCalls, 1);
            const QString idle = arabic ? QStringLiteral("غير متصل بالخادم") : QStringLiteral("Not connected to the server");
            EXPECT_EQ(cap, QString());
            EXPECT_EQ(status, idle);
            form.reset();
            SetApplicationLanguage(false);
        }
    }
}

// The three versions are near misses of 4.0.2: another last number, a trailing space and an extra
// part. Each must be refused, so the comparison is of the exact text and not of parsed numbers.
TEST_F(Sequence, AnotherServerVersionEndsTheProgramWithMessage6BeforeAnyLogin)
{
    for (const QString& version : {QStringLiteral("4.0.3"), QStringLiteral("4.0.2 "), QStringLiteral("4.0.2.0")}) {
        // A small server with just two methods, both callable before a login. The login method is
        // there to count calls, so that a client which ignored the version would be noticed.
        RpcDispatcher other;
        // Atomic because the handler may run on a thread of the server's side while the test reads
        // the count on its own.
        std::atomic_int logins = 0;
        other.registerMethod(QStringLiteral("TMethodAdmin.GetVersion"),
                             [version](RpcSession&, const RpcValues&) { return RpcResult(version); },
                             RpcDispatcher::BeforeLogin);
        other.registerMethod(QStringLiteral("TUserSecurity.Login_User"),
                             [&logins](RpcSession&, const RpcValues&) { ++logins; return RpcResult(true); },
                             RpcDispatcher::BeforeLogin);
        // Declared after the dispatcher and the counter, so it is destroyed before them and no
        // call can reach either once it is gone.
        RpcNetworkThread otherNet(other, TlsOptions());
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), otherNet.tcpPort());
        TrustServer();
        script = StartupTestSupport::ScriptedStartup();
        script.passwords = {AdminPassword};
        messages.texts.clear();
        Run();
        EXPECT_EQ(form->StartupState(), TClientMainForm::ssTerminated) << version.toStdString();
        EXPECT_EQ(script.terminated, 1);
        // Checked from both ends: the sequence did not ask for a login, and the server's counter
        // below shows that no login call arrived.
        EXPECT_EQ(script.logins, 0);
        EXPECT_EQ(logins, 0);
        EXPECT_EQ(messages.texts, QStringList{QStringLiteral("The Server version and client version are not the same.")});
        form.reset();
        dm->CloseConnection();
    }
}

TEST_F(Sequence, ThreeWrongPasswordsEndTheProgramAndTwoWrongOnesDoNot)
{
    UseServerPort();
    script.user = AdminUser;
    // The right password stands fourth on purpose. With attempts at 3 it was not tried, which
    // shows that the dialog closed itself after the third failure.
    script.passwords = {QStringLiteral("wrong-1"), QStringLiteral("wrong-2"), QStringLiteral("wrong-3"), AdminPassword};
    // The server refuses an attempt that follows a failure too closely. Moving its clock on lets
    // each password really be checked, so each failure gives the message counted below.
    script.betweenAttempts = [&] { NextLoginAllowed(); };
    Run();
    EXPECT_EQ(script.attempts, 3);
    EXPECT_EQ(script.halted, 1);
    EXPECT_EQ(form->StartupState(), TClientMainForm::ssHalted);
    EXPECT_EQ(messages.texts.count(QStringLiteral("Incorrect user name or password.")), 3);
    // The name is stored only by a login that succeeds, so after three failures the key is still
    // empty.
    EXPECT_EQ(ReadIniValue(QStringLiteral("Login"), QStringLiteral("User name"), QString()).toString(), QString());

    form.reset();
    // The script returns as soon as the dialog is cancelled, without calling betweenAttempts after
    // the third failure. The clock is moved here so that the first attempt of the next run is
    // checked.
    NextLoginAllowed();
    messages.texts.clear();
    script = StartupTestSupport::ScriptedStartup();
    script.user = QStringLiteral("admin");  // the name compares without regard to case
    script.passwords = {QStringLiteral("wrong-1"), QStringLiteral("wrong-2"), AdminPassword};
    script.betweenAttempts = [&] { NextLoginAllowed(); };
    Run();
    EXPECT_EQ(script.attempts, 3);
    EXPECT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    EXPECT_EQ(messages.texts.count(QStringLiteral("Incorrect user name or password.")), 2);
    // The name as typed is remembered and offered at the next start.
    EXPECT_EQ(ReadIniValue(QStringLiteral("Login"), QStringLiteral("User name"), QString()).toString(),
              QStringLiteral("admin"));
    TSecLogin next;
    EXPECT_EQ(next.XUserName->text(), QStringLiteral("admin"));
    EXPECT_EQ(next.XPassword->text(), QString());
    // The count belongs to the dialog: a new one starts at 3, whatever the dialogs before it used
    // up.
    EXPECT_EQ(next.AttemptsLeft, 3);
}

TEST_F(StartupTest, AServerErrorDuringLoginIsShownAndCostsNoAttempt)
{
    UseServerPort();
    ASSERT_TRUE(dm->ServerConnect());
    TSecLogin dialog;
    dialog.XUserName->setText(AdminUser);
    dialog.XPassword->setText(AdminPassword);
    dm->CloseConnection();  // the server is gone
    guarded([&] { dialog.btnOkClick(); });
    EXPECT_EQ(dialog.AttemptsLeft, 3);
    // Neither mrOk nor mrCancel: the dialog is still waiting, with the name and password in place
    // for another try.
    EXPECT_EQ(dialog.result(), 0);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_FALSE(messages.texts.first().contains(QStringLiteral("Incorrect")));
    // Back again: the same dialog logs in.
    ASSERT_TRUE(dm->ServerConnect());
    // The server's clock need not be moved on here, because the failed click never reached the
    // server and so left no failure to wait for.
    guarded([&] { dialog.btnOkClick(); });
    EXPECT_EQ(dialog.result(), mrOk);
}

TEST_F(Sequence, AGroupNeverLogsIn)
{
    UseServerPort();
    script.user = ServerTestSupport::InProcessServer::AdminGroup;
    // With a single password the script gives up after one refusal and Login returns false. That
    // alone halts the program, without three failures.
    script.passwords = {AdminPassword};
    Run();
    EXPECT_EQ(script.halted, 1);
    // The answer is the same as for a wrong password, so it does not tell that the name belongs to
    // a group.
    EXPECT_EQ(messages.texts.count(QStringLiteral("Incorrect user name or password.")), 1);
}

TEST_F(Sequence, TheClockCheckEndsTheProgramWhenTheLastRecomputationLiesAfterTheServersDate)
{
    // The server's clock reads 7 March 2024.
    struct Case {
        int endDate;
        bool ends;
    } cases[] = {{0, false}, {20240306, false}, {20240307, false}, {20240308, true}, {20250101, true}};
    // The dates are compared as yyyymmdd numbers, which sort as the dates do. Against 20240307 the
    // end dates 20240306 and 20240307 let the program run, while 20240308 is greater and ends it.
    // With 0 no row is inserted, and a missing setting does not stop the start.
    for (const Case& c : cases) {
        server->Execute(QStringLiteral("DELETE FROM Settings WHERE Setting_id = 112"));
        if (c.endDate)
            server->Execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, "
                                           "User_ID) VALUES (112, 'Recalc_EndDate', ?, 0, ?)"),
                            {QString::number(c.endDate), AdminUserId});
        UseServerPort();
        script = StartupTestSupport::ScriptedStartup();
        script.user = AdminUser;
        script.passwords = {AdminPassword};
        messages.texts.clear();
        // SetupData is global and keeps the value of the round before. Cleared, it can match the
        // expected date only if this start has loaded it.
        SetupData = TAppSetupDataRec();
        Run();
        EXPECT_EQ(SetupData.Recalc_EndDate, c.endDate);
        if (c.ends) {
            EXPECT_EQ(form->StartupState(), TClientMainForm::ssTerminated) << c.endDate;
            // The sequence leaves through Terminate here, as it does for a wrong server version. A
            // cancelled dialog or a failed login leaves through Halt instead.
            EXPECT_EQ(script.terminated, 1);
            EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Time Of system has been changed")});
        } else {
            EXPECT_EQ(form->StartupState(), TClientMainForm::ssRunning) << c.endDate;
            EXPECT_TRUE(messages.texts.isEmpty());
        }
        form.reset();
    }
}

TEST_F(Sequence, RightsComeFromTheLoginAUserWithoutRowsMayOpenEveryScreen)
{
    AddUser(7, QStringLiteral("amal"), QStringLiteral("pass-7"));
    UseServerPort();
    script.user = QStringLiteral("amal");
    script.passwords = {QStringLiteral("pass-7")};
    Run();
    ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    EXPECT_EQ(CurrentUser.User_id, 7);
    // For a user without rows of his own the login still yields one entry for each screen, not an
    // empty list.
    EXPECT_EQ(CurrentUserRights.size(), ScreenList().size());
    for (const TScreen_List& s : ScreenList())
        for (const char* right : {"Open", "Add", "Edit", "Delete"})
            EXPECT_TRUE(HasPrivilege(s.Key, QString::fromLatin1(right)));

    // One screen restricted: only Open (1) on the vehicles; nothing on report 411.
    form.reset();
    server->Execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
                                   "(7, 1, 'Vehicles_List', 1), (7, 2, 'Rep_411', 0)"));
    // Rights are fetched at login, so the new rows take effect only through a second run with a
    // fresh script.
    script = StartupTestSupport::ScriptedStartup();
    script.user = QStringLiteral("amal");
    script.passwords = {QStringLiteral("pass-7")};
    Run();
    ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    // Once the user has rows, only those are held. A row with Features 0 denies the screen,
    // whereas a screen without a row stays fully open, as the check on the customers below shows.
    ASSERT_EQ(CurrentUserRights.size(), 2);
    EXPECT_TRUE(HasPrivilege(QStringLiteral("Vehicles_List"), QStringLiteral("Open")));
    EXPECT_FALSE(HasPrivilege(QStringLiteral("Vehicles_List"), QStringLiteral("Edit")));
    EXPECT_FALSE(HasPrivilege(QStringLiteral("Rep_411"), QStringLiteral("Open")));
    EXPECT_TRUE(HasPrivilege(QStringLiteral("Customers_List"), QStringLiteral("Delete")));  // not listed
}

// A window that refuses to close while it holds unsaved work.
class StubbornWindow : public QWidget {
public:
    bool refuse = true;

protected:
    // An ignored close event makes QWidget::close() return false and keeps the window open.
    void closeEvent(QCloseEvent* e) override
    {
        if (refuse)
            e->ignore();
        else
            e->accept();
    }
};

// A board that counts its builds and refuses every close but the main window's.
class CountingBoard : public TBoardWindow {
public:
    // Static, because the boards are made by a factory and the test holds no pointer to them.
    // builds adds up over all boards, while alive falls again when one is destroyed.
    static inline int builds = 0;
    static inline int alive = 0;
    CountingBoard() { ++alive; }
    ~CountingBoard() override { --alive; }
    void BuildLayout() override { ++builds; }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        if (ClosingByMainWindow())
            e->accept();
        else
            e->ignore();
    }
};

// The change goes through the open windows first, then the board, then the login. The first
// attempt is stopped by a window, the second goes through, and the third goes back to the
// administrator.
TEST_F(Sequence, ChangeOfUserClosesTheWindowsThenTheBoardAndLeavesOneSession)
{
    // The factory is global and is used while the sequence runs, so it is set before Run and
    // cleared at the end, or later tests would get this board.
    SetBoardFactory([] { return new CountingBoard; });
    CountingBoard::builds = 0;
    AddUser(7, QStringLiteral("amal"), QStringLiteral("pass-7"));
    UseServerPort();
    script.user = AdminUser;
    script.passwords = {AdminPassword};
    Run();
    form->CreateEmptyBoard();  // already built by the sequence: nothing new
    ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    EXPECT_EQ(CountingBoard::builds, 1);
    EXPECT_EQ(CountingBoard::alive, 1);
    ASSERT_TRUE(WaitUntil([&] { return Sessions() == 1; }));

    // An open window that refuses to close stops the change; nothing else happens.
    auto* stubborn = new StubbornWindow;
    ShowMDIChild(stubborn);
    script.user = QStringLiteral("amal");
    script.passwords = {QStringLiteral("pass-7")};
    form->ChangeUser();
    // Still the login of the start: the refusal came before the dialog, so the old user, his board
    // and his session are untouched.
    EXPECT_EQ(script.logins, 1);
    EXPECT_EQ(CurrentUser.User_id, AdminUserId);
    EXPECT_EQ(CountingBoard::alive, 1);

    stubborn->refuse = false;
    form->ChangeUser();
    EXPECT_EQ(script.logins, 2);
    EXPECT_EQ(CurrentUser.User_id, 7);
    EXPECT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    EXPECT_EQ(form->MDIArea->subWindowList().size(), 1);  // the new board only
    EXPECT_EQ(CountingBoard::alive, 1);
    // One build for the first user and one for the second. As alive is still 1, the first board
    // was destroyed and not merely hidden.
    EXPECT_EQ(CountingBoard::builds, 2);

    script.user = AdminUser;
    script.passwords = {AdminPassword};
    form->ChangeUser();
    EXPECT_EQ(CurrentUser.User_id, AdminUserId);
    // Three logins have taken place by now. One remaining session shows that each change also
    // ended the session of the user before.
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 1; })) << Sessions();
    EXPECT_EQ(CountingBoard::alive, 1);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('|')).toStdString();
    form.reset();
    EXPECT_EQ(CountingBoard::alive, 0);
    SetBoardFactory({});
}

TEST_F(Sequence, ABoardThatFailsToBuildLeavesTheWindowUsable)
{
    // The exception leaves BuildLayout in the middle of the start. The sequence must still reach
    // the running state, and without showing a message.
    struct FailingBoard : TBoardWindow {
        void BuildLayout() override { throw EDatabaseError(QStringLiteral("no vehicles today")); }
    };
    SetBoardFactory([] { return new FailingBoard; });
    UseServerPort();
    script.user = AdminUser;
    script.passwords = {AdminPassword};
    Run();
    EXPECT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    EXPECT_TRUE(messages.texts.isEmpty());
    SetBoardFactory({});
}

// The connection dialog on its own: it reads the ini, tests what was entered
// and writes the five keys only after a test that connects.
TEST_F(StartupTest, TheSettingsDialogWritesTheIniOnlyAfterASuccessfulTest)
{
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), 1);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Host"), QStringLiteral("far-away"));
    // Values unlike the defaults, so the checks below show that the dialog has read the ini and
    // has not just kept its initial contents. The HTTP port is left out and must appear as 8080.
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), 2099);
    QPointer<TSetupConnection> dialog = new TSetupConnection;
    dialog->LoadSettings();
    EXPECT_TRUE(dialog->rrNetwork->isChecked());
    EXPECT_TRUE(dialog->pNetwork->isEnabled());
    EXPECT_FALSE(dialog->pLocal->isEnabled());
    EXPECT_EQ(dialog->xHost2->text(), QStringLiteral("far-away"));
    EXPECT_EQ(dialog->xTCP1->text(), QStringLiteral("2099"));
    EXPECT_EQ(dialog->xHTTP->text(), QStringLiteral("8080"));

    // A port nobody listens on: the error, and nothing written.
    dialog->rrLocal->setChecked(true);
    dialog->xTCP1->setText(QString::number(ServerTestSupport::FreePort()));
    dialog->btnOkClick();
    EXPECT_EQ(messages.texts.size(), 1);
    // The type in the ini is still 1 although the dialog now stands on local. The fallback 0
    // differs from it, so a lost key would be noticed as well.
    EXPECT_EQ(ReadIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), 0).toInt(), 1);
    EXPECT_EQ(dialog->result(), 0);

    // The server's port: its fingerprint is shown to be trusted (nothing is
    // known of it yet); written, mrOk.
    dialog->xTCP1->setText(QString::number(net->tcpPort()));
    messages.texts.clear();
    messages.answer = true;
    dialog->btnOkClick();
    EXPECT_EQ(dialog->result(), mrOk);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains(RpcTls::fingerprintText(serverFingerprint))) << qPrintable(messages.texts[0]);
    EXPECT_EQ(ReadConnectionTls().Fingerprint, serverFingerprint);
    EXPECT_EQ(ReadIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), -1).toInt(), coLocal);
    EXPECT_EQ(ReadIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), -1).toInt(), net->tcpPort());
    EXPECT_EQ(ReadIniValue(QStringLiteral("Connection"), QStringLiteral("HTTP"), -1).toInt(), 8080);
    // The fallback "?" tells a key written as empty from one that is missing. The local kind needs
    // no host, so "far-away" has been overwritten with an empty text.
    EXPECT_EQ(ReadIniValue(QStringLiteral("Connection"), QStringLiteral("Host"), QStringLiteral("?")).toString(), QString());
    EXPECT_EQ(ReadIniValue(QStringLiteral("Connection"), QStringLiteral("Path"), QStringLiteral("?")).toString(), QString());
    // The data module reads the ini for itself, so this shows that the written keys and the stored
    // fingerprint are enough for a real connection.
    EXPECT_TRUE(dm->ServerConnect());
    EXPECT_TRUE(WaitUntil([&] { return dialog.isNull(); }));  // it frees itself
}

}  // namespace Startup_test
