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
//   Customer_Balances::Install(db, rules);   // the writer, after the schema exists
//
// The start-up's database step brings balances stored before to the ledger
// (BringToRule: a database a program wrote its own balances into).

#include "Figures_Rule.h"

#include <QStringList>

class SqliteConnection;
namespace RuleRegistry {
class TRuleSet;
}

namespace Customer_Balances {

// Its triggers added to Rules for a writable connection; nothing when the
// tables are not there. Throws what the connection throws.
void Install(SqliteConnection& db, RuleRegistry::TRuleSet& Rules);

// The customers' balances as the start-up's check finds and sets them (Figures_Rule.h).
const FiguresRule::TTable& Table();

// Sets the stored balances that differ from the ledger's, a customer at a
// time; a line for each, for the log ("Customer 2: Debits 999 Credits 0 set
// to 200, 0", or "Customer 2: its balance could not be set: <why>"); none
// when every balance is the ledger's (or the tables are not there).
QStringList BringToRule(SqliteConnection& db);

// The statement that sets the balances of the customers the condition on
// Customers names ("Item_id = 5") to their ledger's, writing only the rows
// whose balance is not the ledger's.
QString RecomputeSql(const QString& Condition);

} // namespace Customer_Balances
