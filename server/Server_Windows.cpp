/*
 * Gives the server its desktop side, reached through the hooks that ServerWindowHooks returns.
 * CreateMainWindow ties a window and a message box to the container, and the window's actions then
 * call back into the container, handing database work to its database thread. CloseMainWindow
 * undoes these ties, so it has to run while the container still exists. RunGeneralOptions is a
 * separate path: it uses no container and opens the configured database on a connection of its
 * own.
 */
#include "Server_Windows.h"

#include "Archive_New.h"
#include "Archive_New_Form.h"
#include "BackUp_RestoreSQLServer.h"
#include "Data_Module.h"
#include "Errors.h"
#include "General_Options.h"
#include "Method_Admin.h"
#include "Progress_Bar_Window.h"
#include "Restore_DataBase.h"
#include "Server_Container.h"
#include "Server_Locks.h"
#include "Server_Main_Form.h"
#include "Server_Restore.h"
#include "Setting_Port_Dialog.h"
#include "T11_AdoDB.h"
#include "T11_Form_Msg.h"
#include "T11_Gui.h"
#include "T11_Routines.h"
#include "T11_SystemTray.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

TServerWindows::TServerWindows() = default;

TServerWindows::~TServerWindows()
{
    // Needed although the members free themselves: the container's presenter would otherwise keep
    // a raw pointer to the destroyed message box.
    CloseMainWindow();
}

std::unique_ptr<QCoreApplication> TServerWindows::CreateApplication(int& argc, char** argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    app->setQuitOnLastWindowClosed(false);  // the about box is not the program
    UseProgressWindows();
    return app;
}

QString NoNotificationAreaMessage()
{
    return QStringLiteral("The desktop has no notification area: open the server's options with \"NorvantaSvr "
                          "--options\", and stop the server with SIGTERM or Ctrl+C.");
}

// The window's callbacks hold the container by reference, so the container must outlive the
// window. The message box is registered before the window is built, so it is already in place
// while the window is being set up.
void TServerWindows::CreateMainWindow(TServerContainer& container)
{
    m_container = &container;
    m_box = std::make_unique<TxMessageBoxPresenter>();
    container.Presenter().SetDesktopPresenter(m_box.get());
    TDM& dm = container.DM();
    m_form = std::make_unique<TServerMainForm>(
        [&container, &dm] {
            QString version;
            // The version is filled in by reference and returned on the next line, which relies on
            // RunOnDatabaseThread coming back only after the lambda has run.
            container.RunOnDatabaseThread([&] { version = ReadDatabaseVersion(dm.Conn); });
            return version;
        },
        [] { QCoreApplication::quit(); });
    if (!m_form->SysTray->HasIcon())
        WriteLog(NoNotificationAreaMessage());
    m_form->SetOnGeneralOptions([&container] { ShowGeneralOptions(container.DM().Conn, DatabaseRunnerOf(container)); });
    // A successful restore ends the program (without the shut-down
    // question); the sessions were logged out before it began, and their
    // workstations are told when they log in again.
    m_form->SetOnRestoreDatabase([&container] {
        ShowRestoreDatabase(container.DM().Conn, DatabaseRunnerOf(container),
                            [&container](const QString& file, const TBackupSetInfo& set, QString* error) {
                                return RestoreWhileServing(container, file, set,
                                                           RestoreOperator(QStringLiteral("the server's Restore Database window")),
                                                           error, true);
                            });
    });
    m_form->FxBeforeOpen();
}

bool TServerWindows::AskPorts(TServerPorts& ports)
{
    return TSettingPort::Ask(ports);
}

bool TServerWindows::DatabaseDialog()
{
    // The start-up opens the database the ini file names once the dialog is confirmed.
    return ShowArchiveNew(nullptr);
}

void TServerWindows::Notify(const QString& message)
{
    // Without a main window the message is dropped, not kept for later.
    if (!m_form)
        return;
    Tx11SystemTray* tray = m_form->SysTray;
    // Queued, so the caller does not wait and the balloon is shown by the thread the tray object
    // lives in. The lambda holds its own copy of the message, and Qt discards the call if the tray
    // is destroyed first.
    QMetaObject::invokeMethod(tray, [tray, message] { tray->ShowMessage(QStringLiteral("Norvanta Server"), message); },
                              Qt::QueuedConnection);
}

// The window goes first, then the presenter lets go of the box, and only then is the box freed. A
// second call, such as the destructor's after an explicit close, finds everything null and does
// nothing.
void TServerWindows::CloseMainWindow()
{
    m_form.reset();
    if (m_container)
        m_container->Presenter().SetDesktopPresenter(nullptr);
    m_container = nullptr;
    m_box.reset();
}

// Returns the program's exit code: 0 once the options window has closed and the connection with
// it, 1 when an Exception ended the run, its message then being on stderr.
int TServerWindows::RunGeneralOptions(int& argc, char** argv, const TServerOptions& options)
{
    const std::unique_ptr<QCoreApplication> app = CreateApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Norvanta Server"));
    QTextStream err(stderr);
    try {
        SetUpServerHome(options.home);
        ApplyApplicationFont();
        InstallMessageBoxPresenter();
        Tx11AdoConnection Conn;
        const QString file = ConfiguredDatabaseFile();
        if (file.isEmpty())
            throw EDatabaseError(NoDatabaseSelectedMessage());
        // Its options are written as --set-setting writes them: beside the
        // server of this home, never into one another home's server serves.
        CheckDatabaseUse(file, TDatabaseUse::SetSettings);
        Conn.SetFileName(file);
        Conn.Open();
        // A server that serves this database reads the options where it uses them.
        ShowGeneralOptions(Conn);
        Conn.Close();
        return 0;
    } catch (const Exception& e) {
        err << "NorvantaSvr: " << e.message() << '\n';
    }
    return 1;
}

TServerStartupHooks ServerWindowHooks(bool desktop)
{
    TServerStartupHooks hooks = ServerStartupHooks();
    if (desktop)
        hooks.Desktop = std::make_shared<TServerWindows>();
    return hooks;
}
