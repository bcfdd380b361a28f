#pragma once
// The server's desktop program: what its windows add to the start-up
// (Server_Startup.h). The hidden main window with the notification-area icon
// and its menu ("General Options", "Restore Database"), the message box, the
// port and database dialogs, the progress window, and "General Options" on
// its own (--options) where the desktop has no notification area.
// Everything that touches the main connection runs on the database thread
// (the container's RunOnDatabaseThread).

#include "Server_Startup.h"

#include <memory>

class TServerMainForm;
class TxMessageBoxPresenter;

class TServerWindows : public TServerDesktop {
public:
    TServerWindows();
    ~TServerWindows() override;

    std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) override;
    void CreateMainWindow(TServerContainer& container) override;
    bool AskPorts(TServerPorts& ports) override;
    bool DatabaseDialog() override;
    void Notify(const QString& message) override;
    void CloseMainWindow() override;
    int RunGeneralOptions(int& argc, char** argv, const TServerOptions& options) override;

    // The main window while it exists.
    TServerMainForm* MainForm() const { return m_form.get(); }

private:
    TServerContainer* m_container = nullptr;
    std::unique_ptr<TxMessageBoxPresenter> m_box;
    std::unique_ptr<TServerMainForm> m_form;
};

// The hooks of the desktop program: the server's own (ServerStartupHooks)
// and, with a desktop, its windows.
TServerStartupHooks ServerWindowHooks(bool desktop);

// The line the log gets where the desktop has no notification area.
QString NoNotificationAreaMessage();
