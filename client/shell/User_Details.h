#pragma once
// TUserDetails: the dialog of one user of secUsers: name, password, phone,
// e-mail, account expiry (stored only), the six administration flags and the
// rights per screen of the screen registry. Saving writes the row through its
// provider and then the flags and screen rights through
// TUserSecurity.UpdateAccountInfo.
//
// Passwords: the server never hands a stored password out. An existing user
// shows a placeholder in the password box and its confirmation; a save that
// leaves the placeholder keeps the stored password, a typed one (twice) replaces
// it. The row carries a new password letter-pair encoded, as the server expects it.
//
//     ShowUserDetails(0, groupId, groupFeatures);   // a new user of that group
//     ShowUserDetails(userId, groupId, 0);          // an existing user

#include "ClientDataSet.h"
#include "Common_Types_Shared.h"
#include "Modal_Form.h"
#include "T11_Controls_Edits.h"

class DataSource;
class TSecPanelBinding;
class Tx11dbBitBtn;
class Tx11dbCheckBox;
class Tx11dbEdit;
class Tx11dbEditButton;
class Tx60DBGrid;

class TUserDetails : public TModalForm {
    Q_OBJECT
public:
    TUserDetails(int UserID, int GroupID, int Features, QWidget* parent = nullptr);

    // The text the password boxes show for a stored password.
    static QString PasswordPlaceholder();

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    Tx11Label* lbgroupName;
    QWidget* pnlUser;
    Tx11dbEdit* xUser_name;
    Tx11Edit* xUser_pass;
    Tx11Edit* xpass;
    Tx11dbEdit* xPhone;
    Tx11dbEdit* xEmail;
    Tx11dbCheckBox* xUserExpires;
    Tx11dbEditButton* xExpire_date;
    QWidget* pnlPermissions;
    QList<Tx11dbCheckBox*> FlagBoxes;  // xGGAdd … xGViewUserLog
    QWidget* pnlScreens;
    Tx11dbCheckBox* xOperateAll;
    Tx11dbCheckBox* xAddAll;
    Tx11dbCheckBox* xEditAll;
    Tx11dbCheckBox* xDeleteAll;
    Tx60DBGrid* G;
    Tx11dbBitBtn* btnSave;
    Tx11dbBitBtn* Btn_OK;
    Tx11dbBitBtn* btnCancel;
    ClientDataSet* dbUser;
    DataSource* dsUser;
    ClientDataSet* dbPermisions;
    DataSource* dsPermisions;
    ClientDataSet* dbScrPerm;
    DataSource* dsScrPerm;
    TSecPanelBinding* Binding;

    int UserID;
    int GroupID;
    int Features;
    // The screen rights the dialog edits, and the edited user.
    QList<TzSecUsersFormPreviliges> Rights;
    TzSecUserInfo UserInfo;

    // The two strings of GetUserInfo (already decoded) into UserInfo and Rights.
    void ParseUserRights(const QString& UserGrPerm, const QString& UserScrPerm);
    void FillAdminFlags();
    void FillScreenRights();
    void ReadAdminFlags();
    void StoreAdminFlags();
    // Sets right Column (1 Operate … 4 Delete) of every listed screen.
    void SetAllRights(int Column, bool On);
    // Toggles the right under the grid's current column of the current screen.
    void ToggleCurrentRight();
    // Expires 1 <-> 0 (the row is put into edit).
    void ToggleExpires();
    void PickExpireDate();
    // Save and OK: refused without CanEditPerm; saves, mrOk.
    void btnSaveClick();
    void btnCancelClick();

private:
    void makeUserPanels();
    void makeScreensPanel();
    void Open();
    void dbUserAfterScroll();
    void dbUserBeforePost();
    void dbUserAfterPost();
    void PasswordEdited();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The row's stored password stays unless the boxes hold something else than
    // the placeholder they were given.
    bool m_keepsPassword = false;
};

// False at once without the right "Open" of screen "User_Details"; else the
// dialog's modal result is mrOk.
bool ShowUserDetails(int UserID, int GroupID, int Features);
