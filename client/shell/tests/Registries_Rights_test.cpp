// The registries of screens, commands and hot keys, and the rights check.
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "Table_Rights.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace Registries_Rights_test {

class Recorder : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        return false;
    }
    QStringList texts;
};

class Registries : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearClientRegistries();
        RegisterClientRegistries();
        SetApplicationBiDiMode(bdLeftToRight);
        CurrentUserRights.clear();
    }
    void TearDown() override { SetApplicationBiDiMode(bdLeftToRight); }
    Recorder messages;
    ScopedMessagePresenter scope{&messages};
};

TEST_F(Registries, HoldTheFixedTablesInTheirOrderOnce)
{
    RegisterClientRegistries();  // a second call adds nothing
    const qsizetype screens = ScreenList().size();
    RegisterClientRegistries();
    ASSERT_EQ(ScreenList().size(), screens);
    ASSERT_GT(ScreenList().size(), 35);
    ASSERT_EQ(ProcedureList().size(), 39);
    EXPECT_EQ(ScreenList().first().Key, QStringLiteral("VehicleTypes_List"));
    EXPECT_EQ(ScreenList().at(28).Key, QStringLiteral("Branches_Allowed"));
    EXPECT_EQ(ScreenList().at(29).Key, QStringLiteral("Branches_Allowed"));
    EXPECT_EQ(ScreenList().at(34).Key, QStringLiteral("Credit_Cards"));
    EXPECT_EQ(ProcedureList().first().Name, QStringLiteral("VehicleTypesList"));
    EXPECT_EQ(ProcedureList().at(21).Name, QStringLiteral("PrintRep420"));
    EXPECT_EQ(ProcedureList().last().Name, QStringLiteral("PrintRep431"));
    for (const ProcListItemRec& rec : ProcedureList())
        EXPECT_FALSE(rec.Available) << rec.Name.toStdString();
}

// Every screen a window asks a right of is registered after the fixed 35, so
// that the rights editors list it and an office can withhold it; a window's
// caption in both languages.
TEST_F(Registries, EveryScreenAWindowAsksARightOfIsRegistered)
{
    const char* const asked[] = {
        // The administration, the board, the fleet's and the money windows.
        "Group_Sec", "Group_Details", "User_Details", "User_Log", "Branches_Allowed", "ApplyDesktopSettings",
        "Contracts_List", "Contract_Edit", "Check_IN", "Vehicle_Failures", "Vehicle_Failures_History",
        "Voucher_Collect", "Voucher_Outlay", "Voucher_Adjust", "GrVouchers_List", "Cash_Deposit", "Cash_Draw",
        "Cash_Book",
        // The prints (and their designs).
        "Rep_401", "Rep_402", "Rep_403", "Rep_404", "Rep_405", "Rep_406", "Rep_407", "Rep_408", "Rep_411", "Rep_420",
        "Rep_421", "Rep_431", "Rep_432", "Rep_441", "Rep_442", "Rep_443", "Rep_444", "Rep_445", "Rep_Generic", "Jobs"};
    QStringList keys;
    for (const TScreen_List& s : ScreenList())
        keys << s.Key;
    for (const char* key : asked) {
        const qsizetype at = keys.indexOf(QString::fromLatin1(key));
        EXPECT_GE(at, 0) << key;
        if (at < 0)
            continue;
        EXPECT_FALSE(ScreenList().at(at).ScreenNameE.trimmed().isEmpty()) << key;
        EXPECT_FALSE(ScreenList().at(at).ScreenNameA.trimmed().isEmpty()) << key;
    }
    // The windows' screens follow the fixed table, in the order of their windows.
    EXPECT_EQ(keys.indexOf(QStringLiteral("User_Log")), 35);
    EXPECT_LT(keys.indexOf(QStringLiteral("Contracts_List")), keys.indexOf(QStringLiteral("Voucher_Collect")));
    EXPECT_EQ(ScreenCaption(QStringLiteral("Voucher_Collect")), QStringLiteral("Credits advise"));
    SetApplicationBiDiMode(bdRightToLeft);
    EXPECT_EQ(ScreenCaption(QStringLiteral("Cash_Deposit")), QStringLiteral("إيداع نقدي بالصندوق"));
    EXPECT_EQ(ScreenCaption(QStringLiteral("Voucher_Adjust")), QStringLiteral("  سند تسوية"));
}

