// A workstation that dies while the check-in's voucher window is open (the
// power goes, the program is killed): nothing it had not saved is on the
// ledgers. The clerk starts the workstation again, checks the vehicle in, and
// the stored ledger is what the documents post: its rebuild changes nothing.
//
// The workstation that dies is a process of its own: this test program
// started with --killable-workstation (see main.cpp), logged in to the real
// NorvantaSvr, its check-in window open offscreen with a special charge typed
// and its Dues button pressed; it says "VOUCHER-OPEN" once the voucher
// window is up, and is then killed.
#include "ServerProcess.h"
#include "Startup_TestSupport.h"

#include "Check_IN.h"
#include "FleetTestSupport.h"
#include "Fleet_Demo_Data.h"
#include "Fleet_Entries.h"
#include "Fleet_Windows.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "PasswordHash.h"
#include "Progress_Bar.h"
#include "RpcClientChannels.h"
#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "T11_dbControls.h"
#include "Voucher_Form.h"
#include "WireText.h"
#include "Window_Rights.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace Check_IN_Killed_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::RunServerBinary;
using ServerTestSupport::ServerProcess;

const QString Password = QStringLiteral("Killed-1");
// The clerk at the workstations holds the rights of the check-in's windows
// and the collect voucher its Dues button opens (Window_Rights.h); the test's
// own preparing and checking is the administrator's.
const QString Clerk = QStringLiteral("Clerk");
constexpr int ClerkId = 9002;
// Vehicle 10 is rented (contract 1002, customer 2, paid in full); the clerk
// adds a special charge at the return, which the customer then owes.
constexpr int Vehicle = 10;
const Currency SpecialCost = Currency(75);

// The workstation's start: its home, the server's port and fingerprint,
// logged in as the clerk, the board built.
struct Workstation {
    StartupTestSupport::Recorder messages;
    ScopedMessagePresenter presenter{&messages};
    StartupTestSupport::ScriptedStartup script;
    std::unique_ptr<NorvantaClient::TDM> dm;
    std::unique_ptr<TClientMainForm> form;
    TxProgressViewFactory previousProgress;

    bool Start(const QString& home, const QString& serverHome, quint16 port)
    {
        SetAppPaths(home, QStringLiteral("NorvantaClient"));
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
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), 0);
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), port);
        WriteConnectionFingerprint(ServerTestSupport::ServerFingerprint(serverHome));
        script.user = Clerk;
        script.passwords = {Password};
        messages.answer = true;  // "Check IN Will proceed with dues remained.": yes
        form = std::make_unique<TClientMainForm>(&script);
        form->Timer->stop();
        form->show();
        form->resize(1200, 800);
        guarded([&] { form->TimerTimer(); });
        return form->StartupState() == TClientMainForm::ssRunning && MasterLayout;
    }
    ~Workstation()
    {
        form.reset();
        dm.reset();
        ClearFleetEntries();
        SetBoardFactory(nullptr);
        if (previousProgress)
            SetProgressViewFactory(previousProgress);
    }
    TCheckIN* OpenCheckInWithTheCharge()
    {
        TCheckIN* w = nullptr;
        guarded([&] { w = OpenCheckIn(MasterLayout->FindVehicle(Vehicle)); });
        // Back with the kilometres and the fuel it was due with; the special charge on top.
        if (w)
            guarded([&] {
                w->db->fieldByName(QStringLiteral("Km_In"))->setAsInteger(45300);
                w->db->fieldByName(QStringLiteral("Fuel_In"))->setAsInteger(6);
                w->db->fieldByName(QStringLiteral("Special_Cost"))->setAsCurrency(SpecialCost);
            });
        return w;
    }
};

class CheckInKilled : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(serverHome.isValid() && firstHome.isValid() && secondHome.isValid());
        {
            QFile pw(serverHome.filePath(QStringLiteral("pw")));
            ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
            pw.write(Password.toUtf8() + '\n');
        }
        const auto created = RunServerBinary({QStringLiteral("--home"), serverHome.path(), QStringLiteral("--create-db"),
                                              QStringLiteral("--admin-password-file"),
                                              serverHome.filePath(QStringLiteral("pw"))});
        ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
        {
            SqliteConnection db;
            db.open(serverHome.filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadWrite);
            db.execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
                                      "VALUES (?, 1, ?, ?, 0)"),
                       {ClerkId, Clerk, PasswordHash::hash(Password)});
            for (const QString& sql : WindowRights::Statements(WindowRights::Find(QStringLiteral("CheckInKilled")), ClerkId))
                db.execute(sql);
            db.close();
        }
        tcp = FreePort();
        ASSERT_TRUE(server.Start({QStringLiteral("--home"), serverHome.path(), QStringLiteral("--headless"),
                                  QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
                                  QString::number(tcp), QStringLiteral("--http-port"), QString::number(FreePort())}))
            << qPrintable(server.Stderr());
        channel = std::make_unique<RpcTcpChannel>(ServerTestSupport::ServerParams(serverHome.path(), tcp));
        ASSERT_TRUE(TUserSecurityClient(*channel).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")),
                                                             WireText::encodeUrlLP(Password)));
        admin = std::make_unique<TMethodAdminClient>(*channel);
        int today = 0, now = 0;
        admin->GetServerDateAndTime(today, now);
        for (const QString& sql : FleetDemoStatements(today, ClerkId)) {
            // A user the new database gave a branch already keeps it.
            if (!admin->Exec(WireText::encodeUrlLP(sql))) {
                ASSERT_TRUE(sql.contains(QLatin1String("Branch_user"))) << qPrintable(admin->ErrorMessage() + "\n" + sql);
            }
        }
        // The demo's documents posted as its own saves would have posted them.
        admin->RecalcCustLedger();
        admin->RecalcCashLedger();
    }
    void TearDown() override
    {
        if (killable.state() != QProcess::NotRunning) {
            killable.kill();
            killable.waitForFinished(5000);
        }
    }

    // Every customer month with movements, as the server's file holds it.
    QStringList CustLedgerRows() const
    {
        SqliteConnection db;
        db.open(serverHome.filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadOnly);
        const QStringList out =
            FleetTestSupport::LedgerRowTexts(db.query(QString::fromLatin1(FleetTestSupport::CustLedgerMovesSql)).rows);
        db.close();
        return out;
    }

    QTemporaryDir serverHome, firstHome, secondHome;
    quint16 tcp = 0;
    ServerProcess server;
    std::unique_ptr<RpcTcpChannel> channel;
    std::unique_ptr<TMethodAdminClient> admin;
    QProcess killable;
};

