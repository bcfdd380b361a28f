// The workstation against the real NorvantaSvr program when the server goes
// away: killed and started again on the same port and database, or the
// connection cut by a relay between the two and then let through again, or a
// server that stays away. What the clerk typed survives, a save after the
// reconnection stores it once, the board is built again, no window is stuck,
// and the program ends without waiting for the server.
#include "LoopbackRelay.h"
#include "ServerProcess.h"
#include "Startup_TestSupport.h"

#include "BackUp_RestoreSQLServer.h"
#include "Check_IN.h"
#include "Contract_Edit.h"
#include "Fleet_Demo_Data.h"
#include "Fleet_Entries.h"
#include "Fleet_Windows.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Data_Access.h"
#include "Progress_Bar.h"
#include "T11_Gui.h"
#include "T11_dbControls_Buttons.h"
#include "T11_dbControls.h"
#include "RpcClientChannels.h"
#include "RpcRecoveringChannel.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

namespace Reconnection_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::RunServerBinary;
using ServerTestSupport::ServerProcess;
using StartupTestSupport::WaitUntil;

const QString Password = QStringLiteral("Reconnect-1");

class Reconnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(serverHome.isValid() && clientHome.isValid());
        {
            QFile pw(serverHome.filePath(QStringLiteral("pw")));
            ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
            pw.write(Password.toUtf8() + '\n');
        }
        const auto created = RunServerBinary({QStringLiteral("--home"), serverHome.path(), QStringLiteral("--create-db"),
                                              QStringLiteral("--admin-password-file"),
                                              serverHome.filePath(QStringLiteral("pw"))});
        ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
        tcp = FreePort();
        server = std::make_unique<ServerProcess>();
        ASSERT_TRUE(StartServer()) << qPrintable(server->Stderr());
        Seed();

        SetAppPaths(clientHome.path(), QStringLiteral("NorvantaClient"));
        SetApplicationBiDiMode(bdLeftToRight);
        ClearClientRegistries();
        RegisterClientRegistries();
        CurrentUser = TzSecUserInfo();
        SetupData = TAppSetupDataRec();
        QFile::link(QStringLiteral(NORVANTA_CLIENT_DIR "/Graphics"), AppPath + "Graphics");
        previousProgress = SetProgressViewFactory([] { return CreateLogProgressView(); });
        RegisterFleetBoard();
        RegisterFleetWindows();
        dm = std::make_unique<NorvantaClient::TDM>();
    }
    void TearDown() override
    {
        form.reset();
        dm.reset();
        ClearFleetEntries();
        SetBoardFactory(nullptr);
        SetProgressViewFactory(previousProgress);
        SetApplicationLanguage(false);
    }

    bool StartServer()
    {
        return server->Start({QStringLiteral("--home"), serverHome.path(), QStringLiteral("--headless"),
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
                              QString::number(tcp), QStringLiteral("--http-port"), QString::number(FreePort())});
    }
    // The demo fleet, through the server's own methods.
    void Seed()
    {
        RpcTcpChannel channel(ServerTestSupport::ServerParams(serverHome.path(), tcp));
        ASSERT_TRUE(TUserSecurityClient(channel).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")),
                                                            WireText::encodeUrlLP(Password)));
        TMethodAdminClient admin(channel);
        int today = 0, now = 0;
        admin.GetServerDateAndTime(today, now);
        const int admin_id = admin.DLookup(WireText::encodeLP(QStringLiteral("secUsers")), WireText::encodeLP(QStringLiteral("User_id")),
                                           WireText::encodeUrlLP(QStringLiteral("User_name = 'Admin'")))
                                 .toInt();
        // The new database gives its administrator a branch already.
        for (const QString& sql : FleetDemoStatements(today, admin_id)) {
            if (sql.contains(QLatin1String("Branch_user"))) {
                admin.Exec(WireText::encodeUrlLP(sql));
                continue;
            }
            ASSERT_TRUE(admin.Exec(WireText::encodeUrlLP(sql))) << qPrintable(admin.ErrorMessage() + "\n" + sql);
        }
    }
    // The workstation started and logged in through `port`.
    void StartWorkstation(quint16 port)
    {
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), 0);
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), port);
        // Over TLS, as installed: the administrator gave the fingerprint in advance.
        WriteConnectionFingerprint(ServerTestSupport::ServerFingerprint(serverHome.path()));
        script.user = QStringLiteral("Admin");
        script.passwords = {Password};
        form = std::make_unique<TClientMainForm>(&script);
        form->Timer->stop();
        form->show();
        form->resize(1200, 800);
        guarded([&] { form->TimerTimer(); });
        ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning) << qPrintable(messages.texts.join('\n'));
        ASSERT_TRUE(MasterLayout);
    }
    // The rental of a vehicle in its editor (vehicle 9: contract 1001,
    // customer 1, 7 days at 250).
    TContractEdit* OpenContract(int vehicle = 9)
    {
        if (!MasterLayout->FindVehicle(vehicle))
            return nullptr;
        auto* w = new TContractEdit(MasterLayout->FindVehicle(vehicle), 0);
        ShowMDIChild(w);
        return w;
    }
    QString Status() const { return form->StatusBar->Caption_e(); }
    int Count(const QString& table, const QString& where) { return ServerDCount(table, where); }
    Currency Ledger(int cust)
    {
        return ServerDSum(QStringLiteral("Cust_ledger"), QStringLiteral("Trans_debits - Trans_credits"),
                          QStringLiteral("Cust_id = %1").arg(cust));
    }
    RpcRecoveringChannel& Channel() { return dynamic_cast<RpcRecoveringChannel&>(ServerChannel()); }

    QTemporaryDir serverHome, clientHome;
    quint16 tcp = 0;
    std::unique_ptr<ServerProcess> server;
    StartupTestSupport::Recorder messages;
    ScopedMessagePresenter presenter{&messages};
    StartupTestSupport::ScriptedStartup script;
    std::unique_ptr<NorvantaClient::TDM> dm;
    std::unique_ptr<TClientMainForm> form;
    TxProgressViewFactory previousProgress;
};

