#include "Table_Rights_Guard.h"

#include "Table_Rights_Guard_Sql.h"

#include "AppSetupData.h"
#include "Errors.h"
#include "Rule_Registry.h"
#include "SchemaCatalogue.h"
#include "Server_Clock.h"
#include "Guarded_Connection.h"
#include "T11_Dates.h"
#include "T11_Routines.h"

#include <sqlite3.h>

#include <climits>

namespace Table_Rights_GuardImpl {

using TableRights::TWrite;

TWrite WriteOf(int action)
{
    switch (action) {
    case SQLITE_INSERT: return TWrite::Insert;
    case SQLITE_DELETE: return TWrite::Delete;
    default: break;
    }
    return TWrite::Update;
}

using TableRightsGuardSql::Answer;
using TableRightsGuardSql::IntOrNull;
using TableRightsGuardSql::Register;
using TableRightsGuardSql::TextOf;
using TableRightsGuardSql::UnknownRightsText;
using TableRightsGuardSql::UserOf;

// nv_row_hidden(table, user): 1 when the caller may not read the row of a user
// table (its update or delete is then left undone, as if the row did not match).
void RowHidden(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 2) {
        sqlite3_result_error(ctx, "nv_row_hidden takes two arguments", -1);
        return;
    }
    auto* guard = static_cast<TTableRightsGuard*>(sqlite3_user_data(ctx));
    sqlite3_result_int(ctx, guard->RowHidden(TextOf(argv[0]), UserOf(argv[1])) ? 1 : 0);
}

// nv_rights_written(): a row of the screen rights was written on this
// connection; the caller's rights are read again before they are used.
void RightsWritten(sqlite3_context* ctx, int, sqlite3_value**)
{
    static_cast<TTableRightsGuard*>(sqlite3_user_data(ctx))->RightsWritten();
    sqlite3_result_null(ctx);
}

// The tables of the accounts, their rights and their log: a row of them is
// replaced only by the administrator.
bool IsSecurityTable(const QString& table)
{
    for (const char* t : {"secUsers", "secUsersList", "secLog", "SecFolderDoc"})
        if (table.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString ReplacedSecretText(const QString& table, bool arabic)
{
    return arabic ? QStringLiteral("لا يُستبدل سجل في %1 يحمل كلمة مرور: كلمة المرور تُحفظ من بيانات المستخدم وحدها، مشفرة.").arg(table)
                  : QStringLiteral("A row of %1 that holds a password is not replaced: a password is set only through the "
                                   "user's details, which store it hashed.")
                        .arg(table);
}

} // namespace Table_Rights_GuardImpl

TTableRightsGuard::TTableRightsGuard(TGuardedConnection& Conn) : m_flood(NewFlood()), m_conn(Conn)
{
    m_conn.Db().setGuardJudge(this);
}

TTableRightsGuard::~TTableRightsGuard()
{
    m_conn.Db().setGuardJudge(nullptr);
}

QString TTableRightsGuard::OwnRowsView(const QString& Table)
{
    return TableRights::OwnRowsView(Table);
}

QList<TzSecUsersFormPreviliges> TTableRightsGuard::StoredScreenRights(SqliteConnection& Db, int UserId)
{
    QList<TzSecUsersFormPreviliges> rights;
    const SqlResult r =
        Db.query(QStringLiteral("SELECT Sec_name, Features FROM secUsersList WHERE User_id = ? ORDER BY Sec_ID"), {UserId});
    for (const QVariantList& row : r.rows) {
        TzSecUsersFormPreviliges p;
        p.ScreenKey = row.at(0).toString();
        const int f = row.at(1).toInt();
        p.CanOperate = (f & 1) != 0;
        p.CanAdd = (f & 2) != 0;
        p.CanEdit = (f & 4) != 0;
        p.CanDel = (f & 8) != 0;
        rights << p;
    }
    return rights;
}


void TTableRightsGuard::Install(bool Writable, RuleRegistry::TRuleSet& Rules)
{
    SqliteConnection& db = m_conn.Db();
    // A file opened (again): the rights read before are not its own.
    RightsWritten();
    for (const TableRights::TTableRules& t : TableRights::Tables()) {
        if (t.reads != TableRights::TReads::OwnRows || !m_conn.TableExists(t.table))
            continue;
        // The system's rows (user 0) and the caller's own.
        db.execute(QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS \"%1\" AS SELECT * FROM main.\"%2\" "
                                  "WHERE ifnull(\"%3\", 0) = 0 OR \"%3\" = nv_client_user()")
                       .arg(OwnRowsView(t.table), t.table, t.userColumn));
    }
    if (!Writable)
        return;
    // A row that a statement's conflict resolution deletes (INSERT OR
    // REPLACE, REPLACE, UPDATE OR REPLACE, a column's ON CONFLICT REPLACE)
    // fires the delete triggers only with recursive triggers on; then the
    // guards of every table see it as they see a row a DELETE deletes.
    // (No trigger of the server's writes the table it is on.)
    db.execute(QStringLiteral("PRAGMA recursive_triggers = ON"));
    // The settings that name the server's own folders: no client's.
    m_serverFolders.clear();
    for (const SettingDefinition& d : SettingDefinitions())
        if (d.serverPath && d.clientLoad == SettingRow::None && d.clientSave == SettingRow::None)
            m_serverFolders.insert(d.id);
    using namespace Table_Rights_GuardImpl;
    Register(db, "nv_row_hidden", 2, this, &Table_Rights_GuardImpl::RowHidden);
    InstallRowGuards(Rules);
    InstallAccountGuards(Rules);
    InstallRightsWatch(Rules);
}

