// A clerk's keys on an X keyboard (the workstation of the build on the demo fleet under an X server of its
// own, keys sent by xdotool): every key typed into a contract's remarks is kept, the first one included,
// also on a contract already saved; the customer statement's date boxes are picked from the calendar and
// drop typed digits, in English and in Arabic.
#include "XKeyboardTestSupport.h"

#include <gtest/gtest.h>

namespace Real_Keyboard_Clerk_test {

using XKeyboardTestSupport::Pause;
using XKeyboardTestSupport::WaitFor;

class ClerkKeys : public XKeyboardTestSupport::DemoWorkstation {
protected:
    void Start(int gui)
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
        const QString login = StartBuiltClient(gui);
        ASSERT_TRUE(login.isEmpty()) << (Shot(QStringLiteral("clerk_keys_failed")), qPrintable(login));
        background = x.Pixel(800, 700);
    }
    bool OtherWindowHasFocus() const
    {
        const int width = x.FocusWidth();
        return width > 0 && width < 1000;
    }
    QString Remarks(int contract) const
    {
        const auto rows = Query(QStringLiteral("SELECT Remarks FROM Contracts_a WHERE Contract_id = %1").arg(contract));
        return rows.isEmpty() ? QString() : rows[0].value(0).toString();
    }

    QString background;
};

// The contract of the rented tile (1001, saved long ago: its window opens in browse state), its remarks
// typed into with real keys and saved with F2: the text stored is every key typed. A second text typed
// over the first after the save (the window in browse state again) is kept whole too.
TEST_F(ClerkKeys, EveryKeyTypedIntoAContractsRemarksIsKeptTheFirstIncluded)
{
    Start(0);
    if (HasFatalFailure())
        return;
    // Places on the 1280x900 screen, English interface: the tile of contract 1001 and its editor's remarks.
    constexpr int tileX = 239, tileY = 208, remarksX = 500, remarksY = 660;
    const QString failed = QStringLiteral("clerk_remarks_failed");
    ASSERT_TRUE(WaitFor([&] { return x.Pixel(tileX, tileY) != background; }, 30000)) << (Shot(failed), "no board");
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        x.Click(tileX, tileY);
        x.Keys({QStringLiteral("F4")});  // Edit Contract
        opened = WaitFor([&] { return x.Pixel(remarksX, remarksY) == QLatin1String("#ffffff"); }, 10000);
    }
    ASSERT_TRUE(opened) << (Shot(failed), "the contract did not open");

    for (const char* typed : {"KILLTEST", "AREDIT"}) {
        SCOPED_TRACE(typed);
        x.Click(remarksX, remarksY);
        x.Keys({QStringLiteral("ctrl+a")});
        x.Type(QString::fromLatin1(typed));
        x.Keys({QStringLiteral("F2")});
        QString stored;
        WaitFor([&] { stored = Remarks(1001); return stored == QLatin1String(typed); }, 15000);
        EXPECT_EQ(stored, QString::fromLatin1(typed)) << (Shot(failed), "the remarks stored are not what was typed");
    }
    Shot(QStringLiteral("contract_remarks_typed_en"));
}

// The customer statement's date boxes (Reports, Customer Balance): Backspace empties a box, digits typed
// into it are dropped (the box stays empty), Space opens the calendar; in both languages.
TEST_F(ClerkKeys, TheStatementsDateBoxesArePickedAndDropTypedDigits)
{
    const struct {
        int gui;
        const char* language;
        int reportsX, balanceX, fromDateX, boxLeft;
    } layouts[] = {{0, "en", 354, 386, 600, 554}, {1, "ar", 925, 885, 700, 664}};
    // The pointer out of the way of the boxes (it is drawn on the screen too).
    const auto pointerAway = [&] { x.Run({QStringLiteral("mousemove"), QStringLiteral("1100"), QStringLiteral("700")}); };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.language);
        Start(l.gui);
        if (HasFatalFailure())
            return;
        const QString failed = QStringLiteral("clerk_statement_failed_%1").arg(QLatin1String(l.language));
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            x.Click(l.reportsX, 20);
            WaitFor([&] { return x.Pixel(l.balanceX, 122) != background; }, 5000);
            x.Click(l.balanceX, 122);
            opened = WaitFor([&] { return x.Pixel(l.fromDateX, 328) == QLatin1String("#ffffff"); }, 10000);
        }
        ASSERT_TRUE(opened) << (Shot(failed), "the statement did not open");
        pointerAway();
        ASSERT_TRUE(x.ShowsText(l.boxLeft, 335)) << (Shot(failed), "the box shows no date");

        x.Click(l.fromDateX, 335);
        pointerAway();
        x.Keys({QStringLiteral("BackSpace")});
        ASSERT_TRUE(WaitFor([&] { return !x.ShowsMoreThanACaret(l.boxLeft, 335); }, 3000)) << (Shot(failed), "Backspace left the date");
        x.Type(QStringLiteral("01112026"));
        Pause(500);
        EXPECT_FALSE(x.ShowsMoreThanACaret(l.boxLeft, 335)) << (Shot(failed), "typed digits were taken");
        Shot(QStringLiteral("statement_digits_dropped_%1").arg(QLatin1String(l.language)));
        x.Keys({QStringLiteral("space")});
        EXPECT_TRUE(WaitFor([&] { return OtherWindowHasFocus(); }, 5000)) << (Shot(failed), "Space did not open the calendar");
        Shot(QStringLiteral("statement_calendar_%1").arg(QLatin1String(l.language)));
        x.Keys({QStringLiteral("Escape")});
        EXPECT_TRUE(WaitFor([&] { return !OtherWindowHasFocus(); }, 5000));
    }
}

