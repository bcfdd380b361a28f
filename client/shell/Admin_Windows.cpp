#include "Admin_Windows.h"

#include "Branches_Allowed.h"
#include "Groups_Users_Sec.h"

void RegisterAdminWindows()
{
    // Each window unit adds its own registration call here.
    RegisterGroupsUsersSec();
    RegisterBranchesAllowed();
}