void TTableRightsGuard::InstallRightsWatch(RuleRegistry::TRuleSet& Rules)
{
    // Whatever writes them on this connection (the administrator's client SQL,
    // the account's details saved, a restore's own statements): another
    // connection's commit is seen by the database's change stamp.
    if (!m_conn.TableExists(QStringLiteral("secUsersList")))
        return;
    TableRightsGuardSql::Register(m_conn.Db(), "nv_rights_written", 0, this, &Table_Rights_GuardImpl::RightsWritten);
    for (const char* event : {"INSERT", "UPDATE", "DELETE"})
        Rules.Add({QStringLiteral("nv_rights_written_") + QString::fromLatin1(event).toLower(), QStringLiteral("secUsersList"),
                   RuleRegistry::TTiming::After, QLatin1String(event), QString(), QStringLiteral("SELECT nv_rights_written();"),
                   QStringLiteral("the caller's rights are read again once they change"), QStringLiteral("nv_rights_written")});
}

void TTableRightsGuard::InstallAccountGuards(RuleRegistry::TRuleSet& Rules)
{
    // After each row of the accounts, the state the statement leaves so far:
    // the last account that can log in and edit rights, and the last user,
    // stay, whoever asks (the administrator too) and by whatever path (a
    // delete, a demotion, a group's flags pushed to its members). The
    // accounts written are noted for the check of the groups as the
    // transaction commits (a statement may delete a group with its users).
    if (!m_conn.TableExists(QStringLiteral("secUsers")))
        return;
    const QString usersLeft = QStringLiteral("(SELECT count(*) FROM main.secUsers WHERE ifnull(Parent_id, 0) > 0)");
    const QString holdersLeft = QStringLiteral("(SELECT count(*) FROM main.secUsers WHERE ifnull(Parent_id, 0) > 0 "
                                               "AND (ifnull(Features, 0) & %1) <> 0)")
                                    .arg(int(TableRights::CanEditPerm));
    const struct {
        const char* event;
        int kind;
    } events[] = {{"INSERT", 0}, {"UPDATE", 1}, {"DELETE", 2}};
    for (const auto& e : events) {
        const bool old = e.kind != 0, now = e.kind != 2;
        const auto sql = [&](const QString& name) -> QString {
            if (name == QLatin1String("kind"))
                return QString::number(e.kind);
            if (name == QLatin1String("users.left"))
                return usersLeft;
            if (name == QLatin1String("holders.left"))
                return holdersLeft;
            const bool isOld = name.startsWith(QLatin1String("old."));
            if (!(isOld ? old : now))
                return name.endsWith(QLatin1String(".id")) ? QStringLiteral("NULL") : QStringLiteral("0");
            const QString row = isOld ? QStringLiteral("OLD") : QStringLiteral("NEW");
            if (name.endsWith(QLatin1String(".id")))
                return row + QStringLiteral(".User_id");
            return QStringLiteral("ifnull(%1.%2, 0)")
                .arg(row, name.endsWith(QLatin1String(".parent")) ? QStringLiteral("Parent_id") : QStringLiteral("Features"));
        };
        Rules.Add({QStringLiteral("nv_guard_account_after_") + QString::fromLatin1(e.event).toLower(),
                   QStringLiteral("secUsers"), RuleRegistry::TTiming::After, QLatin1String(e.event),
                   QStringLiteral("nv_client_sql()"),
                   QStringLiteral("SELECT %1;").arg(TableRightsGuardSql::AccountAfterArgs().Call(QStringLiteral("nv_account_after"), sql)),
                   QStringLiteral("the last user, and the last who may edit rights, stay"),
                   QStringLiteral("nv_account_after")});
    }
}

