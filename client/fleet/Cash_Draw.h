#pragma once
// Unit Cash_Draw: TCashDraw, a draw from the user's cash box (money out to the business), an MDI window (Cash_Voucher.h).

#include "Cash_Voucher.h"

class TCashDraw : public TCashVoucher {
    Q_OBJECT
public:
    explicit TCashDraw(int VoucherID, QWidget* parent = nullptr) : TCashVoucher(DrawKind, VoucherID, parent) {}
};

// The menu command "CashDraw": a new draw (the right "Open" of "Cash_Draw";
// denied: nothing opens, nothing said).
void CashDraw();
// The same on a voucher (0 for a new one); the cash book's Edit and Draw buttons.
void EditCashDraw(int VoucherID);

void RegisterCashDraw();
