#pragma once
// The backup and restore of the server's database.
//
// Backups go into one file per month in the backup folder (setting BackupPath):
// the year in four digits, the month in two, ".bak" ("201403.bak"). The file
// is a backup container (Backup_Container.h): the month's first backup is a
// full set, the later ones are differential sets against it. The start-up
// step RunStartupBackup makes at most one backup a day (by the server
// computer's date) when backups are on, then prunes the folder to the
// configured number of monthly files.
//
// Safety rules of the backup:
// - a failed backup never deletes or damages a backup file: a new month's
//   file is written under a temporary name and renamed into place when
//   complete, a set is appended in one transaction of the file;
// - a month's file is replaced only when it holds another database's
//   backups and the operator agreed (an unattended server answers No); a file
//   that is not a backup file of this system is never touched;
// - pruning deletes only files named like a month's backup ("201403.bak",
//   "201403.zip"), in the backup folder only, and always keeps at least one.
//
// A differential reads only the pages the database wrote since the month's
// full set when it knows them (Backup_WrittenPages.h: a file of the current
// form, a record it can trust); otherwise it reads the whole database and
// compares every page, as ever.
//
// A restore rebuilds the chosen set into a work file beside the database
// (memory of a run of pages, not of the database), checks every page and the
// set's hash, and puts the file in the live database's place with one rename
// once nothing has the database open (the server's own readers are asked to
// let go: CloseOtherConnections); where that cannot be, it copies the file
// into the live database with the online backup API in one write
// transaction. Either way a failed restore leaves the live database as it
// was, also across a crash.
//
// The main connection belongs to the database thread: the snapshot, the
// settings and the restore's copy run there through the runner given to
// BackUpRestoreSQLServer (the server passes its dispatcher's runOnWorker);
// the files are handled on the calling thread, which also asks the questions.

#include "Backup_Container.h"
#include "Backup_WrittenPages.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class Tx11AdoConnection;
class TxBiStrings;
namespace BackUp_RestoreSQLServerImpl {
class PageStream;
}

enum TBackupType { btFULL = 0, btDIFF = 1 };

// Runs work on the database thread and waits for it, rethrowing its exception.
// Empty: the work runs at once on the calling thread (tools, tests).
using TDatabaseRunner = std::function<void(const std::function<void()>&)>;
void RunOnDatabase(const TDatabaseRunner& runner, const std::function<void()>& work);

// The clock of the backups: the server computer's. Tests install their own;
// an empty clock restores the real one. Returns the previous clock.
using TBackupClock = std::function<QDateTime()>;
TBackupClock SetBackupClock(TBackupClock clock);

// The texts of the backup routines in the application's language.
enum class TBackupText {
    Progress,            // "Please wait until process of backup complete "
    OtherDatabase,       // the question about a file of another database
    ClockSetBack,        // the question about a clock set back
    RestoreProgress,     // "Please wait until process of restore complete "
};
QString BackupText(TBackupText which);

// The numbered messages 1 to 6 of the restore dialog.
const TxBiStrings& RestoreDataBaseMessages();

// The folder a BackupPath value names: "\" read as "/", a relative path below
// AppPath, an empty one AppPath + "BackUp/"; always with a trailing "/". The
// folder BackUp of another server's home, or of a folder gone (what earlier
// versions stored for their own home), is this home's "BackUp/".
// New databases hold "BackUp/": a backup folder is the home's unless the
// administrator names another.
QString BackupFolderOf(const QString& backupPath);

// Makes the backup folder when it is missing: below the home as deep as
// needed, elsewhere its last level only. Throws EInOutError.
void MakeBackupFolder(const QString& folder);

// Throws EDatabaseInUse when another home's server serves the database (or a
// restore works on it): a backup from here would write its date and its
// record of written pages into a database that is not this home's, and its
// set next to that home's. Called before anything is written.
void RefuseBackupOfAnotherHomesDatabase(const QString& databaseFile);

// Removes the work folders (".nvbackup-…") in folder that a backup or restore
// killed before its end left behind; a folder still in use by a live run is
// kept. Every backup and restore does this first, and the server at start-up
// for its data and backup folders. Returns how many were removed.
int RemoveStaleBackupWorkFolders(const QString& folder);

// folder + yyyy + mm + ".bak".
QString BackupFileNameOf(const QString& folder, const QDate& date);
// Whether a file name (without folder) is named like a month's backup file of
// that extension ("bak" or "zip"): six digits, a dot and the extension.
bool IsMonthlyBackupName(const QString& name, const QString& extension);

class BackUpRestoreSQLServer {
public:
    explicit BackUpRestoreSQLServer(TDatabaseRunner runOnDatabase = {});

