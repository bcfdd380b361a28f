#pragma once
// What the money methods of TMethodAdmin share (Method_Admin_Ledgers.cpp,
// Method_Admin_Cash.cpp, Method_Admin_Vouchers.cpp): reading amounts back from
// the database, and the ledger postings that run inside a caller's transaction.

#include "Currency.h"

#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class SqliteConnection;
class TMethodAdmin;

namespace Method_Admin_Money {

// A Money column as the connection reads it (a double already rounded to four
// decimals, or Null for 0).
Currency MoneyOf(const QVariant& value);
// A sum of 1/10000 units as the SQL of RawSum() gives it (an integer, or Null
// for 0).
Currency RawSumOf(const QVariant& value);
// "Sum(CAST(round(<column> * 10000) AS INTEGER))": a Money column summed
// exactly, in whole 1/10000 units, rather than as a sum of doubles.
QString RawSum(const QString& column);

// The customer number of a posting: the wire carries it as an amount, which
// must be a whole number in the range of the ledger's Smallint. EConvertError
// otherwise.
int CustomerNumber(Currency Cust_id);
// A posting's date must be a valid integer date (Gregorian or Hijri); the
// ledger's month is the Gregorian month of its day. EConvertError otherwise.
void CheckPostingDate(const QString& method, int Trans_date);

// One posting into Cust_ledger (with the customer's Customers row) or, with
// no customer, Cash_ledger, inside the statement or transaction under way
// (a document's trigger): it opens no transaction of its own, so it is
// whole only as its caller's work is. Throws on any failure (a day that
// names no month among them).
void PostIntoLedger(SqliteConnection& Db, std::optional<int> CustId, int Date, Currency Debits, Currency Credits);
// One posting into Cust_ledger (with the customer's Customers row) or
// Cash_ledger, in a savepoint of the caller's transaction: the month row,
// the later months and the balance copy all happen or none does. Writes the
// posting's trace line first. Throws on any failure.
void PostCustLedger(TMethodAdmin& self, int CustId, int Trans_date, Currency Debits, Currency Credits);
void PostCashLedger(TMethodAdmin& self, int Trans_date, Currency Debits, Currency Credits);

// The ledger emptied and posted again from the documents (Cust_Ledger_Sources),
// in one transaction; throws, with the ledger as it was, when a document
// cannot be read. The customer ledger also sets every customer's Debits and
// Credits. A document whose date names no day was never posted and is left
// out; the text naming them ("" for none) is returned and logged.
QString RebuildCustLedger(SqliteConnection& db);
QString RebuildCashLedger(SqliteConnection& db);
// The text naming the documents a rebuild left out, their dates naming no day
// ("RecalcCustLedger: not posted, their dates name no day: Contract 81
// (20261399)"), logged; empty for none.
QString UnfiledText(const QString& method, const QStringList& unfiled);

// Runs a posting of a remote method: True when it happened; otherwise the
// error is logged and kept in ErrorMsg with the method's prefix ("UpdateCustLedger: "),
// and False. EAbort passes through.
bool RunPosting(TMethodAdmin& self, const QString& prefix, const std::function<void()>& posting);

} // namespace Method_Admin_Money
