#include "Backup_CommandLine.h"

#include "Archive_New.h"
#include "BackUp_RestoreSQLServer.h"
#include "Server_Locks.h"
#include "Server_Restore.h"
#include "Backup_WrittenPages.h"
#include "SqliteConnection.h"
#include "T11_AdoDB.h"
#include "T11_BiStrings.h"
#include "T11_Routines.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <future>

namespace Backup_CommandLineImpl {

// Opens the selected database; throws when there is none.
void openDatabase(Tx11AdoConnection& Conn)
{
    const QString file = ConfiguredDatabaseFile();
    if (file.isEmpty())
        throw EDatabaseError(NoDatabaseSelectedMessage());
    Conn.SetFileName(file);
    Conn.Open();
}

// A path as given, or a month "YYYYMM" (".bak" may follow) in the backup folder.
QString resolveFile(const QString& given)
{
    static const QRegularExpression month(QStringLiteral("^[0-9]{6}(\\.bak)?$"));
    if (QFileInfo::exists(given) || !month.match(given).hasMatch())
        return given;
    Tx11AdoConnection Conn;
    openDatabase(Conn);
    const QString path = Conn.ReadSetting(4, QStringLiteral("BackUp/")).toString();
    return BackupFolderOf(path) + given.left(6) + QStringLiteral(".bak");
}

QString typeName(int type)
{
    return type == 1 ? QStringLiteral("full") : type == 5 ? QStringLiteral("differential") : QString::number(type);
}

template <typename Work>
int run(QTextStream& err, Work work)
{
    try {
        work();
        return 0;
    } catch (const Exception& e) {
        err << e.message() << '\n';
    } catch (const std::exception& e) {
        err << QString::fromLocal8Bit(e.what()) << '\n';
    }
    return 1;
}

} // namespace Backup_CommandLineImpl

int RunBackupNowCommand(QTextStream& out, QTextStream& err)
{
    return Backup_CommandLineImpl::run(err, [&] {
        // Before the database is opened: from a home that does not serve it,
        // nothing may be written into it.
        RefuseBackupOfAnotherHomesDatabase(ConfiguredDatabaseFile());
        Tx11AdoConnection Conn;
        Backup_CommandLineImpl::openDatabase(Conn);
        QString file;
        QStringList deleted;
        const TBackupSetInfo set = BackupNow(Conn, {}, &file, &deleted);
        out << QStringLiteral("%1: set %2 (%3), %4 of %5 pages stored\n")
                   .arg(file)
                   .arg(set.Position)
                   .arg(Backup_CommandLineImpl::typeName(set.BackupType))
                   .arg(set.StoredPages)
                   .arg(set.PageCount);
        // The service's journal holds what a command prints: every deletion is seen there.
        for (const QString& old : deleted)
            out << QStringLiteral("Deleted the old backup file %1 (setting BackupCount).\n").arg(old);
    });
}

int RunListBackupsCommand(const QString& file, QTextStream& out, QTextStream& err)
{
    return Backup_CommandLineImpl::run(err, [&] {
        const QString name = Backup_CommandLineImpl::resolveFile(file);
        const QList<TBackupSetInfo> sets = ListBackupSets(name);
        out << "Position\tBackupType\tDatabaseName\tBackupName\tBackupStartDate\tBackupFinishDate\tBackupSize\n";
        for (const TBackupSetInfo& s : sets)
            out << s.Position << '\t' << s.BackupType << '\t' << s.DatabaseName << '\t' << s.BackupName << '\t'
                << s.BackupStartDate << '\t' << s.BackupFinishDate << '\t' << s.BackupSize << '\n';
    });
}

int RunRestoreCommand(const QString& file, int set, QTextStream& out, QTextStream& err)
{
    return Backup_CommandLineImpl::run(err, [&] {
        // Never beside a server that serves this home or the database (from
        // another home whose ini names the same folder): its workstations
        // would go on saving onto the restored data, unaware.
        const TServingLock lock(TServingLock::Role::Restoring);
        const QString database = ConfiguredDatabaseFile();
        if (database.isEmpty())
            throw EDatabaseError(NoDatabaseSelectedMessage());
        const TDatabaseLock databaseLock(database, TDatabaseLock::Role::Restoring);
        const QString name = Backup_CommandLineImpl::resolveFile(file);
        TBackupSetInfo info;
        for (const TBackupSetInfo& s : ListBackupSets(name))
            if (s.Position == set)
                info = s;
        const int type = info.BackupType;
        if (type == 0)
            throw EConvertError(QStringLiteral("\"%1\" holds no backup set %2.").arg(name).arg(set));
        // The rows as they were are counted on a connection of their own while
        // the set is rebuilt, which needs nothing of the live database; the
        // server's connection (its triggers installed as it opens) opens once,
        // on the restored file.
        SqliteConnection::prepareLibrary();
        WrittenPages::Track(database);
        SqliteConnection counter;
        counter.open(database);
        std::future<QList<QPair<QString, qint64>>> counted = std::async(std::launch::async, [&counter] {
            counter.bindToCurrentThread();
            const QList<QPair<QString, qint64>> rows = CountRows(counter);
            counter.close();
            return rows;
        });
        BackUpRestoreSQLServer restore;
        // Done, and the connection closed, before the live file is touched.
        restore.BeforeTakingPlace = [&counted] { counted.wait(); };
        Tx11AdoConnection Conn;
        Conn.SetFileName(database);
        const bool restored = restore.RestoreSQLDataBase(ReadConnectionSection().dataSource, name, set, type, Conn);
        const QList<QPair<QString, qint64>> before = counted.get();
        if (!restored)
            throw Exception(RestoreDataBaseMessages().GetStr(6) + QStringLiteral(": ") + restore.ErrorMessage);
        const QString by = RestoreOperator(QStringLiteral("NorvantaSvr --restore"));
        const QString lost = RestoreLossText(before, CountRows(Conn));
        try {
            WriteRestoreStamp(Conn.FileName(), info, name, by);
        } catch (const Exception& e) {
            err << e.message() << " Workstations will not be told that the data went back.\n";
        }
        WriteLog(QStringLiteral("Restore: %1 restored set %2 of \"%3\": the database is as it was at %4. Rows: %5. "
                                "Workstations are told when they next log in.")
                     .arg(by)
                     .arg(set)
                     .arg(name, info.BackupFinishDate, lost));
        out << QStringLiteral("%1: set %2 (%3) restored into %4\n")
                   .arg(name)
                   .arg(set)
                   .arg(Backup_CommandLineImpl::typeName(type), Conn.FileName());
        out << QStringLiteral("The database is as it was at %1 (%2).\n").arg(info.BackupFinishDate, lost);
    });
}
