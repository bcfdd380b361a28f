/*
 * Runs the login dialog in two modes that share the fields, the OK button and the attempt counter.
 * In a first login OK asks the server, then fetches and decodes the user's rights, loads that
 * user's settings and closes with mrOk. In a login after a lost connection PrepareRelogin installs
 * Check, which replaces all of that by an attempt to reconnect. In both modes a refusal costs one
 * attempt, and callers see only whether the dialog ended with mrOk.
 */
#include "Sec_Login.h"

#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Widgets.h"
#include "Data_Module_Connection.h"
#include "Form_Rows.h"
#include "Server_Link.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "WireText.h"

#include <QApplication>
#include <QProxyStyle>

namespace Sec_Login {

// Shows "#" for each character of the password.
class HashMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '#';
        // No delay, so a typed character is masked at once even where the platform style would
        // show it briefly.
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace Sec_Login

TSecLogin::TSecLogin(QWidget* parent)
    : TxDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SecLogin"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter;
    Fx->BiStrings.Add(1, QStringLiteral("اسم المستخدم  أو كلمة المرور غير صحيحة."),
                      QStringLiteral("Incorrect user name or password."), RaAbort);

    TitlePanel = CreateTitlePanel(this, QStringLiteral("دخول المستخدم"), QStringLiteral("User login"));
    const auto caption = [this](const QString& A, const QString& E) -> QWidget* {
        return TMake<Tx11Label>::New(A, E, this).Transparent().MinWidth(95).get();
    };
    QWidget* lName = caption(QStringLiteral("اسم المستخدم"), QStringLiteral("User name"));
    QWidget* lPass = caption(QStringLiteral("كلمة المرور"), QStringLiteral("Password"));
    XUserName = new Tx11Edit(this);
    XUserName->setObjectName(QStringLiteral("XUserName"));
    XPassword = new Tx11Edit(this);
    XPassword->setObjectName(QStringLiteral("XPassword"));
    auto* mask = new Sec_Login::HashMaskStyle;
    // setStyle does not take ownership; as a child of the edit the style is deleted along with it.
    mask->setParent(XPassword);
    XPassword->setStyle(mask);
    XPassword->setEchoMode(QLineEdit::Password);
    for (Tx11Edit* e : {XUserName, XPassword})
        e->set_FixedSize(2);
    TLay::Column({
        TitlePanel,
        TLay::Form({{lName, XUserName}, {lPass, XPassword}}).Margins(14, 10, 14, 6),
        OkCancelBar(this, btnOk, btnCancel, 8),
    }).Margins(1, 1, 1, 8).Into(this);
    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { btnOkClick(); }));

    XUserName->setText(ReadIniValue(QStringLiteral("Login"), QStringLiteral("User name"), QString()).toString());
    XPassword->clear();
    AttemptsLeft = 3;
    // Runs at opening, not in the constructor, so it also sees the name that PrepareRelogin sets
    // afterwards. With a name present the user only has to type the password.
    Fx->BeforeOpen = [this](QObject*, bool&) {
        if (XUserName->text().isEmpty())
            XUserName->setFocus();
        else
            XPassword->setFocus();
    };
    Fx->Loaded();
}

void TSecLogin::btnOkClick()
{
    const QString name = XUserName->text();
    // Login after a lost connection. This branch does not touch CurrentUser or the settings
    // itself; the session's user stays the same.
    if (Check) {
        if (Check(name, XPassword->text())) {
            done(mrOk);
            return;
        }
        // Only NeedsLogin means that the password was refused. In any other state typing it again
        // would not help, so the dialog closes without counting an attempt.
        if (ServerLinkState() != TServerLinkState::NeedsLogin) {
            // The server went away again: the background attempts go on.
            done(mrCancel);
            return;
        }
        ShowError(Fx->GetStr(1), XPassword);
        // Starting from 3, the refusals leave 2, 1 and 0, so the third one closes the dialog.
        if (--AttemptsLeft <= 0)
            done(mrCancel);
        return;
    }
    if (SecurityClient().Login_User(WireText::encodeUrlLP(name), WireText::encodeUrlLP(XPassword->text()))) {
        RememberLogin(name, XPassword->text());
        QString userGrPerm, userScrPerm;
        SecurityClient().GetAccountInfo(name, userGrPerm, userScrPerm);
        // Starts from an empty record so that nothing of an earlier user remains under the decoded
        // rights. The decoding must come before LoadSettings, which needs the User_id of the new
        // user.
        CurrentUser = TzSecUserInfo();
        DecodeUserRights(userGrPerm, userScrPerm, CurrentUser);
        LoadSettings(CurrentUser.User_id);
        // What a reconnection later compares: was the data restored meanwhile?
        if (NorvantaClient::TDM* dm = NorvantaClient::DM())
            dm->NoteRestoreStamp();
        // Caught here because an exception would skip done(mrOk) and leave the dialog open after a
        // successful login.
        try {
            WriteIniValue(QStringLiteral("Login"), QStringLiteral("User name"), name);
        } catch (const Exception& e) {
            // The user is logged in; only the remembered name is lost.
            ShowError(e.message());
        }
        done(mrOk);
        return;
    }
    ShowError(Fx->GetStr(1), XPassword);
    if (--AttemptsLeft <= 0)
        done(mrCancel);
}

bool ShowLogin()
{
    // Without an active window, as at program start, the parent is null and the dialog stands
    // alone.
    TSecLogin dialog(QApplication::activeWindow());
    return dialog.exec() == mrOk;
}

// Call it after construction and before exec: it overwrites the name read from the ini file, and
// the opening handler then places the focus by it.
void PrepareRelogin(TSecLogin& Dialog, const QString& UserName)
{
    Dialog.XUserName->setText(UserName);
    Dialog.XUserName->setEnabled(false);
    Dialog.Check = [](const QString& Name, const QString& Password) {
        // Reconnect takes no arguments, so the new password has to be remembered before it is
        // called.
        RememberLogin(Name, Password);
        NorvantaClient::TDM* dm = NorvantaClient::DM();
        // Without a data module this is False as well; btnOkClick then decides by the link state
        // whether it counts as a refusal.
        return dm && dm->Reconnect();
    };
}

bool ShowRelogin(const QString& UserName)
{
    TSecLogin dialog(QApplication::activeWindow());
    PrepareRelogin(dialog, UserName);
    return dialog.exec() == mrOk;
}
