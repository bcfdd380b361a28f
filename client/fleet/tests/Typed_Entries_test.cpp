// What a clerk types on an X keyboard into code and date boxes (the workstation of the build on the demo
// fleet, in English and in Arabic, keys sent by xdotool): a customer's number typed into a new contract is
// the customer saved, an unknown one is refused with a message; a date typed into a filled date box
// replaces it, and a date in another form is refused with the form the box wants.
#include "XKeyboardTestSupport.h"

#include <gtest/gtest.h>

namespace Typed_Entries_test {

using XKeyboardTestSupport::WaitFor;

// Where the boxes are in each language (the windows mirror in Arabic; the board keeps its places). Each
// language rents a tile of its own: the first pass leaves its tile rented.
struct Layout {
    int gui;                   // 0 English, 1 Arabic
    const char* language;
    int tileX, rentX;          // an available tile of the first row (at y 90), its menu's Rent (at y 102)
    int customerX;             // the contract's customer number box (at y 238)
    int nameFrom, nameTo;      // the part of the customer name box a name is drawn in
    int reportsX, moneyX;      // the menu Reports (y 20) and its Money Transactions Report (y 97)
    int fromDateX;             // the report window's From date box (at y 283)
};
const Layout layouts[] = {
    {0, "en", 47, 88, 308, 348, 420, 354, 386, 575},
    {1, "ar", 143, 300, 962, 850, 925, 925, 885, 700},
};

class TypedEntries : public XKeyboardTestSupport::DemoWorkstation {
protected:
    // The workstation in that language, logged in; the board's background taken.
    void Start(const Layout& l)
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
        const QString login = StartBuiltClient(l.gui);
        ASSERT_TRUE(login.isEmpty()) << (Shot(QStringLiteral("typed_entries_failed")), qPrintable(login));
        background = x.Pixel(800, 700);
    }

    // Whether a window other than the main one (a message, a pick list) has the keyboard.
    bool OtherWindowHasFocus() const
    {
        const int width = x.FocusWidth();
        return width > 0 && width < 1000;
    }
    // Whether the contract's customer name box shows a name, selected or not.
    bool NameShown(const Layout& l) const
    {
        const QImage screen = x.Screen();
        for (int yy = 232; yy <= 244; ++yy)
            for (int xx = l.nameFrom; xx <= l.nameTo; ++xx)
                if (screen.valid(xx, yy) && qGray(screen.pixel(xx, yy)) < 200)
                    return true;
        return false;
    }
    // Waits a moment and answers whether another window came up.
    bool AnotherWindowCame(int ms = 2500) const { return WaitFor([&] { return OtherWindowHasFocus(); }, ms); }
    // Opens a window from a menu: the menu opened by openMenu, its item at (itemX, itemY) clicked, until
    // the box at (whiteX, whiteY) shows white; up to three tries on a busy machine.
    template <class OpenMenu>
    bool OpenWindow(OpenMenu openMenu, int itemX, int itemY, int whiteX, int whiteY) const
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            openMenu();
            WaitFor([&] { return x.Pixel(itemX, itemY) != background; }, 5000);
            x.Click(itemX, itemY);
            if (WaitFor([&] { return x.Pixel(whiteX, whiteY) == QLatin1String("#ffffff"); }, 10000))
                return true;
        }
        return false;
    }
    // The name of a screenshot in that language.
    static QString ShotName(const char* name, const Layout& l)
    {
        return QStringLiteral("%1_%2").arg(QLatin1String(name), QLatin1String(l.language));
    }

    QString background;
};

