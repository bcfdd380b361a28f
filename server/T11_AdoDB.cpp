#include "T11_AdoDB.h"

#include "Backup_WrittenPages.h"
#include "Table_Rights_Guard.h"
#include "Contract_Totals.h"
#include "Customer_Balances.h"
#include "Document_Ledgers.h"
#include "Rule_Registry.h"

#include "AppSetupData.h"
#include "Currency.h"
#include "SchemaCatalogue.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "SqliteWal.h"
#include "T11_Messages.h"

#include <sqlite3.h>

#include <QDeadlineTimer>

#include <chrono>
#include <optional>
#include <cmath>
#include <limits>
#include <thread>

namespace T11_AdoDBImpl {

QString stripName(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 && ((name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
                             || (name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))))
        name = name.mid(1, name.size() - 2);
    return name;
}

AdoLookup::NextIdKind kindOfDeclared(const QString& declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")) || t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA"))
        || t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUM")) || t.contains(QLatin1String("DEC")))
        return AdoLookup::NextIdKind::Numeric;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) || t.contains(QLatin1String("CLOB")))
        return AdoLookup::NextIdKind::Text;
    return AdoLookup::NextIdKind::Unsupported;
}

int moneyDecimals(const QString& table, const QString& column)
{
    return SchemaCatalogue::instance().moneyDecimals(table, column);
}

// nv_money_check(fromClient, 'Table.Column', value, …): refuses a value that
// is not an amount of the system: not finite, beyond what Currency holds, and
// when a workstation wrote it (client SQL, a provider's delta) also beyond
// Currency::ArgumentLimitUnits either side of zero or finer than 1/10000, as
// the typed methods refuse their amount arguments. A double that stands for a
// four-decimal amount (0.1 + 0.2) is one. A column that has no amount
// (NULL) where its table gives it one by default is refused when the
// client's own statements wrote it (fromClient 2): SQLite gives NULL for a
// calculation that failed (an infinity less itself, a division by zero),
// which must not pass for a value. The triggers pass columns that take NULL,
// and columns an UPDATE leaves as they were, as 0. Texts that are no number
// are the column's to refuse.
void moneyCheck(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const int client = argc > 0 ? sqlite3_value_int(argv[0]) : 0;
    const bool fromClient = client != 0;
    const double limit = fromClient ? double(Currency::ArgumentLimitUnits)
                                    : double(std::numeric_limits<qint64>::max() / Currency::Scale);
    for (int i = 1; i + 1 < argc; i += 2) {
        sqlite3_value* v = argv[i + 1];
        const QString column = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[i])));
        if (sqlite3_value_type(v) == SQLITE_NULL) {
            if (client != 2)
                continue;
            const QByteArray text = QStringLiteral("%1: the statement gives no amount (NULL), as a calculation that fails "
                                                   "does (an infinity, a division by zero); an amount is a number.")
                                        .arg(column)
                                        .toUtf8();
            sqlite3_result_error(ctx, text.constData(), int(text.size()));
            return;
        }
        const int type = sqlite3_value_numeric_type(v);
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            continue;
        const double d = type == SQLITE_INTEGER ? double(sqlite3_value_int64(v)) : sqlite3_value_double(v);
        // (The largest amount, 999999999999.9999, is 10^12 as a double.)
        bool ok = std::isfinite(d) && (fromClient ? std::fabs(d) <= limit : std::fabs(d) < limit);
        if (ok && fromClient && type == SQLITE_FLOAT) {
            const double units = d * double(Currency::Scale);
            ok = std::fabs(units - std::nearbyint(units)) <= 1e-9 + std::fabs(units) * 1e-14;
        }
        if (ok)
            continue;
        const QByteArray text =
            (fromClient ? QStringLiteral("%1: %2 is not an amount: an amount stays below 1,000,000,000,000 either side "
                                         "of zero and has at most four decimals.")
                        : QStringLiteral("%1: %2 is not an amount this system can hold."))
                .arg(column, QString::number(d, 'g', 17))
                .toUtf8();
        sqlite3_result_error(ctx, text.constData(), int(text.size()));
        return;
    }
    sqlite3_result_null(ctx);
}

} // namespace T11_AdoDBImpl

