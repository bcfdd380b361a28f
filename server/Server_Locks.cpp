#include "Server_Locks.h"

#include "T11_Routines.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <deque>

#include <pwd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Server_LocksImpl {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString canonicalFolder(const QString& folder)
{
    const QString canonical = QDir(folder).canonicalPath();
    return canonical.isEmpty() ? QDir(folder).absolutePath() : canonical;
}

struct flock wholeFile()
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however long
    lock.l_pid = 0;  // must be 0 for a lock of the open file description
    return lock;
}

// What the holder wrote: "PID ROLE HOME".
void readHolder(int fd, TLockHolder* holder)
{
    char text[4096] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    const QString line = n > 0 ? QString::fromUtf8(text, int(n)).trimmed() : QString();
    holder->pid = line.section(QLatin1Char(' '), 0, 0).toLongLong();
    holder->role = line.section(QLatin1Char(' '), 1, 1);
    holder->home = line.section(QLatin1Char(' '), 2);
}

// Whether another open file description holds the lock of fd's file, and who.
TLockHolder holderOf(int fd)
{
    TLockHolder holder;
    struct flock probe = wholeFile();
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
        return holder;
    holder.held = true;
    readHolder(fd, &holder);
    return holder;
}

TLockHolder holderOfFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};  // no file, no lock (or one this user may not even see)
    const TLockHolder holder = holderOf(fd);
    ::close(fd);
    return holder;
}

// Takes the lock of path and writes "PID ROLE HOME" into it; -1 with the
// holder when another holds it. Throws EInOutError when the file cannot be
// made or locked.
int takeLock(const QString& path, const QString& role, TLockHolder* holder)
{
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        if (fd < 0 && errno == EACCES) {
            // A lock file another user left (an earlier version run by root):
            // held, its holder is named; free, a new one takes its place.
            const TLockHolder other = holderOfFile(path);
            if (other.held) {
                *holder = other;
                return -1;
            }
            if (::unlink(native.constData()) == 0)
                continue;
            errno = EACCES;
        }
        if (fd < 0)
            throw EInOutError(QStringLiteral("Cannot open the lock file \"%1\": %2").arg(path, errorText(errno)));
        struct flock lock = wholeFile();
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            const int error = errno;
            if (error == EAGAIN || error == EACCES) {
                holder->held = true;
                readHolder(fd, holder);
                ::close(fd);
                return -1;
            }
            ::close(fd);
            throw EInOutError(QStringLiteral("Cannot lock the file \"%1\": %2").arg(path, errorText(error)));
        }
        // The holder before us may have removed the file as it ended: the lock
        // must be on the file that is there now.
        struct stat mine {}, there {};
        if (::fstat(fd, &mine) != 0 || ::stat(native.constData(), &there) != 0 || mine.st_ino != there.st_ino
            || mine.st_dev != there.st_dev) {
            ::close(fd);
            continue;
        }
        const QByteArray line = QByteArray::number(qint64(::getpid())) + ' ' + role.toUtf8() + ' '
                                + canonicalFolder(AppPath).toUtf8() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.constData(), size_t(line.size()), 0) != line.size())
            WriteLog(QStringLiteral("The lock file \"%1\" could not be written: %2").arg(path, errorText(errno)));
        return fd;
    }
    throw EInOutError(QStringLiteral("The lock file \"%1\" keeps being replaced; is another NorvantaSvr starting?").arg(path));
}

void releaseLock(int fd, const QString& path)
{
    if (fd < 0)
        return;
    // Removed while still held: whoever opens it next makes a new one.
    ::unlink(QFile::encodeName(path).constData());
    ::close(fd);
}

// The database file's own lock: bytes of the file that SQLite never locks
// (its own are the 512 bytes from 1 GiB on), far from what it writes; a lock
// holds on bytes past the end of a file as well.
constexpr off_t UseByte = off_t(0x40000000) + off_t(0x100000);
constexpr off_t ServingByte = UseByte + 1;
constexpr off_t RestoringByte = UseByte + 2;
constexpr off_t PidBytes = UseByte + 16;   // + the holder's process id
constexpr off_t PidRange = off_t(1) << 22;  // the largest pid_max of Linux

