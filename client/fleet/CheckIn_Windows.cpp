/*
 * Gathers the registration of three check-in related windows in one call.
 */
#include "CheckIn_Windows.h"

#include "Check_IN.h"
#include "Vehicle_Failures.h"
#include "Vehicle_Failures_History.h"

void RegisterCheckInWindows()
{
    RegisterCheckIn();
    RegisterVehicleFailures();
    RegisterMaintainanceHistory();
}
