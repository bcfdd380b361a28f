#include "SqliteTransaction.h"

#include "SqlCallLimits.h"
#include "SqlGuard.h"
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
    if (m_savepoint.isEmpty()) {
        // What judges client SQL judges the transaction as a whole last; a
        // refusal leaves it active, so that it is rolled back.
        if (SqlGuard::Judge* judge = m_connection.guardJudge())
            judge->beforeCommit();
        m_connection.execute(QStringLiteral("COMMIT"));
        m_active = false;
        ended();
        return;
    }
    m_connection.execute(QStringLiteral("RELEASE ") + m_savepoint);
    m_active = false;
}

void SqliteTransaction::ended()
{
    if (SqlGuard::Judge* judge = m_connection.guardJudge())
        judge->transactionEnded();
}

void SqliteTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    // Undoing what a call did runs to its end, also past the call's bound.
    const SqlCallLimits::RunToEnd toEnd;
    if (!m_connection.isOpen())
        return;
    sqlite3* db = m_connection.handle();
    if (m_savepoint.isEmpty()) {
        // A failed statement may have rolled the transaction back already.
        if (sqlite3_get_autocommit(db) == 0)
            m_connection.execute(QStringLiteral("ROLLBACK"));
        ended();
    } else if (sqlite3_get_autocommit(db) == 0) {
        m_connection.execute(QStringLiteral("ROLLBACK TO ") + m_savepoint);
        m_connection.execute(QStringLiteral("RELEASE ") + m_savepoint);
    }
}
