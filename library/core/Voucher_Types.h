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
// The types a window writes also carry what the window shows of them: its
// title, the label of the customer and of the amount.
//
// A cash box takes money in on its debit side and pays it out on its credit
// side; a voucher moves the box only when it is paid in cash. The customer
// ledger takes what the customer owes on its debit side.
//
//   const VoucherTypes::TVoucherType* t = VoucherTypes::Find(Voucher_type);
//   if (t && t->Box == VoucherTypes::TBox::Cash) ...
//   const Currency amount = VoucherTypes::AmountOf(*t, Debits, Credits);
//   // A query's criterion over the cash box's types: "Vouchers.Voucher_type IN (0, 1, 3, 4)"
//   AddCondition(VoucherTypes::SqlSet(VoucherTypes::BoxTypes(VoucherTypes::TBox::Cash), "Vouchers.Voucher_type"), ...);

#include "Currency.h"

#include <QList>
#include <QString>

namespace VoucherTypes {

// The types the windows write, by name.
enum TKind : int { Collect = 0, Outlay = 1, Adjust = 2, Deposit = 3, Draw = 4 };

// What the voucher does to its customer's ledger.
enum class TCustomerSide { None, Credit, Debit, Both };
// What a cash voucher does to its box.
enum class TCashSide { None, In, Out };
// The box whose cash it counts in (the cash amounts, the cash check).
enum class TBox { None, Cash, Insurance };
// Where its amount is: Credits, Debits, or either (an adjustment).
enum class TAmount { Credits, Debits, Either };

// A row names what it sets; what it leaves out is "none" ("" for a text).
struct TVoucherType {
    int Type = 0;
    TCustomerSide Customer = TCustomerSide::None;
    TCashSide Cash = TCashSide::None;
    TBox Box = TBox::None;
    TAmount Amount = TAmount::Either;
    bool ChequeSums = false;  // counts in the cheque sums (beside the cash types)
    bool CardSums = false;    // counts in the credit-card sums
    const char* Screen = "";  // the screen of the rights and the provider of its window; "" none
    const char* Report = "";  // the board entry that prints its receipt; "" none
    // The window that writes it ("" none; its record lock's class is "T" and the name).
    const char* Window = "";
    const char* TitleA = "";  // its title, in Arabic and in English
    const char* TitleE = "";
    const char* PartyA = "";  // the label of the customer's name ("" no customer)
    const char* PartyE = "";
    const char* AmountA = "";  // the label of its one amount ("" two amounts)
    const char* AmountE = "";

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
// The types of the ordinary vouchers, those that post to a customer's ledger
// or move the cash box (0 to 4): what pays a bill.
QList<int> LedgerTypes();
// Types as the list of an SQL "IN (...)": "0, 1, 3, 4".
QString SqlList(const QList<int>& Types);
// A criterion that holds for the rows of these types: "Voucher_type IN (0, 1, 3, 4)",
// "Voucher_type=0" for one type, "1=0" for none. Column names the column
// ("Vouchers.Voucher_type" in a join).
QString SqlSet(const QList<int>& Types, const QString& Column = QStringLiteral("Voucher_type"));

// The voucher's amount as the cash check and the cash book see it: Credits for
// money in, Debits for money out; for an adjustment whichever is not zero.
Currency AmountOf(const TVoucherType& Type, Currency Debits, Currency Credits);

} // namespace VoucherTypes
