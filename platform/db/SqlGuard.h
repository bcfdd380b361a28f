#pragma once
// Confines SQL text that arrives from a client. The check is SQLite's own
// authorizer, applied while the text is prepared and run, so it sees the
// statement as the database will execute it (subqueries, CTEs, triggers)
// rather than guessing from the text.
//
//  - A provider's text (prepareQuery): exactly one statement, read-only.
//  - Statements for execution (executeStatements): INSERT, UPDATE and DELETE
//    only, split with SQLite's parser (a ";" inside a literal or a comment does
//    not split), empty pieces skipped.
//  - Always refused: ATTACH/DETACH, PRAGMA (also the pragma table functions),
//    creating, altering or dropping anything, transaction control and
//    savepoints, ANALYZE, REINDEX, VACUUM, and writes to the sqlite_ tables.
//  - Protected columns: a read gives NULL (the value never leaves the server),
//    an UPDATE is refused (an INSERT names no columns to the authorizer: a
//    temporary trigger of the server, named nv_guard_…, refuses those, and
//    reads the real values).
//  - Restricted tables: read only by a caller whose rights (the connection's
//    clientRights) hold one of the policy's flags for them; a table's open
//    columns are read by everybody. Anything else of it is refused.
//  - The SQL function fts3_tokenizer (it hands out a pointer of the server),
//    GLOB and json_patch (their cost is their arguments' lengths multiplied,
//    inside one call, where no deadline reaches), and last_insert_rowid (the
//    row another session's statement took on the shared connection).
//  - Table-valued functions that read no table (json_each, json_tree) are
//    reads; those that read the server's own state (sqlite_stmt, dbstat) are
//    refused.
//  - A text the parser does not advance in (a NUL character, for one).
//  - Every statement runs under the connection's client time limit.
//  - While a scope is active the SQL function nv_client_sql() answers 1 (2
//    while the client's own statements run), so a temporary trigger of the
//    server can refuse rows only it may change.
//  - Writes: the connection's judge (SqlGuard::Judge, installed by the
//    connection's owner) says which tables, kinds of write and columns the
//    caller may write; a refused write is refused before anything runs.
//  - Row-scoped tables: a caller without the policy's rights for such a table
//    reads it only through its view (the rows of the system and the caller's
//    own): a statement that reads the table — itself, in a CTE, a subquery, a
//    join, RETURNING — is prepared again with the view standing in for the
//    table's name (a WITH clause of its own in front, MATERIALIZED, so that
//    no condition of the client's is tried on a row before the view's own); a
//    text that then names the table with its schema's name (main.Settings) is
//    refused. An UPDATE or DELETE of the table is narrowed to the caller's rows
//    before any expression of the client's runs: its WHERE becomes
//    CASE WHEN <the policy's row test> THEN (<the client's WHERE>) END, so the
//    client's WHERE, SET, ORDER BY and RETURNING meet only rows the caller may
//    read, and no answer, error text or time depends on another's row. Its
//    rowid is not the client's to read or write there (a new row's rowid tells
//    how many rows others hold), nor is an UPDATE … FROM of it (a join's
//    condition runs before the WHERE).
//  - A client's text holds no name of the server's objects (nv_…): SQLite
//    names a view, a trigger and a CTE alike to the authorizer, so the server's
//    views and triggers are known by that prefix.
//  - A statement that writes an amount column (the policy's) holds no quoted
//    text that SQLite would read as a number with an exponent ('1e3'): such a
//    text becomes a number before any trigger sees it, and an amount is
//    written in digits.
//
// Refusals throw SqlRefused (an EDatabaseError) with a message naming what was
// refused; SQL errors throw SqliteError as usual.

#include "SqliteConnection.h"
#include "SqliteStatement.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SqlRefused : public EDatabaseError {
public:
    explicit SqlRefused(const QString& message) : EDatabaseError(message) {}
};

struct SqlGuardPolicy {
    struct Column {
        QString table;
        QString column;
    };
    QList<Column> protectedColumns;
    struct RestrictedRead {
        QString table;
        QStringList openColumns;  // read by every caller
        qint64 rights = 0;        // any of these flags allows the rest
        QString refusal;
    };
    QList<RestrictedRead> restrictedReads;
    struct RowScopedRead {
        QString table;
        QString view;             // the table's rows the caller may read (a temporary view of the connection)
        qint64 rights = 0;        // any of these flags reads the table itself
        QString userColumn;       // whose a row is
        // Whether the caller may read a row, "%1" standing for its user column
        // (qualified): an UPDATE's or DELETE's rows are narrowed by it.
        QString rowTest;
    };
    QList<RowScopedRead> rowScopedReads;
    // The columns that hold amounts (see above).
    QList<Column> amountColumns;

    bool isProtected(const QString& table, const QString& column) const;
    // What the caller with these rights may not read (one letter per
    // restricted table): statements prepared for one caller are kept for
    // another only when this is the same.
    QString readClass(qint64 rights) const;
};

