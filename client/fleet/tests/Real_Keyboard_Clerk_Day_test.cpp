// A clerk's day on the real workstation (the program of the build on the demo fleet under an X server of its
// own, with a window manager and without one, keys and clicks sent by xdotool): a contract whose save waits
// for a stopped server says so and takes no input, and a save given up is stored once when saved again; the
// money windows' amount, date and time boxes take what is typed where it is typed; the report's typed dates
// are taken whole; the damages window in Arabic takes a damage; a voucher prints only once saved.
#include "XKeyboardTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace Real_Keyboard_Clerk_Day_test {

using XKeyboardTestSupport::Pause;
using XKeyboardTestSupport::WaitFor;

class ClerkKeysDay : public XKeyboardTestSupport::DemoWorkstation, public ::testing::WithParamInterface<bool> {
protected:
    bool WindowManager() const override { return GetParam(); }
    void TearDown() override
    {
        if (server.Running())
            ::kill(pid_t(server.ProcessId()), SIGCONT);
        DemoWorkstation::TearDown();
    }

    QString Failed(const char* what) const
    {
        return QStringLiteral("clerk_day_failed_%1_%2").arg(QLatin1String(what)).arg(GetParam() ? 1 : 0);
    }
    void Start(int gui = 0)
    {
        const QString login = StartBuiltClient(gui);
        ASSERT_TRUE(login.isEmpty()) << (Shot(Failed("start")), qPrintable(login));
        // Under a window manager the main window lies below its frame's title once it is placed.
        ASSERT_TRUE(WaitFor([&] { return !GetParam() || x.MainOrigin().y() > 0; }, 10000)) << "the main window is not placed";
        // Where the window lies is asked again at each look: a window manager may still move it after
        // placing it, and a tile's place measured before that can fall between the tiles.
        ASSERT_TRUE(WaitFor([&] {
            const QPoint o = x.MainOrigin();
            return x.Pixel(o.x() + 239, o.y() + 208) != x.Pixel(o.x() + 800, o.y() + 700);
        }, 30000)) << (Shot(Failed("start")), "no board");
    }
    // A message box shown now: a window of its own over the program, wider than the waiting window and
    // lower than the windows of work.
    bool MessageShown() const
    {
        const QList<QRect> shown = x.VisibleWindows();
        return std::any_of(shown.cbegin(), shown.cend(), [](const QRect& r) { return r.width() >= 300 && r.height() < 220; });
    }
    // The message taken away with Enter; the main window has the keyboard again, as a window manager
    // gives it back.
    bool AnswerMessage()
    {
        if (!WaitFor([&] { return MessageShown(); }, 8000))
            return false;
        x.Keys({QStringLiteral("Return")});
        const bool gone = WaitFor([&] { return !MessageShown(); }, 5000);
        x.FocusMainWindow();
        return gone;
    }
    // The saving panel's words stand on a box of their own colour.
    bool SavingShown() const
    {
        const QImage screen = x.Screen();
        int n = 0;
        for (int yy = 60; yy < 800; yy += 2)
            for (int xx = 100; xx < 1200; xx += 3)
                n += screen.pixelColor(xx, yy).name() == QLatin1String("#ffe9a8");
        return n > 100;
    }
    // Whether the button whose caption lies at (x, y) of a window over the board is drawn enabled.
    bool ChildButtonEnabled(int x0, int y0) const
    {
        x.Run({QStringLiteral("mousemove"), QStringLiteral("1250"), QStringLiteral("850")});
        Pause(200);
        const QPoint p = x.ChildPoint(x0, y0);
        const QImage screen = x.Screen();
        for (int yy = p.y() - 5; yy <= p.y() + 5; ++yy)
            for (int xx = p.x() - 20; xx <= p.x() + 20; ++xx)
                if (screen.valid(xx, yy) && qGray(screen.pixel(xx, yy)) < 60)
                    return true;
        return false;
    }
    void Signal(int signal) { ::kill(pid_t(server.ProcessId()), signal); }
    // A toolbar menu's item, and the window it opens given its time to come.
    void Menu(int buttonX, int downs) const
    {
        XKeyboardTestSupport::DemoWorkstation::Menu(buttonX, downs);
        Pause(1500);
    }
    // The cash box's vouchers of a kind with that remark: amount, time (one row; empty when none).
    QVariantList CashVoucher(int type, const char* remarks) const
    {
        const auto rows = Query(QStringLiteral("SELECT Credits + Debits, Voucher_time FROM Vouchers WHERE Voucher_type = %1 "
                                               "AND Remarks = '%2'").arg(type).arg(QLatin1String(remarks)));
        return rows.size() == 1 ? rows[0] : QVariantList();
    }
    QString ContractRemarks(int contract) const
    {
        const auto rows = Query(QStringLiteral("SELECT ifnull(Remarks, '') FROM Contracts_a WHERE Contract_id = %1").arg(contract));
        return rows.isEmpty() ? QString() : rows[0].value(0).toString();
    }
};

