#pragma once
// Lookups on any of the server's connections (the accounting and call-
// accounting databases are plain connections, not Tx11AdoConnection) and a few
// conversions the ledgers, the clock and the journal posting share. The SQL of
// the lookups is built as Tx11AdoConnection builds it; they record no error.

#include "SqliteConnection.h"

#include <QDate>
#include <QTime>
#include <QVariant>

#include <optional>

// Value := 0, then the first column of the first row when there is one and it
// is not Null; errors leave 0. A closed connection leaves Value untouched.
void DLookupOn(SqliteConnection& Connection, const QString& TableName, const QString& FieldName, QVariant& Value,
               const QString& Criteria);
void DMaxOn(SqliteConnection& Connection, const QString& TableName, const QString& FieldName, QVariant& Value,
            const QString& Criteria);
int DCountOn(SqliteConnection& Connection, const QString& TableName, const QString& Criteria);
// The next key value by the rule of Tx11AdoConnection::GetNextID. A table or
// field that does not exist throws; a type that is not numbered is reported
// as an error message and leaves Value unassigned.
void GetNextIDOn(SqliteConnection& Connection, const QString& TableName, const QString& FieldName, QVariant& Value,
                 const QString& Criteria);
// Every row of the SQL; on an error "OpenRecordset: " + message + CR LF + SQL
// is reported as an error message and the result is empty.
std::optional<SqlResult> OpenRecordset(SqliteConnection& Connection, const QString& SQL, bool ReadOnly = true);

// "2015-3-7", or "#2015-3-7#" as a Jet date literal.
QString DateToSQLText(bool AsJetLiteral, const QDate& D);
// hours×10000 + minutes×100 + seconds; 0 for an invalid time.
int TimeToIntHHMMSS(const QTime& T);
// "(p.Year_id=2015) And (p.Month_id=3)", without "p." for a blank prefix.
void PeriodCriteria(qint16 Year, qint16 Month, const QString& TablePrefix, QString& Criteria);
