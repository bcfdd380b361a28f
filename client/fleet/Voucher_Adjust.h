#pragma once
// Unit Voucher_Adjust: the adjustment voucher TVoucherAdjust, a correction of
// the customer's account of a contract that moves no money (Voucher_Form.h).

#include "Voucher_Form.h"

class TVoucherAdjust : public TContractVoucher {
    Q_OBJECT
public:
    TVoucherAdjust(const TContract& Contract, int VoucherID, QWidget* parent = nullptr)
        : TContractVoucher(AdjustKind, Contract, VoucherID, parent)
    {
    }
};

// As OpenVoucherCollect, on the screen "Voucher_Adjust"; no cash book refresh.
int OpenVoucherAdjust(const TContract& Contract, int VoucherID);

// The entry "OpenVoucherAdjust" for the windows that reach it by name.
void RegisterVoucherAdjust();
