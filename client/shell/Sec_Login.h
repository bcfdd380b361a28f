#pragma once
// The login dialog TSecLogin: user name and password, checked by the server
// (TUserSecurity.Login_User), three attempts. On success it fills CurrentUser
// and CurrentUserRights, loads the settings of the user and remembers the
// name in the ini file (Login/User name), which the next start shows.
//
//     if (!ShowLogin()) ...          // cancelled, or three failures

#include "Modal_Form.h"
#include "T11_Controls_Edits.h"

class TSecLogin : public TxDialog {
    Q_OBJECT
public:
    explicit TSecLogin(QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    Tx11Edit* XUserName;
    Tx11Edit* XPassword;
    Tx11BitBtn* btnOk;
    Tx11BitBtn* btnCancel;
    int AttemptsLeft = 3;

    // OK: asks the server; a refusal costs one attempt (message 1), the third
    // closes the dialog with mrCancel. A server error reaches the caller and
    // costs nothing (the button's handler shows it).
    void btnOkClick();
};

// Shows the login modally; True when a user logged in.
bool ShowLogin();
