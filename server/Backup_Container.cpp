/*
 * Keeps backups of SQLite databases as numbered sets inside a file that is a SQLite database too.
 * The append overloads wrap a file, a page reader or a memory block as a SnapshotSource and meet
 * in appendFrom; appendWritten and appendCompared take pages read elsewhere and first make sure,
 * through onLatestFullSet, that these were compared with the newest full set. A set is written in
 * one transaction: its pages, then its row in BackupSet with the count and hash known by then,
 * then the commit. From the run format on, pages pass through RunWriter, which compresses on
 * worker threads but does its SQL on the caller's.
 */
#include "Backup_Container.h"
#include "Backup_Container_Shared.h"

#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"

#include <QFile>
#include <QFileInfo>

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace Backup_ContainerImpl {

// "NVBK": tells our backup files from any other database.
constexpr qint64 ApplicationId = 0x4E56424B;

// Made for every format, so a file with runs has an empty BackupPage as well; checkFormat asks for
// both of these tables whatever the version. BasePosition is NULL for a set that stands alone.
const char* const Schema[] = {
    "CREATE TABLE BackupSet ("
    " Position INTEGER PRIMARY KEY,"
    " BackupType INTEGER NOT NULL,"
    " BasePosition INTEGER,"
    " BackupName TEXT,"
    " DatabaseName TEXT NOT NULL,"
    " ServerName TEXT,"
    " BackupStartDate TEXT,"
    " BackupFinishDate TEXT,"
    " PageSize INTEGER NOT NULL,"
    " PageCount INTEGER NOT NULL,"
    " BackupSize INTEGER NOT NULL,"
    " StoredPages INTEGER NOT NULL,"
    " Sha256 BLOB NOT NULL) STRICT",
    "CREATE TABLE BackupPage ("
    " Position INTEGER NOT NULL,"
    " PageNo INTEGER NOT NULL,"
    " PageHash BLOB NOT NULL,"
    " Data BLOB NOT NULL,"
    " PRIMARY KEY (Position, PageNo)) STRICT",
};

// Version 2 adds the runs; a set's pages are stored in one of the two tables.
const char* const RunSchema =
    "CREATE TABLE BackupRun ("
    " Position INTEGER NOT NULL,"
    " FirstPage INTEGER NOT NULL,"
    " PageCount INTEGER NOT NULL,"
    " PageHashes BLOB NOT NULL,"
    " Data BLOB NOT NULL,"
    " PRIMARY KEY (Position, FirstPage)) STRICT";

// The order is a contract: setFromRow reads these columns by index and insertSet binds its 13
// values in the same order. A column added here has to be added in both, in the table and in the
// placeholders.
const char* const SetColumns =
    "Position, BackupType, BasePosition, BackupName, DatabaseName, ServerName, BackupStartDate, "
    "BackupFinishDate, PageSize, PageCount, BackupSize, StoredPages, Sha256";

// Expects a row selected with SetColumns, in that order.
TBackupSetInfo setFromRow(const QVariantList& r)
{
    TBackupSetInfo s;
    s.Position = r.value(0).toInt();
    s.BackupType = r.value(1).toInt();
    // Positions start at 1, so 0 is free to mean "no base"; insertSet turns it back into NULL.
    s.BasePosition = r.value(2).isNull() ? 0 : r.value(2).toInt();
    s.BackupName = r.value(3).toString();
    s.DatabaseName = r.value(4).toString();
    s.ServerName = r.value(5).toString();
    s.BackupStartDate = r.value(6).toString();
    s.BackupFinishDate = r.value(7).toString();
    s.PageSize = r.value(8).toInt();
    s.PageCount = r.value(9).toLongLong();
    s.BackupSize = r.value(10).toLongLong();
    s.StoredPages = r.value(11).toLongLong();
    s.Sha256 = r.value(12).toByteArray();
    return s;
}



// Where a set's pages come from: a snapshot file, or a snapshot held in memory.
struct SnapshotSource {
    // Used in error messages, not to open anything.
    QString name;
    // In bytes; it has to be a whole number of pages, which pageSizeOfHeader checks.
    qint64 size = 0;
    std::function<QByteArray(qint64 bytes)> read;   // the next bytes; fewer on an error
    // The SHA-256 of the whole snapshot when it is worked out beside the pages;
    // otherwise the pages are hashed as they are read.
    std::function<QByteArray()> wholeHash;
};

// Works out the page size from the first 100 bytes of a database file, the length of SQLite's
// header, and returns 0 for whatever does not look like one. Callers take 0 as "not a database",
// so no separate error is needed.
int pageSizeOfHeader(const QByteArray& header, qint64 size)
{
    // The written-out \0 belongs to the 16 bytes SQLite starts its files with. The length is
    // tested first, so the bytes read below exist.
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return 0;
    // Big-endian in two bytes: 0x10 0x00 gives 4096. 65536 does not fit in 16 bits, and SQLite
    // writes it as 1.
    const int raw = (quint8(header[16]) << 8) | quint8(header[17]);
    const int pageSize = raw == 1 ? 65536 : raw;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
    // 992 and is refused.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return 0;
    // An empty file needs its own test, since 0 % pageSize is 0 as well.
    if (size == 0 || size % pageSize != 0)
        return 0;
    return pageSize;
}

// The runs of a version 2 set, as the compressor writes them: each run is
// compressed on a thread of its own (OrderedWorkers) while the next pages are
// read and compared, and stored in page order on the file's thread.
class RunWriter {
public:
    // A run holds at least one page, even where a page is larger than RunBytes. The level is
    // captured by value, so the worker threads do not reach back into this object.
    RunWriter(SqliteConnection& db, int position, int pageSize, int level)
        : m_insert(db, QStringLiteral("INSERT INTO BackupRun (Position, FirstPage, PageCount, PageHashes, Data) "
                                      "VALUES (?, ?, ?, ?, ?)"))
        , m_position(position)
        , m_pageSize(pageSize)
        , m_perRun(qMax<qint64>(1, RunBytes / pageSize))
        , m_level(level)
        , m_workers(runThreads(), [level](Run& run, Compressor& c) { run.compress(c, level); })
    {
    }
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    // Pages are expected in rising order, and neighbours are gathered into one run. Pages 5, 6, 7
    // and 9 make two runs: at 9 the open run ends at 5 + 3 = 8, so it is handed over and a new one
    // begins. Page and hash are copied, so the caller may reuse its buffers on return.
    void add(qint64 pageNo, const char* page, const char* hash)
    {
        if (m_run && (m_run->first + m_run->count != pageNo || m_run->count == m_perRun))
            handOver();
        if (!m_run) {
            if (m_spare.empty()) {
                m_run = std::make_unique<Run>(m_perRun, m_pageSize);
            } else {
                // The old bytes stay in the buffers; setting count to 0 below is what makes them
                // count as empty.
                m_run = std::move(m_spare.back());
                m_spare.pop_back();
            }
            m_run->first = pageNo;
            m_run->count = 0;
        }
        std::memcpy(m_run->pages.get() + m_run->count * m_pageSize, page, size_t(m_pageSize));
        std::memcpy(m_run->hashes.get() + m_run->count * RunHashSize, hash, RunHashSize);
        ++m_run->count;
    }
    // Every run given so far stored.
    void flush()
    {
        // The run still being filled goes first, then the loop stores what is out until nothing
        // comes back. A caller that leaves out flush() loses the last run, as otherwise a run is
        // handed over only when a later page arrives.
        handOver();
        while (std::unique_ptr<Run> done = m_workers.takeOldest())
            store(std::move(done));
    }

private:
    // A zstd context serves one thread at a time, so the workers get theirs through OrderedWorkers
    // and the small runs use m_here.
    struct Compressor {
        // May be null when memory is short; Run::compress checks for it, and ZSTD_freeCCtx accepts
        // null.
        ZSTD_CCtx* ctx = ZSTD_createCCtx();
        ~Compressor() { ZSTD_freeCCtx(ctx); }
    };
    // A run's buffers, used again for later runs: they are not cleared, every
    // byte is written before it is read.
    struct Run {
        // The output buffer has the worst-case size zstd gives for a full run, so pages that do
        // not compress still fit. outCapacity must stay declared before out, because members are
        // initialised in the order of declaration and out is sized by it.
        Run(qint64 perRun, int pageSize)
            : pageSize(pageSize), pages(new char[size_t(perRun * pageSize)]),
              hashes(new char[size_t(perRun * RunHashSize)]), outCapacity(ZSTD_compressBound(size_t(perRun * pageSize))),
              out(new char[outCapacity])
        {
        }
        // Runs on a worker thread or, for small runs, on the caller's. It touches just this run
        // and the context passed in, so runs can be compressed side by side without a lock.
        void compress(Compressor& c, int level)
        {
            if (!c.ctx)
                throw Exception(QStringLiteral("Cannot start the compressor."));
            // Compresses the count pages filled in, not the whole buffer; what an earlier use left
            // behind them is not read.
            const size_t n = ZSTD_compressCCtx(c.ctx, out.get(), outCapacity, pages.get(), size_t(count * pageSize), level);
            if (ZSTD_isError(n))
                throw Exception(QStringLiteral("Cannot compress the pages: %1").arg(QString::fromLatin1(ZSTD_getErrorName(n))));
            outSize = n;
        }
        const qint64 pageSize;
        qint64 first = 0;
        qint64 count = 0;
        std::unique_ptr<char[]> pages;
        std::unique_ptr<char[]> hashes;
        const size_t outCapacity;
        std::unique_ptr<char[]> out;
        size_t outSize = 0;
    };
    // Ends the run being filled and leaves m_run empty, so that add() starts a new one.
    void handOver()
    {
        // Reached when flush() is called and no page was added, as in a differential without
        // changes.
        if (!m_run)
            return;
        // A small run (a differential's lone changed page) costs less to
        // compress here than to hand over, when it need not wait its turn.
        if (m_run->count * m_pageSize < SmallRun && m_workers.out() == 0) {
            // With pages of 4096 bytes, 15 pages (61440 bytes) are compressed here and 16 (65536)
            // go to a worker. Were earlier runs still out, storing this one now would put it ahead
            // of them.
            m_run->compress(m_here, m_level);
            store(std::move(m_run));
            return;
        }
        // Bounds the memory held: when the workers are full, the oldest run is stored before
        // another is given.
        while (m_workers.out() >= m_workers.room())
            store(m_workers.takeOldest());
        m_workers.give(std::move(m_run));
        // Runs that come back here are stored at once, which also returns their buffers to m_spare
        // for add().
        while (std::unique_ptr<Run> done = m_workers.takeOldest(false))
            store(std::move(done));
    }
    void store(std::unique_ptr<Run> run)
    {
        // Bound as copies (the statement copies blobs): the run's buffers
        // serve the next run.
        m_insert.bindAll({m_position, run->first, run->count,
                          QByteArray::fromRawData(run->hashes.get(), qsizetype(run->count * RunHashSize)),
                          QByteArray::fromRawData(run->out.get(), qsizetype(run->outSize))});
        m_insert.execute();
        // The run becomes spare after the insert has executed; until then the bound values point
        // into its buffers.
        m_spare.push_back(std::move(run));
    }

    SqliteStatement m_insert;
    int m_position;
    int m_pageSize;
    // Pages in a full run; the buffers of each Run are sized by it.
    qint64 m_perRun;
    std::unique_ptr<Run> m_run;     // being filled
    std::vector<std::unique_ptr<Run>> m_spare;   // stored, their buffers free
    static constexpr qint64 SmallRun = 64 * 1024;
    int m_level;
    Compressor m_here;                           // for the small runs
    // Declared last and so destroyed first, before the spare runs and the insert statement.
    OrderedWorkers<Run, Compressor> m_workers;
};


// The fingerprints of a set's pages, one after another by page number (empty
// for a page the set does not hold), for pages 1 to pageCount.
struct BaseHashes {
    // 32 for the SHA-256 of a single page in the first format, RunHashSize for runs. It has to
    // match the hash passed to same().
    int hashSize = 0;
    QByteArray hashes;
    // Tells a page the set lacks from one it holds; the hash bytes cannot, because baseHashes
    // fills them with zeros to begin with.
    std::vector<bool> held;
    // Takes a number outside the set and answers false. In a BaseHashes left as constructed no
    // page is held, which is how a set without a base comes to store all its pages.
    bool has(qint64 pageNo) const { return pageNo >= 1 && size_t(pageNo) <= held.size() && held[size_t(pageNo - 1)]; }
    // No range check: call it for pages has() accepts. With 32-byte hashes, page 3 starts at byte
    // 64.
    const char* of(qint64 pageNo) const { return hashes.constData() + (pageNo - 1) * hashSize; }
    bool same(qint64 pageNo, const char* hash) const
    {
        // has() must come first, or the comparison could read past the end of hashes.
        return has(pageNo) && std::memcmp(of(pageNo), hash, size_t(hashSize)) == 0;
    }
};

} // namespace Backup_ContainerImpl

