/*
 * Checks stored figures against their documents on a thread of its own while the server serves,
 * and sets right the ones found off. The thread reads a table portion by portion through a
 * read-only connection, then hands the rows found off to the server's writer in short transactions
 * on the main connection. Between portions and steps it asks whether to give up: the object is
 * being destroyed, a restore runs, or the database is no longer the one it started on. RunServer
 * destroys the object before the container shuts down, having first read whether the check got to
 * its end.
 */
#include "Server_Startup_Check.h"

#include "Data_Module.h"
#include "Errors.h"
#include "Server_Session.h"
#include "SqlGuard.h"
#include "SqliteConnection.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QElapsedTimer>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>

namespace Server_Startup_CheckImpl {

// A step is sized to hold the writer about this long; at most a thousand
// rows a commit (Batched_Commits.h).
constexpr qint64 StepMs = 100;
constexpr int MostRowsPerStep = 1000;
// The size of a first step, before any step has been timed.
constexpr int FirstRowsPerStep = 100;

// One decimal, so 1540 gives "1.5" and anything under 50 ms gives "0.0".
QString Seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

} // namespace Server_Startup_CheckImpl

TStartupFiguresCheck::TStartupFiguresCheck(TServerContext& context, const QString& file)
    : m_context(context), m_file(file), m_stamp(context.RestoreStamp())
{
    WriteLog(QStringLiteral("Database: the contracts' figures and the customers' balances are checked while the server "
                            "serves"));
    // Started last, since Run reads the file name and the restore stamp set above.
    m_thread = std::thread([this] { Run(); });
}

TStartupFiguresCheck::~TStartupFiguresCheck()
{
    // Set before the interrupt: a read that fails because of it must find Stopping() true, or
    // Check would log it as a table's failure and go on.
    m_stop = true;
    {
        std::lock_guard lock(m_readerMutex);
        if (m_reader && m_reader->isOpen())
            sqlite3_interrupt(m_reader->handle());
    }
    // The interrupt reaches the reader's connection only, so this waits for a write step already
    // under way.
    m_thread.join();
}

// The first reason that holds is the one given; Why is emptied when none does.
bool TStartupFiguresCheck::Stopping(QString* Why) const
{
    QString why;
    if (m_stop.load())
        why = QStringLiteral("the server stops");
    else if (m_elsewhere)
        why = QStringLiteral("the database was closed or restored meanwhile");
    else if (m_context.Restoring.load() || m_context.RestoreStamp() != m_stamp)
        why = QStringLiteral("the database is being restored");
    if (Why)
        *Why = why;
    return !why.isEmpty();
}

void TStartupFiguresCheck::Run()
{
    using namespace Server_Startup_CheckImpl;
    QElapsedTimer clock;
    clock.start();
    TTally tally;
    SqliteConnection reader;
    QString stopped;
    try {
        reader.open(m_file, SqliteConnection::OpenMode::ReadOnly, SqliteConnection::Journal::Keep);
        {
            std::lock_guard lock(m_readerMutex);
            m_reader = &reader;
        }
        for (const FiguresRule::TTable& table : FiguresRule::Tables())
            if (!Check(table, reader, tally))
                break;
    } catch (const Exception& e) {
        stopped = e.message();
    }
    {
        // Cleared under the mutex before the close, after a failed read too, so that the
        // destructor cannot interrupt a handle that is being closed.
        std::lock_guard lock(m_readerMutex);
        m_reader = nullptr;
    }
    reader.close();
    QString why;
    // A stop that comes after the last table still counts as stopped, and the next start checks
    // again.
    if (Stopping(&why) || !stopped.isEmpty()) {
        WriteLog(QStringLiteral("Database: the check of the contracts' figures and the customers' balances stopped after %1 s "
                                "(%2 set right or named above): %3; the next start checks them again")
                     .arg(Seconds(clock.elapsed()))
                     .arg(tally.Set)
                     .arg(why.isEmpty() ? stopped : why));
        return;
    }
    m_finished = true;
    WriteLog(QStringLiteral("Database: the contracts' figures and the customers' balances checked in %1 s (%2 set right or "
                            "named above), while the server served: read in %3 s; written in %4 steps, the writer held "
                            "%5 s in all, %6 s at most at once; %7 steps gave way to saves")
                 .arg(Seconds(clock.elapsed()))
                 .arg(tally.Set)
                 .arg(Seconds(tally.ReadMs))
                 .arg(tally.Steps)
                 .arg(Seconds(tally.HeldMs))
                 .arg(QString::number(double(tally.LongestMs) / 1000.0, 'f', 2))
                 .arg(tally.Yielded));
}

