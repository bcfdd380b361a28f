#include "Linked_Databases.h"

#include "Errors.h"
#include "SqliteConnection.h"
#include "SqliteTransaction.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

namespace LinkedDatabasesImpl {

// A date column kept in zero-padded ISO form.
QString DateCheck(const QString& column)
{
    return QStringLiteral("CHECK (%1 IS NULL OR %1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]')").arg(column);
}

QString DateTimeCheck(const QString& column)
{
    return QStringLiteral("CHECK (%1 IS NULL OR %1 GLOB "
                          "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]')")
        .arg(column);
}

// Options of a user of the product, one row per name.
QString OptionsTable()
{
    return QStringLiteral(
        "CREATE TABLE Options (Option_name TEXT NOT NULL COLLATE NOCASE, User_id INTEGER NOT NULL DEFAULT 0, "
        "Option_data TEXT, PRIMARY KEY (Option_name, User_id)) STRICT");
}

void Create(const QString& path, const QStringList& schema)
{
    if (path.trimmed().isEmpty())
        throw EInOutError(QStringLiteral("No file name was given for the new database."));
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        throw EInOutError(QStringLiteral("\"%1\" already exists; a new database is never written over a file.").arg(path));
    if (!info.absoluteDir().exists())
        throw EInOutError(QStringLiteral("The folder of \"%1\" does not exist.").arg(path));
    try {
        SqliteConnection db;
        // A rollback journal keeps the database in one file, as the product's
        // own file was.
        db.open(path, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
        SqliteTransaction tx(db);
        for (const QString& sql : schema)
            db.execute(sql);
        tx.commit();
    } catch (...) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        throw;
    }
}

} // namespace LinkedDatabasesImpl

