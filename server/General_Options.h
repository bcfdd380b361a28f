#pragma once
// The general options dialog TBackupOptions, opened from the icon's menu: the
// backup options (DoBackup, BackupPath, BackupCount) of table Settings.
//
// Opening loads the server's settings; Ok writes the three options. Both run
// on the database thread through the runner. The fields are taken as typed:
// the backup treats a count below 1 as 1 and an empty folder as the default.

#include "BackUp_RestoreSQLServer.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_Choice.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Controls_Pages.h"

class Tx11AdoConnection;

class TBackupOptions : public TxDialog {
    Q_OBJECT
public:
    TBackupOptions(Tx11AdoConnection& Conn, TDatabaseRunner run, QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    Tx11PageControl* Pages;
    Tx11TabSheet* BackupPage;
    Tx11CheckBox* DoBackup;
    Tx11EditButton* BackupPath;
    Tx11Edit* BackupCount;
    Tx11BitBtn* btnOk;
    Tx11BitBtn* btnCancel;

    void FxBeforeOpen();
    void Button_Click(QObject* Sender);
    void BackupPath_OnButtonClick();

private:
    void enableFields();

    Tx11AdoConnection& m_conn;
    TDatabaseRunner m_run;
};

// Shows the dialog modally (it frees itself when closed); True after Ok.
bool ShowGeneralOptions(Tx11AdoConnection& Conn, const TDatabaseRunner& run = {});
