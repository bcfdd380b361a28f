#pragma once
// Which monthly backup files the backup folder keeps (setting 6 BackupCount:
// how many monthly files), and the pruning after each backup.
//
// - The file the backup has just written is always kept, and counts as the
//   newest: a file that only looks newer cannot push it out.
// - The others are ordered by the date of their newest set, as the file
//   itself records it (for a file that is not one of ours, such as an old
//   ".zip", by the month of its name); the oldest go first until BackupCount
//   files remain (at least 1).
// - A file whose newest set lies after today was written while the
//   computer's clock was ahead: it is never deleted by pruning and not
//   counted, and each pruning says so, so that the office deletes it by hand.
// - Only files named like a month's file ("202403.bak") of the pattern's
//   extension are looked at; every deletion, and every file that could not be
//   deleted, is written to the log (and so to the journal of a headless
//   server) and returned to the caller.
// - A backup whose month lies more than one month after the newest set the
//   folder held before it (a clock ahead, or a server that was off for
//   months) deletes nothing: a wrong clock would otherwise cost a real month
//   at once. The next backup in sequence prunes as configured.

#include <QDate>
#include <QString>
#include <QStringList>

// The monthly files a new database keeps: a year's.
constexpr int NewDatabaseBackupCount = 12;

struct TBackupPruning {
    QStringList deleted;  // the files deleted, oldest first
    QStringList kept;     // the files kept, newest first
    QStringList ahead;    // files dated after today, kept and not counted
    QStringList failed;   // files that could not be deleted
};

// Prunes the monthly files of extension ("bak", "zip") in folder to count
// (below 1: 1). written: the file just written (empty: none); today: the
// date of the backup's clock.
// The date of the newest set among the monthly files of extension in folder,
// leaving out sets dated after today (written by a clock that was ahead);
// invalid when there is none.
QDate NewestMonthlySet(const QString& folder, const QString& extension, const QDate& today);

// Whether a backup made today follows the newest set before it in sequence:
// in the same month or the next one (or there was none before it).
bool BackupInSequence(const QDate& newestBefore, const QDate& today);

TBackupPruning PruneMonthlyBackups(const QString& folder, const QString& extension, int count, const QString& written,
                                   const QDate& today);
