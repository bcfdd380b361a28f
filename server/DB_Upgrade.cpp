#include "DB_Upgrade.h"

#include "Cash_Figures.h"
#include "Figures_Rule.h"
#include "Errors.h"
#include "Method_Admin_Money.h"
#include "SchemaCatalogue.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QElapsedTimer>

const QString ServerDatabaseVersion = QStringLiteral("4.0.2");

int RebuildLedgersOfHijriMonths(Tx11AdoConnection& Connection)
{
    // A month numbered like a Hijri year (1300..1499) sorts before every
    // Gregorian month: earlier servers filed a Hijri-dated document there.
    SqliteConnection& db = Connection.Db();
    const auto holds = [&db](const char* table) {
        return !db.query(QStringLiteral("SELECT 1 FROM %1 WHERE Year_id BETWEEN 1300 AND 1499 LIMIT 1")
                             .arg(QLatin1String(table)))
                    .isEmpty();
    };
    int rebuilt = 0;
    const struct {
        const char* table;
        QString (*rebuild)(SqliteConnection&);
    } ledgers[] = {{"Cust_ledger", &Method_Admin_Money::RebuildCustLedger},
                   {"Cash_ledger", &Method_Admin_Money::RebuildCashLedger}};
    for (const auto& l : ledgers) {
        try {
            if (!holds(l.table))
                continue;
            l.rebuild(db);
            ++rebuilt;
            WriteLog(QStringLiteral("%1 held months of the Hijri calendar: rebuilt from the documents")
                         .arg(QLatin1String(l.table)));
        } catch (const Exception& e) {
            // The server still starts; the ledger stays as it was until a
            // rebuild can read every document.
            WriteLog(QStringLiteral("%1 holds months of the Hijri calendar and could not be rebuilt: %2")
                         .arg(QLatin1String(l.table), e.message()));
        }
    }
    return rebuilt;
}

QString RunDatabaseUpgrade(Tx11AdoConnection& Connection, const UpgradeNotifier& notify, FiguresCheck Figures)
{
    RebuildLedgersOfHijriMonths(Connection);
    // A contract's figures are the server's, and a customer's balance the
    // ledger's: those written before are brought to the rule, each row that
    // can be, and the log says which, with the figures they had.
    if (Figures == FiguresCheck::Now) {
        QElapsedTimer checking;
        checking.start();
        int set = 0;
        for (const FiguresRule::TTable& table : FiguresRule::Tables()) {
            try {
                const QStringList lines = FiguresRule::BringToRule(Connection.Db(), table);
                set += int(lines.size());
                for (const QString& line : lines)
                    WriteLog(QLatin1String(table.Name) + QStringLiteral(": ") + line);
            } catch (const Exception& e) {
                WriteLog(QStringLiteral("%1: the figures could not be brought to their documents: %2")
                             .arg(QLatin1String(table.Name), e.message()));
            }
        }
        WriteLog(QStringLiteral("Database: the contracts' figures and the customers' balances checked in %1 s (%2 set right or "
                                "named above)")
                     .arg(double(checking.elapsed()) / 1000.0, 0, 'f', 1)
                     .arg(set));
    } else if (Figures == FiguresCheck::LeftOut) {
        WriteLog(QStringLiteral("Database: the contracts' figures and the customers' balances not checked: the file is as "
                                "this server left them right when it last stopped"));
    }

    // Columns added since the database was made (the workstation of a record lock) are added to it, whatever
    // the version stamp; its rows keep their values.
    const QStringList columns = SchemaCatalogue::instance().addMissingColumns(Connection.Db());
    if (!columns.isEmpty())
        WriteLog(QStringLiteral("Database: columns added as the schema defines them: ") + columns.join(QStringLiteral(", ")));
    // An index whose rule changed (the identity pairs: only filled ones are unique) is made again as the
    // catalogue says, whatever the version stamp.
    const QStringList indexes = SchemaCatalogue::instance().alignIndexes(Connection.Db());
    if (!indexes.isEmpty())
        WriteLog(QStringLiteral("Database: indexes made again as the schema defines them: ") + indexes.join(QStringLiteral(", ")));
    // The file counts the changes of its vouchers, so that the cash check's
    // figures outlive another program's commit that wrote none (Cash_Figures.h).
    try {
        CashFigures::InstallChangeCount(Connection.Db());
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("Database: the changes of the vouchers cannot be counted (%1); the cash figures are made "
                                "again after every commit of another program")
                     .arg(e.message()));
    }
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

QString RunDatabaseUpgrade(const QString& DatabaseFile, const UpgradeNotifier& notify, FiguresCheck Figures)
{
    Tx11AdoConnection connection;
    connection.SetFileName(DatabaseFile);
    connection.Open();
    return RunDatabaseUpgrade(connection, notify, Figures);
}
