#pragma once
// The administration windows (users and groups, rights, activity log, allowed
// branches) hand their opening routines to the workstation's registries.
void RegisterAdminWindows();
