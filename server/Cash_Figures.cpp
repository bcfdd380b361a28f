#include "Cash_Figures.h"

#include "Errors.h"
#include "Rule_Registry.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "Voucher_Types.h"

#include <sqlite3.h>

#include <iterator>

namespace Cash_FiguresImpl {

// A user of NULL is kept under a number no user has: it counts for every
// user together and for nobody alone, as in the sums over Vouchers.
const char* const NoUser = "-9223372036854775808";
// Days are summed in spans of 128 (Day >> 7, which rounds down for any integer).
constexpr int SpanShift = 7;

// A voucher of a box, as the figures hold it: N is NEW or OLD. It counts on
// the Gregorian day its date names, whichever calendar wrote it.
QString boxRow(const char* n)
{
    return QStringLiteral("%1.Voucher_type, %1.Voucher_id, CASE WHEN %1.Voucher_type IN (%3) THEN 0 ELSE 1 END, "
                          "ifnull(%1.User_id, %2), GregorianDate(%1.Voucher_date), "
                          "ifnull(CAST(round(%1.Credits * 10000) AS INTEGER), 0), "
                          "ifnull(CAST(round(%1.Debits * 10000) AS INTEGER), 0)")
        .arg(QLatin1String(n), QLatin1String(NoUser), VoucherTypes::SqlList(VoucherTypes::BoxTypes(VoucherTypes::TBox::Cash)));
}

QString counts(const char* n)
{
    return QStringLiteral("%1.Pay_method = 0 AND %1.Deleted = 0 AND %1.Voucher_date IS NOT NULL "
                          "AND %1.Voucher_type IN (%2)")
        .arg(QLatin1String(n), VoucherTypes::SqlList(VoucherTypes::BoxTypes(VoucherTypes::TBox::Cash)
                                                    + VoucherTypes::BoxTypes(VoucherTypes::TBox::Insurance)));
}

const char* const Tables[] = {"nv_cash_vouchers", "nv_cash_days", "nv_cash_spans", "nv_cash_seen"};

// The file's count of its vouchers' changes: one row, one more for every row
// of Vouchers inserted, updated or deleted, whoever writes it.
const char* const CountTable = "nv_voucher_changes";
const struct {
    const char* name;
    const char* event;
} CountTriggers[] = {{"nv_voucher_changes_insert", "INSERT"},
                     {"nv_voucher_changes_update", "UPDATE"},
                     {"nv_voucher_changes_delete", "DELETE"}};

// A count trigger as SQLite keeps its text in the schema.
QString countTrigger(const char* name, const char* event)
{
    return QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON Vouchers BEGIN UPDATE %3 SET Changes = Changes + 1 WHERE Id = 1; END")
        .arg(QLatin1String(name), QLatin1String(event), QLatin1String(CountTable));
}

// Whether the file counts the changes of its vouchers exactly as installed.
bool countsChanges(SqliteConnection& db)
{
    if (db.scalar(QStringLiteral("SELECT count(*) FROM main.sqlite_schema WHERE type = 'table' AND name = '%1'")
                      .arg(QLatin1String(CountTable)))
            .toInt()
        != 1)
        return false;
    const SqlResult r = db.query(QStringLiteral("SELECT name, sql FROM main.sqlite_schema WHERE type = 'trigger' "
                                                "AND name LIKE 'nv\\_voucher\\_changes\\_%' ESCAPE '\\'"));
    int found = 0;
    for (const QVariantList& row : r.rows)
        for (const auto& t : CountTriggers)
            if (row[0].toString() == QLatin1String(t.name) && row[1].toString() == countTrigger(t.name, t.event))
                ++found;
    return found == int(std::size(CountTriggers)) && int(r.rows.size()) == found
           && !db.scalar(QStringLiteral("SELECT Changes FROM main.%1 WHERE Id = 1").arg(QLatin1String(CountTable))).isNull();
}
// The triggers that keep the figures with every change of a voucher, in the
// order they are installed (a temporary trigger names the tables it writes
// unqualified: they are the connection's temporary ones).
RuleRegistry::TRuleSet makeRules()
{
    using RuleRegistry::TTiming;
    const QString key = QStringLiteral("Voucher_type = %1.Voucher_type AND Voucher_id = %1.Voucher_id");
    const QString keep = QStringLiteral("INSERT INTO nv_cash_vouchers SELECT %1 WHERE %2;").arg(boxRow("NEW"), counts("NEW"));
    const QString own = QStringLiteral(" UPDATE nv_cash_seen SET Changes = Changes + 1;");
    auto add = [](const char* table, const QString& value) {
        return QStringLiteral("INSERT INTO %1 VALUES (NEW.Box, NEW.User_id, %2, NEW.Credits, NEW.Debits, 1) "
                              "ON CONFLICT DO UPDATE SET Credits = Credits + excluded.Credits, "
                              "Debits = Debits + excluded.Debits, Vouchers = Vouchers + 1;")
            .arg(QLatin1String(table), value);
    };
    auto take = [](const char* table, const char* column, const QString& value) {
        return QStringLiteral("UPDATE %1 SET Credits = Credits - OLD.Credits, Debits = Debits - OLD.Debits, "
                              "Vouchers = Vouchers - 1 WHERE Box = OLD.Box AND User_id = OLD.User_id AND %2 = %3; "
                              "DELETE FROM %1 WHERE Box = OLD.Box AND User_id = OLD.User_id AND %2 = %3 AND Vouchers = 0;")
            .arg(QLatin1String(table), QLatin1String(column), value);
    };
    const QString span = QStringLiteral("(%1.Day >> %2)");
    const QString vouchers = QStringLiteral("Vouchers"), kept = QStringLiteral("nv_cash_vouchers");
    const QString temp = QStringLiteral("temp");
    RuleRegistry::TRuleSet set;
    // A row of the key still there is one an OR REPLACE removed unseen.
    set.Add({QStringLiteral("nv_cash_insert"), vouchers, TTiming::After, QStringLiteral("INSERT"), QString(),
             QStringLiteral("DELETE FROM nv_cash_vouchers WHERE %1; %2%3").arg(key.arg(QLatin1String("NEW")), keep, own),
             QStringLiteral("a cash voucher's amounts kept under its key"), QString()});
    set.Add({QStringLiteral("nv_cash_update"), vouchers, TTiming::After, QStringLiteral("UPDATE"), QString(),
             QStringLiteral("DELETE FROM nv_cash_vouchers WHERE (%1) OR (%2); %3%4")
                 .arg(key.arg(QLatin1String("OLD")), key.arg(QLatin1String("NEW")), keep, own),
             QStringLiteral("a cash voucher's amounts moved with it"), QString()});
    set.Add({QStringLiteral("nv_cash_delete"), vouchers, TTiming::After, QStringLiteral("DELETE"), QString(),
             QStringLiteral("DELETE FROM nv_cash_vouchers WHERE %1;%2").arg(key.arg(QLatin1String("OLD")), own),
             QStringLiteral("a cash voucher's amounts taken out"), QString()});
    set.Add({QStringLiteral("nv_cash_vouchers_in"), kept, TTiming::After, QStringLiteral("INSERT"), QString(),
             add("nv_cash_days", QStringLiteral("NEW.Day")) + u' '
                 + add("nv_cash_spans", span.arg(QLatin1String("NEW")).arg(SpanShift)),
             QStringLiteral("a box's day and span take a voucher in"), QString(), temp});
    set.Add({QStringLiteral("nv_cash_vouchers_out"), kept, TTiming::After, QStringLiteral("DELETE"), QString(),
             take("nv_cash_days", "Day", QStringLiteral("OLD.Day")) + u' '
                 + take("nv_cash_spans", "Span", span.arg(QLatin1String("OLD")).arg(SpanShift)),
             QStringLiteral("a box's day and span give a voucher up"), QString(), temp});
    return set;
}

// Made once: they depend on nothing but the voucher types.
const RuleRegistry::TRuleSet& rules()
{
    static const RuleRegistry::TRuleSet set = makeRules();
    return set;
}

void dropAll(SqliteConnection& db)
{
    for (const RuleRegistry::TTrigger& t : rules().Triggers())
        db.execute(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(t.Name));
    for (const char* t : Tables)
        db.execute(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(QLatin1String(t)));
}

void make(SqliteConnection& db, bool counted)
{
    dropAll(db);
    // The file's count as the figures start from it; the connection's own
    // changes of the vouchers are counted on (beside the file's) below.
    db.execute(QStringLiteral("CREATE TEMP TABLE nv_cash_seen (Changes INTEGER NOT NULL)"));
    if (counted)
        db.execute(QStringLiteral("INSERT INTO temp.nv_cash_seen SELECT Changes FROM main.%1 WHERE Id = 1")
                       .arg(QLatin1String(CountTable)));
    db.execute(QStringLiteral("CREATE TEMP TABLE nv_cash_vouchers (Voucher_type INTEGER NOT NULL, Voucher_id INTEGER NOT NULL, "
                              "Box INTEGER NOT NULL, User_id INTEGER NOT NULL, Day INTEGER NOT NULL, Credits INTEGER NOT NULL, "
                              "Debits INTEGER NOT NULL, PRIMARY KEY (Voucher_type, Voucher_id)) WITHOUT ROWID"));
    db.execute(QStringLiteral("CREATE TEMP TABLE nv_cash_days (Box INTEGER NOT NULL, User_id INTEGER NOT NULL, Day INTEGER NOT NULL, "
                              "Credits NOT NULL, Debits NOT NULL, Vouchers INTEGER NOT NULL, PRIMARY KEY (Box, User_id, Day)) "
                              "WITHOUT ROWID"));
    db.execute(QStringLiteral("CREATE INDEX temp.nv_cash_days_by_day ON nv_cash_days (Box, Day)"));
    db.execute(QStringLiteral("CREATE TEMP TABLE nv_cash_spans (Box INTEGER NOT NULL, User_id INTEGER NOT NULL, Span INTEGER NOT NULL, "
                              "Credits NOT NULL, Debits NOT NULL, Vouchers INTEGER NOT NULL, PRIMARY KEY (Box, User_id, Span)) "
                              "WITHOUT ROWID"));
    // What the vouchers hold now, summed at once.
    db.execute(QStringLiteral("INSERT INTO temp.nv_cash_vouchers SELECT %1 FROM main.Vouchers AS V WHERE %2")
                   .arg(boxRow("V"), counts("V")));
    db.execute(QStringLiteral("INSERT INTO temp.nv_cash_days SELECT Box, User_id, Day, sum(Credits), sum(Debits), count(*) "
                              "FROM temp.nv_cash_vouchers GROUP BY Box, User_id, Day"));
    db.execute(QStringLiteral("INSERT INTO temp.nv_cash_spans SELECT Box, User_id, Day >> %1, sum(Credits), sum(Debits), count(*) "
                              "FROM temp.nv_cash_vouchers GROUP BY Box, User_id, Day >> %1")
                   .arg(SpanShift));
    // From now on every change of a voucher changes the figures with it.
    rules().Install(db);
}

qint64 pragma(SqliteConnection& db, const QString& name)
{
    return db.scalar(QStringLiteral("PRAGMA %1").arg(name)).toLongLong();
}

// A sum of units that came back as an integer.
std::optional<Currency> units(const QVariant& v)
{
    if (v.isNull())
        return Currency();
    if (v.metaType().id() == QMetaType::LongLong)
        return Currency::fromRaw(v.toLongLong());
    return std::nullopt;
}

// How many of the figures' triggers the connection has: by their names (a
// pattern matched against every temporary trigger of the server cost more
// than the rest of the look).
const QString& presentTriggers()
{
    static const QString sql = [] {
        QStringList names;
        for (const RuleRegistry::TTrigger& t : rules().Triggers())
            names << SqliteConnection::quoted(t.Name);
        return QStringLiteral("SELECT count(*) FROM temp.sqlite_schema WHERE type = 'trigger' AND name IN (%1)")
            .arg(names.join(QStringLiteral(", ")));
    }();
    return sql;
}

} // namespace Cash_FiguresImpl

