/*
 * Opens the adjustment voucher once the entry check passes and offers the same call by name,
 * writing the returned id to the caller's Result when there is one.
 */
#include "Voucher_Adjust.h"

#include "Fleet_Entries.h"

int OpenVoucherAdjust(const TContract& Contract, int VoucherID)
{
    if (!CustVoucherEntryAllowed(QStringLiteral("Voucher_Adjust"), Contract))
        return 0;
    const int result = RunCustVoucherDialog(new TVoucherAdjust(Contract, VoucherID));
    return result;
}

void RegisterVoucherAdjust()
{
    RegisterFleetEntry(QStringLiteral("OpenVoucherAdjust"), [](const TFleetEntryArgs& a) {
        const int saved = OpenVoucherAdjust(ContractOfEntry(a), a.VoucherId);
        if (a.Result)
            *a.Result = saved;
    });
}
