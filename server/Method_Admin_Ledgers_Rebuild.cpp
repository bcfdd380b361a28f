#include "Method_Admin_Ledgers_Rebuild.h"

#include "Common_Types_Shared.h"
#include "Cust_Ledger_Sources.h"
#include "Customer_Balances.h"
#include "Data_Module.h"
#include "Document_Postings.h"
#include "Errors.h"
#include "Method_Admin_Money.h"
#include "SchemaCatalogue.h"
#include "Server_Session.h"
#include "SqlGuard.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QElapsedTimer>
#include <QMutex>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace Ledgers_RebuildImpl {

using Ledgers_Rebuild::TLedger;

// The writer connections that note the postings of a ledger (a bit per
// ledger), while a rebuild of it reads its snapshot.
QMutex NotingMutex;
std::map<const void*, int> Noting;

int BitOf(TLedger ledger)
{
    return ledger == TLedger::Customers ? 1 : 2;
}

QString MethodOf(TLedger ledger)
{
    return ledger == TLedger::Customers ? QStringLiteral("RecalcCustLedger") : QStringLiteral("RecalcCashLedger");
}

// One rebuild of a ledger at a time (in the process: a server has one writer).
std::mutex& OneAtATime(TLedger ledger)
{
    static std::mutex customers, cash;
    return ledger == TLedger::Customers ? customers : cash;
}

void MakeNotes(SqliteConnection& db)
{
    db.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS nv_ledger_moves (Ledger INTEGER NOT NULL, Cust_id INTEGER NOT NULL, "
                              "Period INTEGER NOT NULL, Debits INTEGER NOT NULL, Credits INTEGER NOT NULL)"));
}

// Returns the connection noted (a restore meanwhile opens another).
const void* StartNoting(SqliteConnection& db, TLedger ledger)
{
    MakeNotes(db);
    db.execute(QStringLiteral("DELETE FROM temp.nv_ledger_moves WHERE Ledger = ?"), {BitOf(ledger)});
    QMutexLocker lock(&NotingMutex);
    Noting[db.handle()] |= BitOf(ledger);
    return db.handle();
}

void StopNoting(SqliteConnection& db, const void* noted, TLedger ledger)
{
    {
        QMutexLocker lock(&NotingMutex);
        const auto it = Noting.find(noted);
        if (it != Noting.end() && (it->second &= ~BitOf(ledger)) == 0)
            Noting.erase(it);
    }
    if (db.isOpen() && static_cast<const void*>(db.handle()) == noted)
        db.execute(QStringLiteral("DELETE FROM temp.nv_ledger_moves WHERE Ledger = ?"), {BitOf(ledger)});
}

// A read transaction of a connection of its own on the database file, begun
// where it is called (on the writer, between two calls: every commit after
// it is noted). Money columns read as the server's connections read them.
std::unique_ptr<SqliteConnection> OpenSnapshot(const QString& file)
{
    auto snapshot = std::make_unique<SqliteConnection>();
    snapshot->open(file, SqliteConnection::OpenMode::ReadOnly, SqliteConnection::Journal::Keep);
    snapshot->setRealColumnDecimals(
        [](const QString& table, const QString& column) { return SchemaCatalogue::instance().moneyDecimals(table, column); });
    snapshot->execute(QStringLiteral("BEGIN"));
    snapshot->query(QStringLiteral("SELECT count(*) FROM main.sqlite_schema"));
    return snapshot;
}

// A range of customers [From, To) (none: unbounded), as a condition on a column.
struct TRange {
    std::optional<int> From;
    std::optional<int> To;
    QString Of(const QString& column, bool nulls) const
    {
        QStringList parts;
        if (From)
            parts << QStringLiteral("%1 >= %2").arg(column).arg(*From);
        if (To)
            parts << QStringLiteral("%1 < %2").arg(column).arg(*To);
        if (parts.isEmpty())
            return QStringLiteral("1");
        QString condition = parts.join(QStringLiteral(" AND "));
        if (nulls && !From)
            condition = QStringLiteral("(%1 IS NULL OR %2)").arg(column, condition);
        return condition;
    }
    bool Holds(int cust) const { return (!From || cust >= *From) && (!To || cust < *To); }
};

