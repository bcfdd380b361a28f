#pragma once
// Unit Voucher_Outlay: the outlay voucher TVoucherOutlay ("Debits advise"),
// money paid back to the customer of a contract (Voucher_Form.h).

#include "Voucher_Form.h"

class TVoucherOutlay : public TCustVoucherForm {
    Q_OBJECT
public:
    TVoucherOutlay(const TContract& Contract, int VoucherID, QWidget* parent = nullptr)
        : TCustVoucherForm(1, Contract, VoucherID, parent)
    {
    }
};

// As OpenVoucherCollect, on the screen "Voucher_Outlay".
int OpenVoucherOutlay(const TContract& Contract, int VoucherID);

// The board's entry "OpenVoucherOutlay".
void RegisterVoucherOutlay();
