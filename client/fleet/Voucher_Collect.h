#pragma once
// Unit Voucher_Collect: the collect voucher TVoucherCollect ("Credits
// advise"), money received from the customer of a contract (Voucher_Form.h).

#include "Voucher_Form.h"

class TVoucherCollect : public TContractVoucher {
    Q_OBJECT
public:
    TVoucherCollect(const TContract& Contract, int VoucherID, QWidget* parent = nullptr)
        : TContractVoucher(CollectKind, Contract, VoucherID, parent)
    {
    }
};

// The right "Open" of "Voucher_Collect" (denied: 0, nothing said), a contract
// number (none: "Contract number must be specified." and EAbort), the dialog
// run modally (its lock refused: EAbort), then an open cash book refreshed.
// Returns the id saved last, -1 for a new voucher cancelled, or the id given.
// PendingCharge: what the caller will post to the customer and has not
// (the check-in's extras); the dialog's balance counts it.
int OpenVoucherCollect(const TContract& Contract, int VoucherID, Currency PendingCharge = Currency());

// The board's entry "OpenVoucherCollect" (the tile's contract, or the
// contract of ContractId, and VoucherId).
void RegisterVoucherCollect();
