#include "Table_Rights.h"

#include "Errors.h"
#include "Voucher_Types.h"

#include <QHash>
#include <QVariant>

namespace Table_RightsImpl {

using TableRights::TGrant;
using TableRights::TWrite;

// Groups of grants named once.
struct TGroupRow {
    const char* name;
    const char* grants;
};

const TGroupRow Groups[] = {
    // The windows whose saves change what a contract posts: the contract (its
    // legs too), a check-in, damages, a contract deleted.
    {"@contract-postings",
     "Contract_Edit:Open Contract_Edit:Add Contract_Edit:Edit Contract_Edit:Delete Check_IN:Open "
     "Vehicle_Failures:Add Vehicle_Failures:Edit Vehicle_Failures:Delete Contracts_List:Delete"},
    // The windows that save a voucher: the customer vouchers, the cash box's
    // deposits and draws (each voucher by its own kind's window: CheckVoucher),
    // a group collect's shares.
    {"@voucher-postings",
     "Voucher_Collect:Add Voucher_Collect:Edit Voucher_Outlay:Add Voucher_Outlay:Edit Voucher_Adjust:Add "
     "Voucher_Adjust:Edit Cash_Deposit:Add Cash_Deposit:Edit Cash_Draw:Add Cash_Draw:Edit GrVouchers_List:Add"},
    // The vehicle deleted from its list or from the board.
    {"@vehicle-deleted", "Vehicles_List:Delete ApplyDesktopSettings:Delete"},
};

// One row: a table, its kinds of write ("insert update delete"; an update may
// name its columns, "update(Status_id,Contract_id)"), and the grants of which
// one allows them. "Screen:*" stands for the screen's right of each kind: Add to insert,
// Edit to update, Delete to delete. What the rows say comes from what the
// windows send; a write no window makes has no row and is the administrator's.
struct TRow {
    const char* table;
    const char* writes;
    const char* grants;
};

const TRow Rows[] = {
    // The accounts: the administration flags decide, the guards of the
    // security tables row by row (a group or a user, an account that is gone).
    {"secUsers", "insert", "CanAddGroup CanAddUser"},
    {"secUsers", "update", "CanEditPerm"},
    {"secUsers", "delete", "CanDelGroup CanDelUser"},
    {"secUsersList", "insert update", "CanEditPerm"},
    {"secUsersList", "delete", "CanDelGroup CanDelUser"},  // with the account (the guards keep the others')
    {"secLog", "insert update delete", "CanViewUserLog"},
    {"SecFolderDoc", "insert update delete", "CanEditPerm"},
    {"Branch_user", "insert", "Branches_Allowed:Open"},
    {"Branch_user", "delete", "Branches_Allowed:Open CanDelUser"},  // and with a deleted user

    // Settings and options: a user's own rows; the system's and the others' are the administrator's.
    {"Settings", "insert update delete", "own"},
    {"Options", "insert update delete", "own"},

    // The master data, each table by the screen of its window.
    {"LColor", "insert update delete", "List_Colors:*"},
    {"LFuelType", "insert update delete", "Fuel_Types:*"},
    {"Licensesources", "insert update delete", "Licensesources_List:*"},
    {"Weights", "insert update delete", "Weights_List:*"},
    {"LIdType", "insert update delete", "ID_Types:*"},
    {"LJob", "insert update delete", "List_Jobs:*"},
    {"LNational", "insert update delete", "List_Nationals:*"},
    {"LMonth", "update", "List_Monthes:Edit"},  // twelve months: renamed, never added or deleted
    {"LRepair", "insert update delete", "Repair_Items:*"},
    {"Areas", "insert update delete", "Areas_List:*"},
    {"LCond", "insert update delete", "List_Conditions:*"},
    {"LCCard", "insert update delete", "Credit_Cards:*"},
    {"LMaker", "insert update delete", "VehicleTypes_List:*"},
    {"VehicleModels", "insert update delete", "VehicleTypes_List:*"},
    {"BoxesTypes", "insert update delete", "Boxes_List:*"},
    {"Boxes", "insert update delete", "Boxes_List:*"},
    {"LRefrigratorType", "insert update delete", "Refrigrators_List:*"},
    {"RefrigratorModels", "insert update delete", "Refrigrators_List:*"},
    {"LVehicleCategory", "insert update delete", "Vehicle_Category:*"},
    {"Branches", "insert update delete", "Branches_List:*"},
    {"Owners", "insert update delete", "Owners_List:*"},
    {"Sponsors", "insert update delete", "Sponsors_List:*"},
    {"Drivers", "insert update delete", "Drivers_List:*"},
    {"Customers", "insert update delete", "Customers_List:*"},
    {"Travels_price", "insert update delete", "Tours_List:*"},

    // The vehicles: their list; the board's menu sets a status, a contract,
    // a check-in and a contract deleted set the running contract and the
    // kilometres; the board or the list deletes a vehicle with its rows.
    {"Vehicles", "insert update delete", "Vehicles_List:*"},
    {"Vehicles", "update(Status_id)", "everyone"},
    {"Vehicles", "update(Contract_id,Current_km)", "Contract_Edit:Open Check_IN:Open Contracts_List:Delete"},
    {"Vehicles", "delete", "ApplyDesktopSettings:Delete"},
    // The board writes each vehicle's figures and each user's tile places as it builds.
    {"CurrentVehiclesInfo", "insert update", "everyone"},
    {"CurrentVehiclesInfo", "delete", "@vehicle-deleted"},
    {"UserVehicleLocation", "insert update", "own"},
    {"UserVehicleLocation", "delete", "@vehicle-deleted"},

    // Contracts, their legs and damages (a contract's totals are the server's:
    // whatever a statement writes there, the server sets them from the rows).
    {"Contracts_a", "insert", "Contract_Edit:Open"},
    {"Contracts_a", "update", "Contract_Edit:Open Check_IN:Open"},
    {"Contracts_a", "delete", "Contracts_List:Delete"},
    {"Contracts_b", "insert", "Contract_Edit:Add"},
    {"Contracts_b", "update", "Contract_Edit:Edit"},
    {"Contracts_b", "delete", "Contract_Edit:Delete Contracts_List:Delete"},
    {"Damages", "insert", "Vehicle_Failures:Add Vehicle_Failures_History:Add"},
    {"Damages", "update", "Vehicle_Failures:Edit Vehicle_Failures_History:Edit"},
    {"Damages", "delete", "Vehicle_Failures:Delete Vehicle_Failures_History:Delete Contracts_List:Delete"},

    // Vouchers: written by their windows, each row by the window of its own
    // kind (CheckVoucher; the server's row guards ask it for every row, before
    // and after the write); a voucher is deleted only through DeleteVoucher,
    // which takes its postings back.
    {"Vouchers", "insert", "Voucher_Collect:* Voucher_Outlay:* Voucher_Adjust:* Cash_Deposit:* Cash_Draw:* GrVouchers_List:Add"},
    {"Vouchers", "update", "Voucher_Collect:* Voucher_Outlay:* Voucher_Adjust:* Cash_Deposit:* Cash_Draw:*"},
    {"Vouchers", "update(Deleted)",
     "Voucher_Collect:Delete Voucher_Outlay:Delete Voucher_Adjust:Delete Cash_Deposit:Delete Cash_Draw:Delete"},
    {"GrVouchers", "insert", "GrVouchers_List:Add"},

    // Record locks: a user takes and refreshes their own (stamped with the
    // server's time: TTableRules::stamp); a window's lock goes as it closes,
    // and any user's next take clears the stale ones. Another user's live lock
    // is its holder's.
    {"OpenedSynchForm", "insert update", "own"},
    {"OpenedSynchForm", "delete", "own stale"},
};

// The typed methods that write the main database, and who may call them. No
// grants: the administrator's (no window calls them). Exec, DeleteRecord and
// ApplyUpdates are checked by the tables their statements write.
const TRow Methods[] = {
    // A bare amount posted to a ledger, with no document behind it: the
    // windows post through a document's hold and post below.
    {"TMethodAdmin.UpdateCustLedger", nullptr, ""},
    {"TMethodAdmin.UpdateCashLedger", nullptr, ""},
    // A save's change of what its stored document posts: the hold reads the
    // document, the post writes the ledgers, both by the rights of the
    // document's windows.
    {"TMethodAdmin.HoldContractPostings", nullptr, "@contract-postings"},
    {"TMethodAdmin.PostContractChange", nullptr, "@contract-postings"},
    {"TMethodAdmin.HoldVoucherPostings", nullptr, "@voucher-postings"},
    {"TMethodAdmin.PostVoucherChange", nullptr, "@voucher-postings"},
    {"TMethodAdmin.PostVoucherCashChange", nullptr, "@voucher-postings"},
    {"TMethodAdmin.DeleteVoucher", nullptr,
     "Voucher_Collect:Delete Voucher_Outlay:Delete Voucher_Adjust:Delete Cash_Deposit:Delete Cash_Draw:Delete"},
    {"TMethodAdmin.DeleteInsuranceVoucher", nullptr, ""},
    {"TMethodAdmin.RecalcCustLedger", nullptr, ""},
    {"TMethodAdmin.RecalcCashLedger", nullptr, ""},
    {"TMethodAdmin.DocCheckIn", nullptr, ""},
    {"TMethodAdmin.DocCheckIn_2", nullptr, ""},
    {"TMethodAdmin.DocDelete", nullptr, ""},
    {"TMethodAdmin.InsertBillA", nullptr, ""},
    {"TMethodAdmin.InsertBillB", nullptr, ""},
    {"TMethodAdmin.ReCalcBill", nullptr, ""},
    {"TMethodAdmin.AddToJournal", nullptr, ""},
    {"TMethodAdmin.PostAccountTransActions", nullptr, ""},
    // The firm's data, the application's options and the voucher footers.
    {"TUserSecurity.SaveFirmInfo", nullptr, ""},
    {"TUserSecurity.SaveAppSetupInfo", nullptr, ""},
    {"TUserSecurity.SaveVoucherFooter", nullptr, ""},
    // Changing rights.
    {"TUserSecurity.OverrideChildrenPremissions", nullptr, "CanEditPerm"},
    {"TUserSecurity.CopyUserPermitions", nullptr, "CanEditPerm"},
};

// The captions of the screens the rules name, as their windows show them:
// the refusals name a screen by what the clerk sees.
const TableRights::TScreenCaption Captions[] = {
    {"List_Colors", "Colors list", u"ألوان السيارات"},
    {"Fuel_Types", "Fuel Types list", u"أنواع الوقود"},
    {"Licensesources_List", "License sources list", u"مناطق استخراج التراخيص"},
    {"Weights_List", "Weights list", u"الحمولات"},
    {"ID_Types", "ID Types list", u"أنواع بطاقات الهوية"},
    {"List_Jobs", "Jobs list", u"الوظائف"},
    {"List_Nationals", "Nationals list", u"قوائم الجنسيات"},
    {"List_Monthes", "Monthes list", u"أسماء الشهور"},
    {"Repair_Items", "Failures list", u"أنواع الأعطال"},
    {"Areas_List", "Regions list", u"المناطق"},
    {"List_Conditions", "Conditions list", u"حالة السيارات"},
    {"Credit_Cards", "Credit Cards list", u"بطاقات الإئتمان"},
    {"VehicleTypes_List", "Vehicle Types list", u"أنواع السيارات"},
    {"Boxes_List", "Boxes list", u"صناديق السيارات"},
    {"Refrigrators_List", "Refrigrators list", u"أنواع أجهزة التبريد"},
    {"Vehicle_Category", "Vehicle Classes list", u"فئات السيارات"},
    {"Branches_List", "Branches list", u"بيانات الفروع"},
    {"Owners_List", "Owners list", u"بيانات الملاك"},
    {"Sponsors_List", "Sponsors list", u"بيانات الكفلاء"},
    {"Drivers_List", "Drivers list", u"بيانات السائقين"},
    {"Customers_List", "Customers list", u"بيانات العملاء"},
    {"Tours_List", "Tours list", u"أسعار الرحلات"},
    {"Vehicles_List", "Vehicles list", u"بيانات السيارات"},
    {"Branches_Allowed", "Allowed Branches", u"الفروع المتاحة للمستخدمين"},
    {"ApplyDesktopSettings", "Vehicles board", u"لوحة السيارات"},
    {"Contract_Edit", "Contract Details", u"بيانات العقد"},
    {"Check_IN", "Check IN", u"عودة سيارة"},
    {"Vehicle_Failures", "Vehicle Failures", u"تلفيات السيارة"},
    {"Vehicle_Failures_History", "Maintenance History", u"ملف الصيانة"},
    {"Contracts_List", "Contracts List", u"قائمة العقود"},
    {"Voucher_Collect", "Credits advise", u"سند قبض"},
    {"Voucher_Outlay", "Debits advise", u"سند صرف"},
    {"Voucher_Adjust", "Adjustment", u"سند تسوية"},
    {"Cash_Deposit", "Cash deposit", u"إيداع نقدي بالصندوق"},
    {"Cash_Draw", "Cash draw", u"سحب نقدي من الصندوق"},
    {"GrVouchers_List", "Grouping Vouchers", u"سندات القبض المجمعة"},
};

// The tables a refusal names by what they hold, where no screen's window
// writes them.
const struct {
    const char* table;
    const char* english;
    const char16_t* arabic;
} TableCaptions[] = {
    {"secUsers", "the users and groups", u"المستخدمين والمجموعات"},
    {"secUsersList", "the screen rights", u"صلاحيات الشاشات"},
    {"secLog", "the user log", u"سجل المستخدمين"},
    {"SecFolderDoc", "the document permissions", u"صلاحيات المستندات"},
    {"Settings", "the settings", u"الإعدادات"},
    {"Options", "the options", u"الخيارات"},
};

QString TableCaption(QStringView table, bool arabic)
{
    for (const auto& t : TableCaptions)
        if (table.compare(QLatin1String(t.table), Qt::CaseInsensitive) == 0)
            return arabic ? QString::fromUtf16(t.arabic) : QString::fromLatin1(t.english);
    return QString();
}

const QString& RightOf(TWrite write)
{
    static const QString add = QStringLiteral("Add"), edit = QStringLiteral("Edit"), del = QStringLiteral("Delete");
    switch (write) {
    case TWrite::Insert: return add;
    case TWrite::Update: return edit;
    case TWrite::Delete: break;
    }
    return del;
}

bool IsRight(QStringView word)
{
    return word == u"Open" || word == u"Add" || word == u"Edit" || word == u"Delete";
}

[[noreturn]] void Bad(const QString& what)
{
    throw Exception(QStringLiteral("The rights table: ") + what);
}

// The grants of a row's text; write: the kind, for "Screen:*".
QList<TGrant> ParseGrants(const QString& text, TWrite write)
{
    QList<TGrant> out;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (word.startsWith(u'@')) {
            bool found = false;
            for (const TGroupRow& g : Groups)
                if (word == QLatin1String(g.name)) {
                    out += ParseGrants(QString::fromLatin1(g.grants), write);
                    found = true;
                }
            if (!found)
                Bad(QStringLiteral("no group %1").arg(word));
            continue;
        }
        TGrant g;
        if (word == u"everyone") {
            g.kind = TGrant::Kind::Everyone;
        } else if (word == u"own") {
            g.kind = TGrant::Kind::Own;
        } else if (word == u"stale") {
            g.kind = TGrant::Kind::Stale;
        } else if (const qsizetype colon = word.indexOf(u':'); colon > 0) {
            g.kind = TGrant::Kind::Screen;
            g.screen = word.left(colon);
            g.right = word.mid(colon + 1);
            if (g.right == u"*")
                g.right = RightOf(write);
            if (!IsRight(g.right))
                Bad(QStringLiteral("%1 is not a screen right").arg(word));
        } else {
            g.kind = TGrant::Kind::Flag;
            for (const TableRights::TAdminFlag& f : TableRights::AdminFlags)
                if (word == QLatin1String(f.Name))
                    g.flag = f.Flag;
            if (g.flag == 0)
                Bad(QStringLiteral("%1 is not a grant").arg(word));
        }
        out << g;
    }
    return out;
}

