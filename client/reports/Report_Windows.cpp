#include "Report_Windows.h"

void RegisterReportWindows()
{
    // Each report unit adds its own registration call here.
}
