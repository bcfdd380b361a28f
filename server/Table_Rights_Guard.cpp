#include "Table_Rights_Guard.h"

#include "Errors.h"
#include "Operation_Security.h"
#include "SchemaCatalogue.h"
#include "Server_Clock.h"
#include "T11_AdoDB.h"
#include "T11_Dates.h"
#include "T11_Routines.h"

#include <sqlite3.h>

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

QString UnknownRightsText(bool arabic)
{
    return arabic ? QStringLiteral("تعذرت قراءة صلاحياتك، فلم يُكتب شيء.")
                  : QStringLiteral("Your rights could not be read, so nothing was written.");
}

// nv_row_write(table, kind, user): 1, or the refusal as the statement's error.
void RowWrite(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* guard = static_cast<TTableRightsGuard*>(sqlite3_user_data(ctx));
    if (argc != 3) {
        sqlite3_result_error(ctx, "nv_row_write takes three arguments", -1);
        return;
    }
    const QString table = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    const int kind = sqlite3_value_int(argv[1]);
    QVariant user;
    if (sqlite3_value_type(argv[2]) != SQLITE_NULL) {
        const int type = sqlite3_value_numeric_type(argv[2]);
        user = type == SQLITE_INTEGER ? QVariant(sqlite3_value_int64(argv[2]))
                                      : QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[2]))));
    }
    const QString refusal = guard->RowRefusal(table, kind == 0 ? TWrite::Insert : kind == 2 ? TWrite::Delete : TWrite::Update, user);
    if (refusal.isEmpty()) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    const QByteArray text = refusal.toUtf8();
    sqlite3_result_error(ctx, text.constData(), int(text.size()));
}

// The text of a value of SQL as a string.
QString TextOf(sqlite3_value* v)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)));
}

// A row's user as nv_row_write and the others take it (null: none).
QVariant UserOf(sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return QVariant();
    return sqlite3_value_numeric_type(v) == SQLITE_INTEGER ? QVariant(sqlite3_value_int64(v)) : QVariant(TextOf(v));
}

QVariant IntOrNull(sqlite3_value* v)
{
    return sqlite3_value_type(v) == SQLITE_NULL ? QVariant() : QVariant(sqlite3_value_int64(v));
}

void Answer(sqlite3_context* ctx, const QString& refusal)
{
    if (refusal.isEmpty()) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    const QByteArray text = refusal.toUtf8();
    sqlite3_result_error(ctx, text.constData(), int(text.size()));
}

// nv_row_gone(table, user, holds a password): 1, or the refusal of a row a
// statement of client SQL deletes (by its conflict resolution, where the
// statement is no DELETE of the table).
void RowGone(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 3) {
        sqlite3_result_error(ctx, "nv_row_gone takes three arguments", -1);
        return;
    }
    auto* guard = static_cast<TTableRightsGuard*>(sqlite3_user_data(ctx));
    Answer(ctx, guard->GoneRowRefusal(TextOf(argv[0]), UserOf(argv[1]), sqlite3_value_int(argv[2]) != 0));
}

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

// nv_account_write(kind, old parent, old flags, new parent, new flags, the new
// row's group's flags or NULL): 1, or the refusal.
void AccountWrite(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* guard = static_cast<TTableRightsGuard*>(sqlite3_user_data(ctx));
    if (argc != 6) {
        sqlite3_result_error(ctx, "nv_account_write takes six arguments", -1);
        return;
    }
    const int kind = sqlite3_value_int(argv[0]);
    const TableRights::TAccountRow old{sqlite3_value_int64(argv[1]), sqlite3_value_int64(argv[2])};
    const TableRights::TAccountRow now{sqlite3_value_int64(argv[3]), sqlite3_value_int64(argv[4])};
    const QVariant group = IntOrNull(argv[5]);
    Answer(ctx, guard->AccountRefusal(kind == 0 ? TWrite::Insert : kind == 2 ? TWrite::Delete : TWrite::Update, old, now,
                                        group.isNull() ? std::nullopt : std::optional<qint64>(group.toLongLong())));
}

