/*
 * Keeps a bitmap of the database pages that were written, so that a backup can read just those.
 * Track installs a wrapping VFS and names the file; when SQLite then opens it, vfsOpen puts a
 * WrappedFile in front of the real handle and ties it to a Tracker, which is shared by the
 * process's connections to that file. Writes pass through noteWrite, which sets bits in the mapped
 * record before the real write, while the checkpoint lock in xShmLock brackets the checks of size
 * and time. Mark takes the bits and opens a new period, and Continue, called after it, gives that
 * period its base. Locks are taken in the order registryMutex, Tracker::threads, header lock.
 */
#include "Backup_WrittenPages.h"

#include "SqliteWal.h"

#include <QFile>

#include <sqlite3.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WrittenPages {
namespace Impl {

// ---------------------------------------------------------------------------
// The record file: a header page, then one bit a page (bit n-1 of the words
// for page n). Every tracking process maps it whole; the bits are set with
// atomic operations, the header is changed under a lock of byte 0 of the
// file (held by one process's one thread at a time), and each process holds
// a shared lock of byte 1 while it tracks, so that the first one can tell it
// is alone.

constexpr quint32 RecordMagic = 0x4E565750;  // "NVWP"
// Raise this when the layout of Header changes: open starts a new, distrusted record when the
// version differs, instead of reading old bytes as new fields.
constexpr quint32 RecordVersion = 1;
constexpr qint64 HeaderBytes = 4096;
// Bits for SQLite's largest page count (2^30 pages); mapped once, the file
// grows as pages need it.
constexpr qint64 MaxBitmapBytes = qint64(1) << 27;
constexpr qint64 MapBytes = HeaderBytes + MaxBitmapBytes;
// The file is lengthened in steps, so that few writes need an ftruncate. One step of bitmap holds
// 65536 * 8 = 524288 pages.
constexpr qint64 GrowBytes = 64 * 1024;

// Lies at the start of the shared mapping, so it has to stay plain data without pointers. Texts
// are stored as a size and bytes, with no terminating zero.
struct Header {
    quint32 magic;
    quint32 version;
    quint64 dev;             // the database file the record is of
    quint64 ino;
    quint32 pageSize;        // 0: not known yet
    quint32 trusted;
    quint64 epoch;           // counts the marks
    qint32 basePosition;     // 0: not known (before the first backup, or between a mark and its Continue)
    quint32 baseHashSize;
    char baseHash[64];
    quint32 baseFileSize;
    char baseFile[1024];
    qint64 knownSize;        // the database file as the last checkpoint of ours left it
    qint64 knownModified;
    qint64 checkpointBy;     // the process in a checkpoint (0: none)
    quint32 whySize;
    char why[512];
    quint64 check;           // XXH3 of everything above
};
static_assert(sizeof(Header) <= HeaderBytes, "the header fits its page");

// The padding between fields is hashed too, which works because start clears the whole struct and
// later changes are made in place. The bitmap is not covered, so setting a bit needs no header
// lock.
quint64 checkOf(const Header& h)
{
    return XXH3_64bits(&h, offsetof(Header, check));
}

// Text beyond the capacity is cut without a sign. Continue compares the length of the file name
// itself, since a cut name would name another file.
void putText(char* to, quint32& size, qsizetype capacity, const QByteArray& text)
{
    size = quint32(std::min<qsizetype>(text.size(), capacity));
    std::memcpy(to, text.constData(), size);
}

qint64 modifiedNs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Identifies a file by device and inode rather than by name, so that two spellings of a path meet
// in one tracker and a new file under an old name is told apart.
struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator<(const FileKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const FileKey&) const = default;
};

// One open record file with its mapping. The registry holds one reference and each WrappedFile
// another, so a retired tracker lives on until its last connection closes.
struct Tracker {
    QString path;
    QByteArray native;
    FileKey key;
    int fd = -1;
    uchar* map = nullptr;
    std::atomic<qint64> fileBytes{0};  // the record file is at least this long
    std::atomic<bool> retired{false};  // another file took the database's name
    int openFiles = 0;                 // under the registry's lock
    std::recursive_mutex threads;      // the header lock within the process