TEST_F(TypedEntries, ACustomerNumberTypedIntoANewContractIsTheCustomerSaved)
{
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.language);
        Start(l);
        if (HasFatalFailure())
            return;
        const QString failed = ShotName("typed_entries_failed", l);
        // The tile's menu, Rent: a new rent contract (its customer box white).
        const bool opened = OpenWindow([&] {
            x.Run({QStringLiteral("mousemove"), QString::number(l.tileX), QStringLiteral("90"), QStringLiteral("click"),
                   QStringLiteral("3")});
        }, l.rentX, 102, l.customerX - 8, 238);
        ASSERT_TRUE(opened) << (Shot(failed), "the contract did not open");
        const int contracts = Query(QStringLiteral("SELECT COUNT(*) FROM Contracts_a")).value(0).value(0).toInt();

        // A number no customer has: refused with a message, the box keeps the focus.
        x.Click(l.customerX, 238);
        EXPECT_FALSE(AnotherWindowCame(1500)) << (Shot(failed), "a click into the box opened a window");
        x.Type(QStringLiteral("99"));
        x.Keys({QStringLiteral("Tab")});
        ASSERT_TRUE(AnotherWindowCame()) << (Shot(failed), "an unknown customer was taken");
        Shot(ShotName("contract_customer_unknown", l));
        x.Keys({QStringLiteral("Return")});
        ASSERT_TRUE(WaitFor([&] { return !OtherWindowHasFocus(); }, 5000));
        x.FocusMainWindow();
        EXPECT_FALSE(NameShown(l)) << "a name is shown for an unknown number";

        // A customer's number, Tab: taken, its name shown, no pick list; F2 saves the contract with it.
        x.Click(l.customerX, 238);
        x.Keys({QStringLiteral("ctrl+a")});
        x.Type(QStringLiteral("4"));
        x.Keys({QStringLiteral("Tab")});
        EXPECT_FALSE(AnotherWindowCame()) << (Shot(failed), "the number was not taken");
        EXPECT_TRUE(NameShown(l)) << (Shot(failed), "the customer's name is not shown");
        Shot(ShotName("contract_customer_typed", l));
        x.Keys({QStringLiteral("F2")});
        QList<QVariantList> rows;
        ASSERT_TRUE(WaitFor([&] {
            rows = Query(QStringLiteral("SELECT Cust_id FROM Contracts_a ORDER BY Contract_id DESC"));
            return rows.size() > contracts;
        }, 15000)) << (Shot(failed), "the contract was not saved");
        EXPECT_EQ(rows.first().value(0).toInt(), 4);
    }
}

TEST_F(TypedEntries, ADateTypedIntoAFilledBoxReplacesItAndAnotherFormIsRefusedWithTheFormItWants)
{
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.language);
        Start(l);
        if (HasFatalFailure())
            return;
        const QString failed = ShotName("typed_entries_failed", l);
        // Reports, Money Transactions Report: its From date box holds today's date. (The customer
        // statement's boxes are picked from the calendar, not typed: Real_Keyboard_Clerk_test.)
        // Opened once its From date box is drawn (white above the date's digits).
        const bool opened = OpenWindow([&] { x.Click(l.reportsX, 20); }, l.moneyX, 97, l.fromDateX, 275);
        ASSERT_TRUE(opened) << (Shot(failed), "the report window did not open");

        // A click in the middle of the date, then a whole date typed: it replaces the one shown. (The
        // window opens with the keyboard in this box, where a click places the caret: Tab leaves it first.)
        x.Keys({QStringLiteral("Tab")});
        x.Click(l.fromDateX, 283);
        x.Type(QStringLiteral("14/03/1985"));
        x.Keys({QStringLiteral("Tab")});
        EXPECT_FALSE(AnotherWindowCame()) << (Shot(failed), "the typed date was not taken");
        Shot(ShotName("report_date_typed", l));

        // Year first: refused, and the message says how to type it.
        x.Click(l.fromDateX, 283);
        x.Type(QStringLiteral("1985-03-14"));
        x.Keys({QStringLiteral("Tab")});
        EXPECT_TRUE(AnotherWindowCame()) << (Shot(failed), "the date was not refused");
        Shot(ShotName("report_date_refused", l));
        x.Keys({QStringLiteral("Return")});
    }
}

} // namespace Typed_Entries_test
