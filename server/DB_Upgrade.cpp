#include "DB_Upgrade.h"

#include "SchemaCatalogue.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

const QString ServerDatabaseVersion = QStringLiteral("4.0.2");

QString RunDatabaseUpgrade(Tx11AdoConnection& Connection, const UpgradeNotifier& notify)
{
    // An index whose rule changed (the identity pairs: only filled ones are unique) is made again as the
    // catalogue says, whatever the version stamp.
    const QStringList indexes = SchemaCatalogue::instance().alignIndexes(Connection.Db());
    if (!indexes.isEmpty())
        WriteLog(QStringLiteral("Database: indexes made again as the schema defines them: ") + indexes.join(QStringLiteral(", ")));
    const QString version = LookupText(Connection.ReadSetting(1, ServerDatabaseVersion));
    if (version == ServerDatabaseVersion)
        return QString();
    const QString newVersion =
        (version == QLatin1String("4.0.0") || version == QLatin1String("4.0.1")) ? ServerDatabaseVersion : version;
    Connection.SaveSetting(1, QStringLiteral("Version"), newVersion);
    const QString message = BiText(QStringLiteral("تم تحديث البرنامج الى الاصدار :"),
                                   QStringLiteral("Program upgrade completed to Version:"))
                            + newVersion;
    WriteLog(message);
    if (notify)
        notify(message);
    return message;
}

QString RunDatabaseUpgrade(const QString& DatabaseFile, const UpgradeNotifier& notify)
{
    Tx11AdoConnection connection;
    connection.SetFileName(DatabaseFile);
    connection.Open();
    return RunDatabaseUpgrade(connection, notify);
}
