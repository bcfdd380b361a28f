#pragma once
// TGroupDetails: the dialog of one group of secUsers (Parent_id 0): its name
// and its six administration flags, which saving copies to every user of the
// group (TUserSecurity.OverrideChildrenPremissions).
//
//     if (ShowGroupDetails(0)) ...           // a new group; true when saved
//     if (ShowGroupDetails(groupId)) ...     // an existing one

#include "ClientDataSet.h"
#include "Modal_Form.h"

class DataSource;
class TSecPanelBinding;
class Tx11dbBitBtn;
class Tx11dbCheckBox;
class Tx11dbEdit;

class TGroupDetails : public TModalForm {
    Q_OBJECT
public:
    explicit TGroupDetails(int GroupID, QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    QWidget* pnlName;
    Tx11dbEdit* xUser_name;
    QWidget* pnlPermissions;
    QList<Tx11dbCheckBox*> FlagBoxes;  // xGGAdd … xGViewUserLog
    Tx11dbBitBtn* btnSave;
    Tx11dbBitBtn* btnCancel;
    ClientDataSet* dbGr;
    DataSource* dsGr;
    ClientDataSet* dbPermisions;
    DataSource* dsPermisions;
    TSecPanelBinding* Binding;
    int GroupID;

    // The flags row from the group's Features.
    void FillPermissions();
    // The ticked flags into the group's Features (the row is put into edit).
    void StorePermissions();
    // OK: refused without CanEditPerm; stores the flags and saves the group, mrOk.
    void btnSaveClick();
    void btnCancelClick();

private:
    void Open();
};

// False at once without the right "Open" of screen "Group_Details"; else the
// dialog's modal result is mrOk.
bool ShowGroupDetails(int GroupID);
