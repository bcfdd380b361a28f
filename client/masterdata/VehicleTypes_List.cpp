/*
 * Opens the vehicle types window through the shared master list opener and registers its screen
 * and its command, both under fixed names.
 */
#include "VehicleTypes_List.h"

#include "Common_Types_Registries.h"

void VehicleTypesList()
{
    OpenMasterList(QStringLiteral("VehicleTypes_List"), QStringLiteral("VehicleTypesList"), [] { return new TVehicleTypesList; });
}

void RegisterVehicleTypesList()
{
    RegisterMasterScreen(QStringLiteral("VehicleTypes_List"), QStringLiteral("Vehicle Types list"), QStringLiteral(" أنواع السيارات"));
    RegisterProcedure(QStringLiteral("VehicleTypesList"), [] { VehicleTypesList(); });
}
