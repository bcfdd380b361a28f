// The real NorvantaClient under an X server of its own, typed into with real keys (xdotool), against the
// real NorvantaSvr with the demo fleet, while the server goes away during a clerk's save: killed (kill -9)
// and started again, or stopped (SIGSTOP) and continued. A save that did not reach the server leaves the
// window in edit with the typing, and is stored once after the reconnection; a stopped server that comes
// back, and "Stop waiting", leave the workstation running with one waiting window; a workstation that is
// gone leaves no record lock behind.
//
// NORVANTA_TEST_CLIENT names another workstation program to drive (an AddressSanitizer build, say).
#include "XKeyboardTestSupport.h"
#include "ServerProcess.h"

#include "SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace Real_Keyboard_Outage_test {

using XKeyboardTestSupport::Pause;
using XKeyboardTestSupport::WaitFor;
using XKeyboardTestSupport::XServer;
using ServerTestSupport::FreePort;
using ServerTestSupport::ServerProcess;

const QString Password = QStringLiteral("Outage-Keys-1");

class RealKeyboardOutage : public ::testing::Test {
protected:
    // Places on the 1280x900 screen, English interface. The demo fleet's rented vehicle of contract 1001.
    static constexpr int tileX = 239, tileY = 208;
    // The customer voucher (F6 on the tile): a dialog 482 wide.
    static constexpr int voucherWidth = 500, amountX = 570, amountY = 393, saveX = 440, saveY = 498, printX = 612,
                         printY = 498, closeX = 838;
    // The check-in (F5 on the tile): an MDI child.
    static constexpr int checkInSaveX = 353, checkInSaveY = 186, kmX = 558, kmY = 421, fuelX = 558, fuelY = 452,
                         yesX = 598, yesY = 351;

