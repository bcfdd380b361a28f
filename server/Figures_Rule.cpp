#include "Figures_Rule.h"

#include "Batched_Commits.h"
#include "Contract_Totals.h"
#include "Currency.h"
#include "Customer_Balances.h"
#include "Errors.h"
#include "SqliteConnection.h"
#include "SqliteTransaction.h"

#include "T11_Routines.h"

#include <QFileInfo>
#include <QThread>
#include <QVariant>

#include <atomic>

namespace FiguresRule {

const std::vector<TTable>& Tables()
{
    static const std::vector<TTable> tables{Contract_Totals::Table(), Customer_Balances::Table()};
    return tables;
}

void HoldForTest(const std::function<bool()>& Stop)
{
    static std::atomic<bool> held{false};
    const QString file = qEnvironmentVariable("NORVANTA_TEST_HOLD_FIGURES_CHECK");
    if (file.isEmpty() || held.exchange(true))
        return;
    WriteLog(QStringLiteral("Database: the figures' check holds until %1 exists (NORVANTA_TEST_HOLD_FIGURES_CHECK)").arg(file));
    while (!QFileInfo::exists(file) && !(Stop && Stop()))
        QThread::msleep(20);
}

QString AmountText(const QVariant& V)
{
    if (V.isNull())
        return QStringLiteral("null");
    try {
        if (V.userType() == qMetaTypeId<Currency>())
            return V.value<Currency>().toString();
        bool ok = false;
        const double d = V.toDouble(&ok);
        return ok ? Currency::fromDouble(d).toString() : QStringLiteral("\"%1\"").arg(V.toString());
    } catch (const Exception&) {
        return V.toString();
    }
}

QStringList BringToRule(SqliteConnection& Db, const TTable& Table)
{
    QStringList lines;
    if (!Table.Ready(Db))
        return lines;
    std::vector<qint64> off;
    for (TFound found; ;) {
        found = Table.Find(Db, found.Last, RowsPerRead);
        off.insert(off.end(), found.Off.begin(), found.Off.end());
        lines += found.Unset;
        if (found.End)
            break;
    }
    const std::unique_ptr<TSetter> setter = Table.Setter(Db);
    // A thousand rows a commit, each its own savepoint (Batched_Commits.h).
    TBatchedCommits batch(Db);
    for (const qint64 rowid : off) {
        batch.Next();
        try {
            SqliteTransaction tx(Db);
            const QString line = setter->Set(rowid);
            tx.commit();
            if (!line.isEmpty())
                lines << line;
        } catch (const Exception& e) {
            lines << setter->Failed(rowid, e.message());
        }
    }
    batch.Finish();
    return lines;
}

} // namespace FiguresRule
