#pragma once
// The rights each window test's user holds: exactly what the windows it
// drives need, so that every window is shown to work for a user given its
// rights and not only for the administrator (the server checks each write
// against the rights of the user who sends it).
//
// The fixtures (ClientTest, MainWindowTest, SecTest) give the test's user —
// the administrator's account of the test database, whose rows the demo data
// hangs on — the flags and the screen rights of its suite's row below, as the
// user editor stores them: a row per screen (every registered screen and
// every screen the rights table names), the listed ones with their rights,
// every other one with none. A suite without a row holds nothing at all.
//
//   {"ContractEdit", 0, "Contract_Edit:Open,Add,Edit,Delete"},

#include "InProcessServer.h"

#include "Common_Types_Registries.h"
#include "Table_Rights.h"

#include <gtest/gtest.h>

namespace WindowRights {

struct TNeeds {
    QString suite;    // the test suite (the fixture's class)
    int flags;        // administration flags (secUsers.Features)
    QString screens;  // "Screen:Open,Add,Edit,Delete …"; "*" every screen with every right
};

// The administrator's own: tests of the server link and of the data-access
// layer that prepare their data through it, not through a window.
inline constexpr int Administrator = 4095;
// The flags by name (the one table of them: TableRights::AdminFlags).
inline constexpr int AddGroup = TableRights::CanAddGroup, DelGroup = TableRights::CanDelGroup,
                     AddUser = TableRights::CanAddUser, DelUser = TableRights::CanDelUser,
                     EditPerm = TableRights::CanEditPerm, ViewLog = TableRights::CanViewUserLog;

inline const QList<TNeeds>& Table()
{
    // What a window of the fleet needs, put together per suite.
    static const QString board = QStringLiteral("ApplyDesktopSettings:Delete");
    static const QString contract = QStringLiteral("Contract_Edit:Open,Add,Edit,Delete");
    static const QString checkIn = QStringLiteral("Check_IN:Open");
    static const QString damages = QStringLiteral("Vehicle_Failures:Open,Add,Edit,Delete");
    static const QString history = QStringLiteral("Vehicle_Failures_History:Open,Add,Edit,Delete");
    static const QString contracts = QStringLiteral("Contracts_List:Open,Delete");
    // A voucher is added by its kind's Add, changed by its Edit, cancelled by its Delete.
    static const QString customerVouchers = QStringLiteral(
        "Voucher_Collect:Open,Add,Edit,Delete Voucher_Outlay:Open,Add,Edit,Delete Voucher_Adjust:Open,Add,Edit,Delete");
    static const QString money = customerVouchers + QStringLiteral(" Cash_Deposit:Open,Add,Edit,Delete "
                                                                   "Cash_Draw:Open,Add,Edit,Delete GrVouchers_List:Open,Add "
                                                                   "Cash_Book:Open");
    static const QString sp = QStringLiteral(" ");
    // Every print ("Open" on the reports' screens).
    static const QString prints = [] {
        RegisterClientRegistries();
        QStringList out;
        for (const TScreen_List& s : ScreenList())
            if (s.Key.startsWith(QLatin1String("Rep_4")))
                out << s.Key + QStringLiteral(":Open");
        return out.join(u' ');
    }();
    static const QString users = QStringLiteral("Group_Sec:Open Group_Details:Open,Edit User_Details:Open");
    const auto all = [](const char* screens) {
        QStringList out;
        for (const QString& key : QString::fromLatin1(screens).split(u' ', Qt::SkipEmptyParts))
            out << key + QStringLiteral(":Open,Add,Edit,Delete");
        return out.join(u' ');
    };
    static const QString codeTables = all("List_Colors Fuel_Types Licensesources_List Weights_List ID_Types List_Jobs "
                                          "List_Nationals List_Monthes Repair_Items Areas_List List_Conditions Credit_Cards");
    static const QString fleetDetail = all("VehicleTypes_List Boxes_List Refrigrators_List");
    static const QString parties = all("Owners_List Sponsors_List Drivers_List Customers_List");
    static const QString master = codeTables + QStringLiteral(" ") + fleetDetail + QStringLiteral(" ") + parties + QStringLiteral(" ")
                                  + all("Branches_List Tours_List Vehicle_Category Vehicles_List");
    // The office's day: every list and every fleet window, no administration.
    static const QString office = master + QStringLiteral(" ") + board + QStringLiteral(" ") + contract + QStringLiteral(" ")
                                  + checkIn + QStringLiteral(" ") + damages + QStringLiteral(" ") + history + QStringLiteral(" ")
                                  + money + QStringLiteral(" ") + contracts + QStringLiteral(" ") + prints;
    static const QList<TNeeds> table = {
        // The shell's own layers, tested on every kind of table: not windows.
        {QStringLiteral("DataAccessTest"), Administrator, QStringLiteral("*")},
        {QStringLiteral("SettingsStoreTest"), Administrator, QStringLiteral("*")},
        // The administration windows: the tree, the group and user dialogs and
        // what they save, the user log, the branches of users.
        {QStringLiteral("SecUsers"), AddGroup | AddUser | EditPerm, users},
        {QStringLiteral("SecTree"), AddGroup | DelGroup | AddUser | DelUser | EditPerm, users},
        {QStringLiteral("SecCancel"), AddGroup | AddUser | EditPerm, users},
        {QStringLiteral("SecLog"), AddUser | ViewLog, QStringLiteral("Group_Sec:Open Branches_Allowed:Open User_Log:Open,Delete")},
        {QStringLiteral("SecBranches"), AddUser, QStringLiteral("Branches_Allowed:Open")},
        // The fleet: the board, the contract with its legs, the check-in,
        // damages and maintenance, the money windows, the contracts' list.
        {QStringLiteral("BoardTest"), 0, board},
        {QStringLiteral("ContractEdit"), 0, contract},
        {QStringLiteral("ContractEdit.AMoveAndADeletionTakeBackTheDamagesToTheLastFraction"), 0, contract + sp + contracts},
        {QStringLiteral("ContractLegs"), 0, contract},
        {QStringLiteral("ContractScreens"), 0, contract},
        {QStringLiteral("ContractsList"), 0, contract + sp + contracts},
        {QStringLiteral("ContractsList.APaymentFromTheListShowsAtOnce"), 0, contract + sp + contracts + sp + customerVouchers},
        {QStringLiteral("CheckIn"), 0, checkIn + sp + damages},
        // The check-in of a workstation process whose Dues button opens the collect voucher.
        {QStringLiteral("CheckInKilled"), 0, checkIn + sp + damages + QStringLiteral(" Voucher_Collect:Open,Add")},
        {QStringLiteral("Failures"), 0, damages},
        // A save through the save runner: a damage with its posting, and no right over vehicles.
        {QStringLiteral("SaveRunner"), 0, damages},
        // A save that waits for the server, in each window that saves.
        {QStringLiteral("SavingState"), 0, contract + sp + checkIn + sp + damages + sp + history},
        {QStringLiteral("History"), 0, history},
        {QStringLiteral("CustomerVouchers"), 0, customerVouchers},
        {QStringLiteral("CashWindows"), 0, money},
        // The group collect with its window's rights alone (its shares are collect vouchers).
        {QStringLiteral("CashWindows.GroupCollectSpreadsOnePaymentOverTheDueContractsOldestFirst"), 0,
         QStringLiteral("GrVouchers_List:Open,Add")},
        {QStringLiteral("VoucherScreens"), 0, money},
        {QStringLiteral("AmountBoxes"), 0, money},
        {QStringLiteral("DateBoxes"), 0, money},
        {QStringLiteral("TimeBoxes"), 0, money},
        {QStringLiteral("CancelInMoneyWindows"), 0, money},
        {QStringLiteral("LedgerRebuild"), 0, contract + sp + checkIn + sp + damages + sp + money + sp + contracts},
        {QStringLiteral("WindowsOverTheBoard"), 0, board + sp + contract + sp + checkIn},
        // Saves that meet a damage another workstation saved meanwhile: the
        // editor, the check-in, the contracts list's deletion.
        {QStringLiteral("SaveRace"), 0, contract + sp + checkIn + sp + damages + sp + contracts},
        // The master data's windows.
        {QStringLiteral("CodeTableLists"), 0, codeTables},
        {QStringLiteral("ListScreenshots"), 0, codeTables},
        {QStringLiteral("Branches"), 0, all("Branches_List")},
        {QStringLiteral("Tours"), 0, all("Tours_List")},
        {QStringLiteral("VehicleClasses"), 0, all("Vehicle_Category")},
        {QStringLiteral("FleetDetailLists"), 0, fleetDetail},
        {QStringLiteral("PartyWindows"), 0, parties},
        {QStringLiteral("FleetPartyScreenshots"), 0, parties + sp + fleetDetail + sp + all("Vehicles_List")},
        {QStringLiteral("VehiclesWindow"), 0, all("Vehicles_List")},
        {QStringLiteral("CancelInMasterData"), 0, master},
        // The demo office's day through the main window's menus; its users and
        // groups are made by one who may edit rights.
        {QStringLiteral("MenuWindows"), 0, office},
        {QStringLiteral("MenuWindows.TheAdministrationWindowsAddAUserWithAPasswordAndAllowItABranch"),
         AddGroup | AddUser | EditPerm, office + sp + users + QStringLiteral(" Branches_Allowed:Open")},
        {QStringLiteral("MenuWindows.TheAdministrationWindowsAddAGroup"), AddGroup | AddUser | EditPerm, office + sp + users},
        // Windows reached through the main window after a real login.
        {QStringLiteral("ListsInMainWindow"), 0, master},
        {QStringLiteral("BoardWindow"), 0, board},
        {QStringLiteral("ContractWorkstation"), 0, contract + sp + contracts},
        {QStringLiteral("SecMenus"), AddUser, QStringLiteral("Group_Sec:Open Branches_Allowed:Open")},
        // The reports read; their windows that write are the fleet's.
        {QStringLiteral("GenericBrowser"), 0, QStringLiteral("Rep_Generic:Open Jobs:Open")},
        {QStringLiteral("Receipts"), 0, prints},
        {QStringLiteral("CustomerStatement"), 0, prints},
        {QStringLiteral("PickStatementDate"), 0, prints},
        {QStringLiteral("ContractDocuments"), 0, prints},
        {QStringLiteral("ContractMoney"), 0, prints},
        {QStringLiteral("MoneyReports"), 0, prints},
        {QStringLiteral("MasterListPrints"), 0, prints},
        {QStringLiteral("ReportScreenshots"), 0, prints},
        {QStringLiteral("DocumentPictures"), 0, prints},
        {QStringLiteral("ReportMenu"), 0, office},
    };
    return table;
}

// The row of the test ("Suite.Test"), else of its suite.
inline const TNeeds* Find(const QString& suite, const QString& test = QString())
{
    for (const TNeeds& n : Table())
        if (!test.isEmpty() && n.suite == suite + u'.' + test)
            return &n;
    for (const TNeeds& n : Table())
        if (suite == n.suite)
            return &n;
    return nullptr;
}

// Every screen a right can be stored for: the registered ones and the ones
// the rights table names (the fleet's windows ask for them too).
inline QStringList AllScreens()
{
    RegisterClientRegistries();
    QStringList keys;
    for (const TScreen_List& s : ScreenList())
        if (!keys.contains(s.Key))
            keys << s.Key;
    for (const QString& key : TableRights::Screens())
        if (!keys.contains(key))
            keys << key;
    return keys;
}

// The statements that give the user the row's rights (nullptr: none at all),
// as plain SQL, for a server in the test's process or a database file.
inline QStringList Statements(const TNeeds* needs, int userId)
{
    QStringList out{QStringLiteral("UPDATE secUsers SET Features = %1 WHERE User_id = %2").arg(needs ? needs->flags : 0).arg(userId),
                    QStringLiteral("DELETE FROM secUsersList WHERE User_id = %1").arg(userId)};
    const QString screens = needs ? needs->screens : QString();
    if (screens == QLatin1String("*"))
        return out;  // no rows: every screen
    const QStringList all = AllScreens();
    for (const QString& word : screens.split(u' ', Qt::SkipEmptyParts))
        EXPECT_TRUE(all.contains(word.section(u':', 0, 0))) << "no screen " << word.toStdString();
    int id = 0;
    for (const QString& key : all) {
        int features = 0;
        for (const QString& word : screens.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList parts = word.split(u':');
            if (parts.size() != 2 || parts[0] != key)
                continue;
            for (const QString& right : parts[1].split(u',', Qt::SkipEmptyParts))
                features |= right == u"Open" ? 1 : right == u"Add" ? 2 : right == u"Edit" ? 4 : right == u"Delete" ? 8 : 0;
        }
        out << QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (%1, %2, '%3', %4)")
                   .arg(userId)
                   .arg(++id)
                   .arg(key)
                   .arg(features);
    }
    return out;
}

// Gives the user (by default the administrator's account) the suite's rights
// (the current test's suite when none is named).
inline void Limit(ServerTestSupport::InProcessServer& server, QString suite = QString(),
                  int userId = ServerTestSupport::InProcessServer::AdminUserId)
{
    QString test;
    if (suite.isEmpty()) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        suite = QString::fromLatin1(info->test_suite_name());
        test = QString::fromLatin1(info->name());
    }
    for (const QString& sql : Statements(Find(suite, test), userId))
        server.Execute(sql);
}

} // namespace WindowRights
