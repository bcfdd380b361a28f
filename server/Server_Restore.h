#pragma once
// A restore takes the database back to a backup set's time: what was saved
// after it is gone, and numbers handed out since (vouchers, contracts) will
// be handed out again. Nobody may go on working on the data unawares:
//
// - The server that serves a home holds the home's lock and its database's
//   (Server_Locks.h). A restore from the command line takes the same locks,
//   so it refuses beside a server that serves the home or the database
//   (which restores through its own window), and a server does not start
//   while such a restore runs.
// - A restore leaves a stamp beside the database ("<database>.restored": a
//   random id, when, which set of which file and the set's time, by whom).
//   The server reads it when it opens the database and after its own
//   restore; a workstation asks for it when it logs in
//   (TMethodAdmin.GetRestoreStamp), and one that finds another stamp after
//   it reconnected tells its user that the data went back to the set's time.
// - A restore by the serving server (RestoreWhileServing) first logs every
//   session out and refuses logins until it has ended, so that nothing of an
//   old session runs on the restored data; the workstations reconnect, log in
//   again and are told.
// - Every restore logs who restored which set, and which tables lost rows.

#include "Backup_Container.h"
#include "Server_Locks.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class RpcDispatcher;
class TServerContainer;
class SqliteConnection;
class Tx11AdoConnection;

struct TRestoreStamp {
    QString Stamp;        // random; another one means another restore
    QString RestoredAt;   // "yyyy-MM-dd hh:mm:ss", the server computer's time
    int Set = 0;
    QString SetFinished;  // the set's time ("yyyy-MM-dd hh:mm:ss")
    QString File;         // the backup file
    QString By;           // who, and from where ("alice, NorvantaSvr --restore")

    bool isNull() const { return Stamp.isEmpty(); }
    QJsonObject toJson() const;
    static TRestoreStamp fromJson(const QJsonObject& json);
};

// The stamp of a database file; null when it was never restored (or the
// stamp cannot be read, which is logged).
TRestoreStamp ReadRestoreStamp(const QString& databaseFile);
// Writes a new stamp for the set just restored (mode 0640).
TRestoreStamp WriteRestoreStamp(const QString& databaseFile, const TBackupSetInfo& set, const QString& backupFile,
                                const QString& by);

// The user of this process and where the restore was asked: "alice, <how>".
QString RestoreOperator(const QString& how);

// The rows of every table of the database, to say afterwards what a restore
// took back (RestoreLossText).
QList<QPair<QString, qint64>> CountRows(Tx11AdoConnection& Conn);
QList<QPair<QString, qint64>> CountRows(SqliteConnection& db);
// "Vouchers 1778 -> 1200, CheckIn 2068 -> 0": the tables whose count changed.
QString RestoreLossText(const QList<QPair<QString, qint64>>& before, const QList<QPair<QString, qint64>>& after);

// Restores the set of the backup file into the database the server serves:
// every session is logged out and logins are refused until the restore has
// ended; on success the stamp is written and served, and the log says who
// restored which set and what went back. False with the reason in error
// when it failed (the database is then as it was, and logins are taken
// again). With keepClosed, logins stay refused after a success (the server
// is about to end).
bool RestoreWhileServing(TServerContainer& container, const QString& backupFile, const TBackupSetInfo& set,
                         const QString& by, QString* error, bool keepClosed = false);

// TMethodAdmin.GetRestoreStamp: no arguments; the stamp as an object
// (TRestoreStamp::toJson), empty when the database was never restored.
void RegisterRestoreMethods(RpcDispatcher& d);