// nv_last_account(what): what 1: the last user went; 0: the last user who may
// edit rights went or lost the right; else nothing is wrong.
void LastAccount(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* guard = static_cast<TTableRightsGuard*>(sqlite3_user_data(ctx));
    if (argc != 1) {
        sqlite3_result_error(ctx, "nv_last_account takes one argument", -1);
        return;
    }
    const int what = sqlite3_value_int(argv[0]);
    Answer(ctx, what == 0 || what == 1 ? guard->LastAccountRefusal(what == 1) : QString());
}

// nv_voucher_write(kind, type before, type after): 1, or the refusal. Kind 0:
// a voucher added; 1: changed; 2: cancelled or restored.
void VoucherWrite(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* guard = static_cast<TTableRightsGuard*>(sqlite3_user_data(ctx));
    if (argc != 3) {
        sqlite3_result_error(ctx, "nv_voucher_write takes three arguments", -1);
        return;
    }
    const int kind = sqlite3_value_int(argv[0]);
    const TableRights::TVoucherWrite write = kind == 0   ? TableRights::TVoucherWrite::Add
                                             : kind == 2 ? TableRights::TVoucherWrite::Delete
                                                         : TableRights::TVoucherWrite::Edit;
    // A voucher of no type (NULL) is of no window's kind: the administrator's.
    QString refusal;
    for (int i = 1; i < 3 && refusal.isEmpty(); ++i) {
        if (kind == 0 && i == 1)
            continue;  // an insert has no row before
        const QVariant type = IntOrNull(argv[i]);
        refusal = guard->VoucherRefusal(type.isNull() ? -1 : int(type.toLongLong()), write);
    }
    Answer(ctx, refusal);
}

void Register(SqliteConnection& db, const char* name, int args, void* self,
              void (*fn)(sqlite3_context*, int, sqlite3_value**))
{
    const int rc = sqlite3_create_function_v2(db.handle(), name, args, SQLITE_UTF8 | SQLITE_INNOCUOUS, self, fn, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK)
        db.raise(rc, QStringLiteral("registering ") + QLatin1String(name));
}

} // namespace Table_Rights_GuardImpl

TTableRightsGuard::TTableRightsGuard(Tx11AdoConnection& Conn) : m_conn(Conn)
{
    m_conn.Db().setGuardJudge(this);
}

TTableRightsGuard::~TTableRightsGuard()
{
    m_conn.Db().setGuardJudge(nullptr);
}

QString TTableRightsGuard::OwnRowsView(const QString& Table)
{
    return QStringLiteral("nv_own_") + Table;
}

