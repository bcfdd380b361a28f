#pragma once
// The tour prices window TToursList: on the left every vehicle (with its
// maker and model as the fleet board's tile names them), on the right the
// tours of the vehicle under the cursor (table Travels_price: start area, end
// area, cost, distance), numbered per vehicle from 1. Opened by the main
// menu's command and by the contract editor's new-tour button:
//
//     RunProcedure("ToursList");

#include "ClientDataSet.h"
#include "DataSource.h"
#include "T11_Controls_Form.h"

#include <QWidget>

class Tx11dbEdit;
class Tx11dbFixedDropList;
class Tx11dbSpeedButton;
class Tx11Label;
class Tx60DBGrid;

class TToursList : public QWidget {
    Q_OBJECT
public:
    explicit TToursList(QWidget* parent = nullptr);

    Tx11Form* Fx;
    ClientDataSet* db1;  // the vehicles (read only)
    DataSource* ds1;
    ClientDataSet* db2;  // the tours of db1's vehicle
    DataSource* ds2;
    Tx60DBGrid* G1;
    Tx11dbSpeedButton* btnClose;
    Tx11Label* x80Label4;
    Tx11dbSpeedButton* xdbSpeedButton1;  // Save
    Tx11dbSpeedButton* xdbSpeedButton2;  // Cancel
    Tx11dbSpeedButton* xdbSpeedButton3;  // Add
    Tx11dbSpeedButton* xdbSpeedButton4;  // Delete
    Tx60DBGrid* xDBGrid1;
    Tx11dbEdit* xItem_id;
    Tx11dbFixedDropList* xFrom_id;
    Tx11dbFixedDropList* xTo_id;
    Tx11dbEdit* xcost;
    Tx11dbEdit* xKms;

    void FormCreate();
    void FxOpen(bool& Cancel);
    void OpenData();
    void db11CalcFields();
    void db22CalcFields();
    void db22NewRecord();
    void db22BeforeInsert();
    void db22BeforeEdit();
    void db22BeforePost();
    void db2AfterPost();
    void db22BeforeDelete();
    // Whether any contract leg names the tour number Id.
    bool IsItemInUse(int Id) const;

private:
    int vehicleId() const;
};

// The opener of the command "ToursList".
QWidget* ShowToursList();
void RegisterToursList();
