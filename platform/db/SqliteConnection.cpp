#include "SqliteConnection.h"

#include "SqlFunctions.h"
#include "SqliteStatement.h"

#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>

int SqlResult::indexOf(const QString& name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

SqliteConnection::SqliteConnection() = default;

SqliteConnection::~SqliteConnection()
{
    close();
}

namespace SqliteConnectionImpl {

// Once, before the first connection: SQLite's count of the memory it holds
// takes a lock shared by every connection of the process on each allocation,
// which serialises connections that work on several threads at once (the
// server's readers); the count is not used.
void configureLibrary()
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // refused (harmlessly) once the library is in use
        return true;
    }();
    Q_UNUSED(configured);
}

} // namespace SqliteConnectionImpl

void SqliteConnection::open(const QString& fileName, OpenMode mode, Journal journal)
{
    SqliteConnectionImpl::configureLibrary();
    close();
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    switch (mode) {
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    if (mode != OpenMode::ReadWriteCreate && !QFileInfo::exists(fileName))
        throw SqliteError(QStringLiteral("The database file \"%1\" does not exist.").arg(fileName), SQLITE_CANTOPEN);

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(fileName).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw SqliteError(QStringLiteral("Cannot open the database file \"%1\": %2").arg(fileName, text), rc);
    }
    m_db = db;
    m_fileName = fileName;
    m_owner = QThread::currentThread();
    try {
        configure(journal, mode != OpenMode::ReadOnly);
    } catch (const SqliteError& e) {
        close();
        throw SqliteError(QStringLiteral("Cannot open the database file \"%1\": %2").arg(fileName, e.message()), e.code());
    }
}

