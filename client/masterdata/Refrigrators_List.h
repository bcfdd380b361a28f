#pragma once
// The window TRefrigratorsList: the refrigerator types and their models (price, insurance), on the shape of TFleetDetailList.
// Opened by the command "RefrigratorsList" (main menu, the vehicle window's "..." button).

#include "Fleet_Detail_List.h"

class TRefrigratorsList : public TFleetDetailList {
    Q_OBJECT
public:
    explicit TRefrigratorsList(QWidget* parent = nullptr) : TFleetDetailList(TFleetDetailKind::Refrigerators, parent) {}
};

// The opener: the "Open" right, one window at a time.
void RefrigratorsList();
// Hands the opener to the command registry and the screen to the rights.
void RegisterRefrigratorsList();