    // Closing the descriptor also gives up the shared lock of byte 1, by which other processes see
    // that this one tracks the file.
    ~Tracker()
    {
        if (map)
            ::munmap(map, size_t(MapBytes));
        if (fd >= 0)
            ::close(fd);
    }
    Header& header() { return *reinterpret_cast<Header*>(map); }
    quint64* words() { return reinterpret_cast<quint64*>(map + HeaderBytes); }

    // The bits of pages up to `page` lie in the file.
    bool reach(quint64 page)
    {
        // A whole number of 64-bit words: page 64 still needs 8 bytes of bitmap, page 65 needs 16.
        // This has to be asked before a word is touched, because access to a mapped page past the
        // end of the file raises SIGBUS.
        const qint64 needed = HeaderBytes + qint64((page + 63) / 64) * 8;
        if (page > quint64(MaxBitmapBytes) * 8)
            return false;
        if (fileBytes.load() >= needed)
            return true;
        const std::lock_guard<std::recursive_mutex> lock(threads);
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return false;
        // Rounded up to whole steps: page 524289 needs 4096 + 65544 = 69640 bytes, so the file
        // becomes 131072 long.
        if (st.st_size < needed && ::ftruncate(fd, (needed + GrowBytes - 1) / GrowBytes * GrowBytes) != 0)
            return false;
        // Asked again because another process may have lengthened the file; the length stored is
        // the one the file really has.
        if (::fstat(fd, &st) != 0)
            return false;
        fileBytes = st.st_size;
        return st.st_size >= needed;
    }
    // Sets the bit of one page; noting a page twice changes nothing. When the bit cannot be stored
    // the whole record is distrusted, as a missing page would otherwise pass for an unchanged one.
    // That path takes and drops the header lock, so call this without holding it.
    void note(quint64 page)
    {
        if (page < 1)
            return;
        if (!reach(page)) {
            const std::lock_guard<std::recursive_mutex> lock(threads);
            lockHeader();
            distrust("a written page could not be recorded");
            unlockHeader();
            return;
        }
        // Page 130 is bit 1 of word 2, as 129 / 64 = 2 and 129 % 64 = 1. The atomic or keeps bits
        // that other threads and processes set in the same word.
        std::atomic_ref<quint64>(words()[(page - 1) / 64]).fetch_or(quint64(1) << ((page - 1) % 64));
    }

    // The header lock (hold `threads` first).
    void lockHeader() { lockByte(0, F_WRLCK, true); }
    // The check is renewed while the lock is still held. A header change made outside lockHeader
    // and unlockHeader would leave a wrong check, and the next open would throw the record away.
    void unlockHeader()
    {
        header().check = checkOf(header());
        lockByte(0, F_UNLCK, true);
    }
    // These locks belong to the open file description, not to the thread: threads sharing fd do
    // not exclude each other, hence the mutex. They do not count either, so one unlock ends the
    // lock however often it was taken. Without wait, false means that another holder has the byte.
    bool lockByte(off_t at, short type, bool wait)
    {
        // Zeroed because the F_OFD commands require l_pid to be 0.
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = at;
        fl.l_len = 1;
        while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }

    // Keeps the first reason: once the record is distrusted, later calls leave the text as it is.
    // Needs the header lock.
    void distrust(const QByteArray& why)
    {
        Header& h = header();
        if (h.trusted || h.whySize == 0)
            putText(h.why, h.whySize, sizeof h.why, why);
        h.trusted = 0;
    }
    // Looks the file up by name on purpose: when the name now leads to another inode the result is
    // false, and size and modified stay untouched.
    bool fileState(qint64& size, qint64& modified) const
    {
        struct stat st {};
        if (::stat(native.constData(), &st) != 0 || FileKey{st.st_dev, st.st_ino} != key)
            return false;
        size = st.st_size;
        modified = modifiedNs(st);
        return true;
    }
    // Under the header lock: a new record of this file, not trusted. The
    // file never shrinks (another process may map it).
    void start(const QByteArray& why)
    {
        Header& h = header();
        std::memset(&h, 0, sizeof h);
        h.magic = RecordMagic;
        h.version = RecordVersion;
        h.dev = quint64(key.dev);
        h.ino = quint64(key.ino);
        fileState(h.knownSize, h.knownModified);
        // Comes after the memset, so trusted and whySize are 0 and the given reason is stored.
        distrust(why);
        const qint64 words = (fileBytes.load() - HeaderBytes) / 8;
        for (qint64 w = 0; w < words; ++w)
            std::atomic_ref<quint64>(this->words()[w]).store(0);
    }

