#include "Backup_Container.h"
#include "Backup_Container_Shared.h"

#include "SqliteConnection.h"
#include "SqliteStatement.h"

#include <QFile>

#include <sqlite3.h>

#include <zstd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace Backup_ContainerImpl {

// Where a rebuild puts the database's bytes: the file, written in place.
class FileTarget {
public:
    FileTarget(QFile& out, qint64 size) : m_out(out)
    {
        if (!m_out.resize(size))
            failed();
    }
    void write(qint64 offset, const char* data, qint64 size)
    {
        if (!m_out.seek(offset))
            failed();
        // In pieces of 128 KiB, as a plain copy writes: a write of a whole run
        // (up to 1 MiB) lets the kernel take large folios for the file's cache,
        // which on a machine short of free memory now and then made the copy
        // into the cache cost several times itself (seen in the restore's
        // processor time, most of it in the kernel's copy).
        for (qint64 done = 0; done < size;) {
            const qint64 piece = std::min(size - done, WritePiece);
            if (m_out.write(data + done, piece) != piece)
                failed();
            done += piece;
        }
        // The disk starts on what is written while the rest is unpacked, so
        // that the sync before the file takes the database's place has little
        // left to wait for. Only a start: that sync is what makes it safe.
        m_unsent += size;
        if (m_unsent >= WritebackBlock) {
            if (!m_out.flush())
                failed();
            ::sync_file_range(m_out.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
            m_unsent = 0;
        }
    }
    void finish()
    {
        if (!m_out.flush())
            failed();
    }
    // The SHA-256 of every byte as it now stands (after finish()), read back
    // from the file, so that what is checked is what was written.
    QByteArray sha256()
    {
        Sha256 whole;
        QFile back(m_out.fileName());
        if (!back.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Cannot read the file \"%1\": %2").arg(m_out.fileName(), back.errorString()));
        for (;;) {
            const QByteArray block = back.read(ReadBlock);
            if (block.isEmpty())
                break;
            whole.add(block);
        }
        if (back.pos() != m_out.size())
            throw EInOutError(QStringLiteral("Cannot read the file \"%1\": %2").arg(m_out.fileName(), back.errorString()));
        return whole.result();
    }

private:
    [[noreturn]] void failed()
    {
        throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(m_out.fileName(), m_out.errorString()));
    }
    static constexpr qint64 WritebackBlock = qint64(8) << 20;
    static constexpr qint64 WritePiece = qint64(128) << 10;
    QFile& m_out;
    qint64 m_unsent = 0;
};

// Reads the next page of a page source: a statement over BackupPage rows
// ordered by PageNo (PageNo, Data).
struct PageCursor {
    explicit PageCursor(SqliteConnection& db, int position)
        : st(db, QStringLiteral("SELECT PageNo, Data FROM BackupPage WHERE Position = ? ORDER BY PageNo"))
    {
        st.bindAll({position});
        advance();
    }
    void advance()
    {
        valid = st.next();
        if (valid) {
            pageNo = st.value(0).toLongLong();
            data = st.value(1).toByteArray();
        }
    }
    SqliteStatement st;
    bool valid = false;
    qint64 pageNo = 0;
    QByteArray data;
};


// A column's bytes copied into a buffer a run keeps for the next: the runs'
// buffers are used again and again, where a fresh array a run would be taken
// from the system and its pages faulted in anew each time.
void blobInto(const SqliteStatement& st, int column, QByteArray& into)
{
    sqlite3_stmt* const handle = st.handle();
    const char* bytes = static_cast<const char*>(sqlite3_column_blob(handle, column));
    const int size = sqlite3_column_bytes(handle, column);
    into.resize(size);
    if (size > 0)
        std::memcpy(into.data(), bytes, size_t(size));
}

// A run's hashes and compressed pages read from the backup file straight into
// the buffers the run keeps. Through a statement each would first be put
// together in memory SQLite takes for it (a run's pages are larger than what
// the allocator keeps at hand, so the system gives it and takes it back each
// time, its pages faulted in anew) and then copied once more.
class RunColumns {
public:
    explicit RunColumns(SqliteConnection& db) : m_db(db) {}
    ~RunColumns()
    {
        for (sqlite3_blob*& blob : m_blobs)
            drop(blob);
    }
    RunColumns(const RunColumns&) = delete;
    RunColumns& operator=(const RunColumns&) = delete;

