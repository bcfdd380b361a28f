#pragma once
// The vehicle classes window TVehicleCategory: table LVehicleCategory, the
// classes vehicles fall into with their default day, month and year rates and
// the number of their icon, edited in a panel beside the list, with the
// class's icon (Graphics/Rent/Room_NN.ico beside the program) shown for the
// current row. A class a vehicle belongs to cannot be deleted.
//
//     RunProcedure("VehicleClassesList");

#include "Code_Table_Form.h"

class QLabel;
class Tx11dbEdit;
class Tx11Panel;
class Tx60DBGrid;

class TVehicleCategory : public TCodeTableForm {
    Q_OBJECT
public:
    explicit TVehicleCategory(QWidget* parent = nullptr);

    Tx60DBGrid* G1;
    Tx11Panel* xPanel2;
    Tx11dbEdit* xItem_id;
    Tx11dbEdit* xName_a;
    Tx11dbEdit* xName_e;
    Tx11dbEdit* xDayRate;
    Tx11dbEdit* xMonthRate;
    Tx11dbEdit* xYearRate;
    QLabel* iTypeImage;

    void FxOpen(bool& Cancel);
    void db1NewRecord();
    void db1BeforeInsert();
    void db1BeforeEdit();
    void db1BeforePost();
    void dbAfterPost();
    void db1BeforeDelete();
    void db1AfterScroll();
    // The icon of the current row's Image_ID; a file that cannot be read
    // raises EInOutError naming it.
    void ShowCategoryIcon();
};

// The opener of the command "VehicleClassesList".
QWidget* ShowVehicleCategory();
void RegisterVehicleCategory();
