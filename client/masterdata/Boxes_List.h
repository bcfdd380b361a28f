#pragma once
// The window TBoxesList: the box types and their boxes (dimensions, price, insurance), on the shape of TFleetDetailList.
// Opened by the command "BoxesList" (main menu, the vehicle window's "..." button).

#include "Fleet_Detail_List.h"

class TBoxesList : public TFleetDetailList {
    Q_OBJECT
public:
    explicit TBoxesList(QWidget* parent = nullptr) : TFleetDetailList(TFleetDetailKind::Boxes, parent) {}
};

// The opener: the "Open" right, one window at a time.
void BoxesList();
// Hands the opener to the command registry and the screen to the rights.
void RegisterBoxesList();