    // A checkpoint of this process takes SQLite's checkpoint lock, and gives it up.
    void checkpointStarts()
    {
        const std::lock_guard<std::recursive_mutex> lock(threads);
        lockHeader();
        Header& h = header();
        qint64 size = 0, modified = 0;
        if (!fileState(size, modified))
            distrust("the database file was replaced");
        else if ((size != h.knownSize || modified != h.knownModified) && h.checkpointBy == 0)
            distrust("the database file was written by a program that does not record the pages it writes");
        // (A checkpoint of ours that never ended was killed: it noted every
        // page before writing it.)
        h.checkpointBy = ::getpid();
        unlockHeader();
    }
    // Stores the state that the next checkpointStarts, in this or another process, compares with.
    // It therefore has to run before SQLite's checkpoint lock is released.
    void checkpointEnds()
    {
        const std::lock_guard<std::recursive_mutex> lock(threads);
        lockHeader();
        Header& h = header();
        fileState(h.knownSize, h.knownModified);
        h.checkpointBy = 0;
        unlockHeader();
    }
};

// The files to track (Track), and the trackers of those open now (each
// while a connection of the process has its file open).
std::mutex registryMutex;
std::map<FileKey, QString>& tracked()
{
    static std::map<FileKey, QString> files;
    return files;
}
std::map<FileKey, std::shared_ptr<Tracker>>& registry()
{
    static std::map<FileKey, std::shared_ptr<Tracker>> trackers;
    return trackers;
}

bool keyOf(const char* path, FileKey& key)
{
    struct stat st {};
    if (!path || ::stat(path, &st) != 0)
        return false;
    key = {st.st_dev, st.st_ino};
    return true;
}

