#pragma once
// The tour picker as any library of the workstation calls it, without linking
// to the master-data library (which builds on the fleet library, so the
// contract editor could not link to it): this header stands alone, and the
// master-data windows hand over the picker when the program starts
// (RegisterMasterDataWindows). Until then a call says that the window is not
// available yet and answers -1.
//
//     #include "../masterdata/Select_Tour_Entry.h"
//     int tourId = 0;
//     if (SelectTourFrom(vehicleId, previousLegEndArea, tourId) > 0) ... // the chosen tour's Item_id
//
// SelectTour lists every tour of the vehicle, SelectTourFrom only those that
// start in FromAreaId (0 or less: every tour). Both return the chosen tour's
// number and store it in TourId: 0 when OK was chosen on an empty list, -1 when
// the picker was cancelled (Cancel, Esc or closing it).

#include "Common_Types_Registries.h"

#include <functional>

using TSelectTourProc = std::function<int(int VehicleId, int FromAreaId, int& TourId)>;

// The picker's procedure (one for the program).
inline TSelectTourProc& SelectTourProcedure()
{
    static TSelectTourProc proc;
    return proc;
}

inline int SelectTourFrom(int VehicleId, int FromAreaId, int& TourId)
{
    const TSelectTourProc proc = SelectTourProcedure();
    if (!proc) {
        ShowWindowNotAvailable();
        TourId = -1;
        return -1;
    }
    return proc(VehicleId, FromAreaId, TourId);
}

inline int SelectTour(int VehicleId, int& TourId)
{
    return SelectTourFrom(VehicleId, 0, TourId);
}
