#pragma once
// Registers on a connection what every connection of the system carries: the
// collation ARABIC_CI_AI, LIKE with sets and ranges in brackets
// (like(pattern, text) and like(pattern, text, escape)), the report
// functions (ReportFunctions.h), and the money functions: MoneySum(x), the
// exact sum of amounts (each value an amount of four decimals, added in whole
// 1/10000 units; use it wherever money is summed), and DamageAmount(cost,
// qty), a damage's amount by the ledgers' rule (Postings::DamageAmount).
//
// No function of ours runs longer than the deadline of the call it serves:
// LIKE asks the connection while a long match runs (a long text against a
// pattern of many "%"s costs text times pattern), and replace(X, Y, Z),
// instr(X, Y) and the two-argument trim(X, Y), ltrim and rtrim, whose SQLite
// forms cost X's length times Y's, are replaced by forms linear in their
// arguments with the same results. printf (and format) is SQLite's own, except
// that a result too long for a value is an error rather than SQLite's NULL.
//
// The collation lives in the program, not in the file: a tool that opens the
// database without it (the sqlite3 shell) cannot use the text columns' indexes
// or compare them, and refuses statements that need the collation.

struct sqlite3;
class SqliteConnection;

namespace SqlFunctions {

// SQLITE_OK or the error code of the failed registration. `connection` (may be
// null) is asked whether a long function should stop.
int registerAll(sqlite3* db, const SqliteConnection* connection = nullptr);

} // namespace SqlFunctions
