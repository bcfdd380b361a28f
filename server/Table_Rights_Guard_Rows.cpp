// The rights guard's judgement of each row client SQL writes: one temporary
// trigger per table and kind of write (nv_guard_rows_<table>_<event>) hands
// nv_row_check what the table's rules (TableRights::TTableRules and the
// rights table) need of the row, as named facts, and RowCheck judges them in
// one fixed order, so that what a refusal says and what the activity log
// keeps does not depend on the order in which SQLite runs a table's triggers.
//
// The facts: "old.user"/"new.user" (the user column), "old.secret" (the row
// holds a password), "new.secret" (an insert writes one), "old.date",
// "old.time", "new.date", "new.time" (a lock's stamp), "new.rowid" (an
// insert's own rowid, -1 when SQLite numbers the row), "old.setting",
// "new.setting" (a setting's id), "old.parent", "old.flags", "new.parent",
// "new.flags", "group.flags" (an account), "account" (a screen right's
// account is there), "old.type", "new.type", "old.deleted", "new.deleted",
// "edited" (a voucher).

#include "Table_Rights_Guard.h"

#include "Rule_Registry.h"

#include "Table_Rights_Guard_Sql.h"

#include "SchemaCatalogue.h"
#include "Server_Clock.h"
#include "Guarded_Connection.h"
#include "T11_Routines.h"

#include <sqlite3.h>

#include <algorithm>

namespace Table_Rights_Guard_RowsImpl {

using TableRights::TWrite;
using TableRightsGuardSql::Answer;
using TableRightsGuardSql::TextOf;
using TableRightsGuardSql::UserOf;
using TableRightsGuardSql::AccountAfterArgs;

bool Is(const QString& table, const char* name)
{
    return table.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

bool IsSecurity(const QString& table)
{
    return Is(table, "secUsers") || Is(table, "secUsersList") || Is(table, "secLog") || Is(table, "SecFolderDoc");
}

QString ServerFoldersText(const QString& ids, bool arabic)
{
    return arabic ? QStringLiteral("لا تغيّر محطة عمل إعدادات مجلدات الخادم (الأرقام %1).").arg(ids)
                  : QStringLiteral("The server's own folder settings (ids %1) cannot be changed by a client.").arg(ids);
}

QString PasswordText(bool arabic)
{
    return arabic ? QStringLiteral("تُحفظ كلمة المرور من بيانات المستخدم وحدها، مشفرة.")
                  : QStringLiteral("A password is set only through the user's details, which store it hashed.");
}

QString RowidText(const QString& table, bool arabic)
{
    return arabic ? QStringLiteral("يرقّم الخادم سجلات %1 بنفسه: لا تعطيها محطة العمل رقم سجل (rowid).").arg(table)
                  : QStringLiteral("The server numbers the rows of %1 itself: a workstation gives them no rowid.").arg(table);
}

// nv_row_check(table, kind, name, value, name, value, …): 1, or the refusal.
void RowCheck(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc < 2 || argc % 2 != 0) {
        sqlite3_result_error(ctx, "nv_row_check takes a table, a kind and pairs of a name and a value", -1);
        return;
    }
    const int kind = sqlite3_value_int(argv[1]);
    auto* guard = static_cast<TTableRightsGuard*>(sqlite3_user_data(ctx));
    if (kind == 2 && argc == 2 && sqlite3_value_type(argv[0]) == SQLITE_TEXT
        && guard->DeletedWhole(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]))) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    TTableRightsGuard::TRowEvent row;
    row.Table = TextOf(argv[0]);
    row.Write = kind == 0 ? TWrite::Insert : kind == 2 ? TWrite::Delete : TWrite::Update;
    for (int i = 2; i + 1 < argc; i += 2)
        row.Facts.insert(TextOf(argv[i]), UserOf(argv[i + 1]));
    Answer(ctx, guard->RowCheck(row));
}

// nv_row_read(table, user): 1 when the caller may read the row, else 0.
void RowRead(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 2) {
        sqlite3_result_error(ctx, "nv_row_read takes two arguments", -1);
        return;
    }
    auto* guard = static_cast<TTableRightsGuard*>(sqlite3_user_data(ctx));
    sqlite3_result_int(ctx, guard->RowReadable(TextOf(argv[0]), UserOf(argv[1])) ? 1 : 0);
}

