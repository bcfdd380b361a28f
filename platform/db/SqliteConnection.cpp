#include "SqliteConnection.h"

#include "SqlCallLimits.h"
#include "SqlFunctions.h"
#include "SqliteStatement.h"
#include "SqliteWal.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QtEndian>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <limits>
#include <optional>
#include <cstring>
#include <mutex>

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
// The allocator that keeps each call's memory bound goes in first.
void configureLibrary()
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // refused (harmlessly) once the library is in use
        if (!SqlCallLimits::installAllocator())
            qWarning("SQLite was in use before its allocator could be installed: no memory bound per call holds");
        return true;
    }();
    Q_UNUSED(configured);
}

// Where the header of the log's index lies in shared memory, or null when the
// connection has none mapped. Asking SQLite for it takes the lock that every
// connection of the process to this database takes to begin and end its read
// transactions: asked on every call, it kept the readers waiting on each
// other. The region stays where it was mapped while the connection keeps its
// log open (SQLite maps each region once and unmaps them only as the last
// connection of the process lets go of the index), so it is asked once a
// connection's handle and kept until the handle closes.
const volatile unsigned char* walIndexHeader(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods
        || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return nullptr;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region)
        return nullptr;
    return static_cast<const volatile unsigned char*>(region);
}

// The log's state as the header of its index in shared memory holds it: the
// count of the transactions written to it (each commit adds one) and its last
// frame, read without a transaction, as SQLite's readers read it: both copies
// of the header, which a writer changes one after the other. Nothing while
// they differ (a writer is changing it) or when the header is not set up. The
// stamp is negative, so that it never equals a data_version read by the pragma.
std::optional<qint64> walStamp(const volatile unsigned char* shared)
{
    // Two copies of 48 bytes: change counter at 8, "set up" at 12, last frame at 16.
    constexpr int HeaderBytes = 48;
    unsigned char first[HeaderBytes], second[HeaderBytes];
    for (int i = 0; i < HeaderBytes; ++i)
        first[i] = shared[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    for (int i = 0; i < HeaderBytes; ++i)
        second[i] = shared[HeaderBytes + i];
    if (std::memcmp(first, second, HeaderBytes) != 0 || first[12] != 1)
        return std::nullopt;
    quint32 change = 0, lastFrame = 0;
    std::memcpy(&change, first + 8, 4);
    std::memcpy(&lastFrame, first + 16, 4);
    return std::numeric_limits<qint64>::min() + (qint64(change) << 31) + qint64(lastFrame & 0x7fffffff);
}

// Whether a statement of the connection is under way (and so holds a read transaction).
bool statementUnderWay(sqlite3* db)
{
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        if (sqlite3_stmt_busy(s))
            return true;
    return false;
}

// What fileTrouble says of a file that is no longer under the name.
constexpr const char* Gone = "the file is gone";
constexpr const char* Replaced = "another file has taken its place";

bool statFile(const QString& fileName, qint64* device, qint64* inode)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return false;
    *device = qint64(st.st_dev);
    *inode = qint64(st.st_ino);
    return true;
}

// The file's size and its first 100 bytes, read through SQLite's own handle;
// empty when both read and the bytes are a database's header.
QString readHead(sqlite3_file* file, sqlite3_int64& size, char (&header)[100])
{
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return QStringLiteral("the size of the file cannot be read");
    if (size < qint64(sizeof header))
        return QStringLiteral("the file holds %1 bytes").arg(size);
    if (file->pMethods->xRead(file, header, int(sizeof header), 0) != SQLITE_OK)
        return QStringLiteral("the file cannot be read");
    if (!QByteArray::fromRawData(header, sizeof header).startsWith(QByteArrayLiteral("SQLite format 3")))
        return QStringLiteral("the file no longer starts as a database");
    return QString();
}

} // namespace SqliteConnectionImpl