namespace SqlGuard {

// What the caller of client SQL may do beyond what the guard itself allows,
// judged by the connection's owner for the call being served
// (SqliteConnection::setGuardJudge). Asked while a statement is prepared.
class Judge {
public:
    virtual ~Judge() = default;
    // A scope of client SQL begins: the judge reads what it needs now (the
    // connection runs no statement of its own while SQLite asks the others).
    virtual void beforeClientSql() {}
    // The refusal of a write of client SQL (SQLITE_INSERT, SQLITE_UPDATE or
    // SQLITE_DELETE; the column an update sets, empty otherwise), or empty.
    virtual QString writeRefusal(int action, const QString& table, const QString& column) = 0;
    // The refusal of a read of the table the caller may not make: the
    // restricted columns of a restricted table, or a row-scoped table other
    // than through its view.
    virtual QString readRefusal(const QString& table) = 0;
    // The connection's outermost transaction is about to commit: what client
    // SQL did in it as a whole is judged here (a throw keeps it from
    // committing; the transaction is then rolled back).
    virtual void beforeCommit() {}
    // The outermost transaction ended, committed or rolled back.
    virtual void transactionEnded() {}
};

// The server's own statements run while a scope of client SQL is active (a
// judge reading what a row written by client SQL belongs to): while this
// lives they are neither judged nor counted as the client's.
class ServerWork {
public:
    explicit ServerWork(SqliteConnection& connection);
    ~ServerWork();
    ServerWork(const ServerWork&) = delete;
    ServerWork& operator=(const ServerWork&) = delete;

private:
    SqliteConnection& m_connection;
    Scope* m_scope;
    int m_clientSql = 0;
};

// Prepares a provider's text: one read-only statement (SELECT, VALUES or a
// WITH … SELECT). Reads of protected columns in it give NULL; *hidColumns
// (when given) tells whether the statement reads any, since such a column
// also loses its origin table and column.
SqliteStatement prepareQuery(SqliteConnection& connection, const QString& sql, const SqlGuardPolicy& policy,
                             bool* hidColumns = nullptr);

// Runs every statement of the text in order; each must be an INSERT, UPDATE or
// DELETE. Stops at the first refusal or failure (the caller decides about the
// transaction). Returns the number of statements run.
int executeStatements(SqliteConnection& connection, const QString& sql, const SqlGuardPolicy& policy);

// The guard active on a connection while an object of this class lives.
//
// The guard's authorizer is installed on the connection once, by its first
// scope, and stays until the connection closes: installing an authorizer makes
// SQLite expire every prepared statement of the connection, so setting it for
// each scope would make every statement kept on the connection (a provider's,
// the server's own) compile again on its next step. Outside a scope it allows
// everything, as no authorizer would. Scopes nest: the innermost one guards, and
// the one around it guards again when it ends.
//
// The guard acts while SQLite compiles a statement, also when SQLite compiles a
// prepared statement again on the first step of a run (the schema changed). A
// statement of client SQL kept between calls therefore takes the first step of
// each run inside a scope (see GetRecords). One run once, straight after it is
// prepared (the lookups), is compiled again outside a scope only when another
// connection changes the schema in between.
class Scope {
public:
    enum class Mode { Read, Write };
    Scope(SqliteConnection& connection, const SqlGuardPolicy& policy, Mode mode);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // The first refusal met while preparing, empty when none; also the read
    // of a row-scoped table that its view could not stand in for.
    QString refusal() const;
    // The row-scoped tables the statement prepared last reads directly, other
    // than a plain UPDATE or DELETE reading its own target.
    QStringList rowScopeNeeded() const;
    // The refusal of reading other users' rows of the row-scoped table.
    QString rowScopeRefusal(const QString& table) const;
    // The statement prepared again with the views standing in for the tables.
    void setRowScoped() { m_rowScoped = true; }
    // Whether the statement prepared last deletes rows of the table itself
    // (DELETE FROM it), rather than by its conflict resolution (REPLACE).
    bool deletesItself(const QString& table) const;
    // Whether the statement prepared last writes a table (INSERT, UPDATE, DELETE).
    bool sawWrite() const { return m_sawWrite; }
    // Whether a protected column was read (and so given as NULL) since the last clear().
    bool hidColumns() const { return m_hidColumns; }
    // Whether the statement prepared last writes an amount column itself.
    bool wroteAmount() const { return m_wroteAmount; }
    // The row-scoped table the statement prepared last updates or deletes
    // rows of itself (narrowed: see above), or empty.
    QString narrowTarget() const { return m_narrowTarget; }
    void setNarrowed() { m_narrowed = true; }
    bool narrowed() const { return m_narrowed; }
    bool rowScoped() const { return m_rowScoped; }
    void clear()
    {
        m_narrowTarget.clear();
        m_narrowed = false;
        m_refusal.clear();
        m_sawWrite = false;
        m_hidColumns = false;
        m_scopedReads.clear();
        m_writeTargets.clear();
        m_deleteTargets.clear();
        m_selects = 0;
        m_rowScoped = false;
        m_wroteAmount = false;
    }