void SqliteConnection::openInMemory()
{
    SqliteConnectionImpl::configureLibrary();
    close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                                   nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        throw SqliteError(QStringLiteral("Cannot open an in-memory database: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))), rc);
    }
    m_db = db;
    m_fileName = QStringLiteral(":memory:");
    m_owner = QThread::currentThread();
    configure(Journal::Delete, false);
}

void SqliteConnection::configure(Journal journal, bool writable)
{
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
    int ignored = 0;
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_FKEY, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, &ignored);
    sqlite3_rollback_hook(m_db, &SqliteConnection::onRollback, this);
    // Checks a statement's time limit while it runs (see armDeadline).
    sqlite3_progress_handler(m_db, 2000, &SqliteConnection::onProgress, this);
    registerFunctions();

    // Reading the schema tells a database from any other file at once.
    scalar(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
    if (writable && journal != Journal::Keep) {
        const QString mode = journal == Journal::Wal ? QStringLiteral("wal") : QStringLiteral("delete");
        scalar(QStringLiteral("PRAGMA journal_mode=") + mode);
    }
}

void SqliteConnection::registerFunctions()
{
    int rc = SqlFunctions::registerAll(m_db);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(
            m_db, "nv_client_sql", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, this,
            [](sqlite3_context* ctx, int, sqlite3_value**) {
                const auto* self = static_cast<const SqliteConnection*>(sqlite3_user_data(ctx));
                sqlite3_result_int(ctx, self->clientSqlActive() ? 1 : 0);
            },
            nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(
            m_db, "nv_client_rights", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, this,
            [](sqlite3_context* ctx, int, sqlite3_value**) {
                const auto* self = static_cast<const SqliteConnection*>(sqlite3_user_data(ctx));
                sqlite3_result_int64(ctx, self->clientRights());
            },
            nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        raise(rc, QStringLiteral("registering the database functions"));
}

void SqliteConnection::close()
{
    if (!m_db)
        return;
    delete m_dataVersion;
    m_dataVersion = nullptr;
    m_kept.clear();
    sqlite3_rollback_hook(m_db, nullptr, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_guardInstalled = false;
    m_owner = nullptr;
}

void SqliteConnection::bindToCurrentThread()
{
    m_owner = QThread::currentThread();
}

void SqliteConnection::checkUsable() const
{
    if (!m_db)
        throw SqliteError(QStringLiteral("The database connection is not open."), SQLITE_MISUSE);
    if (m_owner && m_owner != QThread::currentThread())
        throw SqliteError(QStringLiteral("The database connection belongs to another thread."), SQLITE_MISUSE);
}

void SqliteConnection::execute(const QString& sql, const QVariantList& values)
{
    SqliteStatement st(*this, sql);
    st.bindAll(values);
    st.execute();
}

void SqliteConnection::executeScript(const QString& sql)
{
    SqliteScript script(*this, sql);
    while (!script.atEnd()) {
        SqliteStatement st = script.next();
        if (!st.isNull())
            st.execute();
    }
}

void SqliteConnection::armDeadline(qint64 ms)
{
    m_deadline = QDeadlineTimer(std::max<qint64>(ms, 0));
    m_deadlineHit = false;
    m_deadlineArmed = true;
}

bool SqliteConnection::disarmDeadline()
{
    m_deadlineArmed = false;
    return m_deadlineHit;
}

int SqliteConnection::onProgress(void* self)
{
    auto* c = static_cast<SqliteConnection*>(self);
    if (!c->m_deadlineArmed || !c->m_deadline.hasExpired())
        return 0;
    c->m_deadlineHit = true;
    return 1;  // interrupts the statement
}

QVariant SqliteConnection::scalar(const QString& sql, const QVariantList& values)
{
    SqliteStatement st(*this, sql);
    st.bindAll(values);
    if (!st.next() || st.columnCount() == 0)
        return QVariant();
    return st.value(0);
}

SqlResult SqliteConnection::query(const QString& sql, const QVariantList& values)
{
    SqliteStatement st(*this, sql);
    st.bindAll(values);
    return st.readAll();
}

qint64 SqliteConnection::changes() const
{
    checkUsable();
    return sqlite3_changes64(m_db);
}

qint64 SqliteConnection::lastInsertRowId() const
{
    checkUsable();
    return sqlite3_last_insert_rowid(m_db);
}

bool SqliteConnection::inTransaction() const
{
    checkUsable();
    return sqlite3_get_autocommit(m_db) == 0;
}

SqliteConnection::Generation SqliteConnection::dataGeneration()
{
    checkUsable();
    if (!m_dataVersion)
        m_dataVersion = new SqliteStatement(*this, QStringLiteral("PRAGMA data_version"));
    Generation g;
    g.ownChanges = sqlite3_total_changes64(m_db);
    g.rollbacks = m_rollbacks;
    if (m_dataVersion->next())
        g.dataVersion = m_dataVersion->value(0).toLongLong();
    m_dataVersion->reset();
    return g;
}

SqliteConnection::Kept SqliteConnection::takeKept(const QString& key)
{
    checkUsable();  // the kept statements are the owning thread's alone
    for (auto it = m_kept.end(); it != m_kept.begin();) {
        --it;
        if (it->first == key) {
            Kept kept = std::move(it->second);
            m_kept.erase(it);
            return kept;
        }
    }
    return Kept();
}

void SqliteConnection::keep(const QString& key, Kept kept)
{
    if (!m_db || !kept.statement || kept.statement->isNull())
        return;
    kept.statement->reset();
    kept.statement->clearBindings();
    if (int(m_kept.size()) >= KeptLimit)
        m_kept.erase(m_kept.begin());
    m_kept.emplace_back(key, std::move(kept));
}

void SqliteConnection::setRealColumnDecimals(RealColumnDecimals decimals)
{
    m_realDecimals = std::move(decimals);
}

QString SqliteConnection::lastErrorText() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

void SqliteConnection::raise(int code, const QString& context) const
{
    QString text = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
    if (text.isEmpty() || text == QLatin1String("not an error"))
        text = QString::fromUtf8(sqlite3_errstr(code));
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    throw SqliteError(text, code);
}

QString SqliteConnection::quoted(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

void SqliteConnection::onRollback(void* self)
{
    ++static_cast<SqliteConnection*>(self)->m_rollbacks;
}