QList<TableRights::TRule> ParseRules()
{
    QList<TableRights::TRule> out;
    for (const TRow& row : Rows) {
        for (const QString& word : QString::fromLatin1(row.writes).split(u' ', Qt::SkipEmptyParts)) {
            TableRights::TRule r;
            r.table = QString::fromLatin1(row.table);
            QString kind = word;
            if (const qsizetype paren = kind.indexOf(u'('); paren > 0) {
                if (!kind.endsWith(u')'))
                    Bad(QStringLiteral("%1: \"%2\" does not end with \")\"").arg(r.table, word));
                r.columns = kind.mid(paren + 1).chopped(1).split(u',', Qt::SkipEmptyParts);
                kind = kind.left(paren);
            }
            if (kind == u"insert")
                r.write = TWrite::Insert;
            else if (kind == u"update")
                r.write = TWrite::Update;
            else if (kind == u"delete")
                r.write = TWrite::Delete;
            else
                Bad(QStringLiteral("%1: \"%2\" is not a kind of write").arg(r.table, word));
            if (!r.columns.isEmpty() && r.write != TWrite::Update)
                Bad(QStringLiteral("%1: only an update names columns").arg(r.table));
            r.grants = ParseGrants(QString::fromLatin1(row.grants), r.write);
            out << r;
        }
    }
    return out;
}