const QString LostText = QStringLiteral("The connection to the server was lost; trying again…");

// The server killed and started again, or the connection cut and let through
// again; with or without a save tried while it is away.
TEST_F(Reconnection, TypedChangesAreSavedOnceAfterTheServerComesBack)
{
    struct Case {
        const char* name;
        bool relay;          // cut a relay instead of killing the server
        bool saveWhileAway;  // press Save while the server is away
    } cases[] = {
        {"server killed, save while away", false, true},
        {"server killed, save after it is back", false, false},
        {"connection cut, save while cut", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ServerTestSupport::LoopbackRelay> relay;
        if (c.relay)
            relay = std::make_unique<ServerTestSupport::LoopbackRelay>(tcp);
        StartWorkstation(c.relay ? relay->port() : tcp);
        QPointer<TContractEdit> w = OpenContract();
        ASSERT_TRUE(w) << qPrintable(messages.texts.join('\n'));
        const Currency before = Ledger(1);
        const Currency postedBefore = (w->Contract.RentCost - w->Contract.DiscountAmount);
        const int discount = 50 + int(&c - cases);
        const QPointer<TMasterLayout> boardBefore = MasterLayout;

        // Typed, not saved.
        w->db->edit();
        w->db->fieldByName(QStringLiteral("Discount"))->setAsCurrency(Currency(discount));
        messages.texts.clear();

        if (c.relay)
            relay->Cut();
        else
            server->Kill();
        if (c.saveWhileAway) {
            w->btnSave->Click();
            EXPECT_TRUE(messages.contains(LostText)) << qPrintable(messages.texts.join('\n'));
            EXPECT_EQ(Status(), LostText);
            EXPECT_EQ(ServerLinkState(), TServerLinkState::Lost);
            // The input is still there.
            EXPECT_EQ(w->db->fieldByName(QStringLiteral("Discount"))->asCurrency(), Currency(discount));
            EXPECT_TRUE(w->db->changeCount() > 0 || w->db->state() != DataSetState::Browse);
        }
        if (c.relay)
            relay->Restore();
        else
            ASSERT_TRUE(StartServer()) << qPrintable(server->Stderr());
        if (c.saveWhileAway) {
            // The background attempts find it again; the board is built anew.
            ASSERT_TRUE(WaitUntil([] { return ServerLinkUsable(); }, 30000)) << qPrintable(messages.texts.join('\n'));
            ASSERT_TRUE(WaitUntil([&] { return MasterLayout && MasterLayout != boardBefore; }, 10000));
            EXPECT_EQ(Status(), QStringLiteral("Connected to server"));
        }

        messages.texts.clear();
        w->btnSave->Click();
        EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join('\n'));
        EXPECT_EQ(w->db->state(), DataSetState::Browse);
        EXPECT_EQ(Count(QStringLiteral("Contracts_a"), QStringLiteral("Contract_id = 1001 AND Discount = %1").arg(discount)), 1);
        EXPECT_EQ(Count(QStringLiteral("Contracts_a"), QStringLiteral("Contract_id = 1001")), 1);
        // The ledger took the difference once.
        EXPECT_EQ((w->Contract.RentCost - w->Contract.DiscountAmount), Currency(1750 - discount));
        EXPECT_EQ(Ledger(1) - before, (w->Contract.RentCost - w->Contract.DiscountAmount) - postedBefore) << qPrintable(Ledger(1).toString());
        // The window still holds its record, once.
        EXPECT_EQ(Count(QStringLiteral("OpenedSynchForm"), QStringLiteral("FormCategory = 'Contract' AND Param_data_1 = '1001'")), 1);

        // No window is stuck: the editor closes and gives its lock back.
        w->close();
        WaitUntil([&] { return w.isNull(); });
        EXPECT_TRUE(w.isNull());
        EXPECT_EQ(Count(QStringLiteral("OpenedSynchForm"), QStringLiteral("1=1")), 0);
        form.reset();
        dm->CloseConnection();
        ASSERT_TRUE(server->Running() || StartServer());
    }
}