// Contract 1001 (F4 on its tile), its remarks typed, the server stopped, F2: the window says it is saving
// from the first moment of the wait and while it lasts, and its buttons cannot be pressed. "Stop waiting"
// gives the save up: one message, the window in edit with the typing; once the server is continued, Save
// stores the remarks once and the window shows as saved.
TEST_P(ClerkKeysDay, AContractWhoseSaveWaitsSaysSoAndIsStoredOnce)
{
    Start();
    if (HasFatalFailure())
        return;
    const QString failed = Failed("contract_saving");
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        x.ClickMain(239, 208);
        x.Keys({QStringLiteral("F4")});
        opened = WaitFor([&] {
            const QPoint p = x.ChildPoint(500, 660);
            return x.Pixel(p.x(), p.y()) == QLatin1String("#ffffff");
        }, 10000);
    }
    ASSERT_TRUE(opened) << (Shot(failed), "the contract did not open");
    x.ClickChild(500, 660);
    x.Keys({QStringLiteral("ctrl+a")});
    x.Type(QStringLiteral("WAITTEST"));
    EXPECT_FALSE(SavingShown());

    Signal(SIGSTOP);
    x.Keys({QStringLiteral("F2")});
    Pause(1500);
    EXPECT_TRUE(SavingShown()) << (Shot(failed), "the contract does not say that it saves (1.5 s)");
    Shot(QStringLiteral("contract_saving_%1").arg(GetParam() ? QStringLiteral("wm") : QStringLiteral("bare")));
    Pause(7500);
    EXPECT_TRUE(SavingShown()) << (Shot(failed), "the contract does not say that it saves (9 s)");
    // The waiting window has the keyboard: its one button gives up the wait.
    x.Keys({QStringLiteral("space")});
    EXPECT_TRUE(AnswerMessage()) << (Shot(failed), "the save given up said nothing");
    EXPECT_FALSE(WaitFor([&] { return MessageShown(); }, 2000)) << (Shot(failed), "a second message");
    EXPECT_FALSE(SavingShown());
    EXPECT_TRUE(ChildButtonEnabled(235, 168)) << (Shot(failed), "the contract shows as saved");
    Signal(SIGCONT);
    Pause(4000);
    EXPECT_FALSE(MessageShown()) << (Shot(failed), "a message came after the server was continued");

    // Save again, until the connection is back: stored once, and shown so.
    EXPECT_TRUE(WaitFor([&] {
        if (ContractRemarks(1001) == QLatin1String("WAITTEST") && !ChildButtonEnabled(235, 168))
            return true;
        x.ClickChild(235, 168);  // Save
        if (WaitFor([&] { return MessageShown(); }, 3000))
            AnswerMessage();
        return false;
    }, 60000)) << (Shot(failed), "the contract was not stored, or does not show as saved");
    EXPECT_EQ(ContractRemarks(1001), QStringLiteral("WAITTEST"));
}