// The customers window (Setup, Customers List) on customer 1: a sponsor's number that names no sponsor
// (99, then Tab) is refused with "Invalid sponsor name.", and once more by Save (once, not twice); Cancel
// drops it without a word, and the customer keeps his sponsor; every key typed into the address (a
// multi-line box) is stored, the first one included.
TEST_F(ClerkKeys, ACustomersSponsorThatDoesNotExistIsRefusedAndHisAddressKeepsEveryKey)
{
    Start(0);
    if (HasFatalFailure())
        return;
    // Places on the 1280x900 screen, English interface.
    constexpr int sponsorX = 853, sponsorY = 174, addressX = 950, addressY = 250, saveX = 1131, saveY = 170,
                  cancelY = 198;
    const QString failed = QStringLiteral("clerk_customer_failed");
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        x.Click(54, 20);
        WaitFor([&] { return x.Pixel(76, 224) != background; }, 5000);
        x.Click(76, 224);
        opened = WaitFor([&] { return x.Pixel(addressX, addressY) == QLatin1String("#ffffff"); }, 10000);
    }
    ASSERT_TRUE(opened) << (Shot(failed), "the customers did not open");
    const auto sponsor = [&] {
        const auto rows = Query(QStringLiteral("SELECT ifnull(Sponsor_id, -1) FROM Customers WHERE Item_id = 1"));
        return rows.isEmpty() ? -2 : rows[0].value(0).toInt();
    };
    const int before = sponsor();
    ASSERT_GT(before, 0);

    x.Click(sponsorX, sponsorY);
    x.Keys({QStringLiteral("ctrl+a")});
    x.Type(QStringLiteral("99"));
    x.Keys({QStringLiteral("Tab")});
    ASSERT_TRUE(WaitFor([&] { return OtherWindowHasFocus(); }, 5000)) << (Shot(failed), "99 was taken without a word");
    Shot(QStringLiteral("customer_sponsor_refused_en"));
    x.Keys({QStringLiteral("Return")});
    ASSERT_TRUE(WaitFor([&] { return !OtherWindowHasFocus(); }, 5000));
    // Save says the refusal once: no second message follows the first.
    const auto messageComes = [&](const char* what) {
        if (!WaitFor([&] { return OtherWindowHasFocus(); }, 3000))
            return false;
        ADD_FAILURE() << (Shot(failed), what);
        for (int i = 0; i < 4 && OtherWindowHasFocus(); ++i) {
            x.Keys({QStringLiteral("Return")});
            WaitFor([&] { return !OtherWindowHasFocus(); }, 3000);
        }
        return true;
    };
    x.FocusMainWindow();
    x.Click(saveX, saveY);
    EXPECT_TRUE(WaitFor([&] { return OtherWindowHasFocus(); }, 5000)) << (Shot(failed), "Save took the sponsor 99");
    x.Keys({QStringLiteral("Return")});
    EXPECT_TRUE(WaitFor([&] { return !OtherWindowHasFocus(); }, 5000));
    messageComes("Save said the refusal again");
    x.FocusMainWindow();
    EXPECT_EQ(sponsor(), before) << "a sponsor that does not exist was stored";

    // Cancel drops the number without a word (the address saved below shows that it did: a save with
    // the number still there would be refused).
    x.Click(saveX, cancelY);
    messageComes("Cancel said the number was wrong");
    x.FocusMainWindow();
    EXPECT_EQ(sponsor(), before) << "a sponsor that does not exist was stored";

    x.Click(addressX, addressY);
    x.Type(QStringLiteral("KILLTEST"));
    x.Click(saveX, saveY);
    QString address;
    WaitFor([&] {
        const auto rows = Query(QStringLiteral("SELECT ifnull(Address, '') FROM Customers WHERE Item_id = 1"));
        address = rows.isEmpty() ? QString() : rows[0].value(0).toString();
        return address == QLatin1String("KILLTEST");
    }, 15000);
    EXPECT_EQ(address, QStringLiteral("KILLTEST")) << (Shot(failed), "the address stored is not what was typed");
}

} // namespace Real_Keyboard_Clerk_test
