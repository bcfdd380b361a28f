#include "Table_Rights.h"

#include "Errors.h"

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
    // deposits and draws, a group collect's shares.
    {"@voucher-postings",
     "Voucher_Collect:Open Voucher_Outlay:Open Voucher_Adjust:Open Cash_Deposit:Add Cash_Deposit:Edit "
     "Cash_Draw:Add Cash_Draw:Edit GrVouchers_List:Add"},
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

    // Vouchers: written by their windows; a voucher is deleted only through
    // DeleteVoucher, which takes its postings back.
    {"Vouchers", "insert",
     "Voucher_Collect:Open Voucher_Outlay:Open Voucher_Adjust:Open Cash_Deposit:Add Cash_Draw:Add GrVouchers_List:Add"},
    {"Vouchers", "update", "Voucher_Collect:Open Voucher_Outlay:Open Voucher_Adjust:Open Cash_Deposit:Edit Cash_Draw:Edit"},
    {"GrVouchers", "insert", "GrVouchers_List:Add"},

    // Record locks: a user takes and refreshes their own; a window's lock goes
    // as it closes, and any user's next take clears the stale ones.
    {"OpenedSynchForm", "insert update", "own"},
    {"OpenedSynchForm", "delete", "everyone"},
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
    {"TMethodAdmin.DeleteVoucher", nullptr, "Voucher_Collect:Delete Voucher_Outlay:Delete Cash_Deposit:Delete Cash_Draw:Delete"},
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

// The tables whose rows belong to users.
const struct {
    const char* table;
    const char* userColumn;
    bool rowsReadScoped;
} Users[] = {
    {"Settings", "User_ID", true},
    {"Options", "User_id", true},
    {"UserVehicleLocation", "User_id", false},
    {"OpenedSynchForm", "User_Id", false},
};

const struct {
    const char* name;
    int flag;
    const char16_t* arabic;
    const char* english;
} Flags[] = {
    {"CanAddGroup", TableRights::CanAddGroup, u"اضافة / تعديل  مجموعة", "Add/edit group"},
    {"CanDelGroup", TableRights::CanDelGroup, u"حذف مجموعة", "Delete group"},
    {"CanAddUser", TableRights::CanAddUser, u"اضافة / تعديل مستخدم", "Add/edit user"},
    {"CanDelUser", TableRights::CanDelUser, u"حذف مستخدم", "Delete user"},
    {"CanEditPerm", TableRights::CanEditPerm, u"تعديل الصلاحيات", "Edit permissions"},
    {"CanViewUserLog", TableRights::CanViewUserLog, u"رؤية سجل مستخدم", "View user log"},
};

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
            for (const auto& f : Flags)
                if (word == QLatin1String(f.name))
                    g.flag = f.flag;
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

const QList<TUserTable>& UserTables()
{
    static const QList<TUserTable> tables = [] {
        QList<TUserTable> out;
        for (const auto& u : Table_RightsImpl::Users)
            out << TUserTable{QString::fromLatin1(u.table), QString::fromLatin1(u.userColumn), u.rowsReadScoped};
        return out;
    }();
    return tables;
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
    switch (Grant.kind) {
    case TGrant::Kind::Screen: return HasScreenRight(User.Screens, Grant.screen, Grant.right);
    case TGrant::Kind::Flag: return (User.Flags & Grant.flag) != 0;
    case TGrant::Kind::Everyone:
    case TGrant::Kind::Own: break;
    }
    return User.UserId != 0;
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
    for (const TRule* r : Table_RightsImpl::Index().value(Table_RightsImpl::Key(Table, Write))) {
        bool covers = r->columns.isEmpty();
        for (const QString& c : r->columns)
            covers = covers || c.compare(Column, Qt::CaseInsensitive) == 0;
        if (covers)
            Judging::Judge(User, r->grants, v);
    }
    if (User.IsAdministrator())
        v.Allowed = true;
    if (v.Allowed)
        v.OwnRowsOnly = false;
    else if (v.OwnRowsOnly)
        v.Allowed = true;
    return v;
}

TVerdict CheckMethod(const TUserRights& User, QStringView Method)
{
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
    return v;
}

bool MayWriteRow(const TUserRights& User, const TVerdict& TableVerdict, const QVariant& RowUser)
{
    if (!TableVerdict.Allowed)
        return false;
    if (!TableVerdict.OwnRowsOnly || RowUser.isNull() || !RowUser.isValid())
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
        return Arabic ? QStringLiteral("صلاحية «%1» في شاشة %2").arg(Table_RightsImpl::RightWord(Grant.right, true), Grant.screen)
                      : QStringLiteral("the right \"%1\" of the screen %2").arg(Grant.right, Grant.screen);
    case TGrant::Kind::Flag:
        for (const auto& f : Table_RightsImpl::Flags)
            if (f.flag == Grant.flag)
                return Arabic ? QStringLiteral("صلاحية الإدارة «%1»").arg(QString::fromUtf16(f.arabic))
                              : QStringLiteral("the administration right \"%1\"").arg(QLatin1String(f.english));
        break;
    case TGrant::Kind::Own:
        return Arabic ? QStringLiteral("سجلاتك الخاصة فقط") : QStringLiteral("your own rows only");
    case TGrant::Kind::Everyone:
        break;
    }
    return Arabic ? QStringLiteral("تسجيل الدخول") : QStringLiteral("a login");
}

QString RefusalText(const TVerdict& Verdict, bool Arabic)
{
    QStringList grants;
    for (const TGrant& g : Verdict.Wanted)
        if (g.kind != TGrant::Kind::Own)
            grants << GrantText(g, Arabic);
    constexpr int Named = 3;
    const bool more = grants.size() > Named;
    grants = grants.mid(0, Named);
    QString what;
    if (Verdict.Method)
        what = Arabic ? QStringLiteral("استدعاء %1").arg(Verdict.Table) : QStringLiteral("call %1").arg(Verdict.Table);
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
    return Arabic ? QStringLiteral("ليس لديك الصلاحية لـ%1: %2.").arg(what, needs)
                  : QStringLiteral("You do not have the right to %1: %2.").arg(what, needs);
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
    return Arabic ? QStringLiteral("ليس لديك الصلاحية لقراءة سجلات المستخدمين الآخرين في %1.").arg(Table)
                  : QStringLiteral("You do not have the right to read other users' rows of %1.").arg(Table);
}

QString AdministratorOnlyText(bool Arabic)
{
    return Arabic ? QStringLiteral("ليس لديك الصلاحية لهذا: قراءة صلاحيات مستخدم آخر وتعديل الصلاحيات من صلاحيات مدير النظام.")
                  : QStringLiteral("You do not have the right to do this: reading another user's rights and changing "
                                   "rights are the administrator's.");
}

} // namespace TableRights