namespace BackupContainer {

// The text form kept in BackupSet, in whole seconds and without a time zone. An invalid date gives
// an empty string.
QString DateText(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Returns 0 when the file cannot be opened, is shorter than a header or is not a database of whole
// pages.
int SnapshotPageSize(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return Backup_ContainerImpl::pageSizeOfHeader(f.read(100), f.size());
}

// Goes through the full open() with its format check, so the answer is also false for a backup
// file of a version this code does not read. The File closes itself on the way out.
bool IsContainer(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    try {
        File file;
        file.open(fileName);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Gives the value append() stores as the set's Sha256 for the same database and format, so the two
// must change together. Before PageDigestVersion that is the hash of all the bytes and pageSize
// plays no part; from then on it is a digest over the hashes of the pages.
QByteArray SetHash(const QByteArray& database, int pageSize, int formatVersion)
{
    using namespace Backup_ContainerImpl;
    if (formatVersion < PageDigestVersion)
        return Sha256::of(database.constData(), database.size());
    const qint64 pageCount = database.size() / pageSize;
    QByteArray hashes(qsizetype(pageCount * RunHashSize), '\0');
    for (qint64 i = 0; i < pageCount; ++i)
        runHash(database.constData() + i * pageSize, pageSize, hashes.data() + i * RunHashSize);
    return pageDigest(pageSize, pageCount, hashes);
}

File::File() = default;

File::~File()
{
    close();
}

// May be called again, or with nothing open. m_version keeps its last value.
void File::close()
{
    if (m_db)
        m_db->close();
    m_db.reset();
}

void File::bindToCurrentThread()
{
    if (m_db)
        m_db->bindToCurrentThread();
}

// Empty when no file is open.
QString File::fileName() const
{
    return m_db ? m_db->fileName() : QString();
}

// Closes the file open before, even if the new one then fails: after an exception nothing is open.
void File::open(const QString& fileName)
{
    close();
    if (!QFileInfo(fileName).isFile())
        throw EInOutError(QStringLiteral("The backup file \"%1\" does not exist.").arg(fileName));
    auto db = std::make_unique<SqliteConnection>();
    try {
        // Keep: a foreign database of that name must not be converted to our journal mode.
        db->open(fileName, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
    } catch (const SqliteError& e) {
        if (e.primaryCode() == 26) // SQLITE_NOTADB
            throw EBackupFormat(QStringLiteral("\"%1\" is not a backup file.").arg(fileName));
        throw;
    }
    // checkFormat works on m_db, so the connection is put in place before it is checked and taken
    // out again if the check throws.
    m_db = std::move(db);
    try {
        checkFormat();
    } catch (...) {
        close();
        throw;
    }
}

// Goes from the general to the particular, so the message fits the case: another program's
// database, an unknown version, then missing tables or columns. m_version is set at the end, once
// all of it has passed.
void File::checkFormat()
{
    const QString name = m_db->fileName();
    if (m_db->scalar(QStringLiteral("PRAGMA application_id")).toLongLong() != Backup_ContainerImpl::ApplicationId)
        throw EBackupFormat(QStringLiteral("\"%1\" is not a backup file.").arg(name));
    const qint64 version = m_db->scalar(QStringLiteral("PRAGMA user_version")).toLongLong();
    if (version < Backup_ContainerImpl::SinglePagesVersion || version > Backup_ContainerImpl::PageDigestVersion)
        throw EBackupFormat(QStringLiteral("The backup file \"%1\" has the format %2, which this program cannot read.")
                                .arg(name)
                                .arg(version));
    try {
        // LIMIT 0 fetches no rows, but SQLite must still find the table and each column named to
        // prepare the statement.
        m_db->query(QStringLiteral("SELECT %1 FROM BackupSet LIMIT 0").arg(QLatin1String(Backup_ContainerImpl::SetColumns)));
        m_db->query(QStringLiteral("SELECT Position, PageNo, PageHash, Data FROM BackupPage LIMIT 0"));
        if (version >= Backup_ContainerImpl::PageRunsVersion)
            m_db->query(QStringLiteral("SELECT Position, FirstPage, PageCount, PageHashes, Data FROM BackupRun LIMIT 0"));
    } catch (const EDatabaseError& e) {
        throw EBackupFormat(QStringLiteral("The backup file \"%1\" is damaged: %2").arg(name, e.message()));
    }
    m_version = int(version);
}

// A formatVersion of 0 means the newest. An existing file is refused, not overwritten.
void File::create(const QString& fileName, int formatVersion)
{
    using namespace Backup_ContainerImpl;
    const int version = formatVersion == 0 ? FormatVersion : formatVersion;
    if (version < SinglePagesVersion || version > FormatVersion)
        throw EBackupFormat(QStringLiteral("Backup files of the format %1 cannot be made.").arg(version));
    close();
    if (QFileInfo::exists(fileName))
        throw EInOutError(QStringLiteral("The file \"%1\" exists already.").arg(fileName));
    auto db = std::make_unique<SqliteConnection>();
    db->open(fileName, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
    SqliteTransaction tx(*db);
    db->execute(QStringLiteral("PRAGMA application_id = %1").arg(Backup_ContainerImpl::ApplicationId));
    db->execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
    for (const char* sql : Schema)
        db->execute(QString::fromLatin1(sql));
    if (version >= PageRunsVersion)
        db->execute(QString::fromLatin1(RunSchema));
    tx.commit();
    // Taken over after the commit; if a step before throws, this object stays closed.
    m_db = std::move(db);
    m_version = version;
}

int File::formatVersion() const
{
    return m_version;
}

QList<TBackupSetInfo> File::sets()
{
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    QList<TBackupSetInfo> result;
    const SqlResult rows = m_db->query(
        QStringLiteral("SELECT %1 FROM BackupSet ORDER BY Position").arg(QLatin1String(Backup_ContainerImpl::SetColumns)));
    for (const QVariantList& r : rows.rows)
        result << Backup_ContainerImpl::setFromRow(r);
    return result;
}

// Throws for a position the file does not hold, so a returned set is one that exists.
TBackupSetInfo File::set(int position)
{
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    const SqlResult rows = m_db->query(QStringLiteral("SELECT %1 FROM BackupSet WHERE Position = ?")
                                           .arg(QLatin1String(Backup_ContainerImpl::SetColumns)),
                                       {position});
    if (rows.isEmpty())
        throw EBackupFormat(QStringLiteral("The backup file \"%1\" holds no set %2.").arg(m_db->fileName()).arg(position));
    return Backup_ContainerImpl::setFromRow(rows.rows.first());
}

// Taken from the set with the lowest position; later sets are not looked at. Empty for a file
// without sets.
QString File::databaseName()
{
    const QList<TBackupSetInfo> all = sets();
    return all.isEmpty() ? QString() : all.first().DatabaseName;
}

TBackupSetInfo File::append(const QString& snapshotFile, SetType type, const SetHeader& header, int compressionLevel)
{
    using namespace Backup_ContainerImpl;
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    if (SnapshotPageSize(snapshotFile) == 0)
        throw EBackupFormat(QStringLiteral("The snapshot \"%1\" is not a database file.").arg(snapshotFile));
    QFile in(snapshotFile);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the snapshot \"%1\": %2").arg(snapshotFile, in.errorString()));
    SnapshotSource source;
    source.name = snapshotFile;
    source.size = in.size();
    // One buffer used again and again.
    QByteArray buffer;
    // The lambda refers to locals of this method, so the source must not outlive the call.
    source.read = [&in, &buffer](qint64 bytes) {
        buffer.resize(qsizetype(bytes));
        const qint64 n = in.read(buffer.data(), bytes);
        // A failed read returns -1, made 0 here; appendFrom then sees a block that is too short
        // and throws.
        buffer.resize(qsizetype(qMax<qint64>(0, n)));
        return buffer;
    };
    return appendFrom(source, type, header, compressionLevel);
}

TBackupSetInfo File::append(int pageSize, qint64 pageCount, const PageReader& read, SetType type,
                            const SetHeader& header, int compressionLevel)
{
    using namespace Backup_ContainerImpl;
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    if (pageSize < 512 || pageCount < 1)
        throw EBackupFormat(QStringLiteral("The database's page size or count is not valid."));
    SnapshotSource source;
    source.name = QStringLiteral("(database file)");
    source.size = pageCount * pageSize;
    // The pages that hold the bytes asked for, read into one buffer used again
    // and again (the blocks asked for are whole pages but the first).
    QByteArray buffer;
    qint64 at = 0;
    // Turns a range of bytes into whole pages. With 4096-byte pages, the first request for 100
    // bytes reads page 1 and returns its start. If 32668 bytes follow, at is 100, first is 0 and
    // end is 8: pages 1 to 8 are read, page 1 for the second time, and the 100 bytes already given
    // are skipped.
    source.read = [&, pageSize = qint64(pageSize)](qint64 bytes) {
        bytes = qMin(bytes, source.size - at);
        const qint64 first = at / pageSize;
        const qint64 end = (at + bytes + pageSize - 1) / pageSize;
        buffer.resize(qsizetype((end - first) * pageSize));
        // The reader counts pages from 1. Its failure becomes an empty block, which appendFrom
        // reports as a read error.
        if (bytes > 0 && !read(first + 1, int(end - first), buffer.data()))
            return QByteArray();
        const qint64 skip = at - first * pageSize;
        at += bytes;
        // A request that covers whole pages returns the buffer itself, without the copy mid()
        // makes.
        return skip == 0 && bytes == buffer.size() ? buffer : buffer.mid(qsizetype(skip), qsizetype(bytes));
    };
    return appendFrom(source, type, header, compressionLevel);
}

TBackupSetInfo File::append(const QByteArray& snapshot, SetType type, const SetHeader& header, int compressionLevel)
{
    using namespace Backup_ContainerImpl;
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    SnapshotSource source;
    source.name = QStringLiteral("(snapshot in memory)");
    source.size = snapshot.size();
    qint64 at = 0;
    source.read = [&snapshot, &at](qint64 bytes) {
        // Points into the snapshot without copying, so the snapshot must stay unchanged during the
        // call.
        const QByteArray block = QByteArray::fromRawData(snapshot.constData() + at, qMin(bytes, snapshot.size() - at));
        at += block.size();
        return block;
    };
    // The whole is in memory already: where the set carries its SHA-256, that
    // is worked out on another thread while this one compares and compresses.
    std::future<QByteArray> whole;
    if (m_version < PageDigestVersion) {
        whole = std::async(std::launch::async, [&snapshot] { return Sha256::of(snapshot.constData(), snapshot.size()); });
        // get() works once for a future; appendFrom asks for the hash one time, after the last
        // page.
        source.wholeHash = [&whole] { return whole.get(); };
    }
    try {
        return appendFrom(source, type, header, compressionLevel);
    } catch (...) {
        // The thread reads the caller's snapshot, so it has to finish before the exception leaves.
        // valid() is false if get() was called already.
        if (whole.valid())
            whole.wait();
        throw;
    }
}

// Collects the fingerprints of one stored set for pages 1 to pageCount, which in the append
// methods is the size of the new set, not of the base. With a base of 100 pages and a new set of
// 120, pages 101 to 120 stay unheld and so never compare as equal; if the database shrank, the
// base's surplus pages are dropped by take.
Backup_ContainerImpl::BaseHashes File::baseHashes(int position, qint64 pageCount)
{
    using namespace Backup_ContainerImpl;
    BaseHashes base;
    const bool runs = m_version >= PageRunsVersion;
    base.hashSize = runs ? RunHashSize : 32;
    base.hashes = QByteArray(qsizetype(pageCount * base.hashSize), '\0');
    base.held.assign(size_t(pageCount), false);
    auto take = [&](qint64 no, const char* hash) {
        if (no < 1 || no > pageCount)
            return;
        std::memcpy(base.hashes.data() + (no - 1) * base.hashSize, hash, size_t(base.hashSize));
        base.held[size_t(no - 1)] = true;
    };
    if (runs) {
        SqliteStatement st(*m_db, QStringLiteral("SELECT FirstPage, PageCount, PageHashes FROM BackupRun WHERE Position = ?"));
        st.bindAll({position});
        while (st.next()) {
            const qint64 first = st.value(0).toLongLong();
            const qint64 count = st.value(1).toLongLong();
            const QByteArray hashes = st.value(2).toByteArray();
            // Stops at the run's count or at the end of its hashes, whichever comes first; pages
            // without a complete hash stay unheld.
            for (qint64 i = 0; i < count && (i + 1) * base.hashSize <= hashes.size(); ++i)
                take(first + i, hashes.constData() + i * base.hashSize);
        }
    } else {
        SqliteStatement st(*m_db, QStringLiteral("SELECT PageNo, PageHash FROM BackupPage WHERE Position = ?"));
        st.bindAll({position});
        while (st.next()) {
            const QByteArray hash = st.value(1).toByteArray();
            // A hash of another length is passed over, and its page then counts as one the base
            // lacks.
            if (hash.size() == base.hashSize)
                take(st.value(0).toLongLong(), hash.constData());
        }
    }
    return base;
}

TBackupSetInfo File::newSet(SetType type, const SetHeader& header, int pageSize, qint64 pageCount)
{
    TBackupSetInfo info;
    // 1 in an empty file. The callers have begun their transaction by now, so no other writer can
    // take the same number before the row is inserted.
    info.Position = m_db->scalar(QStringLiteral("SELECT ifnull(max(Position), 0) + 1 FROM BackupSet")).toInt();
    info.BackupType = int(type);
    info.DatabaseName = header.DatabaseName;
    info.BackupName = header.BackupName;
    info.ServerName = header.ServerName;
    info.BackupStartDate = DateText(header.BackupStartDate);
    info.PageSize = pageSize;
    info.PageCount = pageCount;
    // The size of the database, not of what is stored; StoredPages tells how much the set really
    // holds.
    info.BackupSize = pageCount * pageSize;
    return info;
}

// Comes last before the commit, because the row carries StoredPages and Sha256, known once all
// pages have been seen.
void File::insertSet(TBackupSetInfo& info, const SetHeader& header)
{
    // Without a valid finish date the start date is stored for both.
    info.BackupFinishDate = DateText(header.BackupFinishDate.isValid() ? header.BackupFinishDate : header.BackupStartDate);
    m_db->execute(QStringLiteral("INSERT INTO BackupSet (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(QLatin1String(Backup_ContainerImpl::SetColumns)),
                  {info.Position, info.BackupType, info.BasePosition ? QVariant(info.BasePosition) : QVariant(),
                   info.BackupName, info.DatabaseName, info.ServerName, info.BackupStartDate, info.BackupFinishDate,
                   info.PageSize, info.PageCount, info.BackupSize, info.StoredPages, info.Sha256});
}

TBackupSetInfo File::appendFrom(Backup_ContainerImpl::SnapshotSource& in, SetType type, const SetHeader& header,
                                int compressionLevel)
{
    using namespace Backup_ContainerImpl;
    // The page size is needed before whole blocks can be asked for, so the header is read alone
    // and put back in front of the first block below.
    const QByteArray head = in.read(qMin<qint64>(100, in.size));
    const int pageSize = pageSizeOfHeader(head, in.size);
    if (pageSize == 0)
        throw EBackupFormat(QStringLiteral("The snapshot \"%1\" is not a database file.").arg(in.name));
    const qint64 pageCount = in.size / pageSize;
    const bool runs = m_version >= PageRunsVersion;
    const bool digest = m_version >= PageDigestVersion;

    SqliteTransaction tx(*m_db);
    TBackupSetInfo info = newSet(type, header, pageSize, pageCount);

    // A page equal to its base page is not stored again.
    BaseHashes base;
    // Three outcomes for a differential: without a full set in the file it is stored as a full
    // one; with a full set of the same page size it gets a base; with another page size base stays
    // empty and all pages are stored.
    if (type == SetType::Differential) {
        const std::optional<TBackupSetInfo> full = latestFullSet();
        if (!full)
            info.BackupType = int(SetType::Full);
        else if (full->PageSize == pageSize) {
            info.BasePosition = full->Position;
            base = baseHashes(info.BasePosition, pageCount);
        }
        // else: a page size that changed since the full set; the set stands alone.
    }

    // Exactly one of the two is filled, depending on the format.
    std::optional<RunWriter> writer;
    std::optional<SqliteStatement> insert;
    if (runs)
        writer.emplace(*m_db, info.Position, pageSize, compressionLevel);
    else
        insert.emplace(*m_db, QStringLiteral("INSERT INTO BackupPage (Position, PageNo, PageHash, Data) VALUES (?, ?, ?, ?)"));
    // Format 3: the hash of every page, for the set's hash; else the whole file's SHA-256.
    QByteArray pageHashes;
    if (digest)
        pageHashes = QByteArray(qsizetype(pageCount * RunHashSize), '\0');
    Sha256 whole;
    // The whole file is hashed here only if the format wants its SHA-256 and the source does not
    // supply it.
    const bool hashing = !digest && !in.wholeHash;
    if (hashing)
        whole.add(head);
    qint64 pageNo = 0;
    QByteArray first = head;
    while (pageNo < pageCount) {
        // At least one page, even if a page is larger than ReadBlock, and no more than are left.
        const qint64 pagesInBlock = qMin<qint64>(qMax<qint64>(1, ReadBlock / pageSize), pageCount - pageNo);
        // In the first round first holds the 100 header bytes, so that many fewer are asked for;
        // afterwards it is empty.
        QByteArray block = in.read(pagesInBlock * pageSize - first.size());
        if (block.size() != pagesInBlock * pageSize - first.size())
            throw EInOutError(QStringLiteral("Cannot read the snapshot \"%1\".").arg(in.name));
        if (hashing)
            whole.add(block);
        if (!first.isEmpty()) {
            block.prepend(first);
            first.clear();
        }
        for (qint64 i = 0; i < pagesInBlock; ++i) {
            ++pageNo;
            const char* page = block.constData() + i * pageSize;
            if (runs) {
                char hash[RunHashSize];
                runHash(page, pageSize, hash);
                // Kept for pages equal to the base too, as the digest covers the whole database
                // and not just the stored pages.
                if (digest)
                    std::memcpy(pageHashes.data() + (pageNo - 1) * RunHashSize, hash, RunHashSize);
                if (!base.same(pageNo, hash)) {
                    writer->add(pageNo, page, hash);
                    ++info.StoredPages;
                }
                continue;
            }
            const QByteArray hash = Sha256::of(page, pageSize);
            if (base.same(pageNo, hash.constData()))
                continue;
            // The first format compresses each page with zlib at level 1; compressionLevel applies
            // to runs.
            insert->bindAll({info.Position, pageNo, hash, qCompress(QByteArray::fromRawData(page, pageSize), 1)});
            insert->execute();
            ++info.StoredPages;
        }
    }
    // Runs may still be with the workers; they must be in the table before the commit.
    if (writer)
        writer->flush();
    info.Sha256 = digest ? pageDigest(pageSize, pageCount, pageHashes) : hashing ? whole.result() : in.wholeHash();
    insertSet(info, header);
    tx.commit();
    return info;
}

// Returns why the set cannot be added, or an empty string with base filled. The transaction is
// begun in the caller's variable before the full set is looked up, so that set is still the latest
// when the new one is written. After a refusal the caller returns without a commit.
QString File::onLatestFullSet(int basePosition, const QByteArray& baseHash, qint64 pageSize, qint64 pageCount,
                              std::optional<SqliteTransaction>& tx, Backup_ContainerImpl::BaseHashes& base)
{
    using namespace Backup_ContainerImpl;
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    if (m_version < PageDigestVersion)
        return QStringLiteral("the backup file is of an earlier form, whose sets carry the SHA-256 of the whole database");
    if (pageSize < 512 || pageCount < 1)
        return QStringLiteral("the database's page size or count is not valid");
    tx.emplace(*m_db);
    const std::optional<TBackupSetInfo> full = latestFullSet();
    // The position alone would not do: the first set of any backup file has number 1, so the hash
    // must match as well.
    if (!full || full->Position != basePosition || full->Sha256 != baseHash)
        return QStringLiteral("the pages were read against another full set than the file's latest");
    if (full->PageSize != pageSize)
        return QStringLiteral("the page size changed since the full set");
    base = baseHashes(full->Position, pageCount);
    return QString();
}

// Builds a differential from the pages recorded as written since the full set; the hashes of the
// others are taken from the base. Returns nothing, with the reason in whyNot, when the record does
// not fit the base, and throws when the buffers do not have the size their page lists call for.
std::optional<TBackupSetInfo> File::appendWritten(const WrittenSet& in, const SetHeader& header, QString* whyNot,
                                                  int compressionLevel)
{
    using namespace Backup_ContainerImpl;
    auto refuse = [whyNot](const QString& why) {
        if (whyNot)
            *whyNot = why;
        return std::optional<TBackupSetInfo>();
    };
    const qint64 pageSize = in.pageSize;
    const qint64 pageCount = in.pageCount;
    // Pages past the end of a database that shrank are left out, which needs in.pages in rising
    // order. For pages 2, 7 and 12 with a pageCount of 10, readPages is 2 and in.bytes must hold
    // two pages.
    size_t readPages = 0;
    while (readPages < in.pages.size() && in.pages[readPages] <= pageCount)
        ++readPages;
    if (in.bytes.size() != qint64(readPages) * pageSize || in.sampleBytes.size() != qint64(in.samples.size()) * pageSize)
        throw Exception(QStringLiteral("The pages given for the differential set are not of their size."));

    std::optional<SqliteTransaction> tx;
    BaseHashes base;
    if (const QString why = onLatestFullSet(in.basePosition, in.baseHash, pageSize, pageCount, tx, base); !why.isEmpty())
        return refuse(why);

    // A page not written must be the base's: a few of them are checked, in
    // case the record missed one.
    for (size_t i = 0; i < in.samples.size(); ++i) {
        char hash[RunHashSize];
        runHash(in.sampleBytes.constData() + qint64(i) * pageSize, pageSize, hash);
        if (!base.same(in.samples[i], hash))
            return refuse(QStringLiteral("page %1 differs from the full set though it was not recorded as written").arg(in.samples[i]));
    }

    TBackupSetInfo info = newSet(SetType::Differential, header, int(pageSize), pageCount);
    info.BasePosition = in.basePosition;
    QByteArray pageHashes(qsizetype(pageCount * RunHashSize), '\0');
    std::vector<bool> hashed(size_t(pageCount), false);
    // Declared after tx, so on each way out the writer and its statement are gone before the
    // transaction ends.
    RunWriter writer(*m_db, info.Position, int(pageSize), compressionLevel);
    for (size_t i = 0; i < readPages; ++i) {
        const qint64 pageNo = in.pages[i];
        const char* page = in.bytes.constData() + qint64(i) * pageSize;
        char* hash = pageHashes.data() + (pageNo - 1) * RunHashSize;
        runHash(page, pageSize, hash);
        hashed[size_t(pageNo - 1)] = true;
        // A page may be written and yet end up as it was; its hash is recorded but the page is not
        // stored.
        if (!base.same(pageNo, hash)) {
            writer.add(pageNo, page, hash);
            ++info.StoredPages;
        }
    }
    writer.flush();
    // Fills the hashes of the pages not given. With a base of 100 pages and a database of 105,
    // pages 101 to 105 must all be among those written, or their content is unknown and the set is
    // refused, even though runs were inserted by then: nothing is committed.
    for (qint64 pageNo = 1; pageNo <= pageCount; ++pageNo) {
        if (hashed[size_t(pageNo - 1)])
            continue;
        if (!base.has(pageNo))
            return refuse(QStringLiteral("page %1 lies beyond the full set and was not recorded as written").arg(pageNo));
        std::memcpy(pageHashes.data() + (pageNo - 1) * RunHashSize, base.of(pageNo), RunHashSize);
    }
    info.Sha256 = pageDigest(pageSize, pageCount, pageHashes);
    insertSet(info, header);
    tx->commit();
    return info;
}

// Builds a differential from blocks of pages already found to differ, in rising order. Their
// hashes are used as given and not worked out again; a page no block names counts as equal to the
// full set's.
std::optional<TBackupSetInfo> File::appendCompared(int basePosition, const QByteArray& baseHash, int pageSize,
                                                   qint64 pageCount, const ComparedPages& next, const SetHeader& header,
                                                   QString* whyNot, int compressionLevel)
{
    using namespace Backup_ContainerImpl;
    std::optional<SqliteTransaction> tx;
    BaseHashes base;
    if (const QString why = onLatestFullSet(basePosition, baseHash, pageSize, pageCount, tx, base); !why.isEmpty()) {
        if (whyNot)
            *whyNot = why;
        return std::nullopt;
    }

    TBackupSetInfo info = newSet(SetType::Differential, header, pageSize, pageCount);
    info.BasePosition = basePosition;
    // Can stay uninitialised because nextPage moves from 1 to pageCount + 1 without a gap, and
    // each step fills one hash, from a block or from the base.
    QByteArray pageHashes(qsizetype(pageCount * RunHashSize), Qt::Uninitialized);
    RunWriter writer(*m_db, info.Position, pageSize, compressionLevel);
    // The pages no block gave, up to `to`, are the full set's.
    qint64 nextPage = 1;
    // If pages 3 and 6 of 7 differ, the calls copy the hashes of 1 and 2, then 4 and 5, then 7 at
    // the end. On false, nextPage is the page the base lacks, which the messages name.
    auto sameUpTo = [&](qint64 to) {
        for (; nextPage < to; ++nextPage) {
            if (!base.has(nextPage))
                return false;
            std::memcpy(pageHashes.data() + (nextPage - 1) * RunHashSize, base.of(nextPage), RunHashSize);
        }
        return true;
    };
    auto refuse = [whyNot](const QString& why) {
        if (whyNot)
            *whyNot = why;
        return std::optional<TBackupSetInfo>();
    };
    ComparedBlock block;
    bool end = false;
    while (!end && next(block)) {
        for (int i = 0; i < block.count; ++i) {
            const qint64 pageNo = block.numbers[i];
            // Catches a repeated page as well: nextPage is already past it.
            if (pageNo < nextPage || pageNo > pageCount)
                throw Exception(QStringLiteral("The pages given for the differential set are not in order."));
            if (!sameUpTo(pageNo))
                return refuse(QStringLiteral("page %1 lies beyond the full set and was found the same").arg(nextPage));
            const char* hash = block.hashes + qint64(i) * RunHashSize;
            std::memcpy(pageHashes.data() + (pageNo - 1) * RunHashSize, hash, RunHashSize);
            // The block is readable until the next call of next(); add() copies the page, so the
            // run may outlast it.
            writer.add(pageNo, block.pages + qint64(i) * pageSize, hash);
            ++info.StoredPages;
            ++nextPage;
        }
        end = block.end;
    }
    // The blocks can stop without the end mark. The pages not reached would otherwise be taken as
    // unchanged.
    if (!end)
        return refuse(QStringLiteral("the database file could not be read to its end"));
    if (!sameUpTo(pageCount + 1))
        return refuse(QStringLiteral("page %1 lies beyond the full set and was found the same").arg(nextPage));
    writer.flush();
    info.Sha256 = pageDigest(pageSize, pageCount, pageHashes);
    insertSet(info, header);
    tx->commit();
    return info;
}

// Writes the page's fingerprint to hash whatever the answer, so a caller can pass it on with a
// page that differs. hash needs room for HashSize bytes. A page beyond the full set is never the
// same.
bool File::Fingerprints::same(qint64 pageNo, const char* page, char* hash) const
{
    using namespace Backup_ContainerImpl;
    static_assert(HashSize == RunHashSize);
    runHash(page, m_pageSize, hash);
    return m_base && m_base->has(pageNo) && m_base->same(pageNo, hash);
}

// Reads the full set's fingerprints into memory, after which same() needs neither the connection
// nor this File. Nothing is returned for the first format, whose pages carry another kind of hash.
std::optional<File::Fingerprints> File::fingerprints(const TBackupSetInfo& full)
{
    using namespace Backup_ContainerImpl;
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    if (m_version < PageRunsVersion || full.PageSize < 512)
        return std::nullopt;
    Fingerprints f;
    // Shared and const, so copies of the Fingerprints use one table.
    f.m_base = std::make_shared<const BaseHashes>(baseHashes(full.Position, full.PageCount));
    f.m_pageSize = full.PageSize;
    return f;
}

// The latest is the one with the highest position, whatever its dates say. Returns nothing when
// the file holds no full set.
std::optional<TBackupSetInfo> File::latestFullSet()
{
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    const SqlResult rows = m_db->query(QStringLiteral("SELECT %1 FROM BackupSet WHERE BackupType = 1 ORDER BY Position DESC LIMIT 1")
                                           .arg(QLatin1String(Backup_ContainerImpl::SetColumns)));
    if (rows.isEmpty())
        return std::nullopt;
    return Backup_ContainerImpl::setFromRow(rows.rows.first());
}

} // namespace BackupContainer