// A server that stays away: the workstation says so in its language, keeps
// trying, its windows close, and it ends at once when asked (in English with
// the typed contract still open).
// The pictures of the lost state go to <build>/screenshots/.
TEST_F(Reconnection, AServerThatStaysAwayIsRetriedAndTheProgramStillEnds)
{
    ApplyApplicationFont();
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    // The window of each round holds its record until that row goes stale:
    // each round takes another contract.
    struct Case {
        bool arabic;
        int vehicle;
        const char16_t* lost;
        const char* picture;
    } cases[] = {
        {false, 12, u"The connection to the server was lost; trying again…", "/client_connection_lost_en.png"},
        {true, 10, u"انقطع الاتصال بالخادم؛ جارٍ إعادة المحاولة…", "/client_connection_lost_ar.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arabic ? "Arabic" : "English");
        const QString lost = QString::fromUtf16(c.lost);
        WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), c.arabic ? 1 : 0);
        StartWorkstation(tcp);
        QPointer<TContractEdit> w = OpenContract(c.vehicle);
        ASSERT_TRUE(w) << qPrintable(messages.texts.join('\n'));
        w->db->edit();
        w->db->fieldByName(QStringLiteral("Discount"))->setAsCurrency(Currency(70));
        messages.texts.clear();

        server->Kill();
        w->btnSave->Click();
        EXPECT_TRUE(messages.contains(lost)) << qPrintable(messages.texts.join('\n'));
        EXPECT_FALSE(messages.contains(QStringLiteral("Could not connect"))) << qPrintable(messages.texts.join('\n'));
        EXPECT_EQ(form->StatusBar->Caption_a(), lost);
        EXPECT_EQ(form->StatusBar->Caption_e(), lost);
        EXPECT_EQ(w->db->fieldByName(QStringLiteral("Discount"))->asCurrency(), Currency(70));
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->grab().save(dir + QLatin1String(c.picture)));

        // It keeps trying in the background, further apart each time.
        const int failed = Channel().failedAttempts();
        ASSERT_TRUE(WaitUntil([&] { return Channel().failedAttempts() >= failed + 2; }, 15000));
        EXPECT_EQ(ServerLinkState(), TServerLinkState::Lost);
        EXPECT_GT(Channel().msUntilNextAttempt(), 0);

        // The window closes without the server once its input is given up
        // (its record's row is deleted when the connection is back, or goes
        // stale).
        if (c.arabic) {
            w->btnCancel->Click();
            w->close();
            EXPECT_TRUE(WaitUntil([&] { return w.isNull(); }));
        }
        // End Program: no question to the server, no wait for it.
        messages.answer = true;
        form->EndProgram();
        EXPECT_EQ(script.terminated, 1);
        form.reset();
        EXPECT_TRUE(w.isNull());
        dm->CloseConnection();
        script.terminated = 0;
        messages.answer = false;
        ASSERT_TRUE(StartServer()) << qPrintable(server->Stderr());
    }
}