// nv_account_after(AccountAfterArgs()): 1, or the refusal.
void AccountAfter(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const RuleRegistry::TArgList& list = AccountAfterArgs();
    if (argc != list.Count()) {
        sqlite3_result_error(ctx, "nv_account_after takes nine arguments", -1);
        return;
    }
    const RuleRegistry::TArgs arg(list, argv);
    const int kind = sqlite3_value_int(arg["kind"]);
    const TableRights::TAccountRow old{sqlite3_value_int64(arg["old.parent"]), sqlite3_value_int64(arg["old.flags"])};
    const TableRights::TAccountRow now{sqlite3_value_int64(arg["new.parent"]), sqlite3_value_int64(arg["new.flags"])};
    auto* guard = static_cast<TTableRightsGuard*>(sqlite3_user_data(ctx));
    Answer(ctx, guard->AccountAfter(kind == 0 ? TWrite::Insert : kind == 2 ? TWrite::Delete : TWrite::Update, old, now,
                                    sqlite3_value_int64(arg["users.left"]), sqlite3_value_int64(arg["holders.left"]),
                                    UserOf(arg["old.id"]), UserOf(arg["new.id"])));
}

// What the trigger of a table and kind of write hands nv_row_check: pairs of
// a fact's name and its SQL over OLD and NEW.
QStringList Facts(const TableDef& table, TWrite write)
{
    const bool old = write != TWrite::Insert, now = write != TWrite::Delete;
    QStringList facts;
    const auto add = [&facts](const char* name, const QString& sql) { facts << QStringLiteral("'%1', %2").arg(QLatin1String(name), sql); };
    const auto column = [](const char* row, const QString& c) { return QStringLiteral("%1.\"%2\"").arg(QLatin1String(row), c); };
    const TableRights::TTableRules* rules = TableRights::TableRules(table.name);
    if (rules && !rules->userColumn.isEmpty()) {
        if (old)
            add("old.user", column("OLD", rules->userColumn));
        if (now)
            add("new.user", column("NEW", rules->userColumn));
        if (write == TWrite::Insert && rules->reads == TableRights::TReads::OwnRows)
            add("new.rowid", QStringLiteral("NEW.rowid"));
    }
    if (rules && !rules->secret.isEmpty()) {
        if (write == TWrite::Delete)
            add("old.secret", QStringLiteral("ifnull(%1, '') <> ''").arg(column("OLD", rules->secret)));
        if (write == TWrite::Insert)
            add("new.secret", QStringLiteral("%1 IS NOT NULL").arg(column("NEW", rules->secret)));
    }
    if (rules && rules->stamp.size() == 2) {
        if (old) {
            add("old.date", column("OLD", rules->stamp[0]));
            add("old.time", column("OLD", rules->stamp[1]));
        }
        if (now) {
            add("new.date", column("NEW", rules->stamp[0]));
            add("new.time", column("NEW", rules->stamp[1]));
        }
    }
    if (Is(table.name, "Settings")) {
        if (old)
            add("old.setting", QStringLiteral("OLD.Setting_id"));
        if (now)
            add("new.setting", QStringLiteral("NEW.Setting_id"));
    }
    if (Is(table.name, "secUsers")) {
        if (old) {
            add("old.parent", QStringLiteral("ifnull(OLD.Parent_id, 0)"));
            add("old.flags", QStringLiteral("ifnull(OLD.Features, 0)"));
        }
        if (now) {
            add("new.parent", QStringLiteral("ifnull(NEW.Parent_id, 0)"));
            add("new.flags", QStringLiteral("ifnull(NEW.Features, 0)"));
        }
        if (write == TWrite::Insert)
            add("group.flags", QStringLiteral("(SELECT ifnull(Features, 0) FROM main.secUsers WHERE User_id = NEW.Parent_id "
                                              "AND ifnull(Parent_id, 0) = 0)"));
    }
    if (Is(table.name, "secUsersList") && write == TWrite::Delete)
        add("account", QStringLiteral("EXISTS (SELECT 1 FROM main.secUsers WHERE User_id = OLD.User_id)"));
    if (Is(table.name, "Vouchers")) {
        if (old) {
            add("old.type", QStringLiteral("OLD.Voucher_type"));
            add("old.deleted", QStringLiteral("OLD.Deleted"));
        }
        if (now) {
            add("new.type", QStringLiteral("NEW.Voucher_type"));
            add("new.deleted", QStringLiteral("NEW.Deleted"));
        }
        if (write == TWrite::Update) {
            // Any column but Deleted changed (cancelling is the Delete of the kind).
            QStringList changed;
            for (const ColumnDef& c : table.columns)
                if (c.name.compare(u"Deleted", Qt::CaseInsensitive) != 0)
                    changed << QStringLiteral("OLD.\"%1\" IS NOT NEW.\"%1\"").arg(c.name);
            add("edited", QStringLiteral("(%1)").arg(changed.join(QStringLiteral(" OR "))));
        }
    }
    return facts;
}

