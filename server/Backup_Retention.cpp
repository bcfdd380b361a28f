/*
 * Dates the monthly backup files of a folder and deletes the oldest beyond a given count. Both
 * folder scans date a file through the same helper, which reads the sets recorded inside it and
 * falls back on the month in its name. The sequence check is plain month arithmetic on the date
 * the first scan returns; that scan has to run before the new set is written, or it would find the
 * new set itself. Nothing is kept between calls: the folder is listed afresh each time, and the
 * pruning reports its outcome in the returned lists and the log.
 */
#include "Backup_Retention.h"

#include "BackUp_RestoreSQLServer.h"
#include "Backup_Container.h"
#include "Errors.h"
#include "T11_Routines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Backup_RetentionImpl {

struct Candidate {
    QString path;
    QDate newest;  // the date of its newest set, or its name's month
};

// The date of the newest set the file records (of those up to notAfter, when
// given); for a file that is no backup file of ours (or cannot be read), the
// first day of its name's month.
QDate NewestSetDate(const QString& path, const QString& name, const QDate& notAfter = QDate())
{
    if (BackupContainer::IsContainer(path)) {
        try {
            BackupContainer::File file;
            file.open(path);
            QDate newest;
            // Tells a file with only later sets, which yields an invalid date, from one with no
            // usable set date, which falls back on its name.
            bool later = false;  // a set dated after notAfter
            for (const TBackupSetInfo& set : file.sets()) {
                const QDate finished = QDateTime::fromString(set.BackupFinishDate, QStringLiteral("yyyy-MM-dd hh:mm:ss")).date();
                if (notAfter.isValid() && finished > notAfter) {
                    later = true;
                    continue;
                }
                if (finished.isValid() && (!newest.isValid() || finished > newest))
                    newest = finished;
            }
            if (newest.isValid() || later)
                return newest;
        } catch (const Exception& e) {
            WriteLog(QStringLiteral("Backup: the sets of \"%1\" cannot be read (%2); its name's month is taken as its date.")
                         .arg(path, e.message()));
        }
    }
    // "202403.bak" gives 2024-03-01, so a file dated by its name ranks below one with a set from
    // later in that month.
    return QDate(name.left(4).toInt(), name.mid(4, 2).toInt(), 1);
}

// Compares absolute paths as text, without resolving links; an empty path matches nothing, so an
// empty written protects no file.
bool SameFile(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace Backup_RetentionImpl

QDate NewestMonthlySet(const QString& folder, const QString& extension, const QDate& today)
{
    const QDir dir(folder);
    QDate newest;
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name)) {
        if (!IsMonthlyBackupName(name, extension))
            continue;
        const QDate date = Backup_RetentionImpl::NewestSetDate(dir.filePath(name), name, today);
        // The limit is checked again because a date taken from the name ignores notAfter:
        // "202405.zip" would otherwise count in April 2024.
        if (date.isValid() && date <= today && (!newest.isValid() || date > newest))
            newest = date;
    }
    return newest;
}

bool BackupInSequence(const QDate& newestBefore, const QDate& today)
{
    if (!newestBefore.isValid())
        return true;
    // From December 2023 to January 2024 is 12 + 1 - 12 = 1, in sequence; from November it is 2,
    // which is not.
    const int months = (today.year() - newestBefore.year()) * 12 + today.month() - newestBefore.month();
    return months <= 1;
}

TBackupPruning PruneMonthlyBackups(const QString& folder, const QString& extension, int count, const QString& written,
                                   const QDate& today)
{
    using namespace Backup_RetentionImpl;
    TBackupPruning result;
    const int keep = std::max(1, count);
    const QDir dir(folder);
    QList<Candidate> candidates;
    bool writtenHere = false;
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name)) {
        if (!IsMonthlyBackupName(name, extension))
            continue;
        const QString path = dir.filePath(name);
        if (SameFile(path, written)) {
            writtenHere = true;
            continue;
        }
        // No limit is passed here, so that a set dated after today shows and its file is set aside
        // below.
        const QDate newest = NewestSetDate(path, name);
        if (newest.isValid() && newest > today) {
            result.ahead << path;
            WriteLog(QStringLiteral("Backup: \"%1\" holds a set of %2, after today (%3): the computer's clock was ahead "
                                    "when it was written. It is kept and not counted; delete it when it is not needed.")
                         .arg(path, newest.toString(Qt::ISODate), today.toString(Qt::ISODate)));
            continue;
        }
        candidates.push_back({path, newest});
    }
    // Newest first; on the same day, the later name first.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.newest != b.newest ? a.newest > b.newest : a.path > b.path;
    });
    if (writtenHere)
        result.kept << dir.filePath(QFileInfo(written).fileName());
    // With count 3 and the written file here, room is 2: of 202401, 202402 and 202403 the last two
    // stay and 202401 goes.
    const qsizetype room = std::max<qsizetype>(0, keep - result.kept.size());
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (i < room) {
            result.kept << candidates[i].path;
            continue;
        }
        const Candidate& old = candidates[i];
        if (QFile::remove(old.path)) {
            // The loop runs from newest to oldest, so prepending leaves the list oldest first.
            result.deleted.prepend(old.path);
            WriteLog(QStringLiteral("Backup: deleted the old backup file \"%1\" (newest set of %2): BackupCount %3 keeps "
                                    "the %3 newest monthly files.")
                         .arg(old.path, old.newest.toString(Qt::ISODate))
                         .arg(keep));
        } else {
            // A file that cannot be deleted stays beyond the count; no other file is deleted in
            // its place.
            result.failed << old.path;
            WriteLog(QStringLiteral("Backup: cannot delete the old backup file \"%1\".").arg(old.path));
        }
    }
    return result;
}
