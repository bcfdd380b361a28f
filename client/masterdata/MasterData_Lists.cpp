/*
 * Runs the registration functions of the code-table windows and the tour picker, one after
 * another.
 */
#include "MasterData_Lists.h"

#include "Branches_List.h"
#include "Code_Table_Lists.h"
#include "Select_Tour.h"
#include "Tours_List.h"
#include "Vehicle_Category.h"

void RegisterMasterDataLists()
{
    RegisterCodeTableLists();
    RegisterVehicleCategory();
    RegisterBranchesList();
    RegisterToursList();
    RegisterSelectTour();
}
