#include "Server_Locks.h"

#include "T11_Routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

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

QString roleName(bool serving)
{
    return serving ? QStringLiteral("serving") : QStringLiteral("restoring");
}

// "The database F is served by NorvantaSvr (process N, home H)", or the
// restore that works on it.
QString heldText(const QString& databaseFile, const TLockHolder& h)
{
    const QString who = h.home.isEmpty() ? h.process() : QStringLiteral("%1, home %2").arg(h.process(), h.home);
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

QString TDatabaseLock::FileOf(const QString& databaseFile)
{
    const QFileInfo info(databaseFile);
    QString file = info.canonicalFilePath();
    if (file.isEmpty())  // no such file (yet): its folder, links resolved
        file = Server_LocksImpl::canonicalFolder(info.absolutePath()) + QLatin1Char('/') + info.fileName();
    return file + QStringLiteral("-lock");
}

TLockHolder TDatabaseLock::Holder(const QString& databaseFile)
{
    return Server_LocksImpl::holderOfFile(FileOf(databaseFile));
}

TDatabaseLock::TDatabaseLock(const QString& databaseFile, Role role)
    : m_file(FileOf(databaseFile))
{
    using namespace Server_LocksImpl;
    TLockHolder holder;
    m_fd = takeLock(m_file, roleName(role == Role::Serving), &holder);
    if (m_fd >= 0)
        return;
    const QString held = heldText(databaseFile, holder);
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
    Server_LocksImpl::releaseLock(m_fd, m_file);
}

TLockHolder CheckDatabaseUse(const QString& databaseFile, TDatabaseUse use)
{
    using namespace Server_LocksImpl;
    const TLockHolder holder = TDatabaseLock::Holder(databaseFile);
    if (!holder.held || holder.isThisProcess())
        return holder;
    const QString held = heldText(databaseFile, holder);
    if (holder.role == QLatin1String("restoring"))
        throw EDatabaseInUse(held + QStringLiteral("; try again once it has ended."));
    const bool thisHome = holder.worksOn(AppPath);
    switch (use) {
    case TDatabaseUse::SetSettings:
        if (thisHome)
            return holder;
        throw EDatabaseInUse(held + QStringLiteral(": its settings are set from that home (NorvantaSvr --home %1 "
                                                   "--set-setting ...), or once that server has stopped.")
                                        .arg(holder.home.isEmpty() ? QStringLiteral("DIR") : holder.home));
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
