#pragma once
// The tour picker TFormSelectTour: a modal list of one vehicle's tours (all of
// them, or those that start in one area), from which the contract editor takes
// the legs of a tour contract. Other libraries call it through the shell's
// registry (SelectTour, SelectTourFrom in Common_Types_Registries.h);
// RegisterSelectTour hands this window to it.

#include "ClientDataSet.h"
#include "Modal_Form.h"
#include "Common_Types_Registries.h"

class DataSource;
class Tx60DBGrid;

class TFormSelectTour : public TModalForm {
    Q_OBJECT
public:
    explicit TFormSelectTour(QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    Tx11SpeedButton* btnOk;
    Tx11SpeedButton* btnCancel;
    Tx11Panel* pTour;
    Tx60DBGrid* G;
    ClientDataSet* db;
    DataSource* ds;

    int PickVehicleID = 0;   // the vehicle listed
    int PickFromAreaID = 0;  // the start area kept; 0 or less: every tour
    int PickTourID = 0;      // the chosen tour's number

    // The tours' SQL for the vehicle and start area.
    QString TourSQL() const;
    void FxBeforeOpen(bool& Cancel);
    // OK: the current row's vehicle and tour number (0 on an empty list).
    void btnOkClick();
    void db2CalcFields();
};

void RegisterSelectTour();
