/*
 * Opens the box list through the shared master-list opener and registers that opener and its
 * screen under fixed names.
 */
#include "Boxes_List.h"

#include "Common_Types_Registries.h"

void BoxesList()
{
    OpenMasterList(QStringLiteral("Boxes_List"), QStringLiteral("BoxesList"), [] { return new TBoxesList; });
}

void RegisterBoxesList()
{
    RegisterMasterScreen(QStringLiteral("Boxes_List"), QStringLiteral("Boxes list"), QStringLiteral("صناديق السيارات"));
    RegisterProcedure(QStringLiteral("BoxesList"), [] { BoxesList(); });
}
