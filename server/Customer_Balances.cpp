#include "Customer_Balances.h"

#include "Rule_Registry.h"

#include "Currency.h"
#include "Batched_Commits.h"
#include "Errors.h"
#include "SqliteConnection.h"
#include "SqliteTransaction.h"

#include <optional>

#include <QString>
#include <QStringList>

namespace Customer_BalancesImpl {

bool TablesExist(SqliteConnection& db)
{
    return db.query(QStringLiteral("SELECT 1 FROM main.sqlite_master WHERE type = 'table' "
                                   "AND name IN ('Customers', 'Cust_ledger') COLLATE NOCASE"))
               .rows.size()
        == 2;
}

// The end balance of the customer's latest month (the primary key's order
// finds it with one step), or 0.
QString LedgerEnd(const char* column)
{
    return QStringLiteral("ifnull((SELECT l.%1 FROM main.Cust_ledger AS l WHERE l.Cust_id = Customers.Item_id "
                          "ORDER BY l.Year_id DESC, l.Month_id DESC LIMIT 1), 0)")
        .arg(QLatin1String(column));
}

// Only a row whose balance is not the ledger's is written: the update the
// customer's own trigger makes then leaves it at the rule, so the trigger it
// sets off again (the writer runs with recursive triggers) writes nothing.
QString RecomputeSql(const QString& condition)
{
    const QString debits = LedgerEnd("End_debits"), credits = LedgerEnd("End_credits");
    return QStringLiteral("UPDATE Customers SET Debits = %1, Credits = %2 WHERE (%3) "
                          "AND (Debits IS NOT %1 OR Credits IS NOT %2)")
        .arg(debits, credits, condition);
}

} // namespace Customer_BalancesImpl

namespace Customer_Balances {

QString RecomputeSql(const QString& Condition)
{
    return Customer_BalancesImpl::RecomputeSql(Condition);
}

QStringList BringToRule(SqliteConnection& db)
{
    using namespace Customer_BalancesImpl;
    QStringList lines;
    if (!TablesExist(db))
        return lines;
    const QString debits = LedgerEnd("End_debits"), credits = LedgerEnd("End_credits");
    const SqlResult off = db.query(QStringLiteral("SELECT rowid, Item_id, Debits, Credits, %1, %2 FROM Customers "
                                                  "WHERE Debits IS NOT %1 OR Credits IS NOT %2 ORDER BY Item_id")
                                       .arg(debits, credits));
    const auto amount = [](const QVariant& v) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        try {
            return ok && !v.isNull() ? Currency::fromDouble(d).toString() : v.isNull() ? QStringLiteral("null") : v.toString();
        } catch (const Exception&) {
            return v.toString();
        }
    };
    // A thousand rows a commit, each its own savepoint (Batched_Commits.h).
    TBatchedCommits batch(db);
    for (const QVariantList& r : off.rows) {
        batch.Next();
        const QString customer = QStringLiteral("Customer %1").arg(r[1].toString());
        try {
            SqliteTransaction tx(db);
            db.execute(RecomputeSql(QStringLiteral("rowid = %1").arg(r[0].toLongLong())));
            tx.commit();
            lines << QStringLiteral("%1: Debits %2 Credits %3 set to %4, %5")
                         .arg(customer, amount(r[2]), amount(r[3]), amount(r[4]), amount(r[5]));
        } catch (const Exception& e) {
            lines << QStringLiteral("%1: its balance could not be set: %2").arg(customer, e.message());
        }
    }
    batch.Finish();
    return lines;
}

void Install(SqliteConnection& db, RuleRegistry::TRuleSet& Rules)
{
    using namespace Customer_BalancesImpl;
    if (!TablesExist(db))
        return;
    const auto trigger = [&](const char* name, const char* event, const char* table, const QStringList& ids) {
        QStringList body;
        for (const QString& id : ids)
            body << RecomputeSql(QStringLiteral("Item_id = ") + id) + u';';
        Rules.Add({QStringLiteral("nv_balance_") + QLatin1String(name), QLatin1String(table), RuleRegistry::TTiming::After,
                   QLatin1String(event), QString(), body.join(u' '), QStringLiteral("the customer's Debits and Credits"),
                   QString()});
    };
    // The customer's own row: after a statement wrote it (a new customer, a
    // balance typed in, a row replaced or renumbered) it takes its ledger's.
    trigger("customer_insert", "INSERT", "Customers", {QStringLiteral("NEW.Item_id")});
    trigger("customer_update", "UPDATE OF Item_id, Debits, Credits", "Customers", {QStringLiteral("NEW.Item_id")});
    // The ledger's months: the customer they are of, and the one a month was moved from.
    trigger("ledger_insert", "INSERT", "Cust_ledger", {QStringLiteral("NEW.Cust_id")});
    trigger("ledger_delete", "DELETE", "Cust_ledger", {QStringLiteral("OLD.Cust_id")});
    trigger("ledger_update", "UPDATE", "Cust_ledger", {QStringLiteral("NEW.Cust_id"), QStringLiteral("OLD.Cust_id")});
}

} // namespace Customer_Balances