// The rules of one table and kind of write, by the table's name in lower case.
using TIndex = QHash<QString, QList<const TableRights::TRule*>>;

QString Key(QStringView table, TWrite write)
{
    return table.toString().toLower() + u'/' + QString::number(int(write));
}

const TIndex& Index()
{
    static const TIndex index = [] {
        TIndex i;
        for (const TableRights::TRule& r : TableRights::Rules())
            i[Key(r.table, r.write)].append(&r);
        return i;
    }();
    return index;
}

QString WriteWords(TWrite write, bool arabic)
{
    switch (write) {
    case TWrite::Insert: return arabic ? QStringLiteral("إضافة سجلات إلى") : QStringLiteral("add rows to");
    case TWrite::Update: return arabic ? QStringLiteral("تعديل سجلات") : QStringLiteral("change rows of");
    case TWrite::Delete: break;
    }
    return arabic ? QStringLiteral("حذف سجلات من") : QStringLiteral("delete rows of");
}

QString RightWord(const QString& right, bool arabic)
{
    if (!arabic)
        return right;
    if (right == u"Open")
        return QStringLiteral("تشغيل");
    if (right == u"Add")
        return QStringLiteral("اضافة");
    if (right == u"Edit")
        return QStringLiteral("تعديل");
    return QStringLiteral("حذف");
}

} // namespace Table_RightsImpl