void TTableRightsGuard::Enter(const TCaller& Caller)
{
    if (m_depth++ > 0)
        return;
    if (Caller.UserId != m_caller.UserId || Caller.Flags != m_caller.Flags || Caller.Arabic != m_caller.Arabic) {
        m_rights.reset();
        m_verdicts.clear();
    }
    m_caller = Caller;
    m_session = m_conn.Db().clientSession();
    m_hiddenReads.clear();
}

void TTableRightsGuard::Leave()
{
    if (m_depth == 0 || --m_depth > 0)
        return;
    try {
        WriteActivityLog();
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("The activity log: ") + e.message());
    }
}

const TableRights::TUserRights& TTableRightsGuard::Rights()
{
    SqliteConnection& db = m_conn.Db();
    // Read again when another connection committed, a transaction rolled
    // back, or this connection wrote a row of the screen rights (its
    // triggers count them): not after every save of the connection's own.
    SqliteConnection::Generation stamp = db.dataGeneration();
    stamp.ownChanges = qint64(m_rightsWrites);
    if (!m_rights || stamp != m_rightsGeneration) {
        TableRights::TUserRights r;
        r.UserId = m_caller.UserId;
        r.Flags = int(m_caller.Flags);
        if (r.UserId != 0)
            r.Screens = StoredScreenRights(db, r.UserId);
        m_rights = r;
        m_rightsGeneration = stamp;
        m_verdicts.clear();
    }
    return *m_rights;
}

void TTableRightsGuard::beforeClientSql()
{
    // Within a scope already begun the rights were read as it began, and no
    // statement of the server's own may run under its guard.
    if (!Restricted() || m_conn.IsReader() || m_conn.Db().activeGuard())
        return;
    try {
        Rights();
    } catch (const Exception& e) {
        // Without the rights nothing is allowed: the first write asks and is refused.
        m_rights.reset();
        WriteLog(QStringLiteral("The rights of user %1 could not be read: %2").arg(m_caller.UserId).arg(e.message()));
    }
}

bool TTableRightsGuard::Restricted() const
{
    return TableRights::Restricted(Serving(), m_caller.Flags);
}

void TTableRightsGuard::CheckMethod(const QString& Method, std::optional<int> VoucherType)
{
    if (!Restricted() || !TableRights::MethodRule(Method))
        return;
    const TableRights::TVerdict v = TableRights::CheckMethod(Rights(), Method, VoucherType);
    if (v.Allowed)
        return;
    const QString text = TableRights::RefusalText(v, m_caller.Arabic);
    Refused(TableRights::RefusalText(v, ApplicationIsRightToLeft()));
    throw EDatabaseError(text);
}

QString TTableRightsGuard::Judged(const TableRights::TVerdict& Verdict)
{
    if (Verdict.Allowed)
        return QString();
    Refused(TableRights::RefusalText(Verdict, ApplicationIsRightToLeft()));
    return TableRights::RefusalText(Verdict, m_caller.Arabic);
}

QString TTableRightsGuard::AccountRefusal(TableRights::TWrite Write, const TableRights::TAccountRow& Old,
                                          const TableRights::TAccountRow& New, std::optional<qint64> GroupFeatures)
{
    // The flags decide (the flag of the kind of account binds the
    // administrator too); no screen right counts here.
    if (!Serving())
        return QString();
    const TableRights::TUserRights user{m_caller.UserId, int(m_caller.Flags), {}};
    return Judged(TableRights::CheckAccountWrite(user, Write, Old, New, GroupFeatures));
}

QString TTableRightsGuard::VoucherRefusal(int VoucherType, TableRights::TVoucherWrite Write)
{
    if (!Restricted())
        return QString();
    if (!m_rights)
        return Table_Rights_GuardImpl::UnknownRightsText(m_caller.Arabic);
    return Judged(TableRights::CheckVoucher(*m_rights, VoucherType, Write));
}

void TTableRightsGuard::beforeCommit()
{
    if (const QString refusal = GroupsLeftBroken(); !refusal.isEmpty())
        throw EDatabaseError(refusal);
}