namespace LinkedDatabases {

QString RuleConditionColumn(const char* part, int k)
{
    return QStringLiteral("C%1_%2").arg(k).arg(QLatin1String(part));
}

QStringList AccountsSchema()
{
    using LinkedDatabasesImpl::DateCheck;
    QStringList s;
    s << QStringLiteral("CREATE TABLE Fiscal_periods (Firm_id INTEGER NOT NULL, Year_id INTEGER NOT NULL, "
                        "Period_id INTEGER NOT NULL, Date_Start TEXT NOT NULL %1, Date_end TEXT NOT NULL %2, "
                        "PRIMARY KEY (Firm_id, Year_id, Period_id)) STRICT")
             .arg(DateCheck(QStringLiteral("Date_Start")), DateCheck(QStringLiteral("Date_end")));
    s << LinkedDatabasesImpl::OptionsTable();
    // One header per journal; with numbering per period a number repeats in
    // every period, so the period is part of the key.
    s << QStringLiteral("CREATE TABLE Journals_1 (Firm_id INTEGER NOT NULL, Year_id INTEGER NOT NULL, "
                        "Period_id INTEGER NOT NULL, Journal_id INTEGER NOT NULL, Journal_date TEXT %1, Notes TEXT, "
                        "Curr_id INTEGER, Factor REAL, FDebits REAL, FCredits REAL, Debits REAL, Credits REAL, "
                        "DCount INTEGER, CCount INTEGER, Posted INTEGER NOT NULL DEFAULT 0, User_id INTEGER, "
                        "User_date TEXT %2, PRIMARY KEY (Firm_id, Year_id, Period_id, Journal_id)) STRICT")
             .arg(DateCheck(QStringLiteral("Journal_date")), DateCheck(QStringLiteral("User_date")));
    // The lines of a journal.
    s << QStringLiteral("CREATE TABLE Journals_2 (Firm_id INTEGER NOT NULL, Year_id INTEGER NOT NULL, "
                        "Period_id INTEGER NOT NULL, Journal_id INTEGER NOT NULL, Journal_date TEXT %1, "
                        "Acc_id REAL, Curr_id INTEGER, FDebits REAL, FCredits REAL, Debits REAL, Credits REAL, "
                        "Cost_id INTEGER, Acc_2 REAL) STRICT")
             .arg(DateCheck(QStringLiteral("Journal_date")));
    s << QStringLiteral("CREATE INDEX Journals_2_Journal ON Journals_2 (Firm_id, Year_id, Period_id, Journal_id)");
    return s;
}

QStringList LinmoraSchema()
{
    QStringList s;
    s << LinkedDatabasesImpl::OptionsTable();
    // The keys (accounts) of the exchange and the group each belongs to.
    s << QStringLiteral("CREATE TABLE Table_01 (Key_id INTEGER NOT NULL PRIMARY KEY, Key_name TEXT COLLATE NOCASE, "
                        "Group_id INTEGER NOT NULL DEFAULT 0) STRICT");
    // The tariff rules. The engine reads a rule by column position: 0 to 2
    // here, then per condition k = 1..13 its active flag (column k + 2), its
    // operator (k + 15), first value (k + 28) and second value (k + 41), then
    // the action's type (55) and value (56). Values are ANY: a date, a time, a
    // number or a text, as the condition compares.
    QStringList columns{QStringLiteral("Rule_id INTEGER NOT NULL PRIMARY KEY"),
                        QStringLiteral("Priority INTEGER NOT NULL DEFAULT 0"),
                        QStringLiteral("Active INTEGER NOT NULL DEFAULT 1")};
    for (int k = 1; k <= 13; ++k)
        columns << RuleConditionColumn("Active", k) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0");
    for (int k = 1; k <= 13; ++k)
        columns << RuleConditionColumn("Op", k) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0");
    for (int k = 1; k <= 13; ++k)
        columns << RuleConditionColumn("Value1", k) + QStringLiteral(" ANY");
    for (int k = 1; k <= 13; ++k)
        columns << RuleConditionColumn("Value2", k) + QStringLiteral(" ANY");
    columns << QStringLiteral("Action_type INTEGER NOT NULL DEFAULT 0")
            << QStringLiteral("Action_value REAL NOT NULL DEFAULT 0");
    s << QStringLiteral("CREATE TABLE Table_04 (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") STRICT");
    // The calls the product recorded from the exchange.
    s << QStringLiteral("CREATE TABLE Calls (Call_id INTEGER NOT NULL PRIMARY KEY, Call_type INTEGER NOT NULL DEFAULT 0, "
                        "Call_date TEXT %1, Trunk INTEGER, Ext INTEGER, Duration INTEGER NOT NULL DEFAULT 0, "
                        "Phone TEXT, Call_key INTEGER, Acc_code INTEGER, Code_a TEXT, Code_b TEXT, "
                        "Tariff REAL NOT NULL DEFAULT 0, Tariff_Type INTEGER NOT NULL DEFAULT 0, Cost REAL, "
                        "Invoice_id INTEGER) STRICT")
             .arg(LinkedDatabasesImpl::DateTimeCheck(QStringLiteral("Call_date")));
    s << QStringLiteral("CREATE INDEX Calls_Ext ON Calls (Ext, Invoice_id)");
    return s;
}

void CreateAccountsDatabase(const QString& path)
{
    LinkedDatabasesImpl::Create(path, AccountsSchema());
}

void CreateLinmoraDatabase(const QString& path)
{
    LinkedDatabasesImpl::Create(path, LinmoraSchema());
}

QString DateText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString DateTimeText(const QDateTime& value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDate DateOfText(const QString& text)
{
    return QDate::fromString(text.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

QDateTime DateTimeOfText(const QString& text)
{
    const QString t = text.trimmed();
    QDateTime v = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!v.isValid())
        v = QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!v.isValid()) {
        const QDate d = DateOfText(t);
        if (d.isValid() && t.size() == 10)
            v = QDateTime(d, QTime(0, 0));
    }
    return v;
}

} // namespace LinkedDatabases
