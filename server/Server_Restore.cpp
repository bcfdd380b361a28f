/*
 * Keeps a record of the latest restore in a JSON file beside the database, and reports how row
 * counts differ between two moments. WriteRestoreStamp replaces the record as a whole;
 * ReadRestoreStamp returns it, or a null stamp when there is none or it cannot be read. CountRows
 * supplies the lists, one from before and one from after, that RestoreLossText compares.
 */
#include "Server_Restore.h"

#include "Archive_New.h"
#include "Errors.h"
#include "SchemaCatalogue.h"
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

// A key that is missing or of another type gives an empty text or 0, so damaged content raises no
// error here; ReadRestoreStamp notices it through isNull.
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
    // At most 64 KiB are read; a longer document is cut off and does not parse.
    const QJsonDocument doc = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.read(64 * 1024), &error)
                                                          : QJsonDocument();
    const TRestoreStamp stamp = TRestoreStamp::fromJson(doc.object());
    // An unreadable stamp is only logged, so it does not stop the caller. A missing file has
    // already returned quietly above.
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
    // Four 32-bit words from the system's generator make 128 bits, written as 32 hex digits, so
    // two restores practically never share a stamp.
    QRandomGenerator::system()->fillRange(words);
    s.Stamp = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    s.RestoredAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    s.Set = set.Position;
    s.SetFinished = set.BackupFinishDate;
    s.File = backupFile;
    s.By = by;
    // QSaveFile writes to a temporary file and renames it in commit, so a reader finds either the
    // old stamp or the new one. The mode, 0640, is set before that. If a step fails, the throw
    // discards the temporary file and the old stamp stays.
    QSaveFile f(Server_RestoreImpl::stampFileOf(databaseFile));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(QJsonDocument(s.toJson()).toJson()) < 0
        || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup) || !f.commit())
        throw EInOutError(QStringLiteral("The restore stamp \"%1\" could not be written: %2").arg(f.fileName(), f.errorString()));
    return s;
}

QString RestoreOperator(const QString& how)
{
    QString user;
    // getpwuid gives null for a user without an entry, and the number is used then. The effective
    // user counts: under sudo that is normally root.
    if (const passwd* pw = ::getpwuid(::geteuid()))
        user = QString::fromLocal8Bit(pw->pw_name);
    if (user.isEmpty())
        user = QStringLiteral("uid %1").arg(::geteuid());
    return QStringLiteral("%1, %2").arg(user, how);
}

QList<QPair<QString, qint64>> CountRows(Tx11AdoConnection& Conn)
{
    return CountRows(Conn.Db());
}

QList<QPair<QString, qint64>> CountRows(SqliteConnection& db)
{
    QList<QPair<QString, qint64>> counts;
    for (const TableDef& table : SchemaCatalogue::instance().tables()) {
        try {
            // A table that cannot be counted is left out, not listed as 0.
            counts.append({table.name, db.scalar(QStringLiteral("SELECT COUNT(*) FROM [%1]").arg(table.name)).toLongLong()});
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
        // A table missing afterwards counts as 0. If Items goes from 120 to 100 and Clients stays
        // at 8, the result is "Items 120 -> 100".
        const qint64 later = now.value(table, 0);
        if (later != count)
            changed << QStringLiteral("%1 %2 -> %3").arg(table).arg(count).arg(later);
    }
    return changed.isEmpty() ? QStringLiteral("no table changed its number of rows") : changed.join(QStringLiteral(", "));
}

