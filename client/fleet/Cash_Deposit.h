#pragma once
// Unit Cash_Deposit: TCashDeposit, a deposit into the user's cash box (money that is no customer's), an MDI window (Cash_Voucher.h).

#include "Cash_Voucher.h"

class TCashDeposit : public TCashVoucher {
    Q_OBJECT
public:
    explicit TCashDeposit(int VoucherID, QWidget* parent = nullptr) : TCashVoucher(DepositKind, VoucherID, parent) {}
};

// The menu command "CashDeposit": a new deposit (the right "Open" of "Cash_Deposit";
// denied: nothing opens, nothing said).
void CashDeposit();
// The same on a voucher (0 for a new one); the cash book's Edit and Deposit buttons.
void EditCashDeposit(int VoucherID);

void RegisterCashDeposit();
