#pragma once
// The server's files as the system sees them: who may read them, and which
// settings file says what.
//
// The database, its backups and the log hold the firm's data: the server
// makes them readable by its own user and group only, whatever the umask it
// was started with (the service's, or an administrator's shell), and takes
// the other users' rights from such files an earlier version left readable.

#include <QString>
#include <QStringList>

// Masks group write and every right of other users from what this process
// creates: files 0640, folders 0750 at most. Once, at the start of the program.
void UseRestrictiveUmask();

// Takes group write and the other users' rights from a file or folder; a
// missing one is left alone. Logs a change; False when it could not be made.
bool RestrictFileMode(const QString& path);

// The database file with its journal files and its folder, the log, and the
// backup folder with its monthly files.
void RestrictServerFiles(const QString& databaseFile, const QString& backupFolder);

// The keys of the office's settings file (SiteIniFileName) that the home's
// own ini file holds too, and so overrides: one line each, for the log.
QStringList OverriddenSiteSettings();