void TTableRightsGuard::Install(bool Writable)
{
    SqliteConnection& db = m_conn.Db();
    if (Writable) {
        // A row that a statement's conflict resolution deletes (INSERT OR
        // REPLACE, REPLACE, UPDATE OR REPLACE, a column's ON CONFLICT REPLACE)
        // fires the delete triggers only with recursive triggers on; then the
        // guards of every table see it as they see a row a DELETE deletes.
        // (No trigger of the server's writes the table it is on.)
        db.execute(QStringLiteral("PRAGMA recursive_triggers = ON"));
        QHash<QString, QString> secrets;  // a table's protected column: a password
        for (const SqlGuardPolicy::Column& c : m_conn.ClientPolicy().protectedColumns)
            secrets.insert(c.table.toLower(), c.column);
        const SqlResult tables = db.query(QStringLiteral("SELECT name FROM main.sqlite_schema WHERE type = 'table' "
                                                         "AND name NOT LIKE 'sqlite%' AND name NOT LIKE 'nv!_%' ESCAPE '!'"));
        for (const QVariantList& row : tables.rows) {
            const QString table = row[0].toString();
            const TableRights::TUserTable* u = TableRights::UserTable(table);
            const QString secret = secrets.value(table.toLower());
            db.execute(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS \"nv_guard_gone_%1\" BEFORE DELETE ON main.\"%1\" "
                                      "WHEN nv_client_sql() BEGIN SELECT nv_row_gone('%1', %2, %3); END")
                           .arg(table, u ? QStringLiteral("OLD.\"%1\"").arg(u->userColumn) : QStringLiteral("NULL"),
                                secret.isEmpty() ? QStringLiteral("0")
                                                 : QStringLiteral("ifnull(OLD.\"%1\", '') <> ''").arg(secret)));
        }
    }
    for (const TableRights::TUserTable& t : TableRights::UserTables()) {
        if (!m_conn.TableExists(t.table))
            continue;
        const QString column = u'"' + t.userColumn + u'"';
        // The system's rows (user 0) and the caller's own.
        if (t.rowsReadScoped)
            db.execute(QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS \"%1\" AS SELECT * FROM main.\"%2\" "
                                      "WHERE ifnull(%3, 0) = 0 OR %3 = nv_client_user()")
                           .arg(OwnRowsView(t.table), t.table, column));
        if (!Writable)
            continue;
        const struct {
            const char* event;
            int kind;
            const char* rows;
        } events[] = {
            {"INSERT", 0, "nv_row_write('%1', 0, NEW.%2)"},
            {"UPDATE", 1, "nv_row_write('%1', 1, OLD.%2), nv_row_write('%1', 1, NEW.%2)"},
            {"DELETE", 2, "nv_row_write('%1', 2, OLD.%2)"},
        };
        for (const auto& e : events) {
            // A row the caller may not read is left as it is, as if the
            // statement's condition had not matched it: whether a refusal
            // comes back must not tell that such a row exists.
            const QString hidden = e.kind != 0 && t.rowsReadScoped
                                       ? QStringLiteral("SELECT RAISE(IGNORE) WHERE nv_row_hidden('%1', OLD.%2); ").arg(t.table, column)
                                       : QString();
            db.execute(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_guard_rows_%1_%2 BEFORE %3 ON main.\"%1\" "
                                      "WHEN nv_client_sql() BEGIN %5SELECT %4; END")
                           .arg(t.table, QString::fromLatin1(e.event).toLower(), QLatin1String(e.event),
                                QString::fromLatin1(e.rows).arg(t.table, column), hidden));
        }
    }
    if (!Writable)
        return;
    using namespace Table_Rights_GuardImpl;
    Register(db, "nv_row_write", 3, this, &RowWrite);
    Register(db, "nv_row_gone", 3, this, &Table_Rights_GuardImpl::RowGone);
    Register(db, "nv_row_hidden", 2, this, &Table_Rights_GuardImpl::RowHidden);
    Register(db, "nv_account_write", 6, this, &AccountWrite);
    Register(db, "nv_last_account", 1, this, &LastAccount);
    Register(db, "nv_voucher_write", 3, this, &VoucherWrite);
    InstallAccountGuards();
    InstallVoucherGuards();
}

