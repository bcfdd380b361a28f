#include "Server_Windows.h"

#include "Archive_New_Form.h"
#include "BackUp_RestoreSQLServer.h"
#include "Data_Module.h"
#include "General_Options.h"
#include "Restore_DataBase.h"
#include "Server_Container.h"
#include "Server_Main_Form.h"
#include "Server_Restore.h"
#include "T11_Routines.h"

TDatabaseRunner DatabaseRunnerOf(TServerContainer& container)
{
    return [&container](const std::function<void()>& work) { container.RunOnDatabaseThread(work); };
}

TServerStartupHooks ServerWindowHooks(bool desktop)
{
    TServerStartupHooks hooks;
    if (desktop) {
        // The start-up opens the database the ini file names once the dialog is confirmed.
        hooks.DatabaseDialog = [] { return ShowArchiveNew(nullptr); };
        hooks.MainFormCreated = [](TServerMainForm& form, TServerContainer& container) {
            form.SetOnGeneralOptions([&container] { ShowGeneralOptions(container.DM().Conn, DatabaseRunnerOf(container)); });
            // A successful restore ends the program (without the shut-down
            // question); the sessions were logged out before it began, and
            // their workstations are told when they log in again.
            form.SetOnRestoreDatabase([&container] {
                ShowRestoreDatabase(container.DM().Conn, DatabaseRunnerOf(container),
                                    [&container](const QString& file, const TBackupSetInfo& set, QString* error) {
                                        return RestoreWhileServing(container, file, set,
                                                                   RestoreOperator(QStringLiteral("the server's Restore Database window")),
                                                                   error, true);
                                    });
            });
        };
    }
    hooks.StartupBackup = [](TServerContainer& container) {
        QString error;
        if (RunStartupBackup(container.DM().Conn, DatabaseRunnerOf(container), &error) == TStartupBackup::Failed)
            WriteLog(QStringLiteral("The backup at start-up was not made: ") + error);
    };
    return hooks;
}
