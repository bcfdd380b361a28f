#include "BackUp_RestoreSQLServer.h"

#include "Archive_New.h"
#include "Backup_Retention.h"
#include "Server_Files.h"
#include "Common_Types_Shared.h"
#include "Progress_Bar.h"
#include "Server_Settings.h"
#include "SqliteBackup.h"
#include "SqliteConnection.h"
#include "T11_AdoDB.h"
#include "T11_BiStrings.h"
#include "T11_Dates.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <unistd.h>
#include <memory>

namespace BackUp_RestoreSQLServerImpl {

QMutex& clockLock()
{
    static QMutex mutex;
    return mutex;
}

TBackupClock& clock()
{
    static TBackupClock c;
    return c;
}

void log(const QString& text)
{
    WriteLog(text);
}

const QString WorkFolderPattern = QStringLiteral(".nvbackup-*");
const QString WorkFolderOwner = QStringLiteral("owner.lock");

// A hidden folder for the work files of one backup or restore, beside the
// files it is for (same file system, so a finished file can be renamed into
// place); removed with everything in it when done. While it is in use the
// lock file inside names the process, so that the folder of a run that was
// killed can be told from one in use (RemoveStaleBackupWorkFolders).
class WorkFolder {
public:
    explicit WorkFolder(const QString& nearFolder)
        : m_dir(QDir(nearFolder).filePath(QStringLiteral(".nvbackup-XXXXXX"))),
          m_owner(m_dir.isValid() ? m_dir.filePath(WorkFolderOwner) : QString())
    {
        m_owner.setStaleLockTime(0);  // held for as long as the run lasts
        if (!m_dir.isValid() || !m_owner.tryLock(0))
            throw EInOutError(QStringLiteral("Cannot make a work folder in \"%1\": %2").arg(nearFolder, m_dir.errorString()));
    }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;  // removed after the lock below is given up
    QLockFile m_owner;
};

std::unique_ptr<WorkFolder> workFolder(const QString& nearFolder)
{
    RemoveStaleBackupWorkFolders(nearFolder);
    return std::make_unique<WorkFolder>(nearFolder);
}

// Renames a finished file over its final name (atomic on one file system).
void moveInto(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw EInOutError(QStringLiteral("Cannot put the backup file \"%1\" in place.").arg(to));
}

// What a rebuild on its own thread has done so far, for the copy that follows it.
class RebuildFollower {
public:
    void ready(qint64 bytes)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ready = bytes;
        }
        m_changed.notify_all();
    }
    void done(std::exception_ptr failure)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            m_failure = std::move(failure);
        }
        m_changed.notify_all();
    }
    // Waits until the first bytes are rebuilt (with whole, until the rebuild
    // ended). False when the rebuild failed.
    bool waitFor(qint64 bytes, bool whole)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done || (!whole && m_ready >= bytes); });
        return !m_failure;
    }
    bool failed()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return bool(m_failure);
    }
    void rethrowFailure()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_ready = 0;
    bool m_done = false;
    std::exception_ptr m_failure;
};

// Whether SQLite reads a database image (its first page there) in pages of
// pageSize and as many as the image holds: the page size of its header, and
// the page count of its header when that is valid, else the image's length.
bool headerAgrees(const QByteArray& image, qint64 pageSize)
{
    const auto byte = [&](int offset) { return quint32(quint8(image[offset])); };
    const auto word = [&](int offset) { return byte(offset) << 24 | byte(offset + 1) << 16 | byte(offset + 2) << 8 | byte(offset + 3); };
    const quint32 rawSize = byte(16) << 8 | byte(17);
    if ((rawSize == 1 ? 65536 : rawSize) != pageSize)
        return false;
    const quint32 counted = word(28);
    return counted == 0 || word(24) != word(92) || counted == image.size() / pageSize;
}

// Opens a rebuilt database held in memory as a read-only database, in place.
// Its header's mark of the WAL journal (bytes 18 and 19) is set back to the
// rollback journal, which is all an in-memory database can read; the live
// database takes its own journal's mark as the backup API copies the pages.
void openImage(SqliteConnection& db, QByteArray& image)
{
    if (image.size() < 100)
        throw EBackupFormat(QStringLiteral("The rebuilt database is too small to be one."));
    char* data = image.data();
    if (data[18] == 2 && data[19] == 2)
        data[18] = data[19] = 1;
    db.openInMemory();
    const int rc = sqlite3_deserialize(db.handle(), "main", reinterpret_cast<unsigned char*>(data), image.size(),
                                       image.size(), SQLITE_DESERIALIZE_READONLY);
    if (rc != SQLITE_OK)
        db.raise(rc, QStringLiteral("Cannot read the rebuilt database"));
}

