/*
 * Copies one open SQLite database into another in steps, reporting progress after each, so that a
 * callback can stop the work. The file variant opens a fresh target and hands it to the general
 * copy. Both connections must be open and usable from the calling thread.
 */
#include "SqliteBackup.h"

#include "SqliteConnection.h"

#include <QFile>
#include <QThread>

#include <sqlite3.h>

namespace SqliteBackup {

void copy(SqliteConnection& source, SqliteConnection& target, int pagesPerStep, const Progress& progress,
          const QString& sourceName, const QString& targetName)
{
    source.checkUsable();
    target.checkUsable();
    sqlite3_backup* backup = sqlite3_backup_init(target.handle(), targetName.toUtf8().constData(), source.handle(),
                                                 sourceName.toUtf8().constData());
    // SQLite leaves the reason for a failed start in the target connection, not the source.
    if (!backup)
        target.raise(sqlite3_errcode(target.handle()), QStringLiteral("Cannot start the backup"));
    int rc = SQLITE_OK;
    bool stopped = false;
    int busyRetries = 0;
    do {
        rc = sqlite3_backup_step(backup, pagesPerStep);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // Another connection holds a lock for a moment; the busy timeout of
            // the connections does not cover backup steps.
            if (++busyRetries > 500)
                break;
            // 500 waits in a row come to about 5 seconds; after that the busy code in rc is raised
            // below.
            QThread::msleep(10);
            continue;
        }
        busyRetries = 0;
        if (progress) {
            const bool goOn = progress(sqlite3_backup_remaining(backup), sqlite3_backup_pagecount(backup));
            // A false reply to the final step is ignored, as the copy is already complete.
            if (!goOn && rc == SQLITE_OK) {
                stopped = true;
                break;
            }
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Comes before the throws below, because it frees the handle and rolls back an unfinished
    // copy.
    const int finish = sqlite3_backup_finish(backup);
    if (stopped)
        throw EAbort();
    if (rc != SQLITE_DONE)
        target.raise(rc == SQLITE_OK ? finish : rc, QStringLiteral("The backup failed"));
    if (finish != SQLITE_OK)
        target.raise(finish, QStringLiteral("The backup failed"));
}

void toFile(SqliteConnection& source, const QString& fileName, const Progress& progress)
{
    if (QFile::exists(fileName) && !QFile::remove(fileName))
        throw EInOutError(QStringLiteral("Cannot replace the file \"%1\".").arg(fileName));
    SqliteConnection target;
    target.open(fileName, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
    // An unchanging source of 1000 pages takes four steps, reporting 744, 488, 232 and 0 left.
    copy(source, target, 256, progress);
    target.close();
}

} // namespace SqliteBackup
