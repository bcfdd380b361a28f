#pragma once
// The vehicle window TVehiclesList ("VehiclesList"): the rows of Vehicles, one
// per rentable truck, with its plate, branch, class, maker and model,
// refrigerator, box, licence, owner and rent rates. Two modes:
//
//   VehiclesList();          // list mode: the vehicles of the user's branches, grid, Add, Delete
//   EditVehicle(VehicleID);  // one vehicle, from the fleet board's tile menu or a double click
//
// Either way at most one window "VehiclesList" exists; the second call brings it
// forward. Saving or deleting makes the board reload the tile of the row that is
// current afterwards (a new vehicle takes its tile position from the board).
//
// TVehiclesList::IsVehicleInUse is the in-use test of a vehicle (tour prices,
// contracts, maintenance entries); the board's deletion uses the same routine.

#include "Master_List_Form.h"
#include "T60_dbGrid.h"

class QLabel;

class TVehiclesList : public TMasterListForm {
    Q_OBJECT
public:
    // VehicleID: the vehicle to show alone, or -1 (0 or less) for list mode.
    explicit TVehiclesList(int VehicleID = -1, QWidget* parent = nullptr);

    int VehicleID;

    static bool IsVehicleInUse(int VehicleID);

    ClientDataSet* db;
    DataSource* ds;
    Tx60DBGrid* G1;
    TToolbar Toolbar;
    Tx11PageControl* Pages;
    Tx11TabSheet* tsDetails;
    Tx11TabSheet* tsRemarks;
    Tx11TabSheet* tsPrices;

    Tx11dbEdit *xItem_id, *xPlate_id, *xMotor_id, *xEngine, *xChase_id, *xYear_id, *xLicense_id, *xCurrent_km;
    Tx11dbEdit *xBoxDims, *xDayRate, *xMonthRate, *xYearRate;
    TMasterCodeEdit* xOwner_id;
    TMasterDateEdit *xLicense_date, *xLicense_Exp_date;
    Tx11dbFixedDropList *xBranch_id, *xVehicleCategory_id, *xMaker_id, *xModel_id, *xRefrigratorType_id,
        *xRefrigratorModel_id, *xBoxtype_Id, *xBox_Id, *xWeight_id, *xColor_id, *xCondition_id, *xFuel_type,
        *xLicensesource_id, *xOwnerList;
    TMasterMemo* xRemarks;
    QLabel* Img;
    Tx11SpeedButton *btnBranch, *btnVehicleClass, *btnVehicleType, *btnRefrigType, *btnBoxType, *btnFuelType,
        *btnVehicleColor, *btnNewWeight, *btnIssueSource, *btnNewOwner;

    void FxOpen(bool& Cancel);
    void dbNewRecord();
    void dbBeforeInsert();
    void dbBeforePost();
    void ValidateVehicle();
    void dbAfterPostOrDelete(bool Deleted, int DeletedId);
    void dbBeforeDelete();
    void dbCalcFields();
    void VehicleCategoryChange();
    void ShowClassIcon();

private:
    struct ModelList {
        Tx11dbFixedDropList* combo = nullptr;
        QString parentField;          // the vehicle's parent column (Maker_id …)
        QList<int> parents;           // per item, its parent id
        QList<TxDropListItem> items;  // every model of every parent
    };
    void fillDropLists();
    void fillModelList(ModelList& list);
    void refreshModelLists();
    Tx11dbFixedDropList* dropList(const QString& field);
    void buildDetailsPage();
    Tx11SpeedButton* quickAdd(const QString& command);

    ModelList m_models;
    ModelList m_refrigModels;
    ModelList m_boxes;
    int m_deletingId = 0;
};

void VehiclesList();
void EditVehicle(int VehicleID);
// The command "VehiclesList", the vehicle record the board opens (the shell's
// registry, RegisterVehicleRecord) and the screen.
void RegisterVehiclesList();
