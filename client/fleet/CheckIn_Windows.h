#pragma once
// The check-in, the damages of a contract and the maintenance history hand
// their entry procedures to the board's registry ("OpenCheckIn",
// "OpenVehicleFailures", "OpenMaintainanceHistory").
void RegisterCheckInWindows();
