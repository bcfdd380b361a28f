/*
 * Opens the draw window for a new or given voucher once the Open right is held, and registers its
 * menu procedure.
 */
#include "Cash_Draw.h"

#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"

void EditCashDraw(int VoucherID)
{
    if (!HasPrivilege(QStringLiteral("Cash_Draw"), QStringLiteral("Open")))
        return;
    ShowMDIChild(new TCashDraw(VoucherID));
}

void CashDraw()
{
    EditCashDraw(0);
}

void RegisterCashDraw()
{
    RegisterProcedure(QStringLiteral("CashDraw"), [] { CashDraw(); });
}