QString setName(const QString& db, TBackupType type)
{
    return db + (type == btFULL ? QStringLiteral("-Full Database Backup") : QStringLiteral("-Differential Database Backup"));
}

} // namespace BackUp_RestoreSQLServerImpl

int RemoveStaleBackupWorkFolders(const QString& folder)
{
    using namespace BackUp_RestoreSQLServerImpl;
    if (folder.isEmpty())
        return 0;
    int removed = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList({WorkFolderPattern}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QString ownerFile = QDir(entry.filePath()).filePath(WorkFolderOwner);
        // A folder without its lock file is either from before the lock was
        // kept or being made this very moment: only an old one is left over.
        if (!QFileInfo::exists(ownerFile) && entry.lastModified().secsTo(QDateTime::currentDateTime()) < 60)
            continue;
        QLockFile owner(ownerFile);
        owner.setStaleLockTime(0);
        if (!owner.tryLock(0))
            continue;  // a live backup or restore works in it
        owner.unlock();
        if (QDir(entry.filePath()).removeRecursively()) {
            ++removed;
            WriteLog(QStringLiteral("Removed the work folder \"%1\" left by a backup or restore that did not finish.")
                         .arg(entry.filePath()));
        }
    }
    return removed;
}

void RunOnDatabase(const TDatabaseRunner& runner, const std::function<void()>& work)
{
    if (runner)
        runner(work);
    else
        work();
}

TBackupClock SetBackupClock(TBackupClock clock)
{
    QMutexLocker locker(&BackUp_RestoreSQLServerImpl::clockLock());
    TBackupClock previous = BackUp_RestoreSQLServerImpl::clock();
    BackUp_RestoreSQLServerImpl::clock() = std::move(clock);
    return previous;
}

QString BackupText(TBackupText which)
{
    switch (which) {
    case TBackupText::Progress:
        return BiText(QStringLiteral("من فضلك انتظر حتى تتم عملية النسخ الاحتياطى "),
                      QStringLiteral("Please wait until process of backup complete "));
    case TBackupText::OtherDatabase:
        return BiText(QStringLiteral(" يوجد نسخة اخرى بنفس التاريخ تخص قاعدة بيانات اخرىفى نفس المسار سيتم حذفها   "),
                      QStringLiteral("There is another backup file belong to the another database in the same path will be deleted "));
    case TBackupText::ClockSetBack:
        return BiText(QStringLiteral("تم تعديل تاريخ النظام .لعمل نسخة إحتياطية جديدة  سيتم حذف النسخ الاحتياطية فى التواريخ المتقدمة "),
                      QStringLiteral("System date has been changed, To make a new backup every backups with future dates will be deleted"));
    case TBackupText::RestoreProgress:
        return BiText(QStringLiteral("من فضلك الانتظار حتى تتم عملية استرجاع البيانات  "),
                      QStringLiteral("Please wait until process of restore complete "));
    }
    return QString();
}

const TxBiStrings& RestoreDataBaseMessages()
{
    static const TxBiStrings messages{
        {1, QStringLiteral("سيتم اغلاق الاتصال الحالى لاسترجاع البيانات"),
         QStringLiteral("Current connection will be closed to restore database")},
        {2, QStringLiteral("ستقوم باستبدال النسخة الحالية بهذه النسخة"), QStringLiteral("You will restore the current DB with this DB.")},
        {3, QStringLiteral("رقم الشهر غير صحيح ."), QStringLiteral("Invalid month number.")},
        {4, QStringLiteral("رقم السنة غير صحيح."), QStringLiteral("Invalide Year Number.")},
        {5, QStringLiteral("لا يوجد نسخة فى هذا التاريخ ."), QStringLiteral("No backup files at this date.")},
        {6, QStringLiteral("فشل فى عملية الاسترجاع"), QStringLiteral("Restore Failed")},
    };
    return messages;
}

