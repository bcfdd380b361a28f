#pragma once
// Registers on a connection what every connection of the system carries: the
// collation ARABIC_CI_AI, LIKE with the original database server's semantics
// (like(pattern, text) and like(pattern, text, escape)) and the report
// functions (ReportFunctions.h).
//
// The collation lives in the program, not in the file: a tool that opens the
// database without it (the sqlite3 shell) cannot use the text columns' indexes
// or compare them, and refuses statements that need the collation.

struct sqlite3;

namespace SqlFunctions {

// SQLITE_OK or the error code of the failed registration.
int registerAll(sqlite3* db);

} // namespace SqlFunctions