// Whether a row a DELETE of the table deletes is judged by itself (RowCheck:
// the settings' ids, the accounts and their rights, a voucher's kind, whose a
// row is), beyond the DELETE's own right judged as it was prepared.
bool DeleteJudgedByRow(const QString& table)
{
    const TableRights::TTableRules* rules = TableRights::TableRules(table);
    return Is(table, "Settings") || IsSecurity(table) || Is(table, "Vouchers") || (rules && !rules->userColumn.isEmpty());
}

// Whether a table's rows are judged one by one as they are added and changed
// (every table's deleted rows are: a row a REPLACE deletes).
bool JudgedByRow(const TableDef& table)
{
    const TableRights::TTableRules* rules = TableRights::TableRules(table.name);
    return IsSecurity(table.name) || Is(table.name, "Vouchers")
           || (rules && (!rules->userColumn.isEmpty() || !rules->secret.isEmpty() || !rules->stamp.isEmpty()));
}

} // namespace Table_Rights_Guard_RowsImpl

void TTableRightsGuard::InstallRowGuards(RuleRegistry::TRuleSet& Rules)
{
    using namespace Table_Rights_Guard_RowsImpl;
    SqliteConnection& db = m_conn.Db();
    TableRightsGuardSql::Register(db, "nv_row_check", -1, this, &Table_Rights_Guard_RowsImpl::RowCheck);
    TableRightsGuardSql::Register(db, "nv_row_read", 2, this, &RowRead);
    TableRightsGuardSql::Register(db, "nv_account_after", AccountAfterArgs().Count(), this, &Table_Rights_Guard_RowsImpl::AccountAfter);
    const SqlResult tables = db.query(QStringLiteral("SELECT name FROM main.sqlite_schema WHERE type = 'table' "
                                                     "AND name NOT LIKE 'sqlite%' AND name NOT LIKE 'nv!_%' ESCAPE '!'"));
    m_deletedWhole.clear();
    for (const QVariantList& t : tables.rows) {
        TableDef table;
        if (const TableDef* known = SchemaCatalogue::instance().table(t[0].toString()))
            table = *known;
        table.name = t[0].toString();  // as the file names it
        if (!DeleteJudgedByRow(table.name) && Facts(table, TWrite::Delete).isEmpty())
            m_deletedWhole.insert(table.name.toUtf8());
        const TableRights::TTableRules* rules = TableRights::TableRules(table.name);
        const struct {
            TWrite write;
            const char* event;
            int kind;
        } events[] = {{TWrite::Insert, "INSERT", 0}, {TWrite::Update, "UPDATE", 1}, {TWrite::Delete, "DELETE", 2}};
        for (const auto& e : events) {
            if (e.write != TWrite::Delete && !JudgedByRow(table))
                continue;
            // A row the caller may not read is left as it is, as if the
            // statement had not matched it: whether a refusal comes back
            // must not tell that such a row exists.
            const QString hidden = e.write != TWrite::Insert && rules && rules->reads == TableRights::TReads::OwnRows
                                       ? QStringLiteral("SELECT RAISE(IGNORE) WHERE nv_row_hidden('%1', OLD.\"%2\"); ")
                                             .arg(table.name, rules->userColumn)
                                       : QString();
            QStringList args = {QStringLiteral("'%1'").arg(table.name), QString::number(e.kind)};
            args += Facts(table, e.write);
            Rules.Add({QStringLiteral("nv_guard_rows_%1_%2").arg(table.name, QString::fromLatin1(e.event).toLower()),
                       table.name, RuleRegistry::TTiming::Before, QLatin1String(e.event), QStringLiteral("nv_client_sql()"),
                       QStringLiteral("%1SELECT nv_row_check(%2);").arg(hidden, args.join(QStringLiteral(", "))),
                       QStringLiteral("the rights of the row client SQL writes"), QStringLiteral("nv_row_check")});
        }
    }
}

