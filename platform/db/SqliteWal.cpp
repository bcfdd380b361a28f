#include "SqliteWal.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <algorithm>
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

// The file a log is written for: its inode, and its device or, where the
// file system keeps one, its time of birth (which a file made later in the
// place of a deleted one never shares, and which a disk that comes back under
// another device number keeps).
struct FileId {
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthNs = 0;  // 0: not kept by the file system
    bool same(const FileId& other) const
    {
        if (!known || !other.known || inode != other.inode)
            return false;
        if (birthNs != 0 && other.birthNs != 0)
            return birthNs == other.birthNs;
        return device == other.device;
    }
};

FileId fileIdOf(const QString& path)
{
    FileId id;
    struct statx st {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return id;
    id.known = true;
    id.device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
    id.inode = st.stx_ino;
    if (st.stx_mask & STATX_BTIME)
        id.birthNs = qint64(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
    return id;
}

// What "<file>-walid" holds:
//   <salt 1> <salt 2>                       (hexadecimal; all that earlier versions wrote)
//   file <device> <inode> <birth> <checkpoints>
//   replaced <rescue file>                  (a log its server disowned)
struct Record {
    Salts salts;
    quint32 checkpoints = 0;
    FileId file;
    bool replaced = false;
    QString rescue;
};

// A log header's count of checkpoints (one more at every reset).
quint32 headerCheckpoints(const char* header)
{
    return qFromBigEndian<quint32>(header + 12);
}

std::optional<Record> readRecord(const QString& databaseFile)
{
    QFile f(SqliteWal::identityFile(databaseFile));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = f.read(64 * 1024).split('\n');
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    Record r;
    r.salts = Salts{parts[0].toUInt(&ok1, 16), parts[1].toUInt(&ok2, 16)};
    if (!ok1 || !ok2)
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith("file ")) {
            const QList<QByteArray> f = line.split(' ');
            bool okDevice = false, okInode = false, okBirth = false, okCount = false;
            if (f.size() == 5) {
                r.file.device = f[1].toULongLong(&okDevice);
                r.file.inode = f[2].toULongLong(&okInode);
                r.file.birthNs = f[3].toLongLong(&okBirth);
                r.checkpoints = f[4].toUInt(&okCount);
            }
            r.file.known = okDevice && okInode && okBirth && okCount;
        } else if (line.startsWith("replaced ")) {
            r.replaced = true;
            r.rescue = QString::fromUtf8(line.mid(9));
        }
    }
    return r;
}

bool writeRecord(const QString& databaseFile, const Record& r)
{
    // Unbuffered: a write that fails only as the file is closed (a full
    // disk) would leave an empty record in place of the last one.
    QSaveFile f(SqliteWal::identityFile(databaseFile));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    QByteArray text = QByteArray::number(r.salts.first, 16) + ' ' + QByteArray::number(r.salts.second, 16) + '\n';
    if (r.file.known)
        text += "file " + QByteArray::number(r.file.device) + ' ' + QByteArray::number(r.file.inode) + ' '
                + QByteArray::number(r.file.birthNs) + ' ' + QByteArray::number(r.checkpoints) + '\n';
    if (r.replaced)
        text += "replaced " + r.rescue.toUtf8() + '\n';
    return f.write(text) == text.size() && f.commit();
}

// What a writable connection's hook keeps: the file, the log last recorded,
// and the gate its log's size closes.
struct Watch {
    QString databaseFile;
    // The file the connection opened: its record is written only while the
    // name still leads to it. A server left running on a file deleted (or
    // replaced) under it would otherwise write its log's identity beside
    // another database, whose own server would then refuse its log.
    FileId file;
    std::optional<Record> recorded;
    bool disowned = false;  // the file was replaced under it: nothing more is recorded
    std::shared_ptr<SqliteWal::ReadGate> gate;
    qint64 frameBytes = 0;  // a page and its frame's header
    std::function<bool()> mayCheckpoint;
    std::function<void(int)> afterCheckpoint;

