#include "BackUp_RestoreSQLServer.h"
#include "Server_Locks.h"

#include "Backup_Compared.h"
#include "Backup_WrittenPages.h"

#include "Archive_New.h"
#include "Backup_Retention.h"
#include "Server_Files.h"
#include "Server_Locks.h"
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
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
            throw EInOutError(QStringLiteral("Cannot make a work folder in \"%1\": %2%3")
                                  .arg(nearFolder, m_dir.errorString(), readOnlyHint(nearFolder)));
    }
    // A folder on a file system mounted read-only, which is what the services' sandbox makes of every folder
    // outside the server's home: how to open it to them.
    static QString readOnlyHint(const QString& folder)
    {
        if (::access(QFile::encodeName(folder).constData(), W_OK) == 0 || errno != EROFS)
            return QString();
        return QStringLiteral(". The services norvanta and norvanta-backup may write only to their home; another "
                              "backup folder needs a drop-in for each (systemctl edit norvanta, systemctl edit "
                              "norvanta-backup) with the lines [Service] and ReadWritePaths=%1").arg(folder);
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

namespace BackUp_RestoreSQLServerImpl {

// Databases made by earlier versions hold their home's backup folder as an
// absolute path ("/var/lib/norvanta/BackUp/"). Copied to another home, or
// named by another home's ini, such a database would send that home's
// backups into the first home's folder, and make it again where it was
// deleted. The folder "BackUp" of a server's home (one with a Data folder,
// an ini or a log of the server) or of a folder that no longer exists is
// taken for what it was made as: the backup folder of the home at hand.
bool isAnotherHomesBackupFolder(const QString& folder)
{
    if (QDir::isRelativePath(folder))
        return false;
    const QString clean = QDir::cleanPath(folder);
    if (QFileInfo(clean).fileName() != QLatin1String("BackUp"))
        return false;
    const QDir parent = QFileInfo(clean).dir();
    if (QDir::cleanPath(parent.absolutePath()) == QDir::cleanPath(AppPath))
        return false;  // this home's own: the same folder either way
    if (!parent.exists())
        return true;
    for (const QString& mark : {QStringLiteral("Data"), QStringLiteral("NorvantaSvr.ini"), QStringLiteral("NorvantaSvr.LOG")})
        if (QFileInfo::exists(parent.filePath(mark)))
            return true;
    return false;
}

} // namespace BackUp_RestoreSQLServerImpl

QString BackupFolderOf(const QString& backupPath)
{
    QString folder = backupPath.trimmed();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (BackUp_RestoreSQLServerImpl::isAnotherHomesBackupFolder(folder))
        folder.clear();
    return FolderBelowHome(folder, QStringLiteral("BackUp/"));
}

void MakeBackupFolder(const QString& folder)
{
    // Below the home the path is made as needed; elsewhere only the last
    // level, so that a folder whose disk is not mounted, or whose parent
    // was removed, is not made again somewhere it was never meant to be.
    const QString clean = QDir::cleanPath(folder);
    const QString home = QDir::cleanPath(AppPath);
    const bool belowHome = clean == home || clean.startsWith(home + QLatin1Char('/'));
    if (QFileInfo(clean).isDir())
        return;
    if (!belowHome && !QFileInfo(clean).dir().exists())
        throw EInOutError(QStringLiteral("The backup folder \"%1\" cannot be made: \"%2\" does not exist (setting "
                                         "BackupPath; a relative path lies in the server's home).")
                              .arg(folder, QFileInfo(clean).dir().path()));
    if (!QDir().mkpath(clean))
        throw EInOutError(QStringLiteral("Cannot create the backup folder \"%1\".").arg(folder));
}

void RefuseBackupOfAnotherHomesDatabase(const QString& databaseFile)
{
    if (databaseFile.isEmpty())
        return;
    const TLockHolder holder = TDatabaseLock::Holder(databaseFile);
    if (!holder.held || holder.isThisProcess())
        return;
    if (holder.role == QLatin1String("log"))
        RefuseForeignLogHolder(databaseFile);
    const QString who = holder.home.isEmpty() ? holder.process() : QStringLiteral("%1, home %2").arg(holder.process(), holder.home);
    if (holder.role == QLatin1String("restoring"))
        throw EDatabaseInUse(QStringLiteral("A restore (NorvantaSvr --restore, %1) is running on the database %2: no "
                                            "backup is made now; try again once it has ended.").arg(who, databaseFile));
    if (holder.worksOn(AppPath))
        return;
    throw EDatabaseInUse(QStringLiteral("The database %1 is served by NorvantaSvr (%2): its backups are made from that "
                                        "home (its nightly backup, or NorvantaSvr --home %3 --backup-now as that "
                                        "home's user), which keeps their date and the record of written pages. "
                                        "Nothing was written.")
                             .arg(databaseFile, who, holder.home.isEmpty() ? QStringLiteral("DIR") : holder.home));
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


namespace BackUp_RestoreSQLServerImpl {

// After a set was written into written (the month's file, or the new file
// that takes its name): the record of written pages goes on from the file's
// latest full set, holding the pages that still differ from it.
void carryRecordOn(const WrittenPages::Record& mark, const QString& written, const QString& fileName,
                   const TBackupSetInfo& set)
{
    BackupContainer::File file;
    file.open(written);
    const bool isFull = set.BackupType == 1;
    const TBackupSetInfo full = isFull ? set : file.set(set.BasePosition ? set.BasePosition : set.Position);
    const std::vector<quint32> differing = isFull ? std::vector<quint32>() : file.storedPages(set.Position);
    WrittenPages::Continue(mark, {QFileInfo(fileName).absoluteFilePath(), full.Position, full.Sha256}, differing,
                           isFull || set.BasePosition != 0);
}

// What a failed backup says: a full disk under the backup files (databases of
// their own) is the backup folder's, not the database's.
QString failureText(const SqliteError& e, const QString& fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (e.primaryCode() != SQLITE_FULL || !e.message().contains(folder + QLatin1Char('/')))
        return e.message();
    const qsizetype open = e.message().lastIndexOf(QLatin1Char('('));
    return QStringLiteral("The disk of the backup folder %1 is full: no backup set was written, and the backup "
                          "files are as they were (%2). Make room there (fewer monthly files: setting "
                          "BackupCount), or name a folder on another disk (setting BackupPath).")
        .arg(folder, open >= 0 ? e.message().mid(open + 1).chopped(e.message().endsWith(QLatin1String(").")) ? 2 : 1)
                               : e.message());
}

} // namespace BackUp_RestoreSQLServerImpl

bool BackUpRestoreSQLServer::SQLServerDBBackup(const QString& DBName, const QString& BackupFileName,
                                               Tx11AdoConnection& DBConn, TBackupType BackUpType)
{
    return backup(DBName, BackupFileName, DBConn, BackUpType);
}


bool BackUpRestoreSQLServer::backup(const QString& DBName, const QString& fileName, Tx11AdoConnection& DBConn,
                                    TBackupType type)
{
    using namespace BackUp_RestoreSQLServerImpl;
    ErrorMessage.clear();
    LastSet = TBackupSetInfo();
    LastFile.clear();
    EveryPageCompared.clear();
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

        bool appendToFile = exists;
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
            }
        }
        if (!appendToFile)
            type = btFULL;

        // What runs killed before their end left there goes, whether or not this one needs a work folder.
        RemoveStaleBackupWorkFolders(folder);
        std::unique_ptr<BackUp_RestoreSQLServerImpl::WorkFolder> work;
        const std::function<QString()> snapshotFile = [&] {
            if (!work)
                work = workFolder(folder);
            return work->filePath(QStringLiteral("snapshot.db"));
        };
        BackupContainer::File::SetHeader header;
        header.DatabaseName = DBName;
        header.BackupName = setName(DBName, type);
        header.ServerName = QSysInfo::machineHostName();
        header.BackupStartDate = GetSQLServerDate();
        // The pages written since the mark of the set's read are recorded anew
        // from then; once the set is in its file the record goes on from the
        // file's latest full set (or, should the backup fail, as it was).
        std::optional<WrittenPages::Record> mark;
        QString newFile = fileName;
        try {
            if (!appendToFile) {
                snapshotFile();
                newFile = work->filePath(QStringLiteral("new.bak"));
                LastSet = fullSet(DBConn, newFile, true, snapshotFile, header, mark);
            } else if (type == btFULL) {
                LastSet = fullSet(DBConn, fileName, false, snapshotFile, header, mark);
            } else {
                LastSet = differentialSet(DBConn, fileName, snapshotFile, header, mark);
            }
            carryRecordOn(*mark, newFile, fileName, LastSet);
            mark.reset();
        } catch (...) {
            if (mark)
                WrittenPages::Continue(*mark, mark->base, mark->pages, mark->trusted);
            throw;
        }
        if (!appendToFile) {
            if (exists) {
                // The question above was answered Yes: the other database's file goes.
                log(QStringLiteral("Backup: replacing \"%1\", which held another database's backups.").arg(fileName));
            }
            moveInto(newFile, fileName);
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
    } catch (const SqliteError& e) {
        fail(failureText(e, fileName));
    } catch (const Exception& e) {
        fail(e.message());
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
    progress->CloseProgressBar();
    return false;
}

namespace BackUp_RestoreSQLServerImpl {

// A month's file whose latest full set is dated after today was begun while
// the computer's clock was ahead: its differentials would build on a set of
// another month's data. It is kept under a name of its own, which no pruning
// touches ("202703-clock-ahead.bak"), and true is answered: the month begins
// its own file. A file that is not ours, or that cannot be read, stays.
bool setAsideIfBegunAhead(const QString& fileName, const QDate& today, QString& keptAs)
{
    QDate fullDate;
    try {
        if (!BackupContainer::IsContainer(fileName))
            return false;
        BackupContainer::File file;
        file.open(fileName);
        const std::optional<TBackupSetInfo> full = file.latestFullSet();
        if (!full)
            return false;
        fullDate = QDateTime::fromString(full->BackupFinishDate, QStringLiteral("yyyy-MM-dd hh:mm:ss")).date();
    } catch (const Exception&) {
        return false;  // the backup itself says what is wrong with the file
    }
    if (!fullDate.isValid() || fullDate <= today)
        return false;
    const QFileInfo info(fileName);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-clock-ahead");
    QString target = stem + QStringLiteral(".bak");
    for (int n = 2; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++n)
        target = stem + QStringLiteral("-%1.bak").arg(n);
    if (std::rename(QFile::encodeName(fileName).constData(), QFile::encodeName(target).constData()) != 0)
        throw EInOutError(QStringLiteral("\"%1\" was begun while the computer's clock was ahead (its full set is dated "
                                         "%2) and cannot be kept under another name (%3): no backup is made into it.")
                              .arg(fileName, fullDate.toString(Qt::ISODate), QString::fromLocal8Bit(strerror(errno))));
    keptAs = target;
    log(QStringLiteral("Backup: \"%1\" was begun while the computer's clock was ahead: its full set is dated %2, after "
                       "today (%3). It is kept as \"%4\" (no pruning deletes it; delete it when it is not needed), and "
                       "this month's backups begin a file of their own.")
            .arg(fileName, fullDate.toString(Qt::ISODate), today.toString(Qt::ISODate), target));
    return true;
}

} // namespace BackUp_RestoreSQLServerImpl

bool BackUpRestoreSQLServer::BackUpSQLDataBase(const QString& DDName, const QString& BackupPath, int& LastBackupDate,
                                               Tx11AdoConnection& DBConn)
{
    ErrorMessage.clear();
    const QDate now = GetSQLServerDate().date();
    const int T = DateToInt(now);
    const int L = LastBackupDate;
    const QString folder = BackupFolderOf(BackupPath);
    const QString fileName = BackupFileNameOf(folder, now);
    bool F = IsSQlFileExist(fileName);
    InSequence = true;
    SetAside.clear();

    if (T == L && F && !Force)
        return true; // made today already
    // A month more than one month after the newest set before it: the clock
    // may be ahead (or the server was off for months). The set is made, but
    // nothing is deleted on the word of that clock; the next backup in
    // sequence prunes.
    const QDate newestBefore = NewestMonthlySet(folder, QStringLiteral("bak"), now);
    InSequence = BackupInSequence(newestBefore, now);
    if (!InSequence)
        BackUp_RestoreSQLServerImpl::log(
            QStringLiteral("Backup: today (%1) lies more than a month after the newest backup set (%2): the computer's "
                           "clock may be ahead. No backup file is deleted by this backup; the next one in sequence "
                           "keeps the BackupCount newest monthly files.")
                .arg(now.toString(Qt::ISODate), newestBefore.toString(Qt::ISODate)));
    if (F) {
        try {
            F = !BackUp_RestoreSQLServerImpl::setAsideIfBegunAhead(fileName, now, SetAside);
        } catch (const Exception& e) {
            fail(e.message());
            return false;
        }
    }
    if (T < L) {
        // The clock was ahead at the last backup (no battery, no time server
        // yet), or is behind now. Backups go on into today's month's file;
        // the sets dated ahead stay (the pruning never counts them), and
        // nobody is asked: deleting backups on the word of a clock that was
        // wrong once could take the month's real ones with them.
        const QString lastFile = BackupFileNameOf(folder, IntToDate(L));
        BackUp_RestoreSQLServerImpl::log(
            QStringLiteral("Backup: today (%1) lies before the last backup (%2): the computer's clock was ahead then, "
                           "or is behind now. %3; this backup goes into \"%4\".")
                .arg(now.toString(Qt::ISODate), IntToDate(L).toString(Qt::ISODate),
                     IsSQlFileExist(lastFile) ? QStringLiteral("The set of %1 in \"%2\" is kept")
                                                    .arg(IntToDate(L).toString(Qt::ISODate), lastFile)
                                              : QStringLiteral("Its file \"%1\" is no longer there").arg(lastFile),
                     fileName));
    }
    if (!backup(DDName, fileName, DBConn, F ? btDIFF : btFULL))
        return false;
    LastBackupDate = T;
    return true;
}

namespace BackUp_RestoreSQLServerImpl {

void syncFile(const QString& name)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        throw EInOutError(QStringLiteral("Cannot write the file \"%1\" to the disk: %2").arg(name, QString::fromLocal8Bit(strerror(errno))));
}

// The rebuilt database as the live one stands: in WAL mode (the mark in its
// header; the main connection always opens it so), with the live file's
// owner and mode, and on the disk. False when it cannot take the live file's
// place: the live file is a link, or its owner cannot be given.
bool readyToReplace(const QString& rebuilt, const QString& live)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(live).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return false;
    const int fd = ::open(QFile::encodeName(rebuilt).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw EInOutError(QStringLiteral("Cannot open the file \"%1\": %2").arg(rebuilt, QString::fromLocal8Bit(strerror(errno))));
    const char wal[2] = {2, 2};
    bool ok = ::pwrite(fd, wal, 2, 18) == 2;
    struct stat mine {};
    ok = ok && ::fstat(fd, &mine) == 0;
    const bool owned = ok && (mine.st_uid == st.st_uid && mine.st_gid == st.st_gid ? true : ::fchown(fd, st.st_uid, st.st_gid) == 0);
    ok = ok && ::fchmod(fd, st.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok)
        throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(rebuilt, QString::fromLocal8Bit(strerror(error))));
    return owned;
}

