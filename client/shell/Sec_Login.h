#pragma once
// The login dialog TSecLogin: user name and password, checked by the server
// (TUserSecurity.Login_User), three attempts. On success it fills CurrentUser
// and CurrentUserRights, loads the settings of the user and remembers the
// name in the ini file (Login/User name), which the next start shows.
//
//     if (!ShowLogin()) ...          // cancelled, or three failures

#include "Modal_Form.h"
#include "T11_Controls_Edits.h"

#include <functional>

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
    // When set, OK asks this instead of the server's login (the login again
    // after a lost connection, Relogin); True accepts.
    std::function<bool(const QString& UserName, const QString& Password)> Check;

    // OK: asks the server; a refusal costs one attempt (message 1), the third
    // closes the dialog with mrCancel. A server error reaches the caller and
    // costs nothing (the button's handler shows it).
    void btnOkClick();
};

// Shows the login modally; True when a user logged in.
bool ShowLogin();
// After a lost connection whose password the server refused: the login for
// the same user (the name cannot be changed); True when the connection is
// back. PrepareRelogin makes a login dialog into that one.
bool ShowRelogin(const QString& UserName);
void PrepareRelogin(TSecLogin& Dialog, const QString& UserName);