    // A statement of the server's making whose text comes again and again
    // (a data set's change: the client's values bound), prepared as the first
    // statement of this scope. A kept one of the same text serves when this
    // scope's authorizer answers every question its compilation asked as it
    // answered them then (the same rights and policy; the scope then knows
    // what a fresh compilation would have told it); otherwise the text is
    // compiled anew. A refusal throws SqlRefused as the compilation's would.
    // Compiling a write with the server's triggers is most of its cost.
    std::unique_ptr<SqliteStatement> prepareRepeated(const QString& sql);
    // Gives a statement of prepareRepeated back for the next time, once it
    // ran to its end (not one SQLite compiled again meanwhile).
    void keepRepeated(const QString& sql, std::unique_ptr<SqliteStatement> statement);

    // A query of the server's making whose text comes again and again (a
    // lookup on a client's table, column and criteria), in a scope of Read
    // mode: checked and prepared as prepareQuery prepares a provider's text
    // and handed to `read`, which runs it within this scope. Its compilation
    // is kept on the connection for the same text and serves it again while
    // this scope's authorizer answers every question the compilation asked as
    // it answered them then (as prepareRepeated's); one read through the
    // views of row-scoped tables is compiled each time. A refusal throws
    // SqlRefused as prepareQuery's does. Several reads may share a scope.
    void readRepeated(const QString& sql, const std::function<void(SqliteStatement&)>& read);

private:
    static int authorize(void* connection, int action, const char* a, const char* b, const char* db,
                         const char* trigger);
    static int answer(void* connection, int action, const char* a, const char* b, const char* trigger);
    struct Asked;
    static QString repeatedKey(const QString& sql, Mode mode);
    // The kept statement of the key when this scope answers every question
    // of its compilation as it was answered then (*asked: those questions);
    // null when none is kept or one was answered otherwise. A refusal now
    // throws SqlRefused, as the compilation would have.
    std::unique_ptr<SqliteStatement> reanswered(const QString& key, std::shared_ptr<const std::vector<Asked>>* asked);

    // Whether the named column is protected. The authorizer asks this for
    // every column a statement reads, so it compares SQLite's own UTF-8 names
    // (ASCII case folded, as SQLite matches names) without making strings.
    bool isProtected(const char* table, const char* column);
    // The refusal of a read of the column (an empty name: of the table
    // itself) by the caller, or nullptr when it may read it.
    const QString* readRefusal(const char* table, const char* column) const;
    // The policy's entry of a table this caller reads only through its view.
    const SqlGuardPolicy::RowScopedRead* rowScoped(const char* table) const;
    // Whether writing the table (and the column, when named) writes an amount.
    bool writesAmount(const char* table, const char* column) const;

    SqliteConnection& m_connection;
    Scope* m_outer;  // the scope active on the connection before this one
    Mode m_mode;
    SqlGuardPolicy m_policy;
    // The policy's columns in UTF-8, made when a statement is first compiled in
    // the scope (a scope around a step of a kept statement usually compiles nothing).
    std::optional<QList<QPair<QByteArray, QByteArray>>> m_protected;
    QString m_refusal;
    bool m_sawWrite = false;
    bool m_hidColumns = false;
    QStringList m_scopedReads;   // row-scoped tables read directly
    QStringList m_writeTargets;  // the tables the statement writes itself
    QStringList m_deleteTargets; // the tables it deletes rows of itself
    bool m_rowScoped = false;    // prepared again with the views in the tables' places
    int m_selects = 0;           // its SELECTs, subqueries included
    bool m_wroteAmount = false;
    QString m_narrowTarget;      // a row-scoped table it updates or deletes rows of itself
    bool m_narrowed = false;     // prepared again with its target narrowed
    std::vector<Asked>* m_asked = nullptr;  // the authorizer's questions, while prepareRepeated compiles
    std::shared_ptr<const std::vector<Asked>> m_repeated;  // those of the statement it handed out
};

// Refuses (SqlRefused) a text of a client that names an object of the
// server's (nv_…): the authorizer is told a view's or a trigger's name where
// SQLite reads through it, and a CTE's name the same way.
void refuseServerNames(const QString& sql);

// The text of one statement with the views of the row-scoped tables standing
// in for their names (a WITH clause in front, or joined to the statement's own).
QString withRowScope(const QString& statement, const QStringList& tables, const SqlGuardPolicy& policy);

// The text of an UPDATE or DELETE of the row-scoped table with its rows
// narrowed to those the caller may read (see above): the client's WHERE runs
// only where the policy's row test holds. Refuses (SqlRefused) a statement it
// cannot narrow so: an UPDATE … FROM, or one whose target it does not find.
QString narrowedTarget(const QString& statement, const QString& table, const SqlGuardPolicy& policy);

} // namespace SqlGuard
