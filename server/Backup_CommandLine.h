#pragma once
// The backup and restore commands of the server's command line, run without
// a desktop on the selected database (section Connection of the ini file):
//
//   --backup-now               one backup set now into the month's file
//   --list-backups FILE        the sets of a backup file
//   --restore FILE --set N     restore set N of a backup file
//
// FILE is a backup file's path, or a month "YYYYMM" in the configured backup
// folder. Each returns the exit status (0 success, 1 failure) and writes
// results to out, errors to err. The home folder must be set up first.

#include <QString>

class QTextStream;

int RunBackupNowCommand(QTextStream& out, QTextStream& err);
int RunListBackupsCommand(const QString& file, QTextStream& out, QTextStream& err);
int RunRestoreCommand(const QString& file, int set, QTextStream& out, QTextStream& err);
