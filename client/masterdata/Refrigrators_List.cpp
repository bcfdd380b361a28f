/*
 * Gives the refrigerator types window its opener and enters it in the registries, where the
 * registered command runs that same opener.
 */
#include "Refrigrators_List.h"

#include "Common_Types_Registries.h"

void RefrigratorsList()
{
    OpenMasterList(QStringLiteral("Refrigrators_List"), QStringLiteral("RefrigratorsList"), [] { return new TRefrigratorsList; });
}

void RegisterRefrigratorsList()
{
    RegisterMasterScreen(QStringLiteral("Refrigrators_List"), QStringLiteral("Refrigrators list"), QStringLiteral("أنواع أجهزة التبريد "));
    RegisterProcedure(QStringLiteral("RefrigratorsList"), [] { RefrigratorsList(); });
}
