// Unit T11_AdoDB, the providers' resolver: a client data set's delta written
// to the first table of the provider's SQL, in one transaction.
//
//  - insert: the columns the change gives (the others take their defaults);
//  - update: SET the changed columns only, WHERE every original value the
//    change gives (the key plus the originals of the changed columns), so that
//    two users changing different columns of one record both succeed, and a
//    column changed meanwhile by someone else leaves nothing to update;
//  - delete: WHERE the original values.
// Text is compared exactly (the column's collation would take "ALI" for
// "Ali"), Money rounded to its four decimals, a null original as IS NULL. A
// change that finds no record, or more than one, fails. Each change runs in a
// savepoint; with the errors over maxErrors everything is rolled back.

#include "T11_AdoDB_ProviderColumns.h"
#include "T11_AdoDB_Providers.h"

#include "Delta.h"
#include "Errors.h"
#include "PasswordHash.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <QJsonArray>

#include <sqlite3.h>

#include <optional>

namespace T11_AdoDB_ResolverImpl {

const QString RecordChanged = dataset::RecordChangedText();
const QString MoreThanOne = QStringLiteral("The change matches more than one record.");

QString ident(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// One value of a change, put to its column.
struct ColumnValue {
    const ProviderColumns::ColumnInfo* column;
    QVariant value;
    bool isProtected;
};

struct Target {
    SqliteConnection& db;
    const ProviderColumns::TableInfo& table;
    const SqlGuardPolicy& policy;
    // The target column of each data set field name (lower case).
    QHash<QString, const ProviderColumns::ColumnInfo*> byField;

    QList<ColumnValue> values(const NamedValues& named) const
    {
        QList<ColumnValue> out;
        for (const auto& item : named.items()) {
            const ProviderColumns::ColumnInfo* c = byField.value(item.name.toLower());
            bool duplicate = false;
            for (const ColumnValue& v : out)
                duplicate = duplicate || v.column == c;
            if (!duplicate)
                out.append({c, item.value, policy.isProtected(table.name, c->name)});
        }
        return out;
    }

    // The condition over the original values (protected columns are never
    // known to a client, so they take no part in finding the record).
    QString where(const QList<ColumnValue>& old, QVariantList& bound) const
    {
        QStringList parts;
        for (const ColumnValue& v : old) {
            if (v.isProtected)
                continue;
            const QString col = ident(v.column->name);
            if (!v.value.isValid() || v.value.isNull()) {
                parts << col + QStringLiteral(" IS NULL");
                continue;
            }
            switch (v.column->type) {
            case DataType::Currency: parts << QStringLiteral("round(%1, 4) = ?").arg(col); break;
            case DataType::String:
            case DataType::Memo: parts << col + QStringLiteral(" = ? COLLATE BINARY"); break;
            default: parts << col + QStringLiteral(" = ?"); break;
            }
            bound << v.value;
        }
        if (parts.isEmpty())
            throw EDatabaseError(QStringLiteral("The change gives no original values to find its record by."));
        return parts.join(QStringLiteral(" AND "));
    }

    // A statement of the client's change, under the guard in write mode (so
    // what client SQL may not change stays unchanged).
    qint64 write(const QString& sql, const QVariantList& bound) const
    {
        SqlGuard::Scope scope(db, policy, SqlGuard::Scope::Mode::Write);
        // The same text comes with every save of the window: compiled once.
        std::unique_ptr<SqliteStatement> st = scope.prepareRepeated(sql);
        st->bindAll(bound);
        try {
            st->execute();
        } catch (const SqliteError&) {
            // A kept one compiled again as it ran (the schema changed) and refused then.
            if (!scope.refusal().isEmpty())
                throw SqlRefused(scope.refusal());
            throw;
        }
        const qint64 changed = db.changes();
        scope.keepRepeated(sql, std::move(st));
        return changed;
    }

    // The one record the condition finds (its rowid), among those the caller
    // may read: a row of another user's is not found, as no other answer may
    // tell it is there.
    qint64 findOne(const QString& condition, const QVariantList& bound) const
    {
        QString readable;
        for (const SqlGuardPolicy::RowScopedRead& r : policy.rowScopedReads)
            if (r.table.compare(table.name, Qt::CaseInsensitive) == 0 && (db.clientRights() & r.rights) == 0)
                readable = QStringLiteral(" AND (ifnull(%1, 0) = 0 OR %1 = nv_client_user())").arg(ident(r.userColumn));
        const SqlResult r = db.query(
            QStringLiteral("SELECT rowid FROM %1 WHERE (%2)%3 LIMIT 2").arg(ident(table.name), condition, readable), bound);
        if (r.rows.isEmpty())
            throw EDatabaseError(RecordChanged);
        if (r.rows.size() > 1)
            throw EDatabaseError(MoreThanOne);
        return r.rows[0][0].toLongLong();
    }

    // A protected column's value, written by the server itself: a password
    // arrives letter-pair encoded, as the system has always sent it, and is
    // stored as a salted hash.
    void writeProtected(qint64 rowid, const ColumnValue& v) const
    {
        if (table.name.compare(QLatin1String("secUsers"), Qt::CaseInsensitive) != 0
            || v.column->name.compare(QLatin1String("User_pass"), Qt::CaseInsensitive) != 0)
            throw SqlRefused(QStringLiteral("The column %1.%2 cannot be written this way.").arg(table.name, v.column->name));
        // The guards refuse the write below to a caller without the right to
        // edit accounts: refused before the hash is worked out, so that such a
        // caller cannot keep the writer busy hashing passwords it may not set.
        const bool unchanged = v.value.isValid() && !v.value.isNull() && v.value.toString() == PasswordHash::PlaceholderLP();
        if (!unchanged && !TableRights::IsAdministrator(db.clientRights())) {
            // Worded and logged as the guard words every refusal of this write.
            SqlGuard::Judge* judge = db.guardJudge();
            const QString refusal = judge ? judge->writeRefusal(SQLITE_UPDATE, table.name, v.column->name) : QString();
            throw SqlRefused(!refusal.isEmpty() ? refusal
                                                : QStringLiteral("Changing a user or group needs the administration right to edit rights."));
        }
        QVariant stored;
        if (v.value.isValid() && !v.value.isNull()) {
            // The placeholder the server sends in place of a stored password
            // coming back means "unchanged".
            const std::optional<QString> hashed = PasswordHash::StoredValueFor(v.value.toString());
            if (!hashed)
                return;
            stored = *hashed;
        }
        // The server writes the value, but on the client's behalf: the guards
        // of the security tables still check the caller's rights.
        struct OnBehalf {
            SqliteConnection& db;
            explicit OnBehalf(SqliteConnection& c) : db(c) { db.enterClientSql(); }
            ~OnBehalf() { db.leaveClientSql(); }
        } onBehalf(db);
        db.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(ident(table.name), ident(v.column->name)),
                   {stored, rowid});
    }

    void insert(const DeltaChange& change) const
    {
        const QList<ColumnValue> values = this->values(change.newValues);
        QStringList columns, places;
        QVariantList bound;
        for (const ColumnValue& v : values) {
            if (v.isProtected)
                continue;
            columns << ident(v.column->name);
            places << QStringLiteral("?");
            bound << v.value;
        }
        write(columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(ident(table.name))
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(ident(table.name), columns.join(u','), places.join(u',')),
              bound);
        const qint64 rowid = db.lastInsertRowId();
        for (const ColumnValue& v : values)
            if (v.isProtected)
                writeProtected(rowid, v);
    }

    void update(const DeltaChange& change) const
    {
        QVariantList whereBound;
        const QString condition = where(values(change.oldValues), whereBound);
        const QList<ColumnValue> values = this->values(change.newValues);
        QStringList set;
        QVariantList bound;
        bool anyProtected = false;
        for (const ColumnValue& v : values) {
            if (v.isProtected) {
                anyProtected = true;
                continue;
            }
            set << ident(v.column->name) + QStringLiteral(" = ?");
            bound << v.value;
        }
        if (anyProtected || set.isEmpty()) {
            const qint64 rowid = findOne(condition, whereBound);
            if (!set.isEmpty())
                write(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(ident(table.name), set.join(u',')),
                      bound << rowid);
            for (const ColumnValue& v : values)
                if (v.isProtected)
                    writeProtected(rowid, v);
            return;
        }
        const qint64 n = write(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(ident(table.name), set.join(u','), condition),
                               bound << whereBound);
        if (n == 0)
            throw EDatabaseError(RecordChanged);
        if (n > 1)
            throw EDatabaseError(MoreThanOne);
    }

    void remove(const DeltaChange& change) const
    {
        QVariantList bound;
        const QString condition = where(values(change.oldValues), bound);
        const qint64 n = write(QStringLiteral("DELETE FROM %1 WHERE %2").arg(ident(table.name), condition), bound);
        if (n == 0)
            throw EDatabaseError(RecordChanged);
        if (n > 1)
            throw EDatabaseError(MoreThanOne);
    }
};

TUpdateKind kindOf(DeltaChange::Op op)
{
    switch (op) {
    case DeltaChange::Op::Insert: return TUpdateKind::ukInsert;
    case DeltaChange::Op::Delete: return TUpdateKind::ukDelete;
    case DeltaChange::Op::Update: break;
    }
    return TUpdateKind::ukModify;
}

} // namespace T11_AdoDB_ResolverImpl