struct flock byteRange(short type, off_t start, off_t length)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    lock.l_pid = 0;
    return lock;
}

// The open database files of this process: one descriptor each, opened once
// and never closed (see Server_Locks.h), and the lock taken through it.
struct HeldFile {
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
    bool writable = false;
    int group = 0;     // the TDatabaseLock holding it; 0: none
    QString role;      // "serving", "restoring"
};

std::mutex& heldMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::deque<HeldFile>& heldFiles()
{
    static std::deque<HeldFile> files;  // entries stay where they are
    return files;
}

// The process's descriptor of the file a path leads to (opened now when it
// has none, read-write where this user may); null when there is no such file.
// Under heldMutex().
HeldFile* fileOf(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    HeldFile* known = nullptr;
    for (HeldFile& f : heldFiles())
        if (f.device == st.st_dev && f.inode == st.st_ino)
            known = &f;
    if (known && known->writable)
        return known;
    bool writable = true;
    int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        writable = false;
        fd = known ? -1 : ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (known) {
        // A read-only descriptor stays open as it is (never closed); the
        // writable one is used from now on.
        if (fd >= 0) {
            known->fd = fd;
            known->writable = true;
        }
        return known;
    }
    if (fd < 0)
        return nullptr;
    // (Replaced between the two looks: the descriptor is of the file there now.)
    struct stat mine = st;
    ::fstat(fd, &mine);
    heldFiles().push_back(HeldFile{mine.st_dev, mine.st_ino, fd, writable, 0, QString()});
    return &heldFiles().back();
}

bool conflicts(int fd, off_t start, off_t length, off_t* at = nullptr)
{
    struct flock probe = byteRange(F_WRLCK, start, length);
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
        return false;
    if (at)
        *at = probe.l_start;
    return true;
}

// The home a process works on: the folder of the home lock it holds open.
QString homeOfProcess(qint64 pid)
{
    QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (fds.hasNext()) {
        QString target = QFileInfo(fds.next()).symLinkTarget();
        const bool gone = target.endsWith(QLatin1String(" (deleted)"));
        if (gone)
            target.chop(10);
        if (target.endsWith(QLatin1String("/NorvantaSvr.lock")))
            return QFileInfo(target).absolutePath() + (gone ? QStringLiteral(" (deleted since)") : QString());
    }
    return QString();  // gone meanwhile, or another user's process
}

// Who holds the lock of the file, told by another process's lock.
TLockHolder holderOfHeld(const HeldFile& f)
{
    TLockHolder holder;
    if (!f.role.isEmpty()) {
        holder.held = true;
        holder.pid = qint64(::getpid());
        holder.role = f.role;
        holder.home = canonicalFolder(AppPath);
        return holder;
    }
    if (!conflicts(f.fd, UseByte, 1))
        return holder;
    holder.held = true;
    if (conflicts(f.fd, RestoringByte, 1))
        holder.role = QStringLiteral("restoring");
    else if (conflicts(f.fd, ServingByte, 1))
        holder.role = QStringLiteral("serving");
    off_t at = 0;
    if (conflicts(f.fd, PidBytes, PidRange, &at) && at >= PidBytes)
        holder.pid = qint64(at - PidBytes);
    if (holder.pid > 0)
        holder.home = homeOfProcess(holder.pid);
    return holder;
}

// SQLite's own locks: every connection of a database in WAL mode holds a
// read lock on the file's shared bytes (from 1 GiB + 2) for as long as it is
// open, and one on its log's index ("-shm", the byte after the eight lock
// bytes from 120) for as long as it has that index mapped.
constexpr off_t SqliteSharedFirst = off_t(0x40000000) + 2;
constexpr off_t SqliteSharedBytes = 510;
constexpr off_t LogIndexInUseByte = 128;

// Whether another process holds a POSIX lock on the bytes (a process's own
// never stand in its way), and which.
bool otherProcessLocks(int fd, off_t start, off_t length, qint64* pid)
{
    struct flock probe = byteRange(F_WRLCK, start, length);
    if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
        return false;
    if (pid)
        *pid = probe.l_pid > 0 ? qint64(probe.l_pid) : 0;
    return true;
}

