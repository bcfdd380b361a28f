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
    const TUserRights admin = Clerk({}, TableRights::AccountFlags);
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
    // A lock is its holder's: another user's goes only once it is stale.
    const TableRights::TVerdict lock = TableRights::CheckWrite(clerk, u"OpenedSynchForm", TWrite::Delete);
    EXPECT_TRUE(TableRights::MayWriteRow(clerk, lock, 7));
    EXPECT_FALSE(TableRights::MayWriteRow(clerk, lock, 2));
    EXPECT_TRUE(TableRights::MayWriteRow(clerk, lock, 2, true));
    EXPECT_FALSE(TableRights::MayWriteRow(clerk, TableRights::CheckWrite(clerk, u"OpenedSynchForm", TWrite::Update), 2, true));
}

// A lock's stamp by the server's clock: stale two minutes after it was
// stamped, across an hour, a day and a year; a stamp a user writes is the
// server's minute now or the one before (read a moment earlier).
TEST(TableRights, ALocksStampIsJudgedByTheServersClock)
{
    const QDateTime now(QDate(2025, 1, 1), QTime(0, 0, 30));
    const struct {
        QVariant date, time;
        bool stale, current;
    } cases[] = {
        {20250101, 0, false, true},      {20241231, 2359, false, true}, {20241231, 2358, true, false},
        {20250101, 1, false, false},     {20991231, 0, false, false},   {QVariant(), 0, true, false},
        {0, 0, true, false},             {20250101, QVariant(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.date.toString(), c.time.toString()).toStdString());
        EXPECT_EQ(TableRights::IsStaleStamp(c.date, c.time, now), c.stale);
        EXPECT_EQ(TableRights::IsCurrentStamp(c.date, c.time, now), c.current);
    }
}

// A row's number is the administrator's to change, whatever right the table's
// window gives; the rest of the row stays the window's.
TEST(TableRights, ANumberIsChangedByTheAdministratorAlone)
{
    const TUserRights customers = Clerk({Screen("Customers_List", true, true, true, true)});
    const TUserRights admin = Clerk({}, TableRights::CanEditPerm);
    const TableRights::TVerdict number = TableRights::CheckWrite(customers, u"Customers", TWrite::Update, u"Item_id");
    EXPECT_FALSE(number.Allowed);
    EXPECT_TRUE(number.Number);
    EXPECT_TRUE(TableRights::RefusalText(number, false).contains(QStringLiteral("number"))) << TableRights::RefusalText(number, false).toStdString();
    EXPECT_TRUE(TableRights::CheckWrite(customers, u"Customers", TWrite::Update, u"Name_e").Allowed);
    EXPECT_TRUE(TableRights::CheckWrite(admin, u"Customers", TWrite::Update, u"Item_id").Allowed);
    // Every table of the rules that numbers its rows names its number.
    for (const TableRights::TTableRules& t : TableRights::Tables())
        for (const QString& n : t.numbers)
            EXPECT_TRUE(TableRights::IsNumber(t.table.toLower(), n.toUpper())) << t.table.toStdString();
}

