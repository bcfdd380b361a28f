#include "Customer_Balances.h"

#include "Rule_Registry.h"

#include "Currency.h"
#include "Errors.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"

#include <algorithm>
#include <memory>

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

namespace {

bool Ready(SqliteConnection& db)
{
    return Customer_BalancesImpl::TablesExist(db);
}

FiguresRule::TFound Find(SqliteConnection& db, qint64 after, int count)
{
    using namespace Customer_BalancesImpl;
    FiguresRule::TFound found;
    if (!TablesExist(db))
        return found;
    const QVariant upper = db.scalar(QStringLiteral("SELECT rowid FROM Customers WHERE rowid > ? ORDER BY rowid LIMIT 1 OFFSET ?"),
                                     {after, std::max(0, count - 1)});
    found.End = upper.isNull();
    found.Last = found.End ? after : upper.toLongLong();
    const QString range = found.End ? QStringLiteral("rowid > %1").arg(after)
                                    : QStringLiteral("rowid > %1 AND rowid <= %2").arg(after).arg(found.Last);
    const QString debits = LedgerEnd("End_debits"), credits = LedgerEnd("End_credits");
    for (const QVariantList& r : db.query(QStringLiteral("SELECT rowid FROM Customers WHERE (%1) AND (Debits IS NOT %2 OR "
                                                         "Credits IS NOT %3) ORDER BY rowid")
                                              .arg(range, debits, credits))
                                     .rows)
        found.Off.push_back(r[0].toLongLong());
    return found;
}

std::unique_ptr<FiguresRule::TSetter> Setter(SqliteConnection& db)
{
    using FiguresRule::AmountText;
    return std::make_unique<FiguresRule::TSetter>(
        db, QStringLiteral("SELECT Item_id, Debits, Credits FROM Customers WHERE rowid = ?1"),
        RecomputeSql(QStringLiteral("rowid = ?1")),
        [](qint64, const QVariantList& before, const QVariantList& after) {
            return QStringLiteral("Customer %1: Debits %2 Credits %3 set to %4, %5")
                .arg(before[0].toString(), AmountText(before[1]), AmountText(before[2]), AmountText(after[1]),
                     AmountText(after[2]));
        },
        [](qint64 rowid, const QVariantList& row, const QString& why) {
            return QStringLiteral("Customer %1: its balance could not be set: %2")
                .arg(row.isEmpty() ? QStringLiteral("of row %1").arg(rowid) : row[0].toString(), why);
        });
}

} // namespace

const FiguresRule::TTable& Table()
{
    static const FiguresRule::TTable table{"Customers", &Ready, &Find, &Setter};
    return table;
}

QStringList BringToRule(SqliteConnection& db)
{
    return FiguresRule::BringToRule(db, Table());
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