// Actions > Cash Draw: a click into the empty amount box and 120.5 typed, Tab, remarks, F2: stored as typed.
// Actions > Cash Deposit: from the date, Tab reaches the amount (250.75 typed there, not into the time),
// Tab the remarks; the time box, clicked and typed 250.75 into, refuses it and keeps its time.
TEST_P(ClerkKeysDay, TheCashBoxsAmountAndTimeBoxesTakeWhatIsTypedWhereItIsTyped)
{
    Start();
    if (HasFatalFailure())
        return;
    const QString failed = Failed("cash_boxes");
    Menu(254, 5);  // Cash Draw
    x.ClickChild(588, 356);  // the amount
    x.Type(QStringLiteral("120.5"));
    x.Keys({QStringLiteral("Tab")});
    x.Type(QStringLiteral("DRAWREM"));
    Shot(QStringLiteral("cash_draw_typed_%1").arg(GetParam() ? QStringLiteral("wm") : QStringLiteral("bare")));
    EXPECT_FALSE(MessageShown()) << (Shot(failed), "the draw's amount box refused what was typed");
    x.Keys({QStringLiteral("F2")});
    QVariantList draw;
    EXPECT_TRUE(WaitFor([&] { draw = CashVoucher(4, "DRAWREM"); return !draw.isEmpty(); }, 15000))
        << (Shot(failed), "the draw was not stored");
    if (!draw.isEmpty()) {
        EXPECT_EQ(draw[0].toString(), QStringLiteral("120.5"));
    }
    while (MessageShown())
        AnswerMessage();
    x.Keys({QStringLiteral("Escape")});
    Pause(1000);

    Menu(254, 4);  // Cash Deposit: the date has the keyboard
    x.ClickChild(767, 324);  // the time: typed into, refused whole
    x.Type(QStringLiteral("250.75"));
    Shot(QStringLiteral("cash_deposit_time_refused_%1").arg(GetParam() ? QStringLiteral("wm") : QStringLiteral("bare")));
    x.ClickChild(590, 324);  // back to the date
    x.Keys({QStringLiteral("Tab")});
    x.Type(QStringLiteral("250.75"));
    x.Keys({QStringLiteral("Tab")});
    x.Type(QStringLiteral("DEPREM"));
    x.Keys({QStringLiteral("F2")});
    QVariantList deposit;
    EXPECT_TRUE(WaitFor([&] { deposit = CashVoucher(3, "DEPREM"); return !deposit.isEmpty(); }, 15000))
        << (Shot(failed), "the deposit was not stored with its remarks");
    if (!deposit.isEmpty()) {
        EXPECT_EQ(deposit[0].toString(), QStringLiteral("250.75"));
        EXPECT_NE(deposit[1].toInt(), 250) << "the time took the amount";
        EXPECT_NE(deposit[1].toInt(), 250 * 100 + 75);
    }
}

// Reports > Money Transactions Report, in both languages: eight digits typed over the From date (Ctrl+A
// first) are taken, Tab moves on without a word and OK prints; a date that cannot be read is said once when
// the box is left and once by OK, never while the clerk types into the box again.
TEST_P(ClerkKeysDay, TheMoneyReportsTypedDatesAreTakenWholeAndARefusalIsSaidOnce)
{
    const struct {
        int gui;
        const char* language;
        int reportsX, fromX;
    } layouts[] = {{0, "en", 354, 575}, {1, "ar", 925, 700}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.language);
        EndClient();
        Start(l.gui);
        if (HasFatalFailure())
            return;
        const QString failed = Failed("report_dates") + QLatin1Char('_') + QLatin1String(l.language);
        const auto windowsOver = [&] {
            int n = 0;
            for (const QRect& r : x.VisibleWindows())
                n += r.height() >= 300 && r.height() < 850;
            return n;
        };
        Menu(l.reportsX, 3);  // Money Transactions Report
        const auto from = [&] { x.ClickChild(l.fromX, 276); };
        from();
        x.Keys({QStringLiteral("ctrl+a")});
        x.Type(QStringLiteral("01112026"));
        x.Keys({QStringLiteral("Tab")});
        EXPECT_FALSE(WaitFor([&] { return MessageShown(); }, 2000)) << (Shot(failed), "the eight digits were refused");
        Shot(QStringLiteral("report_dates_typed_%1").arg(QLatin1String(l.language)));
        x.Keys({QStringLiteral("Return")});  // OK
        EXPECT_TRUE(WaitFor([&] { return windowsOver() > 0; }, 15000)) << (Shot(failed), "OK printed nothing");
        x.Keys({QStringLiteral("Escape")});
        WaitFor([&] { return windowsOver() == 0; }, 5000);
        x.FocusMainWindow();

        // A date that cannot be read: said once on leaving the box, then once by OK.
        from();
        x.Keys({QStringLiteral("ctrl+a")});
        x.Type(QStringLiteral("0929"));
        x.Keys({QStringLiteral("Tab")});
        EXPECT_TRUE(AnswerMessage()) << (Shot(failed), "leaving a box without a date said nothing");
        EXPECT_FALSE(WaitFor([&] { return MessageShown(); }, 1500)) << (Shot(failed), "said twice");
        from();
        x.Keys({QStringLiteral("Return")});  // OK
        EXPECT_TRUE(AnswerMessage()) << (Shot(failed), "OK said nothing of the date");
        EXPECT_FALSE(WaitFor([&] { return MessageShown(); }, 1500)) << (Shot(failed), "OK said it twice");
        // Typed again: nothing interrupts the typing, and OK prints.
        from();
        x.Keys({QStringLiteral("ctrl+a")});
        x.Type(QStringLiteral("1/11/2026"));
        EXPECT_FALSE(MessageShown()) << (Shot(failed), "a message came while typing");
        x.Keys({QStringLiteral("Return")});
        EXPECT_TRUE(WaitFor([&] { return windowsOver() > 0; }, 15000)) << (Shot(failed), "OK printed nothing");
        x.Keys({QStringLiteral("Escape")});
    }
}