void TTableRightsGuard::InstallAccountGuards()
{
    // An account's flags are rights: setting them is editing rights, whatever
    // the statement (an insert of an account, an update, an upsert), and the
    // last account that can log in and edit rights, and the last user, stay,
    // whoever asks (the administrator too) and by whatever path (a delete, a
    // demotion, a group's flags pushed to its members).
    if (!m_conn.TableExists(QStringLiteral("secUsers")))
        return;
    SqliteConnection& db = m_conn.Db();
    const QString holders = QStringLiteral("EXISTS (SELECT 1 FROM main.secUsers WHERE ifnull(Parent_id, 0) > 0 "
                                           "AND (ifnull(Features, 0) & %1) <> 0)")
                                .arg(int(TableRights::CanEditPerm));
    const QString held = QStringLiteral("ifnull(OLD.Parent_id, 0) > 0 AND (ifnull(OLD.Features, 0) & %1) <> 0")
                             .arg(int(TableRights::CanEditPerm));
    const QString statements[] = {
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_guard_account_flags_insert BEFORE INSERT ON main.secUsers "
                       "WHEN nv_client_sql() BEGIN SELECT nv_account_write(0, 0, 0, ifnull(NEW.Parent_id, 0), "
                       "ifnull(NEW.Features, 0), (SELECT ifnull(Features, 0) FROM main.secUsers WHERE User_id = NEW.Parent_id "
                       "AND ifnull(Parent_id, 0) = 0)); END"),
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_guard_account_flags_update BEFORE UPDATE ON main.secUsers "
                       "WHEN nv_client_sql() BEGIN SELECT nv_account_write(1, ifnull(OLD.Parent_id, 0), ifnull(OLD.Features, 0), "
                       "ifnull(NEW.Parent_id, 0), ifnull(NEW.Features, 0), NULL); END"),
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_guard_account_flags_delete BEFORE DELETE ON main.secUsers "
                       "WHEN nv_client_sql() BEGIN SELECT nv_account_write(2, ifnull(OLD.Parent_id, 0), ifnull(OLD.Features, 0), "
                       "0, 0, NULL); END"),
        // After the row: the state the statement leaves so far.
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_guard_account_last_update AFTER UPDATE ON main.secUsers "
                       "WHEN nv_client_sql() AND %1 AND NOT %2 BEGIN SELECT nv_last_account(0); END")
            .arg(held, holders),
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_guard_account_last_delete AFTER DELETE ON main.secUsers "
                       "WHEN nv_client_sql() AND ifnull(OLD.Parent_id, 0) > 0 BEGIN SELECT nv_last_account(CASE "
                       "WHEN NOT EXISTS (SELECT 1 FROM main.secUsers WHERE ifnull(Parent_id, 0) > 0) THEN 1 "
                       "WHEN %1 AND NOT %2 THEN 0 ELSE -1 END); END")
            .arg(held, holders),
    };
    for (const QString& sql : statements)
        db.execute(sql);
}

void TTableRightsGuard::InstallVoucherGuards()
{
    // Each voucher row by its own kind's window, before and after the write:
    // moving a voucher to another kind needs both kinds' rights. Cancelling
    // (Deleted) is the Delete of the kind; any other column its Edit.
    const TableDef* vouchers = SchemaCatalogue::instance().table(QStringLiteral("Vouchers"));
    if (!vouchers || !m_conn.TableExists(vouchers->name))
        return;
    QStringList edited;
    for (const ColumnDef& c : vouchers->columns)
        if (c.name.compare(u"Deleted", Qt::CaseInsensitive) != 0)
            edited << u'"' + c.name + u'"';
    SqliteConnection& db = m_conn.Db();
    db.execute(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_guard_voucher_insert BEFORE INSERT ON main.Vouchers "
                              "WHEN nv_client_sql() BEGIN SELECT nv_voucher_write(0, NULL, NEW.Voucher_type); END"));
    db.execute(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_guard_voucher_update BEFORE UPDATE OF %1 ON main.Vouchers "
                              "WHEN nv_client_sql() BEGIN SELECT nv_voucher_write(1, OLD.Voucher_type, NEW.Voucher_type); END")
                   .arg(edited.join(QStringLiteral(", "))));
    db.execute(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_guard_voucher_cancel BEFORE UPDATE OF Deleted ON main.Vouchers "
                              "WHEN nv_client_sql() AND NEW.Deleted IS NOT OLD.Deleted BEGIN "
                              "SELECT nv_voucher_write(2, OLD.Voucher_type, NEW.Voucher_type); END"));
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
    const SqliteConnection::Generation stamp = db.dataGeneration();
    if (!m_rights || stamp != m_rightsGeneration) {
        TableRights::TUserRights r;
        r.UserId = m_caller.UserId;
        r.Flags = int(m_caller.Flags);
        if (r.UserId != 0)
            r.Screens = TOperationSecurity::ScreenRights(db, r.UserId);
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
    return TableRights::Restricted(m_depth > 0, m_caller.Flags);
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
    if (m_depth == 0)
        return QString();
    const TableRights::TUserRights user{m_caller.UserId, int(m_caller.Flags), {}};
    return Judged(TableRights::CheckAccountWrite(user, Write, Old, New, GroupFeatures));
}

