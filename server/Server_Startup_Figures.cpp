#include "Server_Startup_Figures.h"

#include "Errors.h"
#include "SqliteConnection.h"
#include "T11_Routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#include <atomic>

namespace Server_Startup_FiguresImpl {

// The main connection as it opened (a restore opens another) and its count
// of other connections' commits then.
std::atomic<const void*> OpenedHandle{nullptr};
std::atomic<qint64> OpenedVersion{-1};

// Beside the log, in the server's home.
QString NoteFile()
{
    const QFileInfo log(LogFileName);
    return log.absolutePath() + QLatin1Char('/') + log.completeBaseName() + QStringLiteral(".figures");
}

// The file as it is: its path, size, time of change to the nanosecond and
// inode; empty when it cannot be read or a write-ahead log holds changes not
// yet in it.
QByteArray StateOf(const QString& file)
{
    struct stat s {};
    const QByteArray path = QFileInfo(file).absoluteFilePath().toLocal8Bit();
    if (::stat(path.constData(), &s) != 0)
        return {};
    const QFileInfo wal(file + QStringLiteral("-wal"));
    if (wal.exists() && wal.size() > 0)
        return {};
    return path + '\n' + QByteArray::number(qint64(s.st_size)) + ' ' + QByteArray::number(qint64(s.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qint64(s.st_mtim.tv_nsec)) + ' ' + QByteArray::number(quint64(s.st_ino)) + '\n';
}

qint64 DataVersion(SqliteConnection& db)
{
    return db.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
}

} // namespace Server_Startup_FiguresImpl

namespace StartupFigures {

bool TakeUnchanged(const QString& DatabaseFile)
{
    using namespace Server_Startup_FiguresImpl;
    QFile note(NoteFile());
    if (!note.exists())
        return false;
    const QByteArray noted = note.open(QIODevice::ReadOnly) ? note.readAll() : QByteArray();
    note.close();
    if (!QFile::remove(NoteFile()))
        return false;  // a note that stays could tell the next start a lie
    const QByteArray now = StateOf(DatabaseFile);
    return !now.isEmpty() && noted == now;
}

void Opened(SqliteConnection& Db)
{
    try {
        Server_Startup_FiguresImpl::OpenedVersion = Server_Startup_FiguresImpl::DataVersion(Db);
        Server_Startup_FiguresImpl::OpenedHandle = Db.handle();
    } catch (const Exception&) {
        Server_Startup_FiguresImpl::OpenedVersion = -1;
    }
}

bool NoneOtherCommitted(SqliteConnection& Db)
{
    using namespace Server_Startup_FiguresImpl;
    try {
        return Db.isOpen() && OpenedVersion >= 0 && OpenedHandle.load() == static_cast<const void*>(Db.handle())
               && DataVersion(Db) == OpenedVersion;
    } catch (const Exception&) {
        return false;
    }
}

void Remember(const QString& DatabaseFile)
{
    using namespace Server_Startup_FiguresImpl;
    const QByteArray state = StateOf(DatabaseFile);
    if (state.isEmpty())
        return;
    QSaveFile note(NoteFile());
    if (note.open(QIODevice::WriteOnly) && note.write(state) == state.size())
        note.commit();
}

} // namespace StartupFigures
