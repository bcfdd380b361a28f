/*
 * Opens the collect voucher with any pending charge counted in its balance, then refreshes an open
 * cash book even when nothing was saved; an abort raised on the way skips that refresh.
 */
#include "Voucher_Collect.h"

#include "Fleet_Entries.h"

int OpenVoucherCollect(const TContract& Contract, int VoucherID, Currency PendingCharge)
{
    if (!CustVoucherEntryAllowed(QStringLiteral("Voucher_Collect"), Contract))
        return 0;
    const int result = RunCustVoucherDialog(new TVoucherCollect(Contract, VoucherID), PendingCharge);
    RefreshOpenCashBook();
    return result;
}

void RegisterVoucherCollect()
{
    RegisterFleetEntry(QStringLiteral("OpenVoucherCollect"), [](const TFleetEntryArgs& a) {
        const int saved = OpenVoucherCollect(ContractOfEntry(a), a.VoucherId, a.PendingCharge);
        if (a.Result)
            *a.Result = saved;
    });
}