QString BackupFolderOf(const QString& backupPath)
{
    QString folder = backupPath.trimmed();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.isEmpty())
        folder = AppPath + QStringLiteral("BackUp/");
    else if (QDir::isRelativePath(folder))
        folder = AppPath + folder;
    folder = QDir::cleanPath(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString BackupFileNameOf(const QString& folder, const QDate& date)
{
    return folder + ZeroPad(4, date.year()) + ZeroPad(2, date.month()) + QStringLiteral(".bak");
}

bool IsMonthlyBackupName(const QString& name, const QString& extension)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{6}$"));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot == 6 && name.mid(dot + 1) == extension && digits.match(name.left(6)).hasMatch();
}

// ---------------------------------------------------------------------------

BackUpRestoreSQLServer::BackUpRestoreSQLServer(TDatabaseRunner runOnDatabase)
    : m_run(std::move(runOnDatabase))
{
}

bool BackUpRestoreSQLServer::IsSQlFileExist(const QString& FileName)
{
    return QFileInfo(FileName).isFile();
}

QDateTime BackUpRestoreSQLServer::GetSQLServerDate()
{
    TBackupClock c;
    {
        QMutexLocker locker(&BackUp_RestoreSQLServerImpl::clockLock());
        c = BackUp_RestoreSQLServerImpl::clock();
    }
    return c ? c() : QDateTime::currentDateTime();
}

void BackUpRestoreSQLServer::DeleteExtraBackupFiles(int MaxCount, const QString& BackupPath)
{
    Q_UNUSED(MaxCount);
    Q_UNUSED(BackupPath);
}

bool BackUpRestoreSQLServer::SetConfigOption(const QString& Option, const QString& Value)
{
    Q_UNUSED(Option);
    Q_UNUSED(Value);
    return true;
}

void BackUpRestoreSQLServer::DeleteLocalExtraBackupFiles(int MaxCount, const QString& BackupPath, const QString& SearchCri)
{
    // Only "*.ext" patterns are understood, and only names of monthly files
    // match them: the folder is a setting, and a stray "*.bak" of someone
    // else's must survive the pruning (Backup_Retention.h).
    if (!SearchCri.startsWith(QLatin1String("*.")))
        return;
    PruneMonthlyBackups(BackupFolderOf(BackupPath), SearchCri.mid(2), MaxCount, QString(), GetSQLServerDate().date());
}

void BackUpRestoreSQLServer::fail(const QString& text)
{
    ErrorMessage = text;
    BackUp_RestoreSQLServerImpl::log(QStringLiteral("Backup: ") + text);
}

void BackUpRestoreSQLServer::takeSnapshot(Tx11AdoConnection& DBConn, const QString& snapshotFile)
{
    RunOnDatabase(m_run, [&] {
        if (!DBConn.Connected())
            DBConn.Open();
        SqliteConnection target;
        target.open(snapshotFile, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
        // A work file, read once and removed: waiting for the disk buys nothing.
        target.execute(QStringLiteral("PRAGMA synchronous = OFF"));
        // One step: the whole copy reads one consistent state of the database,
        // whatever other connections write meanwhile.
        SqliteBackup::copy(DBConn.Db(), target, -1);
        target.close();
    });
}

std::shared_ptr<const QByteArray> BackUpRestoreSQLServer::takeSnapshotInMemory(Tx11AdoConnection& DBConn)
{
    std::shared_ptr<const QByteArray> bytes;
    RunOnDatabase(m_run, [&] {
        if (!DBConn.Connected())
            DBConn.Open();
        // The database's pages as one read transaction sees them: a consistent
        // state, compared page by page with the full set without a file between.
        sqlite3_int64 size = 0;
        unsigned char* data = sqlite3_serialize(DBConn.Db().handle(), "main", &size, 0);
        if (data) {
            // Read in place; freed with the last reference.
            bytes = std::shared_ptr<const QByteArray>(
                new QByteArray(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size))),
                [data](const QByteArray* b) {
                    delete b;
                    sqlite3_free(data);
                });
        }
    });
    return bytes;
}

bool BackUpRestoreSQLServer::SQLServerDBBackup(const QString& DBName, const QString& BackupFileName,
                                               Tx11AdoConnection& DBConn, TBackupType BackUpType)
{
    return backup(DBName, BackupFileName, DBConn, BackUpType, false);
}