ApplyResult Tx11ProviderItem::ApplyUpdates(const QJsonObject& json, int maxErrors)
{
    using namespace T11_AdoDB_ResolverImpl;
    if (!m_active)
        beforeOpen();
    SqliteConnection& connection = db();
    ProviderColumns::Describer describer(connection, Connection->Catalogue);
    const QString first = ProviderSql::FirstTable(m_commandText);
    const ProviderColumns::TableInfo* table = first.isEmpty() ? nullptr : describer.table(first);
    QList<ProviderColumns::ResultColumn> columns;
    {
        prepare(nullptr, false);  // the guard's checks
        SqliteStatement meta(connection, m_commandText);
        columns = ProviderColumns::Describe(meta, describer, table);
    }

    // Only columns of the target table can be written: a change naming any
    // other column of the result is refused before anything runs.
    const QJsonArray changes = json.value(QLatin1String("changes")).toArray();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const QJsonObject change = changes[i].toObject();
        for (const char* member : {"old", "new"}) {
            const QJsonObject values = change.value(QLatin1String(member)).toObject();
            for (auto it = values.begin(); it != values.end(); ++it) {
                for (const auto& c : columns) {
                    if (c.fieldName.compare(it.key(), Qt::CaseInsensitive) != 0 || c.resolvable)
                        continue;
                    throw EDatabaseError(
                        table ? QStringLiteral("Malformed delta (change %1): field '%2' is not a column of table %3 and cannot be written.")
                                    .arg(i)
                                    .arg(c.fieldName, table->name)
                              : QStringLiteral("Malformed delta (change %1): field '%2' cannot be written: the provider's SQL reads no table.")
                                    .arg(i)
                                    .arg(c.fieldName));
                }
            }
        }
    }
    QList<FieldDef> fields;
    for (const auto& c : columns) {
        fields << c.def;
        fields.last().name = c.fieldName;
    }
    const Delta delta = Delta::fromJson(json, fields);
    ApplyResult result;
    if (delta.changes.isEmpty())
        return result;
    if (!table)
        throw EDatabaseError(QStringLiteral("The provider %1 cannot apply changes: its SQL reads no table.").arg(GetDisplayName()));

    Target target{connection, *table, Connection->Policy, {}};
    for (const auto& c : columns)
        if (c.resolvable)
            target.byField.insert(c.fieldName.toLower(), table->column(c.column));

    SqliteTransaction tx(connection);
    for (qsizetype i = 0; i < delta.changes.size(); ++i) {
        const DeltaChange& change = delta.changes[i];
        const TUpdateKind kind = kindOf(change.op);
        bool applied = false;
        if (m_list && m_list->BeforeUpdateRecord)
            m_list->BeforeUpdateRecord(*this, change, kind, applied);
        if (applied)
            continue;
        std::optional<ApplyError> error;
        try {
            SqliteTransaction savepoint(connection);
            switch (change.op) {
            case DeltaChange::Op::Insert: target.insert(change); break;
            case DeltaChange::Op::Update: target.update(change); break;
            case DeltaChange::Op::Delete: target.remove(change); break;
            }
            savepoint.commit();
        } catch (const SqliteError& e) {
            error = ApplyError{int(i), e.message(), e.className(), e.code()};
        } catch (const Exception& e) {
            error = ApplyError{int(i), e.message(), e.className(), 0};
        }
        if (!error)
            continue;
        ++result.errorCount;
        result.errors.append(*error);
        if (m_list && m_list->OnUpdateError)
            m_list->OnUpdateError(*this, *error, kind);
        if (ApplyResult::rolledBack(result.errorCount, maxErrors)) {
            tx.rollback();
            return result;
        }
    }
    tx.commit();
    return result;
}
