#include "SqliteWal.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace SqliteWalImpl {

constexpr quint32 MagicLittle = 0x377f0682;  // checksums of little-endian words
constexpr quint32 MagicBig = 0x377f0683;     // of big-endian words
constexpr int HeaderBytes = 32;
constexpr int FrameHeaderBytes = 24;
constexpr int AutoCheckpointPages = 1000;  // SQLite's own default

struct Salts {
    quint32 first = 0;
    quint32 second = 0;
    bool operator==(const Salts&) const = default;
};

// The salts of a log header SQLite would use: its magic, version and checksum
// sound (a header that is not is an empty log to SQLite).
std::optional<Salts> headerSalts(const char* header)
{
    const quint32 magic = qFromBigEndian<quint32>(header);
    if (magic != MagicLittle && magic != MagicBig)
        return std::nullopt;
    if (qFromBigEndian<quint32>(header + 4) != 3007000)
        return std::nullopt;
    const bool bigWords = (magic & 1) != 0;
    quint32 s1 = 0, s2 = 0;
    for (int i = 0; i < 24; i += 8) {
        const quint32 x0 = bigWords ? qFromBigEndian<quint32>(header + i) : qFromLittleEndian<quint32>(header + i);
        const quint32 x1 = bigWords ? qFromBigEndian<quint32>(header + i + 4) : qFromLittleEndian<quint32>(header + i + 4);
        s1 += x0 + s2;
        s2 += x1 + s1;
    }
    if (s1 != qFromBigEndian<quint32>(header + 24) || s2 != qFromBigEndian<quint32>(header + 28))
        return std::nullopt;
    return Salts{qFromBigEndian<quint32>(header + 16), qFromBigEndian<quint32>(header + 20)};
}

std::optional<Salts> readIdentity(const QString& databaseFile)
{
    QFile f(SqliteWal::identityFile(databaseFile));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> parts = f.readLine(64).trimmed().split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    const Salts s{parts[0].toUInt(&ok1, 16), parts[1].toUInt(&ok2, 16)};
    if (!ok1 || !ok2)
        return std::nullopt;
    return s;
}

bool writeIdentity(const QString& databaseFile, const Salts& salts)
{
    QSaveFile f(SqliteWal::identityFile(databaseFile));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QByteArray::number(salts.first, 16) + ' ' + QByteArray::number(salts.second, 16) + '\n');
    return f.commit();
}

// What a writable connection's hook keeps: the file, the salts last recorded,
// and the gate its log's size closes.
struct Watch {
    QString databaseFile;
    std::optional<Salts> recorded;
    std::shared_ptr<SqliteWal::ReadGate> gate;
    qint64 frameBytes = 0;  // a page and its frame's header

    void record(sqlite3* db)
    {
        sqlite3_file* log = nullptr;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log || !log->pMethods)
            return;
        char header[HeaderBytes];
        if (log->pMethods->xRead(log, header, HeaderBytes, 0) != SQLITE_OK)
            return;
        const std::optional<Salts> now = headerSalts(header);
        if (!now || now == recorded)
            return;
        if (writeIdentity(databaseFile, *now))
            recorded = now;
    }
};

int hook(void* watch, sqlite3* db, const char* name, int pages)
{
    if (std::strcmp(name, "main") == 0) {
        auto* w = static_cast<Watch*>(watch);
        w->record(db);
        if (w->gate && HeaderBytes + qint64(pages) * w->frameBytes > SqliteWal::GateBytes)
            w->gate->close();
    }
    // What SQLite's own hook does, which this one replaces.
    if (pages >= AutoCheckpointPages)
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

} // namespace SqliteWalImpl