    bool stillThere() const { return file.known && file.same(fileIdOf(databaseFile)); }

    // The log's header as SQLite's own handle of it reads it.
    static bool readHeader(sqlite3* db, char (&header)[HeaderBytes])
    {
        sqlite3_file* log = nullptr;
        return sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log && log->pMethods
               && log->pMethods->xRead(log, header, HeaderBytes, 0) == SQLITE_OK;
    }

    void record(sqlite3* db)
    {
        char header[HeaderBytes];
        if (disowned || !readHeader(db, header))
            return;
        const std::optional<Salts> now = headerSalts(header);
        if (!now || (recorded && recorded->salts == *now && recorded->file.same(file)))
            return;
        if (!stillThere())
            return;
        Record r;
        r.salts = *now;
        r.checkpoints = headerCheckpoints(header);
        r.file = file;
        if (writeRecord(databaseFile, r))
            recorded = r;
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
    if (pages >= AutoCheckpointPages) {
        auto* w = static_cast<Watch*>(watch);
        const bool main = std::strcmp(name, "main") == 0;
        if (main && w->mayCheckpoint && !w->mayCheckpoint())
            return SQLITE_OK;
        const int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (main && w->afterCheckpoint)
            w->afterCheckpoint(rc);
    }
    return SQLITE_OK;
}

// The shared index of the log, mapped by SQLite for the connection.
const volatile char* sharedIndex(sqlite3* db, sqlite3_file** fileOut = nullptr)
{
    sqlite3_file* file = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods
        || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return nullptr;
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || !region)
        return nullptr;
    if (fileOut)
        *fileOut = file;
    return static_cast<const volatile char*>(region);
}

// SQLite's lock of checkpoints: the second of its lock bytes of the index.
constexpr int CheckpointLockSlot = 1;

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

