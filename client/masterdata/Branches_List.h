#pragma once
// The branches window TBranchesList: table Branches, the firm's branches with
// address, contact, phones, fax, remarks and the "Active" flag, edited in a
// panel beside the list. Rows with a negative id are not branches (-1 stands
// for every branch a user may see): the list leaves them out, new branches are
// numbered past the largest other id, and they are never deleted. A branch
// that vehicles or a user's allowed branches name can be neither deleted nor
// made inactive.
//
// The main menu's item and the vehicle record's quick-add button call the
// opener directly:
//
//     BranchesList();                    // or RunMenuRoutine("BranchesList")

#include "Code_Table_Form.h"

class TdbMemo;
class Tx11dbEdit;
class Tx11Panel;
class Tx60DBCheckBox;
class Tx60DBGrid;

class TBranchesList : public TCodeTableForm {
    Q_OBJECT
public:
    explicit TBranchesList(QWidget* parent = nullptr);

    Tx60DBGrid* G1;
    Tx11Panel* xPanel2;
    Tx11dbEdit* xItem_id;
    Tx60DBCheckBox* xIs_active;
    Tx11dbEdit* xName_a;
    Tx11dbEdit* xName_e;
    TdbMemo* xAddress;
    Tx11dbEdit* xContact;
    Tx11dbEdit* xPhone_1;
    Tx11dbEdit* xPhone_2;
    Tx11dbEdit* xPhone_3;
    Tx11dbEdit* xFax;
    TdbMemo* xRemarks;

    void FxOpen(bool& Cancel);
    void dbNewRecord();
    void dbBeforeInsert();
    void dbBeforeEdit();
    void dbBeforePost();
    void dbAfterPost();
    void dbBeforeDelete();
    void ButtonCLick(QObject* Sender);
};

// The opener (the right "Open" on "Branches_List"; one window).
QWidget* BranchesList();
// Hands the opener to the main menu's item "BranchesList".
void RegisterBranchesList();
