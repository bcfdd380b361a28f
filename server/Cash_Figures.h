#pragma once
// The running figures of the cash boxes, for the cash validation: what each
// user's box took in and paid out per day, and per span of 128 days, kept on
// the writer connection in temporary tables that temporary triggers on
// Vouchers keep up to date in the same transaction as every write of the
// vouchers (whatever writes them: a window's batch, Exec, a provider's delta,
// the server's own code). A box's balance up to a day then costs a few dozen
// rows however many vouchers there are, and the later days are read one row a
// day, in date order, as far as needed.
//
// The figures hold exactly what the validation's sums over Vouchers give: the
// vouchers paid in cash (Pay_method 0), not deleted, with a date, of the cash
// types 0, 1, 3, 4 (box Cash) or 5 to 8 (box Insurance); amounts in whole
// 1/10000 units as Method_Admin_Money::RawSum takes them. A voucher replaced by
// INSERT OR REPLACE or moved onto another's key by UPDATE OR REPLACE is taken
// out too: each voucher is kept under its key (Voucher_type, Voucher_id).
//
// They are made from Vouchers and made again when another connection
// committed a change of the vouchers, the schema changed, or the connection's
// caches were dropped (a restore): in a serving server by a turn of their own
// on the writer (Cash_Figures_Keeper.h), never inside a save, whose check sums
// the vouchers meanwhile; elsewhere on first use. A connection that cannot
// keep them (a read-only one) answers "not ready": the caller sums the
// vouchers.
//
// Which commits of other connections changed the vouchers the file itself
// tells: permanent triggers on Vouchers (InstallChangeCount, at the schema's
// upgrade) count every row inserted, updated or deleted, by whatever program,
// in the one row of nv_voucher_changes. The connection counts its own the
// same way beside its figures; while both counts agree another program's
// commit (the nightly backup's date, a setting) leaves the figures as they
// are. Where the count cannot be trusted (its table or triggers missing or not
// as installed: a file an older program made or changed) every commit of
// another connection has them made again (PRAGMA data_version).

#include "Currency.h"

#include <optional>

class SqliteConnection;
class SqliteStatement;
namespace RuleRegistry {
class TRuleSet;
}

namespace CashFigures {

enum class Box { Cash = 0, Insurance = 1 };

// What the connection's figures were made against; reset() makes them be made again.
struct State {
    qint64 dataVersion = -1;
    qint64 schemaVersion = -1;
    bool counted = false;  // the file counts the changes of its vouchers
    void reset() { *this = State(); }
};

// The temporary triggers that keep the figures with every write of the
// vouchers, in the order they are installed when the figures are made.
RuleRegistry::TRuleSet Rules();

// Makes the figures ready on the connection (made anew when missing or
// stale). False when they cannot be kept there.
bool Ready(SqliteConnection& db, State& state);
// Whether the connection's figures are there and current (nothing made;
// another program's commit that changed no voucher is taken in).
bool Current(SqliteConnection& db, State& state);

// Makes the file count the changes of its vouchers (the table and the
// triggers are made where missing, set right where they differ). Throws
// SqliteError when the file cannot be written.
void InstallChangeCount(SqliteConnection& db);

struct Sums {
    Currency Credits;
    Currency Debits;
};
// Days are Gregorian: a voucher dated in the Hijri calendar counts on the
// Gregorian day its date names (Postings::GregorianDay), and the days asked
// for are Gregorian days.
//
// The box's credits and debits up to and including `date`, of one user
// (user > 0) or of every user. Empty when the figures are not exact (a sum
// beyond 64 bits): the caller sums the vouchers.
std::optional<Sums> UntilDay(SqliteConnection& db, Box box, int user, int date);

// The days after `after` that hold vouchers of the box, in date order:
// columns Voucher_date, credits and debits in 1/10000 units (as RawSum gives
// them; a value that is not an integer means the figures are not exact).
SqliteStatement DaysAfter(SqliteConnection& db, Box box, int user, int after);

// Drops the figures of the connection (the tests compare both ways).
void Drop(SqliteConnection& db, State& state);

} // namespace CashFigures