// A restore of the database: refused beside the running server; done with
// the server stopped, it is told by the workstation once it reconnects, and
// what was saved after the set is gone.
TEST_F(Reconnection, AfterARestoreTheWorkstationSaysTheDataWentBack)
{
    StartWorkstation(tcp);
    auto run = [this](const QStringList& command) {
        return RunServerBinary(QStringList{QStringLiteral("--home"), serverHome.path()} + command);
    };
    auto r = run({QStringLiteral("--backup-now")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const QString file = r.out.section(QLatin1Char(':'), 0, 0);
    const QString setTime = ListBackupSets(file).value(0).BackupFinishDate;
    ASSERT_FALSE(setTime.isEmpty());
    ASSERT_TRUE(ServerExec(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (93, 'فضي', 'Silver')")));

    r = run({QStringLiteral("--restore"), file, QStringLiteral("--set"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("serves this home"))) << qPrintable(r.err);
    EXPECT_EQ(Count(QStringLiteral("LColor"), QStringLiteral("Item_id = 93")), 1);

    ASSERT_EQ(server->Stop(), 0);
    r = run({QStringLiteral("--restore"), file, QStringLiteral("--set"), QStringLiteral("1")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    ASSERT_TRUE(StartServer()) << qPrintable(server->Stderr());

    messages.texts.clear();
    // The next call reaches the server again, on a new session.
    EXPECT_EQ(Count(QStringLiteral("LColor"), QStringLiteral("Item_id = 93")), 0);
    ASSERT_TRUE(WaitUntil([&] { return messages.contains(QStringLiteral("were restored from the backup of")); }, 10000))
        << qPrintable(messages.texts.join('\n'));
    EXPECT_TRUE(messages.contains(setTime)) << qPrintable(messages.texts.join('\n'));
    EXPECT_TRUE(messages.contains(QStringLiteral("will be issued again")));
    EXPECT_EQ(ServerLinkState(), TServerLinkState::Connected);
}

// During an outage every message a clerk sees is in the interface language and says what to do: a Save
// (and a change that recomputes the amounts) in the check-in and the contract editor reads no data set that
// never opened, and Close closes at the first press.
TEST_F(Reconnection, EveryMessageOfAnOutageIsInTheInterfaceLanguage)
{
    WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), 1);
    StartWorkstation(tcp);
    QPointer<TCheckIN> checkIn = OpenCheckIn(MasterLayout->FindVehicle(10));
    ASSERT_TRUE(checkIn) << qPrintable(messages.texts.join('\n'));
    QPointer<TContractEdit> editor = OpenContract(12);
    ASSERT_TRUE(editor) << qPrintable(messages.texts.join('\n'));
    messages.texts.clear();

    server->Kill();
    // The contract's amounts read without the server: the failure is said once, in the clerk's words, and
    // the read stops there (no data set that never opened is read).
    {
        TContract c = checkIn->Contract;
        EXPECT_THROW(c.ReadAmounts(), EAbort);
    }
    // A change that recomputes the amounts, then Save, in each window.
    guarded([&] { checkIn->db->fieldByName(QStringLiteral("Special_Cost"))->setAsCurrency(Currency(25)); });
    checkIn->btnSave->Click();
    guarded([&] {
        if (editor->db->state() == DataSetState::Browse)
            editor->db->edit();
        editor->db->fieldByName(QStringLiteral("Discount"))->setAsCurrency(Currency(30));
    });
    editor->btnSave->Click();
    ASSERT_FALSE(messages.texts.isEmpty());
    static const QRegularExpression arabic(QStringLiteral("[\\x{0600}-\\x{06FF}]"));
    for (const QString& text : messages.texts) {
        EXPECT_TRUE(text.contains(arabic)) << "not in the interface language: " << qPrintable(text);
        EXPECT_FALSE(text.contains(QStringLiteral("not found"))) << qPrintable(text);
    }
    // Giving the input up and closing take one press each: the check-in's Cancel closes it, the editor's
    // Cancel drops the typing and its Close closes it.
    checkIn->btnCancel->Click();
    EXPECT_TRUE(WaitUntil([&] { return checkIn.isNull(); }));
    editor->btnCancel->Click();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->db->state(), DataSetState::Browse);
    editor->btnClose->Click();
    EXPECT_TRUE(WaitUntil([&] { return editor.isNull(); }));
    for (const QString& text : messages.texts)
        EXPECT_TRUE(text.contains(arabic)) << "not in the interface language: " << qPrintable(text);

    // The server back: nothing of the outage is read again as an error.
    messages.texts.clear();
    ASSERT_TRUE(StartServer()) << qPrintable(server->Stderr());
    ASSERT_TRUE(WaitUntil([] { return ServerLinkUsable(); }, 30000));
    QCoreApplication::processEvents();
    for (const QString& text : messages.texts)
        EXPECT_TRUE(text.contains(arabic)) << "not in the interface language: " << qPrintable(text);
    form.reset();
    dm->CloseConnection();
}

}  // namespace Reconnection_test
