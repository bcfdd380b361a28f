#pragma once
// The server's main block: the order of start-up and what each failure does.
//
//   1. the application (QApplication with a desktop, else QCoreApplication),
//      title "Norvanta Server"; the home folder, the ini file and the log
//   2. the data module TDM, the RPC container, the hidden main window with
//      its notification-area icon (the desktop program, where the desktop
//      has a notification area)
//   3. the icon's hints; the folder Temp emptied; the home's lock
//      (Server_Restore.h: another server serving the home, or a restore
//      running there, ends the start with status 1)
//   4. the ports (section Port, overridden by --tcp-port/--http-port, which
//      are written back); a TCP port of 0 asks through the port dialog
//      (desktop; Cancel ends the program silently) or is a start-up error
//      naming the ini keys and the options (headless); the address and TLS
//      ([Port] Listen and TLS, Server_Network.h; --listen wins)
//   5. with TLS the server's certificate (made on the first start, its
//      fingerprint logged); the transports listen (an HTTP port of 0 leaves
//      HTTP off) and the log says what is bound; a taken port shows "Could
//      not bind socket. Address and port are already in use" and which port,
//      steps 6 and 7 still run and the program then ends with status 1
//   6. ConnectToDatabase: the database's lock (Server_Locks.h: a database
//      another server serves, or a restore works on, is not opened), the
//      file inspected read-only (a database of the
//      system, SQLite's quick check; a damaged one is refused, or served
//      read-only with --read-only-if-damaged), the version stamp brought up
//      to date, the main connection opened on the database thread; when it fails (or no
//      database is configured) the database dialog (desktop, once the
//      windows unit supplies it) or a start-up error naming --create-db and
//      --select-db (headless); then the transports stop and the program ends
//      with status 1
//   7. the start-up backup (hook below, wired in by the backup unit)
//   8. serve until "Shut down" (tray menu) or SIGTERM/SIGINT; then the
//      transports close, the sessions end, the connection closes; status 0
//
// Headless (no desktop, or --headless): every message goes to the log and to
// stderr; nothing waits for a person.

#include "BackUp_RestoreSQLServer.h"
#include "DB_Upgrade.h"
#include "Server_CommandLine.h"

#include <functional>
#include <memory>

class QCoreApplication;
class TServerContainer;
struct TServerPorts;

// What a desktop adds to the start-up. The windows (the icon and its menu,
// the port, database, options and restore dialogs) live in a program of
// their own, the server's desktop program (Server_Windows.h), so that the
// server itself needs no GUI libraries; without it the server runs headless.
class TServerDesktop {
public:
    virtual ~TServerDesktop() = default;
    // Step 1: the application with windows.
    virtual std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) = 0;
    // Steps 2 and 3: the message box as the presenter, the hidden main window
    // with its icon and menu, the icon's hints; the folder Temp emptied.
    virtual void CreateMainWindow(TServerContainer& container) = 0;
    // Step 4: the port dialog; True with the ports when confirmed.
    virtual bool AskPorts(TServerPorts& ports) = 0;
    // Step 6: the database dialog; True when it was confirmed.
    virtual bool DatabaseDialog() = 0;
    // A message of the database's upgrade, shown beside the icon.
    virtual void Notify(const QString& message) = 0;
    // The end: the windows go before the container.
    virtual void CloseMainWindow() = 0;
    // The "General Options" window on its own, without a served start
    // (--options): the database of the home, the window, exit status.
    virtual int RunGeneralOptions(int& argc, char** argv, const TServerOptions& options) = 0;
};

struct TServerStartupHooks {
    // The desktop's windows; null: headless.
    std::shared_ptr<TServerDesktop> Desktop;
    // Step 7: the backup at start-up, run whatever steps 5 and 6 gave.
    std::function<void(TServerContainer& container)> StartupBackup;
};

// The hooks of every server: the backup at start-up.
TServerStartupHooks ServerStartupHooks();

// The runner of a container: its database thread.
TDatabaseRunner DatabaseRunnerOf(TServerContainer& container);

// Steps 1 to 8; returns the exit status.
int RunServer(const TServerOptions& options, int& argc, char** argv, const TServerStartupHooks& hooks = {});

// Whether the server can show windows: not --headless, a display, and a Qt
// platform that is not offscreen or minimal.
bool ServerHasDesktop(const TServerOptions& options);

// Step 6 on an existing container: True when the main connection is open.
// Failures are reported through ShowError (headless: log and stderr). Before
// anything is written the file is inspected read-only (InspectDatabaseFile):
// not a database of the system, or damaged, is a failure; with
// readOnlyIfDamaged a damaged database is opened read-only instead (and said so).
bool ConnectToDatabase(TServerContainer& container, const std::function<bool()>& databaseDialog = {},
                       const UpgradeNotifier& notify = {}, bool readOnlyIfDamaged = false);

// The texts of start-up failures.
QString PortInUseMessage();
QString NoTcpPortMessage();
QString NoDatabaseMessage();
QString DatabaseUnusableMessage();
