#include "Contract_Totals.h"

#include "Currency.h"
#include "Document_Postings.h"
#include "Batched_Commits.h"
#include "Errors.h"
#include "SqliteConnection.h"
#include "SqliteTransaction.h"

#include <QRegularExpression>
#include <QStringList>

#include <sqlite3.h>

#include <optional>

namespace Contract_TotalsImpl {

// The contract's own columns the figures come from, in the order the SQL
// function takes them after its first argument; then the sums of its legs, its
// damages and its vouchers.
const char* const Columns[] = {
    "Contract_id",    "Contract_Type",     "Rate",           "Freq",          "Driver_Cost",
    "Extra_Driver_Cost", "is_Percent_Disc", "Discount",       "Date_In",       "Time_In",
    "Estimated_Date_In", "Estimated_Time_In", "Km_Out",       "Allowed_KM",    "Km_In",
    "Fuel_out",       "Fuel_In",           "Extra_Km_cost",  "Fuel_Cost",     "Extra_day_cost",
    "Extra_time_cost", "Special_Cost",     "Special_disc",
};
constexpr int ColumnCount = int(sizeof(Columns) / sizeof(Columns[0]));
constexpr int Args = 1 + ColumnCount + 3;

void Error(sqlite3_context* ctx, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_error(ctx, utf8.constData(), int(utf8.size()));
}

// An amount of a column: Null counts as 0, as the contract object reads it.
std::optional<Currency> Amount(sqlite3_value* v)
{
    try {
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: return Currency();
        case SQLITE_INTEGER: return Currency::fromUnits(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return Currency::fromDouble(sqlite3_value_double(v));
        default: return std::nullopt;
        }
    } catch (const Exception&) {
        return std::nullopt;
    }
}

std::optional<int> Whole(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return 0;
    case SQLITE_INTEGER: {
        const qint64 i = sqlite3_value_int64(v);
        if (i < -2147483647LL || i > 2147483647LL)
            return std::nullopt;
        return int(i);
    }
    default: return std::nullopt;
    }
}

// nv_contract_figure(which, <Columns>, legs, damages, credits): 0 the total,
// 1 the dues; an amount as the nearest real, which reads back as itself. 2
// and 3 are the same, NULL where 0 and 1 fail (the start-up's survey).
void Figure(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != Args) {
        Error(ctx, QStringLiteral("nv_contract_figure takes %1 arguments").arg(Args));
        return;
    }
    int i = 1;
    QString bad;
    const auto whole = [&](const char* name) {
        const std::optional<int> v = Whole(argv[i++]);
        if (!v && bad.isEmpty())
            bad = QLatin1String(name);
        return v.value_or(0);
    };
    const auto money = [&](const char* name) {
        const std::optional<Currency> v = Amount(argv[i++]);
        if (!v && bad.isEmpty())
            bad = QLatin1String(name);
        return v.value_or(Currency());
    };
    Postings::TContractDoc c;
    c.Contract_id = whole("Contract_id");
    c.Contract_Type = whole("Contract_Type");
    c.Rate = money("Rate");
    c.Freq = whole("Freq");
    c.Driver_Cost = money("Driver_Cost");
    c.Extra_Driver_Cost = money("Extra_Driver_Cost");
    c.is_Percent_Disc = whole("is_Percent_Disc") != 0;
    c.Discount = money("Discount");
    c.Date_In = whole("Date_In");
    c.Time_In = whole("Time_In");
    c.Estimated_Date_In = whole("Estimated_Date_In");
    c.Estimated_Time_In = whole("Estimated_Time_In");
    c.Km_Out = whole("Km_Out");
    c.Allowed_KM = whole("Allowed_KM");
    c.Km_In = whole("Km_In");
    c.Fuel_out = whole("Fuel_out");
    c.Fuel_In = whole("Fuel_In");
    c.Extra_Km_cost = money("Extra_Km_cost");
    c.Fuel_Cost = money("Fuel_Cost");
    c.Extra_day_cost = money("Extra_day_cost");
    c.Extra_time_cost = money("Extra_time_cost");
    c.Special_Cost = money("Special_Cost");
    c.Special_disc = money("Special_disc");
    c.LegsCost = money("the legs' costs");
    c.DamagesCost = money("the damages' amounts");
    const Currency credits = money("the vouchers' amounts");
    const int which = sqlite3_value_int(argv[0]);
    if (!bad.isEmpty()) {
        if (which >= 2)
            sqlite3_result_null(ctx);
        else
            Error(ctx, QStringLiteral("Contract %1: %2 is not a number the contract's figures can be computed from")
                           .arg(sqlite3_value_int64(argv[1]))
                           .arg(bad));
        return;
    }
    try {
        const Currency total = Postings::ContractAmounts(c).TotalCost;
        const Currency figure = which % 2 == 0 ? total : total - credits;
        const double d = double(figure.raw()) / double(Currency::Scale);
        if (Currency::fromDouble(d) != figure)
            throw Exception(QStringLiteral("%1 is too large to be stored exactly").arg(figure.toString()));
        sqlite3_result_double(ctx, d);
    } catch (const Exception& e) {
        if (which >= 2)
            sqlite3_result_null(ctx);
        else
            Error(ctx, QStringLiteral("Contract %1: %2").arg(c.Contract_id).arg(e.message()));
    }
}