namespace CashFigures {

RuleRegistry::TRuleSet Rules()
{
    return Cash_FiguresImpl::rules();
}

bool Current(SqliteConnection& db, State& state)
{
    using namespace Cash_FiguresImpl;
    if (state.dataVersion < 0)
        return false;
    try {
        // Read before the counts: a commit after it is seen by them.
        const qint64 data = pragma(db, QStringLiteral("data_version"));
        if (pragma(db, QStringLiteral("main.schema_version")) != state.schemaVersion)
            return false;
        // The figures may have gone with a transaction rolled back after they were made.
        if (db.scalar(presentTriggers()).toInt() != int(rules().Triggers().size()))
            return false;
        if (data == state.dataVersion)
            return true;
        // Another connection committed: the figures stand while the file's
        // count of changes to the vouchers is still this connection's.
        if (!state.counted
            || !db.scalar(QStringLiteral("SELECT (SELECT Changes FROM temp.nv_cash_seen) = (SELECT Changes FROM main.%1 WHERE Id = 1)")
                              .arg(QLatin1String(CountTable)))
                    .toBool())
            return false;
        state.dataVersion = data;
        return true;
    } catch (const SqliteError&) {
        return false;
    }
}

void InstallChangeCount(SqliteConnection& db)
{
    using namespace Cash_FiguresImpl;
    if (countsChanges(db))
        return;
    SqliteTransaction tx(db);
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS main.%1 (Id INTEGER PRIMARY KEY, Changes INTEGER NOT NULL)")
                   .arg(QLatin1String(CountTable)));
    db.execute(QStringLiteral("INSERT OR IGNORE INTO main.%1 (Id, Changes) VALUES (1, 0)").arg(QLatin1String(CountTable)));
    for (const auto& t : CountTriggers) {
        db.execute(QStringLiteral("DROP TRIGGER IF EXISTS main.%1").arg(QLatin1String(t.name)));
        db.execute(countTrigger(t.name, t.event));
    }
    tx.commit();
}