void TTableRightsGuard::transactionEnded()
{
    m_touchedAccounts.clear();
}

QString TTableRightsGuard::writeRefusal(int action, const QString& table, const QString& column)
{
    if (!Restricted())
        return QString();
    // The rights were read as the scope began (beforeClientSql); without them
    // only the administrator writes.
    if (!m_rights) {
        Refused(Table_Rights_GuardImpl::UnknownRightsText(ApplicationIsRightToLeft()));
        return Table_Rights_GuardImpl::UnknownRightsText(m_caller.Arabic);
    }
    // A board's build writes the same columns of the same tables many times over.
    const QString key = table + u'/' + QString::number(action) + u'/' + column;
    const auto known = m_verdicts.constFind(key);
    if (known != m_verdicts.constEnd()) {
        if (!known->isEmpty())
            Refused(TableRights::RefusalText(
                TableRights::CheckWrite(*m_rights, table, Table_Rights_GuardImpl::WriteOf(action), column),
                ApplicationIsRightToLeft()));
        return *known;
    }
    const TableRights::TVerdict v = TableRights::CheckWrite(*m_rights, table, Table_Rights_GuardImpl::WriteOf(action), column);
    const QString refusal = v.Allowed ? QString() : TableRights::RefusalText(v, m_caller.Arabic);
    m_verdicts.insert(key, refusal);
    if (!v.Allowed)
        Refused(TableRights::RefusalText(v, ApplicationIsRightToLeft()));
    return refusal;
}

QString TTableRightsGuard::readRefusal(const QString& table)
{
    ReadRefused(TableRights::ReadRefusalText(table, ApplicationIsRightToLeft()));
    return TableRights::ReadRefusalText(table, m_caller.Arabic);
}

QString TTableRightsGuard::GoneRowRefusal(const QString& Table, const QVariant& RowUser, bool HoldsSecret)
{
    // A DELETE of the table itself was judged as it was prepared (and its
    // rows by the row triggers).
    if (const SqlGuard::Scope* scope = m_conn.Db().activeGuard(); scope && scope->deletesItself(Table))
        return QString();
    // A password's hash goes only by the path that sets it: never by a
    // replace, which writes the row anew without it, whoever sends it.
    if (HoldsSecret) {
        if (Serving())
            Refused(Table_Rights_GuardImpl::ReplacedSecretText(Table, ApplicationIsRightToLeft()));
        return Table_Rights_GuardImpl::ReplacedSecretText(Table, m_caller.Arabic);
    }
    if (!Restricted())
        return QString();
    if (!m_rights)
        return Table_Rights_GuardImpl::UnknownRightsText(m_caller.Arabic);
    // The row replaced is deleted, and the one in its place edits it.
    for (const TableRights::TWrite write : {TableRights::TWrite::Delete, TableRights::TWrite::Update}) {
        TableRights::TVerdict v = TableRights::CheckWrite(*m_rights, Table, write);
        if (v.Allowed && Table_Rights_GuardImpl::IsSecurityTable(Table)) {
            // The accounts, their rights and their log are replaced by the administrator alone.
            v.Allowed = false;
            v.Write = write;
            v.Wanted = {TableRights::TGrant{TableRights::TGrant::Kind::Flag, {}, {}, TableRights::CanEditPerm}};
        }
        if (!v.Allowed) {
            Refused(TableRights::RefusalText(v, ApplicationIsRightToLeft()));
            return TableRights::RefusalText(v, m_caller.Arabic);
        }
        if (!TableRights::MayWriteRow(*m_rights, v, RowUser)) {
            Refused(TableRights::RowRefusalText(Table, ApplicationIsRightToLeft()));
            return TableRights::RowRefusalText(Table, m_caller.Arabic);
        }
    }
    return QString();
}

bool TTableRightsGuard::RowHidden(const QString& Table, const QVariant& RowUser)
{
    if (!Restricted() || !m_rights || TableRights::ReadsAllRows(*m_rights))
        return false;
    bool ok = false;
    const qint64 user = RowUser.toLongLong(&ok);
    if (RowUser.isNull() || !RowUser.isValid() || (ok && (user == 0 || user == m_caller.UserId)))
        return false;
    // Logged as the refusal it is; the caller is answered as if no row matched.
    Refused(TableRights::RowRefusalText(Table, ApplicationIsRightToLeft()));
    return true;
}
