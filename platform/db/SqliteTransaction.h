#pragma once
// A transaction that rolls back unless it was committed. Inside an open
// transaction it becomes a savepoint, so operations that each run in a
// transaction of their own can also run inside a larger one.

#include <QString>

class SqliteConnection;

class SqliteTransaction {
public:
    // Begins at once (BEGIN IMMEDIATE: the write lock is taken now, so a busy
    // database is reported here and not half-way through the work).
    explicit SqliteTransaction(SqliteConnection& connection);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();
    void rollback();
    bool isActive() const { return m_active; }
    bool isSavepoint() const { return !m_savepoint.isEmpty(); }

private:
    // The outermost transaction is over: its judge forgets what it noted.
    void ended();

    SqliteConnection& m_connection;
    QString m_savepoint;
    bool m_active = false;
};
