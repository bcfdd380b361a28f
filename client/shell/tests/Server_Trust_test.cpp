// The workstation and the server's certificate: a server not known yet is
// shown with its fingerprint and trusted only when the user says so (then
// recorded in the ini); a recorded or given fingerprint is used without a
// question; a server with another certificate is refused in the user's
// language, at the start, in the connection dialog, and when a running
// session reconnects, which recovers once the trusted server is back.
//
// And a restore done by the serving server: the sessions are logged out,
// logins wait for its end, and the workstation that reconnects says that the
// data went back to the backup's time.
#include "Startup_TestSupport.h"

#include "BackUp_RestoreSQLServer.h"
#include "RpcRecoveringChannel.h"
#include "RpcTls.h"
#include "Server_Network.h"
#include "Server_Restore.h"
#include "Setup_Connection.h"

#include "T11_Form_Msg.h"
#include "T11_Gui.h"
#include "Shown_Window_Checks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPointer>

#include <gtest/gtest.h>

namespace Server_Trust_test {

using StartupTestSupport::WaitUntil;

class ServerTrust : public StartupTestSupport::StartupTest {
protected:
    void TearDown() override
    {
        form.reset();
        StartupTest::TearDown();
    }
    // The key and certificate of another server (made in a home of its own).
    static TServerCertificate OtherServer(const QTemporaryDir& home)
    {
        const QString client = AppPath;
        SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
        const TServerCertificate c = EnsureServerCertificate();
        SetAppPaths(client, QStringLiteral("NorvantaClient"));
        return c;
    }
    // The transports again on the same ports, with that certificate.
    void Reinstall(const QSslConfiguration& tls)
    {
        RpcNetworkThread::Options o;
        o.tcpPort = net->tcpPort();
        o.httpPort = net->httpPort();
        o.tls = tls;
        net.reset();
        net = std::make_unique<RpcNetworkThread>(server->container.Server(), o);
    }
    QByteArray Recorded() const { return ReadConnectionTls().Fingerprint; }
    QString Text(const QByteArray& digest) const { return RpcTls::fingerprintText(digest); }
    void StartMainWindow()
    {
        UseServerPort();
        script.user = AdminUser;
        script.passwords = {AdminPassword};
        form = std::make_unique<TClientMainForm>(&script);
        form->Timer->stop();
        guarded([&] { form->TimerTimer(); });
        ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning) << qPrintable(messages.texts.join('|'));
    }
    // The text a server call of a logged-in session raises ("" when it works).
    static QString CallError()
    {
        try {
            int date = 0, time = 0;
            AdminClient().GetServerDateAndTime(date, time);
            return QString();
        } catch (const Exception& e) {
            return e.message();
        }
    }

    std::unique_ptr<TClientMainForm> form;
};

TEST_F(ServerTrust, AServerNotKnownYetIsTrustedOnlyWhenTheUserSaysSo)
{
    UseServerPort();
    WriteConnectionFingerprint({});
    // No: not connected, nothing recorded.
    messages.answer = false;
    EXPECT_FALSE(dm->ServerConnect());
    ASSERT_EQ(messages.texts.size(), 2) << qPrintable(messages.texts.join('|'));
    EXPECT_TRUE(messages.texts[0].contains(Text(serverFingerprint))) << qPrintable(messages.texts[0]);
    EXPECT_EQ(messages.routines[0], QStringLiteral("Sure"));
    EXPECT_TRUE(messages.texts[1].contains(QLatin1String("was not trusted"))) << qPrintable(messages.texts[1]);
    EXPECT_TRUE(Recorded().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; })) << Sessions();

    // Yes: connected and recorded.
    messages.texts.clear();
    messages.answer = true;
    EXPECT_TRUE(dm->ServerConnect()) << qPrintable(messages.texts.join('|'));
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains(Text(serverFingerprint)));
    EXPECT_EQ(Recorded(), serverFingerprint);

    // The recorded one is used without a question, in a new run too.
    messages.texts.clear();
    dm->CloseConnection();
    dm = std::make_unique<NorvantaClient::TDM>();
    EXPECT_TRUE(dm->ServerConnect());
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join('|'));
}

