#include "Report_Windows.h"

#include "Report_Windows_Documents.h"
#include "Report_Windows_Lists.h"

void RegisterReportWindows()
{
    // Each report unit adds its own registration call here.
    RegisterListAndMoneyReports();
    RegisterDocumentReports();
}
