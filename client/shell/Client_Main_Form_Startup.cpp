// The main window's start-up sequence and what follows the connection: connect (asking for the
// connection's settings until one works or the clerk gives up), check the server's version, log in, check
// the server's clock, build the board; then the status bar's account of the link, the board rebuilt after
// a recovery and the password asked again when the server wants it. Each step that needs a person goes
// through TClientStartupInteraction, which tests replace.
#include "Client_Main_Form.h"

#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Data_Module_Connection.h"
#include "Server_Link.h"
#include "RpcChannel.h"
#include "Sec_Login.h"
#include "Errors.h"
#include "Setup_Connection.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

int TClientStartupInteraction::SetupConnection(QWidget* Owner)
{
    // The dialog frees itself when it closes.
    auto* dialog = new TSetupConnection(Owner);
    return dialog->exec();
}

bool TClientStartupInteraction::Login()
{
    return ShowLogin();
}

void TClientStartupInteraction::Terminate()
{
    QCoreApplication::exit(0);
}

bool TClientStartupInteraction::Relogin(const QString& UserName)
{
    return ShowRelogin(UserName);
}

void TClientStartupInteraction::Halt()
{
    // The start-up runs from the main loop, so ending the loop ends the process
    // right after the handler returns; nothing else is done in between.
    QCoreApplication::exit(0);
}

int TClientMainForm::askConnection()
{
    // While the clerk is asked where the server is, nothing is being connected to: the status bar says
    // so (once), not that it connects.
    Cap1->clear();
    SetStatusText(BiText(QStringLiteral("غير متصل بالخادم"), QStringLiteral("Not connected to the server")));
    const int result = m_interaction->SetupConnection(this);
    Cap1->setText(QStringLiteral(" ") + Fx->GetStr(2));
    return result;
}