TEST_F(ServerTrust, AnotherCertificateIsRefusedInTheUsersLanguage)
{
    QTemporaryDir otherHome;
    const TServerCertificate other = OtherServer(otherHome);
    UseServerPort();
    Reinstall(other.Configuration);
    messages.answer = true;  // nothing is to be asked
    struct Case {
        bool arabic;
        const char16_t* words;
    } cases[] = {{false, u"identifies itself with another certificate"}, {true, u"يعرّف الخادم"}};
    for (const Case& c : cases) {
        SetApplicationLanguage(c.arabic);
        messages.texts.clear();
        EXPECT_FALSE(dm->ServerConnect());
        ASSERT_EQ(messages.texts.size(), 1) << qPrintable(messages.texts.join('|'));
        const QString& shown = messages.texts[0];
        EXPECT_TRUE(shown.contains(QString::fromUtf16(c.words))) << qPrintable(shown);
        EXPECT_TRUE(shown.contains(Text(serverFingerprint)) && shown.contains(Text(other.Fingerprint))) << qPrintable(shown);
        EXPECT_EQ(messages.routines[0], QStringLiteral("ShowError"));
        EXPECT_EQ(Recorded(), serverFingerprint);
    }
    SetApplicationLanguage(false);

    // The administrator gives the new fingerprint in the connection dialog:
    // first mistyped, then as the server prints it.
    QPointer<TSetupConnection> dialog = new TSetupConnection;
    dialog->LoadSettings();
    EXPECT_EQ(dialog->xFingerprint->text(), Text(serverFingerprint));
    messages.texts.clear();
    dialog->xFingerprint->setText(QStringLiteral("AB:CD"));
    dialog->btnOkClick();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains(QLatin1String("64 hexadecimal digits"))) << qPrintable(messages.texts[0]);
    EXPECT_EQ(dialog->result(), 0);
    messages.texts.clear();
    dialog->xFingerprint->setText(QStringLiteral("sha256 Fingerprint=") + Text(other.Fingerprint).toLower());
    dialog->btnOkClick();
    EXPECT_EQ(dialog->result(), mrOk);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join('|'));
    EXPECT_EQ(Recorded(), other.Fingerprint);
    EXPECT_TRUE(dm->ServerConnect());
    EXPECT_TRUE(WaitUntil([&] { return dialog.isNull(); }));
}

