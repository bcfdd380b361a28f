#pragma once
// The restore dialog TRestoreDataBase, opened from the icon's menu: choose a
// month and a year, list the backup sets of that month's file, pick one,
// confirm. The database is then restored over itself (on the database
// thread, so that no session writes meanwhile) and the server ends, to start
// again on the restored data; a failed restore leaves the database as it was
// and the dialog open.

#include "BackUp_RestoreSQLServer.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"

#include <QComboBox>
#include <QTableWidget>

#include <functional>

class Tx11AdoConnection;

class TRestoreDataBase : public TxDialog {
    Q_OBJECT
public:
    TRestoreDataBase(Tx11AdoConnection& Conn, TDatabaseRunner run, QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    QComboBox* cbMonth;
    Tx11Edit* TextYear;
    Tx11SpeedButton* btnGetBackup;
    QTableWidget* G;
    Tx11BitBtn* btnOk;
    Tx11BitBtn* btnCancel;

    // The sets listed in G, one per row.
    QList<TBackupSetInfo> dsBackupContent;
    // The file the sets were read from.
    QString ListedFile;

    // Runs after a successful restore, in place of ending the program (tests).
    std::function<void()> OnRestored;
    // The restore itself, when the serving server does it (RestoreWhileServing:
    // its sessions are logged out and told); without it the set is restored
    // into the connection directly. False with the reason in error.
    using TRestoreRoutine = std::function<bool(const QString& file, const TBackupSetInfo& set, QString* error)>;
    TRestoreRoutine Restore;

    void FxOpen();
    void Button_Click(QObject* Sender);
    void GDblClick();
    // The file of the month and year in the fields; rejects them with
    // messages 3 and 4.
    QString MonthFileName();

private:
    void listBackups();
    void restoreChosen();
    void showSets();
    void applyLanguage();

    Tx11AdoConnection& m_conn;
    TDatabaseRunner m_run;
};

// Shows the dialog modally; it frees itself when closed.
void ShowRestoreDatabase(Tx11AdoConnection& Conn, const TDatabaseRunner& run = {},
                         const TRestoreDataBase::TRestoreRoutine& restore = {});
