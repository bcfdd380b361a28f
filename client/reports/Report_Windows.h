#pragma once
// The report windows hand their opening routines to the workstation's
// registries (menu commands, board entries) when the program starts.
void RegisterReportWindows();