    // The row's PageHashes and Data. Where SQLite cannot give a value this way
    // the row is read through a statement, which says what is wrong as every
    // other read of the file does. False when there is no such row.
    bool read(qint64 rowid, QByteArray& hashes, QByteArray& data)
    {
        if (column(0, "PageHashes", rowid, hashes) && column(1, "Data", rowid, data))
            return true;
        SqliteStatement st(m_db, QStringLiteral("SELECT PageHashes, Data FROM BackupRun WHERE rowid = ?"));
        st.bindAll({rowid});
        if (!st.next())
            return false;
        blobInto(st, 0, hashes);
        blobInto(st, 1, data);
        return true;
    }

private:
    static void drop(sqlite3_blob*& blob)
    {
        if (blob)
            sqlite3_blob_close(blob);
        blob = nullptr;
    }
    bool column(int which, const char* name, qint64 rowid, QByteArray& into)
    {
        sqlite3_blob*& blob = m_blobs[which];
        const int opened = blob ? sqlite3_blob_reopen(blob, rowid)
                                : sqlite3_blob_open(m_db.handle(), "main", "BackupRun", name, rowid, 0, &blob);
        if (opened != SQLITE_OK) {
            drop(blob);
            return false;
        }
        const int size = sqlite3_blob_bytes(blob);
        into.resize(size);
        if (size > 0 && sqlite3_blob_read(blob, into.data(), size, 0) != SQLITE_OK) {
            drop(blob);
            return false;
        }
        return true;
    }

    SqliteConnection& m_db;
    sqlite3_blob* m_blobs[2] = {nullptr, nullptr};
};

struct Unpacker {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    Unpacker() = default;
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;
    ~Unpacker() { ZSTD_freeDCtx(ctx); }
};

// A run of a set as the rebuild reads it, unpacked with each page's
// fingerprint taken (on a thread of OrderedWorkers). Its buffers serve later
// runs: every byte is written before it is read.
struct UnpackedRun {
    qint64 first = 0;
    qint64 count = 0;
    qint64 pageSize = 0;
    QByteArray hashes;   // as stored
    QByteArray data;     // compressed
    QString invalid;     // why the run cannot be used, when it cannot
    bool unpacked = false;
    std::unique_ptr<char[]> pages;
    std::unique_ptr<char[]> computed;   // the pages' XXH3s, as unpacked
    qint64 capacity = 0;                // pages the buffers hold

    void unpack(Unpacker& u)
    {
        if (!invalid.isEmpty())
            return;
        if (!u.ctx)
            throw Exception(QStringLiteral("Cannot start the decompressor."));
        if (capacity < count) {
            pages.reset(new char[size_t(count * pageSize)]);
            computed.reset(new char[size_t(count * RunHashSize)]);
            capacity = count;
        }
        const qint64 bytes = count * pageSize;
        const size_t n = ZSTD_decompressDCtx(u.ctx, pages.get(), size_t(bytes), data.constData(), size_t(data.size()));
        if (ZSTD_isError(n) || qint64(n) != bytes)
            return;
        for (qint64 i = 0; i < count; ++i)
            runHash(pages.get() + i * pageSize, pageSize, computed.get() + i * RunHashSize);
        unpacked = true;
    }
};

} // namespace Backup_ContainerImpl

