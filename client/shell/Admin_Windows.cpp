#include "Admin_Windows.h"

void RegisterAdminWindows()
{
    // Each window unit adds its own registration call here.
}
