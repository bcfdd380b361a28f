#pragma once
// The rental windows (contracts, check-in, damages, vouchers, cash box) hand
// their opening routines to the workstation's registries when the program starts.
void RegisterFleetWindows();