void SqliteConnection::prepareLibrary()
{
    SqliteConnectionImpl::configureLibrary();
}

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
    qint64 device = -1, inode = -1;
    if (!SqliteConnectionImpl::statFile(fileName, &device, &inode))
        device = inode = -1;
    m_fileDevice = device;
    m_fileInode = inode;
    m_fileHadHeader = QFileInfo(fileName).size() >= 100;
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
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    int ignored = 0;
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_FKEY, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, &ignored);
    sqlite3_rollback_hook(m_db, &SqliteConnection::onRollback, this);
    // Refuses the commit of a call past its bound, and (in WAL) of a file
    // that is no longer the database; counts the commits.
    sqlite3_commit_hook(m_db, &SqliteConnection::onCommit, this);
    // Checks a statement's time limit and the call's deadline while it runs.
    sqlite3_progress_handler(m_db, 2000, &SqliteConnection::onProgress, this);
    // No value a statement makes (hex(randomblob(...)), a long concatenation)
    // can take more than this; a pattern longer than this is refused.
    sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, MaxValueBytes);
    sqlite3_limit(m_db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, MaxLikePatternBytes);
    registerFunctions();

    // Reading the schema tells a database from any other file at once. Its
    // failure is the file's, said without the statement (nobody typed it).
    {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(m_db, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(st) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(m_db);
        const QString text = lastErrorText();
        sqlite3_finalize(st);
        if (rc != SQLITE_OK)
            throw SqliteError(failureText(rc, text), rc);
    }
    if (writable && journal != Journal::Keep) {
        const QString mode = journal == Journal::Wal ? QStringLiteral("wal") : QStringLiteral("delete");
        scalar(QStringLiteral("PRAGMA journal_mode=") + mode);
        if (journal == Journal::Wal) {
            // Nothing is written back into a file found overwritten; after a
            // checkpoint of its own the file is as it wrote it.
            m_walWatch = SqliteWal::watch(
                m_db, m_fileName, [this] { return checkFile().isEmpty(); }, [this](int rc) { noteOwnWrite(rc); });
        }
    }
    // Read in a transaction, which in WAL mode maps the log's index.
    m_wal = scalar(QStringLiteral("PRAGMA journal_mode")).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    // The file as it is now, for the looks that tell an overwrite.
    overwrittenInPlace();
}

