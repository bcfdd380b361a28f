#pragma once
// The workstation's main window TClientMainForm: the MDI frame that holds the
// fleet board and every list, edit and report window, with the tool bar whose
// buttons drop down the five command menus, the language switch, the close,
// refresh and desktop-lock buttons and the status bar. It runs the start-up
// sequence (connect, version, login, clock check, board) one second after it
// is created, and again for "Change Current user".
//
// What later windows use:
//
//   - open as an MDI child:        ShowMDIChild(window);
//   - a menu command in the table: RegisterProcedure("ColorsList", [] { ... });   (Common_Types_Registries.h)
//   - a menu item that calls its routine directly (branches, contracts, group vouchers, users and security,
//     the prints 407 and 411 to 421):  RegisterMenuRoutine("BranchesList", [] { ... });
//   - the fleet board:             SetBoardFactory([] { return new TMasterLayout; });  (a TBoardWindow)
//
// Every dialog the start-up needs and the end of the program go through a
// TClientStartupInteraction, so that tests and benchmarks drive the whole
// start-up without a person; message boxes go through the message presenter
// (T11_Messages.h).

#include "Common_Types_Registries.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class Tx60CheckBox;

// The dialogs of the start-up sequence and the two ways it ends the program.
class TClientStartupInteraction {
public:
    virtual ~TClientStartupInteraction() = default;
    // On a fresh home and after a failed connection: the connection-settings
    // dialog; mrOk when the user saved settings that connect.
    virtual int SetupConnection(QWidget* Owner);
    // The login dialog; True when a user logged in.
    virtual bool Login();
    // The application's normal end (server version, clock, end of program,
    // language switch): the message loop ends and the windows are freed.
    virtual void Terminate();
    // The process's end at once (settings dialog cancelled, login refused).
    virtual void Halt();
    // The server refused the kept password after a lost connection: the
    // login for the same user; True when the connection is back.
    virtual bool Relogin(const QString& UserName);
};

// What the main window needs of the fleet board. The board is created empty
// (no server call until BuildLayout, which the start-up sequence calls once
// the user has logged in) and refuses to be closed except by the main window.
class TBoardWindow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Reads the fleet and lays out the tiles (after login).
    virtual void BuildLayout() = 0;
    virtual void ResizeLayout() {}
    virtual void RefreshLayout() {}
    virtual void HideVehicleHint() {}
    // True while the main window closes the board; the board's close query
    // accepts only then.
    bool ClosingByMainWindow() const { return m_closingByMainWindow; }

private:
    friend class TClientMainForm;
    bool m_closingByMainWindow = false;
};
using TBoardFactory = std::function<TBoardWindow*()>;
// The board's maker (the fleet board's unit sets it at start-up); none: the
// main window works without a board.
void SetBoardFactory(TBoardFactory Factory);

// The routines that menu items call directly, by routine name: "BranchesList",
// "OpenContractsList" (with an empty plate), "GrVouchersList",
// "ShowGroupsUsersSec", "PrintRep407", "PrintRep411" to "PrintRep421".
void RegisterMenuRoutine(const QString& Name, TProcedure Routine);
// Runs it; a routine not registered yet: a registered command of that name,
// else the message that the window is not available yet.
void RunMenuRoutine(const QString& Name);


class TClientMainForm : public QMainWindow {
    Q_OBJECT
public:
    enum TStartupState {
        ssCreated,
        ssConnecting,
        ssConnected,
        ssVersionChecked,
        ssLoggedIn,
        ssRunning,
        ssTerminated,  // the sequence ended the program (version, clock)
        ssHalted,      // the process was ended at once (dialog cancelled, login refused)
    };

    // Interaction: the start-up's dialogs; nullptr for the real ones. The
    // window does not own it.
    explicit TClientMainForm(TClientStartupInteraction* Interaction = nullptr, QWidget* parent = nullptr);
    ~TClientMainForm() override;

