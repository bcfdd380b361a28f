// The restore as the serving server does it (Server_Restore.h): it logs every
// session out, keeps logins waiting and serves the new stamp, so it sits with
// the container and the sessions, above the restore itself.

#include "Server_Restore.h"

#include "Archive_New.h"
#include "BackUp_RestoreSQLServer.h"
#include "DB_Upgrade.h"
#include "Data_Module.h"
#include "Errors.h"
#include "RpcDispatcher.h"
#include "Server_Container.h"
#include "Server_Presenter.h"
#include "Server_Session.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QDateTime>

bool RestoreWhileServing(TServerContainer& container, const QString& backupFile, const TBackupSetInfo& set,
                         const QString& by, QString* error, bool keepClosed)
{
    TServerContext& context = container.Context();
    TDM& dm = container.DM();
    // First the flag, then the logging out: a login either sees the flag or
    // is logged out with the others (TServerSession::SetLoggedIn).
    context.Restoring = true;
    const int loggedOut = container.Server().signOutAll();
    WriteLog(QStringLiteral("Restore: set %1 (%2) of \"%3\" asked for by %4; %5 session(s) logged out, logins wait "
                            "until the restore has ended.")
                 .arg(set.Position)
                 .arg(set.BackupFinishDate, backupFile, by)
                 .arg(loggedOut));
    QList<QPair<QString, qint64>> before;
    QString databaseFile;
    try {
        container.RunOnDatabaseThread([&] {
            if (!dm.Conn.Connected())
                dm.Conn.Open();
            databaseFile = dm.Conn.FileName();
            before = CountRows(dm.Conn);
        });
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("Restore: the rows before it could not be counted: ") + e.message());
    }
    BackUpRestoreSQLServer restore([&container](const std::function<void()>& work) { container.RunOnDatabaseThread(work); });
    // The readers let go of the database, so that the restored file can take
    // its place (else the set is copied into it).
    restore.CloseOtherConnections = [&container] { return container.FollowMainConnectionNow(5000); };
    if (!restore.RestoreSQLDataBase(ReadConnectionSection().dataSource, backupFile, set.Position, set.BackupType, dm.Conn)) {
        if (error)
            *error = restore.ErrorMessage;
        context.Restoring = false;
        return false;
    }
    if (databaseFile.isEmpty())
        databaseFile = ConfiguredDatabaseFile();
    // A set of an older database is brought to this server's schema and version as a start brings an
    // older database: the sessions after the restore need what this server's code expects.
    try {
        container.RunOnDatabaseThread([&] { RunDatabaseUpgrade(dm.Conn); });
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("Restore: the restored database could not be brought to this server's version: ")
                 + e.message());
    }
    TRestoreStamp stamp;
    try {
        stamp = WriteRestoreStamp(databaseFile, set, backupFile, by);
    } catch (const Exception& e) {
        // The workstations of this run are still told; a later start is not.
        WriteLog(QStringLiteral("Restore: ") + e.message());
        stamp.Stamp = QStringLiteral("unsaved-%1").arg(QDateTime::currentMSecsSinceEpoch());
        stamp.RestoredAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        stamp.Set = set.Position;
        stamp.SetFinished = set.BackupFinishDate;
        stamp.File = backupFile;
        stamp.By = by;
    }
    context.SetRestoreStamp(stamp.toJson());
    QList<QPair<QString, qint64>> after;
    try {
        container.RunOnDatabaseThread([&] { after = CountRows(dm.Conn); });
    } catch (const Exception&) {
    }
    WriteLog(QStringLiteral("Restore: %1 restored set %2 of \"%3\": the database is as it was at %4. Rows: %5. What was "
                            "saved after %4 is gone, and numbers handed out since will be handed out again; the "
                            "workstations are told when they log in again.")
                 .arg(by)
                 .arg(set.Position)
                 .arg(backupFile, set.BackupFinishDate, RestoreLossText(before, after)));
    if (!keepClosed)
        context.Restoring = false;
    return true;
}

void RegisterRestoreMethods(RpcDispatcher& d)
{
    RegisterServerMethod(
        d, QStringLiteral("TMethodAdmin.GetRestoreStamp"),
        [](RpcSession& session, const RpcValues& args) {
            args.expectCount(0);
            return RpcResult(ServerSession(session).Context.RestoreStamp());
        });
}
