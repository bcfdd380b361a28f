#pragma once
// The database dialog TArchiveNew: create a new database (with its first
// administrators group and administrator) or select an existing one, in a
// data folder. It is shown when the server has no database configured or
// cannot open it. Creating and selecting are the functions of Archive_New.h,
// run on the database thread because the main connection is left open on the
// new database.
//
// There is no database server to discover and no login: the combo that named
// the database server offers the data folders (the default "Data/" beside the
// server and the one the ini file names), and the list of existing databases
// is the folder's listing.
//
// With the server's main connection given, creating leaves it open on the new
// database and selecting closes it (both on the database thread, through the
// runner); without one, only the files and the ini file are touched and the
// caller opens the database the ini file names.

#include "Archive_New.h"
#include "BackUp_RestoreSQLServer.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_Choice.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Controls_Pages.h"

#include <QComboBox>

class Tx11AdoConnection;

class TArchiveNew : public TxDialog {
    Q_OBJECT
public:
    explicit TArchiveNew(Tx11AdoConnection* Conn = nullptr, TDatabaseRunner run = {}, QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    QComboBox* HostName;
    Tx11PageControl* Pages;
    Tx11TabSheet* Page_1;
    Tx11Edit* ArchiveName;
    Tx11Edit* AdminGroup;
    Tx11Edit* UserName;
    Tx11Edit* Password1;
    Tx11Edit* Password2;
    Tx11CheckBox* cbLocateDBPAth;
    Tx11EditButton* xdbPath;
    Tx11TabSheet* Page_2;
    Tx11CheckBox* cbExistedDB;
    QComboBox* ExistingSQLDbName;
    Tx11BitBtn* btnOk;
    Tx11BitBtn* btnCancel;

    void FxBeforeOpen();
    void Button_Click(QObject* Sender);
    void cbExistedDBClick();
    void xdbPath_OnButtonClick();
    // The databases of the chosen data folder, into ExistingSQLDbName.
    void FillDatabaseList();
    // The ini file's Host for the chosen folder: empty for the default folder.
    QString ChosenHost() const;

private:
    void CreateNewDatabase();
    void SelectExistingDatabase();
    QWidget* fieldWidget(TArchiveField field) const;

    Tx11AdoConnection* m_conn;
    TDatabaseRunner m_run;
};

// Shows the dialog modally (it frees itself when closed); True when a
// database was created or selected.
bool ShowArchiveNew(Tx11AdoConnection* Conn = nullptr, const TDatabaseRunner& run = {});