    void SetUp() override
    {
        if (const QString tool = XKeyboardTestSupport::MissingTool(); !tool.isEmpty())
            GTEST_SKIP() << qPrintable(tool) << " is not installed (scripts/install-deps installs it)";

        ASSERT_TRUE(serverHome.isValid() && clientHome.isValid());
        const auto created = ServerTestSupport::CreateDatabaseIn(serverHome.path(), Password);
        ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
        tcp = FreePort();
        ASSERT_TRUE(StartServer()) << qPrintable(server.Stderr());
        const QByteArray fingerprint = ServerTestSupport::ServerFingerprint(serverHome.path());
        ASSERT_FALSE(fingerprint.isEmpty()) << "the server made no certificate";
        const auto seeded = ServerTestSupport::RunProgram(
            QStringLiteral(NORVANTA_BINARY_DIR "/client/fleet/norvanta_fleet_seed"),
            {QStringLiteral("--tcp-port"), QString::number(tcp), QStringLiteral("--user"), QStringLiteral("Admin"),
             QStringLiteral("--password-file"), serverHome.filePath(QStringLiteral("pw")), QStringLiteral("--fingerprint"),
             RpcTls::fingerprintText(fingerprint)});
        ASSERT_EQ(seeded.exitCode, 0) << qPrintable(seeded.err);
        ASSERT_TRUE(XKeyboardTestSupport::WriteClientIni(clientHome.path(), serverHome.path(), tcp));

        ASSERT_TRUE(x.Start()) << "Xvfb did not start";
        const QString program = qEnvironmentVariableIsEmpty("NORVANTA_TEST_CLIENT")
                                    ? QStringLiteral(NORVANTA_CLIENT_DIR "/NorvantaClient")
                                    : qEnvironmentVariable("NORVANTA_TEST_CLIENT");
        QDir().mkpath(shots);
        const QString failed =
            XKeyboardTestSupport::StartAndLogIn(client, x, program, {QStringLiteral("--home"), clientHome.path()}, Password);
        ASSERT_TRUE(failed.isEmpty()) << (OnFailure(), qPrintable(failed));
        // The board is drawn: the tile of the rented vehicle shows its picture.
        const QString background = x.Pixel(640, 600);
        ASSERT_TRUE(WaitFor([&] { return x.Pixel(tileX, tileY) != background; }, 30000)) << (OnFailure(), "no board");
    }

    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
        if (server.Running())
            ::kill(pid_t(server.ProcessId()), SIGCONT);
    }

    bool StartServer()
    {
        return server.Start({QStringLiteral("--home"), serverHome.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                             QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcp),
                             QStringLiteral("--http-port"), QStringLiteral("0")});
    }
    void Signal(int signal) { ::kill(pid_t(server.ProcessId()), signal); }

    void OnFailure() const { x.Screenshot(shots + QStringLiteral("/real_keyboard_outage_failed.png")); }

    // The tile of contract 1001, then its hot key: F6 the customer voucher, F5 the check-in.
    void OpenFromTile(const char* key)
    {
        x.Click(tileX, tileY);
        x.Keys({QString::fromLatin1(key)});
    }
    // The customer voucher of the tile, the amount typed over what it offers.
    bool OpenVoucherAndType(const QString& amount)
    {
        OpenFromTile("F6");
        if (!WaitFor([&] { return x.FocusWidth() == voucherWidth; }, 15000))
            return false;
        x.Click(amountX, amountY);
        x.Keys({QStringLiteral("ctrl+a")});
        x.Type(amount);
        return true;
    }

    // The rows of the server's database file.
    QList<QVariantList> Rows(const QString& sql) const { return XKeyboardTestSupport::DatabaseRows(serverHome.path(), sql); }
    int CustomerVouchers(const QString& amount) const
    {
        return int(Rows(QStringLiteral("SELECT Voucher_id FROM Vouchers WHERE Voucher_type = 0 AND Credits = ") + amount).size());
    }
    int Locks() const { return int(Rows(QStringLiteral("SELECT User_Id FROM OpenedSynchForm")).size()); }
    bool CheckedIn() const
    {
        const auto rows = Rows(QStringLiteral("SELECT Check_in FROM Contracts_a WHERE Contract_id = 1001"));
        return !rows.isEmpty() && rows[0].value(0).toInt() == 1;
    }

    // Whether a button's caption is drawn in the enabled colour (dark), not greyed. The pointer goes out of
    // the way first (it is drawn on the screen too).
    bool ButtonEnabled(int x0, int y0) const
    {
        x.Run({QStringLiteral("mousemove"), QStringLiteral("1100"), QStringLiteral("700")});
        Pause(200);
        const QImage screen = x.Screen();
        for (int yy = y0 - 5; yy <= y0 + 5; ++yy)
            for (int xx = x0 - 20; xx <= x0 + 20; ++xx)
                if (screen.valid(xx, yy) && qGray(screen.pixel(xx, yy)) < 60)
                    return true;
        return false;
    }
    // A message box shown now (wider than the waiting window, lower than the voucher).
    bool MessageShown() const
    {
        const QList<QRect> shown = x.VisibleWindows();
        return std::any_of(shown.cbegin(), shown.cend(), [](const QRect& r) { return r.width() >= 400 && r.height() < 200; });
    }
    // Takes the messages shown away with Enter (their default button), one after the other.
    bool AnswerMessage()
    {
        for (int i = 0; i < 4; ++i) {
            x.Keys({QStringLiteral("Return")});
            if (WaitFor([&] { return !MessageShown(); }, 3000) && !WaitFor([&] { return MessageShown(); }, 1000))
                return true;
        }
        return false;
    }
    // The waiting windows shown now (small windows over the program: "Waiting for the server… (n s)").
    QList<QRect> WaitWindows() const
    {
        QList<QRect> shown;
        for (const QRect& r : x.VisibleWindows())
            if (r.width() < 400 && r.height() < 120)
                shown << r;
        return shown;
    }
    // Waits for the waiting window; none when it did not come. More than one at any moment fails the test.
    QRect WaitForWaitWindow()
    {
        QRect found;
        WaitFor([&] {
            const QList<QRect> shown = WaitWindows();
            EXPECT_LE(shown.size(), 1) << "waiting windows stacked";
            if (!shown.isEmpty())
                found = shown.first();
            return !shown.isEmpty();
        }, 15000);
        return found;
    }
    // Presses Save until the save goes through once the server is back (each press while the connection is
    // still being made again answers with a message, taken away with Enter).
    bool SaveUntil(const std::function<bool()>& stored, int saveXAt, int saveYAt)
    {
        return WaitFor([&] {
            if (stored())
                return true;
            x.Click(saveXAt, saveYAt);
            if (WaitFor([&] { return MessageShown(); }, 3000)) {
                AnswerMessage();
                Pause(1000);
            }
            return stored();
        }, 60000);
    }
    bool ClientRuns(int forMs)
    {
        WaitFor([&] { return client.state() == QProcess::NotRunning; }, forMs);
        return client.state() == QProcess::Running;
    }
    QString ClientOutput() { return QString::fromUtf8(client.readAll()).right(4000); }

    QTemporaryDir serverHome, clientHome;
    quint16 tcp = 0;
    ServerProcess server;
    XServer x;
    QProcess client;
    const QString shots = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
};

