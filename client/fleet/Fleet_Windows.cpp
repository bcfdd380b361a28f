#include "Fleet_Windows.h"

#include "CheckIn_Windows.h"
#include "Contract_Windows.h"
#include "Voucher_Windows.h"

void RegisterFleetWindows()
{
    // Each window unit adds its own registration call here.
    RegisterVoucherWindows();
    RegisterContractWindows();
    RegisterCheckInWindows();
}
