#pragma once
// The server's rules that live in the database, in one place: every temporary
// trigger a connection of the server carries is a row of one table (its
// table, event, timing, purpose, SQL and the server function it calls), and
// one installer creates them, in the order the rows were added.
//
// The order in which a write meets the rules (docs/architecture.md, "The rule
// registry"):
//   1. the authorizer, while the statement is prepared (SqlGuard::Judge:
//      table by table, column by column, before anything runs);
//   2. BEFORE triggers, row by row: the rights of the row
//      (nv_guard_rows_*, nv_row_check) and the amounts (nv_money_*,
//      nv_money_check);
//   3. AFTER triggers: the accounts left (nv_guard_account_after_*), the
//      record locks' owners, the contracts' figures (nv_totals_*), the
//      customers' balances (nv_balance_*) and the ledgers' postings
//      (nv_ledgers_*);
//   4. the checks as the transaction commits (SqlGuard::Judge::beforeCommit,
//      then the batch's own in Server_Atomic).
//
// SQLite runs the triggers of one table, event and timing newest first: the
// order of the rows here is the order a statement meets them in reverse, and
// the listing (Listing) shows it table by table, so that a change shows.
//
// A function a trigger calls takes its arguments in the order of one list of
// names (TArgList) that writes the call's SQL and reads the values back by
// name, so that the two sides cannot drift apart.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class SqliteConnection;
struct sqlite3_value;

namespace RuleRegistry {

enum class TTiming : std::uint8_t { Before, After };

struct TTrigger {
    QString Name;      // nv_<rule>_…
    QString Table;     // the table it is on
    TTiming Timing = TTiming::After;
    QString Event;     // INSERT, DELETE, UPDATE, or UPDATE OF a, b
    QString When;      // a condition on the row, or empty
    QString Body;      // the statements, each ending with ';'
    QString Purpose;   // what it keeps, for the listing
    QString Callback;  // the server's SQL function it calls, or empty
    QString Schema = QStringLiteral("main"); // the table's: "temp" for one of the connection's own tables
};

// The statement that creates the trigger.
QString CreateSql(const TTrigger& Trigger);

// The temporary triggers of one connection, in the order they are installed.
class TRuleSet {
public:
    void Add(TTrigger Trigger);
    // Creates every trigger added, in order. Throws what the connection throws.
    void Install(SqliteConnection& Db) const;
    const std::vector<TTrigger>& Triggers() const { return m_triggers; }
    // Table by table (by name), each table's triggers in the order installed:
    //   Vouchers
    //     BEFORE INSERT  nv_guard_rows_Vouchers_insert  nv_row_check  <purpose>
    QString Listing() const;

private:
    std::vector<TTrigger> m_triggers;
};

// The arguments of a function a trigger calls, by name, in order.
class TArgList {
public:
    TArgList(std::initializer_list<QString> Names);
    explicit TArgList(QStringList Names);
    int Count() const { return int(m_names.size()); }
    const QStringList& Names() const { return m_names; }
    // The index of an argument; Q_ASSERTs it is one.
    int IndexOf(const QString& Name) const;
    // "f(<Sql(name)>, …)": the SQL of each argument, in order.
    QString Call(const QString& Function, const std::function<QString(const QString&)>& Sql) const;
    // The SQL of the arguments alone, joined by ", ".
    QString Values(const std::function<QString(const QString&)>& Sql) const;

private:
    QStringList m_names;
};

// The arguments a call received, read by name.
class TArgs {
public:
    TArgs(const TArgList& List, sqlite3_value** Argv, int Offset = 0) : m_list(List), m_argv(Argv), m_offset(Offset) {}
    sqlite3_value* operator[](const QString& Name) const { return m_argv[m_offset + m_list.IndexOf(Name)]; }
    sqlite3_value* operator[](const char* Name) const { return (*this)[QLatin1String(Name)]; }

private:
    const TArgList& m_list;
    sqlite3_value** m_argv;
    int m_offset;
};

// A row handed to a function by a trigger: a flag whether there is one (none
// before an insert, after a delete), its columns, and a flag whether it is
// live (not flagged deleted, as "COALESCE(Deleted, 0) = 0" reads it; always
// 1 for a table without the flag). A column "NULL" is passed as NULL.
class TRowArgs {
public:
    TRowArgs(QStringList Columns, bool DeletedFlag);
    int Count() const { return int(m_columns.size()) + 2; }
    const QStringList& Columns() const { return m_columns; }
    bool DeletedFlag() const { return m_deletedFlag; }
    // The arguments of the row NEW or OLD, or of no row (empty).
    QString Sql(const QString& Row) const;

    struct TRow {
        bool Present = false;
        bool Live = false;
        QVariantList Values;
        const QStringList* Columns = nullptr;
        // A column's value by name (invalid for a column the row does not carry).
        QVariant Value(const QString& Column) const;
        QVariant Value(const char* Column) const { return Value(QLatin1String(Column)); }
    };
    // The row whose arguments begin at At.
    TRow Read(sqlite3_value** Argv, int At) const;

private:
    QStringList m_columns;
    bool m_deletedFlag;
};

// A value of SQLite as Qt holds it (NULL: an invalid QVariant).
QVariant ValueOf(sqlite3_value* Value);

} // namespace RuleRegistry