bool BackUpRestoreSQLServer::backup(const QString& DBName, const QString& fileName, Tx11AdoConnection& DBConn,
                                    TBackupType type, bool replaceFile)
{
    using namespace BackUp_RestoreSQLServerImpl;
    ErrorMessage.clear();
    LastSet = TBackupSetInfo();
    LastFile.clear();
    std::unique_ptr<TProgressBarForm> progress(
        TProgressBarForm::CreateProgress(0, QStringLiteral("Please wait until process of backup complete "),
                                         QStringLiteral("من فضلك انتظر حتى تتم عملية النسخ الاحتياطى "), 4));
    progress->IncreaseProgressBar(1);
    try {
        const QFileInfo target(fileName);
        const QString folder = target.absolutePath();
        if (DBName.trimmed().isEmpty())
            throw EDatabaseError(QStringLiteral("No database is named for the backup."));
        // An empty file holds nobody's backups: it is replaced like a missing one.
        const bool exists = target.isFile() && target.size() > 0;
        if (target.exists() && !target.isFile())
            throw EInOutError(QStringLiteral("\"%1\" is not a file.").arg(fileName));

        bool appendToFile = exists && !replaceFile;
        if (appendToFile) {
            BackupContainer::File file;
            file.open(fileName); // a file that is not ours fails here and stays as it is
            const QString owner = file.databaseName();
            if (!owner.isEmpty() && owner.compare(DBName, Qt::CaseInsensitive) != 0) {
                log(QStringLiteral("Backup: \"%1\" holds the backups of the database \"%2\".").arg(fileName, owner));
                if (!Sure(BackupText(TBackupText::OtherDatabase), false)) {
                    fail(QStringLiteral("backup skipped: \"%1\" holds the backups of another database (\"%2\").")
                             .arg(fileName, owner));
                    progress->CloseProgressBar();
                    return false;
                }
                appendToFile = false; // replaced by a new file with a full set
                type = btFULL;
            }
        }
        if (!appendToFile)
            type = btFULL;

        const std::unique_ptr<BackUp_RestoreSQLServerImpl::WorkFolder> work = workFolder(folder);
        const QString snapshot = work->filePath(QStringLiteral("snapshot.db"));
        BackupContainer::File::SetHeader header;
        header.DatabaseName = DBName;
        header.BackupName = setName(DBName, type);
        header.ServerName = QSysInfo::machineHostName();
        header.BackupStartDate = GetSQLServerDate();
        const auto setType = type == btFULL ? BackupContainer::SetType::Full : BackupContainer::SetType::Differential;
        if (appendToFile && setType == BackupContainer::SetType::Differential) {
            // A differential keeps few pages: the database is read in memory and
            // compared there, not copied to a file first (a full copy of it
            // when memory is short).
            const std::shared_ptr<const QByteArray> pages = takeSnapshotInMemory(DBConn);
            if (!pages)
                takeSnapshot(DBConn, snapshot);
            header.BackupFinishDate = GetSQLServerDate();
            BackupContainer::File file;
            file.open(fileName);
            LastSet = pages ? file.append(*pages, setType, header) : file.append(snapshot, setType, header);
        } else if (appendToFile) {
            takeSnapshot(DBConn, snapshot);
            header.BackupFinishDate = GetSQLServerDate();
            BackupContainer::File file;
            file.open(fileName);
            LastSet = file.append(snapshot, setType, header);
        } else {
            takeSnapshot(DBConn, snapshot);
            header.BackupFinishDate = GetSQLServerDate();
            const QString fresh = work->filePath(QStringLiteral("new.bak"));
            {
                BackupContainer::File file;
                file.create(fresh);
                LastSet = file.append(snapshot, setType, header);
            }
            if (exists && !replaceFile) {
                // The question above was answered Yes: the other database's file goes.
                log(QStringLiteral("Backup: replacing \"%1\", which held another database's backups.").arg(fileName));
            }
            moveInto(fresh, fileName);
        }
        LastFile = fileName;
        progress->IncreaseProgressBar(3);
        progress->CloseProgressBar();
        log(QStringLiteral("Backup: set %1 (%2) of \"%3\" written: %4 of %5 pages.")
                .arg(LastSet.Position)
                .arg(LastSet.BackupType == 1 ? QStringLiteral("full") : QStringLiteral("differential"), fileName)
                .arg(LastSet.StoredPages)
                .arg(LastSet.PageCount));
        return true;
    } catch (const EAbort&) {
        fail(QStringLiteral("the backup was stopped."));
    } catch (const Exception& e) {
        fail(e.message());
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
    progress->CloseProgressBar();
    return false;
}

bool BackUpRestoreSQLServer::BackUpSQLDataBase(const QString& DDName, const QString& BackupPath, int& LastBackupDate,
                                               Tx11AdoConnection& DBConn)
{
    ErrorMessage.clear();
    const QDate now = GetSQLServerDate().date();
    const int T = DateToInt(now);
    const int L = LastBackupDate;
    const QString folder = BackupFolderOf(BackupPath);
    const QString fileName = BackupFileNameOf(folder, now);
    const bool F = IsSQlFileExist(fileName);

    if (L == 0 || T > L || (T == L && (!F || Force))) {
        if (!backup(DDName, fileName, DBConn, F ? btDIFF : btFULL, false))
            return false;
        LastBackupDate = T;
        return true;
    }
    if (T == L)
        return true; // made today already

    // T < L: the clock was set back behind the last backup.
    BackUp_RestoreSQLServerImpl::log(
        QStringLiteral("Backup: today (%1) lies before the last backup (%2).").arg(T).arg(L));
    if (!Sure(BackupText(TBackupText::ClockSetBack), false)) {
        fail(QStringLiteral("backup skipped: the date of the computer lies before the last backup (%1).").arg(L));
        return false;
    }
    // The full backup is made first, and the file of the last backup's month
    // goes only after it succeeded.
    const QString lastFile = BackupFileNameOf(folder, IntToDate(L));
    const bool sameFile = QFileInfo(lastFile).absoluteFilePath() == QFileInfo(fileName).absoluteFilePath();
    if (!backup(DDName, fileName, DBConn, btFULL, sameFile))
        return false;
    if (!sameFile && IsSQlFileExist(lastFile) && !QFile::remove(lastFile))
        BackUp_RestoreSQLServerImpl::log(QStringLiteral("Backup: cannot delete \"%1\".").arg(lastFile));
    LastBackupDate = T;
    return true;
}

qint64 BackUpRestoreSQLServer::DefaultRestoreInMemoryLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return qint64(256) << 20;
    return qint64(pages) * pageSize / 4;
}

