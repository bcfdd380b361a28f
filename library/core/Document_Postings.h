#pragma once
// What each kind of document posts to the ledgers: the customers' monthly
// ledger (Cust_ledger) and the cash box's (Cash_ledger). The one place that
// knows it: the server posts, as a statement writes a document, the
// difference between what the document posted before and what it posts now
// (server/Document_Ledgers), and the server's rebuild of a ledger posts what
// every document posts, so the two always agree; a window shows by it what a
// save will post.
//
//   document                     ledger    customer  day            debit / credit
//   contract (rent or tour)      customer  Cust_id   Contract_date  debit: rent (rate × units, or its legs)
//                                                                   + drivers − discount
//     its damages                customer  Cust_id   Contract_date  debit: Σ DamageAmount(Cost, Qty)
//     its check-in               customer  Cust_id   Date_In        debit: extras + special charge
//                                                                   − special discount
//   a voucher                    customer  Cust_id   Voucher_date   its type's side (Voucher_Types.h):
//                                                                   collect credit: Credits, outlay
//                                                                   debit: Debits, adjustment both
//   a voucher of the cash box    cash                Voucher_date   debit: Credits (money in),
//     paid in cash (0, 1, 3, 4)                                     credit: Debits (money out)
//
// A group collect posts through its shares, which are collecting vouchers.
// A deleted document posts nothing. Every posting is filed under the
// Gregorian month of its day: a Hijri-dated document lands in the month its
// day falls in, never in a month numbered 1300..1499.
//
//   Postings::TPostingList old = Postings::ContractPostings(before);
//   Postings::TPostingList now = Postings::ContractPostings(after);
//   for (const Postings::TPosting& p : Postings::Difference(old, now)) { ... UpdateCustLedger ... }

#include "Currency.h"

#include <map>
#include <utility>
#include <vector>

namespace Postings {

enum class TLedger { Customer, Cash };

struct TPosting {
    TLedger Ledger = TLedger::Customer;
    int CustId = 0;  // the customer ledger's customer; 0 on the cash ledger
    int Date = 0;    // the document's day
    Currency Debits;
    Currency Credits;
};
using TPostingList = std::vector<TPosting>;

// A damage's amount: its cost times its quantity, exact, then rounded half to
// even at four decimals. The damages window, the contract's sums (read through
// the SQL function DamageAmount), the saves and the rebuild all take it from
// here, so a damage is the same amount wherever it is counted.
Currency DamageAmount(Currency Cost, Currency Qty);

// The Gregorian day of an integer date (a Hijri date converted).
int GregorianDay(int Date);
// The ledger month a day is filed under: year × 100 + month of its Gregorian
// day; 0 for a date that names no day.
int LedgerMonth(int Date);

// A rent or tour contract with the sums of what hangs on it.
struct TContractDoc {
    int Contract_id = 0;
    int Contract_date = 0;
    int Contract_Type = 0;  // 0 rent, 1 tour
    int Cust_id = 0;
    Currency Rate;
    int Freq = 0;
    Currency LegsCost;  // Σ Cost of its tour legs
    Currency Driver_Cost, Extra_Driver_Cost;
    bool is_Percent_Disc = false;
    Currency Discount;
    Currency DamagesCost;  // Σ DamageAmount(Cost, Qty) of its damages
    bool Check_in = false;
    int Date_In = 0, Time_In = 0;
    int Estimated_Date_In = 0, Estimated_Time_In = 0;
    int Km_Out = 0, Allowed_KM = 0, Km_In = 0;
    int Fuel_out = 0, Fuel_In = 0;
    Currency Extra_Km_cost, Fuel_Cost, Extra_day_cost, Extra_time_cost;
    Currency Special_Cost, Special_disc;
    bool Deleted = false;  // flagged, or gone: posts nothing
};

// A contract's amounts (the arithmetic of the contract object): the rent with
// its drivers, the discount (a percentage rounded half to even at four
// decimals), the damages and the four extras of a return recorded at a time
// other than 00:00. No amount is clamped. A contract without a number (0 or
// less) has none.
struct TContractAmounts {
    Currency RentCost;
    Currency DiscountAmount;
    Currency DamagesCost;
    Currency ExtraDaysCost;
    Currency ExtraHoursCost;
    Currency ExtraKmCost;
    Currency ExtraFuelCost;
    Currency ExtraCost;
    // RentCost + DamagesCost + ExtraCost + Special_Cost − DiscountAmount − Special_disc.
    Currency TotalCost;
};
TContractAmounts ContractAmounts(const TContractDoc& Contract);

struct TVoucherDoc {
    int Voucher_type = 0;
    int Voucher_id = 0;
    int Voucher_date = 0;
    int Cust_id = 0;
    Currency Debits;
    Currency Credits;
    int Pay_method = 0;  // 0 cash
    bool Deleted = false;
};

// What the document posts; no zero posting.
TPostingList ContractPostings(const TContractDoc& Contract);
TPostingList VoucherPostings(const TVoucherDoc& Voucher);

// What posting New in place of Old takes: New less Old, netted per ledger,
// customer and ledger month, each side on its own; no zero posting. A
// netted posting carries the day of its first posting in New (else in Old).
TPostingList Difference(const TPostingList& Old, const TPostingList& New);
// Old taken back: Difference(Old, {}).
TPostingList Reversal(const TPostingList& Old);
TPostingList Joined(TPostingList A, const TPostingList& B);

// A ledger month's movements, keyed (customer, yyyymm); the cash ledger's
// customer is 0.
struct TMovement {
    Currency Debits;
    Currency Credits;
};
using TMonthKey = std::pair<int, int>;
using TMonths = std::map<TMonthKey, TMovement>;
// Adds the postings of one ledger to its months. A posting whose day names no
// month is left out and counted in Unfiled (when given).
void AddToMonths(TMonths& Months, const TPostingList& List, TLedger Ledger, int* Unfiled = nullptr);

// The rows a ledger holds when its months' movements are posted into an
// empty ledger, in customer and month order: each month brings forward the
// end balance of the customer's (the box's) month before it; a balance is a
// debit or a credit, never both. Months without movement get no row.
struct TLedgerRow {
    int CustId = 0;
    int Year = 0;
    int Month = 0;
    Currency Start_debits, Start_credits, Trans_debits, Trans_credits, End_debits, End_credits;
};
std::vector<TLedgerRow> LedgerRows(const TMonths& Months);
// Posts one movement into the rows of one ledger (a customer's, or the box's),
// kept in month order: the month's row takes it, a new row bringing forward
// the end balance of the row before it (none for the first month), and every
// later month's balances move by the same amount while its movements stay, so
// the rows stay right whatever order the postings come in. Returns the index
// of the month's row. The ledgers post by it, and so does LedgerRows.
size_t PostIntoMonths(std::vector<TLedgerRow>& Rows, int CustId, int YearMonth, const TMovement& Moved);

// The balance of a debit and a credit total: the larger side less the
// smaller, on its own side; (0, 0) when they are equal.
void NetBalance(Currency Debits, Currency Credits, Currency& DebitBalance, Currency& CreditBalance);

} // namespace Postings