// A session whose server comes back with another certificate says so at once, while nothing is called: in
// the status bar and in one message with both fingerprints and what to do; it then makes no attempts in the
// background (each would meet that server again), and the next call after the trusted server is back
// connects again.
TEST_F(ServerTrust, AReconnectionMeetingAnotherCertificateSaysSoAtOnceAndRecovers)
{
    StartMainWindow();
    QTemporaryDir otherHome;
    const TServerCertificate other = OtherServer(otherHome);
    messages.texts.clear();
    Reinstall(other.Configuration);
    ASSERT_TRUE(WaitUntil([] { return ServerLinkState() == TServerLinkState::Untrusted; }, 10000));
    EXPECT_EQ(form->StatusBar->Caption_e(), dm->Msg->GetStr(NorvantaClient::TDM::MsgServerRefusedStatus));
    ASSERT_TRUE(WaitUntil([&] { return !messages.texts.isEmpty(); }));
    const QString told = messages.texts.first();
    EXPECT_TRUE(told.contains(QLatin1String("another certificate")) && told.contains(Text(serverFingerprint))
                && told.contains(Text(other.Fingerprint)) && told.contains(QLatin1String("stopped trying")))
        << qPrintable(told);
    QDir().mkpath(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(form->grab().save(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/client_server_refused_en.png")));
    auto& channel = dynamic_cast<RpcRecoveringChannel&>(ServerChannel());
    EXPECT_EQ(channel.msUntilNextAttempt(), -1);

    // A call says why it fails; the same refusal is not shown twice.
    const QString refused = CallError();
    EXPECT_TRUE(refused.contains(QLatin1String("another certificate")) && refused.contains(Text(other.Fingerprint)))
        << qPrintable(refused);
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(messages.texts.size(), 1) << qPrintable(messages.texts.join('|'));
    EXPECT_EQ(channel.msUntilNextAttempt(), -1);

    Reinstall(serverTls);
    ASSERT_TRUE(WaitUntil([] { return CallError().isEmpty(); }, 10000));
    EXPECT_EQ(ServerLinkState(), TServerLinkState::Connected);
    EXPECT_EQ(form->StatusBar->Caption_e(), QStringLiteral("Connected to server"));
    EXPECT_EQ(Recorded(), serverFingerprint);
}

// The serving server restores a set: its sessions are logged out, a login
// meanwhile is refused, and the workstation, once it has reconnected, says
// that the data went back to the set's time, in its language.
TEST_F(ServerTrust, AWorkstationIsToldThatARestoreTookTheDataBack)
{
    StartMainWindow();
    // The set: the database as it is now; then a row the restore takes back.
    const QString client = AppPath;
    SetAppPaths(serverHome.path(), QStringLiteral("NorvantaSvr"));
    QString file;
    TBackupSetInfo set;
    const TDatabaseRunner runner = [this](const std::function<void()>& work) { server->container.RunOnDatabaseThread(work); };
    // The set is of an older database: its lock rows have no workstation column yet.
    server->Execute(QStringLiteral("ALTER TABLE OpenedSynchForm DROP COLUMN Workstation_Name"));
    set = BackupNow(server->dm.Conn, runner, &file);
    server->Execute(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (77, 'أخضر', 'Green')"));

    // Another session, logged in before the restore.
    std::unique_ptr<RpcInProcessChannel> other = server->NewChannel();
    ASSERT_TRUE(TUserSecurityClient(*other).Login_User(WireText::encodeUrlLP(AdminUser), WireText::encodeUrlLP(AdminPassword)));
    // A login while the restore runs is refused.
    server->container.Context().Restoring = true;
    std::unique_ptr<RpcInProcessChannel> late = server->NewChannel();
    try {
        TUserSecurityClient(*late).Login_User(WireText::encodeUrlLP(AdminUser), WireText::encodeUrlLP(AdminPassword));
        ADD_FAILURE() << "logged in during a restore";
    } catch (const Exception& e) {
        EXPECT_EQ(e.className(), QStringLiteral("ERestoreInProgress"));
    }
    server->container.Context().Restoring = false;

    QString error;
    ASSERT_TRUE(RestoreWhileServing(server->container, file, set, QStringLiteral("tester"), &error)) << qPrintable(error);
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT COUNT(*) FROM LColor WHERE Item_id = 77")).toInt(), 0);
    // The older set was brought to this server's schema as a start would have.
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('OpenedSynchForm') "
                                            "WHERE name = 'Workstation_Name'"))
                  .toInt(),
              1);
    // The readers let go of the database: the restored file took its place.
    QFile log(AppPath + QStringLiteral("NorvantaSvr.LOG"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(QLatin1String("the restored file took the database's place"))) << qPrintable(logged.right(3000));
    SetAppPaths(client, QStringLiteral("NorvantaClient"));

    // The other session was logged out: its next call finds out.
    int date = 0, time = 0;
    EXPECT_THROW(TMethodAdminClient(*other).GetServerDateAndTime(date, time), ENotAuthenticated);
    SetApplicationLanguage(true);
    messages.texts.clear();
    EXPECT_EQ(CallError(), QString());  // recovered within the call
    ASSERT_TRUE(WaitUntil([&] { return !messages.texts.isEmpty(); }, 10000));
    const QString told = messages.texts.join('|');
    EXPECT_TRUE(told.contains(QStringLiteral("استُعيدت بيانات الخادم")) && told.contains(set.BackupFinishDate)
                && told.contains(QLatin1String("tester")))
        << qPrintable(told);
    SetApplicationLanguage(false);
    // Told once.
    messages.texts.clear();
    EXPECT_EQ(CallError(), QString());
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join('|'));
    late.reset();
    other.reset();
}

// The question, the refusal and the connection dialog as a person sees them
// (<build>/screenshots/client_trust_*.png, client_setup_connection_*.png).
TEST_F(ServerTrust, TheQuestionTheRefusalAndTheDialogInBothLanguages)
{
    ApplyApplicationFont();
    UseServerPort();
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString where = QStringLiteral("tls://192.168.1.10:2013");
    const QString other = Text(QCryptographicHash::hash("another server", QCryptographicHash::Sha256));
    for (const bool arabic : {false, true}) {
        SetApplicationLanguage(arabic);
        const QString lang = arabic ? QStringLiteral("_ar.png") : QStringLiteral("_en.png");
        const TxBiStrings& msg = NorvantaClient::TDM::Messages();
        TT11FormMsg question(nullptr, TT11FormMsg::IconQuestion,
                             msg.GetStr(NorvantaClient::TDM::MsgTrustServer).arg(where, Text(serverFingerprint)), arabic);
        question.ShowButtons({question.btnYes, question.btnNo}, question.btnNo);
        question.show();
        Shown_Window_Checks::ExpectShownFor(&question, arabic);
        EXPECT_TRUE(question.grab().save(dir + QStringLiteral("/client_trust_question") + lang));
        TT11FormMsg refused(nullptr, TT11FormMsg::IconError,
                            msg.GetStr(NorvantaClient::TDM::MsgServerChanged).arg(where, Text(serverFingerprint), other), arabic);
        refused.ShowButtons({refused.btnOk}, refused.btnOk);
        refused.show();
        Shown_Window_Checks::ExpectShownFor(&refused, arabic);
        EXPECT_TRUE(refused.grab().save(dir + QStringLiteral("/client_trust_refused") + lang));
        // The same, met by a running session: what the workstation now does, and what to do.
        TT11FormMsg running(nullptr, TT11FormMsg::IconError,
                            msg.GetStr(NorvantaClient::TDM::MsgServerChanged).arg(where, Text(serverFingerprint), other)
                                + QStringLiteral("\r\n\r\n") + msg.GetStr(NorvantaClient::TDM::MsgServerRefusedWhatNow),
                            arabic);
        running.ShowButtons({running.btnOk}, running.btnOk);
        running.show();
        Shown_Window_Checks::ExpectShownFor(&running, arabic);
        EXPECT_TRUE(running.grab().save(dir + QStringLiteral("/client_trust_refused_running") + lang));
        TT11FormMsg restored(nullptr, TT11FormMsg::IconError,
                             msg.GetStr(NorvantaClient::TDM::MsgDataRestored)
                                 .arg(QStringLiteral("2024-06-03 02:00:05"), QStringLiteral("2024-06-03 11:20:41"),
                                      QStringLiteral("norvanta, NorvantaSvr --restore")),
                             arabic);
        restored.ShowButtons({restored.btnOk}, restored.btnOk);
        restored.show();
        Shown_Window_Checks::ExpectShownFor(&restored, arabic);
        EXPECT_TRUE(restored.grab().save(dir + QStringLiteral("/client_data_restored") + lang));
        QPointer<TSetupConnection> dialog = new TSetupConnection;
        dialog->show();
        Shown_Window_Checks::ExpectShownFor(dialog, arabic);
        EXPECT_TRUE(dialog->grab().save(dir + QStringLiteral("/client_setup_connection") + lang));
        dialog->close();
        WaitUntil([&] { return dialog.isNull(); });
    }
    SetApplicationLanguage(false);
}

} // namespace Server_Trust_test