QString TTableRightsGuard::LastAccountRefusal(bool LastUser)
{
    // The server's own work (a new database, a restore) may arrange the
    // accounts as it must; every caller, the administrator too, keeps them.
    if (m_depth == 0)
        return QString();
    Refused(TableRights::LastAccountText(LastUser, ApplicationIsRightToLeft()));
    return TableRights::LastAccountText(LastUser, m_caller.Arabic);
}

QString TTableRightsGuard::VoucherRefusal(int VoucherType, TableRights::TVoucherWrite Write)
{
    if (!Restricted())
        return QString();
    if (!m_rights)
        return Table_Rights_GuardImpl::UnknownRightsText(m_caller.Arabic);
    return Judged(TableRights::CheckVoucher(*m_rights, VoucherType, Write));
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
    WriteLog(QStringLiteral("User %1 from %2 was refused a read of other users' rows of %3.")
                 .arg(m_caller.UserId)
                 .arg(m_caller.Workstation, table));
    return TableRights::ReadRefusalText(table, m_caller.Arabic);
}

QString TTableRightsGuard::RowRefusal(const QString& Table, TableRights::TWrite Write, const QVariant& RowUser)
{
    if (!Restricted())
        return QString();
    if (!m_rights)
        return Table_Rights_GuardImpl::UnknownRightsText(m_caller.Arabic);
    const TableRights::TVerdict v = TableRights::CheckWrite(*m_rights, Table, Write);
    if (TableRights::MayWriteRow(*m_rights, v, RowUser))
        return QString();
    Refused(TableRights::RowRefusalText(Table, ApplicationIsRightToLeft()));
    return TableRights::RowRefusalText(Table, m_caller.Arabic);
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
        if (m_depth > 0)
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

void TTableRightsGuard::Refused(const QString& Text)
{
    WriteLog(QStringLiteral("User %1 from %2 was refused: %3").arg(m_caller.UserId).arg(m_caller.Workstation, Text));
    if (!m_refusals.contains(Text))
        m_refusals << Text;
}

void TTableRightsGuard::WriteActivityLog()
{
    if (m_refusals.isEmpty())
        return;
    SqliteConnection& db = m_conn.Db();
    if (!db.isOpen() || m_conn.IsReader()) {
        m_refusals.clear();
        return;
    }
    // After the call's transaction: the entry stays although what was refused
    // rolled back (a transaction still open is some outer work's, whose end is awaited).
    if (db.inTransaction())
        return;
    const QStringList refusals = std::exchange(m_refusals, {});
    const QDateTime now = m_caller.Clock ? m_caller.Clock->now() : QDateTime::currentDateTime();
    const int date = DateToInt(now.date());
    const int time = now.time().hour() * 10000 + now.time().minute() * 100 + now.time().second();
    // The column holds 100 characters.
    constexpr int RemarksSize = 100;
    for (const QString& text : refusals) {
        QString remarks = m_caller.Workstation + QStringLiteral(": ") + text;
        if (remarks.size() > RemarksSize)
            remarks.truncate(remarks.at(RemarksSize - 1).isHighSurrogate() ? RemarksSize - 1 : RemarksSize);
        try {
            // Several entries of one user in one second follow each other.
            db.execute(QStringLiteral("INSERT INTO secLog (Log_date, Log_time, User_id, OP_Remarks) VALUES "
                                      "(?1, ifnull((SELECT max(Log_time) + 1 FROM secLog WHERE Log_date = ?1 "
                                      "AND User_id = ?3 AND Log_time >= ?2), ?2), ?3, ?4)"),
                       {date, time, m_caller.UserId, remarks});
        } catch (const Exception& e) {
            WriteLog(QStringLiteral("The refusal could not be written to the activity log: ") + e.message());
        }
    }
}