// Why an account stays, whoever deletes it: the one rule CanDeleteUser
// answers and every write keeps.
TEST(TableRights, AGroupWithUsersAndTheLastAdministratorStay)
{
    using TableRights::TKept;
    const struct {
        TableRights::TAccountFacts facts;
        TKept why;
    } cases[] = {
        {{{0, 0}, 1, 3, 1}, TKept::GroupHasUsers},  {{{0, 4095}, 0, 3, 1}, TKept::No},
        {{{1, 16}, 0, 3, 0}, TKept::LastRightsHolder}, {{{1, 16}, 0, 3, 1}, TKept::No},
        {{{1, 0}, 0, 0, 1}, TKept::LastUser},        {{{1, 0}, 0, 2, 0}, TKept::No},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TableRights::WhyKept(c.facts), c.why);
    for (const TKept why : {TKept::GroupHasUsers, TKept::LastUser, TKept::LastRightsHolder, TKept::NoSuchGroup}) {
        EXPECT_FALSE(TableRights::KeptText(why, false).isEmpty());
        EXPECT_FALSE(TableRights::KeptText(why, true).isEmpty());
    }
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
// in the language asked for, by the captions the clerk sees (the screen's
// window, not its internal key nor the table's name).
TEST(TableRights, TheRefusalNamesTheMissingRightInEitherLanguage)
{
    const TUserRights clerk = Clerk({Screen("Customers_List", true, false, false, false)});
    const TableRights::TVerdict v = TableRights::CheckWrite(clerk, u"Customers", TWrite::Delete);
    EXPECT_EQ(TableRights::RefusalText(v, false),
              QStringLiteral("You do not have the right to delete rows of \"Customers list\": it needs the right \"Delete\" of "
                             "the screen \"Customers list\"."));
    EXPECT_EQ(TableRights::RefusalText(v, true),
              QStringLiteral("ليس لديك الصلاحية لحذف سجلات من «بيانات العملاء»: يلزم صلاحية «حذف» في شاشة «بيانات العملاء»."));
    const TableRights::TVerdict firm = TableRights::CheckMethod(clerk, u"TUserSecurity.SaveFirmInfo");
    EXPECT_EQ(TableRights::RefusalText(firm, false),
              QStringLiteral("You do not have the right to call TUserSecurity.SaveFirmInfo: this is the administrator's alone."));
    // A column of a customer (the phone) is named by the customers' window in Arabic, no internal key in it.
    const TableRights::TVerdict phone = TableRights::CheckWrite(clerk, u"Customers", TWrite::Update, u"Phone");
    const QString arabic = TableRights::RefusalText(phone, true);
    for (const char* key : {"Phone", "Customers", "Customers_List", "Error"})
        EXPECT_FALSE(arabic.contains(QLatin1String(key))) << arabic.toStdString();
    EXPECT_TRUE(arabic.contains(QStringLiteral("«بيانات العملاء»"))) << arabic.toStdString();
    // Every screen the rules name has its caption in both languages.
    for (const QString& screen : TableRights::Screens()) {
        EXPECT_NE(TableRights::ScreenCaption(screen, false), screen) << screen.toStdString();
        EXPECT_NE(TableRights::ScreenCaption(screen, true), screen) << screen.toStdString();
    }
    // The flags by their captions.
    const TableRights::TVerdict log = TableRights::CheckWrite(clerk, u"secLog", TWrite::Delete);
    EXPECT_EQ(TableRights::RefusalText(log, true),
              QStringLiteral("ليس لديك الصلاحية لحذف سجلات من «سجل المستخدمين»: يلزم صلاحية الإدارة «رؤية سجل مستخدم»."));
}

// One table of the six flags: the bits, the record's members and the wire
// string all follow it.
TEST(TableRights, TheSixFlagsAreOneTable)
{
    ASSERT_EQ(TableRights::AdminFlagCount, 6);
    int all = 0;
    for (int i = 0; i < TableRights::AdminFlagCount; ++i) {
        const TableRights::TAdminFlag& f = TableRights::AdminFlags[i];
        EXPECT_EQ(int(f.Flag), 1 << i);
        all |= f.Flag;
        // Each flag alone encodes to its bit and decodes to its member alone.
        TzSecUserInfo info;
        DecodeAdminFlags(f.Flag, info);
        EXPECT_TRUE(info.secUser.*f.Member);
        EXPECT_EQ(EncodeAdminFlags(info), int(f.Flag));
        QString identity, screens;
        EncodeUserRights(info, {}, identity, screens);
        QStringList fields = identity.split(u'|');
        ASSERT_EQ(fields.size(), 9);
        for (int j = 0; j < TableRights::AdminFlagCount; ++j)
            EXPECT_EQ(fields.at(3 + j), i == j ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }
    EXPECT_EQ(all, 63);
    TzSecUserInfo admins;
    DecodeAdminFlags(4095, admins);
    EXPECT_EQ(EncodeAdminFlags(admins), 63);
}

// A voucher is judged by the window of its own kind: Add, Edit, Delete of that
// kind's screen, never another kind's.
TEST(TableRights, AVoucherIsJudgedByItsOwnKindsWindow)
{
    using TableRights::TVoucherWrite;
    const auto only = [](const char* screen, bool add, bool edit, bool del) {
        // The first entry of a key decides: the held one comes first.
        return Clerk({Screen(screen, true, add, edit, del), Screen("Voucher_Collect", true, false, false, false),
                      Screen("Voucher_Outlay", true, false, false, false), Screen("Voucher_Adjust", true, false, false, false),
                      Screen("Cash_Deposit", true, false, false, false), Screen("Cash_Draw", true, false, false, false),
                      Screen("GrVouchers_List", true, false, false, false)});
    };
    const struct {
        const char* screen;
        int type;
    } kinds[] = {{"Voucher_Collect", 0}, {"Voucher_Outlay", 1}, {"Voucher_Adjust", 2}, {"Cash_Deposit", 3}, {"Cash_Draw", 4}};
    for (const auto& holder : kinds)
        for (const auto& voucher : kinds) {
            SCOPED_TRACE(std::string(holder.screen) + " on type " + std::to_string(voucher.type));
            const bool own = holder.type == voucher.type;
            EXPECT_EQ(TableRights::CheckVoucher(only(holder.screen, true, false, false), voucher.type, TVoucherWrite::Add).Allowed, own);
            EXPECT_FALSE(TableRights::CheckVoucher(only(holder.screen, true, false, false), voucher.type, TVoucherWrite::Edit).Allowed);
            EXPECT_EQ(TableRights::CheckVoucher(only(holder.screen, false, true, false), voucher.type, TVoucherWrite::Edit).Allowed, own);
            EXPECT_EQ(TableRights::CheckVoucher(only(holder.screen, false, false, true), voucher.type, TVoucherWrite::Delete).Allowed, own);
            EXPECT_FALSE(TableRights::CheckVoucher(only(holder.screen, false, true, false), voucher.type, TVoucherWrite::Delete).Allowed);
            EXPECT_EQ(TableRights::CheckMethod(only(holder.screen, false, true, false), u"TMethodAdmin.PostVoucherChange", voucher.type)
                          .Allowed,
                      own);
            EXPECT_EQ(TableRights::CheckMethod(only(holder.screen, false, false, true), u"TMethodAdmin.DeleteVoucher", voucher.type)
                          .Allowed,
                      own);
        }
    // The group collect adds collect vouchers; the insurance kinds and unknown ones are the administrator's.
    EXPECT_TRUE(TableRights::CheckVoucher(only("GrVouchers_List", true, false, false), 0, TVoucherWrite::Add).Allowed);
    EXPECT_FALSE(TableRights::CheckVoucher(only("GrVouchers_List", true, false, false), 3, TVoucherWrite::Add).Allowed);
    // ... and holds and posts them (its save's steps), changing none.
    EXPECT_TRUE(TableRights::CheckMethod(only("GrVouchers_List", true, false, false), u"TMethodAdmin.HoldVoucherPostings", 0).Allowed);
    EXPECT_FALSE(TableRights::CheckMethod(only("GrVouchers_List", true, false, false), u"TMethodAdmin.HoldVoucherPostings", 1).Allowed);
    EXPECT_FALSE(TableRights::CheckVoucher(only("GrVouchers_List", true, false, false), 0, TVoucherWrite::Edit).Allowed);
    for (int type : {5, 6, 7, 8, 9, 10, 11, -1})
        EXPECT_FALSE(TableRights::CheckVoucher(Clerk({}), type, TVoucherWrite::Add).Allowed) << type;
    EXPECT_TRUE(TableRights::CheckVoucher(Clerk({}, TableRights::CanEditPerm), 5, TVoucherWrite::Add).Allowed);
    // Without a logged-in user nothing is held, although its screen list is empty.
    EXPECT_FALSE(TableRights::CheckVoucher(TUserRights{0, 0, {}}, 0, TVoucherWrite::Add).Allowed);
}

// An account's flags are rights: without the flag to edit rights a user makes
// accounts only as the windows do and touches no administrator.
TEST(TableRights, AnAccountsFlagsNeedTheRightToEditRights)
{
    using TableRights::TAccountRow;
    const TUserRights adder = Clerk({}, TableRights::CanAddUser | TableRights::CanAddGroup | TableRights::CanDelUser);
    const TUserRights admin = Clerk({}, TableRights::AccountFlags);
    const struct {
        const char* what;
        TWrite write;
        TAccountRow old, now;
        std::optional<qint64> group;
        bool allowed;
    } cases[] = {
        {"a user with the group's flags", TWrite::Insert, {}, {3, 5}, 5, true},
        {"a user with more than the group's", TWrite::Insert, {}, {3, 31}, 5, false},
        {"a user with fewer than the group's", TWrite::Insert, {}, {3, 0}, 5, false},
        {"a user of the administrators' group", TWrite::Insert, {}, {1, 4095}, 4095, false},
        {"a user of no group", TWrite::Insert, {}, {77, 0}, std::nullopt, false},
        {"a group without flags", TWrite::Insert, {}, {0, 0}, std::nullopt, true},
        {"a group with flags", TWrite::Insert, {}, {0, 4095}, std::nullopt, false},
        {"a name changed", TWrite::Update, {3, 5}, {3, 5}, std::nullopt, true},
        {"flags changed", TWrite::Update, {3, 5}, {3, 21}, std::nullopt, false},
        {"a clerk deleted", TWrite::Delete, {3, 5}, {}, std::nullopt, true},
        {"an administrator deleted", TWrite::Delete, {1, 4095}, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TableRights::TVerdict v = TableRights::CheckAccountWrite(adder, c.write, c.old, c.now, c.group);
        EXPECT_EQ(v.Allowed, c.allowed);
        if (!v.Allowed) {
            EXPECT_TRUE(TableRights::RefusalText(v, false).contains(QStringLiteral("\"Edit permissions\"")));
            EXPECT_TRUE(TableRights::RefusalText(v, true).contains(QStringLiteral("«تعديل الصلاحيات»")));
        }
        EXPECT_TRUE(TableRights::CheckAccountWrite(admin, c.write, c.old, c.now, c.group).Allowed);
    }
    // The flag of the kind of account binds the administrator too.
    const TUserRights editor = Clerk({}, TableRights::CanEditPerm);
    EXPECT_FALSE(TableRights::CheckAccountWrite(editor, TWrite::Insert, {}, {3, 5}, 5).Allowed);
    EXPECT_FALSE(TableRights::CheckAccountWrite(editor, TWrite::Delete, {3, 5}, {}, std::nullopt).Allowed);
    EXPECT_TRUE(TableRights::CheckAccountWrite(editor, TWrite::Update, {3, 5}, {3, 31}, std::nullopt).Allowed);
}

} // namespace Table_Rights_test