QString LookupText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.metaType() == QMetaType::fromType<Currency>())
        return value.value<Currency>().toString();
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
            return QString::number(qint64(v));
        return QString::number(v, 'g', 15);
    }
    default:
        return value.toString();
    }
}

namespace AdoLookup {

QString LookupSql(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    QString sql = QStringLiteral("Select ") + FieldName + QStringLiteral(" From ") + TableName;
    if (!Criteria.trimmed().isEmpty())
        sql += QStringLiteral(" Where (") + Criteria + QLatin1Char(')');
    return sql;
}

QVariant Run(SqliteConnection& connection, const QString& sql, const SqlGuardPolicy& policy, QString* error)
{
    try {
        SqliteStatement st = SqlGuard::prepareQuery(connection, sql, policy);
        if (st.next()) {
            const QVariant v = st.value(0);
            if (!v.isNull())
                return v;
        }
        return QVariant(0);
    } catch (const Exception& e) {
        // A failure is the caller's to see: a lookup that failed is not a 0
        // (a balance, a count, "no such name").
        if (error)
            *error = e.message();
        throw;
    }
}

QVariant RunRepeated(SqlGuard::Scope& scope, const QString& sql, QString* error)
{
    QVariant result(0);
    try {
        scope.readRepeated(sql, [&result](SqliteStatement& st) {
            if (st.next()) {
                const QVariant v = st.value(0);
                if (!v.isNull())
                    result = v;
            }
        });
    } catch (const Exception& e) {
        if (error)
            *error = e.message();
        throw;
    }
    return result;
}

NextIdKind FieldKind(SqliteConnection& connection, const QString& TableName, const QString& FieldName,
                     const SqlGuardPolicy& policy, qint64* high)
{
    SqlGuard::Scope scope(connection, policy, SqlGuard::Scope::Mode::Read);
    return FieldKind(scope, TableName, FieldName, high);
}

NextIdKind FieldKind(SqlGuard::Scope& scope, const QString& TableName, const QString& FieldName, qint64* high)
{
    std::optional<SqlColumn> found;
    scope.readRepeated(QStringLiteral("SELECT * FROM ") + TableName, [&found, &FieldName](SqliteStatement& st) {
        // Only the names of the others: a column's whole description costs.
        const QString wanted = T11_AdoDBImpl::stripName(FieldName);
        for (int i = 0, n = st.columnCount(); i < n && !found; ++i)
            if (QString::fromUtf8(sqlite3_column_name(st.handle(), i)).compare(wanted, Qt::CaseInsensitive) == 0)
                found = st.column(i);
    });
    if (high)
        *high = std::numeric_limits<qint32>::max();
    if (!found)
        throw EDatabaseError(QStringLiteral("%1: Field '%2' not found.").arg(TableName.trimmed(), FieldName));
    const SqlColumn& c = *found;
    if (const auto type = SchemaCatalogue::instance().fieldType(c.originTable, c.originColumn)) {
        if (high && *type == FieldType::SmallInt)
            *high = std::numeric_limits<qint16>::max();
        if (high && *type == FieldType::TinyInt)
            *high = std::numeric_limits<quint8>::max();
        switch (*type) {
        case FieldType::Integer:
        case FieldType::SmallInt:
        case FieldType::TinyInt:
        case FieldType::Money:
        case FieldType::Float:
            return NextIdKind::Numeric;
        case FieldType::VarChar:
        case FieldType::Text:
            return NextIdKind::Text;
        case FieldType::Bit:
            return NextIdKind::Unsupported;
        }
    }
    return T11_AdoDBImpl::kindOfDeclared(c.declaredType);
}

std::optional<qint64> FreeNumber(SqliteConnection& connection, const QString& TableName, const QString& FieldName,
                                 const QString& Criteria, qint64 High, const SqlGuardPolicy& policy, QString* error)
{
    const QString where = Criteria.trimmed().isEmpty() ? QStringLiteral("1") : QStringLiteral("(") + Criteria + u')';
    // (The numbers taken, and 0: a free 1 is the last choice.)
    const QString sql = QStringLiteral("SELECT max(taken_numbers.taken) + 1 FROM (SELECT CAST(%1 AS INTEGER) AS taken FROM %2 "
                                       "WHERE %3 UNION ALL SELECT 0) AS taken_numbers WHERE taken_numbers.taken >= 0 AND "
                                       "taken_numbers.taken < %4 AND NOT EXISTS (SELECT 1 FROM %2 WHERE %3 AND "
                                       "%1 = taken_numbers.taken + 1)")
                            .arg(FieldName, TableName, where)
                            .arg(High);
    try {
        SqliteStatement st = SqlGuard::prepareQuery(connection, sql, policy);
        if (st.next() && !st.value(0).isNull())
            return st.value(0).toLongLong();
        return std::nullopt;
    } catch (const Exception& e) {
        if (error)
            *error = e.message();
        throw;
    }
}

QVariant NextValue(NextIdKind kind, const QString& maxText)
{
    const QString m = maxText.isEmpty() ? QStringLiteral("0") : maxText;
    switch (kind) {
    case NextIdKind::Numeric: {
        bool ok = false;
        const double v = m.toDouble(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("Could not convert variant of type (String) into type (Double): %1").arg(m));
        return QVariant(v + 1);
    }
    case NextIdKind::Text: {
        QString s = m;
        const QChar last = s.back();
        if (last < QLatin1Char('0') || last > QLatin1Char('9')) {
            s += QLatin1Char('1');
        } else if (last == QLatin1Char('9')) {
            s.chop(1);
            s += QStringLiteral("10");
        } else {
            s.back() = QChar(last.unicode() + 1);
        }
        return QVariant(s);
    }
    case NextIdKind::Unsupported:
        break;
    }
    return QVariant();
}

} // namespace AdoLookup