namespace SqliteWal {

QString logFile(const QString& databaseFile)
{
    return databaseFile + QStringLiteral("-wal");
}

QString identityFile(const QString& databaseFile)
{
    return databaseFile + QStringLiteral("-walid");
}

qint64 logBytes(const QString& databaseFile)
{
    const QFileInfo info(logFile(databaseFile));
    return info.exists() ? info.size() : 0;
}

qint64 pragmaNumber(sqlite3* db, const char* pragma)
{
    sqlite3_stmt* st = nullptr;
    qint64 value = 0;
    if (sqlite3_prepare_v2(db, pragma, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
}

std::shared_ptr<void> watch(sqlite3* db, const QString& databaseFile)
{
    auto w = std::make_shared<SqliteWalImpl::Watch>();
    w->databaseFile = databaseFile;
    w->recorded = SqliteWalImpl::readIdentity(databaseFile);
    w->gate = ReadGate::of(db);
    w->frameBytes = pragmaNumber(db, "PRAGMA main.page_size") + SqliteWalImpl::FrameHeaderBytes;
    const QByteArray limit = "PRAGMA journal_size_limit = " + QByteArray::number(BoundBytes);
    sqlite3_exec(db, limit.constData(), nullptr, nullptr, nullptr);
    sqlite3_wal_hook(db, &SqliteWalImpl::hook, w.get());
    // A log made now gets new salts of chance: it is made at once, by a write
    // that changes nothing, so that its identity is recorded before anything
    // of value is written to it (a failure here leaves it to the first commit).
    if (logBytes(databaseFile) < SqliteWalImpl::HeaderBytes) {
        const QByteArray same = "PRAGMA user_version = " + QByteArray::number(pragmaNumber(db, "PRAGMA user_version"));
        sqlite3_exec(db, same.constData(), nullptr, nullptr, nullptr);
    }
    return w;
}

bool truncate(sqlite3* db, int busyTimeoutMs)
{
    // Never waits for a reader: with one on an older snapshot this is busy,
    // and the next try does it.
    sqlite3_busy_timeout(db, 0);
    int logPages = -1, done = -1;
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logPages, &done);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    if (rc != SQLITE_OK)
        return false;
    if (const std::shared_ptr<ReadGate> gate = ReadGate::of(db))
        gate->open();
    return true;
}

std::shared_ptr<ReadGate> ReadGate::of(sqlite3* db)
{
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!file || !*file)
        return nullptr;  // in memory: no log
    // One per file for the life of the process (a server serves a database or
    // two); held weakly, so a file nobody has open any more leaves nothing.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::weak_ptr<ReadGate>> gates;
    const std::lock_guard lock(mutex);
    std::weak_ptr<ReadGate>& slot = gates[file];
    std::shared_ptr<ReadGate> gate = slot.lock();
    if (!gate) {
        gate = std::make_shared<ReadGate>();
        slot = gate;
    }
    return gate;
}

bool ReadGate::enter(const QDeadlineTimer& deadline)
{
    std::unique_lock lock(m_mutex);
    while (m_closed) {
        if (deadline.isForever()) {
            m_opened.wait(lock);
            continue;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || m_opened.wait_for(lock, std::chrono::milliseconds(left)) == std::cv_status::timeout) {
            if (m_closed)
                return false;
        }
    }
    ++m_active;
    return true;
}

void ReadGate::pass()
{
    const std::lock_guard lock(m_mutex);
    ++m_active;
}

void ReadGate::leave()
{
    const std::lock_guard lock(m_mutex);
    if (m_active > 0)
        --m_active;
}

void ReadGate::close()
{
    const std::lock_guard lock(m_mutex);
    if (!m_closed)
        m_since.start();
    m_closed = true;
}

void ReadGate::open()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_closed)
            return;
        m_closed = false;
    }
    m_opened.notify_all();
}

bool ReadGate::isClosed() const
{
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

int ReadGate::active() const
{
    const std::lock_guard lock(m_mutex);
    return m_active;
}

qint64 ReadGate::closedForMs() const
{
    const std::lock_guard lock(m_mutex);
    return m_closed ? m_since.elapsed() : 0;
}

QString checkForeign(const QString& databaseFile)
{
    using namespace SqliteWalImpl;
    QFile log(logFile(databaseFile));
    if (!log.exists())
        return QString();
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read (%1)").arg(log.errorString());
    const QByteArray header = log.read(HeaderBytes);
    if (header.size() < HeaderBytes)
        return QString();
    const std::optional<Salts> salts = headerSalts(header.constData());
    if (!salts)
        return QString();  // SQLite ignores it
    const qint64 pageSize = qFromBigEndian<quint32>(header.constData() + 8);
    if (log.size() < HeaderBytes + FrameHeaderBytes + pageSize)
        return QString();  // not one frame
    const QByteArray frame = log.read(FrameHeaderBytes);
    if (frame.size() < FrameHeaderBytes || qFromBigEndian<quint32>(frame.constData() + 8) != salts->first
        || qFromBigEndian<quint32>(frame.constData() + 12) != salts->second)
        return QString();  // no frame SQLite would replay
    const std::optional<Salts> own = readIdentity(databaseFile);
    if (!own)
        return QStringLiteral("the database records no log of its own (%1 is missing)").arg(identityFile(databaseFile));
    // The log this database last wrote, or that log reset once (a reset counts
    // the first salt up by one) by a server stopped before it could record it.
    if (*salts == *own || salts->first == own->first + 1)
        return QString();
    return QStringLiteral("it is not the log this database wrote last (%1 names another)").arg(identityFile(databaseFile));
}

bool acceptPresent(const QString& databaseFile)
{
    QFile log(logFile(databaseFile));
    if (!log.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = log.read(SqliteWalImpl::HeaderBytes);
    if (header.size() < SqliteWalImpl::HeaderBytes)
        return false;
    const std::optional<SqliteWalImpl::Salts> salts = SqliteWalImpl::headerSalts(header.constData());
    return salts && SqliteWalImpl::writeIdentity(databaseFile, *salts);
}

} // namespace SqliteWal