// Save pressed while the server is down (kill -9): the connection's message, then the voucher is still in
// edit with the amount typed (Save and Cancel enabled, Print not), nothing is stored; once the server is
// back, Save stores it once and the voucher shows as saved.
TEST_F(RealKeyboardOutage, ASaveWhileTheServerIsDownStaysInEditAndIsStoredOnceWhenItIsBack)
{
    ASSERT_TRUE(OpenVoucherAndType(QStringLiteral("77.25"))) << (OnFailure(), "the voucher did not open");

    ASSERT_TRUE(server.Kill());
    x.Click(saveX, saveY);
    ASSERT_TRUE(WaitFor([&] { return MessageShown(); }, 15000)) << (OnFailure(), "no message of the lost connection");
    ASSERT_TRUE(AnswerMessage()) << (OnFailure(), "the message stays");
    Pause(500);
    x.Screenshot(shots + QStringLiteral("/voucher_saved_while_server_down_en.png"));
    EXPECT_TRUE(ButtonEnabled(saveX, saveY)) << (OnFailure(), "the voucher shows as saved: Save is greyed");
    EXPECT_FALSE(ButtonEnabled(printX, printY)) << "Print is offered for a voucher that was not saved";
    EXPECT_TRUE(x.ShowsText(amountX - 48, amountY)) << "the amount typed is gone";
    EXPECT_EQ(CustomerVouchers(QStringLiteral("77.25")), 0);

    ASSERT_TRUE(StartServer()) << qPrintable(server.Stderr());
    EXPECT_TRUE(SaveUntil([&] { return CustomerVouchers(QStringLiteral("77.25")) > 0; }, saveX, saveY))
        << (OnFailure(), "the voucher was never stored");
    Pause(1000);
    EXPECT_EQ(CustomerVouchers(QStringLiteral("77.25")), 1);
    EXPECT_TRUE(WaitFor([&] { return ButtonEnabled(printX, printY) && !ButtonEnabled(saveX, saveY); }, 5000))
        << (OnFailure(), "the stored voucher does not show as saved");
}

// While a save waits for the server (stopped), the voucher shows that it is saving ("Saving…" on a panel
// over it) and offers nothing of its own: Save, Cancel, Print and Close are out of reach, only the waiting
// window's "Stop waiting" is there. Once the server answers, the panel goes and the saved voucher offers
// Print and Close.
TEST_F(RealKeyboardOutage, AVoucherWhoseSaveWaitsShowsThatItIsSavingAndOffersNothingElse)
{
    ASSERT_TRUE(OpenVoucherAndType(QStringLiteral("66.5"))) << (OnFailure(), "the voucher did not open");
    // The saving panel's words are on a box of their own colour.
    const auto savingShown = [&] {
        const QImage screen = x.Screen();
        int n = 0;
        for (int yy = 150; yy < 560; yy += 2)
            for (int xx = 400; xx < 880; xx += 2)
                n += screen.valid(xx, yy) && screen.pixelColor(xx, yy).name() == QLatin1String("#ffe9a8");
        return n > 100;
    };
    EXPECT_FALSE(savingShown());

    Signal(SIGSTOP);
    x.Click(saveX, saveY);
    const QRect wait = WaitForWaitWindow();
    ASSERT_FALSE(wait.isNull()) << (OnFailure(), "no waiting window");
    Pause(500);
    x.Screenshot(shots + QStringLiteral("/voucher_saving_en.png"));
    EXPECT_TRUE(savingShown()) << (OnFailure(), "the voucher does not say that it is saving");
    const struct {
        const char* name;
        int x;
    } buttons[] = {{"Save", saveX}, {"Print", printX}, {"Close", closeX}};
    for (const auto& b : buttons)
        EXPECT_FALSE(ButtonEnabled(b.x, printY)) << b.name << " is offered while the save waits";
    Signal(SIGCONT);

    ASSERT_TRUE(WaitFor([&] { return CustomerVouchers(QStringLiteral("66.5")) == 1; }, 30000))
        << (OnFailure(), "the voucher was not stored");
    EXPECT_TRUE(WaitFor([&] { return !savingShown() && ButtonEnabled(printX, printY) && ButtonEnabled(closeX, printY); }, 10000))
        << (OnFailure(), "the saved voucher does not offer Print and Close");
    EXPECT_FALSE(ButtonEnabled(saveX, saveY));
}