// The months of the range as the snapshot's documents post them, with what
// the saves posted since the snapshot (noted, in this step's transaction).
Postings::TMonths MonthsOf(SqliteConnection& db, TLedger ledger, const Postings::TMonths& all, const TRange& range)
{
    Postings::TMonths months;
    for (auto it = range.From ? all.lower_bound({*range.From, 0}) : all.begin();
         it != all.end() && range.Holds(it->first.first); ++it)
        months.insert(*it);
    SqliteStatement moves(db, QStringLiteral("SELECT Cust_id, Period, Debits, Credits FROM temp.nv_ledger_moves WHERE Ledger = ? "
                                             "AND %1")
                                  .arg(range.Of(QStringLiteral("Cust_id"), false)));
    moves.bindAll({BitOf(ledger)});
    while (moves.next()) {
        Postings::TMovement& m = months[{moves.value(0).toInt(), moves.value(1).toInt()}];
        m.Debits += Currency::fromRaw(moves.value(2).toLongLong());
        m.Credits += Currency::fromRaw(moves.value(3).toLongLong());
    }
    return months;
}

using Row = Postings::TLedgerRow;
constexpr Currency Row::*Amounts[] = {&Row::Start_debits, &Row::Start_credits, &Row::Trans_debits,
                                      &Row::Trans_credits, &Row::End_debits,   &Row::End_credits};
const char* const AmountColumns = "Start_debits, Start_credits, Trans_debits, Trans_credits, End_debits, End_credits";

QVariant AmountValue(Currency value)
{
    return QVariant::fromValue(value);
}

// Makes the ledger's rows of the range the given ones (in customer and month
// order), writing only what differs. Returns how many rows it wrote.
int WriteRows(SqliteConnection& db, TLedger ledger, const TRange& range, const std::vector<Row>& rows)
{
    const bool customers = ledger == TLedger::Customers;
    const QString table = customers ? QStringLiteral("Cust_ledger") : QStringLiteral("Cash_ledger");
    const QString custKey = customers ? QStringLiteral("Cust_id = ? AND ") : QString();
    std::vector<Row> now;
    {
        SqliteStatement stored(db, QStringLiteral("SELECT %1, Year_id, Month_id, %2 FROM %3 WHERE %4 ORDER BY %5Year_id, Month_id")
                                       .arg(customers ? QStringLiteral("Cust_id") : QStringLiteral("0"), QLatin1String(AmountColumns),
                                            table, customers ? range.Of(QStringLiteral("Cust_id"), false) : QStringLiteral("1"),
                                            customers ? QStringLiteral("Cust_id, ") : QString()));
        while (stored.next()) {
            Row r;
            r.CustId = stored.value(0).toInt();
            r.Year = stored.value(1).toInt();
            r.Month = stored.value(2).toInt();
            for (int i = 0; i < 6; ++i)
                r.*Amounts[i] = Method_Admin_Money::MoneyOf(stored.value(3 + i));
            now.push_back(r);
        }
    }
    SqliteStatement insert(db, QStringLiteral("INSERT INTO %1 (%2Year_id, Month_id, %3) VALUES (%4?, ?, ?, ?, ?, ?, ?, ?)")
                                   .arg(table, customers ? QStringLiteral("Cust_id, ") : QString(), QLatin1String(AmountColumns),
                                        customers ? QStringLiteral("?, ") : QString()));
    SqliteStatement update(db, QStringLiteral("UPDATE %1 SET Start_debits = ?, Start_credits = ?, Trans_debits = ?, Trans_credits = ?, "
                                              "End_debits = ?, End_credits = ? WHERE %2Year_id = ? AND Month_id = ?")
                                   .arg(table, custKey));
    SqliteStatement remove(db, QStringLiteral("DELETE FROM %1 WHERE %2Year_id = ? AND Month_id = ?").arg(table, custKey));
    const auto key = [](const Row& r) { return std::make_tuple(r.CustId, r.Year, r.Month); };
    const auto keyValues = [customers](const Row& r) {
        return customers ? QVariantList{r.CustId, r.Year, r.Month} : QVariantList{r.Year, r.Month};
    };
    const auto amounts = [](const Row& r) {
        QVariantList values;
        for (const auto amount : Amounts)
            values << AmountValue(r.*amount);
        return values;
    };
    int written = 0;
    const auto run = [&written](SqliteStatement& st, const QVariantList& values) {
        st.reset();
        st.bindAll(values);
        st.execute();
        ++written;
    };
    size_t i = 0, j = 0;
    while (i < now.size() || j < rows.size()) {
        if (j == rows.size() || (i < now.size() && key(now[i]) < key(rows[j]))) {
            run(remove, keyValues(now[i++]));
        } else if (i == now.size() || key(rows[j]) < key(now[i])) {
            const QVariantList k = keyValues(rows[j]);
            run(insert, k + amounts(rows[j++]));
        } else {
            const Row& was = now[i++];
            const Row& is = rows[j++];
            bool same = true;
            for (const auto amount : Amounts)
                same = same && was.*amount == is.*amount;
            if (!same)
                run(update, amounts(is) + keyValues(is));
        }
    }
    return written;
}

