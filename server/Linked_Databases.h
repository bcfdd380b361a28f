#pragma once
// The two databases of the neighbouring products that the server links to:
// the accounting database (setting AccountsPath), into which journals are
// posted, and the call-accounting database (setting LinmoraPath), whose calls
// the call costing prices. Both are SQLite files of Norvanta's own holding
// just the tables and columns the server reads and writes there; they are not
// the products' own files and cannot stand in for them.
//
// Their layout is defined here and nowhere else: the creation functions, the
// --create-accounts-db / --create-linmora-db commands and the tests all build
// from it.
//
// Conventions of both files:
//   - dates are text "yyyy-MM-dd", date-times "yyyy-MM-dd HH:mm:ss", always
//     zero-padded, so that text order is time order (a CHECK keeps it so);
//   - amounts and account numbers are REAL (account numbers are whole);
//   - Booleans are INTEGER 0/1;
//   - names are compared without regard to case (COLLATE NOCASE); only the
//     collations built into SQLite are used, so any SQLite tool opens them.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace LinkedDatabases {

// The statements that create an empty database of each kind.
QStringList AccountsSchema();
QStringList LinmoraSchema();

// The condition columns of the call-accounting tariff rules (Table_04): rule
// condition k (1..13) keeps its active flag, operator and two values in these
// columns; the rule engine reads them by position (Call_Costing.h).
QString RuleConditionColumn(const char* part, int k);

// Creates a new, empty database file. An existing file (or anything else at
// the path) is refused and left alone; on a failure no file is left behind.
// Throws EInOutError / EDatabaseError with a message for the operator.
void CreateAccountsDatabase(const QString& path);
void CreateLinmoraDatabase(const QString& path);

// Dates as the two files hold them.
QString DateText(const QDate& date);          // "2015-03-07"
QString DateTimeText(const QDateTime& value); // "2015-03-07 23:30:05"
// The reverse; an invalid value for a text that is not one.
QDate DateOfText(const QString& text);
QDateTime DateTimeOfText(const QString& text);

} // namespace LinkedDatabases