    // The day's backup of database DDName into BackupPath's file of the
    // month: full when the month's file does not exist, else differential.
    // LastBackupDate (yyyymmdd, 0 = never) becomes today's date on success.
    // Today equal to LastBackupDate with the month's file present: nothing to
    // do, True. Today before LastBackupDate (the clock was ahead then): a
    // backup as on any other day, into today's month's file; the sets dated
    // ahead are kept and named in the log, and nothing is asked. A month's
    // file whose full set is dated after today was begun by a clock that was
    // ahead: it is kept under another name (SetAside) and the month begins
    // its own file, so that its differentials never build on that set.
    // InSequence tells whether the pruning after it may delete. Never
    // throws; a failure answers False with ErrorMessage set.
    bool BackUpSQLDataBase(const QString& DDName, const QString& BackupPath, int& LastBackupDate,
                           Tx11AdoConnection& DBConn);
    // One backup into BackupFileName. Never throws; False with ErrorMessage.
    bool SQLServerDBBackup(const QString& DBName, const QString& BackupFileName, Tx11AdoConnection& DBConn,
                           TBackupType BackUpType);
    // A regular file of that name exists.
    static bool IsSQlFileExist(const QString& FileName);
    // The date and time of the server's computer (the backup clock).
    static QDateTime GetSQLServerDate();
    // Deletes the oldest monthly backup files of the pattern's extension
    // ("*.bak", "*.zip") in the folder until MaxCount (at least 1) remain,
    // by the dates of their sets (Backup_Retention.h). Other files are never
    // touched. Each deletion, and a file that cannot be deleted, is logged.
    static void DeleteLocalExtraBackupFiles(int MaxCount, const QString& BackupPath, const QString& SearchCri);
    // Nothing: the database server of old pruned its own side here.
    static void DeleteExtraBackupFiles(int MaxCount, const QString& BackupPath);
    // Nothing to configure for the embedded database: True.
    static bool SetConfigOption(const QString& Option, const QString& Value);

    // Restores the set BackUpPos of the backup file into the live database of
    // DBConn. BackUpType must be the set's type (1 full, 5 differential).
    // Never throws; False with ErrorMessage, the live database then unchanged.
    // DBConn may be closed with its file name set: it is then opened only
    // once the restored file is in place.
    bool RestoreSQLDataBase(const QString& DDName, const QString& BackupFileName, int BackUpPos, int BackUpType,
                            Tx11AdoConnection& DBConn);

    // Make a backup even when one was made today (the command line's
    // --backup-now): a further differential set of the month.
    bool Force = false;
    // The text of the last failure, or why nothing was done.
    QString ErrorMessage;
    // The set the last successful backup wrote, and its file.
    TBackupSetInfo LastSet;
    QString LastFile;
    // Whether the last BackUpSQLDataBase's month followed the newest set
    // before it (the same month or the next): only then does the pruning
    // after it delete (Backup_Retention.h).
    bool InSequence = true;
    // The name a month's file begun by a clock ahead was kept under (empty: none).
    QString SetAside;
    // Why the last differential compared every page of the database with the
    // full set; empty when it read only the pages written since.
    QString EveryPageCompared;
    // Whether the last restore put the rebuilt file in the database's place
    // (else it copied the set into the open database).
    bool Replaced = false;
    // Asked by a restore, on the calling thread, once the main connection is
    // closed: closes the process's other connections to the database (the
    // server's readers) and answers whether they all are. Without it there
    // are none. A restore that finds the database still open copies the set
    // into it instead of putting the file in its place.
    std::function<bool()> CloseOtherConnections;
    // Run by a restore, on the calling thread, once the set is rebuilt and
    // checked and before the live database is closed or written: work that
    // reads the live database beside the rebuild ends there.
    std::function<void()> BeforeTakingPlace;

private:
    // Checks the month's file, asks whether another database's file may be
    // replaced, and writes the set the way that fits (below); then carries the
    // record of written pages on from the new set.
    bool backup(const QString& DBName, const QString& fileName, Tx11AdoConnection& DBConn, TBackupType type);

    // The ways a set is written (Backup_Ways.cpp). None asks anything. Each
    // needs the database's connection, a backup file that is ours, and
    // snapshotFile, which names a work file beside it (the work folder is made
    // when it is first asked for). Each sets header.BackupFinishDate once the
    // database has been read, and mark to the record of written pages as it
    // stood when the set's pages were read: the caller carries the record on
    // from the new set, or back as it was should anything fail after. Each
    // answers the set written, or throws with nothing added to a backup file.

