#pragma once
// What the customers' ledger holds, read back from the documents the
// workstation posts from: the one place that knows which document posts what,
// on which date, so that a damaged ledger can be rebuilt.
//
//   document                         customer    date           debit / credit
//   rent or tour contract            Cust_id     Contract_date  rent (rate × units, or the legs) + drivers − discount
//   contract damage                  Cust_id     Contract_date  Cost × Qty
//   check-in                         Cust_id     Date_In        extras + special charge − special discount
//   collecting voucher (also the     Cust_id     Voucher_date   credit: Credits
//     shares of a group collect)
//   outlay voucher                   Cust_id     Voucher_date   debit: Debits
//   adjustment voucher               Cust_id     Voucher_date   Debits / Credits
//
// A deleted voucher (its reversal was posted) and a contract flagged deleted
// count nothing; a deleted contract's rows are gone with its reversal.

#include "Currency.h"

#include <map>
#include <utility>

class SqliteConnection;

namespace Cust_Ledger_Sources {

struct Movement {
    Currency Debits;
    Currency Credits;
};

// The movements of every customer and month, keyed (customer, yyyymm) in
// ascending order. Reads only; a row that cannot be posted (a date that is no
// date, a customer number out of range, a column that is no number) throws
// EConvertError naming the document.
std::map<std::pair<int, int>, Movement> Read(SqliteConnection& Db);

} // namespace Cust_Ledger_Sources
