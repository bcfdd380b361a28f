#include "SqliteTransaction.h"

#include "SqliteConnection.h"

#include <sqlite3.h>

#include <atomic>

namespace SqliteTransactionImpl {
std::atomic<quint64> savepointCounter{0};
}

SqliteTransaction::SqliteTransaction(SqliteConnection& connection)
    : m_connection(connection)
{
    if (connection.inTransaction()) {
        m_savepoint = QStringLiteral("nv_sp_%1").arg(++SqliteTransactionImpl::savepointCounter);
        connection.execute(QStringLiteral("SAVEPOINT ") + m_savepoint);
    } else {
        connection.execute(QStringLiteral("BEGIN IMMEDIATE"));
    }
    m_active = true;
}

SqliteTransaction::~SqliteTransaction()
{
    if (m_active) {
        try {
            rollback();
        } catch (...) {
            // A destructor must not throw; the connection's error stays readable.
        }
    }
}

void SqliteTransaction::commit()
{
    if (!m_active)
        throw SqliteError(QStringLiteral("The transaction is not active."), SQLITE_MISUSE);
    if (m_savepoint.isEmpty())
        m_connection.execute(QStringLiteral("COMMIT"));
    else
        m_connection.execute(QStringLiteral("RELEASE ") + m_savepoint);
    m_active = false;
}

void SqliteTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    if (!m_connection.isOpen())
        return;
    sqlite3* db = m_connection.handle();
    if (m_savepoint.isEmpty()) {
        // A failed statement may have rolled the transaction back already.
        if (sqlite3_get_autocommit(db) == 0)
            m_connection.execute(QStringLiteral("ROLLBACK"));
    } else if (sqlite3_get_autocommit(db) == 0) {
        m_connection.execute(QStringLiteral("ROLLBACK TO ") + m_savepoint);
        m_connection.execute(QStringLiteral("RELEASE ") + m_savepoint);
    }
}