TEST_F(Registries, ScreenCaptionsFollowTheLanguageAndKeepTheirBlanks)
{
    EXPECT_EQ(ScreenCaption(QStringLiteral("Branches_Allowed")), QStringLiteral("Allowed Branches"));
    EXPECT_EQ(ScreenCaption(QStringLiteral("Unknown_Screen")), QString());
    EXPECT_EQ(ScreenCaption(QStringLiteral("branches_allowed")), QString());  // keys are exact
    SetApplicationBiDiMode(bdRightToLeft);
    EXPECT_EQ(ScreenCaption(QStringLiteral("Branches_List")), QStringLiteral("  بيانات الفروع "));
    EXPECT_EQ(ScreenCaption(QStringLiteral("Branches_Allowed")), QStringLiteral(" الفروع المتاحة للمستخدمين "));
}

// The server's refusals name a screen by the caption its window registers:
// the same words (without the blanks that only place them), in both languages.
TEST_F(Registries, TheRefusalsNameTheRegisteredScreensByTheirCaptions)
{
    int checked = 0;
    for (const TableRights::TScreenCaption& c : TableRights::ScreenCaptions()) {
        const QString key = QString::fromLatin1(c.Key);
        SetApplicationBiDiMode(bdLeftToRight);
        const QString english = ScreenCaption(key);
        if (english.isEmpty())
            continue;  // a window of the fleet, which registers no screen
        EXPECT_EQ(TableRights::ScreenCaption(key, false), english.trimmed()) << c.Key;
        SetApplicationBiDiMode(bdRightToLeft);
        EXPECT_EQ(TableRights::ScreenCaption(key, true), ScreenCaption(key).trimmed()) << c.Key;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

TEST_F(Registries, RunProcedureMatchesNamesIgnoringCaseAndReportsUnknownOnes)
{
    int runs = 0;
    RegisterProcedure(QStringLiteral("LicensesourcesList"), [&] { ++runs; });
    RunProcedure(QStringLiteral("LicenseSourcesList"));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(messages.texts.isEmpty());
    // The window took its command's place: the table keeps its size and order.
    EXPECT_EQ(ProcedureList().size(), 39);
    EXPECT_EQ(ProcedureList().at(4).Name, QStringLiteral("LicensesourcesList"));
    EXPECT_TRUE(ProcedureList().at(4).Available);

    RunProcedure(QStringLiteral("CashTransfer"));
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts.first(), QStringLiteral("The specified procedure [CashTransfer] not registered."));

    // A command whose window is not built yet says so.
    RunProcedure(QStringLiteral("CashBook"));
    ASSERT_EQ(messages.texts.size(), 2);
    EXPECT_TRUE(messages.texts.last().contains(QStringLiteral("not available")));

    // A new name is appended; a second registration of a built command too
    // (the first one keeps answering, as the registry always did).
    RegisterProcedure(QStringLiteral("Extra"), [&] { runs += 10; });
    RegisterProcedure(QStringLiteral("licensesourceslist"), [&] { runs += 100; });
    EXPECT_EQ(ProcedureList().size(), 41);
    RunProcedure(QStringLiteral("EXTRA"));
    RunProcedure(QStringLiteral("LicensesourcesList"));
    EXPECT_EQ(runs, 12);
}

TEST_F(Registries, HotKeysFindTheItemOfTheCurrentWindow)
{
    auto makeMenu = [](QWidget* owner, const char* name) {
        auto* menu = new QMenu(owner);
        QAction* a = menu->addAction(QStringLiteral("Open"));
        a->setObjectName(QString::fromLatin1(name));
        SetMenuItemShortCut(a, scCtrl | 'O');
        QAction* b = menu->addAction(QStringLiteral("Plain"));
        b->setObjectName(QStringLiteral("plainItem"));
        QMenu* sub = menu->addMenu(QStringLiteral("Sub"));
        QAction* c = sub->addAction(QStringLiteral("Deep"));
        c->setObjectName(QStringLiteral("deepItem"));
        SetMenuItemShortCut(c, scCtrl | 'D');
        return menu;
    };
    // Three boards in turn, each registering its menu: the lookup finds the
    // item of the current one.
    std::unique_ptr<QWidget> boards[3];
    for (auto& board : boards) {
        board = std::make_unique<QWidget>();
        RegisterBoardHotKeys(makeMenu(board.get(), "mOpen"));
        SetBoardHotKeyOwner(board.get());
    }
    EXPECT_EQ(BoardHotKeys().size(), 9);  // each board appends its top-level items
    QAction* found = FindBoardMenuItemByShortCut(scCtrl | 'O');
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->parent()->parent(), boards[2].get());
    // Sub-menu items are not registered; unknown keys find nothing.
    EXPECT_EQ(FindBoardMenuItemByShortCut(scCtrl | 'D'), nullptr);
    EXPECT_EQ(FindBoardMenuItemByShortCut(scAlt | 'Q'), nullptr);
    // A window that no longer has the item: nothing.
    boards[2].reset();
    EXPECT_EQ(FindBoardMenuItemByShortCut(scCtrl | 'O'), nullptr);

    QWidget main;
    QMenu* menu = makeMenu(&main, "mEndProgram");
    RegisterMainHotKeys(menu);
    SetMainHotKeyOwner(&main);
    EXPECT_EQ(FindMainMenuItemByShortCut(scCtrl | 'O'), menu->actions().first());
    EXPECT_EQ(MenuItemShortCut(menu->actions().first()), scCtrl | 'O');
}