TEST_F(CheckInKilled, AWorkstationKilledWhileTheVoucherWindowIsOpenLeavesTheLedgerAsItWas)
{
    const QStringList before = CustLedgerRows();
    ASSERT_FALSE(before.isEmpty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    killable.setProcessEnvironment(env);
    killable.setProcessChannelMode(QProcess::MergedChannels);
    killable.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--killable-workstation"), firstHome.path(), serverHome.path(), QString::number(tcp)});
    ASSERT_TRUE(killable.waitForStarted(10000));
    QString said;
    QDeadlineTimer deadline(120000);
    while (!said.contains(QLatin1String("VOUCHER-OPEN")) && killable.state() != QProcess::NotRunning
           && !deadline.hasExpired()) {
        killable.waitForReadyRead(500);
        said += QString::fromUtf8(killable.readAll());
    }
    ASSERT_TRUE(said.contains(QLatin1String("VOUCHER-OPEN"))) << qPrintable(said);
    // The voucher window shows the dues and the balance with the pending
    // special charge (the customer had paid the rest: 4,450 on the ledger),
    // as it always did, but nothing of it is on the ledger.
    EXPECT_TRUE(said.contains(QLatin1String("VOUCHER-OPEN 75.00 Debitor | 4525.00 Debitor"))) << qPrintable(said);
    EXPECT_EQ(CustLedgerRows(), before) << qPrintable(said);

    killable.kill();
    ASSERT_TRUE(killable.waitForFinished(10000));
    EXPECT_EQ(CustLedgerRows(), before);

    // The dead workstation's record lock goes stale (two minutes); then the
    // clerk checks the vehicle in from a workstation started again.
    ASSERT_TRUE(admin->Exec(WireText::encodeUrlLP(QStringLiteral("UPDATE OpenedSynchForm SET Opening_Date = 20000101"))))
        << qPrintable(admin->ErrorMessage());
    {
        Workstation again;
        ASSERT_TRUE(again.Start(secondHome.path(), serverHome.path(), tcp)) << qPrintable(again.messages.texts.join('\n'));
        TCheckIN* w = again.OpenCheckInWithTheCharge();
        ASSERT_NE(w, nullptr) << qPrintable(again.messages.texts.join('\n'));
        w->btnSave->Click();
        EXPECT_TRUE(w->db->fieldByName(QStringLiteral("Check_in"))->asBoolean()) << qPrintable(again.messages.texts.join('\n'));
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const QStringList stored = CustLedgerRows();
    EXPECT_NE(stored, before) << "the check-in posted its extras";
    admin->RecalcCustLedger();
    EXPECT_EQ(CustLedgerRows(), stored) << "the stored ledger is its rebuild";
}

} // namespace Check_IN_Killed_test

// The workstation the test kills: arguments its home, the server's home (for
// the certificate's fingerprint) and the server's port. Opens the check-in of
// vehicle 10, types the special charge, presses Dues, says "VOUCHER-OPEN"
// with the voucher window's balance once it is up, and waits to be killed.
int RunKillableWorkstation(const QStringList& Args)
{
    using namespace Check_IN_Killed_test;
    if (Args.size() < 3)
        return 2;
    Workstation w;
    if (!w.Start(Args[0], Args[1], quint16(Args[2].toUInt()))) {
        std::fprintf(stdout, "NO-START %s\n", qPrintable(w.messages.texts.join('\n')));
        return 3;
    }
    TCheckIN* checkIn = w.OpenCheckInWithTheCharge();
    if (!checkIn) {
        std::fprintf(stdout, "NO-CHECK-IN %s\n", qPrintable(w.messages.texts.join('\n')));
        return 4;
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* v = qobject_cast<TVoucherDialog*>(QApplication::activeModalWidget())) {
            poll.stop();
            QDir().mkpath(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots"));
            v->grab().save(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/checkin_dues_voucher.png"));
            std::fprintf(stdout, "VOUCHER-OPEN %s | %s\n", qPrintable(v->xBill_dues->text()),
                         qPrintable(v->xCustBalance->text()));
            std::fflush(stdout);
        }
    });
    poll.start(50);
    checkIn->btnPayment->Click();
    // The voucher window closed without being killed: the test fails on the missing line.
    std::fprintf(stdout, "NO-VOUCHER %s\n", qPrintable(w.messages.texts.join('\n')));
    return 5;
}