QString TTableRightsGuard::RowCheck(const TRowEvent& Row)
{
    // A row its statement's conflict resolution deletes (REPLACE), not a
    // DELETE of the table (whose rows are judged below, as it was prepared):
    // judged as the replace it is. A server's statement on the client's
    // behalf (no scope) deletes no row of the tables it guards otherwise.
    if (Row.Write == TableRights::TWrite::Delete) {
        const SqlGuard::Scope* scope = m_conn.Db().activeGuard();
        if (!(scope && scope->deletesItself(Row.Table))) {
            if (const QString refusal = GoneRowRefusal(Row.Table, Row.Fact("old.user"), Row.Fact("old.secret").toBool());
                !refusal.isEmpty() || !Table_Rights_Guard_RowsImpl::Is(Row.Table, "secUsers"))
                return refusal;
            return AccountRefusal(Row.Write, {Row.Fact("old.parent").toLongLong(), Row.Fact("old.flags").toLongLong()}, {}, {});
        }
    }
    if (const QString refusal = EveryClientsRowRefusal(Row); !refusal.isEmpty())
        return refusal;
    if (const QString refusal = RowRightsRefusal(Row); !refusal.isEmpty())
        return refusal;
    if (Table_Rights_Guard_RowsImpl::Is(Row.Table, "secUsers")) {
        const QVariant group = Row.Fact("group.flags");
        return AccountRefusal(Row.Write, {Row.Fact("old.parent").toLongLong(), Row.Fact("old.flags").toLongLong()},
                              {Row.Fact("new.parent").toLongLong(), Row.Fact("new.flags").toLongLong()},
                              group.isNull() ? std::nullopt : std::optional<qint64>(group.toLongLong()));
    }
    if (Table_Rights_Guard_RowsImpl::Is(Row.Table, "Vouchers"))
        return VoucherRowRefusal(Row);
    return QString();
}

bool TTableRightsGuard::DeletedWhole(const char* Table, int Bytes)
{
    // Without the caller's rights RowCheck refuses every row (so did the DELETE).
    if (!Table || Bytes < 0 || (Restricted() && !m_rights))
        return false;
    const QByteArray name = QByteArray::fromRawData(Table, Bytes);
    if (!m_deletedWhole.contains(name))
        return false;
    const SqlGuard::Scope* scope = m_conn.Db().activeGuard();
    return scope && scope->deletesItself(QString::fromUtf8(name));
}

QString TTableRightsGuard::EveryClientsRowRefusal(const TRowEvent& Row)
{
    using namespace Table_Rights_Guard_RowsImpl;
    // What binds every client's SQL, the administrator's too, inside a
    // served call or not: the server's folders, a password unhashed.
    QString (*text)(bool) = nullptr;
    QString ids;
    if (Is(Row.Table, "Settings")) {
        for (const char* fact : {"old.setting", "new.setting"}) {
            bool ok = false;
            const qint64 id = Row.Fact(fact).toLongLong(&ok);
            if (ok && m_serverFolders.contains(id)) {
                QList<qint64> sorted(m_serverFolders.begin(), m_serverFolders.end());
                std::sort(sorted.begin(), sorted.end());
                for (const qint64 folder : sorted)
                    ids += (ids.isEmpty() ? QString() : QStringLiteral(", ")) + QString::number(folder);
                break;
            }
        }
        if (ids.isEmpty())
            return QString();
        if (Serving())
            Refused(ServerFoldersText(ids, ApplicationIsRightToLeft()));
        return ServerFoldersText(ids, m_caller.Arabic);
    }
    if (Is(Row.Table, "secUsers") && Row.Write == TableRights::TWrite::Insert && Row.Fact("new.secret").toBool())
        text = &PasswordText;
    if (!text)
        return QString();
    if (Serving())
        Refused(text(ApplicationIsRightToLeft()));
    return text(m_caller.Arabic);
}