// F7 on the tile of a contract without damages (1001 in English, 1002 in Arabic): the damages window opens
// wide enough for its grid's columns; Add, a description chosen from the cell's drop-down list (the new row
// stays), a cost typed and F2 store the damage.
TEST_P(ClerkKeysDay, TheDamagesWindowTakesADamageInBothLanguages)
{
    const struct {
        int gui;
        const char* language;
        int tileX, contract, addX, descriptionX, costX;
        const char* cost;
    } layouts[] = {{0, "en", 239, 1001, 434, 600, 835, "75"}, {1, "ar", 335, 1002, 836, 671, 445, "85"}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.language);
        EndClient();
        Start(l.gui);
        if (HasFatalFailure())
            return;
        const QString failed = Failed("damages") + QLatin1Char('_') + QLatin1String(l.language);
        x.ClickMain(l.tileX, 208);
        x.Keys({QStringLiteral("F7")});
        Pause(2500);
        x.ClickChild(l.addX, 214);  // Add
        Pause(700);
        x.ClickChild(l.descriptionX, 294);  // the description's drop-down list opens
        Pause(700);
        x.Keys({QStringLiteral("Down"), QStringLiteral("Return")});
        Pause(500);
        Shot(QStringLiteral("damages_description_chosen_%1").arg(QLatin1String(l.language)));
        x.ClickChild(l.costX, 294);
        Pause(300);
        x.Type(QString::fromLatin1(l.cost));
        x.Keys({QStringLiteral("F2")});
        EXPECT_TRUE(WaitFor([&] {
            return Query(QStringLiteral("SELECT count(*) FROM Damages WHERE Contract_id = %1 AND Cost = %2")
                             .arg(l.contract)
                             .arg(QLatin1String(l.cost)))
                       .value(0)
                       .value(0)
                       .toInt()
                   == 1;
        }, 10000)) << (Shot(failed), "the damage was not stored");
        Shot(QStringLiteral("damages_saved_%1").arg(QLatin1String(l.language)));
        while (MessageShown())
            AnswerMessage();
    }
}

