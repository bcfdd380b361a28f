/*
 * Runs small lookups on a plain SQLite connection and formats dates, times and period filters as
 * values or SQL text. The maximum and the count are ordinary lookups with an aggregate in place of
 * the field name, so they share one error rule: a failure becomes 0. The next key builds on the
 * maximum, but reads the field's kind first, outside that rule.
 */
#include "Server_Routines.h"

#include "SqlGuard.h"
#include "SqliteStatement.h"
#include "T11_AdoDB.h"
#include "T11_Messages.h"

namespace Server_RoutinesImpl {

const SqlGuardPolicy& noProtection()
{
    // Built once, on first use, and kept until the process ends, so the reference stays valid for
    // its callers.
    static const SqlGuardPolicy policy;
    return policy;
}

} // namespace Server_RoutinesImpl

void DLookupOn(SqliteConnection& Connection, const QString& TableName, const QString& FieldName, QVariant& Value,
               const QString& Criteria)
{
    if (!Connection.isOpen())
        return;
    // The server's own lookups on the neighbours' databases swallow a failure
    // (the value stays 0), as their callers expect.
    try {
        Value = AdoLookup::Run(Connection, AdoLookup::LookupSql(TableName, FieldName, Criteria),
                               Server_RoutinesImpl::noProtection(), nullptr);
    } catch (const Exception&) {
        Value = QVariant(0);
    }
}

void DMaxOn(SqliteConnection& Connection, const QString& TableName, const QString& FieldName, QVariant& Value,
            const QString& Criteria)
{
    DLookupOn(Connection, TableName, QStringLiteral("Max (") + FieldName + QStringLiteral(") As The_Max_Value"), Value,
              Criteria);
}

int DCountOn(SqliteConnection& Connection, const QString& TableName, const QString& Criteria)
{
    // Starts at 0 because a closed connection returns without touching it; the count is then 0.
    QVariant v(0);
    DLookupOn(Connection, TableName, QStringLiteral("Count (*) As The_Total_Count"), v, Criteria);
    return v.toInt();
}

void GetNextIDOn(SqliteConnection& Connection, const QString& TableName, const QString& FieldName, QVariant& Value,
                 const QString& Criteria)
{
    if (!Connection.isOpen())
        return;
    // Asked outside DLookupOn's catch, so a missing table or field throws here instead of passing
    // as a maximum of 0.
    const AdoLookup::NextIdKind kind =
        AdoLookup::FieldKind(Connection, TableName, FieldName, Server_RoutinesImpl::noProtection());
    QVariant max;
    DMaxOn(Connection, TableName, FieldName, max, Criteria);
    if (kind == AdoLookup::NextIdKind::Unsupported) {
        ShowError(QStringLiteral("GetNextID error: Unsupported field data type."));
        return;
    }
    Value = AdoLookup::NextValue(kind, LookupText(max));
}

std::optional<SqlResult> OpenRecordset(SqliteConnection& Connection, const QString& SQL, bool ReadOnly)
{
    Q_UNUSED(ReadOnly);
    try {
        SqliteStatement st(Connection, SQL);
        return st.readAll();
    } catch (const Exception& e) {
        ShowError(QStringLiteral("OpenRecordset: ") + e.message() + QStringLiteral("\r\n") + SQL);
        // No value means the query failed; a query that finds no rows still returns a result.
        return std::nullopt;
    }
}

QString DateToSQLText(bool AsJetLiteral, const QDate& D)
{
    const QString text = QStringLiteral("%1-%2-%3").arg(D.year()).arg(D.month()).arg(D.day());
    return AsJetLiteral ? QLatin1Char('#') + text + QLatin1Char('#') : text;
}

int TimeToIntHHMMSS(const QTime& T)
{
    if (!T.isValid())
        return 0;
    // 14:05:09 gives 140509. Later times give larger numbers, but differences are not seconds, and
    // midnight gives 0 like an invalid time.
    return T.hour() * 10000 + T.minute() * 100 + T.second();
}

void PeriodCriteria(qint16 Year, qint16 Month, const QString& TablePrefix, QString& Criteria)
{
    // Only the test trims; a prefix that is not blank is used as given, spaces included.
    const QString p = TablePrefix.trimmed().isEmpty() ? QString() : TablePrefix + QLatin1Char('.');
    Criteria = QStringLiteral("(%1Year_id=%2) And (%1Month_id=%3)").arg(p).arg(Year).arg(Month);
}
