/*
 * Passes the start-up registration on to the list and money report units.
 */
#include "Report_Windows_Lists.h"

#include "Rep_407.h"
#include "Rep_408.h"
#include "Rep_432.h"
#include "Rep_Lists.h"

void RegisterListAndMoneyReports()
{
    RegisterRepListWindows();
    RegisterRep407Window();
    RegisterRep408Entry();
    RegisterRep432Window();
}