// Actions > Cash Deposit and Cash Draw, in both languages, F10 (Print) before anything is saved: one message
// says to save first and no receipt is printed; the deposit saved, F10 prints it.
TEST_P(ClerkKeysDay, PrintOnAVoucherNeverSavedSaysSoAndPrintsNothing)
{
    const struct {
        int gui;
        const char* language;
        int actionsX;
    } layouts[] = {{0, "en", 254}, {1, "ar", 1025}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.language);
        EndClient();
        Start(l.gui);
        if (HasFatalFailure())
            return;
        const QString failed = Failed("print_unsaved") + QLatin1Char('_') + QLatin1String(l.language);
        const auto printWindows = [&] {
            int n = 0;
            for (const QRect& r : x.VisibleWindows())
                n += r.height() >= 300 && r.height() < 850;
            return n;
        };
        for (const int item : {4, 5}) {  // Cash Deposit, Cash Draw
            Menu(l.actionsX, item);
            x.Keys({QStringLiteral("F10")});
            EXPECT_TRUE(WaitFor([&] { return MessageShown(); }, 8000)) << (Shot(failed), "Print said nothing");
            Shot(QStringLiteral("print_unsaved_%1_%2_%3")
                     .arg(item == 4 ? QStringLiteral("deposit") : QStringLiteral("draw"), QLatin1String(l.language))
                     .arg(GetParam() ? QStringLiteral("wm") : QStringLiteral("bare")));
            EXPECT_TRUE(AnswerMessage()) << (Shot(failed), "the message did not go");
            EXPECT_FALSE(WaitFor([&] { return MessageShown() || printWindows() > 0; }, 2000))
                << (Shot(failed), "a receipt was printed, or a second message");
            x.Keys({QStringLiteral("Escape")});
            Pause(1000);
            while (MessageShown())
                AnswerMessage();
        }
    }
    // Saved, the deposit prints.
    Menu(1025, 4);
    x.Keys({QStringLiteral("Tab")});
    x.Type(QStringLiteral("31"));
    x.Keys({QStringLiteral("Tab")});
    x.Type(QStringLiteral("PRINTREM"));
    x.Keys({QStringLiteral("F2")});
    EXPECT_TRUE(WaitFor([&] { return !CashVoucher(3, "PRINTREM").isEmpty(); }, 15000)) << (Shot(Failed("print_saved")), "not stored");
    while (MessageShown())
        AnswerMessage();
    x.Keys({QStringLiteral("F10")});
    EXPECT_TRUE(WaitFor([&] {
        int n = 0;
        for (const QRect& r : x.VisibleWindows())
            n += r.height() >= 300 && r.height() < 850;
        return n > 0;
    }, 15000)) << (Shot(Failed("print_saved")), "the saved deposit did not print");
}

// Setup > Drivers List on the demo data, in both languages: Saad, an address typed, F2 stores the address
// with nothing said and no other box changed (the demo driver could not be saved, and its licence number
// took the ID number).
TEST_P(ClerkKeysDay, TheDemoDriverSavesWithAnAddressTyped)
{
    const struct {
        int gui;
        const char* language;
        int setupX, addressX, addressY;
        const char* address;
    } layouts[] = {{0, "en", 54, 1000, 250, "OLAYA1"}, {1, "ar", 1225, 280, 250, "OLAYA2"}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.language);
        EndClient();
        Start(l.gui);
        if (HasFatalFailure())
            return;
        const QString failed = Failed("driver") + QLatin1Char('_') + QLatin1String(l.language);
        Menu(l.setupX, 10);  // Drivers List
        Pause(1000);
        Shot(QStringLiteral("driver_opened_%1").arg(QLatin1String(l.language)));
        x.ClickChild(l.addressX, l.addressY);
        x.Keys({QStringLiteral("ctrl+a")});
        x.Type(QString::fromLatin1(l.address));
        x.Keys({QStringLiteral("F2")});
        EXPECT_FALSE(WaitFor([&] { return MessageShown(); }, 3000)) << (Shot(failed), "the save was refused");
        const auto row = [&] {
            const auto rows = Query(QStringLiteral("SELECT ifnull(Address, ''), ifnull(License_id, ''), Licensesource_id, "
                                                   "ifnull(ID_number, '') FROM Drivers WHERE Item_id = 1"));
            return rows.isEmpty() ? QVariantList() : rows[0];
        };
        EXPECT_TRUE(WaitFor([&] { return row().value(0).toString() == QLatin1String(l.address); }, 10000))
            << (Shot(failed), "the address was not stored");
        Shot(QStringLiteral("driver_saved_%1").arg(QLatin1String(l.language)));
        EXPECT_EQ(row().value(1).toString(), QStringLiteral("LC-5501"));
        EXPECT_EQ(row().value(2).toInt(), 1);
        EXPECT_EQ(row().value(3).toString(), QStringLiteral("DR-1"));
        while (MessageShown())
            AnswerMessage();
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ClerkKeysDay, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "openbox" : "bare"; });

} // namespace Real_Keyboard_Clerk_Day_test
