#pragma once
// The figures the server keeps by rule (a contract's totals, a customer's
// balance: Contract_Totals.h, Customer_Balances.h), brought back to their
// rule where something else wrote them (an earlier program, a copy put in
// place, a crash's torn state): what is off is found by reading (on any
// connection: a reader's snapshot holds no writer), and each row found is set
// right on the writer, inside the writer's transaction, only where it is
// still off then (a save may have set it right since it was read).
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class SqliteConnection;
class SqliteStatement;

namespace FiguresRule {

// A range of a table's rows, read for the figures that are off their rule.
struct TFound {
    std::vector<qint64> Off;  // the rows (rowids) whose stored figures are not the rule's
    QStringList Unset;        // for the log: the rows whose figures cannot be worked out, and why
    qint64 Last = std::numeric_limits<qint64>::min();  // the last rowid of the range read
    bool End = true;          // no row after the range
};

// Sets rows right on a writable connection, each with statements prepared
// once: Read gives the columns the log shows of the row (rowid ?1), Write sets
// the row to its rule where it is off (rowid ?1). Set: the log's line of the
// row set right ("Contract 1001: TotalCost 1751 Credits 100 Dues 1651 set to
// 1750, 100, 1650"); empty when the row is already at its rule (or gone).
// Throws what the connection throws.
class TSetter {
public:
    // The line of a row set right, from what Read gave before and after.
    using TLine = std::function<QString(qint64 Rowid, const QVariantList& Before, const QVariantList& After)>;
    // The line of a row Set threw for, from what Read gives of it (empty when it cannot).
    using TFailedLine = std::function<QString(qint64 Rowid, const QVariantList& Row, const QString& Why)>;
    TSetter(SqliteConnection& Db, const QString& Read, const QString& Write, TLine Line, TFailedLine FailedLine);
    ~TSetter();
    TSetter(const TSetter&) = delete;
    TSetter& operator=(const TSetter&) = delete;
    QString Set(qint64 Rowid);
    // ("Customer 2: its balance could not be set: <Why>")
    QString Failed(qint64 Rowid, const QString& Why);
    // Set in a savepoint of its own, so that one row's trouble keeps no
    // other's correction: the line of the row set right, or of its failure.
    QString SetApart(qint64 Rowid);

private:
    QVariantList Read(qint64 Rowid);
    SqliteConnection* m_db;
    std::unique_ptr<SqliteStatement> m_read, m_write;
    TLine m_line;
    TFailedLine m_failedLine;
};

struct TTable {
    const char* Name;  // "Contracts_a", as the log names it
    // Whether the tables are there (and the connection can work the figures out).
    bool (*Ready)(SqliteConnection&);
    // The rows after rowid After (at most Count of them), read.
    TFound (*Find)(SqliteConnection&, qint64 After, int Count);
    std::unique_ptr<TSetter> (*Setter)(SqliteConnection&);
};

// The contracts' figures, then the customers' balances.
const std::vector<TTable>& Tables();

// The rows read at a time.
constexpr int RowsPerRead = 5000;

// Every row of the table found off and set right on one connection, a
// thousand rows a commit, each row its own savepoint (one row's trouble keeps
// no other's correction); the log's lines, in the order found.
QStringList BringToRule(SqliteConnection& Db, const TTable& Table);

// For tests, so that they can act while the check is under way: when the
// environment names a file (NORVANTA_TEST_HOLD_FIGURES_CHECK), the first check
// of the process, having read what is off and before it sets anything right,
// says so in the log and waits until that file exists (or Stop says so).
void HoldForTest(const std::function<bool()>& Stop = {});

// An amount stored, as the log shows it ("1750", "null", "\"abc\"").
QString AmountText(const QVariant& V);

} // namespace FiguresRule
