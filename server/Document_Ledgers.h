#pragma once
// The ledgers follow their documents. Whatever statement writes a document —
// a contract's row, its tour legs (Contracts_b), its damages, a voucher — and
// whoever sends it (a window's save, a clerk's or the administrator's bare
// statement, the server's own work), temporary triggers of the writer
// connection post, inside that statement, what the document posts after the
// row changed less what it posted before (Postings::ContractPostings,
// VoucherPostings, netted per ledger, customer and month: Postings::
// Difference) to the customers' ledger and the cash box's. A statement
// refused or rolled back takes its postings with it; after every committed
// statement each ledger is what its documents post, as its rebuild
// (Cust_Ledger_Sources) would write it.
//
// A row's change is read from the row before and after it (the trigger's OLD
// and NEW) and, for a leg or a damage, from its contract as stored with the
// row's amount taken out again: no window sends an amount, a hold or a post.
//
// What a posting needs holds for every document written:
//  - a document whose date names no day was never posted (the rebuild leaves
//    it out and names it): what it posted is nothing, what it posts on such
//    a day is not posted; a restricted caller (a clerk) may not leave a
//    document posting on such a day, the administrator's is logged;
//  - a voucher that names a contract (not deleted) is of a kind that posts
//    to the customer's ledger, is the contract's customer's and carries no
//    amount its kind does not post, so that what it changes in the
//    contract's figures (Contract_Totals) its customer's ledger takes too;
//    a contract given to another customer takes them along;
//  - a value no document can be read from (a number that is not whole, an
//    amount out of range) refuses the statement, naming it; one stored
//    before that cannot be read counts as never posted, and is logged.
//
//   Document_Ledgers::Install(conn, rules);   // the writer, after the schema exists

#include <QString>

#include <optional>

class TGuardedConnection;
namespace RuleRegistry {
class TRuleSet;
}

namespace Document_Ledgers {

// The triggers and their SQL functions on the connection (a writable one);
// nothing when the tables are not there. Throws what the connection throws.
void Install(TGuardedConnection& Conn, RuleRegistry::TRuleSet& Rules);

// The ledger that refused a posting in a statement that failed on this
// thread, and why: Method "UpdateCustLedger" (the customers') or
// "UpdateCashLedger" (the cash box's), so that a method that answers False
// when a ledger refuses (DeleteVoucher) can tell that failure from others.
// Taken once; none when no ledger refused since it was last taken.
struct TRefusedPosting {
    QString Method;
    QString Reason;
};
std::optional<TRefusedPosting> TakeRefusedPosting();

} // namespace Document_Ledgers