void BackUpRestoreSQLServer::restoreThroughFile(const QString& fileName, int position, const QString& liveFolder,
                                                Tx11AdoConnection& DBConn)
{
    BackUp_RestoreSQLServerImpl::WorkFolder work(liveFolder);
    const QString rebuilt = work.filePath(QStringLiteral("restore.db"));
    {
        BackupContainer::File file;
        file.open(fileName);
        file.rebuild(position, rebuilt);  // checks the set's SHA-256
    }
    RunOnDatabase(m_run, [&] {
        SqliteConnection source;
        source.open(rebuilt, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        // One step: the live database takes the whole set in one write
        // transaction, or nothing of it.
        SqliteBackup::copy(source, DBConn.Db(), -1);
        source.close();
        DBConn.Refresh();
    });
}

void BackUpRestoreSQLServer::restoreFromMemory(const QString& fileName, int position, qint64 pageSize, QByteArray& image,
                                               Tx11AdoConnection& DBConn)
{
    using namespace BackUp_RestoreSQLServerImpl;
    RebuildFollower rebuilt;
    // The set is rebuilt on a thread of its own while the copy follows it.
    auto rebuilding = std::async(std::launch::async, [&] {
        try {
            BackupContainer::File file;
            file.open(fileName);
            file.rebuildInMemory(position, image, [&](qint64 bytes) { rebuilt.ready(bytes); });
            rebuilt.done(nullptr);
        } catch (...) {
            rebuilt.done(std::current_exception());
        }
    });
    RunOnDatabase(m_run, [&] {
        // The copy runs in steps, each as soon as its pages are rebuilt and
        // checked page by page, all inside one write transaction of the live
        // database. The step that would copy the last page, and so commit,
        // waits for the whole set's SHA-256; a set found damaged stops the copy,
        // which rolls back: the live database is then as it was.
        constexpr int PagesPerStep = 256;
        auto mayGoOn = [&](qint64 copied, qint64 total) {
            const qint64 upTo = std::min(copied + PagesPerStep, total);
            return rebuilt.waitFor(upTo * pageSize, upTo == total);
        };
        // The rebuild tells of its first page only once it found the set's
        // page size and count sound.
        if (!rebuilt.waitFor(1, false))
            return;
        // The steps are counted in the pages SQLite reads the image in: where
        // its header tells other pages than the set's, nothing is copied
        // before the whole set is checked.
        if (!mayGoOn(0, headerAgrees(image, pageSize) ? image.size() / pageSize : 1))
            return;
        SqliteConnection source;
        openImage(source, image);
        try {
            SqliteBackup::copy(source, DBConn.Db(), PagesPerStep,
                               [&](int remaining, int total) { return mayGoOn(qint64(total) - remaining, total); });
        } catch (const EAbort&) {
            if (!rebuilt.failed())
                throw;
            return;
        }
        source.close();
        DBConn.Refresh();
    });
    rebuilding.wait();
    rebuilt.rethrowFailure();
}

void BackUpRestoreSQLServer::shrinkLogAfterRestore(Tx11AdoConnection& DBConn)
{
    // The copy wrote every page of the database into its log: back into the
    // database it goes, and the log is cut to nothing (when a read still holds
    // it, the server's watch does it a few seconds later).
    RunOnDatabase(m_run, [&] {
        if (!DBConn.TruncateWal())
            BackUp_RestoreSQLServerImpl::log(QStringLiteral("Restore: the database's log is truncated once no read holds it."));
    });
}

bool BackUpRestoreSQLServer::RestoreSQLDataBase(const QString& DDName, const QString& BackupFileName, int BackUpPos,
                                                int BackUpType, Tx11AdoConnection& DBConn)
{
    using namespace BackUp_RestoreSQLServerImpl;
    ErrorMessage.clear();
    std::unique_ptr<TProgressBarForm> progress(
        TProgressBarForm::CreateProgress(0, QStringLiteral("Please wait until process of restore complete "),
                                         QStringLiteral("من فضلك الانتظار حتى تتم عملية استرجاع البيانات  "), 4));
    progress->IncreaseProgressBar(1);
    try {
        if (BackUpType != 1 && BackUpType != 5)
            throw EBackupFormat(QStringLiteral("A backup set of type %1 cannot be restored.").arg(BackUpType));
        BackupContainer::File file;
        file.open(BackupFileName);
        const TBackupSetInfo set = file.set(BackUpPos);
        if (set.BackupType != BackUpType)
            throw EBackupFormat(QStringLiteral("The backup set %1 of \"%2\" is of type %3, not %4.")
                                    .arg(BackUpPos)
                                    .arg(BackupFileName)
                                    .arg(set.BackupType)
                                    .arg(BackUpType));
        log(QStringLiteral("Restore: set %1 of \"%2\" (database \"%3\", %4) into the database \"%5\".")
                .arg(BackUpPos)
                .arg(BackupFileName, set.DatabaseName, set.BackupFinishDate, DDName));

        QString liveFolder;
        RunOnDatabase(m_run, [&] {
            if (!DBConn.Connected())
                DBConn.Open();
            liveFolder = QFileInfo(DBConn.Db().fileName()).absolutePath();
        });
        // What runs killed before their end left there goes, whether or not this one needs a work file.
        RemoveStaleBackupWorkFolders(liveFolder);
        QByteArray image;
        if (set.BackupSize <= RestoreInMemoryLimit) {
            try {
                image = QByteArray(qsizetype(set.BackupSize), Qt::Uninitialized);
            } catch (const std::bad_alloc&) {
                image.clear();  // through a work file
            }
        }
        file.close();
        if (!image.isEmpty())
            restoreFromMemory(BackupFileName, BackUpPos, set.PageSize, image, DBConn);
        else
            restoreThroughFile(BackupFileName, BackUpPos, liveFolder, DBConn);
        shrinkLogAfterRestore(DBConn);
        progress->IncreaseProgressBar(3);
        progress->CloseProgressBar();
        log(QStringLiteral("Restore: done."));
        return true;
    } catch (const Exception& e) {
        ErrorMessage = e.message();
    } catch (const std::exception& e) {
        ErrorMessage = QString::fromLocal8Bit(e.what());
    }
    log(QStringLiteral("Restore failed: ") + ErrorMessage);
    progress->CloseProgressBar();
    return false;
}

// ---------------------------------------------------------------------------

namespace BackUp_RestoreSQLServerImpl {

// The settings the backup needs, loaded on the database thread.
TAppSetupDataRec loadSettings(Tx11AdoConnection& Conn, const TDatabaseRunner& run)
{
    RunOnDatabase(run, [&] { LoadServerSettings(Conn, 0, 0); });
    return SetupDataSnapshot();
}

void saveLastDate(Tx11AdoConnection& Conn, const TDatabaseRunner& run, int date)
{
    try {
        RunOnDatabase(run, [&] { Conn.SaveSetting(5, QStringLiteral("BackupLastDate"), date); });
        QMutexLocker locker(&SetupDataLock());
        SetupData().BackupLastDate = date;
    } catch (const Exception& e) {
        log(QStringLiteral("Backup: cannot record the date of the backup: ") + e.message());
    }
}

// After a backup into written: the monthly ".bak" and ".zip" files, each
// counted apart, the file just written kept whatever the others say.
QStringList prune(const TAppSetupDataRec& setup, const QString& written)
{
    const QString folder = BackupFolderOf(setup.BackupPath);
    const QDate today = BackUpRestoreSQLServer::GetSQLServerDate().date();
    QStringList deleted;
    for (const QString& extension : {QStringLiteral("bak"), QStringLiteral("zip")})
        deleted << PruneMonthlyBackups(folder, extension, setup.BackupCount, written, today).deleted;
    // Files an earlier version left readable to every user.
    RestrictServerFiles(QString(), folder);
    return deleted;
}

} // namespace BackUp_RestoreSQLServerImpl

TStartupBackup RunStartupBackup(Tx11AdoConnection& Conn, const TDatabaseRunner& run, QString* error)
{
    using namespace BackUp_RestoreSQLServerImpl;
    auto failed = [&](const QString& text) {
        if (error)
            *error = text;
        return TStartupBackup::Failed;
    };
    try {
        const TAppSetupDataRec setup = loadSettings(Conn, run);
        // What a backup or restore killed before its end left behind, whether
        // or not a backup is due now.
        QString dataFolder;
        RunOnDatabase(run, [&] {
            if (Conn.Connected())
                dataFolder = QFileInfo(Conn.Db().fileName()).absolutePath();
        });
        RemoveStaleBackupWorkFolders(dataFolder);
        RemoveStaleBackupWorkFolders(BackupFolderOf(setup.BackupPath));
        if (!setup.DoBackup)
            return TStartupBackup::Off;
        const QString folder = BackupFolderOf(setup.BackupPath);
        if (!QDir().mkpath(folder)) {
            log(QStringLiteral("Backup: cannot create the backup folder \"%1\".").arg(folder));
            return failed(QStringLiteral("Cannot create the backup folder \"%1\".").arg(folder));
        }
        if (setup.BackupLastDate == DateToInt(BackUpRestoreSQLServer::GetSQLServerDate().date()))
            return TStartupBackup::DoneToday;
        const TConnectionSection connection = ReadConnectionSection();
        if (!connection.configured)
            return TStartupBackup::NoDatabase;
        BackUpRestoreSQLServer backup(run);
        int last = setup.BackupLastDate;
        if (!backup.BackUpSQLDataBase(connection.dataSource, folder, last, Conn))
            return failed(backup.ErrorMessage);
        saveLastDate(Conn, run, last);
        prune(setup, backup.LastFile);
        return TStartupBackup::Made;
    } catch (const Exception& e) {
        log(QStringLiteral("Backup: ") + e.message());
        return failed(e.message());
    }
}

TBackupSetInfo BackupNow(Tx11AdoConnection& Conn, const TDatabaseRunner& run, QString* fileName, QStringList* deleted)
{
    using namespace BackUp_RestoreSQLServerImpl;
    const TConnectionSection connection = ReadConnectionSection();
    if (!connection.configured || connection.dataSource.trimmed().isEmpty())
        throw EDatabaseError(NoDatabaseSelectedMessage());
    const TAppSetupDataRec setup = loadSettings(Conn, run);
    const QString folder = BackupFolderOf(setup.BackupPath);
    if (!QDir().mkpath(folder))
        throw EInOutError(QStringLiteral("Cannot create the backup folder \"%1\".").arg(folder));
    BackUpRestoreSQLServer backup(run);
    backup.Force = true;
    int last = setup.BackupLastDate;
    if (!backup.BackUpSQLDataBase(connection.dataSource, folder, last, Conn))
        throw Exception(backup.ErrorMessage);
    saveLastDate(Conn, run, last);
    const QStringList pruned = prune(setup, backup.LastFile);
    if (fileName)
        *fileName = backup.LastFile;
    if (deleted)
        *deleted = pruned;
    return backup.LastSet;
}

QList<TBackupSetInfo> ListBackupSets(const QString& fileName)
{
    BackupContainer::File file;
    file.open(fileName);
    return file.sets();
}
