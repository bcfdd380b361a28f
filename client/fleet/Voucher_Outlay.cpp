#include "Voucher_Outlay.h"

#include "Fleet_Entries.h"

int OpenVoucherOutlay(const TContract& Contract, int VoucherID)
{
    if (!CustVoucherEntryAllowed(QStringLiteral("Voucher_Outlay"), Contract))
        return 0;
    const int result = RunCustVoucherDialog(new TVoucherOutlay(Contract, VoucherID));
    RefreshOpenCashBook();
    return result;
}

void RegisterVoucherOutlay()
{
    RegisterFleetEntry(QStringLiteral("OpenVoucherOutlay"), [](const TFleetEntryArgs& a) {
        OpenVoucherOutlay(ContractOfEntry(a), a.VoucherId);
    });
}
