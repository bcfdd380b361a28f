#pragma once
// The code-table windows (the lookup lists, vehicle classes, branches, tour
// prices) and the tour picker hand their openers to the main window's
// commands and routines, and the picker to the shell's registry (SelectTour).
void RegisterMasterDataLists();
