#pragma once
// What each type of voucher is, said once: the windows that write vouchers,
// what a voucher posts to the ledgers, the cash amounts and the cash check,
// and the deletion all read this table.
//
//   type  what                 customer  cash box  amount            box        rights screen     receipt
//   0     collecting slip      credit    in        Credits           cash       Voucher_Collect   PrintRep441
//   1     outlay slip          debit     out       Debits            cash       Voucher_Outlay    PrintRep442
//   2     leveling             both      —         Debits, Credits   —          Voucher_Adjust    PrintRep445
//   3     deposit              —         in        Credits           cash       Cash_Deposit      PrintRep443
//   4     draw                 —         out       Debits            cash       Cash_Draw         PrintRep444
//   5, 7  insurance receipt    —         in        Credits           insurance  —                 —
//   6, 8  insurance payment    —         out       Debits            insurance  —                 —
//   9     counted with the cheques only; 10 with the cards only.
//
// A cash box takes money in on its debit side and pays it out on its credit
// side; a voucher moves the box only when it is paid in cash. The customer
// ledger takes what the customer owes on its debit side.
//
//   const VoucherTypes::TVoucherType* t = VoucherTypes::Find(Voucher_type);
//   if (t && t->Box == VoucherTypes::TBox::Cash) ...
//   const Currency amount = VoucherTypes::AmountOf(*t, Debits, Credits);

#include "Currency.h"

#include <QList>
#include <QString>

namespace VoucherTypes {

// What the voucher does to its customer's ledger.
enum class TCustomerSide { None, Credit, Debit, Both };
// What a cash voucher does to its box.
enum class TCashSide { None, In, Out };
// The box whose cash it counts in (the cash amounts, the cash check).
enum class TBox { None, Cash, Insurance };
// Where its amount is: Credits, Debits, or either (an adjustment).
enum class TAmount { Credits, Debits, Either };

struct TVoucherType {
    int Type;
    TCustomerSide Customer;
    TCashSide Cash;
    TBox Box;
    TAmount Amount;
    bool ChequeSums;     // counts in the cheque sums (beside the cash types)
    bool CardSums;       // counts in the credit-card sums
    const char* Screen;  // the screen of the rights and the provider of its window; "" none
    const char* Report;  // the board entry that prints its receipt; "" none

    bool IsInsurance() const { return Box == TBox::Insurance; }
    // Whether it moves money through a box (when paid in cash).
    bool MovesCash() const { return Cash != TCashSide::None; }
};

// The row of a type; nullptr for a type the system does not know.
const TVoucherType* Find(int Type);
// The row of a type the caller knows to exist (a window's own type); an
// unknown type is an EConvertError.
const TVoucherType& Of(int Type);

// The types whose vouchers count in a box's cash, in order (0, 1, 3, 4; or 5..8).
QList<int> BoxTypes(TBox Box);
// The types of the cheque sums and of the credit-card sums.
QList<int> ChequeTypes();
QList<int> CardTypes();
// Types as the list of an SQL "IN (...)": "0, 1, 3, 4".
QString SqlList(const QList<int>& Types);

// The voucher's amount as the cash check and the cash book see it: Credits for
// money in, Debits for money out; for an adjustment whichever is not zero.
Currency AmountOf(const TVoucherType& Type, Currency Debits, Currency Credits);

} // namespace VoucherTypes
