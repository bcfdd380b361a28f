#pragma once
// The online backup API: copies a whole database, page by page, from one open
// connection to another while the source stays in use. The backup and restore
// of the server build their monthly containers on it.

#include <QString>

#include <functional>

class SqliteConnection;

namespace SqliteBackup {

// Called after each step with the pages still to copy and the total; return
// false to stop (the copy then throws EAbort and the target is left as the
// backup API leaves an unfinished copy).
using Progress = std::function<bool(int remaining, int total)>;

// Copies the database sourceName ("main") of source over targetName of target.
// pagesPerStep < 0 copies everything in one step. Throws EDatabaseError.
void copy(SqliteConnection& source, SqliteConnection& target, int pagesPerStep = -1,
          const Progress& progress = {}, const QString& sourceName = QStringLiteral("main"),
          const QString& targetName = QStringLiteral("main"));

// Writes a consistent snapshot of source's main database to a new file
// (an existing file there is replaced).
void toFile(SqliteConnection& source, const QString& fileName, const Progress& progress = {});

} // namespace SqliteBackup
