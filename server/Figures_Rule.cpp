/*
 * Corrects stored figures in two phases. BringToRule first reads the whole table range by range
 * and collects the rowids that are off, then passes them one by one to the table's TSetter, which
 * writes each row and words a log line from its values before and after. The write statement
 * itself decides whether a row still needs correcting, so a rowid gone stale between the phases
 * does no harm.
 */
#include "Figures_Rule.h"

#include "Batched_Commits.h"
#include "Contract_Totals.h"
#include "Currency.h"
#include "Customer_Balances.h"
#include "Errors.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"

#include "T11_Routines.h"

#include <QFileInfo>
#include <QThread>
#include <QVariant>

#include <atomic>

namespace FiguresRule {

TSetter::TSetter(SqliteConnection& Db, const QString& Read, const QString& Write, TLine Line, TFailedLine FailedLine)
    : m_db(&Db), m_read(std::make_unique<SqliteStatement>(Db, Read)), m_write(std::make_unique<SqliteStatement>(Db, Write)),
      m_line(std::move(Line)), m_failedLine(std::move(FailedLine))
{
}

TSetter::~TSetter() = default;

QVariantList TSetter::Read(qint64 Rowid)
{
    m_read->bind(1, Rowid);
    QVariantList row;
    if (m_read->next())
        row = m_read->row();
    // An SQLite query that has not been reset keeps its read open, so the row is copied out and
    // the statement reset before any write or commit follows.
    m_read->reset();
    return row;
}

QString TSetter::Set(qint64 Rowid)
{
    const QVariantList before = Read(Rowid);
    if (before.isEmpty())
        return QString();
    m_write->bind(1, Rowid);
    // No row changed means the row was already at its rule, so there is nothing to log.
    if (m_write->execute() == 0)
        return QString();
    const QVariantList after = Read(Rowid);
    return after.isEmpty() ? QString() : m_line(Rowid, before, after);
}

QString TSetter::SetApart(qint64 Rowid)
{
    try {
        // When Set throws, this savepoint is undone before the handler runs, so Failed reads the
        // row as it was stored before the attempt.
        SqliteTransaction row(*m_db);
        const QString line = Set(Rowid);
        row.commit();
        return line;
    } catch (const Exception& e) {
        return Failed(Rowid, e.message());
    }
}

QString TSetter::Failed(qint64 Rowid, const QString& Why)
{
    QVariantList row;
    // A second failure here must not hide the first: the row stays empty and Why still reaches the
    // log.
    try {
        row = Read(Rowid);
    } catch (const Exception&) {
    }
    return m_failedLine(Rowid, row, Why);
}

const std::vector<TTable>& Tables()
{
    static const std::vector<TTable> tables{Contract_Totals::Table(), Customer_Balances::Table()};
    return tables;
}

void HoldForTest(const std::function<bool()>& Stop)
{
    static std::atomic<bool> held{false};
    const QString file = qEnvironmentVariable("NORVANTA_TEST_HOLD_FIGURES_CHECK");
    // The flag is only taken when a file is named, so calls without one do not use up the single
    // hold.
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
    // Last starts at the lowest qint64, so the first read begins before the table's first row;
    // each later read continues after the previous range.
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
        const QString line = setter->SetApart(rowid);
        if (!line.isEmpty())
            lines << line;
    }
    batch.Finish();
    return lines;
}

} // namespace FiguresRule
