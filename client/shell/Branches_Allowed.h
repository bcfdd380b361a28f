#pragma once
// TBranchesAllowed: the branches each user may work in (table Branch_user),
// which the rest of the workstation reads through GetAllowedBranchesList. The
// users across the top; the selected user's branches not allowed on one side,
// the allowed ones on the other, four buttons between them; every button
// writes at once. Branch 1 (the basic branch) and the user's default branch
// (Options 'DefaultBranchID') are never taken away. Closing the dialog
// rebuilds the fleet board.
//
//     RunProcedure("AllowedBranches");      // the main window's command

#include "ClientDataSet.h"
#include "Modal_Form.h"

class DataSource;
class Tx11dbGrid;
class Tx11dbSpeedButton;
class Tx11dbText;

class TBranchesAllowed : public TModalForm {
    Q_OBJECT
public:
    explicit TBranchesAllowed(QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    Tx11dbText* xUserName;
    Tx11dbSpeedButton* btnClose;
    Tx11dbGrid* Grid1;  // users
    Tx11dbGrid* Grid2;  // branches not allowed
    Tx11dbGrid* Grid3;  // allowed branches
    Tx11SpeedButton* btnAdd;
    Tx11SpeedButton* btnAddAll;
    Tx11SpeedButton* btnRemove;
    Tx11SpeedButton* btnRemoveAll;
    ClientDataSet* db1;
    ClientDataSet* db2;
    ClientDataSet* db3;
    DataSource* ds1;
    DataSource* ds2;
    DataSource* ds3;

    // The two branch lists of the selected user.
    void db1AfterScroll();
    void btnAddClick();
    void btnAddAllClick();
    void btnRemoveClick();
    void btnRemoveAllClick();
    // The selected user's default branch, 0 when none is recorded.
    int DefaultBranch(int UserID) const;

private:
    // The selected user's id, 0 for none.
    int SelectedUser() const;
    // The user list again, on the same user, and its branch lists.
    void Relocate(int UserID);
    void UpdateButtons();
};

// Opens the dialog when screen "Branches_Allowed" may be opened and no other
// window is open; the modal result, or 0 when refused. The board is rebuilt
// after the dialog closed.
int ShowBranchesAllowed();
// Hands ShowBranchesAllowed to the command "AllowedBranches".
void RegisterBranchesAllowed();
