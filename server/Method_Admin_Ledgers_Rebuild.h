#pragma once
// A ledger rebuilt while the office works (RecalcCustLedger, RecalcCashLedger).
//
// An office's ledger is months of every customer's documents: rebuilding it
// in one transaction held every save of the office for as long as it took
// (a minute and more over a few hundred thousand contracts), or ran into the
// writer's limit and could not be done at all. So a rebuild
//  1. takes a snapshot of the documents (a read transaction of a connection
//     of its own, begun on the writer between two calls) and from then on
//     notes every posting the documents' saves make into that ledger (in a
//     temporary table of the writer connection, so that a save rolled back
//     takes its note with it);
//  2. reads the documents of the snapshot off the writer and works out each
//     customer's months (Cust_Ledger_Sources), holding nothing but a reader's
//     share of the database (its read ends before anything is written);
//  3. writes the ledger in short steps on the writer, a range of customers at
//     a time (the cash ledger in one), each its own transaction and turn on
//     the writer (TWriterTurn): a save waiting for the writer stops a step,
//     which keeps nothing and is taken again, smaller, after the save. A
//     step writes each customer's months as the snapshot's documents post
//     them plus what saves posted since the snapshot, and only the rows that
//     differ, and sets the customers' balances to their ledger's.
// A save between two steps is counted once: either it was in the snapshot,
// or it was noted (it committed after the snapshot began), and a customer
// whose step has been written is posted to by the save's triggers as usual.
// A rebuild stopped half way (its workstation gone, an error) leaves each
// customer's months either rebuilt or as they were: run again, it finishes.
// One rebuild of a ledger at a time: a second one sent meanwhile is refused.

#include "Currency.h"

#include <QString>

#include <optional>

class SqliteConnection;
class TServerSession;

namespace Ledgers_Rebuild {

enum class TLedger { Customers, Cash };

// Rebuilds the ledger for the session's call, from a thread other than the
// writer (a call's own thread; on the writer it runs there whole). Returns
// what the ledger leaves out ("RecalcCustLedger: not posted, their dates name
// no day: …", empty when nothing), as the method answers it in ErrorMessage.
// Throws when the user may not rebuild it, when the documents cannot be read
// (nothing written), or when it stopped part way (the log and the message say
// how far it came).
QString Run(TServerSession& Session, TLedger Ledger);

// Notes a posting the documents made into a ledger on the writer connection
// (none: the cash ledger's), while a rebuild of that ledger reads its
// snapshot. Inside the posting's statement: it goes with it.
void NotePosting(SqliteConnection& Db, std::optional<int> CustId, int Period, Currency Debits, Currency Credits);

} // namespace Ledgers_Rebuild
