#pragma once
// The customer vouchers of a contract: the voucher window (Voucher_Window.h)
// as a modal dialog, in three kinds that differ only as the table of their
// types says — TVoucherCollect (type 0, money received, "Credits"),
// TVoucherOutlay (type 1, money paid back, "Debits") and TVoucherAdjust
// (type 2, a correction of the customer's account that moves no money). Each
// kind's unit has its entry:
//
//   int id = OpenVoucherCollect(contract, -1);   // -1: a new voucher; the result:
//       // the id saved last, -1 when a new voucher was cancelled, the id given when closed unchanged
//
// The dialog holds the record lock ("Contract", contract id) while it is open,
// works on its own copy of the contract, proposes the contract's dues, checks
// the cash box on the server before anything is written, writes the row and
// posts the amount to the customer ledger and, for cash, to the cash ledger
// (Voucher_Common.h: a posting that fails takes back what was done and
// restores the row, and the dialog is back on what the user typed), then
// recomputes the contract and reloads the vehicle's board tile.

#include "Voucher_Window.h"

class QLabel;
class QPushButton;

// A contract's voucher dialog: the contract's lock held while it is open, the
// window's own copy of the contract, and a collect's notice of an opened receipt.
class TContractVoucher : public TVoucherDialog {
    Q_OBJECT
public:
    TContract& Contract;  // the window's own copy, its figures computed again after a save
    // What the caller's document will post to the customer once saved and has
    // not posted (the check-in's extras): the balance shown counts it.
    Currency& PendingCharge;
    // A collect voucher opened again: what it is, and the way to a new receipt of the contract
    // instead. Null for a new voucher and the other kinds.
    QLabel* const& ReceiptNotice;
    QPushButton* const& btnNewPayment;

protected:
    TContractVoucher(const TKind& Kind, const TContract& Contract, int VoucherID, QWidget* parent);
};

// The text of "Contract number must be specified." in the interface's language.
QString ContractNumberRequiredText();
// The three entries share their first two steps: the right "Open" (denied:
// false, nothing said) and a contract number (none: the message and EAbort).
bool CustVoucherEntryAllowed(const QString& Screen, const TContract& Contract);
// Runs the dialog modally, frees it and returns its voucher id.
// PendingCharge: as TContractVoucher::PendingCharge.
int RunCustVoucherDialog(TContractVoucher* Dialog, Currency PendingCharge = Currency());
struct TFleetEntryArgs;
// The contract of a board entry: the caller's own copy (Args.Contract), else
// the tile's running contract, else the contract of ContractId loaded.
TContract ContractOfEntry(const TFleetEntryArgs& Args);
// Refreshes an open cash book (the collect and outlay entries, after their dialog).
void RefreshOpenCashBook();
