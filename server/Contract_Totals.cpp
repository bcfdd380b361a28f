#include "Contract_Totals.h"

#include "Contract_Row.h"
#include "Currency.h"
#include "Document_Postings.h"
#include "Errors.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "Rule_Registry.h"

#include <QRegularExpression>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace Contract_TotalsImpl {

// nv_contract_figure's arguments after its first (which figure): the
// contract's columns its figures come from (ContractRow::Columns), then the
// sums of its legs, its damages and its vouchers.
const RuleRegistry::TArgList& FigureArgs()
{
    static const RuleRegistry::TArgList args(ContractRow::Names(true)
                                             << QStringLiteral("legs") << QStringLiteral("damages") << QStringLiteral("credits"));
    return args;
}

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

// Each kind of value of nv_contract_figure's arguments as the contract object
// reads it (ContractRow::Read); the first column that is none is named.
struct TFigureReader {
    const RuleRegistry::TArgs& arg;
    QString& bad;
    int Whole(const char* name) const { return Note(Contract_TotalsImpl::Whole(arg[name]), name, 0); }
    Currency Money(const char* name) const { return Note(Amount(arg[name]), name, Currency()); }
    bool Flag(const char* name) const { return Whole(name) != 0; }
    template <class T>
    T Note(const std::optional<T>& v, const char* name, T none) const
    {
        if (!v && bad.isEmpty())
            bad = QLatin1String(name);
        return v.value_or(none);
    }
};

