/*
 * Calls the register function of each fleet and party window in turn, so that one call from
 * RegisterMasterDataWindows covers all eight of them.
 */
#include "Fleet_Party_Windows.h"

#include "Boxes_List.h"
#include "Customers_List.h"
#include "Drivers_List.h"
#include "Owners_List.h"
#include "Refrigrators_List.h"
#include "Sponsors_List.h"
#include "VehicleTypes_List.h"
#include "Vehicles_List.h"

void RegisterFleetPartyWindows()
{
    RegisterVehicleTypesList();
    RegisterBoxesList();
    RegisterRefrigratorsList();
    RegisterVehiclesList();
    RegisterOwnersList();
    RegisterSponsorsList();
    RegisterDriversList();
    RegisterCustomersList();
}