// What the job keeps between its steps.
struct TJob {
    TServerSession& Session;
    TLedger Ledger;
    QString Method;
    Postings::TMonths Months;
    QString File;
    QJsonObject Stamp;
    int Steps = 0;
    int Yielded = 0;
    int Written = 0;
    qint64 HeldMs = 0;
    qint64 LongestMs = 0;
};

// The job's next step could not begin: what it tells the caller.
[[noreturn]] void Stopped(TJob& job, const QString& why, int done, int of)
{
    const QString text = QStringLiteral("%1 was stopped before its end: %2; %3 of %4 customers' months had been written, the "
                                        "others are as they were; run it again to finish")
                             .arg(job.Method, why)
                             .arg(done)
                             .arg(of);
    WriteLog(text);
    throw EDatabaseError(text);
}

// Runs the steps of the ledger's ranges on the writer.
void WriteSteps(TJob& job)
{
    TServerContext& ctx = job.Session.Context;
    // The customers in order; the cash ledger is one step.
    std::vector<std::pair<int, int>> customers;  // customer, its months
    for (const auto& [key, movement] : job.Months) {
        Q_UNUSED(movement);
        if (customers.empty() || customers.back().first != key.first)
            customers.emplace_back(key.first, 0);
        ++customers.back().second;
    }
    const bool byCustomer = job.Ledger == TLedger::Customers;
    // About TargetMs a step: its size follows how fast the steps went.
    constexpr qint64 TargetMs = 50;
    double rowsPerMs = 20.0;
    const qint64 limitMs = ctx.Writer.fullLimitMs(ctx.DM.Conn.Db().clientTimeLimit());
    size_t next = 0;
    bool first = true;
    while (first || (byCustomer && next < customers.size())) {
        if (job.Session.ClientGone())
            Stopped(job, QStringLiteral("its workstation closed the connection"), int(next), int(customers.size()));
        // The range: whole customers, about the rows a step takes.
        TRange range;
        size_t end = next;
        if (byCustomer) {
            const int want = std::max(1, int(rowsPerMs * TargetMs));
            int rows = 0;
            while (end < customers.size() && (end == next || rows + customers[end].second <= want))
                rows += customers[end++].second;
            if (next > 0)
                range.From = customers[next].first;
            if (end < customers.size())
                range.To = customers[end].first;
        }
        QString error;
        TWriterTurn::Outcome outcome;
        int written = 0;
        QElapsedTimer took;
        ctx.OnWriter([&] {
            took.start();
            Tx11AdoConnection& conn = ctx.DM.Conn;
            SqliteConnection& db = conn.Db();
            if (!db.isOpen() || conn.FileName() != job.File || ctx.RestoreStamp() != job.Stamp || ctx.Restoring.load()) {
                error = QStringLiteral("the database was restored or closed meanwhile");
                return;
            }
            // Others may wait for a step a quarter of a second at most.
            TWriterTurn turn(ctx, db, limitMs, TWriterShare::MinLimitMs);
            try {
                const SqlGuard::ServerWork own(db);
                SqliteTransaction tx(db);
                const std::vector<Row> rows = Postings::LedgerRows(MonthsOf(db, job.Ledger, job.Months, range));
                written = WriteRows(db, job.Ledger, range, rows);
                if (byCustomer)
                    db.execute(Customer_Balances::RecomputeSql(range.Of(QStringLiteral("Item_id"), true)));
                tx.commit();
            } catch (const Exception& e) {
                error = e.message();
            }
            outcome = turn.End();
        });
        const qint64 ms = std::max<qint64>(1, took.elapsed());
        job.HeldMs += ms;
        job.LongestMs = std::max(job.LongestMs, ms);
        ++job.Steps;
        if (outcome.why == SqlCallLimits::Stop::OthersWaited || outcome.why == SqlCallLimits::Stop::Deadline) {
            // A save waited: nothing of the step was kept. Again, smaller,
            // once the saves that waited have gone first.
            ++job.Yielded;
            rowsPerMs = std::max(0.5, rowsPerMs / 4);
            continue;
        }
        if (!error.isEmpty())
            Stopped(job, error, int(next), int(customers.size()));
        first = false;
        job.Written += written;
        // Each month's rows take about the same time to read and compare.
        int rows = 0;
        for (size_t k = next; k < end; ++k)
            rows += customers[k].second;
        rowsPerMs = std::clamp(double(std::max(rows, 1)) / double(ms), 0.5, 1000.0);
        next = end;
    }
}

} // namespace Ledgers_RebuildImpl