QString TTableRightsGuard::RowRightsRefusal(const TRowEvent& Row)
{
    using TableRights::TWrite;
    if (!Restricted())
        return QString();
    if (!m_rights) {
        Refused(TableRightsGuardSql::UnknownRightsText(ApplicationIsRightToLeft()));
        return TableRightsGuardSql::UnknownRightsText(m_caller.Arabic);
    }
    // The rows of the user tables and of the security tables (also what the
    // server writes on the caller's behalf); any other table's writes were
    // judged as their statements were prepared.
    const TableRights::TTableRules* rules = TableRights::TableRules(Row.Table);
    if (!Table_Rights_Guard_RowsImpl::IsSecurity(Row.Table) && !(rules && !rules->userColumn.isEmpty()))
        return QString();
    // Deleting the screen rights of an account that stays changes its rights.
    const bool accountStays = Table_Rights_Guard_RowsImpl::Is(Row.Table, "secUsersList") && Row.Fact("account").toBool();
    const TableRights::TVerdict v = TableRights::CheckWrite(*m_rights, Row.Table, accountStays ? TWrite::Update : Row.Write);
    if (!v.Allowed)
        return Judged(v);
    const QDateTime now = m_caller.Clock ? m_caller.Clock->now() : QDateTime::currentDateTime();
    const bool stamped = rules && rules->stamp.size() == 2;
    const bool stale = stamped && Row.Write == TWrite::Delete && TableRights::IsStaleStamp(Row.Fact("old.date"), Row.Fact("old.time"), now);
    const auto refuse = [this](QString (*text)(bool)) {
        Refused(text(ApplicationIsRightToLeft()));
        return text(m_caller.Arabic);
    };
    for (const char* user : {"old.user", "new.user"}) {
        if (!Row.Facts.contains(QLatin1String(user)) || TableRights::MayWriteRow(*m_rights, v, Row.Fact(user), stale))
            continue;
        if (stamped && Row.Write == TWrite::Delete)
            return refuse(&TableRights::LiveLockText);
        Refused(TableRights::RowRefusalText(Row.Table, ApplicationIsRightToLeft()));
        return TableRights::RowRefusalText(Row.Table, m_caller.Arabic);
    }
    // Only the server ages a lock: what a user writes there is the server's time.
    if (stamped && Row.Write != TWrite::Delete && !TableRights::IsCurrentStamp(Row.Fact("new.date"), Row.Fact("new.time"), now))
        return refuse(&TableRights::LockStampText);
    // A row's rowid of its own tells the rowids the others' rows hold.
    if (Row.Facts.contains(QStringLiteral("new.rowid")) && Row.Fact("new.rowid").toLongLong() != -1
        && !TableRights::ReadsAllRows(*m_rights)) {
        Refused(Table_Rights_Guard_RowsImpl::RowidText(Row.Table, ApplicationIsRightToLeft()));
        return Table_Rights_Guard_RowsImpl::RowidText(Row.Table, m_caller.Arabic);
    }
    return QString();
}

QString TTableRightsGuard::VoucherRowRefusal(const TRowEvent& Row)
{
    using TableRights::TVoucherWrite;
    if (!Restricted())
        return QString();
    // Each row by its own kind's window, before and after the write (moving a
    // voucher to another kind needs both kinds' rights), the kind's Delete for
    // a cancellation first and its Edit for any other change.
    std::vector<TVoucherWrite> writes;
    if (Row.Write == TableRights::TWrite::Insert)
        writes.push_back(TVoucherWrite::Add);
    if (Row.Write == TableRights::TWrite::Update) {
        if (Row.Fact("old.deleted") != Row.Fact("new.deleted"))
            writes.push_back(TVoucherWrite::Delete);
        if (Row.Fact("edited").toBool())
            writes.push_back(TVoucherWrite::Edit);
    }
    for (const char* type : {"old.type", "new.type"}) {
        if (!Row.Facts.contains(QLatin1String(type)))
            continue;
        const QVariant t = Row.Fact(type);
        for (const TVoucherWrite w : writes)
            if (const QString refusal = VoucherRefusal(t.isNull() ? -1 : int(t.toLongLong()), w); !refusal.isEmpty())
                return refusal;
    }
    return QString();
}