// The live database's file: that of the open connection, or the one it is
// to open.
QString liveFileOf(Tx11AdoConnection& DBConn)
{
    return DBConn.Connected() ? DBConn.Db().fileName() : QFileInfo(DBConn.FileName()).absoluteFilePath();
}

bool exists(const QString& name)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0;
}

} // namespace BackUp_RestoreSQLServerImpl

void BackUpRestoreSQLServer::restoreThroughFile(const QString& fileName, int position, const QString& liveFolder,
                                                Tx11AdoConnection& DBConn)
{
    using namespace BackUp_RestoreSQLServerImpl;
    WorkFolder work(liveFolder);
    const QString rebuilt = work.filePath(QStringLiteral("restore.db"));
    {
        BackupContainer::File file;
        file.open(fileName);
        file.rebuild(position, rebuilt);  // checks every page and the set's hash
    }
    if (BeforeTakingPlace)
        BeforeTakingPlace();
    QString live;
    RunOnDatabase(m_run, [&] { live = liveFileOf(DBConn); });
    const bool mayReplace = readyToReplace(rebuilt, live);

    // The checked set takes the live file's place in one rename, once nothing
    // has the live file open: SQLite then has put the whole WAL into it and
    // removed the log, and the rename either happened or did not, also across
    // a crash. Otherwise (a program still has the database open, the file is a
    // link, its owner cannot be given) the set is copied into the open
    // database with the online backup API in one write transaction.
    bool closed = false;
    if (mayReplace) {
        RunOnDatabase(m_run, [&] { DBConn.Close(); });
        closed = !CloseOtherConnections || CloseOtherConnections();
    }
    RunOnDatabase(m_run, [&] {
        // A read-only connection that closes last leaves the WAL: the main
        // connection, alone now, puts it into the file as it closes.
        if (mayReplace && closed && exists(live + QStringLiteral("-wal"))) {
            DBConn.Open();
            DBConn.Close();
        }
        if (mayReplace && closed && !exists(live + QStringLiteral("-wal")) && !exists(live + QStringLiteral("-journal"))) {
            // The lock that says who has the database is on the file itself:
            // the restored file holds it before it takes the name.
            CarryDatabaseLock(live, rebuilt);
            if (std::rename(QFile::encodeName(rebuilt).constData(), QFile::encodeName(live).constData()) != 0) {
                const int error = errno;
                DBConn.Open();
                throw EInOutError(QStringLiteral("Cannot put the restored database in place of \"%1\": %2")
                                      .arg(live, QString::fromLocal8Bit(strerror(error))));
            }
            // The new name on the disk too (a failure here is a failure of the
            // disk; the database is the restored one either way).
            syncFile(QFileInfo(live).absolutePath());
            Replaced = true;
            DBConn.Open();
            DBConn.Refresh();
            return;
        }
        if (!DBConn.Connected())
            DBConn.Open();
        SqliteConnection source;
        source.open(rebuilt, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        // One step: the live database takes the whole set in one write
        // transaction, or nothing of it.
        SqliteBackup::copy(source, DBConn.Db(), -1);
        source.close();
        WrittenPages::Distrust(live, QStringLiteral("the database was restored"));
        DBConn.Refresh();
    });
}

void BackUpRestoreSQLServer::shrinkLogAfterRestore(Tx11AdoConnection& DBConn)
{
    // A copy wrote every page of the database into its log (a restored file
    // put in place has the little its reopening wrote): back into the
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
    Replaced = false;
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
            if (!DBConn.Connected() && DBConn.FileName().isEmpty())
                DBConn.Open();
            liveFolder = QFileInfo(liveFileOf(DBConn)).absolutePath();
        });
        // What runs killed before their end left there goes, whether or not this one needs a work file.
        RemoveStaleBackupWorkFolders(liveFolder);
        file.close();
        restoreThroughFile(BackupFileName, BackUpPos, liveFolder, DBConn);
        shrinkLogAfterRestore(DBConn);
        progress->IncreaseProgressBar(3);
        progress->CloseProgressBar();
        log(Replaced ? QStringLiteral("Restore: done; the restored file took the database's place.")
                     : QStringLiteral("Restore: done; the set was copied into the database, which was still open elsewhere."));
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
// Nothing is deleted after a backup out of sequence (BackUpSQLDataBase).
QStringList prune(const TAppSetupDataRec& setup, const QString& folder, const QString& written, bool inSequence)
{
    const QDate today = BackUpRestoreSQLServer::GetSQLServerDate().date();
    QStringList deleted;
    if (inSequence)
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
        MakeBackupFolder(folder);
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
        prune(setup, folder, backup.LastFile, backup.InSequence);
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
    QString databaseFile;
    RunOnDatabase(run, [&] { databaseFile = Conn.FileName(); });
    RefuseBackupOfAnotherHomesDatabase(databaseFile);
    const TAppSetupDataRec setup = loadSettings(Conn, run);
    const QString folder = BackupFolderOf(setup.BackupPath);
    MakeBackupFolder(folder);
    BackUpRestoreSQLServer backup(run);
    backup.Force = true;
    int last = setup.BackupLastDate;
    if (!backup.BackUpSQLDataBase(connection.dataSource, folder, last, Conn))
        throw Exception(backup.ErrorMessage);
    saveLastDate(Conn, run, last);
    const QStringList pruned = prune(setup, folder, backup.LastFile, backup.InSequence);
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
