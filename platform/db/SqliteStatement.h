#pragma once
// A prepared statement with bound values. Values come back typed as SQLite
// holds them (see SqlResult). The statement is reset when it is done, fails or
// is destroyed, so an unfinished read never keeps a read transaction open.

#include "SqliteConnection.h"
#include "SqliteWal.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

struct sqlite3_stmt;

class SqliteStatement {
public:
    // Prepares the first statement of sql. Throws EDatabaseError with the
    // database's message (and the SQL) when the text does not prepare.
    // With tail, the rest of the text after that statement is stored there;
    // an empty or comment-only text then prepares no statement (isNull()).
    SqliteStatement(SqliteConnection& connection, const QString& sql, QString* tail = nullptr);
    // Prepares the first statement of the UTF-8 text [text, text + size), which
    // holds no NUL and is followed by one (a QByteArray's data), so that SQLite
    // reads it in place instead of copying the whole rest. *tail gets where the
    // statement ends. A text that does not prepare throws as above, naming the
    // text from this statement on.
    SqliteStatement(SqliteConnection& connection, const char* text, qsizetype size, const char** tail);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isNull() const { return m_stmt == nullptr; }
    QString sql() const;
    bool isReadOnly() const;
    int parameterCount() const;

    // Binds by position (1-based). QVariant types: null → NULL; bool → 0/1;
    // integral → INTEGER; double/float and Currency → REAL; QByteArray → BLOB;
    // QString and everything else by its text.
    void bind(int index, const QVariant& value);
    // Binds a named parameter (":name", "@name" or "$name"; give it with its prefix).
    void bind(const QString& name, const QVariant& value);
    void bindAll(const QVariantList& values);
    void clearBindings();

    // Limits the time the statement may run, summed over its steps (0: no
    // limit). A statement over it is interrupted and next() throws SqliteError
    // saying so. Client SQL gets the connection's client time limit (SqlGuard).
    // Setting it again (a statement run anew) starts the sum from nothing.
    void setTimeLimit(qint64 ms)
    {
        m_limitMs = ms;
        m_spentNs = 0;
    }

    // Steps once: true when a row is available.
    bool next();
    // Runs the statement to its end and returns the rows it changed.
    qint64 execute();
    void reset();

    int columnCount() const;
    SqlColumn column(int index) const;
    QList<SqlColumn> columns() const;
    // The value of a column of the current row.
    QVariant value(int index) const;
    QVariant value(const QString& name) const;
    QVariantList row() const;
    // Every remaining row.
    SqlResult readAll();

    sqlite3_stmt* handle() const { return m_stmt; }

private:
    void prepare(const char* text, qsizetype size, const char** tail);
    int decimalsOf(int index) const;

    // A connection whose reads wait while the log is past its bound: the
    // first step of a read transaction passes the gate, its end leaves it.
    void passReadGate();
    void leaveReadGate();

    SqliteConnection* m_connection = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    std::shared_ptr<SqliteWal::ReadGate> m_gate;  // passed, not yet left
    mutable QList<int> m_decimals; // per column; -2 = not looked up yet
    mutable int m_reprepared = 0;  // SQLite's count of compiling it again, when m_decimals was made
    qint64 m_limitMs = 0;
    qint64 m_spentNs = 0;  // time spent in steps under the limit
};

// The statements of a text one after another, as SQLite's parser splits them
// (a ";" inside a literal or a comment does not split). The text is converted
// to UTF-8 once and each statement is prepared where the last one ended, so
// the cost grows with the text, not with the text times its statements. A text
// holding a NUL is refused at once (SqliteStatement's message), before any
// statement is prepared.
class SqliteScript {
public:
    SqliteScript(SqliteConnection& connection, const QString& sql);

    // Whether nothing but blanks is left (blanks as QString::trimmed sees them).
    bool atEnd() const;
    // Prepares the next statement and moves past it; a piece of only comments
    // or ";" gives a null statement. A text the parser does not advance in
    // throws rather than being tried again for ever.
    SqliteStatement next();

private:
    SqliteConnection& m_connection;
    QByteArray m_utf8;
    qsizetype m_pos = 0;
};