// ---------------------------------------------------------------------------

struct RightCase {
    const char* screen;
    const char* right;
    bool expected;
};

TEST_F(Registries, HasPrivilegeReadsTheFirstEntryOfAScreen)
{
    TzSecUserInfo user;
    DecodeUserRights(QStringLiteral("12|bob|3|TRUE|FALSE|FALSE|FALSE|FALSE|TRUE"),
                     QStringLiteral("Vehicles_List|TRUE|FALSE|true|FALSE|Vehicles_List|FALSE|TRUE|TRUE|TRUE"), user);
    EXPECT_EQ(user.User_id, 12);
    EXPECT_EQ(user.User_name, QStringLiteral("bob"));
    EXPECT_EQ(user.Parent_ID, 3);
    EXPECT_EQ(EncodeAdminFlags(user), 33);
    ASSERT_EQ(CurrentUserRights.size(), 2);
    EXPECT_EQ(CurrentUserRights.first().ScreenNameE, QStringLiteral("Vehicles list"));
    EXPECT_EQ(CurrentUserRights.first().ScreenNameA, QStringLiteral("Vehicles list"));
    const RightCase cases[] = {
        {"Vehicles_List", "Open", true},   {"Vehicles_List", "Add", false},   {"Vehicles_List", "Edit", true},
        {"Vehicles_List", "Delete", false}, {"Vehicles_List", "open", false}, {"Vehicles_List", "View", false},
        {"Contracts_List", "Open", true},  {"Contracts_List", "Delete", true}, {"vehicles_list", "Add", true},
    };
    for (const RightCase& c : cases)
        EXPECT_EQ(HasPrivilege(QString::fromLatin1(c.screen), QString::fromLatin1(c.right)), c.expected)
            << c.screen << " / " << c.right;
}

TEST_F(Registries, AnEmptyRightsTextGrantsEveryRegisteredScreen)
{
    TzSecUserInfo user;
    DecodeUserRights(QStringLiteral("5|amal|1|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE"), QString(), user);
    ASSERT_EQ(CurrentUserRights.size(), ScreenList().size());
    EXPECT_EQ(CurrentUserRights.at(29).ScreenKey, QStringLiteral("Branches_Allowed"));  // listed twice
    EXPECT_EQ(CurrentUserRights.at(29).ScreenNameE, QStringLiteral("Branch Select"));
    EXPECT_EQ(CurrentUserRights.at(29).ScreenNameA, QStringLiteral("  اختيار فرع "));
    for (const TzSecUsersFormPreviliges& r : CurrentUserRights)
        for (const char* right : {"Open", "Add", "Edit", "Delete"})
            EXPECT_TRUE(HasPrivilege(r.ScreenKey, QString::fromLatin1(right)));

    // A trailing "|" adds no empty entry; an unregistered key has no caption.
    DecodeUserRights(QStringLiteral("5|amal|1"), QStringLiteral("Rep_499|TRUE|TRUE|FALSE|TRUE|"), user);
    ASSERT_EQ(CurrentUserRights.size(), 1);
    EXPECT_EQ(CurrentUserRights.first().ScreenNameE, QString());
    EXPECT_FALSE(HasPrivilege(QStringLiteral("Rep_499"), QStringLiteral("Edit")));
}

}  // namespace Registries_Rights_test
