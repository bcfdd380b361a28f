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
//               each page as it was (formats 2 and 3; 3 is the form new files
//               are made in).
//   BackupPage  the pages of each set, each compressed alone with zlib, with
//               the SHA-256 of each page (format 1, files of earlier versions;
//               still read, and appended to in that form).
//
// The set's Sha256: in formats 1 and 2 the SHA-256 of the whole database file;
// in format 3 the SHA-256 of the page size, the page count and the XXH3 of
// every page in order, which a differential made from the pages the database
// wrote (appendWritten) can tell without reading the others. Either way every
// restored byte is checked against it.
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
#include <vector>

class SqliteConnection;
class SqliteTransaction;

namespace Backup_ContainerImpl {
struct SnapshotSource;
class FileTarget;
struct BaseHashes;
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

// The hash a set of that file format carries for a database file's bytes (of
// pages of pageSize): the SHA-256 of the bytes (formats 1 and 2), or of the
// page size, the page count and every page's XXH3 (format 3).
QByteArray SetHash(const QByteArray& database, int pageSize, int formatVersion);

class File {
public:
    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing backup file. Throws EBackupFormat when the file is not
    // one, EDatabaseError when it cannot be opened.
    void open(const QString& fileName);
    // Makes a new, empty backup file; the file must not exist. formatVersion:
    // 0 for the current form; an earlier one (1 or 2) for the tests that prove
    // those files still take sets and restore.
    void create(const QString& fileName, int formatVersion = 0);
    // 1: pages stored alone (earlier versions); 2: runs of pages; 3: runs of
    // pages, the set's hash made of its pages' hashes.
    int formatVersion() const;
    void close();
    QString fileName() const;
    // The calling thread becomes the one that uses the file (one at a time).
    void bindToCurrentThread();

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

    // The same from the pages of a database read as they are needed: read
    // puts count pages from page first (1-based) into out, false when it
    // cannot. pageCount pages of pageSize bytes; page 1 starts with the
    // database's header.
    using PageReader = std::function<bool(qint64 first, int count, char* out)>;
    TBackupSetInfo append(int pageSize, qint64 pageCount, const PageReader& read, SetType type,
                          const SetHeader& header, int compressionLevel = 3);

    // A differential set from the pages the database wrote since the file's
    // latest full set, without the others (format 3 only).
    struct WrittenSet {
        int basePosition = 0;          // the full set the pages were recorded against
        QByteArray baseHash;           // and its Sha256
        int pageSize = 0;
        qint64 pageCount = 0;          // of the database now
        std::vector<quint32> pages;    // written since the base, ascending (some may lie beyond pageCount)
        QByteArray bytes;              // those up to pageCount, one page each, in that order
        std::vector<quint32> samples;  // a few pages not written, which must still be the base's
        QByteArray sampleBytes;
    };
    // nullopt, with the reason in whyNot, when such a set cannot be made: a
    // file of another form, another latest full set, another page size, a page
    // beyond the full set that was not written, or a sample that differs from
    // the full set's page (the record of written pages then missed it).
    std::optional<TBackupSetInfo> appendWritten(const WrittenSet& in, const SetHeader& header, QString* whyNot,
                                                int compressionLevel = 3);
    // Pages of the database that differ from the full set, each with its
    // fingerprint (Fingerprints::same), as a differential that compares every
    // page finds them.
    struct ComparedBlock {
        int count = 0;
        const quint32* numbers = nullptr;   // ascending, after those of the blocks before
        const char* pages = nullptr;        // count pages of the page size
        const char* hashes = nullptr;       // count fingerprints of Fingerprints::HashSize
        bool end = false;                   // the database was read to its last page; nothing follows
    };
    // The next block; false after the last. The pages stay readable until
    // the next call.
    using ComparedPages = std::function<bool(ComparedBlock&)>;
    // A differential set of the database of pageCount pages, compared with the
    // file's latest full set as the blocks come: a page no block gives is the
    // full set's, and only a few pages are held at a time. header is read
    // when the set is stored, after the last block. nullopt, with the reason
    // in whyNot, when the latest full set is not basePosition with baseHash,
    // the page size changed since it, or the blocks ended before the end of
    // the database (it could not be read); nothing is then stored.
    std::optional<TBackupSetInfo> appendCompared(int basePosition, const QByteArray& baseHash, int pageSize,
                                                 qint64 pageCount, const ComparedPages& next, const SetHeader& header,
                                                 QString* whyNot, int compressionLevel = 3);
    // The fingerprints of a full set's pages, by which the pages of a database
    // that differ from the set are told as they are read; usable on any
    // thread once made.
    class Fingerprints {
    public:
        // Whether the page (of the set's page size) is the set's page of that
        // number; the page's own fingerprint into hash (of HashSize bytes).
        bool same(qint64 pageNo, const char* page, char* hash) const;
        static constexpr int HashSize = 16;
        int pageSize() const { return m_pageSize; }

    private:
        friend class File;
        std::shared_ptr<const Backup_ContainerImpl::BaseHashes> m_base;
        int m_pageSize = 0;
    };
    // Those of a set of this file; nullopt for a file of format 1, whose
    // pages carry other fingerprints.
    std::optional<Fingerprints> fingerprints(const TBackupSetInfo& full);
    // The latest full set of the file, the one a differential compares against.
    std::optional<TBackupSetInfo> latestFullSet();
    // The pages a set holds itself, ascending.
    std::vector<quint32> storedPages(int position);

    // Writes the database of the set into targetFile (replaced when it
    // exists) and checks it against the set's SHA-256. Throws EBackupFormat
    // when a page is missing or damaged or the hash differs; the target file
    // is then removed.
    void rebuild(int position, const QString& targetFile);
private:
    void checkFormat();
    Backup_ContainerImpl::BaseHashes baseHashes(int position, qint64 pageCount);
    // Why a differential of that page size and count cannot be made on that
    // full set as the file's latest; empty when it can, with the file's
    // transaction for the set begun in tx and the full set's fingerprints in
    // base.
    QString onLatestFullSet(int basePosition, const QByteArray& baseHash, qint64 pageSize, qint64 pageCount,
                            std::optional<SqliteTransaction>& tx, Backup_ContainerImpl::BaseHashes& base);
    TBackupSetInfo newSet(SetType type, const SetHeader& header, int pageSize, qint64 pageCount);
    void insertSet(TBackupSetInfo& info, const SetHeader& header);
    TBackupSetInfo appendFrom(Backup_ContainerImpl::SnapshotSource& in, SetType type, const SetHeader& header,
                              int compressionLevel);
    // The set, its page size and count checked, and its base set when it has one.
    TBackupSetInfo checkedSet(int position, std::optional<TBackupSetInfo>& base);
    void rebuildInto(const TBackupSetInfo& info, int basePosition, Backup_ContainerImpl::FileTarget& target);
    void rebuildRuns(const TBackupSetInfo& info, int basePosition, Backup_ContainerImpl::FileTarget& target);
    std::unique_ptr<SqliteConnection> m_db;
    int m_version = 0;
};

} // namespace BackupContainer
