// An office's clerks made through the administration windows with real keys (the workstation of the build
// on the demo fleet under an X server of its own, with a window manager and without one, keys sent by
// xdotool): the rights editor lists the money and fleet windows, so that a cashier who only collects and a
// clerk who only looks can be made; each of them logs in and does the day's work the rights allow, and
// what they do not allow is refused.
#include "XKeyboardTestSupport.h"

#include "Common_Types_Registries.h"

#include <gtest/gtest.h>

namespace Real_Keyboard_Rights_test {

using XKeyboardTestSupport::Pause;
using XKeyboardTestSupport::WaitFor;

// A right of a screen, as the editor's grid has its columns (Operate, Add, Edit, Delete: 1 to 4).
struct TGrant {
    const char* screen;
    int column;
};

class ClerkKeysRights : public XKeyboardTestSupport::DemoWorkstation, public ::testing::WithParamInterface<bool> {
protected:
    bool WindowManager() const override { return GetParam(); }

    QString Failed() const { return QStringLiteral("clerk_rights_failed_%1").arg(GetParam() ? 1 : 0); }
    bool WaitForFocus(const QString& name, int ms = 10000) const
    {
        return WaitFor([&] { return x.FocusName().startsWith(name); }, ms);
    }
    // The message shown now taken away with Enter; false when none came.
    bool AnswerMessage(const char* title)
    {
        if (!WaitForFocus(QString::fromLatin1(title), 8000))
            return false;
        x.Keys({QStringLiteral("Return")});
        return WaitFor([&] { return !x.FocusName().startsWith(QLatin1String(title)); }, 5000);
    }
    int Count(const QString& sql) const
    {
        const auto rows = Query(sql);
        return rows.isEmpty() ? -1 : rows[0].value(0).toInt();
    }

    // Administration > Users and security, Task > Add user on the administrators' group: the user's name
    // and password, no administration flag, every screen right off but the grants (OperateAll: every
    // screen's Open on), saved.
    void MakeUser(const QString& name, const QString& password, const QList<TGrant>& grants, bool operateAll)
    {
        Menu(458, 1);
        Pause(2000);
        x.Keys({QStringLiteral("Return")});  // Task
        Pause(700);
        x.Keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});  // Add user
        ASSERT_TRUE(WaitForFocus(QStringLiteral("User details"))) << (Shot(Failed()), "the user's window did not open");
        RegisterClientRegistries();
        QStringList keys;
        for (const TScreen_List& s : ScreenList())
            keys << s.Key;
        const auto tabs = [&](int n) {
            for (int i = 0; i < n; ++i)
                x.Keys({QStringLiteral("Tab")});
        };
        // From the name past the password, its confirmation, phone, e-mail and expiry to the six flags.
        tabs(6);
        for (int flag = 0; flag < 6; ++flag) {
            x.Keys({QStringLiteral("space")});
            tabs(1);
        }
        // The "all" boxes: a tick gives every screen the right, a second click takes it from every one.
        for (int all = 0; all < 4; ++all) {
            x.Keys({QStringLiteral("space")});
            if (!(all == 0 && operateAll))
                x.Keys({QStringLiteral("space")});
            tabs(1);
        }
        for (const TGrant& g : grants) {
            const int row = int(keys.indexOf(QString::fromLatin1(g.screen)));
            EXPECT_GE(row, 0) << "the rights editor does not list " << g.screen;
            if (row < 0)
                continue;
            x.Keys({QStringLiteral("ctrl+Home")});
            for (int i = 0; i < row; ++i)
                x.Keys({QStringLiteral("Down")});
            for (int i = 0; i < g.column; ++i)
                x.Keys({QStringLiteral("Right")});
            x.Keys({QStringLiteral("space")});
        }
        Shot(QStringLiteral("rights_editor_%1").arg(name));
        // Past Cancel round to the name: typed last, so that Save belongs to the account's boxes.
        tabs(2);
        x.Type(name);
        tabs(1);
        x.Type(password);
        tabs(1);
        x.Type(password);
        for (int i = 0; i < 4; ++i)
            x.Keys({QStringLiteral("shift+Tab")});
        x.Keys({QStringLiteral("space")});  // Save
        ASSERT_TRUE(WaitFor([&] { return MainHasFocus(); }, 15000)) << (Shot(Failed()), "the user was not saved");
        EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM secUsers WHERE User_name = '%1'").arg(name)), 1);
    }

    // Actions > Contracts, the list filtered to one contract (its number typed into the first box).
    void ContractsListOn(int contract)
    {
        Menu(254, 1);
        Pause(2000);
        x.Type(QString::number(contract));
        Pause(1000);
    }
    int Vouchers(int type, int contract) const
    {
        return Count(QStringLiteral("SELECT count(*) FROM Vouchers WHERE Voucher_type = %1 AND Contract_id = %2").arg(type).arg(contract));
    }
};