Tx11AdoConnection::Tx11AdoConnection()
    : m_policy(SchemaCatalogue::instance().clientSqlPolicy()), m_rights(std::make_unique<TTableRightsGuard>(*this))
{
    m_db.setClientTimeLimit(DefaultClientTimeLimitMs);
}

Tx11AdoConnection::~Tx11AdoConnection() = default;

void Tx11AdoConnection::Open(SqliteConnection::OpenMode mode, SqliteConnection::Journal journal)
{
    if (m_db.isOpen()) {
        ++m_totalUsers;
        return;
    }
    // The database the server keeps: the pages it writes are recorded for the
    // next differential backup. (Recording them sets SQLite up; what SQLite
    // needs before its first use goes first.)
    SqliteConnection::prepareLibrary();
    if (journal != SqliteConnection::Journal::Delete)
        WrittenPages::Track(m_fileName);
    m_db.open(m_fileName, mode, journal);
    m_db.setRealColumnDecimals(T11_AdoDBImpl::moneyDecimals);
    m_settingsLoaded = false;
    m_features.clear();
    ++m_totalUsers;
    m_reader = false;
    // Every rule of who may read and write what is the rights guard's, the
    // security tables' and the server's folder settings' too: one trigger per
    // table and kind of write judges a row in one order (SQLite runs a
    // table's triggers in no set order), in the user's language, logged.
    // Every temporary trigger of the connection is a row of one registry
    // (Rule_Registry.h), installed at once in this order.
    const bool writable = mode != SqliteConnection::OpenMode::ReadOnly;
    m_rules = std::make_unique<RuleRegistry::TRuleSet>();
    m_rights->Install(writable, *m_rules);
    guardMoneyColumns(*m_rules);
    if (writable) {
        trackLockOwners(*m_rules);
        Contract_Totals::Install(m_db, *m_rules);
        Customer_Balances::Install(m_db, *m_rules);
        Document_Ledgers::Install(*this, *m_rules);
    }
    m_rules->Install(m_db);
    {
        QMutexLocker lock(&m_openMutex);
        m_openFile = m_db.fileName();
        m_openMode = mode;
    }
    openedOrClosed();
}

