#pragma once
// The master-data windows hand their opening routines to the workstation's
// registries (menu commands, board entries) when the program starts.
void RegisterMasterDataWindows();
