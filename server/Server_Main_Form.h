#pragma once
// TServerMainForm: the server's main window, which is never shown. With a
// desktop it holds the notification-area icon and its menu: "Shut down",
// "General Options", "Restore Database", "About ...". Shutting down asks
// "Attempt to shut down Norvanta System Are you sure?" with No as the default.
//
// The options and restore dialogs belong to the backup and restore units:
// until they set OnGeneralOptions / OnRestoreDatabase, those items are
// disabled.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class Tx11AdoConnection;
class Tx11SystemTray;

class TServerMainForm : public QObject {
    Q_OBJECT
public:
    // versionReader gives the database's version text for "About ..." (run it
    // on the database thread); quit ends the program.
    TServerMainForm(std::function<QString()> versionReader, std::function<void()> quit, QObject* parent = nullptr);
    ~TServerMainForm() override;

    std::unique_ptr<QMenu> Menu;
    QAction* mShutDown;
    QAction* mBackupOptions;
    QAction* mRestoreDB;
    QAction* mAbout;
    Tx11SystemTray* SysTray;

    // Set by the units that own those dialogs.
    void SetOnGeneralOptions(std::function<void()> handler);
    void SetOnRestoreDatabase(std::function<void()> handler);

    // The menu's items.
    void Button_Click(QAction* sender);
    // The shut-down question; True to close.
    bool FormCloseQuery();
    // The start-up step: the icon's hints, the Temp folder emptied.
    void FxBeforeOpen();

    // The product name of the question, by the application's direction.
    static QString ShutDownQuestion();

private:
    std::function<QString()> m_versionReader;
    std::function<void()> m_quit;
    std::function<void()> m_onGeneralOptions;
    std::function<void()> m_onRestoreDatabase;
};