void Tx11AdoConnection::openedOrClosed()
{
    m_openStamp.fetch_add(1);
}

void Tx11AdoConnection::FollowAsReader(const Tx11AdoConnection& main)
{
    const quint64 stamp = main.m_openStamp.load();
    if (stamp != m_followedStamp || !m_reader) {
        QString file;
        {
            QMutexLocker lock(&main.m_openMutex);
            file = main.m_openFile;
        }
        Close();
        m_policy = main.m_policy;
        m_reader = true;
        if (!file.isEmpty()) {
            // Read-only twice over: the file is opened read-only, and the
            // connection refuses writes even to its temporary tables. The
            // guard triggers of the main connection are not needed here:
            // nothing written, nothing to guard.
            // Another file put under the name since the writer opened it
            // would be read with the writer's log, which is not its own.
            if (main.m_db.nameLeadsToFile())
                m_db.open(file, SqliteConnection::OpenMode::ReadOnly, SqliteConnection::Journal::Keep);
            if (!m_db.isOpen() || !m_db.sameFile(main.m_db)) {
                m_db.close();
                m_followedStamp = 0;
                throw EDatabaseError(QStringLiteral("The database file %1 can no longer be read as it was: another "
                                                    "file has taken its place (it was copied, moved or synced over, or "
                                                    "deleted, while the server had it open).")
                                         .arg(file));
            }
            m_db.setRealColumnDecimals(T11_AdoDBImpl::moneyDecimals);
            m_rules = std::make_unique<RuleRegistry::TRuleSet>();
            m_rights->Install(false, *m_rules);
            m_db.execute(QStringLiteral("PRAGMA query_only = 1"));
            // Overlapping reads must not keep the writer's log from ever being cut.
            m_db.setReadGate(true);
            m_settingsLoaded = false;
            m_features.clear();
            m_fileName = file;
        }
        m_followedStamp = stamp;
    }
    m_db.setClientTimeLimit(main.m_db.clientTimeLimit());
}

