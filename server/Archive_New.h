#pragma once
// Database creation and selection: what the database dialog TArchiveNew and
// the server's command line do. A database is one SQLite file "<name>.db" in a
// data folder: "Data/" beside the server unless another folder is chosen.
//
// Creation builds the whole database (tables, indexes, rows, the first
// administrators group and user, the settings rows) under a temporary name in
// one transaction and renames it only when complete: a failed creation leaves
// no file behind and never blocks a new attempt. On success, and after a
// successful selection, section Connection of the ini file names the database
// (Host: the data folder as chosen, empty for the default; Data source: the
// name; User name and Password: empty, SQLite has no logins).

#include "Errors.h"
#include "SchemaCatalogue.h"
#include "SqliteWal.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class SqliteConnection;
class Tx11AdoConnection;

// The dialog's numbered messages in the application's language: 1, 3, 4, 5,
// 6, 8, 9, 10, and our own 20 (a name the file system or the schema cannot
// take), 21 (group and user share a name), 22 (the database exists already).
QString ArchiveNewMessage(int No);

// The fields of the dialog that the checks point at.
enum class TArchiveField { ArchiveName, AdminGroup, UserName, Password1, Password2, ExistingSQLDbName };

// An input refused before anything was done; the message is for the operator.
class EArchiveInput : public Exception {
public:
    EArchiveInput(TArchiveField field, const QString& message)
        : Exception(message, QStringLiteral("EArchiveInput")), m_field(field) {}
    TArchiveField field() const { return m_field; }

private:
    TArchiveField m_field;
};

struct TArchiveNewInput {
    QString ArchiveName = QStringLiteral("NorvantaDB");
    QString AdminGroup = QStringLiteral("Administrators الإدارة");
    QString UserName = QStringLiteral("Admin");
    QString Password1;
    QString Password2;
    QString DataFolder; // xdbPath: empty for "Data/" beside the server
};

// The folder a setting of the ini names: empty for AppPath + Otherwise, a
// relative path below AppPath, an absolute one as it is; cleaned, always with
// a trailing "/".
QString FolderBelowHome(const QString& path, const QString& otherwise);
// The folder a Host value of the ini names: empty for AppPath + "Data/".
QString DataFolderOf(const QString& host);
QString DatabaseFileName(const QString& folder, const QString& name);

// Checks the fields in the dialog's order; throws EArchiveInput for the first
// problem (an empty field counts when it holds only blanks).
void CheckNewDatabaseInput(const TArchiveNewInput& input);
// Checks a database name: not blank, no path or control characters, no "]".
void CheckDatabaseName(const QString& name, TArchiveField field = TArchiveField::ArchiveName);

// Creates the database and writes section Connection; returns message 8.
// Throws EArchiveInput for a refused input (EDatabaseInUse, naming the
// server, for an existing name that is served) and Exception for a failure,
// after which nothing is left behind. With mainConnection the server's connection is
// left open on the new database. progress (tests, a progress bar) is called
// before each step with its description.
QString CreateNewDatabase(const TArchiveNewInput& input, Tx11AdoConnection* mainConnection = nullptr,
                          const std::function<void(const QString& step)>& progress = {});

// The databases of a data folder: the base names of its "*.db" files that
// begin with the SQLite header, sorted.
QStringList FillDatabaseList(const QString& folder);

// Selects an existing database of the data folder named by host: opens it,
// checks its structure (message 10 when a table or column is missing), closes
// it and writes section Connection; returns message 9. The main connection,
// when given, is closed first and left closed. A database that a server of
// another home serves, or a restore works on, is refused (EDatabaseInUse).
QString SelectExistingDatabase(const QString& host, const QString& name, Tx11AdoConnection* mainConnection = nullptr);

// Whether the database holds every table and column of the schema.
bool CheckDatabaseStructure(SqliteConnection& connection);

// Looks at a database file before anything writes to it: opened read-only,
// it must be a database of the system (every table and column of the schema;
// an empty file or another program's database is refused with message 10 and
// the missing tables, and is left as it was), and SQLite's quick check must
// find it sound; its full integrity check when it may not be whole (another
// file than the one last served under its name, or a log left by a stop
// that was not clean). Throws EDatabaseError naming the file when it is not a
// database of the system; returns the quick check's findings for a damaged
// one (empty when it is sound).
QString InspectDatabaseFile(const QString& file);
// What SQLite's check of an open database finds (empty when it is sound): the
// quick check (every page's structure), or with full the integrity check
// (also every index against its table). A database another connection keeps
// busy throws.
QString DatabaseCheckFindings(SqliteConnection& db, bool full);
// Throws EDatabaseError, naming both files and the ways out, when the log
// beside the database file (its "-wal") is not one the database wrote for
// this file (SqliteWal::inspectLog), and EDatabaseInUse when another process
// holds it for a file it lost (RefuseForeignLogHolder). A log that the server
// of a replaced file left (it rescued what it saved) is set aside and logged.
// InspectDatabaseFile does it first; returns what was found.
SqliteWal::LogVerdict RefuseForeignLog(const QString& file);
// The refusal of a damaged database, naming the file, the findings and the ways out.
QString DamagedDatabaseMessage(const QString& file, const QString& findings);

// Writes and reads section Connection of the ini file.
void WriteConnectionSection(const QString& host, const QString& dataSource);
struct TConnectionSection {
    bool configured = false; // Host present and not "***"
    QString host;
    QString dataSource;
};
// An ini file that exists but cannot be read throws EInOutError naming it
// (it is not taken for one that names no database).
TConnectionSection ReadConnectionSection();
// The database file section Connection names (letter case of the name
// ignored); empty when no database is configured.
QString ConfiguredDatabaseFile();
// What the administrator's commands say when no database is selected.
QString NoDatabaseSelectedMessage();

// Removes /* … */ comments (each "/*" through the next "*/"), then every "//"
// up to the end of its line (the line break stays), without regard to quotes:
// a "//" inside a quoted text is removed as well.
QString StripSqlComments(const QString& Script);
