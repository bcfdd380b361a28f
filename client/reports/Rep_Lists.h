#pragma once
// The prints of the master lists, reports 411 to 431: each prints every row of
// its code table or master list (the branches list only the real branches,
// id above 0) into the template of its number over the data set "dbx". No
// argument, no variables of their own; a user without the right "Open" on
// "Rep_<number>" gets nothing, silently.
//
// The main window calls 411 to 421 directly (RegisterMenuRoutine) and runs
// 420 and 422 to 431 as registered commands; RegisterRepListWindows() hands
// both over at start-up.

#include <QString>

void PrintRep411();  // nationalities
void PrintRep412();  // jobs
void PrintRep413();  // identity types
void PrintRep414();  // credit card types
void PrintRep415();  // licence sources ("Areas")
void PrintRep416();  // branches
void PrintRep417();  // sponsors with their type names
void PrintRep418();  // customers
void PrintRep419();  // owners
void PrintRep420();  // drivers
void PrintRep421();  // vehicle models
void PrintRep422();  // vehicle classes
void PrintRep423();  // vehicle conditions
void PrintRep424();  // colours
void PrintRep425();  // weights
void PrintRep426();  // fuel types
void PrintRep427();  // refrigerator models
void PrintRep428();  // vehicles
void PrintRep429();  // failure types
void PrintRep430();  // regions
void PrintRep431();  // tour prices

// Any of them by number (411..431); another number does nothing.
void PrintMasterList(int ReportNo);
// The SQL text a master list reads (empty for another number).
QString MasterListSQL(int ReportNo);

void RegisterRepListWindows();
