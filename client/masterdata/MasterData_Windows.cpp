#include "MasterData_Windows.h"

#include "Fleet_Party_Windows.h"
#include "MasterData_Lists.h"

void RegisterMasterDataWindows()
{
    // Each window unit adds its own registration call here.
    RegisterFleetPartyWindows();
    RegisterMasterDataLists();
}