bool Ready(SqliteConnection& db, State& state)
{
    using namespace Cash_FiguresImpl;
    try {
        if (Current(db, state))
            return true;
        const qint64 data = pragma(db, QStringLiteral("data_version"));
        state.reset();
        bool counted = false;
        {
            SqliteTransaction tx(db);
            counted = countsChanges(db);
            make(db, counted);
            tx.commit();
        }
        state.dataVersion = data;
        state.counted = counted;
        state.schemaVersion = pragma(db, QStringLiteral("main.schema_version"));
        return true;
    } catch (const SqliteError&) {
        state.reset();
        try {
            dropAll(db);
        } catch (const SqliteError&) {
        }
        return false;
    }
}

std::optional<Sums> UntilDay(SqliteConnection& db, Box box, int user, int date)
{
    using namespace Cash_FiguresImpl;
    // The whole spans before the day's span, then the days of its span up to the day.
    const QString who = user > 0 ? QStringLiteral(" AND User_id = ?3") : QString();
    // The same two texts at every cash check: the connection keeps them compiled.
    QVariantList values{int(box), date};
    if (user > 0)
        values << user;
    const SqlResult r = db.query(QStringLiteral("SELECT (SELECT sum(Credits) FROM temp.nv_cash_spans WHERE Box = ?1 AND Span < (?2 >> %1)%2), "
                                                "(SELECT sum(Debits) FROM temp.nv_cash_spans WHERE Box = ?1 AND Span < (?2 >> %1)%2), "
                                                "(SELECT sum(Credits) FROM temp.nv_cash_days WHERE Box = ?1 AND Day >= ((?2 >> %1) << %1) "
                                                "AND Day <= ?2%2), "
                                                "(SELECT sum(Debits) FROM temp.nv_cash_days WHERE Box = ?1 AND Day >= ((?2 >> %1) << %1) "
                                                "AND Day <= ?2%2)")
                                     .arg(SpanShift)
                                     .arg(who),
                                 values);
    if (r.rows.isEmpty() || r.rows[0].size() < 4)
        return std::nullopt;
    const QVariantList& row = r.rows[0];
    const auto c1 = units(row[0]), d1 = units(row[1]), c2 = units(row[2]), d2 = units(row[3]);
    if (!c1 || !d1 || !c2 || !d2)
        return std::nullopt;
    return Sums{*c1 + *c2, *d1 + *d2};
}

SqliteStatement DaysAfter(SqliteConnection& db, Box box, int user, int after)
{
    SqliteStatement st = user > 0
        ? SqliteStatement(db, QStringLiteral("SELECT Day, Credits, Debits FROM temp.nv_cash_days "
                                             "WHERE Box = ? AND User_id = ? AND Day > ? ORDER BY Day"))
        : SqliteStatement(db, QStringLiteral("SELECT Day, sum(Credits), sum(Debits) FROM temp.nv_cash_days INDEXED BY nv_cash_days_by_day "
                                             "WHERE Box = ? AND Day > ? GROUP BY Day ORDER BY Day"));
    if (user > 0)
        st.bindAll({int(box), user, after});
    else
        st.bindAll({int(box), after});
    return st;
}

void Drop(SqliteConnection& db, State& state)
{
    state.reset();
    Cash_FiguresImpl::dropAll(db);
}

} // namespace CashFigures