std::shared_ptr<void> watch(sqlite3* db, const QString& databaseFile, std::function<bool()> mayCheckpoint,
                            std::function<void(int)> afterCheckpoint)
{
    auto w = std::make_shared<SqliteWalImpl::Watch>();
    w->databaseFile = databaseFile;
    w->mayCheckpoint = std::move(mayCheckpoint);
    w->afterCheckpoint = std::move(afterCheckpoint);
    w->file = SqliteWalImpl::fileIdOf(databaseFile);
    // A record made for another file (one replaced since) is rewritten at
    // the first commit.
    w->recorded = SqliteWalImpl::readRecord(databaseFile);
    if (w->recorded && !w->recorded->file.same(w->file))
        w->recorded.reset();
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

bool truncate(sqlite3* db, int busyTimeoutMs, int* resultCode)
{
    // Never waits for a reader: with one on an older snapshot this is busy,
    // and the next try does it.
    sqlite3_busy_timeout(db, 0);
    int logPages = -1, done = -1;
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logPages, &done);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    if (resultCode)
        *resultCode = rc;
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

bool PendingPages::holds(quint32 page) const
{
    return std::binary_search(pages.begin(), pages.end(), page);
}

PendingPages pendingPages(sqlite3* db)
{
    using namespace SqliteWalImpl;
    PendingPages result;
    sqlite3_file* log = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log || !log->pMethods)
        return result;
    sqlite3_int64 logSize = 0;
    char header[HeaderBytes];
    if (log->pMethods->xFileSize(log, &logSize) != SQLITE_OK || logSize < HeaderBytes
        || log->pMethods->xRead(log, header, HeaderBytes, 0) != SQLITE_OK)
        return result;
    const std::optional<Salts> salts = headerSalts(header);
    result.known = true;
    if (!salts)
        return result;  // an empty log to SQLite
    const bool bigWords = (qFromBigEndian<quint32>(header) & 1) != 0;
    const qint64 pageSize = qFromBigEndian<quint32>(header + 8);
    if (pageSize < 512 || pageSize > 65536)
        return result;
    // The frames the log's index says were written back already (a
    // checkpoint copies a prefix of the log): the count that follows the two
    // copies of the index's header in the shared memory SQLite has mapped.
    quint32 backfilled = 0;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file && file->pMethods
        && file->pMethods->iVersion >= 2 && file->pMethods->xShmMap) {
        void volatile* region = nullptr;
        if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) == SQLITE_OK && region) {
            quint32 value = 0;
            std::memcpy(&value, const_cast<const char*>(static_cast<volatile char*>(region)) + 96, sizeof value);
            backfilled = value;
        }
    }
    auto word = [bigWords](const char* p) {
        return bigWords ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    };
    quint32 s1 = qFromBigEndian<quint32>(header + 24), s2 = qFromBigEndian<quint32>(header + 28);
    std::vector<quint32> frames;  // the page of each frame since the last commit
    QByteArray frame(int(FrameHeaderBytes + pageSize), Qt::Uninitialized);
    qint64 index = 0;
    for (qint64 at = HeaderBytes; at + FrameHeaderBytes + pageSize <= logSize; at += FrameHeaderBytes + pageSize) {
        char* f = frame.data();
        if (log->pMethods->xRead(log, f, int(frame.size()), at) != SQLITE_OK)
            break;
        if (qFromBigEndian<quint32>(f + 8) != salts->first || qFromBigEndian<quint32>(f + 12) != salts->second)
            break;
        quint32 c1 = s1, c2 = s2;
        for (qint64 i = 0; i < 8; i += 8) {
            c1 += word(f + i) + c2;
            c2 += word(f + i + 4) + c1;
        }
        for (qint64 i = FrameHeaderBytes; i < frame.size(); i += 8) {
            c1 += word(f + i) + c2;
            c2 += word(f + i + 4) + c1;
        }
        if (c1 != qFromBigEndian<quint32>(f + 16) || c2 != qFromBigEndian<quint32>(f + 20))
            break;
        s1 = c1;
        s2 = c2;
        ++index;
        if (index > qint64(backfilled))
            frames.push_back(qFromBigEndian<quint32>(f));
        const quint32 commitSize = qFromBigEndian<quint32>(f + 4);
        if (commitSize != 0) {
            // A commit: what came before it counts.
            result.databasePages = commitSize;
            result.pages.insert(result.pages.end(), frames.begin(), frames.end());
            frames.clear();
        }
    }
    std::sort(result.pages.begin(), result.pages.end());
    result.pages.erase(std::unique(result.pages.begin(), result.pages.end()), result.pages.end());
    return result;
}

LogProgress logProgress(sqlite3* db)
{
    LogProgress p;
    const volatile char* index = SqliteWalImpl::sharedIndex(db);
    if (!index)
        return p;
    // The first copy of the index's header (its salts at 32), the count of
    // frames written back that follows both copies (at 96), and past the
    // read marks and lock bytes how far a checkpoint set out to (at 128,
    // set before it writes a page).
    const auto word = [index](int at) {
        quint32 value = 0;
        std::memcpy(&value, const_cast<const char*>(index) + at, sizeof value);
        return value;
    };
    p.known = true;
    p.salt1 = word(32);
    p.salt2 = word(36);
    p.backfilled = word(96);
    p.attempted = word(128);
    return p;
}

bool whileNoCheckpoint(sqlite3* db, const std::function<void()>& look)
{
    sqlite3_file* file = nullptr;
    if (!SqliteWalImpl::sharedIndex(db, &file) || !file->pMethods->xShmLock)
        return false;
    const int slot = SqliteWalImpl::CheckpointLockSlot;
    if (file->pMethods->xShmLock(file, slot, 1, SQLITE_SHM_LOCK | SQLITE_SHM_SHARED) != SQLITE_OK)
        return false;
    look();
    file->pMethods->xShmLock(file, slot, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_SHARED);
    return true;
}

