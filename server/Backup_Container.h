#pragma once
// The monthly backup file: a small SQLite database of its own (application id
// "NVBK") holding the backup sets of one month, numbered from 1.
//
//   BackupSet   one row per set: what the restore dialog lists (Position,
//               BackupType 1 full / 5 differential, DatabaseName, BackupName,
//               BackupStartDate, BackupFinishDate, ...), the page size and
//               count of the database, and the SHA-256 of the whole database
//               file as the set holds it.
//   BackupRun   the pages of each set in runs of consecutive pages (up to
//               1 MiB), compressed together with zstd, with a 128-bit XXH3 of
//               each page as it was (format 2, the form new files are made in).
//   BackupPage  the pages of each set, each compressed alone with zlib, with
//               the SHA-256 of each page (format 1, files of earlier versions;
//               still read, and appended to in that form).
//
// A full set holds every page of a snapshot of the database. A differential
// set holds only the pages that differ from the latest full set before it
// (BasePosition), plus the page count of its own snapshot; so any set is
// rebuilt from at most two sets. Appending a set is one transaction of the
// file, so a crash or an error never damages the sets already in it.
//
// A snapshot is a plain database file written by the online backup API.

#include "Errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SqliteConnection;

namespace Backup_ContainerImpl {
struct SnapshotSource;
class RebuildTarget;
}

// A file that is not a backup file of this system, or one whose sets are damaged.
NORVANTA_DECLARE_EXCEPTION(EBackupFormat, Exception)

struct TBackupSetInfo {
    int Position = 0;
    int BackupType = 0;        // 1 full, 5 differential
    int BasePosition = 0;      // the full set a differential builds on; 0 for a set that stands alone
    QString BackupName;
    QString DatabaseName;
    QString ServerName;
    QString BackupStartDate;   // "yyyy-MM-dd hh:mm:ss", local time of the server's computer
    QString BackupFinishDate;
    int PageSize = 0;
    qint64 PageCount = 0;
    qint64 BackupSize = 0;     // bytes of the database the set rebuilds
    qint64 StoredPages = 0;    // pages held by the set itself
    QByteArray Sha256;         // of the whole database file
};

namespace BackupContainer {

enum class SetType { Full = 1, Differential = 5 };

// The text form of dates in the sets.
QString DateText(const QDateTime& when);

// The page size a database file's header names; 0 when the file is not a
// database of a sound size (a whole number of pages).
int SnapshotPageSize(const QString& fileName);

// Whether the file is a backup file of this system (it opens as a database
// with our application id and tables). A missing or unreadable file is not.
bool IsContainer(const QString& fileName);

class File {
public:
    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing backup file. Throws EBackupFormat when the file is not
    // one, EDatabaseError when it cannot be opened.
    void open(const QString& fileName);
    // Makes a new, empty backup file; the file must not exist.
    void create(const QString& fileName);
    // The same in the form of earlier versions, each page compressed alone: for
    // the tests that prove those files still restore.
    void createInSinglePages(const QString& fileName);
    // 1: pages stored alone (earlier versions); 2: runs of pages.
    int formatVersion() const;
    void close();
    QString fileName() const;

    // The sets in order of Position.
    QList<TBackupSetInfo> sets();
    // The set of that position; throws EBackupFormat when there is none.
    TBackupSetInfo set(int position);
    // The database the file belongs to: the DatabaseName of its first set;
    // empty for a file without sets.
    QString databaseName();

    struct SetHeader {
        QString DatabaseName;
        QString BackupName;
        QString ServerName;
        QDateTime BackupStartDate;
        QDateTime BackupFinishDate;
    };
    // Appends a set made from the snapshot file and returns it. A differential
    // needs a full set before it (without one the set is stored whole, as a
    // full set) and stands alone when its page size differs from that set's.
    // compressionLevel: the zstd level of runs (a file of format 1 always
    // takes zlib's level 1).
    TBackupSetInfo append(const QString& snapshotFile, SetType type, const SetHeader& header,
                          int compressionLevel = 3);
    // The same from a snapshot held in memory (a whole database file's bytes).
    TBackupSetInfo append(const QByteArray& snapshot, SetType type, const SetHeader& header,
                          int compressionLevel = 3);

    // Writes the database of the set into targetFile (replaced when it
    // exists) and checks it against the set's SHA-256. Throws EBackupFormat
    // when a page is missing or damaged or the hash differs; the target file
    // is then removed.
    void rebuild(int position, const QString& targetFile);
    // The same into memory: the database file's bytes, checked the same way
    // before they are returned. Empty when that memory is not to be had.
    QByteArray rebuildInMemory(int position);
    // The same into bytes, which must be of the set's BackupSize. ready(n) is
    // called each time the first n bytes are in place, checked page by page and
    // final (not yet against the set's SHA-256, which is checked at the end);
    // from then on the rebuild no longer writes them, nor reads the first page,
    // whose header the caller may then change. A set of the earlier form tells
    // nothing before its end.
    void rebuildInMemory(int position, QByteArray& bytes, const std::function<void(qint64)>& ready = {});

private:
    void checkFormat();
    TBackupSetInfo appendFrom(Backup_ContainerImpl::SnapshotSource& in, SetType type, const SetHeader& header,
                              int compressionLevel);
    // The set, its page size and count checked, and its base set when it has one.
    TBackupSetInfo checkedSet(int position, std::optional<TBackupSetInfo>& base);
    void rebuildInto(const TBackupSetInfo& info, int basePosition, Backup_ContainerImpl::RebuildTarget& target);
    void rebuildRuns(const TBackupSetInfo& info, int basePosition, Backup_ContainerImpl::RebuildTarget& target);
    std::unique_ptr<SqliteConnection> m_db;
    int m_version = 0;
};

} // namespace BackupContainer