void TClientMainForm::TimerTimer()
{
    Timer->stop();
    m_state = ssConnecting;
    // A workstation that was never told where its server is asks first: a
    // server found on this machine by chance is not the office's choice.
    if (!ConnectionConfigured()) {
        if (askConnection() != mrOk) {
            halt();
            return;
        }
    }
    for (;;) {
        SetStatusText(QStringLiteral("Connecting to Server"));
        NorvantaClient::TDM* dm = NorvantaClient::DM();
        if (!dm)
            throw EInOutError(QStringLiteral("The data module has not been created."));
        if (dm->ServerConnect())
            break;
        if (askConnection() != mrOk) {
            halt();
            return;
        }
    }
    m_state = ssConnected;

    if (AdminClient().GetVersion() != QLatin1String("4.0.2")) {
        ShowError(Fx->GetStr(6));
        terminate();
        return;
    }
    m_state = ssVersionChecked;

    Cap1->setText(Fx->GetStr(3));
    SetStatusText(Fx->GetStr(3));
    if (!m_interaction->Login()) {
        halt();
        return;
    }
    m_state = ssLoggedIn;
    SetStatusText(BiText(QStringLiteral("تم التوصيل بالخادم"), QStringLiteral("Connected to server")));
    // The login is over: the stage label says who works, where, and whether the connection is encrypted.
    QString where;
    try {
        if (NorvantaClient::TDM* dm = NorvantaClient::DM()) {
            const RpcConnectionParams params = dm->ConnectionParams();
            // The address read left to right in an Arabic line too.
            where = BiText(QStringLiteral("\u2066%1\u2069"), QStringLiteral("%1")).arg(params.describe())
                    + (params.tls.enabled ? BiText(QStringLiteral(" (مشفّر)"), QStringLiteral(" (encrypted)"))
                                          : BiText(QStringLiteral(" (غير مشفّر)"), QStringLiteral(" (not encrypted)")));
        }
    } catch (const Exception&) {
    }
    Cap1->setText(BiText(QStringLiteral(" المستخدم: %1 — الخادم: %2"), QStringLiteral(" User: %1 — server: %2"))
                      .arg(CurrentUser.User_name, where));

    int aDate = 0, aTime = 0;
    AdminClient().GetServerDateAndTime(aDate, aTime);
    if (SetupData.Recalc_EndDate > aDate) {
        ShowError(ArabicOrEnglish(QStringLiteral("تم تغيير وقت النظام"), QStringLiteral("Time Of system has been changed")));
        terminate();
        return;
    }

    // A board that fails to build is not reported; the refresh button can
    // build it again.
    try {
        CreateBoard();
        if (m_board)
            m_board->ResizeLayout();
        ShowLockButtons();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("TClientMainForm.TimerTimer: the board was not built: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteLog(QStringLiteral("TClientMainForm.TimerTimer: the board was not built."));
    }
    ShowLockButtons();
    m_state = ssRunning;
    emit StartupFinished();
}

void TClientMainForm::terminate()
{
    m_state = ssTerminated;
    m_ending = true;
    m_interaction->Terminate();
}

void TClientMainForm::halt()
{
    m_state = ssHalted;
    m_ending = true;
    m_interaction->Halt();
}

void TClientMainForm::ConnectionStateChanged(int State)
{
    NorvantaClient::TDM* dm = NorvantaClient::DM();
    if (!dm || m_ending)
        return;
    switch (TServerLinkState(State)) {
    case TServerLinkState::Lost:
        SetStatusText(dm->Msg->GetStr(NorvantaClient::TDM::MsgConnectionLost));
        break;
    case TServerLinkState::NeedsLogin:
        SetStatusText(dm->Msg->GetStr(NorvantaClient::TDM::MsgPasswordRefused)
                          .replace(QStringLiteral("%s"), RememberedUserName()));
        // Asked from the event loop, never inside the call that found it.
        if (!std::exchange(m_reloginPending, true))
            QTimer::singleShot(0, this, [this] { askPasswordAgain(); });
        break;
    case TServerLinkState::Untrusted:
        SetStatusText(dm->Msg->GetStr(NorvantaClient::TDM::MsgServerRefusedStatus));
        // Said at once, from the event loop (the state may change inside a call).
        if (!std::exchange(m_refusalPending, true))
            QTimer::singleShot(0, this, [this] { tellServerRefused(); });
        break;
    case TServerLinkState::Connected:
        m_refusalShown.clear();
        SetStatusText(BiText(QStringLiteral("تم التوصيل بالخادم"), QStringLiteral("Connected to server")));
        if (m_state == ssRunning && !std::exchange(m_recoveryPending, true))
            QTimer::singleShot(0, this, [this] { afterRecovery(); });
        break;
    case TServerLinkState::NotConnected:
        break;
    }
}

void TClientMainForm::afterRecovery()
{
    if (m_ending)
        return;
    // The board frees its tiles when it is built again; a dialog or menu open
    // now may hold one, so the rebuild waits for them.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(1000, this, [this] { afterRecovery(); });
        return;
    }
    m_recoveryPending = false;
    if (!ServerLinkUsable())
        return;
    guarded([this] {
        CreateBoard();
        if (m_board)
            m_board->ResizeLayout();
    });
    if (NorvantaClient::TDM* dm = NorvantaClient::DM()) {
        // First what happened to the data, then to the records held.
        const QString restored = dm->TakeDataRestored();
        if (!restored.isEmpty())
            ShowError(restored);
        const QStringList taken = dm->TakeLocksLost();
        if (!taken.isEmpty())
            ShowError(dm->Msg->GetStr(NorvantaClient::TDM::MsgLocksTaken) + QStringLiteral("\r\n")
                      + taken.join(QStringLiteral("\r\n")));
    }
}

void TClientMainForm::tellServerRefused()
{
    m_refusalPending = false;
    NorvantaClient::TDM* dm = NorvantaClient::DM();
    if (m_ending || !dm || ServerLinkState() != TServerLinkState::Untrusted)
        return;
    // The same server refused again (a call's attempt) is not told twice.
    const QString refusal = dm->ServerRefusal();
    if (refusal.isEmpty() || refusal == m_refusalShown)
        return;
    m_refusalShown = refusal;
    ShowError(refusal + QStringLiteral("\r\n\r\n") + dm->Msg->GetStr(NorvantaClient::TDM::MsgServerRefusedWhatNow));
}

void TClientMainForm::askPasswordAgain()
{
    m_reloginPending = false;
    if (m_ending || ServerLinkState() != TServerLinkState::NeedsLogin)
        return;
    guarded([this] { m_interaction->Relogin(RememberedUserName()); });
}