bool TableExists(SqliteConnection& db, const char* table)
{
    return !db.query(QStringLiteral("SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"),
                     {QString::fromLatin1(table)})
                .isEmpty();
}

// The SQL function on the connection; False when the tables are not there.
bool Register(SqliteConnection& db)
{
    for (const char* table : {"Contracts_a", "Contracts_b", "Damages", "Vouchers"})
        if (!TableExists(db, table))
            return false;
    const int rc = sqlite3_create_function_v2(db.handle(), "nv_contract_figure", Args,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &Figure,
                                              nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        db.raise(rc, QStringLiteral("registering nv_contract_figure"));
    return true;
}

} // namespace Contract_TotalsImpl

namespace Contract_Totals {

namespace {

struct TParts {
    QString args;     // the SQL function's arguments after its first
    QString credits;  // what the contract's vouchers collected
};

TParts Parts()
{
    using namespace Contract_TotalsImpl;
    // Each sum exactly (MoneySum), a damage by the ledgers' rule, the
    // vouchers as the contract object counts them.
    TParts p;
    p.credits = QStringLiteral("(SELECT MoneySum(v.Credits - v.Debits) FROM Vouchers AS v "
                               "WHERE v.Deleted = 0 AND v.Contract_id = Contracts_a.Contract_id)");
    QStringList args;
    for (const char* c : Columns)
        args << QStringLiteral("Contracts_a.") + QLatin1String(c);
    args << QStringLiteral("(SELECT MoneySum(b.Cost) FROM Contracts_b AS b WHERE b.Contract_id = Contracts_a.Contract_id)")
         << QStringLiteral("(SELECT MoneySum(DamageAmount(d.Cost, d.Qty)) FROM Damages AS d "
                           "WHERE d.Contract_id = Contracts_a.Contract_id)")
         << p.credits;
    p.args = args.join(QStringLiteral(", "));
    return p;
}

} // namespace

QString RecomputeSql(const QString& Condition)
{
    // Only rows whose figures are not the rule's are written: a row already at
    // the rule is left alone, so the update the contract's own trigger makes
    // does not set that trigger off again (the writer runs with recursive
    // triggers, so that the rows a REPLACE deletes reach the rights' triggers).
    const TParts p = Parts();
    return QStringLiteral("UPDATE Contracts_a SET TotalCost = nv_contract_figure(0, %1), Credits = ifnull(%2, 0), "
                          "Dues = nv_contract_figure(1, %1) WHERE (%3) AND (TotalCost IS NOT nv_contract_figure(0, %1) "
                          "OR Dues IS NOT nv_contract_figure(1, %1) OR Credits IS NOT ifnull(%2, 0))")
        .arg(p.args, p.credits, Condition);
}

namespace {

QString AmountText(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("null");
    bool ok = false;
    const double d = v.toDouble(&ok);
    try {
        return ok ? Currency::fromDouble(d).toString() : QStringLiteral("\"%1\"").arg(v.toString());
    } catch (const Exception&) {
        return v.toString();
    }
}

// Why the figures of the contract of that row cannot be computed.
QString Problem(SqliteConnection& db, qint64 rowid)
{
    const TParts p = Parts();
    try {
        db.query(QStringLiteral("SELECT nv_contract_figure(0, %1), nv_contract_figure(1, %1) FROM Contracts_a WHERE rowid = ?")
                     .arg(p.args),
                 {rowid});
        db.query(QStringLiteral("SELECT %1 FROM Contracts_a WHERE rowid = ?").arg(p.credits), {rowid});
    } catch (const Exception& e) {
        QString text = e.message();
        // The function names the contract already.
        static const QRegularExpression named(QStringLiteral("^Contract -?\\d+: "));
        return text.remove(named);
    }
    return QStringLiteral("its figures changed while they were set");
}

} // namespace

QStringList BringToRule(SqliteConnection& db)
{
    QStringList lines;
    if (!Contract_TotalsImpl::Register(db))
        return lines;
    const TParts p = Parts();
    // Every contract whose stored figures are not the rule's, or whose
    // figures cannot be computed (NULL): one row's trouble stops no other's
    // correction. A sum that cannot be taken at all (an amount of a voucher
    // that is none) falls back to a contract at a time.
    const QString figures = QStringLiteral("nv_contract_figure(2, %1) AS T, ifnull(%2, 0) AS C, nv_contract_figure(3, %1) AS D")
                                .arg(p.args, p.credits);
    const QString off = QStringLiteral("T IS NULL OR D IS NULL OR TotalCost IS NOT T OR Credits IS NOT C OR Dues IS NOT D");
    SqlResult rows;
    try {
        rows = db.query(QStringLiteral("SELECT * FROM (SELECT rowid, Contract_id, TotalCost, Credits, Dues, %1 FROM Contracts_a) "
                                       "WHERE %2 ORDER BY Contract_id")
                            .arg(figures, off));
    } catch (const Exception&) {
        for (const QVariantList& r : db.query(QStringLiteral("SELECT rowid FROM Contracts_a ORDER BY Contract_id")).rows) {
            try {
                rows.rows += db.query(QStringLiteral("SELECT * FROM (SELECT rowid, Contract_id, TotalCost, Credits, Dues, %1 "
                                                     "FROM Contracts_a WHERE rowid = ?) WHERE %2")
                                          .arg(figures, off),
                                      {r[0]})
                                 .rows;
            } catch (const Exception&) {
                rows.rows << QVariantList{r[0], QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()};
            }
        }
    }
    // A thousand rows a commit, each its own savepoint (Batched_Commits.h).
    TBatchedCommits batch(db);
    for (const QVariantList& r : rows.rows) {
        batch.Next();
        const QString contract = r[1].isNull() ? QStringLiteral("The contract of row %1").arg(r[0].toLongLong())
                                               : QStringLiteral("Contract %1").arg(r[1].toString());
        if (r[5].isNull() || r[7].isNull()) {
            lines << QStringLiteral("%1: its figures could not be set: %2").arg(contract, Problem(db, r[0].toLongLong()));
            continue;
        }
        try {
            SqliteTransaction tx(db);
            db.execute(RecomputeSql(QStringLiteral("rowid = %1").arg(r[0].toLongLong())));
            tx.commit();
            lines << QStringLiteral("%1: TotalCost %2 Credits %3 Dues %4 set to %5, %6, %7")
                         .arg(contract, AmountText(r[2]), AmountText(r[3]), AmountText(r[4]), AmountText(r[5]),
                              AmountText(r[6]), AmountText(r[7]));
        } catch (const Exception& e) {
            lines << QStringLiteral("%1: its figures could not be set: %2").arg(contract, e.message());
        }
    }
    batch.Finish();
    return lines;
}

void Install(SqliteConnection& db)
{
    using namespace Contract_TotalsImpl;
    if (!Register(db))
        return;
    const auto trigger = [&](const QString& name, const QString& event, const QString& table, const QStringList& ids) {
        QStringList body;
        for (const QString& id : ids)
            body << RecomputeSql(QStringLiteral("Contract_id = ") + id) + u';';
        db.execute(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_totals_%1 AFTER %2 ON main.%3 BEGIN %4 END")
                       .arg(name, event, table, body.join(u' ')));
    };
    // The contract's own row: after the statement wrote it (its own totals
    // among the rest), the figures are set again. The trigger's own update
    // leaves the row at the rule, so the trigger it sets off writes nothing.
    trigger(QStringLiteral("contract_insert"), QStringLiteral("INSERT"), QStringLiteral("Contracts_a"),
            {QStringLiteral("NEW.Contract_id")});
    trigger(QStringLiteral("contract_update"), QStringLiteral("UPDATE"), QStringLiteral("Contracts_a"),
            {QStringLiteral("NEW.Contract_id")});
    // What hangs on a contract, with the contract it was moved away from.
    const struct {
        const char* name;
        const char* table;
    } details[] = {{"legs", "Contracts_b"}, {"damages", "Damages"}, {"vouchers", "Vouchers"}};
    for (const auto& d : details) {
        const QString name = QLatin1String(d.name), table = QLatin1String(d.table);
        trigger(name + QStringLiteral("_insert"), QStringLiteral("INSERT"), table, {QStringLiteral("NEW.Contract_id")});
        trigger(name + QStringLiteral("_delete"), QStringLiteral("DELETE"), table, {QStringLiteral("OLD.Contract_id")});
        db.execute(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nv_totals_%1_update AFTER UPDATE ON main.%2 BEGIN "
                                  "%3; %4; END")
                       .arg(name, table,
                            RecomputeSql(QStringLiteral("Contract_id = NEW.Contract_id")),
                            RecomputeSql(QStringLiteral("Contract_id = OLD.Contract_id AND OLD.Contract_id IS NOT NEW.Contract_id"))));
    }
}

} // namespace Contract_Totals
