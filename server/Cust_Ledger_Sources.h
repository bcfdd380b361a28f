#pragma once
// The documents the ledgers are posted from, read back from the database for
// a rebuild: every contract with the sums of its tour legs and damages, and
// every voucher. What each of them posts is Document_Postings' rule, the one
// the workstation's saves post by.

#include "Document_Postings.h"

#include <QStringList>

#include <vector>

class SqliteConnection;

namespace Cust_Ledger_Sources {

// The contracts not flagged deleted, in number order.
std::vector<Postings::TContractDoc> ReadContracts(SqliteConnection& Db);
// The vouchers not flagged deleted, by type and number.
std::vector<Postings::TVoucherDoc> ReadVouchers(SqliteConnection& Db);
// One contract or voucher as it is stored now; one that is missing or
// flagged deleted is a document that posts nothing.
Postings::TContractDoc ReadContract(SqliteConnection& Db, int ContractId);
Postings::TVoucherDoc ReadVoucher(SqliteConnection& Db, int Voucher_type, int Voucher_id);

// The columns of a contract's row a document is read from, in the order
// ContractOfRow takes them ("Contract_id, Contract_date, …, Special_disc").
QString ContractColumns();
// A contract's row (ContractColumns) with the sums of its legs and damages,
// as a document; EConvertError naming the contract and column of a value
// that is no whole number or no amount.
Postings::TContractDoc ContractOfRow(const QVariantList& Row, Currency LegsCost, Currency DamagesCost);
// A voucher's row (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits,
// Credits, Pay_method) as a document, read as ReadVouchers reads it.
Postings::TVoucherDoc VoucherOfRow(const QVariantList& Row);
// The amount a row of a contract's legs (Contract_id, Cost) or damages
// (Contract_id, Cost, Qty) adds to its sum.
Currency PartOfRow(const QVariantList& Row, bool Damage);
// The sums of a contract's legs and damages as stored now.
struct ContractSums {
    Currency Legs;
    Currency Damages;
};
ContractSums SumsOf(SqliteConnection& Db, int ContractId);

// The movements of every customer and month, and of every month of the cash
// box, that the documents post, keyed (customer, yyyymm) in ascending order
// (the cash box's customer is 0). Reads only; a document that cannot be read
// (a customer number out of range, a column that is no number) throws
// EConvertError naming it. A document whose date names no day was never
// posted (the ledgers refuse such a day): it is left out, and named in
// Unfiled ("Contract 81 (20261399)") when given.
Postings::TMonths CustomerMonths(SqliteConnection& Db, QStringList* Unfiled = nullptr);
Postings::TMonths CashMonths(SqliteConnection& Db, QStringList* Unfiled = nullptr);

} // namespace Cust_Ledger_Sources
