/*
 * Registers the CashDeposit menu procedure and opens the deposit window as an MDI child, for
 * voucher 0 or a given one.
 */
#include "Cash_Deposit.h"

#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"

void EditCashDeposit(int VoucherID)
{
    if (!HasPrivilege(QStringLiteral("Cash_Deposit"), QStringLiteral("Open")))
        return;
    ShowMDIChild(new TCashDeposit(VoucherID));
}

void CashDeposit()
{
    EditCashDeposit(0);
}

void RegisterCashDeposit()
{
    RegisterProcedure(QStringLiteral("CashDeposit"), [] { CashDeposit(); });
}