    Tx11Form* Fx;
    QMdiArea* MDIArea;
    Tx11Panel* StatusBar;
    QLabel* Cap1;
    // Shows the status bar's text (its captions) beside Cap1, so that a long text never runs over the label.
    QLabel* StatusText;
    Tx11Panel* MainToolbar;
    Tx11SpeedButton* btnClose;
    Tx11Label* GUI;
    Tx11SpeedButton* btnRefresh;
    Tx11SpeedButton* btnUnlock;
    Tx11SpeedButton* btnLock;
    Tx11SpeedButton* mSetup;
    Tx11SpeedButton* mVehicles;
    Tx11SpeedButton* mActions;
    Tx11SpeedButton* mReports;
    Tx11SpeedButton* mAdministration;
    // The open windows, to bring any of them forward (the board keeps behind them).
    Tx11SpeedButton* mWindows;
    Tx60CheckBox* cbBlink;
    QTimer* Timer;  // the one-shot start-up timer (1000 ms)
    QMenu* MenuSettings;
    QMenu* mmSetup;
    QMenu* mmVehicles;
    QMenu* mmActions;
    QMenu* mmReports;
    QMenu* mmWindows;
    // The board area: the tool bar's height and the fixed margin.
    int BoardAreaTop = 0;
    int BoardAreaMargin = 21;

    // The start-up sequence (the timer's handler; "Change Current user").
    void TimerTimer();
    TStartupState StartupState() const { return m_state; }
    // Replaces the board by a new one and builds it.
    void CreateBoard();
    // The first, empty board of the program entry (nothing is read).
    void CreateEmptyBoard();
    // Closes and frees the board.
    void CloseBoard();
    TBoardWindow* Board() const { return m_board; }
    void UpdateBoardArea();
    void ShowLockButtons();
    void SetStatusText(const QString& Text);
    // The connection's state (a TServerLinkState) in the status bar; after a
    // recovery the board is built again and the records other users took
    // meanwhile are named.
    void ConnectionStateChanged(int State);

    // Menu items: the direct routines, the design items, the commands (tag 100).
    void MenueClick(QAction* Item);
    // Administration items.
    void Button_Click(QAction* Item);
    // The tool-bar buttons that drop down a menu, and the lock and refresh buttons.
    void MainMenu_Click(QWidget* Button);
    void PopupUnderButton(QMenu* Menu, QWidget* Button);
    // Where PopupUnderButton opens a menu, in screen coordinates: one pixel
    // below the button, at its left edge (right edge in Arabic).
    QPoint PopupPoint(QWidget* Button) const;
    // The menu item of that object name (any of the five menus).
    QAction* MenuItem(const QString& Name) const;
    // The menu of the open windows (filled each time it opens).
    QMenu* WindowsMenu() const { return mmWindows; }
    // Brings an MDI window in front and makes it the active one.
    void BringForward(QMdiSubWindow* Sub);

    // "End Program" and the close button: asks, then ends.
    void EndProgram();
    // The language switch; takes effect at the next start.
    void GUIClick();
    // "Change Current user": every window but the board closes (one that
    // refuses stops it), then the board, then the start-up sequence runs again.
    void ChangeUser();
    // "About program".
    void ShowAbout();
    // "Design" of a report: the "Edit" right on "Rep_" + ReportNo, then the
    // template file the loader takes for the interface language in the report
    // designer, modally (report::runDesigner); a missing file: the loader's
    // message.
    void DesignReport(const QString& ReportNo);

signals:
    // The start-up sequence finished with the window ready for work.
    void StartupFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar(QWidget* central);
    void buildMenus();
    void fillWindowsMenu();
    QAction* m_nextWindow = nullptr;
    QAction* m_previousWindow = nullptr;
    // The board's frame goes behind the other windows whenever something brought it forward.
    void keepBoardBehind();
    bool closeQuery();
    void terminate();
    void halt();
    // The connection dialog, the status bar saying meanwhile that nothing is connected; its result.
    int askConnection();
    bool closeChildrenButBoard();
    void afterRecovery();
    void askPasswordAgain();
    void tellServerRefused();

    TClientStartupInteraction* m_interaction;
    TStartupState m_state = ssCreated;
    QPointer<TBoardWindow> m_board;
    QPointer<QMdiSubWindow> m_boardSub;
    bool m_ending = false;
    bool m_recoveryPending = false;
    bool m_reloginPending = false;
    bool m_refusalPending = false;
    QString m_refusalShown;  // the refused server's text last shown, not repeated while it stays the same
};

// The program's main window (nullptr before it is created).
TClientMainForm* ClientMainForm();
// Set at the end of the main window's creation.
extern bool MainWindowReady;

// Opens a window as an MDI child of the main window and shows it; returns its
// sub-window. Without a main window the window is shown on its own.
QMdiSubWindow* ShowMDIChild(QWidget* Window);
