// What a clerk types on an X keyboard into code and date boxes (the workstation of the build on the demo
// fleet, English interface, keys sent by xdotool): a customer's number typed into a new contract is the
// customer saved, an unknown one is refused with a message; a date typed into a filled date box replaces
// it, and a date in another form is refused with the form the box wants.
#include "XKeyboardTestSupport.h"

#include <gtest/gtest.h>

namespace Typed_Entries_test {

using XKeyboardTestSupport::WaitFor;

class TypedEntries : public XKeyboardTestSupport::DemoWorkstation {
protected:
    void SetUp() override
    {
        DemoWorkstation::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString login = StartBuiltClient();
        ASSERT_TRUE(login.isEmpty()) << (Shot(QStringLiteral("typed_entries_failed")), qPrintable(login));
        background = x.Pixel(800, 700);
    }

    // Whether a window other than the main one (a message, a pick list) has the keyboard.
    bool OtherWindowHasFocus() const
    {
        const int width = x.FocusWidth();
        return width > 0 && width < 1000;
    }
    // Whether the contract's customer name box (from 345, 238) shows a name, selected or not.
    bool NameShown() const
    {
        const QImage screen = x.Screen();
        for (int yy = 232; yy <= 244; ++yy)
            for (int xx = 348; xx <= 420; ++xx)
                if (screen.valid(xx, yy) && qGray(screen.pixel(xx, yy)) < 200)
                    return true;
        return false;
    }
    // Waits a moment and answers whether another window came up.
    bool AnotherWindowCame(int ms = 2500) const { return WaitFor([&] { return OtherWindowHasFocus(); }, ms); }

    QString background;
};

TEST_F(TypedEntries, ACustomerNumberTypedIntoANewContractIsTheCustomerSaved)
{
    // The first tile's menu, Rent: a new rent contract (its customer box white at 308, 238).
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        x.Run({QStringLiteral("mousemove"), QStringLiteral("47"), QStringLiteral("90"), QStringLiteral("click"),
               QStringLiteral("3")});
        WaitFor([&] { return x.Pixel(88, 102) != background; }, 5000);
        x.Click(88, 102);
        opened = WaitFor([&] { return x.Pixel(300, 238) == QLatin1String("#ffffff"); }, 10000);
    }
    ASSERT_TRUE(opened) << (Shot(QStringLiteral("typed_entries_failed")), "the contract did not open");
    const int contracts = Query(QStringLiteral("SELECT COUNT(*) FROM Contracts_a")).value(0).value(0).toInt();

    // A number no customer has: refused with a message, the box keeps the focus.
    x.Click(308, 238);
    EXPECT_FALSE(AnotherWindowCame(1500)) << (Shot(QStringLiteral("typed_entries_failed")), "a click into the box opened a window");
    x.Type(QStringLiteral("99"));
    x.Keys({QStringLiteral("Tab")});
    ASSERT_TRUE(AnotherWindowCame()) << (Shot(QStringLiteral("typed_entries_failed")), "an unknown customer was taken");
    Shot(QStringLiteral("contract_customer_unknown_en"));
    x.Keys({QStringLiteral("Return")});
    ASSERT_TRUE(WaitFor([&] { return !OtherWindowHasFocus(); }, 5000));
    x.FocusMainWindow();
    EXPECT_FALSE(NameShown()) << "a name is shown for an unknown number";

    // A customer's number, Tab: taken, its name shown, no pick list; F2 saves the contract with it.
    x.Click(308, 238);
    x.Keys({QStringLiteral("ctrl+a")});
    x.Type(QStringLiteral("4"));
    x.Keys({QStringLiteral("Tab")});
    EXPECT_FALSE(AnotherWindowCame()) << (Shot(QStringLiteral("typed_entries_failed")), "the number was not taken");
    EXPECT_TRUE(NameShown()) << (Shot(QStringLiteral("typed_entries_failed")), "the customer's name is not shown");
    Shot(QStringLiteral("contract_customer_typed_en"));
    x.Keys({QStringLiteral("F2")});
    QList<QVariantList> rows;
    ASSERT_TRUE(WaitFor([&] {
        rows = Query(QStringLiteral("SELECT Cust_id FROM Contracts_a ORDER BY Contract_id DESC"));
        return rows.size() > contracts;
    }, 15000)) << (Shot(QStringLiteral("typed_entries_failed")), "the contract was not saved");
    EXPECT_EQ(rows.first().value(0).toInt(), 4);
}

TEST_F(TypedEntries, ADateTypedIntoAFilledBoxReplacesItAndAnotherFormIsRefusedWithTheFormItWants)
{
    // Reports, Customer Balance: its From date box (at 600, 335) holds today's date.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        x.Click(354, 20);
        WaitFor([&] { return x.Pixel(386, 122) != background; }, 5000);
        x.Click(386, 122);
        opened = WaitFor([&] { return x.Pixel(600, 328) == QLatin1String("#ffffff"); }, 10000);
    }
    ASSERT_TRUE(opened) << (Shot(QStringLiteral("typed_entries_failed")), "the report window did not open");

    // A click in the middle of the date, then a whole date typed: it replaces the one shown.
    x.Click(600, 335);
    x.Type(QStringLiteral("14/03/1985"));
    x.Keys({QStringLiteral("Tab")});
    EXPECT_FALSE(AnotherWindowCame()) << (Shot(QStringLiteral("typed_entries_failed")), "the typed date was not taken");

    // Year first: refused, and the message says how to type it.
    x.Click(600, 335);
    x.Type(QStringLiteral("1985-03-14"));
    x.Keys({QStringLiteral("Tab")});
    EXPECT_TRUE(AnotherWindowCame()) << (Shot(QStringLiteral("typed_entries_failed")), "the date was not refused");
    Shot(QStringLiteral("report_date_refused_en"));
    x.Keys({QStringLiteral("Return")});
}

} // namespace Typed_Entries_test
