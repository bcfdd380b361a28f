#pragma once
// The cash box's own vouchers: a deposit (type 3, money into a user's cash
// box that is no customer's, amount in Credits) and a draw (type 4, money out
// to the business, amount in Debits), the voucher window (Voucher_Window.h)
// as an MDI child; Cash_Deposit.h and Cash_Draw.h hold the two kinds and
// their entries.
//
// Both are cash (Pay_method 0), belong to no customer and no contract, ask
// the rights "Add" and "Edit" of their screen as a row is added or changed,
// are checked against the user's cash on the server before anything is
// written (ValidateCashLedger: a draw that would leave the cash box below
// zero on its day or a later one is refused with the server's text), then the
// row is written and the cash ledger posted: money in on its debit side, out
// on its credit side. A posting that fails takes back what was posted and
// restores the row; the window is then back on what the user typed. Beside
// the amount the window shows the user's cash up to the voucher's date.

#include "Voucher_Window.h"

// A deposit or a draw: the voucher window as an MDI child on the cash box.
class TCashVoucher : public TVoucherMdiChild {
    Q_OBJECT
public:
    // The user's cash up to the voucher's date, beside the amount.
    Tx11Edit* const& xCurCashAmount;
    // Computes the deleted mark and the cash shown again.
    void CalcFields();

protected:
    TCashVoucher(const TKind& Kind, int VoucherID, QWidget* parent);
};

// "You do not have permission to do this task" in the interface's language.
QString NoPermissionText();