void Tx11AdoConnection::guardMoneyColumns(RuleRegistry::TRuleSet& Rules)
{
    // Every path that writes an amount (client SQL through Exec or a
    // provider's delta, the server's own postings) meets the same rule.
    const int rc = sqlite3_create_function_v2(m_db.handle(), "nv_money_check", -1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                              &T11_AdoDBImpl::moneyCheck, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        m_db.raise(rc, QStringLiteral("registering nv_money_check"));
    for (const TableDef& table : SchemaCatalogue::instance().tables()) {
        QStringList columns, inserted, updated;
        for (const ColumnDef& c : table.columns) {
            if (c.type != FieldType::Money)
                continue;
            const QString name = SqliteConnection::quoted(table.name + u'.' + c.name);
            // A column without a default may be left without an amount.
            const QString value = c.defaultValue.isValid() ? QStringLiteral("NEW.%1").arg(c.name)
                                                           : QStringLiteral("ifnull(NEW.%1, 0)").arg(c.name);
            columns << c.name;
            inserted << name << value;
            updated << name << QStringLiteral("CASE WHEN NEW.%1 IS OLD.%1 THEN 0 ELSE %2 END").arg(c.name, value);
        }
        if (columns.isEmpty() || !TableExists(table.name))
            continue;
        Rules.Add({QStringLiteral("nv_money_%1_insert").arg(table.name), table.name, RuleRegistry::TTiming::Before,
                   QStringLiteral("INSERT"), QString(),
                   QStringLiteral("SELECT nv_money_check(nv_client_sql(), %1);").arg(inserted.join(QStringLiteral(", "))),
                   QStringLiteral("every amount written is one of the system"), QStringLiteral("nv_money_check")});
        Rules.Add({QStringLiteral("nv_money_%1_update").arg(table.name), table.name, RuleRegistry::TTiming::Before,
                   QStringLiteral("UPDATE OF ") + columns.join(QStringLiteral(", ")), QString(),
                   QStringLiteral("SELECT nv_money_check(nv_client_sql(), %1);").arg(updated.join(QStringLiteral(", "))),
                   QStringLiteral("every amount written is one of the system"), QStringLiteral("nv_money_check")});
    }
}

void Tx11AdoConnection::trackLockOwners(RuleRegistry::TRuleSet& Rules)
{
    // Which session wrote each lock row last, kept beside the rows on this
    // connection (the writer's) and rolled back with them.
    if (!TableExists(QStringLiteral("OpenedSynchForm")))
        return;
    m_db.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS nv_lock_owners (Lock_row INTEGER PRIMARY KEY, "
                                "Session INTEGER NOT NULL)"));
    const QString note = QStringLiteral("DELETE FROM nv_lock_owners WHERE Lock_row = OLD.rowid; "
                                        "INSERT OR REPLACE INTO nv_lock_owners SELECT NEW.rowid, nv_client_session() "
                                        "WHERE nv_client_session() <> 0;");
    const QString purpose = QStringLiteral("which session wrote each record lock last");
    const QString table = QStringLiteral("OpenedSynchForm");
    Rules.Add({QStringLiteral("nv_lock_owner_insert"), table, RuleRegistry::TTiming::After, QStringLiteral("INSERT"), QString(),
               QString(note).replace(QStringLiteral("OLD.rowid"), QStringLiteral("NEW.rowid")), purpose, QString()});
    Rules.Add({QStringLiteral("nv_lock_owner_update"), table, RuleRegistry::TTiming::After, QStringLiteral("UPDATE"), QString(),
               note, purpose, QString()});
    Rules.Add({QStringLiteral("nv_lock_owner_delete"), table, RuleRegistry::TTiming::After, QStringLiteral("DELETE"), QString(),
               QStringLiteral("DELETE FROM nv_lock_owners WHERE Lock_row = OLD.rowid;"), purpose, QString()});
}

int Tx11AdoConnection::ReleaseSessionLocks(qint64 Session)
{
    if (!m_db.isOpen() || m_reader || Session == 0)
        return 0;
    const QVariant tracked = m_db.scalar(QStringLiteral("SELECT count(*) FROM temp.sqlite_schema WHERE name = 'nv_lock_owners'"));
    if (tracked.toInt() == 0)
        return 0;
    // Most sessions end holding no record: they do not wait for the database's
    // write lock (another program may hold it) nor take it from a colleague's save.
    if (m_db.query(QStringLiteral("SELECT 1 FROM temp.nv_lock_owners WHERE Session = ? LIMIT 1"), {Session}).isEmpty())
        return 0;
    m_db.execute(QStringLiteral("DELETE FROM main.OpenedSynchForm WHERE rowid IN "
                                "(SELECT Lock_row FROM temp.nv_lock_owners WHERE Session = ?)"),
                 {Session});
    const int released = int(m_db.changes());
    m_db.execute(QStringLiteral("DELETE FROM temp.nv_lock_owners WHERE Session = ?"), {Session});
    return released;
}

void Tx11AdoConnection::Close()
{
    if (!m_db.isOpen())
        return;
    m_db.close();
    m_settings.clear();
    m_settingsLoaded = false;
    m_features.clear();
    m_cashFigures.reset();
    if (m_totalUsers > 0)
        --m_totalUsers;
    {
        QMutexLocker lock(&m_openMutex);
        m_openFile.clear();
    }
    openedOrClosed();
}

