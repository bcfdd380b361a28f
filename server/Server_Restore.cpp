#include "Server_Restore.h"

#include "Archive_New.h"
#include "BackUp_RestoreSQLServer.h"
#include "DB_Upgrade.h"
#include "Data_Module.h"
#include "Errors.h"
#include "RpcDispatcher.h"
#include "SchemaCatalogue.h"
#include "Server_Container.h"
#include "Server_Presenter.h"
#include "Server_Session.h"
#include "SqliteConnection.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>

#include <pwd.h>
#include <unistd.h>

namespace Server_RestoreImpl {

QString stampFileOf(const QString& databaseFile)
{
    return databaseFile + QStringLiteral(".restored");
}

} // namespace Server_RestoreImpl

QJsonObject TRestoreStamp::toJson() const
{
    if (isNull())
        return {};
    return {{QStringLiteral("stamp"), Stamp},       {QStringLiteral("restoredAt"), RestoredAt},
            {QStringLiteral("set"), Set},           {QStringLiteral("setFinished"), SetFinished},
            {QStringLiteral("file"), File},         {QStringLiteral("by"), By}};
}

TRestoreStamp TRestoreStamp::fromJson(const QJsonObject& json)
{
    TRestoreStamp s;
    s.Stamp = json.value(QStringLiteral("stamp")).toString();
    s.RestoredAt = json.value(QStringLiteral("restoredAt")).toString();
    s.Set = json.value(QStringLiteral("set")).toInt();
    s.SetFinished = json.value(QStringLiteral("setFinished")).toString();
    s.File = json.value(QStringLiteral("file")).toString();
    s.By = json.value(QStringLiteral("by")).toString();
    return s;
}

TRestoreStamp ReadRestoreStamp(const QString& databaseFile)
{
    QFile f(Server_RestoreImpl::stampFileOf(databaseFile));
    if (!f.exists())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.read(64 * 1024), &error)
                                                          : QJsonDocument();
    const TRestoreStamp stamp = TRestoreStamp::fromJson(doc.object());
    if (stamp.isNull())
        WriteLog(QStringLiteral("The restore stamp \"%1\" cannot be read (%2); workstations will not be told of that "
                                "restore.")
                     .arg(f.fileName(), f.error() != QFile::NoError ? f.errorString() : error.errorString()));
    return stamp;
}

TRestoreStamp WriteRestoreStamp(const QString& databaseFile, const TBackupSetInfo& set, const QString& backupFile,
                                const QString& by)
{
    TRestoreStamp s;
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    s.Stamp = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    s.RestoredAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    s.Set = set.Position;
    s.SetFinished = set.BackupFinishDate;
    s.File = backupFile;
    s.By = by;
    QSaveFile f(Server_RestoreImpl::stampFileOf(databaseFile));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(QJsonDocument(s.toJson()).toJson()) < 0
        || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup) || !f.commit())
        throw EInOutError(QStringLiteral("The restore stamp \"%1\" could not be written: %2").arg(f.fileName(), f.errorString()));
    return s;
}

QString RestoreOperator(const QString& how)
{
    QString user;
    if (const passwd* pw = ::getpwuid(::geteuid()))
        user = QString::fromLocal8Bit(pw->pw_name);
    if (user.isEmpty())
        user = QStringLiteral("uid %1").arg(::geteuid());
    return QStringLiteral("%1, %2").arg(user, how);
}

QList<QPair<QString, qint64>> CountRows(Tx11AdoConnection& Conn)
{
    QList<QPair<QString, qint64>> counts;
    for (const TableDef& table : SchemaCatalogue::instance().tables()) {
        try {
            counts.append({table.name, Conn.Db().scalar(QStringLiteral("SELECT COUNT(*) FROM [%1]").arg(table.name)).toLongLong()});
        } catch (const Exception&) {
            // A table an older database lacks.
        }
    }
    return counts;
}

QString RestoreLossText(const QList<QPair<QString, qint64>>& before, const QList<QPair<QString, qint64>>& after)
{
    QHash<QString, qint64> now;
    for (const auto& [table, count] : after)
        now.insert(table, count);
    QStringList changed;
    for (const auto& [table, count] : before) {
        const qint64 later = now.value(table, 0);
        if (later != count)
            changed << QStringLiteral("%1 %2 -> %3").arg(table).arg(count).arg(later);
    }
    return changed.isEmpty() ? QStringLiteral("no table changed its number of rows") : changed.join(QStringLiteral(", "));
}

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
