#include "Voucher_Collect.h"

#include "Fleet_Entries.h"

int OpenVoucherCollect(const TContract& Contract, int VoucherID)
{
    if (!CustVoucherEntryAllowed(QStringLiteral("Voucher_Collect"), Contract))
        return 0;
    const int result = RunCustVoucherDialog(new TVoucherCollect(Contract, VoucherID));
    RefreshOpenCashBook();
    return result;
}

void RegisterVoucherCollect()
{
    RegisterFleetEntry(QStringLiteral("OpenVoucherCollect"), [](const TFleetEntryArgs& a) {
        const int saved = OpenVoucherCollect(ContractOfEntry(a), a.VoucherId);
        if (a.Result)
            *a.Result = saved;
    });
}