QVariant Tx11AdoConnection::DLookup(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    if (!Connected())
        return QVariant();
    return AdoLookup::Run(m_db, AdoLookup::LookupSql(TableName, FieldName, Criteria), m_policy, &ErrorMessage);
}

bool Tx11AdoConnection::DLookup(const QString& SQL, QVariantList& Values)
{
    for (QVariant& v : Values)
        v = QVariant();
    const std::optional<SqlResult> r = OpenRecordSet(SQL, true);
    if (!r || r->rows.isEmpty())
        return false;
    if (r->columns.size() != Values.size()) {
        ShowError(QStringLiteral("DLookup: number of fields not the same as output array."));
        return false;
    }
    for (int i = 0; i < Values.size(); ++i)
        Values[i] = r->rows.first().at(i);
    return true;
}

int Tx11AdoConnection::DCount(const QString& TableName, const QString& Criteria)
{
    if (!Connected())
        return 0;
    return DLookup(TableName, QStringLiteral("Count (*) As The_Total_Count"), Criteria).toInt();
}

QVariant Tx11AdoConnection::DMax(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return DLookup(TableName, QStringLiteral("Max (") + FieldName + QStringLiteral(") As The_Max_Value"), Criteria);
}

QVariant Tx11AdoConnection::DMin(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return DLookup(TableName, QStringLiteral("Min (") + FieldName + QStringLiteral(") As The_Min_Value"), Criteria);
}

QVariant Tx11AdoConnection::DSum(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    if (!Connected())
        return QStringLiteral("0");
    // The answer is an amount: summed exactly (MoneySum), never in floating point.
    QVariant r = DLookup(TableName, QStringLiteral("MoneySum (") + FieldName + QStringLiteral(") As The_Sum_Amount"), Criteria);
    if (LookupText(r).trimmed().isEmpty())
        r = QStringLiteral("0");
    return r;
}

QVariant Tx11AdoConnection::GetNextID(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    if (!Connected())
        return QVariant();
    qint64 high = 0;
    AdoLookup::NextIdKind kind = AdoLookup::NextIdKind::Unsupported;
    QString m;
    {
        // The column's kind and the largest number taken in one scope, each
        // statement compiled once for the window that numbers its rows again
        // and again (the guard still answers for each).
        SqlGuard::Scope scope(m_db, m_policy, SqlGuard::Scope::Mode::Read);
        kind = AdoLookup::FieldKind(scope, TableName, FieldName, &high);
        m = LookupText(AdoLookup::RunRepeated(
            scope, AdoLookup::LookupSql(TableName, QStringLiteral("Max (") + FieldName + QStringLiteral(") As The_Max_Value"), Criteria),
            &ErrorMessage));
    }
    if (kind == AdoLookup::NextIdKind::Unsupported) {
        ErrorMessage = QStringLiteral("GetNextID error: Unsupported field data type.");
        ShowError(ErrorMessage);
        return QVariant();
    }
    const QVariant next = AdoLookup::NextValue(kind, m);
    if (kind != AdoLookup::NextIdKind::Numeric || next.toDouble() <= double(high))
        return next;
    // A number at the top of the range (stored by the administrator, or
    // before numbers were his alone) must not stop the office's numbering:
    // the next free one below it.
    if (const std::optional<qint64> free = AdoLookup::FreeNumber(m_db, TableName, FieldName, Criteria, high, m_policy, &ErrorMessage))
        return QVariant(double(*free));
    ErrorMessage = QStringLiteral("%1: no number is left for %2, every number from 1 to %3 is taken.")
                       .arg(TableName.trimmed(), FieldName.trimmed())
                       .arg(high);
    throw EDatabaseError(ErrorMessage);
}

bool Tx11AdoConnection::Exec(const QString& SQL)
{
    if (!Connected())
        return false;
    try {
        SqliteTransaction tx(m_db);
        SqlGuard::executeStatements(m_db, SQL, m_policy);
        tx.commit();
        return true;
    } catch (const Exception& e) {
        ErrorMessage = e.message();
        return false;
    }
}