// Returns false only when the whole check is to end. Each round reads on from found.Last and
// writes that portion's rows before the next is read.
bool TStartupFiguresCheck::Check(const FiguresRule::TTable& Table, SqliteConnection& Reader, TTally& Tally)
{
    try {
        if (!Table.Ready(Reader))
            return true;
        FiguresRule::TFound found;
        do {
            if (Stopping())
                return false;
            QElapsedTimer read;
            read.start();
            found = Table.Find(Reader, found.Last, FiguresRule::RowsPerRead);
            Tally.ReadMs += read.elapsed();
            for (const QString& line : found.Unset)
                WriteLog(QLatin1String(Table.Name) + QStringLiteral(": ") + line);
            Tally.Set += int(found.Unset.size());
            FiguresRule::HoldForTest([this] { return Stopping(); });
            if (!Write(Table, found.Off, Tally))
                return false;
        } while (!found.End);
    } catch (const Exception& e) {
        // Tells an exception brought on by the stop from a failure of the table itself.
        if (Stopping())
            return false;
        // The next table is checked all the same, as a start always did.
        WriteLog(QStringLiteral("%1: the figures could not be brought to their documents: %2")
                     .arg(QLatin1String(Table.Name), e.message()));
    }
    return true;
}

bool TStartupFiguresCheck::Write(const FiguresRule::TTable& Table, const std::vector<qint64>& Rows, TTally& Tally)
{
    using namespace Server_Startup_CheckImpl;
    TServerContext& ctx = m_context;
    size_t next = 0;
    // Each portion starts at this size again; what was learned from the last one is not carried
    // over.
    int perStep = FirstRowsPerStep;
    int failures = 0;
    while (next < Rows.size()) {
        if (Stopping())
            return false;
        const size_t end = std::min(Rows.size(), next + size_t(perStep));
        // Logged only after the commit, so a step rolled back leaves no line about figures it did
        // not change.
        QStringList lines;
        QString error;
        bool elsewhere = false, busy = false, committed = false;
        TWriterTurn::Outcome outcome;
        QElapsedTimer took;
        // Behind any call that waits; a save that comes meanwhile stops the
        // step once it has waited a quarter of a second.
        ctx.OnWriterInBackground([&] {
            took.start();
            Tx11AdoConnection& conn = ctx.DM.Conn;
            SqliteConnection& db = conn.Db();
            // Asked again on the writer, because the database may have been closed or restored
            // since Stopping() was asked above.
            if (!db.isOpen() || conn.FileName() != m_file || ctx.Restoring.load() || ctx.RestoreStamp() != m_stamp) {
                elsewhere = true;
                return;
            }
            if (db.inTransaction()) {
                busy = true;
                return;
            }
            TWriterTurn turn(ctx, db, ctx.Writer.fullLimitMs(db.clientTimeLimit()), TWriterShare::MinLimitMs);
            try {
                const SqlGuard::ServerWork own(db);
                SqliteTransaction tx(db);
                const std::unique_ptr<FiguresRule::TSetter> setter = Table.Setter(db);
                for (size_t k = next; k < end; ++k)
                    if (const QString line = setter->SetApart(Rows[k]); !line.isEmpty())
                        lines << line;
                tx.commit();
                committed = true;
            } catch (const Exception& e) {
                error = e.message();
            }
            // Taken after the try block, when the transaction is already committed or undone, and
            // for a failed step too: it tells one that gave way from an error.
            outcome = turn.End();
        });
        if (elsewhere) {
            m_elsewhere = true;
            return false;
        }
        // The clock starts inside the lambda, so waiting for the writer is not counted; at least
        // 1, as it divides below.
        const qint64 ms = std::max<qint64>(1, took.elapsed());
        // The connection is inside another transaction: the same rows are tried again after a
        // pause on this thread, which counts neither as a failure nor as time held.
        if (busy) {
            QThread::msleep(50);
            continue;
        }
        Tally.HeldMs += ms;
        Tally.LongestMs = std::max(Tally.LongestMs, ms);
        if (!committed && outcome.why != SqlCallLimits::Stop::None) {
            // A save waited: nothing of the step was kept. Again, smaller,
            // once the saves that waited have gone first.
            ++Tally.Yielded;
            // From 100 rows the steps go 25, 6, 1 and stay at 1; next has not moved, so no row is
            // skipped.
            perStep = std::max(1, perStep / 4);
            continue;
        }
        if (!committed) {
            // The third failure without a commit between them throws, which Check logs before the
            // next table; a step that gave way does not reset the count.
            if (++failures < 3)
                continue;
            throw EDatabaseError(error);
        }
        failures = 0;
        ++Tally.Steps;
        for (const QString& line : lines)
            WriteLog(QLatin1String(Table.Name) + QStringLiteral(": ") + line);
        Tally.Set += int(lines.size());
        // Scales the step to StepMs: 100 rows in 50 ms make the next 200, 100 rows in 5 ms would
        // make 2000 and are held to 1000, and a very slow step still leaves 1.
        perStep = int(std::clamp<qint64>(qint64(end - next) * StepMs / ms, 1, MostRowsPerStep));
        next = end;
    }
    return true;
}
