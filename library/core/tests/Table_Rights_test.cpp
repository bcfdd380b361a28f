// The rights table as both programs read it: the one rule of a screen right,
// the judgement of writes and methods, and the refusal's text. (Every rule
// against the live server over the wire: server/tests/Table_Rights_Wire_test.)
#include "Table_Rights.h"
#include "Wire_Methods.h"

#include <gtest/gtest.h>

namespace Table_Rights_test {

using TableRights::TUserRights;
using TableRights::TWrite;

TzSecUsersFormPreviliges Screen(const char* key, bool open, bool add, bool edit, bool del)
{
    TzSecUsersFormPreviliges r;
    r.ScreenKey = QString::fromLatin1(key);
    r.CanOperate = open;
    r.CanAdd = add;
    r.CanEdit = edit;
    r.CanDel = del;
    return r;
}

TUserRights Clerk(QList<TzSecUsersFormPreviliges> screens, int flags = 0)
{
    return TUserRights{7, flags, std::move(screens)};
}

// The workstation's rule, which the server applies unchanged: the first entry
// with the exact key decides, an unlisted screen is allowed, a right spelt
// otherwise is refused.
TEST(TableRights, AScreenRightIsReadAsTheWorkstationReadsIt)
{
    const QList<TzSecUsersFormPreviliges> rights = {Screen("Vehicles_List", true, false, true, false),
                                                    Screen("Vehicles_List", false, true, false, true)};
    const struct {
        const char* screen;
        const char* right;
        bool held;
    } cases[] = {
        {"Vehicles_List", "Open", true},   {"Vehicles_List", "Add", false}, {"Vehicles_List", "Edit", true},
        {"Vehicles_List", "Delete", false}, {"Vehicles_List", "open", false}, {"Vehicles_List", "Run", false},
        {"vehicles_list", "Open", true},   {"Contracts_List", "Delete", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.right);
        EXPECT_EQ(TableRights::HasScreenRight(rights, QString::fromLatin1(c.screen), QString::fromLatin1(c.right)), c.held);
    }
    // No rights of one's own: every screen, every right.
    EXPECT_TRUE(TableRights::HasScreenRight({}, u"Customers_List", u"Delete"));
}

TEST(TableRights, EveryRuleReadsAndEveryWriteMethodIsInTheCatalogue)
{
    ASSERT_FALSE(TableRights::Rules().isEmpty());
    for (const TableRights::TRule& r : TableRights::Rules()) {
        SCOPED_TRACE(r.table.toStdString());
        EXPECT_FALSE(r.grants.isEmpty());
        for (const TableRights::TGrant& g : r.grants) {
            if (g.kind == TableRights::TGrant::Kind::Own) {
                EXPECT_NE(TableRights::UserTable(r.table), nullptr) << "\"own\" rows need the table's user column";
            }
        }
    }
    for (const TableRights::TMethodRule& m : TableRights::MethodRules())
        EXPECT_NE(WireMethods::Find(m.method), nullptr) << m.method.toStdString();
}

// A write is judged by the rules of its table and kind (an update by its
// column): any one grant allows it; none is the administrator's.
TEST(TableRights, AWriteNeedsOneGrantOfItsRulesAndTheAdministratorMayAll)
{
    const TUserRights none = Clerk({Screen("Customers_List", true, false, false, false),
                                    Screen("Vehicles_List", true, false, false, false),
                                    Screen("Contract_Edit", false, false, false, false),
                                    Screen("Check_IN", false, false, false, false),
                                    Screen("Contracts_List", false, false, false, false)});
    const TUserRights deleter = Clerk({Screen("Customers_List", true, false, false, true)});
    const TUserRights contracts = Clerk({Screen("Vehicles_List", true, false, false, false)});
    const TUserRights admin = Clerk({Screen("Customers_List", false, false, false, false)}, TableRights::CanEditPerm);
    const struct {
        const char* name;
        const TUserRights& user;
        const char* table;
        TWrite write;
        const char* column;
        bool allowed;
    } cases[] = {
        {"a listed screen without its right", none, "Customers", TWrite::Delete, "", false},
        {"the screen's right", deleter, "Customers", TWrite::Delete, "", true},
        {"the table's name in any case", deleter, "CUSTOMERS", TWrite::Delete, "", true},
        {"another right of the screen", deleter, "Customers", TWrite::Insert, "", false},
        {"a write no window makes", deleter, "Vouchers", TWrite::Delete, "", false},
        {"a table without rules", deleter, "Cust_ledger", TWrite::Update, "", false},
        {"a status from the board's menu", none, "Vehicles", TWrite::Update, "Status_id", true},
        {"a plate needs the vehicles' list", none, "Vehicles", TWrite::Update, "Plate_id", false},
        {"the contract sets the running contract", contracts, "Vehicles", TWrite::Update, "Contract_id", true},
        {"not without a contract's right", none, "Vehicles", TWrite::Update, "Contract_id", false},
        {"a contract's totals are the server's", none, "Contracts_a", TWrite::Update, "TotalCost", false},
        {"the administrator", admin, "Vouchers", TWrite::Delete, "", true},
        {"the administrator, a listed screen", admin, "Customers", TWrite::Delete, "", true},
        {"nobody logged in", TUserRights{}, "OpenedSynchForm", TWrite::Delete, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TableRights::TVerdict v = TableRights::CheckWrite(c.user, QString::fromLatin1(c.table), c.write,
                                                                QString::fromLatin1(c.column));
        EXPECT_EQ(v.Allowed, c.allowed);
        EXPECT_FALSE(v.OwnRowsOnly);
    }
}

// "own": everybody writes their own rows; the system's (user 0) and other
// users' rows are the administrator's.
TEST(TableRights, OwnRowsAreTheUsersAndTheRestTheAdministrators)
{
    const TUserRights clerk = Clerk({});
    const TUserRights admin = Clerk({}, TableRights::CanEditPerm);
    const TableRights::TVerdict v = TableRights::CheckWrite(clerk, u"Settings", TWrite::Update);
    EXPECT_TRUE(v.Allowed);
    EXPECT_TRUE(v.OwnRowsOnly);
    EXPECT_TRUE(TableRights::MayWriteRow(clerk, v, 7));
    EXPECT_FALSE(TableRights::MayWriteRow(clerk, v, 2));
    EXPECT_FALSE(TableRights::MayWriteRow(clerk, v, 0));
    EXPECT_TRUE(TableRights::MayWriteRow(clerk, v, QVariant()));  // the table's constraints decide
    const TableRights::TVerdict a = TableRights::CheckWrite(admin, u"Settings", TWrite::Update);
    EXPECT_FALSE(a.OwnRowsOnly);
    EXPECT_TRUE(TableRights::MayWriteRow(admin, a, 0));
    // A lock of anybody's goes when it is stale.
    const TableRights::TVerdict lock = TableRights::CheckWrite(clerk, u"OpenedSynchForm", TWrite::Delete);
    EXPECT_TRUE(TableRights::MayWriteRow(clerk, lock, 2));
}

TEST(TableRights, MethodsThatWriteNeedTheirRule)
{
    const TUserRights clerk = Clerk({Screen("Contract_Edit", false, false, false, false)});
    EXPECT_TRUE(TableRights::CheckMethod(clerk, u"TMethodAdmin.DLookup").Allowed);  // no rule: writes nothing
    EXPECT_FALSE(TableRights::CheckMethod(clerk, u"TUserSecurity.SaveFirmInfo").Allowed);
    EXPECT_FALSE(TableRights::CheckMethod(clerk, u"TUserSecurity.OverrideChildrenPremissions").Allowed);
    EXPECT_TRUE(TableRights::CheckMethod(Clerk({}, TableRights::CanEditPerm), u"TUserSecurity.SaveFirmInfo").Allowed);
    // A bare amount on a ledger is the administrator's; the windows post a
    // document's change through its hold and post, by the document's rights.
    EXPECT_FALSE(TableRights::CheckMethod(clerk, u"TMethodAdmin.UpdateCustLedger").Allowed);
    EXPECT_FALSE(TableRights::CheckMethod(clerk, u"TMethodAdmin.UpdateCashLedger").Allowed);
    EXPECT_TRUE(TableRights::CheckMethod(clerk, u"TMethodAdmin.PostContractChange").Allowed);  // Check_IN unlisted
    const TUserRights noPostings = Clerk({Screen("Contract_Edit", false, false, false, false),
                                          Screen("Check_IN", false, false, false, false)});
    EXPECT_TRUE(TableRights::CheckMethod(noPostings, u"TMethodAdmin.PostVoucherChange").Allowed);  // the vouchers'
    EXPECT_TRUE(TableRights::CheckMethod(Clerk({}, TableRights::CanEditPerm), u"TMethodAdmin.UpdateCustLedger").Allowed);
}

// The refusal names what was asked and the right that would have allowed it,
// in the language asked for.
TEST(TableRights, TheRefusalNamesTheMissingRightInEitherLanguage)
{
    const TUserRights clerk = Clerk({Screen("Customers_List", true, false, false, false)});
    const TableRights::TVerdict v = TableRights::CheckWrite(clerk, u"Customers", TWrite::Delete);
    EXPECT_EQ(TableRights::RefusalText(v, false),
              QStringLiteral("You do not have the right to delete rows of Customers: it needs the right \"Delete\" of "
                             "the screen Customers_List."));
    EXPECT_EQ(TableRights::RefusalText(v, true),
              QStringLiteral("ليس لديك الصلاحية لـحذف سجلات من Customers: يلزم صلاحية «حذف» في شاشة Customers_List."));
    const TableRights::TVerdict firm = TableRights::CheckMethod(clerk, u"TUserSecurity.SaveFirmInfo");
    EXPECT_EQ(TableRights::RefusalText(firm, false),
              QStringLiteral("You do not have the right to call TUserSecurity.SaveFirmInfo: this is the administrator's alone."));
    const TableRights::TVerdict plate = TableRights::CheckWrite(Clerk({Screen("Vehicles_List", true, false, false, false)}),
                                                                u"Vehicles", TWrite::Update, u"Plate_id");
    EXPECT_TRUE(TableRights::RefusalText(plate, false).startsWith(QStringLiteral("You do not have the right to change Plate_id of Vehicles")));
}

} // namespace Table_Rights_test