std::optional<SqlResult> Tx11AdoConnection::OpenRecordSet(const QString& SQL, bool Readonly)
{
    Q_UNUSED(Readonly); // rows are read into memory; writing back is done with statements
    if (!Connected())
        return std::nullopt;
    try {
        SqliteStatement st(m_db, SQL);
        return st.readAll();
    } catch (const Exception& e) {
        ErrorMessage = e.message() + QStringLiteral("\r\n") + SQL;
        return std::nullopt;
    }
}

QString Tx11AdoConnection::NameLookup(const QString& TableName, const QString& Criteria, TBiDiMode BiDiMode,
                                      const QString& ArabicField, const QString& EnglishField)
{
    const QString field = BiDiMode == bdRightToLeft ? ArabicField : EnglishField;
    if (!FieldExists(TableName, field))
        ShowErrorAndAbort(BiText(QStringLiteral("ربما أحد أو كلا الحقلين [Name_a] و [Name_e] غير موجود."),
                                 QStringLiteral("Either [Name_a] or [Name_e] field doesn't exist.")));
    const QString text = LookupText(DLookup(TableName, field, Criteria));
    return text == QLatin1String("0") ? QString() : text;
}

bool Tx11AdoConnection::TableExists(const QString& TableName)
{
    if (!Connected())
        return false;
    const QString name = T11_AdoDBImpl::stripName(TableName);
    const SqlResult r = m_db.query(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite!_%' ESCAPE '!'"));
    for (const QVariantList& row : r.rows)
        if (row[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool Tx11AdoConnection::FieldExists(const QString& TableName, const QString& FieldName)
{
    if (!Connected())
        return false;
    const QString field = T11_AdoDBImpl::stripName(FieldName);
    const SqlResult r = m_db.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"),
                                   {T11_AdoDBImpl::stripName(TableName)});
    for (const QVariantList& row : r.rows)
        if (row[0].toString().compare(field, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool Tx11AdoConnection::settingsCurrent()
{
    return m_settingsLoaded && m_db.isOpen() && m_db.dataGeneration() == m_settingsGeneration;
}

void Tx11AdoConnection::OpenSettingsTable()
{
    // The settings kept here are never read from the file again while it is
    // unchanged: a file cut or replaced under the server would go on
    // answering them (or, for a row it lost, its default) as if nothing had
    // happened. It is looked at each time.
    const QString damage = m_db.fileDamage();
    if (!damage.isEmpty()) {
        m_settingsLoaded = false;
        m_settings.clear();
        throw EDatabaseError(damage);
    }
    if (settingsCurrent())
        return;
    m_settingsLoaded = false;
    m_settings.clear();
    try {
        m_db.checkUsable();
        const SqliteConnection::Generation stamp = m_db.dataGeneration();
        SqliteStatement st(m_db, QStringLiteral("SELECT rowid, Setting_id, Setting_value FROM Settings ORDER BY rowid"));
        while (st.next()) {
            const int id = st.value(1).toInt();
            if (!m_settings.contains(id))
                m_settings.insert(id, {st.value(0).toLongLong(), st.value(2)});
        }
        m_settingsGeneration = stamp;
        m_settingsLoaded = true;
    } catch (const Exception& e) {
        m_settings.clear();
        WriteLog(QStringLiteral("ERROR: Conn.OpenSettingsTable\r\n") + e.message());
        // The caller's failure says why, never a default in place of a value.
        throw;
    }
}

QVariant Tx11AdoConnection::ReadSetting(int Setting_id, const QVariant& PDefault)
{
    if (!Connected())
        return PDefault;
    OpenSettingsTable();
    if (!m_settingsLoaded)
        throw EDatabaseError(QStringLiteral("The Settings table could not be read."));
    QVariant result = PDefault;
    const auto found = m_settings.constFind(Setting_id);
    if (found != m_settings.constEnd())
        result = found->value;
    else
        SaveSetting(Setting_id, QString(), PDefault);
    if (result.isNull() || (result.metaType().id() == QMetaType::QString && result.toString().isEmpty()))
        result = PDefault;
    return result;
}

void Tx11AdoConnection::SaveSetting(int Setting_id, const QString& SettingName, const QVariant& Value)
{
    OpenSettingsTable();
    if (!m_settingsLoaded)
        throw EDatabaseError(QStringLiteral("The Settings table could not be read."));
    const QString text = SettingText(Value);
    const auto found = m_settings.constFind(Setting_id);
    if (found != m_settings.constEnd()) {
        m_db.execute(QStringLiteral("UPDATE Settings SET Setting_value = ?, "
                                    "Setting_name = CASE WHEN ifnull(Setting_name, '') = '' THEN ? ELSE Setting_name END "
                                    "WHERE rowid = ?"),
                     {text, SettingName, found->rowid});
    } else {
        m_db.execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (?, ?, ?)"),
                     {Setting_id, SettingName, text});
    }
}

void Tx11AdoConnection::Refresh()
{
    m_settingsLoaded = false;
    m_settings.clear();
    m_features.clear();
    // A restore wrote the pages under the figures' triggers.
    m_cashFigures.reset();
}

bool Tx11AdoConnection::KeepWalSmall()
{
    if (!m_db.isOpen() || m_reader)
        return true;
    const std::shared_ptr<SqliteWal::ReadGate> gate = SqliteWal::ReadGate::of(m_db.handle());
    const bool held = gate && gate->isClosed();
    if (!held && m_db.walBytes() <= SqliteWal::BoundBytes)
        return true;
    if (m_db.truncateWal())
        return true;
    // Who holds it, once a minute while it stays past its bound.
    if (const qint64 bytes = m_db.walBytes(); bytes > SqliteWal::BoundBytes)
        if (const QString report = SqliteWal::overBoundReport(m_db.fileName(), bytes); !report.isEmpty())
            WriteLog(report);
    if (held && gate->active() == 0 && gate->closedForMs() > OutsideReaderGraceMs) {
        gate->open();
        WriteLog(QStringLiteral("The database's log holds %1 MiB, over its bound, and cannot be written back: a program beside "
                                "the server reads the database (a backup?). The server's reads go on meanwhile.")
                     .arg(m_db.walBytes() / (1024 * 1024)));
    }
    return false;
}

void Tx11AdoConnection::WaitForLogRoom(qint64 maxMs)
{
    if (!m_db.isOpen() || m_reader || maxMs <= 0)
        return;
    const std::shared_ptr<SqliteWal::ReadGate> gate = SqliteWal::ReadGate::of(m_db.handle());
    if (!gate || !gate->isClosed() || m_db.inTransaction() || m_db.walBytes() <= SqliteWal::BoundBytes)
        return;
    const QDeadlineTimer until(maxMs);
    while (gate->active() > 0 && !until.hasExpired()) {
        if (m_db.truncateWal())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_db.truncateWal();
}

bool Tx11AdoConnection::TruncateWal()
{
    return m_db.isOpen() && !m_reader && m_db.truncateWal();
}

qint64 Tx11AdoConnection::UserFeatures(int UserId)
{
    const SqliteConnection::Generation stamp = m_db.dataGeneration();
    if (stamp != m_featuresGeneration) {
        m_features.clear();
        m_featuresGeneration = stamp;
    }
    const auto known = m_features.constFind(UserId);
    if (known != m_features.constEnd())
        return *known;
    const qint64 features =
        m_db.scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = ? AND Parent_id > 0"), {UserId})
            .toLongLong();
    m_features.insert(UserId, features);
    return features;
}

QString Tx11AdoConnection::SettingText(const QVariant& Value)
{
    return LookupText(Value);
}