// The server stopped (SIGSTOP) while a check-in is saved: one waiting window comes; the server continued a
// few seconds later stores the check-in, and the workstation goes on with its statement, running. A
// workstation killed afterwards leaves no record lock behind.
TEST_F(RealKeyboardOutage, AServerStoppedDuringASaveAndContinuedLeavesTheWorkstationRunning)
{
    OpenFromTile("F5");
    ASSERT_TRUE(WaitFor([&] { return x.Pixel(kmX, kmY) == QLatin1String("#ffffff"); }, 15000))
        << (OnFailure(), "the check-in did not open");
    // The boxes start from what the vehicle is expected back with: the clerk types over it.
    x.Click(kmX, kmY);
    x.Keys({QStringLiteral("ctrl+a")});
    x.Type(QStringLiteral("45350"));
    x.Click(fuelX, fuelY);
    x.Keys({QStringLiteral("ctrl+a")});
    x.Type(QStringLiteral("8"));
    x.Keys({QStringLiteral("Tab")});
    x.Click(checkInSaveX, checkInSaveY);
    // The check-in asks whether to go on with dues: Yes, and the save waits for the stopped server.
    ASSERT_TRUE(WaitFor([&] { return x.FocusWidth() > 0 && x.FocusWidth() < 1000; }, 10000))
        << (OnFailure(), "no question of the dues");
    Signal(SIGSTOP);
    x.Click(yesX, yesY);
    const QRect wait = WaitForWaitWindow();
    ASSERT_FALSE(wait.isNull()) << (OnFailure(), "no waiting window");
    Pause(4000);
    EXPECT_EQ(WaitWindows().size(), 1);
    Signal(SIGCONT);

    ASSERT_TRUE(WaitFor([&] { return CheckedIn(); }, 30000)) << (OnFailure(), "the check-in was not stored");
    EXPECT_TRUE(ClientRuns(8000)) << (OnFailure(), "the workstation died: ") << qPrintable(ClientOutput());
    EXPECT_TRUE(WaitWindows().isEmpty());

    // A workstation that is gone (killed) keeps no record locked.
    ASSERT_GT(Locks(), 0);
    client.kill();
    client.waitForFinished(5000);
    EXPECT_TRUE(WaitFor([&] { return Locks() == 0; }, 15000)) << "the record lock of a workstation that is gone stays";
}

// The server stopped while a voucher is saved, and the clerk presses "Stop waiting": that save alone is
// given up, the workstation runs on with the voucher in edit; once the server is continued, Save finds out
// what became of the given-up save and the voucher is stored once. Killed, the workstation leaves no lock.
TEST_F(RealKeyboardOutage, StopWaitingGivesUpThatSaveAloneAndTheVoucherIsStoredOnce)
{
    ASSERT_TRUE(OpenVoucherAndType(QStringLiteral("88.5"))) << (OnFailure(), "the voucher did not open");

    Signal(SIGSTOP);
    x.Click(saveX, saveY);
    const QRect wait = WaitForWaitWindow();
    ASSERT_FALSE(wait.isNull()) << (OnFailure(), "no waiting window");
    // "Stop waiting", at the window's lower right.
    x.Click(wait.right() - 56, wait.bottom() - 24);
    ASSERT_TRUE(ClientRuns(3000)) << (OnFailure(), "the workstation died: ") << qPrintable(ClientOutput());
    // The message of the save given up, then the voucher as it was typed.
    ASSERT_TRUE(WaitFor([&] { return MessageShown(); }, 10000)) << (OnFailure(), "no message");
    EXPECT_TRUE(WaitWindows().isEmpty()) << "the waiting window stayed";
    ASSERT_TRUE(AnswerMessage()) << (OnFailure(), "the message stays");
    EXPECT_TRUE(ButtonEnabled(saveX, saveY)) << (OnFailure(), "the voucher shows as saved");
    EXPECT_TRUE(ClientRuns(2000));

    Signal(SIGCONT);
    EXPECT_TRUE(SaveUntil([&] { return CustomerVouchers(QStringLiteral("88.5")) > 0 && !ButtonEnabled(saveX, saveY); },
                          saveX, saveY))
        << (OnFailure(), "the voucher was never stored");
    Pause(1000);
    EXPECT_EQ(CustomerVouchers(QStringLiteral("88.5")), 1);
    EXPECT_TRUE(ButtonEnabled(printX, printY));

    ASSERT_GT(Locks(), 0);
    client.kill();
    client.waitForFinished(5000);
    EXPECT_TRUE(WaitFor([&] { return Locks() == 0; }, 15000)) << "the record lock of a workstation that is gone stays";
}

} // namespace Real_Keyboard_Outage_test
