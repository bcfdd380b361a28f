// The real NorvantaClient under an X server of its own, typed into by the X keyboard driver (xdotool):
// the keys arrive as a clerk's keyboard sends them, Shift pressed for ":" as a key of its own. A time
// typed into a cash deposit and a retyped one after a click are the times stored; F2 saves the deposit
// and the saved deposit stays on screen.
#include "XKeyboardTestSupport.h"

#include "SqliteConnection.h"

#include <gtest/gtest.h>

namespace Real_Keyboard_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::ServerProcess;
using XKeyboardTestSupport::WaitFor;
using XKeyboardTestSupport::XServer;

const QString Password = QStringLiteral("Real-Keys-1");

// The server with a new database, the workstation under its own X server, logged in, with a new cash
// deposit open in the middle of the main window. Skips where Xvfb or xdotool is missing.
class RealKeyboard : public ::testing::Test {
protected:
    // Places in the deposit's window (1280x900 screen, English interface).
    static constexpr int boxLeft = 538, titleX = 620, titleY = 255, voucherY = 290, dateX = 560, timeX = 745,
                         timeY = 321, amountX = 588, amountY = 352, remarksX = 600, remarksY = 383, saveX = 491,
                         saveY = 443;

    void SetUp() override
    {
        if (const QString tool = XKeyboardTestSupport::MissingTool(); !tool.isEmpty())
            GTEST_SKIP() << qPrintable(tool) << " is not installed (scripts/install-deps installs it)";

        ASSERT_TRUE(serverHome.isValid() && clientHome.isValid());
        const auto created = ServerTestSupport::CreateDatabaseIn(serverHome.path(), Password);
        ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
        const quint16 tcp = FreePort(), http = FreePort();
        ASSERT_TRUE(server.Start({QStringLiteral("--home"), serverHome.path(), QStringLiteral("--headless"),
                                  QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
                                  QString::number(tcp), QStringLiteral("--http-port"), QString::number(http)}))
            << qPrintable(server.Stderr());
        // The server's fingerprint as its administrator would have given it: no trust question.
        ASSERT_TRUE(XKeyboardTestSupport::WriteClientIni(clientHome.path(), serverHome.path(), tcp)) << "the server made no certificate";

        ASSERT_TRUE(x.Start()) << "Xvfb did not start";
        QDir().mkpath(shots);
        const QString login = XKeyboardTestSupport::StartAndLogIn(client, x, QStringLiteral(NORVANTA_CLIENT_DIR "/NorvantaClient"),
                                                                  {QStringLiteral("--home"), clientHome.path()}, Password);
        ASSERT_TRUE(login.isEmpty()) << (OnFailure(), qPrintable(login));

        // Actions, Cash Deposit: the window opens in the middle of the main window.
        const QString background = x.Pixel(640, 600);
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            x.Click(254, 20);
            WaitFor([&] { return x.Pixel(271, 122) != background; }, 5000);
            x.Click(271, 122);
            opened = WaitFor([&] { return x.Pixel(timeX, timeY + 8) == QLatin1String("#ffffff"); }, 10000);
        }
        ASSERT_TRUE(opened) << (OnFailure(), "the cash deposit did not open");
    }

    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
    }

    void OnFailure() const { x.Screenshot(shots + QStringLiteral("/real_keyboard_failed.png")); }

    // The deposits the server holds (time, amount), read from its database file.
    QList<QVariantList> Deposits() const
    {
        SqliteConnection db;
        db.open(serverHome.filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadOnly);
        const SqlResult r =
            db.query(QStringLiteral("SELECT Voucher_time, Credits FROM Vouchers WHERE Voucher_type = 3 ORDER BY Voucher_id"));
        db.close();
        return r.rows;
    }
    // Waits for count deposits and returns them.
    QList<QVariantList> WaitForDeposits(int count) const
    {
        QList<QVariantList> rows;
        WaitFor([&] { rows = Deposits(); return rows.size() >= count; }, 15000);
        return rows;
    }

    // Whether the box whose left edge is at x0 shows text on its line through y0.
    bool ShowsText(int x0, int y0) const { return x.ShowsText(x0, y0); }

    QTemporaryDir serverHome, clientHome;
    ServerProcess server;
    XServer x;
    QProcess client;
    const QString shots = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
};

TEST_F(RealKeyboard, TheTimeTypedOnAnXKeyboardIsTheTimeStored)
{
    // A time typed, then a click into the box and the time typed again: the second is the one stored.
    x.Click(timeX, timeY);
    x.Type(QStringLiteral("18:30"));
    x.Click(timeX, timeY);
    x.Type(QStringLiteral("19:45"));
    x.Click(amountX, amountY);
    x.Keys({QStringLiteral("ctrl+a")});
    x.Type(QStringLiteral("250"));
    x.Click(saveX, saveY);

    const QList<QVariantList> rows = WaitForDeposits(1);
    ASSERT_EQ(rows.size(), 1) << (OnFailure(), "the deposit was not saved");
    EXPECT_EQ(rows[0].value(0).toInt(), 1945);
    EXPECT_EQ(rows[0].value(1).toDouble(), 250.0);
}

// F2 is the deposit's Save wherever the typing cursor is: in the box just typed into, in the date box
// (whose button has a hot key of its own), in the time box (which reads the keys itself) and in the
// remarks. The first F2 stores the new deposit, and the saved voucher stays on screen with its number and
// amount, also after the window was left and activated again (its data then read afresh); every later F2
// stores the change to that voucher, never a second one.
TEST_F(RealKeyboard, F2SavesTheDepositFromEveryBoxAndTheSavedVoucherStaysShown)
{
    const struct {
        const char* box;
        int x, y;
    } boxes[] = {{"amount", amountX, amountY}, {"date", dateX, timeY}, {"time", timeX, timeY}, {"remarks", remarksX, remarksY}};
    int amount = 250;
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.box);
        x.Click(amountX, amountY);
        x.Keys({QStringLiteral("ctrl+a")});
        x.Type(QString::number(++amount));
        x.Click(b.x, b.y);
        x.Keys({QStringLiteral("F2")});
        QList<QVariantList> rows;
        ASSERT_TRUE(WaitFor([&] { rows = Deposits(); return !rows.isEmpty() && rows.last().value(1).toDouble() == amount; }, 15000))
            << (OnFailure(), "F2 did not save the deposit");
        EXPECT_EQ(rows.size(), 1);
        // Away to the main window's empty area and back by the deposit's title.
        x.Click(640, 700);
        x.Click(titleX, titleY);
        ASSERT_TRUE(WaitFor([&] { return x.ShowsText(boxLeft, voucherY) && x.ShowsText(boxLeft, amountY); }, 5000))
            << (OnFailure(), "the saved deposit is not shown");
    }
    EXPECT_FALSE(x.ShowsText(boxLeft, remarksY)) << "the remarks were never typed into";
}

} // namespace Real_Keyboard_test
