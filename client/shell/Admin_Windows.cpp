#include "Admin_Windows.h"

#include "Sec_Admin.h"

void RegisterAdminWindows()
{
    // Each window unit adds its own registration call here.
    RegisterSecurityWindows();
}
