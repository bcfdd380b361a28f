/*
 * Passes the start-up registration on to the three document print units.
 */
#include "Report_Windows_Documents.h"

#include "Rep_401_405.h"
#include "Rep_403_406.h"
#include "Rep_441_446.h"

void RegisterDocumentReports()
{
    RegisterRep401Entries();
    RegisterRep403Entries();
    RegisterRep441Entries();
}