// Opens (or makes) the record of the file and checks what happened while no
// process tracked it.
std::shared_ptr<Tracker> open(const QString& databaseFile, const FileKey& key)
{
    auto t = std::make_shared<Tracker>();
    t->path = databaseFile;
    t->native = QFile::encodeName(databaseFile);
    t->key = key;
    t->fd = ::open(QFile::encodeName(RecordFileOf(databaseFile)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (t->fd < 0)
        return {};
    // Maps the full size at once, though the file may still be empty, so the address stays valid
    // as the file grows. Nothing in the mapping is touched until the length is checked below.
    void* map = ::mmap(nullptr, size_t(MapBytes), PROT_READ | PROT_WRITE, MAP_SHARED, t->fd, 0);
    if (map == MAP_FAILED)
        return {};
    t->map = static_cast<uchar*>(map);
    const std::lock_guard<std::recursive_mutex> lock(t->threads);
    // Alone: no other process tracks the file now.
    const bool alone = t->lockByte(1, F_WRLCK, false);
    // Waits while a first process still holds byte 1 exclusively, that is, until it has finished
    // checking the record.
    if (!alone && !t->lockByte(1, F_RDLCK, true))
        return {};
    t->lockHeader();
    struct stat st {};
    if (::fstat(t->fd, &st) != 0 || st.st_size < HeaderBytes + GrowBytes) {
        if (::ftruncate(t->fd, HeaderBytes + GrowBytes) != 0) {
            // Unlocks the byte directly, because unlockHeader would write the check into a header
            // page the file may not have.
            t->lockByte(0, F_UNLCK, true);
            return {};
        }
        // Set before start, which clears as many words as fileBytes says there are.
        t->fileBytes = HeaderBytes + GrowBytes;
        t->start("no record of written pages was kept yet");
    } else {
        t->fileBytes = st.st_size;
        Header& h = t->header();
        if (h.magic != RecordMagic || h.version != RecordVersion || h.check != checkOf(h))
            t->start("the record of written pages could not be read");
        else if (h.dev != quint64(key.dev) || h.ino != quint64(key.ino))
            t->start("the record of written pages is of a file the database replaced");
        else if (alone) {
            qint64 size = 0, modified = 0;
            t->fileState(size, modified);
            // Nobody was tracking, so the file should be as the last checkpoint left it. If
            // checkpointBy is set, that process ended in mid-checkpoint and its pages were already
            // noted, so the difference is no reason for distrust.
            if ((size != h.knownSize || modified != h.knownModified) && h.checkpointBy == 0)
                t->distrust("the database file changed while no program that records its pages had it open");
            h.knownSize = size;
            h.knownModified = modified;
            h.checkpointBy = 0;
        }
    }
    t->unlockHeader();
    // Turns the exclusive lock into a shared one, which lets waiting processes in while still
    // showing them that they are not alone.
    if (alone)
        t->lockByte(1, F_RDLCK, true);
    return t;
}

// ---------------------------------------------------------------------------
// The VFS: a tracked database file is wrapped; every other file is opened by
// the default VFS as it is.

sqlite3_vfs* Root = nullptr;

// SQLite's WAL-index lock that a checkpoint holds exclusively.
constexpr int CheckpointLock = 1;

// SQLite allocates this as raw memory and runs no constructor, so the shared_ptr lives in a byte
// array: vfsOpen constructs it in place and xClose destroys it. The base has to stay first, since
// SQLite's pointer to it is cast to the wrapper.
struct WrappedFile {
    sqlite3_file base;
    sqlite3_file* real;
    alignas(std::shared_ptr<Tracker>) unsigned char holder[sizeof(std::shared_ptr<Tracker>)];
    std::shared_ptr<Tracker>& tracker() { return *std::launder(reinterpret_cast<std::shared_ptr<Tracker>*>(holder)); }
};
// The real file object follows the wrapper in the same allocation. Rounding to 16 keeps it
// aligned: 32 stays 32, 40 would become 48.
constexpr int WrapperSize = int((sizeof(WrappedFile) + 15) / 16 * 16);

sqlite3_file* realOf(sqlite3_file* f)
{
    return reinterpret_cast<WrappedFile*>(f)->real;
}

bool isPageSize(qint64 n)
{
    return n >= 512 && n <= 65536 && (n & (n - 1)) == 0;
}

// A write into the database file: the pages it covers, noted before. SQLite
// writes whole pages; the first write tells the page size when no mark did.
void noteWrite(Tracker& t, int amount, sqlite3_int64 offset)
{
    if (t.retired || amount <= 0)
        return;
    qint64 pageSize = 0;
    {
        const std::lock_guard<std::recursive_mutex> lock(t.threads);
        Header& h = t.header();
        pageSize = h.pageSize;
        if (pageSize == 0) {
            t.lockHeader();
            // Looked at again under the header lock, since another process may have stored the
            // page size in between.
            if (h.pageSize == 0) {
                if (isPageSize(amount) && offset % amount == 0)
                    h.pageSize = quint32(amount);
                else
                    t.distrust("a write into the database came before its page size was known");
            }
            pageSize = h.pageSize;
            t.unlockHeader();
        }
    }
    if (pageSize == 0)
        return;
    // With pages of 4096 bytes, a write of 8192 bytes at offset 8192 covers pages 8192 / 4096 + 1
    // = 3 to 16383 / 4096 + 1 = 4.
    const quint64 first = quint64(offset) / quint64(pageSize) + 1;
    const quint64 last = (quint64(offset) + quint64(amount) - 1) / quint64(pageSize) + 1;
    for (quint64 p = first; p <= last; ++p)
        t.note(p);
}

int xClose(sqlite3_file* f)
{
    auto* w = reinterpret_cast<WrappedFile*>(f);
    const int rc = w->real->pMethods ? w->real->pMethods->xClose(w->real) : SQLITE_OK;
    // Moved into a local so that the tracker outlives the registry lock: if this was the last
    // reference, unmapping and closing happen on return, after the lock is released.
    std::shared_ptr<Tracker> t = std::move(w->tracker());
    w->tracker().~shared_ptr<Tracker>();
    {
        const std::lock_guard<std::mutex> lock(registryMutex);
        if (--t->openFiles == 0) {
            const auto it = registry().find(t->key);
            // A retired tracker may have been replaced under the same key, and the newer one must
            // stay registered.
            if (it != registry().end() && it->second == t)
                registry().erase(it);
        }
    }
    return rc;
}
int xRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), out, amount, offset);
}
int xWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    auto* w = reinterpret_cast<WrappedFile*>(f);
    // Noted before the write: if the process dies in between, a page is marked that did not
    // change, which costs one needless read. The other order could lose a changed page.
    noteWrite(*w->tracker(), amount, offset);
    return w->real->pMethods->xWrite(w->real, data, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int xSync(sqlite3_file* f, int flags)
{
    // The record on the disk before the pages it names.
    auto* w = reinterpret_cast<WrappedFile*>(f);
    if (!w->tracker()->retired && ::fdatasync(w->tracker()->fd) != 0)
        return SQLITE_IOERR_FSYNC;
    return w->real->pMethods->xSync(w->real, flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int xLock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int xUnlock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int xSectorSize(sqlite3_file* f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int xDeviceCharacteristics(sqlite3_file* f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    auto* w = reinterpret_cast<WrappedFile*>(f);
    Tracker& t = *w->tracker();
    // Only the exclusive lock of this one slot counts as a checkpoint; the other WAL-index locks
    // pass straight through.
    const bool checkpointLock = offset == CheckpointLock && n == 1 && (flags & SQLITE_SHM_EXCLUSIVE) && !t.retired;
    // The end is recorded before the unlock and the start after a successful lock, so both run
    // while SQLite's lock keeps other checkpoints out.
    if (checkpointLock && (flags & SQLITE_SHM_UNLOCK))
        t.checkpointEnds();
    const int rc = w->real->pMethods->xShmLock(w->real, offset, n, flags);
    if (checkpointLock && (flags & SQLITE_SHM_LOCK) && rc == SQLITE_OK)
        t.checkpointStarts();
    return rc;
}
void xShmBarrier(sqlite3_file* f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    return realOf(f)->pMethods->xUnfetch(realOf(f), offset, p);
}

// Fills in just the methods that belong to the version, because SQLite reads iVersion to decide
// whether it may use shared memory (2) or xFetch (3).
sqlite3_io_methods methodsOfVersion(int version)
{
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = xClose;
    m.xRead = xRead;
    m.xWrite = xWrite;
    m.xTruncate = xTruncate;
    m.xSync = xSync;
    m.xFileSize = xFileSize;
    m.xLock = xLock;
    m.xUnlock = xUnlock;
    m.xCheckReservedLock = xCheckReservedLock;
    m.xFileControl = xFileControl;
    m.xSectorSize = xSectorSize;
    m.xDeviceCharacteristics = xDeviceCharacteristics;
    if (version >= 2) {
        m.xShmMap = xShmMap;
        m.xShmLock = xShmLock;
        m.xShmBarrier = xShmBarrier;
        m.xShmUnmap = xShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = xFetch;
        m.xUnfetch = xUnfetch;
    }
    return m;
}

// SQLite keeps a pointer to one of these for as long as a file is open. Their addresses also serve
// isWrapped as the mark of a wrapped file.
const sqlite3_io_methods Methods[3] = {methodsOfVersion(1), methodsOfVersion(2), methodsOfVersion(3)};

bool isWrapped(const sqlite3_file* f)
{
    return f && f->pMethods >= &Methods[0] && f->pMethods <= &Methods[2];
}

// The tracker of a database file to track, made when none is open.
std::shared_ptr<Tracker> trackerFor(const char* path)
{
    FileKey key;
    if (!keyOf(path, key))
        return {};
    const std::lock_guard<std::mutex> lock(registryMutex);
    const auto file = tracked().find(key);
    if (file == tracked().end())
        return {};
    // This creates an empty entry when there is none, which is why a failed open has to erase it
    // again. The reference stays valid during the loop, as nothing is inserted or removed there.
    std::shared_ptr<Tracker>& t = registry()[key];
    if (!t || t->retired) {
        // Another file had the name before (a restore put this one in its place).
        for (auto& [k, other] : registry())
            if (other && other->path == file->second && k != key)
                other->retired = true;
        t = open(file->second, key);
        if (!t) {
            registry().erase(key);
            return {};
        }
    }
    ++t->openFiles;
    return t;
}

// Only a main database file that Track has named is wrapped. Any other file is opened directly in
// f and leaves the extra wrapper bytes unused.
int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    std::shared_ptr<Tracker> t;
    if (name && (flags & SQLITE_OPEN_MAIN_DB))
        t = trackerFor(name);
    if (!t)
        return Root->xOpen(Root, name, f, flags, outFlags);
    auto* w = reinterpret_cast<WrappedFile*>(f);
    w->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + WrapperSize);
    // Cleared first so that a root VFS that fails without setting it can be recognised below.
    w->real->pMethods = nullptr;
    const int rc = Root->xOpen(Root, name, w->real, flags, outFlags);
    if (rc != SQLITE_OK || !w->real->pMethods) {
        // A null pMethods tells SQLite that there is nothing to close, so xClose will not run and
        // the count has to be given back here.
        f->pMethods = nullptr;
        const std::lock_guard<std::mutex> lock(registryMutex);
        if (--t->openFiles == 0) {
            const auto it = registry().find(t->key);
            if (it != registry().end() && it->second == t)
                registry().erase(it);
        }
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    }
    new (w->holder) std::shared_ptr<Tracker>(std::move(t));
    // Offers no more than the real file can do: version 2 picks Methods[1], and a version above 3
    // is treated as 3.
    f->pMethods = &Methods[std::clamp(w->real->pMethods->iVersion, 1, 3) - 1];
    return SQLITE_OK;
}

// This and the functions below hand on Root instead of their own argument, because the default VFS
// expects its own object.
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    return Root->xDelete(Root, name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return Root->xAccess(Root, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return Root->xFullPathname(Root, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return Root->xDlOpen(Root, name);
}
void vfsDlError(sqlite3_vfs*, int size, char* out)
{
    Root->xDlError(Root, size, out);
}
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return Root->xDlSym(Root, handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle)
{
    Root->xDlClose(Root, handle);
}
int vfsRandomness(sqlite3_vfs*, int size, char* out)
{
    return Root->xRandomness(Root, size, out);
}
int vfsSleep(sqlite3_vfs*, int micro)
{
    return Root->xSleep(Root, micro);
}
int vfsCurrentTime(sqlite3_vfs*, double* out)
{
    return Root->xCurrentTime(Root, out);
}
int vfsGetLastError(sqlite3_vfs*, int size, char* out)
{
    return Root->xGetLastError ? Root->xGetLastError(Root, size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return Root->xCurrentTimeInt64(Root, out);
}
int vfsSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p)
{
    return Root->xSetSystemCall(Root, name, p);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs*, const char* name)
{
    return Root->xGetSystemCall(Root, name);
}
const char* vfsNextSystemCall(sqlite3_vfs*, const char* name)
{
    return Root->xNextSystemCall(Root, name);
}

// The static initialiser runs once, even with several threads calling, and a failure is remembered
// as well. Root has to be found before the registration, which makes the new VFS the default that
// a later search would return.
bool install()
{
    static const bool installed = [] {
        Root = sqlite3_vfs_find(nullptr);
        if (!Root || Root->iVersion < 1)
            return false;
        static sqlite3_vfs vfs{};
        // Not above Root's version, so that SQLite does not ask for a method Root lacks.
        vfs.iVersion = std::min(Root->iVersion, 3);
        vfs.szOsFile = WrapperSize + Root->szOsFile;
        vfs.mxPathname = Root->mxPathname;
        vfs.zName = "norvanta-pages";
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        if (vfs.iVersion >= 2)
            vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        if (vfs.iVersion >= 3) {
            vfs.xSetSystemCall = vfsSetSystemCall;
            vfs.xGetSystemCall = vfsGetSystemCall;
            vfs.xNextSystemCall = vfsNextSystemCall;
        }
        return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
    }();
    return installed;
}

sqlite3_file* mainFileOf(sqlite3* db)
{
    sqlite3_file* f = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK)
        return nullptr;
    return f;
}

// The check by isWrapped has to come before the cast: a connection opened before the VFS was
// installed, or to an untracked file, has no wrapper in front.
std::shared_ptr<Tracker> trackerOf(sqlite3* db)
{
    sqlite3_file* f = mainFileOf(db);
    if (!isWrapped(f))
        return {};
    std::shared_ptr<Tracker> t = reinterpret_cast<WrappedFile*>(f)->tracker();
    return t && !t->retired ? t : nullptr;
}

} // namespace Impl

QString RecordFileOf(const QString& databaseFile)
{
    return databaseFile + QStringLiteral(".pages");
}

// Only notes the file's identity; the record itself is opened with the first connection. A file
// put in place later has another inode and needs its own call.
void Track(const QString& databaseFile)
{
    using namespace Impl;
    if (!install())
        return;
    const QByteArray native = QFile::encodeName(databaseFile);
    FileKey key;
    if (!keyOf(native.constData(), key))
        return;
    const std::lock_guard<std::mutex> lock(registryMutex);
    tracked()[key] = databaseFile;
}

// Copies the old period's verdict, reason and base into the result before resetting the header.
// After this the record counts as trusted but has no base, so if Continue does not follow, the
// next Mark reports it as untrusted.
Record Mark(sqlite3* db)
{
    using namespace Impl;
    Record r;
    const std::shared_ptr<Tracker> t = trackerOf(db);
    if (!t) {
        r.why = QStringLiteral("the database's written pages are not recorded");
        return r;
    }
    const qint64 pageSize = SqliteWal::pragmaNumber(db, "PRAGMA main.page_size");
    const std::lock_guard<std::recursive_mutex> lock(t->threads);
    t->lockHeader();
    Header& h = t->header();
    if (h.pageSize != 0 && qint64(h.pageSize) != pageSize)
        t->distrust("the database's page size changed");
    h.pageSize = quint32(pageSize);
    qint64 size = 0, modified = 0;
    if (!t->fileState(size, modified))
        t->distrust("the database file was replaced");
    else if ((size != h.knownSize || modified != h.knownModified) && h.checkpointBy == 0)
        t->distrust("the database file was written by a program that does not record the pages it writes");
    r.tracker = t;
    r.trusted = h.trusted != 0;
    r.why = QString::fromUtf8(h.why, int(h.whySize));
    r.base = {QString::fromUtf8(h.baseFile, int(h.baseFileSize)), h.basePosition, QByteArray(h.baseHash, int(h.baseHashSize))};
    // Position 0 is what an earlier Mark left when no Continue completed it, so the bits cannot be
    // related to any set.
    if (r.trusted && h.basePosition <= 0) {
        r.trusted = false;
        r.why = QStringLiteral("the set the record starts from is not known");
    }
    if (r.trusted)
        r.why.clear();
    // The pages so far, and none from now on (taken word by word: a page
    // another process notes meanwhile is either taken or stays).
    const qint64 words = (t->fileBytes.load() - HeaderBytes) / 8;
    // Clearing the lowest set bit each round gives the pages in ascending order. Bit 1 of word 2
    // becomes 2 * 64 + 1 + 1 = 130, the reverse of note.
    for (qint64 w = 0; w < words; ++w)
        for (quint64 b = std::atomic_ref<quint64>(t->words()[w]).exchange(0); b; b &= b - 1)
            r.pages.push_back(quint32(w * 64 + __builtin_ctzll(b) + 1));
    h.basePosition = 0;
    h.baseHashSize = 0;
    h.baseFileSize = 0;
    // Set only here. A distrust that arrives while the backup is running therefore survives,
    // because Continue does not set it back.
    h.trusted = 1;
    h.whySize = 0;
    // Lets Continue tell whether another Mark has come since the one it belongs to.
    r.epoch = ++h.epoch;
    h.knownSize = size;
    h.knownModified = modified;
    t->unlockHeader();
    return r;
}

void Continue(const Record& marked, const Base& base, const std::vector<quint32>& pages, bool trusted)
{
    using namespace Impl;
    Tracker* t = marked.tracker.get();
    if (!t || t->retired)
        return;
    // The pages go in before the base, and before the header lock since note may take it itself.
    // With the base first, a Mark of another process could take a trusted record that lacks these
    // pages.
    for (quint32 p : pages)
        t->note(p);
    const std::lock_guard<std::recursive_mutex> lock(t->threads);
    t->lockHeader();
    Header& h = t->header();
    // When two marks overlap, the earlier one ends here and leaves its base out. The distrust
    // holds whichever of the two finishes first.
    if (h.epoch != marked.epoch) {
        t->distrust("two backups read the database at once");
    } else {
        h.basePosition = base.position;
        putText(h.baseHash, h.baseHashSize, sizeof h.baseHash, base.hash);
        putText(h.baseFile, h.baseFileSize, sizeof h.baseFile, base.file.toUtf8());
        if (base.file.toUtf8().size() > qsizetype(sizeof h.baseFile))
            t->distrust("the backup file's name is too long to record");
        if (!trusted)
            t->distrust(marked.why.isEmpty() ? QByteArray("the last backup could not tell which pages differ")
                                              : marked.why.toUtf8());
    }
    t->unlockHeader();
    ::fdatasync(t->fd);
}

// Reaches the trackers open in this process under exactly this path; without one it does nothing.
// They are collected first so that waiting for another process's header lock does not hold up the
// registry.
void Distrust(const QString& databaseFile, const QString& why)
{
    using namespace Impl;
    std::vector<std::shared_ptr<Tracker>> all;
    {
        const std::lock_guard<std::mutex> lock(registryMutex);
        for (auto& [k, t] : registry())
            if (t && t->path == databaseFile && !t->retired)
                all.push_back(t);
    }
    for (const std::shared_ptr<Tracker>& t : all) {
        const std::lock_guard<std::recursive_mutex> lock(t->threads);
        t->lockHeader();
        t->distrust(why.toUtf8());
        t->unlockHeader();
    }
}

bool ReadPages(sqlite3* db, const std::vector<quint32>& numbers, int pageSize, char* out)
{
    size_t i = 0;
    while (i < numbers.size()) {
        size_t j = i + 1;
        // Joins neighbouring pages into one read of at most 1 MiB, which is 256 pages of 4096
        // bytes. The numbers 5, 6, 7, 12 give a read of 5 to 7 and one of 12, placed at out + 3 *
        // pageSize.
        while (j < numbers.size() && numbers[j] == numbers[j - 1] + 1 && (j - i) * size_t(pageSize) < (size_t(1) << 20))
            ++j;
        if (!ReadPageRange(db, numbers[i], int(j - i), pageSize, out + i * size_t(pageSize)))
            return false;
        i = j;
    }
    return true;
}

// Page 1 lies at offset 0, so page 3 of 4096 bytes starts at 8192. A count of 0 succeeds without
// reading. A range running past the end of the file makes SQLite report a short read, which counts
// as failure.
bool ReadPageRange(sqlite3* db, quint32 first, int count, int pageSize, char* out)
{
    sqlite3_file* f = Impl::mainFileOf(db);
    if (!f || !f->pMethods || pageSize <= 0 || first < 1 || count < 0)
        return false;
    const qint64 amount = qint64(count) * pageSize;
    return amount == 0
           || (amount <= INT_MAX
               && f->pMethods->xRead(f, out, int(amount), sqlite3_int64(first - 1) * pageSize) == SQLITE_OK);
}

} // namespace WrittenPages
