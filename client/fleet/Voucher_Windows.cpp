/*
 * Runs the register function of each money window in turn, so program start needs a single call.
 */
#include "Voucher_Windows.h"

#include "Cash_Book.h"
#include "Cash_Deposit.h"
#include "Cash_Draw.h"
#include "GrVouchers_List.h"
#include "Voucher_Adjust.h"
#include "Voucher_Collect.h"
#include "Voucher_Outlay.h"

// A new window's register function needs its own line here, or this call leaves it out.
void RegisterVoucherWindows()
{
    RegisterVoucherCollect();
    RegisterVoucherOutlay();
    RegisterVoucherAdjust();
    RegisterCashDeposit();
    RegisterCashDraw();
    RegisterCashBook();
    RegisterGrVouchersList();
}