// nv_contract_figure(which, <FigureArgs>): 0 the total,
// 1 the dues; an amount as the nearest real, which reads back as itself. 2
// and 3 are the same, NULL where 0 and 1 fail (the start-up's survey).
void Figure(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const int count = 1 + FigureArgs().Count();
    if (argc != count) {
        Error(ctx, QStringLiteral("nv_contract_figure takes %1 arguments").arg(count));
        return;
    }
    const RuleRegistry::TArgs arg(FigureArgs(), argv, 1);
    QString bad;
    const TFigureReader reader{arg, bad};
    Postings::TContractDoc c;
    ContractRow::Read(reader, c, true);
    c.LegsCost = reader.Money("legs");
    c.DamagesCost = reader.Money("damages");
    const Currency credits = reader.Money("credits");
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
    const int rc = sqlite3_create_function_v2(db.handle(), "nv_contract_figure", 1 + FigureArgs().Count(),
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
    const QString contract = QStringLiteral("Contracts_a.Contract_id");
    p.credits = ContractRow::CreditsSum.Subquery(QStringLiteral("v"), contract);
    const QString legs = ContractRow::LegsSum.Subquery(QStringLiteral("b"), contract);
    const QString damages = ContractRow::DamagesSum.Subquery(QStringLiteral("d"), contract);
    p.args = FigureArgs().Values([&](const QString& name) {
        return name == u"legs" ? legs : name == u"damages" ? damages : name == u"credits" ? p.credits
                                                                                            : QStringLiteral("Contracts_a.") + name;
    });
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

QString Named(const QVariant& rowid, const QVariant& contract)
{
    return contract.isNull() ? QStringLiteral("The contract of row %1").arg(rowid.toLongLong())
                             : QStringLiteral("Contract %1").arg(contract.toString());
}

bool Ready(SqliteConnection& db)
{
    return Contract_TotalsImpl::Register(db);
}

FiguresRule::TFound Find(SqliteConnection& db, qint64 after, int count)
{
    FiguresRule::TFound found;
    if (!Contract_TotalsImpl::Register(db))
        return found;
    const TParts p = Parts();
    // The range: the next `count` rows by rowid.
    const QVariant upper = db.scalar(QStringLiteral("SELECT rowid FROM Contracts_a WHERE rowid > ? ORDER BY rowid LIMIT 1 OFFSET ?"),
                                     {after, std::max(0, count - 1)});
    found.End = upper.isNull();
    found.Last = found.End ? after : upper.toLongLong();
    const QString range = found.End ? QStringLiteral("rowid > %1").arg(after)
                                    : QStringLiteral("rowid > %1 AND rowid <= %2").arg(after).arg(found.Last);
    // Every contract whose stored figures are not the rule's, or whose
    // figures cannot be computed (NULL): one row's trouble stops no other's
    // correction. A sum that cannot be taken at all (an amount of a voucher
    // that is none) falls back to a contract at a time.
    const QString figures = QStringLiteral("nv_contract_figure(2, %1) AS T, ifnull(%2, 0) AS C, nv_contract_figure(3, %1) AS D")
                                .arg(p.args, p.credits);
    const QString off = QStringLiteral("T IS NULL OR D IS NULL OR TotalCost IS NOT T OR Credits IS NOT C OR Dues IS NOT D");
    const auto select = [&](const QString& rowsOf) {
        return QStringLiteral("SELECT rowid, Contract_id, T, D FROM (SELECT rowid, Contract_id, TotalCost, Credits, Dues, %1 "
                              "FROM Contracts_a WHERE %2) WHERE %3 ORDER BY rowid")
            .arg(figures, rowsOf, off);
    };
    SqlResult rows;
    try {
        rows = db.query(select(range));
    } catch (const Exception&) {
        for (const QVariantList& r : db.query(QStringLiteral("SELECT rowid, Contract_id FROM Contracts_a WHERE %1 ORDER BY rowid")
                                                  .arg(range))
                                         .rows) {
            try {
                rows.rows += db.query(select(QStringLiteral("rowid = %1").arg(r[0].toLongLong()))).rows;
            } catch (const Exception&) {
                rows.rows << QVariantList{r[0], r[1], QVariant(), QVariant()};
            }
        }
    }
    for (const QVariantList& r : rows.rows) {
        if (r[2].isNull() || r[3].isNull())
            found.Unset << QStringLiteral("%1: its figures could not be set: %2")
                               .arg(Named(r[0], r[1]), Problem(db, r[0].toLongLong()));
        else
            found.Off.push_back(r[0].toLongLong());
    }
    return found;
}

// The figures as they are, set by the rule where they are not, and as they
// were set: each row in a few steps of statements prepared once.
std::unique_ptr<FiguresRule::TSetter> Setter(SqliteConnection& db)
{
    using FiguresRule::AmountText;
    return std::make_unique<FiguresRule::TSetter>(
        db, QStringLiteral("SELECT Contract_id, TotalCost, Credits, Dues FROM Contracts_a WHERE rowid = ?1"),
        RecomputeSql(QStringLiteral("rowid = ?1")),
        [](qint64 rowid, const QVariantList& before, const QVariantList& after) {
            return QStringLiteral("%1: TotalCost %2 Credits %3 Dues %4 set to %5, %6, %7")
                .arg(Named(rowid, before[0]), AmountText(before[1]), AmountText(before[2]), AmountText(before[3]),
                     AmountText(after[1]), AmountText(after[2]), AmountText(after[3]));
        },
        [](qint64 rowid, const QVariantList& row, const QString& why) {
            return QStringLiteral("%1: its figures could not be set: %2").arg(Named(rowid, row.value(0)), why);
        });
}

} // namespace

const FiguresRule::TTable& Table()
{
    static const FiguresRule::TTable table{"Contracts_a", &Ready, &Find, &Setter};
    return table;
}

QStringList BringToRule(SqliteConnection& db)
{
    return FiguresRule::BringToRule(db, Table());
}

void Install(SqliteConnection& db, RuleRegistry::TRuleSet& Rules)
{
    using namespace Contract_TotalsImpl;
    if (!Register(db))
        return;
    const QString purpose = QStringLiteral("the contract's TotalCost, Credits and Dues");
    const auto trigger = [&](const QString& name, const QString& event, const QString& table, const QStringList& ids) {
        QStringList body;
        for (const QString& id : ids)
            body << RecomputeSql(QStringLiteral("Contract_id = ") + id) + u';';
        Rules.Add({QStringLiteral("nv_totals_") + name, table, RuleRegistry::TTiming::After, event, QString(),
                   body.join(u' '), purpose, QStringLiteral("nv_contract_figure")});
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
        trigger(name + QStringLiteral("_update"), QStringLiteral("UPDATE"), table,
                {QStringLiteral("NEW.Contract_id"),
                 QStringLiteral("OLD.Contract_id AND OLD.Contract_id IS NOT NEW.Contract_id")});
    }
}

} // namespace Contract_Totals