// A process that holds the log of the name (its index) while it has no
// connection on the file the name leads to now: it opened another file under
// that name, which was then replaced (copied, moved or synced over it). What
// opens the file beside it would replay that process's log into it, and both
// would write the one log. Under heldMutex().
TLockHolder logHolderOf(const QString& databaseFile)
{
    TLockHolder holder;
    const HeldFile* index = fileOf(databaseFile + QStringLiteral("-shm"));
    qint64 pid = 0;
    if (!index || !otherProcessLocks(index->fd, LogIndexInUseByte, 1, &pid))
        return holder;
    const HeldFile* file = fileOf(databaseFile);
    if (file && (otherProcessLocks(file->fd, SqliteSharedFirst, SqliteSharedBytes, nullptr) || conflicts(file->fd, UseByte, 1)))
        return holder;  // the processes that have this file open hold its own log
    holder.held = true;
    holder.role = QStringLiteral("log");
    holder.pid = pid;
    if (pid > 0)
        holder.home = homeOfProcess(pid);
    return holder;
}

bool setRange(int fd, short type, off_t start, off_t length)
{
    struct flock lock = byteRange(type, start, length);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Takes the lock of the file for the role; false with its holder when
// another holds it. Under heldMutex().
bool lockFile(HeldFile& f, const QString& role, int group, TLockHolder* holder, const QString& path)
{
    if (!f.role.isEmpty()) {
        // This process holds it already (a server that opens its database again).
        if (f.group == group || f.role == role) {
            f.group = group;
            f.role = role;
            return true;
        }
        *holder = holderOfHeld(f);
        return false;
    }
    if (!setRange(f.fd, F_WRLCK, UseByte, 1)) {
        const int error = errno;
        if (error != EAGAIN && error != EACCES) {
            if (!f.writable)  // a file this user may read, not write
                throw EInOutError(QStringLiteral("The database file \"%1\" cannot be written by this user.").arg(path));
            throw EInOutError(QStringLiteral("Cannot lock the database file \"%1\": %2").arg(path, errorText(error)));
        }
        *holder = holderOfHeld(f);
        holder->held = true;  // (also when it was let go of meanwhile)
        return false;
    }
    const qint64 pid = qint64(::getpid());
    if (!setRange(f.fd, F_WRLCK, role == QLatin1String("serving") ? ServingByte : RestoringByte, 1)
        || (pid < PidRange && !setRange(f.fd, F_WRLCK, PidBytes + off_t(pid), 1)))
        WriteLog(QStringLiteral("The lock of the database file \"%1\" cannot say who holds it: %2").arg(path, errorText(errno)));
    f.role = role;
    f.group = group;
    return true;
}

void unlockFile(HeldFile& f)
{
    // Unlocked, not closed: the descriptor stays open (see Server_Locks.h).
    setRange(f.fd, F_UNLCK, UseByte, PidBytes + PidRange - UseByte);
    f.role.clear();
    f.group = 0;
}

// The user a home belongs to, and so the one its server runs as ("norvanta"
// for the installed service's home).
QString ownerOf(const QString& home)
{
    struct stat st {};
    if (home.isEmpty() || ::stat(QFile::encodeName(home).constData(), &st) != 0)
        return QStringLiteral("norvanta");
    if (const passwd* pw = ::getpwuid(st.st_uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("'#%1'").arg(st.st_uid);
}

QString roleName(bool serving)
{
    return serving ? QStringLiteral("serving") : QStringLiteral("restoring");
}

// "The database F is served by NorvantaSvr (process N, home H)", or the
// restore that works on it.
QString heldText(const QString& databaseFile, const TLockHolder& h)
{
    const QString who = h.home.isEmpty() ? h.process() : QStringLiteral("%1, home %2").arg(h.process(), h.home);
    if (h.role == QLatin1String("log")) {
        QString command;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(h.pid));
        if (h.home.isEmpty() && h.pid > 0 && cmdline.open(QIODevice::ReadOnly))
            command = QString::fromLocal8Bit(cmdline.read(300).replace('\0', ' ').trimmed());
        return QStringLiteral("The log of the database %1 (%1-wal and %1-shm) is held by %2%3, which has another file "
                              "open under that name: the database file was replaced (copied, moved or synced over "
                              "it) while that process had it open. Nothing opens the database beside it, since its "
                              "log would be replayed into this file. Stop that process first (a NorvantaSvr that "
                              "finds its file replaced writes what it saved into a rescue file beside the database "
                              "and names it in its log)")
            .arg(databaseFile, h.home.isEmpty() ? h.process() : QStringLiteral("NorvantaSvr (%1)").arg(who),
                 command.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(command));
    }
    if (h.role == QLatin1String("restoring"))
        return QStringLiteral("A restore (NorvantaSvr --restore, %1) is running on the database %2").arg(who, databaseFile);
    return QStringLiteral("The database %1 is served by NorvantaSvr (%2)").arg(databaseFile, who);
}

// The home lock's refusals.
QString homeRefusal(TServingLock::Role mine, const TLockHolder& theirs)
{
    const QString home = QDir::toNativeSeparators(AppPath);
    const QString who = theirs.process();
    const bool theyServe = theirs.role != QLatin1String("restoring");
    if (theyServe && mine == TServingLock::Role::Restoring)
        return QStringLiteral("NorvantaSvr (%1) serves this home (%2): a restore beside it would take back what its "
                              "workstations saved without their knowing. Restore from the server's Restore Database "
                              "window, or stop the server first (systemctl stop norvanta), restore, and start it "
                              "again: its workstations are told when they reconnect.")
            .arg(who, home);
    if (theyServe)
        return QStringLiteral("Another NorvantaSvr (%1) already serves this home (%2).").arg(who, home);
    if (mine == TServingLock::Role::Serving)
        return QStringLiteral("A restore (NorvantaSvr --restore, %1) is running on this home (%2); the server starts "
                              "once it has ended.")
            .arg(who, home);
    return QStringLiteral("Another restore (%1) is running on this home (%2).").arg(who, home);
}

} // namespace Server_LocksImpl

QString TLockHolder::process() const
{
    return pid > 0 ? QStringLiteral("process %1").arg(pid) : QStringLiteral("another process");
}

bool TLockHolder::isThisProcess() const
{
    return held && pid == qint64(::getpid());
}

bool TLockHolder::worksOn(const QString& folder) const
{
    return !home.isEmpty() && home == Server_LocksImpl::canonicalFolder(folder);
}

// ---------------------------------------------------------------------------

QString TServingLock::FileName()
{
    return AppPath + QStringLiteral("NorvantaSvr.lock");
}

TLockHolder TServingLock::Holder()
{
    return Server_LocksImpl::holderOfFile(FileName());
}

TServingLock::TServingLock(Role role)
    : m_file(FileName())
{
    using namespace Server_LocksImpl;
    TLockHolder holder;
    m_fd = takeLock(m_file, roleName(role == Role::Serving), &holder);
    if (m_fd < 0)
        throw EInOutError(homeRefusal(role, holder));
}

TServingLock::~TServingLock()
{
    Server_LocksImpl::releaseLock(m_fd, m_file);
}

// ---------------------------------------------------------------------------

TLockHolder TDatabaseLock::Holder(const QString& databaseFile)
{
    using namespace Server_LocksImpl;
    const std::lock_guard guard(heldMutex());
    const HeldFile* f = fileOf(databaseFile);
    const TLockHolder holder = f ? holderOfHeld(*f) : TLockHolder();
    return holder.held ? holder : logHolderOf(databaseFile);
}

TDatabaseLock::TDatabaseLock(const QString& databaseFile, Role role)
{
    using namespace Server_LocksImpl;
    static int groups = 0;
    TLockHolder holder;
    {
        const std::lock_guard guard(heldMutex());
        m_group = ++groups;
        HeldFile* f = fileOf(databaseFile);
        const bool heldBefore = f && !f->role.isEmpty();
        if (!f || lockFile(*f, roleName(role == Role::Serving), m_group, &holder, databaseFile)) {
            holder = logHolderOf(databaseFile);
            if (!holder.held)
                return;
            if (f && !heldBefore)
                unlockFile(*f);
        }
    }
    m_group = 0;
    const QString held = heldText(databaseFile, holder);
    if (holder.role == QLatin1String("log"))
        throw EDatabaseInUse(held + QLatin1Char('.'));
    if (holder.role == QLatin1String("restoring"))
        throw EDatabaseInUse(held + (role == Role::Serving ? QStringLiteral("; the server starts once it has ended.")
                                                           : QStringLiteral(".")));
    if (role == Role::Serving)
        throw EDatabaseInUse(held + QStringLiteral(". A database is served by one server only: stop that server, or "
                                                   "select another database for this home (--select-db NAME)."));
    throw EDatabaseInUse(held + QStringLiteral(": a restore beside it would take back what its workstations saved "
                                               "without their knowing. Restore from that server's Restore Database "
                                               "window, or stop it first (systemctl stop norvanta), restore, and start "
                                               "it again."));
}

TDatabaseLock::~TDatabaseLock()
{
    using namespace Server_LocksImpl;
    if (m_group == 0)
        return;
    const std::lock_guard guard(heldMutex());
    for (HeldFile& f : heldFiles())
        if (f.group == m_group)
            unlockFile(f);
}

void CarryDatabaseLock(const QString& databaseFile, const QString& newFile)
{
    using namespace Server_LocksImpl;
    const std::lock_guard guard(heldMutex());
    const HeldFile* from = fileOf(databaseFile);
    if (!from || from->role.isEmpty())
        return;
    const QString role = from->role;
    const int group = from->group;
    HeldFile* to = fileOf(newFile);
    TLockHolder holder;
    if (!to || !lockFile(*to, role, group, &holder, newFile))
        throw EInOutError(QStringLiteral("The restored file \"%1\" cannot be locked before it takes the database's "
                                         "place%2.")
                              .arg(newFile, holder.held ? QStringLiteral(" (%1 holds it)").arg(holder.process()) : QString()));
}

TLockHolder CheckDatabaseUse(const QString& databaseFile, TDatabaseUse use)
{
    using namespace Server_LocksImpl;
    const TLockHolder holder = TDatabaseLock::Holder(databaseFile);
    if (!holder.held || holder.isThisProcess())
        return holder;
    const QString held = heldText(databaseFile, holder);
    if (holder.role == QLatin1String("log"))
        throw EDatabaseInUse(held + QLatin1Char('.'));
    if (holder.role == QLatin1String("restoring"))
        throw EDatabaseInUse(held + QStringLiteral("; try again once it has ended."));
    const bool thisHome = holder.worksOn(AppPath);
    switch (use) {
    case TDatabaseUse::SetSettings:
        if (thisHome)
            return holder;
        throw EDatabaseInUse(held + QStringLiteral(": its settings are set from that home, as the user that server "
                                                   "runs as (sudo -u %1 NorvantaSvr --home %2 --set-setting ...), or "
                                                   "once that server has stopped.")
                                        .arg(ownerOf(holder.home), holder.home.isEmpty() ? QStringLiteral("DIR") : holder.home));
    case TDatabaseUse::Select:
        if (thisHome)
            return holder;
        throw EDatabaseInUse(held + QStringLiteral(": a database is served from one home only. Stop that server "
                                                   "first, or select another database."));
    case TDatabaseUse::Create:
        throw EDatabaseInUse(held + QStringLiteral(": a database of this name exists already."));
    case TDatabaseUse::AcceptLog:
        throw EDatabaseInUse(held + QStringLiteral(": while a server serves the database, the log beside it is that "
                                                   "server's own. Stop the server (systemctl stop norvanta) before "
                                                   "--accept-wal."));
    }
    return holder;
}

void RefuseForeignLogHolder(const QString& databaseFile)
{
    using namespace Server_LocksImpl;
    TLockHolder holder;
    {
        const std::lock_guard guard(heldMutex());
        holder = logHolderOf(databaseFile);
    }
    if (holder.held)
        throw EDatabaseInUse(heldText(databaseFile, holder) + QLatin1Char('.'));
}

TLockHolder LogHolder(const QString& databaseFile)
{
    using namespace Server_LocksImpl;
    TLockHolder holder;
    const std::lock_guard guard(heldMutex());
    const HeldFile* index = fileOf(databaseFile + QStringLiteral("-shm"));
    if (index && otherProcessLocks(index->fd, LogIndexInUseByte, 1, &holder.pid)) {
        holder.held = true;
        holder.role = QStringLiteral("log");
        if (holder.pid > 0)
            holder.home = homeOfProcess(holder.pid);
    }
    return holder;
}
