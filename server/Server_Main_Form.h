#pragma once
// TServerMainForm: the server's hidden main window with its icon in the
// notification area and the icon's menu: "Shut down", "General Options",
// "Restore Database", "About ...". It exists only when the server runs with a
// desktop; the window itself is never shown.
//
// The dialogs it opens use the main connection through the database runner
// (the thread that serves the remote calls), so nothing they do interleaves
// with a session's call.

#include "BackUp_RestoreSQLServer.h"
#include "T11_Controls_Form.h"

#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class Tx11AdoConnection;

class TServerMainForm : public QWidget {
    Q_OBJECT
public:
    TServerMainForm(Tx11AdoConnection& Conn, TDatabaseRunner run, QWidget* parent = nullptr);
    ~TServerMainForm() override;

    Tx11Form* Fx;
    QSystemTrayIcon* SysTray = nullptr; // none when the desktop has no notification area
    QMenu* Menu;
    QAction* mShutDown;
    QAction* N1;
    QAction* mBackupOptions;
    QAction* mRestoreDB;
    QAction* mAbout;

    // The version text the about box shows: setting 1 of the database, "" when
    // it cannot be read. Replaceable (tests).
    std::function<QString()> ReadVersion;
    // Ends the program after "Shut down" was confirmed, and after a restore
    // (without the question). Default: the application's event loop ends.
    std::function<void()> Terminate;

    void Button_Click(QObject* Sender);
    // The shut-down question; True for Yes.
    bool FormCloseQuery();
    // The shut-down question's text: message 1, a blank and the product name.
    QString ShutDownQuestion() const;

private:
    Tx11AdoConnection& m_conn;
    TDatabaseRunner m_run;
};
