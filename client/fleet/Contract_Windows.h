#pragma once
// The contract windows hand their entry procedures to the board's registry
// ("OpenRentContract", "OpenTourContract", "OpenContractsList") and the
// contracts list to the main menu ("OpenContractsList", every vehicle).
void RegisterContractWindows();
