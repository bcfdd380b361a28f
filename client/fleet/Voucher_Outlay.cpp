/*
 * Opens the outlay voucher's dialog modally for a contract and returns its voucher id, or 0
 * without the right; the board entry makes the same call and hands the id out through its
 * arguments.
 */
#include "Voucher_Outlay.h"

#include "Fleet_Entries.h"

int OpenVoucherOutlay(const TContract& Contract, int VoucherID, Currency PendingCharge)
{
    if (!CustVoucherEntryAllowed(QStringLiteral("Voucher_Outlay"), Contract))
        return 0;
    const int result = RunCustVoucherDialog(new TVoucherOutlay(Contract, VoucherID), PendingCharge);
    RefreshOpenCashBook();
    return result;
}

void RegisterVoucherOutlay()
{
    RegisterFleetEntry(QStringLiteral("OpenVoucherOutlay"), [](const TFleetEntryArgs& a) {
        const int saved = OpenVoucherOutlay(ContractOfEntry(a), a.VoucherId, a.PendingCharge);
        if (a.Result)
            *a.Result = saved;
    });
}