namespace BackupContainer {

std::vector<quint32> File::storedPages(int position)
{
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    std::vector<quint32> pages;
    if (m_version >= Backup_ContainerImpl::PageRunsVersion) {
        SqliteStatement st(*m_db, QStringLiteral("SELECT FirstPage, PageCount FROM BackupRun WHERE Position = ? ORDER BY FirstPage"));
        st.bindAll({position});
        while (st.next())
            for (qint64 i = 0; i < st.value(1).toLongLong(); ++i)
                pages.push_back(quint32(st.value(0).toLongLong() + i));
    } else {
        SqliteStatement st(*m_db, QStringLiteral("SELECT PageNo FROM BackupPage WHERE Position = ? ORDER BY PageNo"));
        st.bindAll({position});
        while (st.next())
            pages.push_back(quint32(st.value(0).toLongLong()));
    }
    return pages;
}

TBackupSetInfo File::checkedSet(int position, std::optional<TBackupSetInfo>& base)
{
    using namespace Backup_ContainerImpl;
    const TBackupSetInfo info = set(position);
    const QString file = m_db->fileName();
    if (info.PageSize < 512 || info.PageCount < 1 || info.BackupSize != info.PageCount * info.PageSize)
        damaged(file, position, QStringLiteral("its page size or count is not valid"));
    if (info.BasePosition) {
        if (info.BasePosition >= position)
            damaged(file, position, QStringLiteral("it names a later set as its base"));
        base = set(info.BasePosition);
        if (base->PageSize != info.PageSize)
            damaged(file, position, QStringLiteral("its base set has another page size"));
    }
    return info;
}

void File::rebuild(int position, const QString& targetFile)
{
    std::optional<TBackupSetInfo> base;
    const TBackupSetInfo info = checkedSet(position, base);
    QFile out(targetFile);
    if (out.exists() && !out.remove())
        throw EInOutError(QStringLiteral("Cannot replace the file \"%1\": %2").arg(targetFile, out.errorString()));
    // Unbuffered: every write reaches the file as FileTarget cuts it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(targetFile, out.errorString()));
    try {
        Backup_ContainerImpl::FileTarget target(out, m_version >= Backup_ContainerImpl::PageRunsVersion ? info.BackupSize : 0);
        rebuildInto(info, base ? base->Position : 0, target);
        out.close();
    } catch (...) {
        out.close();
        QFile::remove(targetFile);
        throw;
    }
}

void File::rebuildInto(const TBackupSetInfo& info, int basePosition, Backup_ContainerImpl::FileTarget& target)
{
    using namespace Backup_ContainerImpl;
    if (m_version >= PageRunsVersion) {
        rebuildRuns(info, basePosition, target);
        return;
    }
    const QString file = m_db->fileName();
    const int position = info.Position;
    Sha256 whole;
    PageCursor own(*m_db, position);
    std::optional<PageCursor> inBase;
    if (basePosition)
        inBase.emplace(*m_db, basePosition);
    for (qint64 pageNo = 1; pageNo <= info.PageCount; ++pageNo) {
        while (own.valid && own.pageNo < pageNo)
            own.advance();
        if (inBase)
            while (inBase->valid && inBase->pageNo < pageNo)
                inBase->advance();
        QByteArray compressed;
        if (own.valid && own.pageNo == pageNo)
            compressed = own.data;
        else if (inBase && inBase->valid && inBase->pageNo == pageNo)
            compressed = inBase->data;
        else
            damaged(file, position, QStringLiteral("page %1 is missing").arg(pageNo));
        const QByteArray page = qUncompress(compressed);
        if (page.size() != info.PageSize)
            damaged(file, position, QStringLiteral("page %1 cannot be read").arg(pageNo));
        whole.add(page);
        target.write((pageNo - 1) * info.PageSize, page.constData(), page.size());
    }
    target.finish();
    if (whole.result() != info.Sha256)
        damaged(file, position, QStringLiteral("its SHA-256 does not match"));
}

void File::rebuildRuns(const TBackupSetInfo& info, int basePosition, Backup_ContainerImpl::FileTarget& target)
{
    using namespace Backup_ContainerImpl;
    const QString file = m_db->fileName();
    const int position = info.Position;
    const qint64 pageSize = info.PageSize;

    // The set's own runs first, then the base's pages it does not hold.
    std::vector<bool> have(size_t(info.PageCount), false);
    // Format 3: each page's XXH3 as it was checked, for the set's hash.
    const bool digest = m_version >= PageDigestVersion;
    QByteArray pageHashes;
    if (digest)
        pageHashes = QByteArray(qsizetype(info.PageCount * RunHashSize), '\0');

    // The runs are unpacked and fingerprinted on threads of their own while the
    // next ones are read from the file; here, in the order they were read, the
    // pages the set still needs are checked and written.
    OrderedWorkers<UnpackedRun, Unpacker> workers(runThreads(), [](UnpackedRun& run, Unpacker& u) { run.unpack(u); });
    std::vector<std::unique_ptr<UnpackedRun>> spare;
    auto use = [&](std::unique_ptr<UnpackedRun> run) {
        if (!run->invalid.isEmpty())
            damaged(file, position, run->invalid);
        if (!run->unpacked)
            damaged(file, position, QStringLiteral("the pages from %1 cannot be read").arg(run->first));
        const qint64 first = run->first;
        const qint64 count = run->count;
        const char* pages = run->pages.get();
        qint64 i = 0;
        while (i < count) {
            // A stretch of pages this run gives the set, written at once.
            const qint64 from0 = i;
            while (i < count && first + i <= info.PageCount && !have[size_t(first + i - 1)]) {
                const char* hash = run->computed.get() + i * RunHashSize;
                if (std::memcmp(hash, run->hashes.constData() + i * RunHashSize, RunHashSize) != 0)
                    damaged(file, position, QStringLiteral("page %1 does not match its hash").arg(first + i));
                if (digest)
                    std::memcpy(pageHashes.data() + (first + i - 1) * RunHashSize, hash, RunHashSize);
                have[size_t(first + i - 1)] = true;
                ++i;
            }
            if (i > from0)
                target.write((first + from0 - 1) * pageSize, pages + from0 * pageSize, (i - from0) * pageSize);
            if (i < count && from0 == i)
                ++i;   // held by the set itself, or beyond the set's end
        }
        spare.push_back(std::move(run));
    };
    auto readRuns = [&](int from, bool own) {
        SqliteStatement st(*m_db, QStringLiteral("SELECT rowid, FirstPage, PageCount FROM BackupRun "
                                                 "WHERE Position = ? ORDER BY FirstPage"));
        st.bindAll({from});
        RunColumns columns(*m_db);
        while (st.next()) {
            std::unique_ptr<UnpackedRun> run;
            if (spare.empty()) {
                run = std::make_unique<UnpackedRun>();
            } else {
                run = std::move(spare.back());
                spare.pop_back();
            }
            run->first = st.value(1).toLongLong();
            run->count = st.value(2).toLongLong();
            run->pageSize = pageSize;
            if (!columns.read(st.value(0).toLongLong(), run->hashes, run->data))
                damaged(file, position, QStringLiteral("the pages from %1 cannot be read").arg(run->first));
            run->invalid.clear();
            run->unpacked = false;
            // What is wrong with the run is said when its turn comes, after
            // what is wrong with the runs before it.
            if (run->first < 1 || run->count < 1 || run->count * pageSize > RunBytes
                || run->hashes.size() != run->count * RunHashSize)
                run->invalid = QStringLiteral("the run at page %1 is not valid").arg(run->first);
            else if (own && run->first + run->count - 1 > info.PageCount)
                run->invalid = QStringLiteral("the run at page %1 lies beyond the end").arg(run->first);
            while (workers.out() >= workers.room())
                use(workers.takeOldest());
            workers.give(std::move(run));
            while (std::unique_ptr<UnpackedRun> done = workers.takeOldest(false))
                use(std::move(done));
        }
    };
    readRuns(position, true);
    if (basePosition)
        readRuns(basePosition, false);
    while (std::unique_ptr<UnpackedRun> done = workers.takeOldest())
        use(std::move(done));
    for (qint64 no = 1; no <= info.PageCount; ++no)
        if (!have[size_t(no - 1)])
            damaged(file, position, QStringLiteral("page %1 is missing").arg(no));

    // Every byte as it stands, against the SHA-256 of the database the set was
    // made from (format 3: of its pages' hashes, each checked against its page).
    target.finish();
    if ((digest ? pageDigest(pageSize, info.PageCount, pageHashes) : target.sha256()) != info.Sha256)
        damaged(file, position, QStringLiteral("its SHA-256 does not match"));
}

} // namespace BackupContainer