void SqliteConnection::registerFunctions()
{
    int rc = SqlFunctions::registerAll(m_db, this);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(
            m_db, "nv_client_sql", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, this,
            [](sqlite3_context* ctx, int, sqlite3_value**) {
                const auto* self = static_cast<const SqliteConnection*>(sqlite3_user_data(ctx));
                sqlite3_result_int(ctx, !self->clientSqlActive() ? 0 : self->clientTextActive() ? 2 : 1);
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
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(
            m_db, "nv_client_session", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, this,
            [](sqlite3_context* ctx, int, sqlite3_value**) {
                const auto* self = static_cast<const SqliteConnection*>(sqlite3_user_data(ctx));
                sqlite3_result_int64(ctx, self->clientSession());
            },
            nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(
            m_db, "nv_client_user", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, this,
            [](sqlite3_context* ctx, int, sqlite3_value**) {
                const auto* self = static_cast<const SqliteConnection*>(sqlite3_user_data(ctx));
                sqlite3_result_int64(ctx, self->clientUser());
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
    m_own.clear();
    sqlite3_rollback_hook(m_db, nullptr, nullptr);
    sqlite3_wal_hook(m_db, nullptr, nullptr);
    sqlite3_close_v2(m_db);
    m_walWatch.reset();
    m_readGate.reset();
    m_db = nullptr;
    m_guardInstalled = false;
    m_owner = nullptr;
    m_fileDevice = m_fileInode = -1;
    m_fileHadHeader = false;
    m_seen = FileSeen();
    m_brokenFile.clear();
    m_wal = false;
    m_walIndex = nullptr;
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

// A statement of the server's own for one use: a kept one of the same text
// when there is one and no guard is active, otherwise prepared now; given back
// for the next use when it went through (a failure finalizes it).
class SqliteConnectionOwn {
public:
    SqliteConnectionOwn(SqliteConnection& c, const QString& sql) : m_c(c), m_sql(sql)
    {
        c.checkUsable();
        m_keepable = !c.m_guard && Keepable(sql);
        if (m_keepable)
            for (auto it = c.m_own.end(); it != c.m_own.begin();) {
                --it;
                if (it->first == sql) {
                    m_st = std::move(it->second);
                    c.m_own.erase(it);
                    return;
                }
            }
        m_st = std::make_unique<SqliteStatement>(c, sql);
    }
    ~SqliteConnectionOwn() = default;
    SqliteConnectionOwn(const SqliteConnectionOwn&) = delete;
    SqliteConnectionOwn& operator=(const SqliteConnectionOwn&) = delete;
    SqliteStatement& operator*() const { return *m_st; }
    SqliteStatement* operator->() const { return m_st.get(); }
    // After a use that went through.
    void giveBack()
    {
        // Not when the connection was closed or opened again meanwhile, nor
        // when a guard became active (the statement is not compiled again
        // under one before it is used).
        if (!m_keepable || m_c.m_guard || !m_c.m_db || m_st->isNull() || sqlite3_db_handle(m_st->handle()) != m_c.m_db)
            return;
        m_st->reset();
        m_st->clearBindings();
        if (int(m_c.m_own.size()) >= SqliteConnection::OwnLimit)
            m_c.m_own.erase(m_c.m_own.begin());
        m_c.m_own.emplace_back(m_sql, std::move(m_st));
    }

private:
    // Reads and writes of rows: the statements run again and again (a
    // definition runs once).
    static bool Keepable(const QString& sql)
    {
        qsizetype i = 0;
        while (i < sql.size() && sql.at(i).isSpace())
            ++i;
        for (const char* word : {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "REPLACE"}) {
            const QLatin1String w(word);
            if (QStringView(sql).mid(i, w.size()).compare(w, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    SqliteConnection& m_c;
    const QString& m_sql;
    bool m_keepable = false;
    std::unique_ptr<SqliteStatement> m_st;
};

void SqliteConnection::execute(const QString& sql, const QVariantList& values)
{
    SqliteConnectionOwn st(*this, sql);
    st->bindAll(values);
    st->execute();
    st.giveBack();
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

bool SqliteConnection::deadlinePassed() const
{
    return (m_deadlineArmed && m_deadline.hasExpired()) || SqlCallLimits::timePassed();
}

QString SqliteConnection::deadlineMessage() const
{
    if (SqlCallLimits::clientGone() || (SqlCallLimits::deadlinePassed() && SqlCallLimits::current().timeMs > 0))
        return SqlCallLimits::stoppedMessage();
    return SqlCallLimits::stoppedMessage(clientTimeLimit());
}

int SqliteConnection::onProgress(void* self)
{
    auto* c = static_cast<SqliteConnection*>(self);
    if (!c->deadlinePassed())
        return 0;
    c->m_deadlineHit = true;
    return 1;  // interrupts the statement
}

QVariant SqliteConnection::scalar(const QString& sql, const QVariantList& values)
{
    SqliteConnectionOwn st(*this, sql);
    st->bindAll(values);
    QVariant v;
    if (st->next() && st->columnCount() > 0)
        v = st->value(0);
    st.giveBack();
    return v;
}

SqlResult SqliteConnection::query(const QString& sql, const QVariantList& values)
{
    SqliteConnectionOwn st(*this, sql);
    st->bindAll(values);
    SqlResult r = st->readAll();
    st.giveBack();
    return r;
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

qint64 SqliteConnection::walBytes() const
{
    return m_db && m_walWatch ? SqliteWal::logBytes(m_fileName) : 0;
}

bool SqliteConnection::truncateWal()
{
    checkUsable();
    // A file broken under the connection takes nothing more: its log stays
    // as it is (it may be all that is left of the last saves).
    if (!m_walWatch || !checkFile().isEmpty())
        return false;
    int rc = SQLITE_OK;
    const bool done = SqliteWal::truncate(m_db, BusyTimeoutMs, &rc);
    noteOwnWrite(rc);
    return done;
}

void SqliteConnection::noteOwnWrite(int rc) const
{
    // When the checkpoint wrote: the log moved on, or it failed after it may
    // have written (a full disk). One that could not begin (busy) leaves what
    // the last look saw to compare with.
    const bool wrote = (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY) || SqliteWal::logProgress(m_db) != m_seen.progress;
    if (m_brokenFile.isEmpty() && m_seen.known && wrote) {
        m_seen = FileSeen();
        overwrittenInPlace();
    }
}

void SqliteConnection::setReadGate(bool on)
{
    m_readGate = on && m_db ? SqliteWal::ReadGate::of(m_db) : nullptr;
}

QString SqliteConnection::fileDamage() const
{
    if (!m_db)
        return QString();
    const QString trouble = fileTrouble();
    if (trouble.isEmpty()) {
        m_fileHadHeader = true;
        return QString();
    }
    // A database whose log was never written back holds nothing yet.
    if (!m_fileHadHeader) {
        sqlite3_file* file = nullptr;
        sqlite3_int64 size = 0;
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file && file->pMethods
            && file->pMethods->xFileSize(file, &size) == SQLITE_OK && size < 100)
            return QString();
    }
    if (trouble == QLatin1String(SqliteConnectionImpl::Replaced) || trouble == QLatin1String(SqliteConnectionImpl::Gone))
        return QStringLiteral("The database file %1 can no longer be read as it was: %2 (it was copied, moved or synced "
                              "over, or deleted, while the server had it open).")
            .arg(m_fileName, trouble);
    return QStringLiteral("The database file %1 can no longer be read as it was: the disk or its file system failed (%2).")
        .arg(m_fileName, trouble);
}

SqliteConnection::Generation SqliteConnection::dataGeneration()
{
    checkUsable();
    if (!m_dataVersion)
        m_dataVersion = new SqliteStatement(*this, QStringLiteral("PRAGMA data_version"));
    Generation g;
    g.ownChanges = sqlite3_total_changes64(m_db);
    g.rollbacks = m_rollbacks;
    // Outside a transaction the log's index says without one whether another
    // connection committed: the pragma would begin and end a read transaction
    // (locks taken and given back) for every call served. Inside one the
    // pragma answers for the transaction's own view, which a cache filled in
    // it must be stamped with.
    if (m_wal && sqlite3_get_autocommit(m_db) && !SqliteConnectionImpl::statementUnderWay(m_db)) {
        if (!m_walIndex)
            m_walIndex = SqliteConnectionImpl::walIndexHeader(m_db);
        if (const std::optional<qint64> stamp = m_walIndex ? SqliteConnectionImpl::walStamp(m_walIndex) : std::nullopt) {
            g.dataVersion = *stamp;
            return g;
        }
    }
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
    // The kept statements' columns were looked up by the rule before.
    m_own.clear();
    m_realDecimals = std::move(decimals);
}

QString SqliteConnection::lastErrorText() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

QString SqliteConnection::fileTrouble() const
{
    if (m_fileName.isEmpty() || m_fileName == QLatin1String(":memory:"))
        return QString();
    qint64 device = -1, inode = -1;
    if (!SqliteConnectionImpl::statFile(m_fileName, &device, &inode))
        return QLatin1String(SqliteConnectionImpl::Gone);
    if (m_fileDevice >= 0 && (device != m_fileDevice || inode != m_fileInode))
        return QLatin1String(SqliteConnectionImpl::Replaced);
    // Through the file SQLite holds open, never a descriptor of our own: on
    // this system closing any descriptor of a file drops every lock the
    // process holds on it, SQLite's included, and a program beside the server
    // could then take the log of the last saves away.
    sqlite3_file* file = nullptr;
    if (!m_db || sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods)
        return QString();
    sqlite3_int64 size = 0;
    char header[100] = {};
    QString why = SqliteConnectionImpl::readHead(file, size, header);
    if (!why.isEmpty())
        return why;
    why = overwrittenInPlace();
    if (!why.isEmpty())
        return why;
    // The size the database had at the last checkpoint that wrote its first
    // page. The log holds what came after, and also the pages of a checkpoint
    // that could not write them all (a full disk): a page is missing only
    // when neither the file nor the log has it.
    const auto pageSizeOf = [](const char* h) {
        const qint64 n = qFromBigEndian<quint16>(h + 16);
        return n == 1 ? qint64(65536) : n;
    };
    if (const qint64 pages = qFromBigEndian<quint32>(header + 28); pages > 0 && size < pages * pageSizeOf(header)) {
        // Another connection's checkpoint may have written the grown database
        // between the two reads above, and then counted those frames as
        // written back. So the log's count is taken first and the file read
        // again after it: whatever the log no longer offers is in that read.
        const SqliteWal::PendingPages log = SqliteWal::pendingPages(m_db);
        why = SqliteConnectionImpl::readHead(file, size, header);
        if (!why.isEmpty())
            return why;
        const qint64 pageSize = pageSizeOf(header);
        const qint64 now = qFromBigEndian<quint32>(header + 28);
        const qint64 needed = log.databasePages > 0 ? log.databasePages : now;
        if (now > 0 && size < now * pageSize)
            for (qint64 page = size / pageSize + 1; page <= needed; ++page)
                if (!log.holds(quint32(page)))
                    return QStringLiteral("the file holds %1 bytes of the %2 the database had").arg(size).arg(needed * pageSize);
    }
    return QString();
}

QString SqliteConnection::overwrittenInPlace() const
{
    // Only the writer of a database in WAL mode: it alone keeps looking (at
    // every commit), and its file changes only by checkpoints.
    if (!m_walWatch || !m_db)
        return QString();
    const auto stateNow = [this](FileSeen& seen) {
        struct stat st {};
        if (::stat(QFile::encodeName(m_fileName).constData(), &st) != 0)
            return false;
        seen.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        seen.size = qint64(st.st_size);
        // After the file's state: a checkpoint that ends between the two is
        // then seen to have moved on.
        seen.progress = SqliteWal::logProgress(m_db);
        seen.known = seen.progress.known;
        return seen.known;
    };
    FileSeen now;
    if (!stateNow(now))
        return QString();
    const bool unchanged = m_seen.known && now.modifiedNs == m_seen.modifiedNs && now.size == m_seen.size;
    if (!m_seen.known || unchanged || now.progress != m_seen.progress) {
        m_seen = now;  // as it was, or written by a checkpoint
        return QString();
    }
    // Written while no checkpoint moved on: unless one is writing right now
    // (it moves on as it ends), something else wrote the file.
    bool outside = false;
    SqliteWal::whileNoCheckpoint(m_db, [&] {
        FileSeen again;
        if (stateNow(again) && again.progress == m_seen.progress)
            outside = true;
        else
            m_seen = again;
    });
    if (!outside)
        return QString();
    return QStringLiteral("the file was written by another program than SQLite: overwritten in place (a copy written "
                          "over it?)");
}

QString SqliteConnection::failureText(int rc, const QString& sqliteText) const
{
    if (rc == SQLITE_CONSTRAINT_COMMITHOOK && !m_brokenFile.isEmpty())
        return m_brokenFile + QStringLiteral(" The change was not saved; nothing more is saved into this file.");
    switch (rc & 0xff) {
    case SQLITE_IOERR:
        // A write refused for want of room reaches SQLite as an I/O error in
        // places (its log's index, a sync): the disk is full, not failed.
        if (const int error = m_db ? sqlite3_system_errno(m_db) : 0; error == ENOSPC || error == EDQUOT)
            return QStringLiteral("The disk of the database file %1 is full (%2).").arg(m_fileName, sqliteText);
        return QStringLiteral("The database file %1 could not be read or written: the disk or its file system failed "
                              "(%2).").arg(m_fileName, sqliteText);
    case SQLITE_FULL:
        return QStringLiteral("The disk of the database file %1 is full (%2).").arg(m_fileName, sqliteText);
    case SQLITE_ERROR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: {
        // A file cut short or gone reads as a damaged database, or (cut to
        // nothing) as an empty one without the table asked for; say what it is.
        const QString trouble = fileTrouble();
        if (!trouble.isEmpty())
            return QStringLiteral("The database file %1 can no longer be read as it was: the disk or its file system "
                                  "failed (%2; SQLite reports: %3).").arg(m_fileName, trouble, sqliteText);
        return sqliteText;
    }
    case SQLITE_TOOBIG:
        return QStringLiteral("%1: a value may hold at most %2 MiB on this server.")
            .arg(sqliteText).arg(MaxValueBytes / (1024 * 1024));
    case SQLITE_NOMEM: {
        const QString refusal = SqlCallLimits::takeMemoryRefusal();
        return refusal.isEmpty() ? sqliteText : refusal;
    }
    default:
        return sqliteText;
    }
}

void SqliteConnection::raise(int code, const QString& context) const
{
    QString text = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
    if (text.isEmpty() || text == QLatin1String("not an error"))
        text = QString::fromUtf8(sqlite3_errstr(code));
    text = failureText(code, text);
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

namespace SqliteConnectionImpl {

std::mutex reporterMutex;
std::function<void(const QString&)> fileTroubleReporter;

} // namespace SqliteConnectionImpl

void SqliteConnection::setFileTroubleReporter(std::function<void(const QString&)> reporter)
{
    const std::lock_guard lock(SqliteConnectionImpl::reporterMutex);
    SqliteConnectionImpl::fileTroubleReporter = std::move(reporter);
}

bool SqliteConnection::sameFile(const SqliteConnection& other) const
{
    return m_fileInode >= 0 && m_fileDevice == other.m_fileDevice && m_fileInode == other.m_fileInode;
}

bool SqliteConnection::nameLeadsToFile() const
{
    qint64 device = -1, inode = -1;
    return m_fileInode >= 0 && SqliteConnectionImpl::statFile(m_fileName, &device, &inode) && device == m_fileDevice
           && inode == m_fileInode;
}

QString SqliteConnection::checkFile()
{
    if (m_brokenFile.isEmpty() && m_db && m_walWatch)
        m_brokenFile = fileDamage();
    return m_brokenFile;
}

namespace SqliteConnectionImpl {

// Copies what a handle of SQLite reads into a new file, synced.
void copyThroughHandle(sqlite3_file* from, const QString& to)
{
    sqlite3_int64 size = 0;
    if (from->pMethods->xFileSize(from, &size) != SQLITE_OK)
        throw EInOutError(QStringLiteral("The size of the file to rescue cannot be read."));
    QFile out(to);
    if (!out.open(QIODevice::NewOnly | QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("The rescue file \"%1\" cannot be made: %2").arg(to, out.errorString()));
    constexpr qint64 Block = 1 << 20;
    QByteArray buffer(int(Block), Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += Block) {
        const int n = int(std::min<qint64>(Block, size - at));
        const int rc = from->pMethods->xRead(from, buffer.data(), n, at);
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
            throw EInOutError(QStringLiteral("The file to rescue cannot be read (%1).").arg(QString::fromUtf8(sqlite3_errstr(rc))));
        if (out.write(buffer.constData(), n) != n)
            throw EInOutError(QStringLiteral("The rescue file \"%1\" cannot be written: %2").arg(to, out.errorString()));
    }
    if (!out.flush() || ::fsync(out.handle()) != 0)
        throw EInOutError(QStringLiteral("The rescue file \"%1\" cannot be written: %2").arg(to, out.errorString()));
}

} // namespace SqliteConnectionImpl

QString SqliteConnection::writeRescueCopy(const QString& target) const
{
    checkUsable();
    sqlite3_file* file = nullptr;
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        throw EInOutError(QStringLiteral("The database file is not open."));
    SqliteConnectionImpl::copyThroughHandle(file, target);
    const QString targetLog = SqliteWal::logFile(target);
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log && log->pMethods && m_wal)
        SqliteConnectionImpl::copyThroughHandle(log, targetLog);
    // The copy's own connection (SQLite's plain VFS: no record of written
    // pages) replays the log as after a crash and writes it back.
    sqlite3* rescue = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(target).constData(), &rescue, SQLITE_OPEN_READWRITE, "unix");
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(rescue, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    const QString error = rc == SQLITE_OK ? QString() : QString::fromUtf8(rescue ? sqlite3_errmsg(rescue) : sqlite3_errstr(rc));
    sqlite3_close(rescue);
    if (!error.isEmpty())
        return error;
    // Its full check, with the collations and functions of this system.
    SqliteConnection check;
    check.open(target, OpenMode::ReadWrite, Journal::Keep);
    QStringList found;
    for (const QVariantList& row : check.query(QStringLiteral("PRAGMA integrity_check(20)")).rows)
        if (row.value(0).toString() != QLatin1String("ok"))
            found << row.value(0).toString();
    return found.join(u'\n');
}

void SqliteConnection::disownFile(const QString& rescueFile)
{
    checkUsable();
    if (m_brokenFile.isEmpty())
        m_brokenFile = QStringLiteral("The database file %1 was replaced under the server.").arg(m_fileName);
    int ignored = 0;
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &ignored);
    SqliteWal::disown(m_walWatch, m_db, rescueFile);
}

int SqliteConnection::onCommit(void* self)
{
    auto* connection = static_cast<SqliteConnection*>(self);
    // A call past its bound (its deadline, the others' wait for its thread,
    // its client gone) keeps nothing: a transaction that was still open, or a
    // statement that ended just past the bound, rolls back.
    if (SqlCallLimits::timePassed()) {
        connection->m_deadlineHit = true;
        return 1;
    }
    if (!connection->m_walWatch) {
        ++connection->m_commits;
        return 0;
    }
    if (!connection->m_brokenFile.isEmpty())
        return 1;  // rolled back
    const QString damage = connection->fileDamage();
    if (damage.isEmpty()) {
        ++connection->m_commits;
        return 0;
    }
    connection->m_brokenFile = damage;
    std::function<void(const QString&)> report;
    {
        const std::lock_guard lock(SqliteConnectionImpl::reporterMutex);
        report = SqliteConnectionImpl::fileTroubleReporter;
    }
    if (report)
        report(damage + QStringLiteral(" Nothing more is saved into it: every change is refused from now on. Stop "
                                       "the server, and check the file (NorvantaSvr --check-db) or restore a backup."));
    return 1;
}

void SqliteConnection::onRollback(void* self)
{
    ++static_cast<SqliteConnection*>(self)->m_rollbacks;
}
