#pragma once
// Unit Voucher_Outlay: the outlay voucher TVoucherOutlay ("Debits advise"),
// money paid back to the customer of a contract (Voucher_Form.h).

#include "Voucher_Form.h"

class TVoucherOutlay : public TContractVoucher {
    Q_OBJECT
public:
    TVoucherOutlay(const TContract& Contract, int VoucherID, QWidget* parent = nullptr)
        : TContractVoucher(OutlayKind, Contract, VoucherID, parent)
    {
    }
};

// As OpenVoucherCollect, on the screen "Voucher_Outlay".
// PendingCharge: what the caller will post to the customer and has not
// (the check-in's extras); the dialog's balance counts it.
int OpenVoucherOutlay(const TContract& Contract, int VoucherID, Currency PendingCharge = Currency());

// The board's entry "OpenVoucherOutlay".
void RegisterVoucherOutlay();
