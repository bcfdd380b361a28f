/*
 * Registers lambdas that open the contract windows. A board entry takes the tile or plate out of
 * its arguments, while the menu routine passes an empty plate.
 */
#include "Contract_Windows.h"

#include "Client_Main_Form.h"
#include "Contract_Edit.h"
#include "Contracts_List.h"
#include "Fleet_Entries.h"

void RegisterContractWindows()
{
    RegisterFleetEntry(QStringLiteral("OpenRentContract"), [](const TFleetEntryArgs& a) { OpenRentContract(a.Tile); });
    RegisterFleetEntry(QStringLiteral("OpenTourContract"), [](const TFleetEntryArgs& a) { OpenTourContract(a.Tile); });
    RegisterFleetEntry(QStringLiteral("OpenContractsList"), [](const TFleetEntryArgs& a) { OpenContractsList(a.Plate); });
    RegisterMenuRoutine(QStringLiteral("OpenContractsList"), [] { OpenContractsList(QString()); });
}
