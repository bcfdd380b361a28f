#pragma once
// A contract's totals (Contracts_a.TotalCost, Credits, Dues) are the
// server's: temporary triggers of the writer connection compute them again,
// inside the statement that changes anything they come from — the contract's
// row, its tour legs (Contracts_b), its damages, the vouchers that name it —
// by the rule of the contract object and the ledgers (Postings::ContractAmounts:
// rent with drivers less the discount, damages, the check-in's extras and the
// special amounts), Credits being what its vouchers not deleted collected less
// what they paid out, Dues the difference. Whatever a statement writes into
// those three columns, whoever sends it, the row keeps the rule's figures, and
// the lists and prints that sum them read what the documents say.
//
//   Contract_Totals::Install(db, rules);   // the writer, after the schema exists
//
// The start-up's database step brings the figures stored before to the rule
// (BringToRule: a database written by a program that wrote its own figures).

#include "Figures_Rule.h"

#include <QString>
#include <QStringList>

class SqliteConnection;
namespace RuleRegistry {
class TRuleSet;
}

namespace Contract_Totals {

// The SQL function on a writable connection, and its triggers added to Rules;
// nothing when the tables are not there. Throws what the connection throws.
void Install(SqliteConnection& db, RuleRegistry::TRuleSet& Rules);

// The contracts' figures as the start-up's check finds and sets them
// (Figures_Rule.h): a contract whose figures cannot be computed (an amount
// out of range) keeps its figures and stops no other's.
const FiguresRule::TTable& Table();

// Sets the stored figures that differ from the rule's, a contract at a time:
// one whose figures cannot be computed (an amount out of range) keeps its
// figures and stops no other's. A line for each contract, for the log:
// "Contract 1001: TotalCost 1751 Credits 100 Dues 1651 set to 1750, 100,
// 1650", or "Contract 1003: its figures could not be set: <why>"; none when
// every figure is the rule's (or the tables are not there).
QStringList BringToRule(SqliteConnection& db);

// The statement that sets the figures of the contracts the condition on
// Contracts_a names (a trigger's "Contract_id = NEW.Contract_id").
QString RecomputeSql(const QString& Condition);

} // namespace Contract_Totals
