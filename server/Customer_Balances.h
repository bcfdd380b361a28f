#pragma once
// A customer's balance (Customers.Debits, Credits) is the server's: it is the
// end balance of the customer's latest month in the customer ledger
// (Cust_ledger), or nothing when the ledger holds no month of the customer.
// The voucher windows show it as what the customer owes and the customers'
// list prints it beside the limit, so no one sets it by hand: temporary
// triggers of the writer connection set it again after any statement that
// writes a customer's row or the ledger, whoever sends it (a clerk who may
// edit customers, the administrator), as they do a contract's totals.
//
//   Customer_Balances::Install(db);   // the writer, after the schema exists
//
// The start-up's database step brings balances stored before to the ledger
// (BringToRule: a database a program wrote its own balances into).

class SqliteConnection;

namespace Customer_Balances {

// The triggers on a writable connection; nothing when the tables are not
// there. Throws what the connection throws.
void Install(SqliteConnection& db);

// Sets the stored balances that differ from the ledger's; the number of
// customers changed (0 when the tables are not there).
int BringToRule(SqliteConnection& db);

} // namespace Customer_Balances