// The administrator makes a cashier who only collects (the collect voucher's Open and Add, and the contracts'
// list to reach it) and a clerk who only looks (every screen's Open). The cashier collects from contract
// 1009 (more than it owes); a cash deposit, the outlay of what was paid too much and the list's Delete are
// refused. The clerk who looks opens the list and the receipt, and neither changes nor deletes anything.
TEST_P(ClerkKeysRights, AClerkMadeInTheWindowsHasExactlyTheRightsGivenThere)
{
    const QString login = StartBuiltClient(0);
    ASSERT_TRUE(login.isEmpty()) << (Shot(Failed()), qPrintable(login));
    const QString cashierPassword = QStringLiteral("Cash-1234"), viewerPassword = QStringLiteral("Look-1234");
    MakeUser(QStringLiteral("cashier"), cashierPassword,
             {{"Voucher_Collect", 1}, {"Voucher_Collect", 2}, {"Contracts_List", 1}}, false);
    if (HasFatalFailure())
        return;
    MakeUser(QStringLiteral("viewer"), viewerPassword, {}, true);
    if (HasFatalFailure())
        return;
    EndClient();

    // The cashier.
    ASSERT_TRUE(StartBuiltClient(0, QStringLiteral("cashier"), cashierPassword).isEmpty()) << (Shot(Failed()), "the cashier did not log in");
    ContractsListOn(1009);
    x.Keys({QStringLiteral("F8")});  // Payment: the contract owes, a collect voucher
    ASSERT_TRUE(WaitForFocus(QStringLiteral("Credits advise"))) << (Shot(Failed()), "the cashier cannot collect");
    x.Keys({QStringLiteral("Tab")});  // from the date to the amount
    x.Type(QStringLiteral("2000"));
    x.Keys({QStringLiteral("F2")});
    EXPECT_TRUE(WaitFor([&] { return Vouchers(0, 1009) == 1; }, 15000)) << (Shot(Failed()), "the collect was not stored");
    x.Keys({QStringLiteral("Escape")});
    ASSERT_TRUE(WaitFor([&] { return MainHasFocus(); }, 5000)) << (Shot(Failed()), "the voucher stays");
    // Paid too much: Payment now opens the outlay, which the cashier may not.
    Pause(1000);
    x.Keys({QStringLiteral("F8")});
    Pause(2000);
    EXPECT_TRUE(MainHasFocus()) << (Shot(Failed()), "the outlay opened for the cashier: ") << qPrintable(x.FocusName());
    EXPECT_EQ(Vouchers(1, 1009), 0);
    // The list's Delete.
    x.Keys({QStringLiteral("ctrl+Delete")});
    EXPECT_TRUE(AnswerMessage("Error")) << (Shot(Failed()), "the cashier's Delete was not refused");
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM Contracts_a WHERE Contract_id = 1009")), 1);
    x.Keys({QStringLiteral("Escape")});
    Pause(1000);
    // Actions > Cash Deposit opens nothing.
    const int deposits = Count(QStringLiteral("SELECT count(*) FROM Vouchers WHERE Voucher_type = 3"));
    Menu(254, 4);
    Pause(2000);
    x.Keys({QStringLiteral("Tab")});  // from the date to the amount, had it opened
    x.Type(QStringLiteral("250"));
    x.Keys({QStringLiteral("F2")});
    Pause(2000);
    Shot(QStringLiteral("rights_cashier_deposit"));
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM Vouchers WHERE Voucher_type = 3")), deposits)
        << (Shot(Failed()), "the cashier saved a cash deposit");
    EndClient();

    // The clerk who looks: the list and the contract's receipt open; a changed amount is not stored, and
    // Delete is refused.
    ASSERT_TRUE(StartBuiltClient(0, QStringLiteral("viewer"), viewerPassword).isEmpty()) << (Shot(Failed()), "the viewer did not log in");
    const auto stored = [&] {
        return Query(QStringLiteral("SELECT Credits FROM Vouchers WHERE Voucher_type = 0 AND Contract_id = 1009")).value(0).value(0).toString();
    };
    const QString before = stored();
    ContractsListOn(1009);
    x.Keys({QStringLiteral("ctrl+Delete")});
    EXPECT_TRUE(AnswerMessage("Error")) << (Shot(Failed()), "the viewer's Delete was not refused");
    x.Keys({QStringLiteral("Escape")});
    Pause(1000);
    ContractsListOn(1001);
    x.Keys({QStringLiteral("F8")});  // the contract's receipt
    ASSERT_TRUE(WaitForFocus(QStringLiteral("Credits advise"))) << (Shot(Failed()), "the viewer cannot see the receipt");
    x.Keys({QStringLiteral("Tab")});
    x.Type(QStringLiteral("1"));
    x.Keys({QStringLiteral("F2")});
    EXPECT_TRUE(AnswerMessage("Error")) << (Shot(Failed()), "the viewer's change was not refused");
    Shot(QStringLiteral("rights_viewer_refused"));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM Vouchers WHERE Voucher_type = 0 AND Contract_id = 1001 AND Credits = 1000")), 1)
        << "the viewer changed the receipt";
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ClerkKeysRights, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "openbox" : "bare"; });

} // namespace Real_Keyboard_Rights_test