    // A full set read straight from the database file, inside one read
    // transaction begun once the whole WAL is in the file, on the database
    // thread (which holds the backup file for the while; its runs are
    // compressed on threads of their own). nullopt, with nothing written,
    // when readers keep part of the WAL from the file: a snapshot is taken then.
    std::optional<TBackupSetInfo> fullSetFromDatabaseFile(Tx11AdoConnection& DBConn, BackupContainer::File& file,
                                                          BackupContainer::File::SetHeader& header,
                                                          std::optional<WrittenPages::Record>& mark);
    // A full set of the database appended to the backup file fileName, or
    // into a new file of that name when create (in the work folder; the
    // caller renames it into place): read from the database file, or from a
    // snapshot taken in one step.
    TBackupSetInfo fullSet(Tx11AdoConnection& DBConn, const QString& fileName, bool create,
                           const std::function<QString()>& snapshotFile, BackupContainer::File::SetHeader& header,
                           std::optional<WrittenPages::Record>& mark);
    // A differential set appended to fileName against its latest full set
    // (a full set when it has none): from the pages written since that set
    // where the record of them can be trusted (recordedSet), else from every
    // page compared as it is read (comparedStore), else from every page in
    // memory or in a snapshot (wholeDifferential). EveryPageCompared says why
    // the written pages were not enough.
    TBackupSetInfo differentialSet(Tx11AdoConnection& DBConn, const QString& fileName,
                                   const std::function<QString()>& snapshotFile,
                                   BackupContainer::File::SetHeader& header, std::optional<WrittenPages::Record>& mark);
    // The storing side of a differential that compares every page as the
    // database thread reads it: run on a thread of its own with the stream of
    // the pages that differ from full, it appends the set to file (compared)
    // or leaves compared empty with the reason in whyNot; file is bound to
    // that thread until the caller takes it back.
    std::function<void(BackUp_RestoreSQLServerImpl::PageStream&)> comparedStore(
        BackupContainer::File& file, const TBackupSetInfo& full, BackupContainer::File::SetHeader& header,
        std::optional<TBackupSetInfo>& compared, QString& whyNot);
    // A copy of the database in one step into the file, and the mark of the
    // pages written since.
    WrittenPages::Record takeSnapshot(Tx11AdoConnection& DBConn, const QString& snapshotFile);
    // What a differential compares with the full set: the pages written since
    // it (written, when the record of them can be used and written is asked
    // for); else, given the full set's fingerprints and store, every page with
    // its fingerprint, passed through a stream to store, which runs on a
    // thread of its own and stores the set as the pages are read (compared
    // set); or else the whole database as one read transaction sees it
    // (whole; empty when there is not the memory for it); and the mark.
    struct Comparison {
        WrittenPages::Record mark;
        std::optional<BackupContainer::File::WrittenSet> written;
        bool compared = false;
        std::shared_ptr<const QByteArray> whole;
        QString why;  // why not the written pages
        std::exception_ptr failed;  // what stopped the storing of a compared set
    };
    Comparison readForDifferential(Tx11AdoConnection& DBConn, const std::optional<TBackupSetInfo>& full,
                                   const WrittenPages::Base& base, bool written,
                                   const BackupContainer::File::Fingerprints* fingerprints,
                                   const std::function<void(BackUp_RestoreSQLServerImpl::PageStream&)>& store);
    // The set from the pages read.written, which the record says are all that
    // were written since the full set; nullopt (whyNot says why) when there
    // are none or the file refuses them (a page not recorded differs).
    std::optional<TBackupSetInfo> recordedSet(BackupContainer::File& file, const Comparison& read,
                                              const BackupContainer::File::SetHeader& header, QString& whyNot);
    // The set from every page of the database compared with the full set in
    // memory (read.whole, read again at a new mark when the first read was of
    // the written pages or of a stream), or, when memory is short, through a
    // snapshot file.
    TBackupSetInfo wholeDifferential(Tx11AdoConnection& DBConn, BackupContainer::File& file,
                                     const std::optional<TBackupSetInfo>& full, const WrittenPages::Base& base,
                                     Comparison& read, const std::function<QString()>& snapshotFile,
                                     BackupContainer::File::SetHeader& header, std::optional<WrittenPages::Record>& mark);
    void fail(const QString& text);
    void restoreThroughFile(const QString& fileName, int position, const QString& liveFolder, Tx11AdoConnection& DBConn);
    void shrinkLogAfterRestore(Tx11AdoConnection& DBConn);

    TDatabaseRunner m_run;
};

// What the start-up step did.
enum class TStartupBackup {
    Off,         // DoBackup is off
    DoneToday,   // BackupLastDate is today
    NoDatabase,  // no database is configured
    Failed,      // the backup failed or was declined; see the log
    Made,        // a set was written and the folder pruned
};

// The start-up step: settings, the day's backup, BackupLastDate, pruning.
// error (optional) receives the reason of a failure.
TStartupBackup RunStartupBackup(Tx11AdoConnection& Conn, const TDatabaseRunner& run = {}, QString* error = nullptr);

// A backup now, whatever DoBackup and BackupLastDate say (the command line):
// the settings, one set into the month's file, BackupLastDate, pruning.
// Throws Exception with the reason when no set was written. fileName gets
// the file written, deleted the files the pruning deleted.
TBackupSetInfo BackupNow(Tx11AdoConnection& Conn, const TDatabaseRunner& run = {}, QString* fileName = nullptr,
                         QStringList* deleted = nullptr);

// The sets of a backup file, for the restore list. Throws EInOutError when
// the file does not exist, EBackupFormat when it is not a backup file.
QList<TBackupSetInfo> ListBackupSets(const QString& fileName);