QStringList outsideReaders(const QString& databaseFile)
{
    // SQLite's locks of the log's index: a byte each from offset 120; a read
    // of a snapshot holds one of the read marks (bytes 123 to 127) shared.
    constexpr qint64 FirstReadMark = 123, LastReadMark = 127;
    QStringList readers;
    struct stat shm {};
    if (::stat(QFile::encodeName(databaseFile + QStringLiteral("-shm")).constData(), &shm) != 0)
        return readers;
    const QByteArray file = QByteArray::number(major(shm.st_dev), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(minor(shm.st_dev), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(quint64(shm.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return readers;
    QList<qint64> pids;
    const qint64 self = qint64(::getpid());
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // "1: POSIX  ADVISORY  READ 1234 fd:01:5678 123 123"
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 8 || f[1] != "POSIX" || f[3] != "READ" || f[5] != file)
            continue;
        const qint64 pid = f[4].toLongLong(), from = f[6].toLongLong();
        const qint64 to = f[7] == "EOF" ? LastReadMark : f[7].toLongLong();
        if (pid > 0 && pid != self && from <= LastReadMark && to >= FirstReadMark && !pids.contains(pid))
            pids << pid;
    }
    for (const qint64 pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QByteArray command = cmdline.open(QIODevice::ReadOnly) ? cmdline.read(400) : QByteArray();
        command.replace('\0', ' ');
        command = command.trimmed();
        readers << (command.isEmpty() ? QStringLiteral("process %1").arg(pid)
                                      : QStringLiteral("process %1 (%2)").arg(pid).arg(QString::fromLocal8Bit(command)));
    }
    return readers;
}

QString overBoundReport(const QString& databaseFile, qint64 logSize)
{
    static std::mutex mutex;
    static QHash<QString, QElapsedTimer> last;
    {
        const std::lock_guard lock(mutex);
        QElapsedTimer& said = last[databaseFile];
        if (said.isValid() && said.elapsed() < 60 * 1000)
            return QString();
        said.start();
    }
    const QStringList readers = outsideReaders(databaseFile);
    return QStringLiteral("The log of the database %1 holds %2 MiB, past its bound of %3 MiB, and cannot be written back "
                          "while %4 keeps an older read of the database open. Close it: a program (a sqlite3 shell) "
                          "left open in a transaction on the served database makes the log grow for as long as it "
                          "stays open.")
        .arg(databaseFile)
        .arg(logSize / (1024 * 1024))
        .arg(BoundBytes / (1024 * 1024))
        .arg(readers.isEmpty() ? QStringLiteral("another program") : readers.join(QStringLiteral(", ")));
}

LogVerdict inspectLog(const QString& databaseFile)
{
    using namespace SqliteWalImpl;
    LogVerdict v;
    const std::optional<Record> record = readRecord(databaseFile);
    const FileId file = fileIdOf(databaseFile);
    v.otherFile = record && ((record->file.known && file.known && !record->file.same(file)) || record->replaced);
    v.suspect = v.otherFile;
    QFile log(logFile(databaseFile));
    if (!log.exists())
        return v;
    if (!log.open(QIODevice::ReadOnly)) {
        v.kind = LogVerdict::Kind::Foreign;
        v.why = QStringLiteral("it cannot be read (%1)").arg(log.errorString());
        return v;
    }
    const QByteArray header = log.read(HeaderBytes);
    if (header.size() < HeaderBytes)
        return v;
    const std::optional<Salts> salts = headerSalts(header.constData());
    if (!salts)
        return v;  // SQLite ignores it
    const qint64 pageSize = qFromBigEndian<quint32>(header.constData() + 8);
    if (log.size() < HeaderBytes + FrameHeaderBytes + pageSize)
        return v;  // not one frame
    const QByteArray frame = log.read(FrameHeaderBytes);
    if (frame.size() < FrameHeaderBytes || qFromBigEndian<quint32>(frame.constData() + 8) != salts->first
        || qFromBigEndian<quint32>(frame.constData() + 12) != salts->second)
        return v;  // no frame SQLite would replay
    // A log to replay: the last stop was not a clean one.
    v.suspect = true;
    const quint32 checkpoints = headerCheckpoints(header.constData());
    v.kind = LogVerdict::Kind::Foreign;
    if (!record) {
        v.why = QStringLiteral("the database records no log of its own (%1 is missing)").arg(identityFile(databaseFile));
        return v;
    }
    // The log recorded, or that log reset once (the first salt and the count
    // of checkpoints one up) by a server stopped before it could record it;
    // the second salt of a reset is new, so nothing more of it is known.
    const bool recorded = *salts == record->salts;
    const bool resetOnce = record->file.known && salts->first == record->salts.first + 1
                           && checkpoints == record->checkpoints + 1;
    if (record->replaced && (recorded || resetOnce)) {
        v.kind = LogVerdict::Kind::Disowned;
        v.rescue = record->rescue;
        return v;
    }
    if (record->file.known && file.known && !record->file.same(file)) {
        v.why = QStringLiteral("it was written for another file: the database file was replaced (copied, moved or "
                               "synced over its name) since %1 was recorded")
                    .arg(identityFile(databaseFile));
        return v;
    }
    if (recorded || resetOnce) {
        v.kind = LogVerdict::Kind::Own;
        return v;
    }
    v.why = QStringLiteral("it is not the log this database wrote last (%1 names another)").arg(identityFile(databaseFile));
    return v;
}

QString checkForeign(const QString& databaseFile)
{
    const LogVerdict v = inspectLog(databaseFile);
    return v.kind == LogVerdict::Kind::Foreign ? v.why : QString();
}

bool acceptPresent(const QString& databaseFile)
{
    using namespace SqliteWalImpl;
    QFile log(logFile(databaseFile));
    if (!log.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = log.read(HeaderBytes);
    if (header.size() < HeaderBytes)
        return false;
    const std::optional<Salts> salts = headerSalts(header.constData());
    if (!salts)
        return false;
    Record r;
    r.salts = *salts;
    r.checkpoints = headerCheckpoints(header.constData());
    r.file = fileIdOf(databaseFile);
    return writeRecord(databaseFile, r);
}

bool disown(const std::shared_ptr<void>& watch, sqlite3* db, const QString& rescueFile)
{
    using namespace SqliteWalImpl;
    auto* w = static_cast<Watch*>(watch.get());
    if (!w)
        return false;
    w->disowned = true;
    char header[HeaderBytes];
    const std::optional<Salts> salts = Watch::readHeader(db, header) ? headerSalts(header) : std::nullopt;
    if (salts) {
        // The record by the name speaks for the log by the name. Where that
        // log is not this connection's (its folder deleted and made again, a
        // new server's log there now), the lost log is gone with its file
        // and the record is the new one's: it is left alone.
        QFile named(logFile(w->databaseFile));
        char namedHeader[HeaderBytes];
        if (!named.open(QIODevice::ReadOnly) || named.read(namedHeader, HeaderBytes) != HeaderBytes
            || headerSalts(namedHeader) != salts)
            return false;
    }
    Record r;
    if (salts) {
        r.salts = *salts;
        r.checkpoints = headerCheckpoints(header);
    }
    r.file = w->file;
    r.replaced = true;
    r.rescue = rescueFile;
    return writeRecord(w->databaseFile, r);
}

QString setAside(const QString& databaseFile, QString* why)
{
    const QString log = logFile(databaseFile);
    QString aside = log + QStringLiteral(".replaced-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = log + QStringLiteral(".replaced-%1-%2").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))).arg(n);
    if (::rename(QFile::encodeName(log).constData(), QFile::encodeName(aside).constData()) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    // The index of the log that went: SQLite makes it again from nothing.
    QFile::remove(databaseFile + QStringLiteral("-shm"));
    return aside;
}

} // namespace SqliteWal