bool TTableRightsGuard::RowReadable(const QString& Table, const QVariant& RowUser)
{
    if (!Restricted() || !m_rights || TableRights::ReadsAllRows(*m_rights))
        return true;
    // As the view reads them: no user is the system's row.
    bool ok = false;
    const qint64 user = RowUser.toLongLong(&ok);
    if (RowUser.isNull() || !RowUser.isValid() || (ok && (user == 0 || user == m_caller.UserId)))
        return true;
    // The statement read the table's rows, another user's among them: the read
    // of those was refused (the caller is answered as if they were not there).
    // Said once per call and table: a statement passes many such rows.
    if (!m_hiddenReads.contains(Table)) {
        m_hiddenReads.insert(Table);
        Refused(TableRights::ReadRefusalText(Table, ApplicationIsRightToLeft()));
    }
    return false;
}

QString TTableRightsGuard::AccountAfter(TableRights::TWrite Write, const TableRights::TAccountRow& Old,
                                        const TableRights::TAccountRow& New, qint64 UsersLeft, qint64 HoldersLeft,
                                        const QVariant& OldId, const QVariant& NewId)
{
    for (const QVariant& id : {OldId, NewId})
        if (!id.isNull() && id.isValid())
            m_touchedAccounts.insert(id.toLongLong());
    // The server's own work (a new database, a restore) may arrange the
    // accounts as it must; every caller, the administrator too, keeps them.
    if (!Serving() || Write == TableRights::TWrite::Insert)
        return QString();
    TableRights::TKept why = TableRights::TKept::No;
    if (Write == TableRights::TWrite::Delete)
        why = TableRights::WhyKept({Old, 0, UsersLeft, HoldersLeft});
    else if (Old.Parent > 0 && New.Parent <= 0 && UsersLeft == 0)
        why = TableRights::TKept::LastUser;
    else if (TableRights::KeepsRights(Old) && !TableRights::KeepsRights(New) && HoldersLeft == 0)
        why = TableRights::TKept::LastRightsHolder;
    if (why == TableRights::TKept::No || why == TableRights::TKept::GroupHasUsers)
        return QString();
    Refused(TableRights::KeptText(why, ApplicationIsRightToLeft()));
    return TableRights::KeptText(why, m_caller.Arabic);
}

QString TTableRightsGuard::GroupsLeftBroken()
{
    QSet<qint64> touched;
    touched.swap(m_touchedAccounts);
    if (touched.isEmpty() || !Serving())
        return QString();
    QStringList ids;
    for (const qint64 id : touched)
        ids << QString::number(id);
    SqliteConnection& db = m_conn.Db();
    const SqlGuard::ServerWork own(db);
    // A user the transaction wrote whose group is not there, or a user of a
    // group it took away (deleted, renumbered, made a user).
    const SqlResult broken = db.query(QStringLiteral("SELECT u.User_id IN (%1) AND NOT u.Parent_id IN (%1) FROM main.secUsers AS u "
                                                     "WHERE ifnull(u.Parent_id, 0) > 0 AND (u.User_id IN (%1) OR u.Parent_id IN (%1)) "
                                                     "AND NOT EXISTS (SELECT 1 FROM main.secUsers AS g WHERE g.User_id = u.Parent_id "
                                                     "AND ifnull(g.Parent_id, 0) = 0) LIMIT 1")
                                          .arg(ids.join(u',')));
    if (broken.rows.isEmpty())
        return QString();
    const TableRights::TKept why = broken.rows[0][0].toBool() ? TableRights::TKept::NoSuchGroup : TableRights::TKept::GroupHasUsers;
    Refused(TableRights::KeptText(why, ApplicationIsRightToLeft()));
    return TableRights::KeptText(why, m_caller.Arabic);
}