namespace TableRights {

bool HasScreenRight(const QList<TzSecUsersFormPreviliges>& Rights, QStringView ScreenKey, QStringView Right)
{
    for (const TzSecUsersFormPreviliges& r : Rights) {
        if (r.ScreenKey != ScreenKey)
            continue;
        if (Right == u"Open")
            return r.CanOperate;
        if (Right == u"Add")
            return r.CanAdd;
        if (Right == u"Edit")
            return r.CanEdit;
        if (Right == u"Delete")
            return r.CanDel;
        return false;
    }
    return true;
}

const QList<TRule>& Rules()
{
    static const QList<TRule> rules = Table_RightsImpl::ParseRules();
    return rules;
}

const QList<TMethodRule>& MethodRules()
{
    static const QList<TMethodRule> rules = [] {
        QList<TMethodRule> out;
        for (const Table_RightsImpl::TRow& row : Table_RightsImpl::Methods)
            out << TMethodRule{QString::fromLatin1(row.table),
                               Table_RightsImpl::ParseGrants(QString::fromLatin1(row.grants), TWrite::Update)};
        return out;
    }();
    return rules;
}

const TUserTable* UserTable(QStringView table)
{
    for (const TUserTable& t : UserTables())
        if (t.table.compare(table, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const TMethodRule* MethodRule(QStringView method)
{
    for (const TMethodRule& m : MethodRules())
        if (m.method == method)
            return &m;
    return nullptr;
}

QStringList Screens()
{
    QStringList keys;
    auto add = [&](const QList<TGrant>& grants) {
        for (const TGrant& g : grants)
            if (g.kind == TGrant::Kind::Screen && !keys.contains(g.screen))
                keys << g.screen;
    };
    for (const TRule& r : Rules())
        add(r.grants);
    for (const TMethodRule& m : MethodRules())
        add(m.grants);
    return keys;
}

bool Holds(const TUserRights& User, const TGrant& Grant)
{
    // A call without a logged-in user holds nothing (its empty list of screen
    // rights would otherwise read as every screen).
    if (User.UserId == 0)
        return false;
    switch (Grant.kind) {
    case TGrant::Kind::Screen: return HasScreenRight(User.Screens, Grant.screen, Grant.right);
    case TGrant::Kind::Flag: return (User.Flags & Grant.flag) != 0;
    case TGrant::Kind::Everyone:
    case TGrant::Kind::Own:
    case TGrant::Kind::Stale: break;
    }
    return true;
}

namespace Judging {

// Over the grants of the rules: allowed by one that is not "own", or only by "own".
void Judge(const TUserRights& User, const QList<TGrant>& grants, TVerdict& v)
{
    for (const TGrant& g : grants) {
        if (!v.Wanted.contains(g))
            v.Wanted << g;
        if (!Holds(User, g))
            continue;
        if (g.kind == TGrant::Kind::Own) {
            v.OwnRowsOnly = true;
            continue;
        }
        if (g.kind == TGrant::Kind::Stale) {
            v.StaleRowsOnly = true;
            continue;
        }
        v.Allowed = true;
    }
}

} // namespace Judging

TVerdict CheckWrite(const TUserRights& User, QStringView Table, TWrite Write, QStringView Column)
{
    TVerdict v;
    v.Table = Table.toString();
    v.Write = Write;
    v.Column = Column.toString();
    // A row's number: the administrator's alone, whatever the table's rules
    // (a number moved past the others' makes the next one fail or skip).
    if (Write == TWrite::Update && IsNumber(Table, Column)) {
        v.Number = true;
        v.Allowed = User.IsAdministrator();
        return v;
    }
    // The rules of the column first: a refusal names their grants before the table's.
    const QList<const TRule*> rules = Table_RightsImpl::Index().value(Table_RightsImpl::Key(Table, Write));
    for (const bool ofColumn : {true, false})
        for (const TRule* r : rules) {
            if (r->columns.isEmpty() == ofColumn)
                continue;
            bool covers = r->columns.isEmpty();
            for (const QString& c : r->columns)
                covers = covers || c.compare(Column, Qt::CaseInsensitive) == 0;
            if (covers)
                Judging::Judge(User, r->grants, v);
        }
    if (User.IsAdministrator())
        v.Allowed = true;
    if (v.Allowed) {
        v.OwnRowsOnly = false;
        v.StaleRowsOnly = false;
    } else if (v.OwnRowsOnly || v.StaleRowsOnly) {
        v.Allowed = true;
    }
    return v;
}

TVerdict CheckMethod(const TUserRights& User, QStringView Method, std::optional<int> VoucherType)
{
    if (const std::optional<TVoucherWrite> write = VoucherMethod(Method); write && VoucherType) {
        TVerdict v = CheckVoucher(User, *VoucherType, *write);
        v.Table = Method.toString();
        v.Method = true;
        return v;
    }
    TVerdict v;
    v.Table = Method.toString();
    v.Method = true;
    const TMethodRule* rule = MethodRule(Method);
    if (!rule || User.IsAdministrator()) {
        v.Allowed = true;
        return v;
    }
    Judging::Judge(User, rule->grants, v);
    v.OwnRowsOnly = false;
    v.StaleRowsOnly = false;
    return v;
}

bool MayWriteRow(const TUserRights& User, const TVerdict& TableVerdict, const QVariant& RowUser, bool RowStale)
{
    if (!TableVerdict.Allowed)
        return false;
    if (!TableVerdict.OwnRowsOnly && !TableVerdict.StaleRowsOnly)
        return true;
    if (TableVerdict.StaleRowsOnly && RowStale)
        return true;
    if (!TableVerdict.OwnRowsOnly)
        return false;
    if (RowUser.isNull() || !RowUser.isValid())
        return true;
    bool ok = false;
    const qint64 user = RowUser.toLongLong(&ok);
    return ok && user != 0 && user == User.UserId;
}

bool ReadsAllRows(const TUserRights& User)
{
    return (User.Flags & AccountFlags) != 0;
}

QString GrantText(const TGrant& Grant, bool Arabic)
{
    switch (Grant.kind) {
    case TGrant::Kind::Screen:
        return Arabic ? QStringLiteral("صلاحية «%1» في شاشة «%2»")
                            .arg(Table_RightsImpl::RightWord(Grant.right, true), ScreenCaption(Grant.screen, true))
                      : QStringLiteral("the right \"%1\" of the screen \"%2\"").arg(Grant.right, ScreenCaption(Grant.screen, false));
    case TGrant::Kind::Flag:
        for (const TAdminFlag& f : AdminFlags)
            if (f.Flag == Grant.flag)
                return Arabic ? QStringLiteral("صلاحية الإدارة «%1»").arg(QString::fromUtf16(f.CaptionA))
                              : QStringLiteral("the administration right \"%1\"").arg(QLatin1String(f.CaptionE));
        break;
    case TGrant::Kind::Own:
        return Arabic ? QStringLiteral("سجلاتك الخاصة فقط") : QStringLiteral("your own rows only");
    case TGrant::Kind::Stale:
        return Arabic ? QStringLiteral("قفل انتهت صلاحيته") : QStringLiteral("a lock that went stale");
    case TGrant::Kind::Everyone:
        break;
    }
    return Arabic ? QStringLiteral("تسجيل الدخول") : QStringLiteral("a login");
}

QString RefusalText(const TVerdict& Verdict, bool Arabic)
{
    QStringList grants;
    for (const TGrant& g : Verdict.Wanted)
        if (g.kind != TGrant::Kind::Own && g.kind != TGrant::Kind::Stale)
            grants << GrantText(g, Arabic);
    constexpr int Named = 3;
    const bool more = grants.size() > Named;
    grants = grants.mid(0, Named);
    // What was refused, named as the clerk knows it: the screen whose window
    // writes the table, or what the table holds; internal names only where
    // nothing better is known.
    QString what;
    QString shown = Table_RightsImpl::TableCaption(Verdict.Table, Arabic);
    for (const TGrant& g : Verdict.Wanted)
        if (shown.isEmpty() && g.kind == TGrant::Kind::Screen)
            shown = ScreenCaption(g.screen, Arabic);
    if (!shown.isEmpty())
        shown = Arabic ? u'«' + shown + u'»' : u'"' + shown + u'"';
    if (Verdict.Method)
        what = Arabic ? QStringLiteral("هذه العملية (%1)").arg(Verdict.Table) : QStringLiteral("call %1").arg(Verdict.Table);
    else if (Verdict.Number)
        what = Arabic ? QStringLiteral("تغيير رقم سجل في %1 (%2)").arg(shown.isEmpty() ? Verdict.Table : shown, Verdict.Column)
                      : QStringLiteral("change the number of a row of %1 (%2)").arg(shown.isEmpty() ? Verdict.Table : shown,
                                                                                    Verdict.Column);
    else if (Verdict.Table.compare(u"secUsers", Qt::CaseInsensitive) == 0
             && Verdict.Column.compare(u"Features", Qt::CaseInsensitive) == 0)
        what = Arabic ? QStringLiteral("تحديد صلاحيات الإدارة لحساب") : QStringLiteral("set an account's administration rights");
    else if (!shown.isEmpty())
        what = Table_RightsImpl::WriteWords(Verdict.Write, Arabic) + u' ' + shown;
    else if (Verdict.Write == TWrite::Update && !Verdict.Column.isEmpty())
        what = Arabic ? QStringLiteral("تعديل %1 في %2").arg(Verdict.Column, Verdict.Table)
                      : QStringLiteral("change %1 of %2").arg(Verdict.Column, Verdict.Table);
    else
        what = Table_RightsImpl::WriteWords(Verdict.Write, Arabic) + u' ' + Verdict.Table;
    QString needs;
    if (grants.isEmpty())
        needs = Arabic ? QStringLiteral("هذا من صلاحيات مدير النظام وحده") : QStringLiteral("this is the administrator's alone");
    else if (grants.size() == 1 && !more)
        needs = (Arabic ? QStringLiteral("يلزم ") : QStringLiteral("it needs ")) + grants.first();
    else
        needs = (Arabic ? QStringLiteral("يلزم إحدى الصلاحيات: ") : QStringLiteral("it needs one of: "))
                + grants.join(Arabic ? QStringLiteral("، ") : QStringLiteral(", ")) + (more ? QStringLiteral(" …") : QString());
    return Arabic ? QStringLiteral("ليس لديك الصلاحية ل%1: %2.").arg(what, needs)
                  : QStringLiteral("You do not have the right to %1: %2.").arg(what, needs);
}

TVerdict CheckVoucher(const TUserRights& User, int VoucherType, TVoucherWrite Write)
{
    TVerdict v;
    v.Table = QStringLiteral("Vouchers");
    v.Write = Write == TVoucherWrite::Add ? TWrite::Insert : TWrite::Update;
    if (Write == TVoucherWrite::Delete)
        v.Column = QStringLiteral("Deleted");
    const VoucherTypes::TVoucherType* type = VoucherTypes::Find(VoucherType);
    const QString screen = type ? QString::fromLatin1(type->Screen) : QString();
    if (!screen.isEmpty()) {
        const auto grant = [&](const QString& key, const char* right) {
            return TGrant{TGrant::Kind::Screen, key, QString::fromLatin1(right), 0};
        };
        QList<TGrant> grants;
        switch (Write) {
        case TVoucherWrite::Add:
            grants << grant(screen, "Add");
            // The group collect adds the collect vouchers of its shares.
            if (VoucherType == 0)
                grants << grant(QStringLiteral("GrVouchers_List"), "Add");
            break;
        case TVoucherWrite::Edit: grants << grant(screen, "Edit"); break;
        case TVoucherWrite::Delete: grants << grant(screen, "Delete"); break;
        case TVoucherWrite::Save:
            grants << grant(screen, "Add") << grant(screen, "Edit");
            // The group collect saves the collect vouchers of its shares:
            // their holds and postings are its own window's steps.
            if (VoucherType == 0)
                grants << grant(QStringLiteral("GrVouchers_List"), "Add");
            break;
        }
        Judging::Judge(User, grants, v);
    }
    v.OwnRowsOnly = false;
    if (User.IsAdministrator())
        v.Allowed = true;
    return v;
}

std::optional<TVoucherWrite> VoucherMethod(QStringView Method)
{
    if (Method == u"TMethodAdmin.DeleteVoucher")
        return TVoucherWrite::Delete;
    if (Method == u"TMethodAdmin.HoldVoucherPostings" || Method == u"TMethodAdmin.PostVoucherChange"
        || Method == u"TMethodAdmin.PostVoucherCashChange")
        return TVoucherWrite::Save;
    return std::nullopt;
}

TVerdict CheckAccountWrite(const TUserRights& User, TWrite Write, const TAccountRow& Old, const TAccountRow& New,
                           std::optional<qint64> GroupFeatures)
{
    TVerdict v;
    v.Table = QStringLiteral("secUsers");
    v.Write = Write;
    const auto flag = [](int f) { return TGrant{TGrant::Kind::Flag, QString(), QString(), f}; };
    const TGrant editRights = flag(CanEditPerm);
    // The flag of the kind of account and of write, as the accounts' windows
    // ask: the administrator's too (who may give it to itself).
    int kindFlag = 0;
    bool flagsKept = true;
    switch (Write) {
    case TWrite::Insert:
        kindFlag = New.Parent > 0 ? CanAddUser : CanAddGroup;
        // As the windows make them: a user with its group's flags (a group
        // that may edit rights makes administrators), a group without any.
        flagsKept = New.Parent > 0 ? GroupFeatures && *GroupFeatures == New.Features && !IsAdministrator(New.Features)
                                   : New.Features == 0;
        break;
    case TWrite::Update: flagsKept = Old.Features == New.Features; break;
    case TWrite::Delete:
        kindFlag = Old.Parent > 0 ? CanDelUser : CanDelGroup;
        // Deleting an administrator takes away rights only another may give.
        flagsKept = !KeepsRights(Old);
        break;
    }
    if (kindFlag != 0 && (User.Flags & kindFlag) == 0) {
        v.Wanted << flag(kindFlag);
        return v;
    }
    v.Wanted << editRights;
    if (User.IsAdministrator()) {
        v.Allowed = true;
        return v;
    }
    if (Write != TWrite::Delete)
        v.Column = QStringLiteral("Features");
    v.Allowed = flagsKept;
    return v;
}

QString LastAccountText(bool LastUser, bool Arabic)
{
    if (LastUser)
        return Arabic ? QStringLiteral("لا يمكن حذف آخر مستخدم في النظام.")
                      : QStringLiteral("The last user of the system cannot be deleted.");
    return Arabic ? QStringLiteral("لا يمكن حذف آخر مستخدم يملك صلاحية «تعديل الصلاحيات» ولا نزعها منه: لن يبقى من يدير الصلاحيات.")
                  : QStringLiteral("The last user who holds \"Edit permissions\" can be neither deleted nor demoted: "
                                   "nobody would be left to administer the rights.");
}

const QList<TScreenCaption>& ScreenCaptions()
{
    static const QList<TScreenCaption> captions(std::begin(Table_RightsImpl::Captions), std::end(Table_RightsImpl::Captions));
    return captions;
}

QString ScreenCaption(QStringView Screen, bool Arabic)
{
    for (const TScreenCaption& c : Table_RightsImpl::Captions)
        if (Screen == QLatin1String(c.Key))
            return Arabic ? QString::fromUtf16(c.CaptionA) : QString::fromLatin1(c.CaptionE);
    return Screen.toString();
}

QString RowRefusalText(QStringView Table, bool Arabic)
{
    return Arabic ? QStringLiteral("ليس لديك الصلاحية لتعديل سجلات مستخدم آخر أو سجلات النظام في %1: يلزم صلاحيات مدير النظام.")
                        .arg(Table)
                  : QStringLiteral("You do not have the right to change another user's or the system's rows of %1: "
                                   "this is the administrator's alone.")
                        .arg(Table);
}

QString ReadRefusalText(QStringView Table, bool Arabic)
{
    const TTableRules* t = TableRules(Table);
    if (!t || t->reads != TReads::OpenColumns)
        return Arabic ? QStringLiteral("ليس لديك الصلاحية لقراءة سجلات المستخدمين الآخرين في %1.").arg(Table)
                      : QStringLiteral("You do not have the right to read other users' rows of %1.").arg(Table);
    // What the table holds, and the flags that read it.
    QStringList flags;
    for (const TAdminFlag& f : AdminFlags)
        if ((t->readFlags & f.Flag) != 0)
            flags << GrantText(TGrant{TGrant::Kind::Flag, {}, {}, f.Flag}, Arabic);
    const QString caption = Table_RightsImpl::TableCaption(Table, Arabic);
    const QString what = caption.isEmpty() ? Table.toString() : caption;
    const QString needs = flags.size() == 1 ? (Arabic ? QStringLiteral("يلزم ") : QStringLiteral("it needs ")) + flags.first()
                                            : (Arabic ? QStringLiteral("يلزم إحدى الصلاحيات: ") : QStringLiteral("it needs one of: "))
                                                  + flags.join(Arabic ? QStringLiteral("، ") : QStringLiteral(", "));
    return Arabic ? QStringLiteral("ليس لديك الصلاحية لقراءة «%1»: %2.").arg(what, needs)
                  : QStringLiteral("You do not have the right to read \"%1\": %2.").arg(what, needs);
}

QString AdministratorOnlyText(bool Arabic)
{
    return Arabic ? QStringLiteral("ليس لديك الصلاحية لهذا: قراءة صلاحيات مستخدم آخر وتعديل الصلاحيات من صلاحيات مدير النظام.")
                  : QStringLiteral("You do not have the right to do this: reading another user's rights and changing "
                                   "rights are the administrator's.");
}

} // namespace TableRights
