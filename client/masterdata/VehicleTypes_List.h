#pragma once
// The window TVehicleTypesList: the makers (shown as vehicle types) and their models, on the shape of TFleetDetailList.
// Opened by the command "VehicleTypesList" (main menu, the vehicle window's "..." button).

#include "Fleet_Detail_List.h"

class TVehicleTypesList : public TFleetDetailList {
    Q_OBJECT
public:
    explicit TVehicleTypesList(QWidget* parent = nullptr) : TFleetDetailList(TFleetDetailKind::VehicleTypes, parent) {}
};

// The opener: the "Open" right, one window at a time.
void VehicleTypesList();
// Hands the opener to the command registry and the screen to the rights.
void RegisterVehicleTypesList();