namespace Ledgers_Rebuild {

void NotePosting(SqliteConnection& Db, std::optional<int> CustId, int Period, Currency Debits, Currency Credits)
{
    using namespace Ledgers_RebuildImpl;
    const int bit = CustId ? BitOf(TLedger::Customers) : BitOf(TLedger::Cash);
    {
        QMutexLocker lock(&NotingMutex);
        const auto it = Noting.find(Db.handle());
        if (it == Noting.end() || !(it->second & bit))
            return;
    }
    // A connection opened since (a restore) at the address of the one noted
    // has no table yet.
    MakeNotes(Db);
    Db.execute(QStringLiteral("INSERT INTO temp.nv_ledger_moves (Ledger, Cust_id, Period, Debits, Credits) VALUES (?, ?, ?, ?, ?)"),
               {bit, CustId.value_or(0), Period, qint64(Debits.raw()), qint64(Credits.raw())});
}

QString Run(TServerSession& Session, TLedger Ledger)
{
    using namespace Ledgers_RebuildImpl;
    TServerContext& ctx = Session.Context;
    TJob job{Session, Ledger, MethodOf(Ledger), {}, {}, {}};
    QElapsedTimer clock;
    clock.start();
    // One at a time: a second would do the same work again, holding a
    // thread of the pool the logins share while it waited.
    std::unique_lock<std::mutex> one(OneAtATime(Ledger), std::try_to_lock);
    if (!one.owns_lock())
        throw EDatabaseError(QStringLiteral("%1: a rebuild of this ledger is already under way; the ledger was left to it")
                                 .arg(job.Method));
    // Begun on the writer: the caller's right, the postings noted from now
    // on, and the snapshot, with no commit between them.
    std::unique_ptr<SqliteConnection> snapshot;
    const void* notedOn = nullptr;
    ctx.OnWriter([&] {
        TServedCall call(Session);
        call.CheckMethod(QStringLiteral("TMethodAdmin.") + job.Method);
        Tx11AdoConnection& conn = ctx.DM.Conn;
        notedOn = StartNoting(conn.Db(), Ledger);
        try {
            job.File = conn.FileName();
            job.Stamp = ctx.RestoreStamp();
            snapshot = OpenSnapshot(job.File);
        } catch (...) {
            StopNoting(conn.Db(), notedOn, Ledger);
            throw;
        }
    });
    // Whatever ends the job, the postings are no longer noted.
    struct Noted {
        TServerContext& ctx;
        const void* on;
        TLedger ledger;
        ~Noted()
        {
            try {
                ctx.OnWriter([&] {
                    const SqlCallLimits::RunToEnd toEnd;
                    StopNoting(ctx.DM.Conn.Db(), on, ledger);
                });
            } catch (const Exception& e) {
                WriteLog(QStringLiteral("The notes of a ledger's rebuild could not be dropped: %1").arg(e.message()));
            }
        }
    } noted{ctx, notedOn, Ledger};

    // The documents of the snapshot, read off the writer (as a read of the
    // caller's: its query limit, its memory bound, its workstation there).
    QStringList unfiled;
    QElapsedTimer read;
    read.start();
    try {
        snapshot->bindToCurrentThread();
        const SqlCallLimits limits(TServedCall::LimitsOf(Session));
        job.Months = Ledger == TLedger::Customers ? Cust_Ledger_Sources::CustomerMonths(*snapshot, &unfiled)
                                                  : Cust_Ledger_Sources::CashMonths(*snapshot, &unfiled);
    } catch (const Exception& e) {
        throw EDatabaseError(QStringLiteral("%1: the ledger was left as it was: %2").arg(job.Method, e.message()));
    }
    snapshot.reset();
    const qint64 readMs = read.elapsed();

    WriteSteps(job);
    AppendLogLine(QStringLiteral("%1: %2 %3 posted from the documents (read in %4 s), %5 rows of the ledger written in %6 steps "
                                 "over %7 s; the writer held %8 s in all, %9 s at most at once; %10 steps gave way to saves")
                      .arg(job.Method)
                      .arg(job.Months.size())
                      .arg(Ledger == TLedger::Customers ? QStringLiteral("customer months") : QStringLiteral("months"))
                      .arg(double(readMs) / 1000.0, 0, 'f', 1)
                      .arg(job.Written)
                      .arg(job.Steps)
                      .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1)
                      .arg(double(job.HeldMs) / 1000.0, 0, 'f', 1)
                      .arg(double(job.LongestMs) / 1000.0, 0, 'f', 2)
                      .arg(job.Yielded));
    return Method_Admin_Money::UnfiledText(job.Method, unfiled);
}

} // namespace Ledgers_Rebuild
