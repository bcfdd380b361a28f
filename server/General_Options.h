#pragma once
// The general options dialog TBackupOptions, opened from the icon's menu: the
// backup options (DoBackup, BackupPath, BackupCount) of table Settings, the
// firm's own data every print shows (name, address, phone, fax: ids 100 to
// 103) and the footer lines of the printed credit and debit advices
// (AdviseFooter, ids 179 to 188).
//
// "Do Backup" is the backup at the server's start; the folder and the count
// are also those of the nightly backup (norvanta-backup.timer, --backup-now),
// so they stay editable whether it is checked or not.
//
// Opening loads the server's settings; Ok writes the backup options and every
// firm or footer field that was changed in the dialog (a field left as it was
// keeps what a workstation may have written meanwhile). Both run on the
// database thread through the runner. The fields are taken as typed: the
// backup treats a count below 1 as 1 and an empty folder as the default; an
// emptied firm field gives its default back, as every empty setting does.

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
    Tx11TabSheet* FirmPage;
    Tx11Edit* FirmName;
    Tx11Edit* FirmAddress;
    Tx11Edit* FirmPhone;
    Tx11Edit* FirmFax;
    Tx11TabSheet* FooterPage;
    Tx11Edit* AdviseFooter[2][5]; // [0]: the credit advice (receipts), [1]: the debit advice
    Tx11BitBtn* btnOk;
    Tx11BitBtn* btnCancel;

    void FxBeforeOpen();
    void Button_Click(QObject* Sender);
    void BackupPath_OnButtonClick();

private:
    QList<Tx11Edit*> firmEdits() const;

    QStringList m_loaded; // the firm and footer texts as the dialog opened with them

    Tx11AdoConnection& m_conn;
    TDatabaseRunner m_run;
};

// Shows the dialog modally (it frees itself when closed); True after Ok.
bool ShowGeneralOptions(Tx11AdoConnection& Conn, const TDatabaseRunner& run = {});
