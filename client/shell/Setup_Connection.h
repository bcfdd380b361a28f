#pragma once
// The connection-settings dialog TSetupConnection: where the server is (this
// machine, the local network or the internet) and on which ports, and the
// fingerprint of the server's certificate when the administrator gave it (or
// the one trusted so far). OK tests a connection with the values entered on a
// channel of its own (a server not known yet shows its fingerprint to be
// trusted, TDM::OpenTrusted) and, when it opens, writes the ini section
// Connection and closes with mrOk; a failing test shows the error and keeps
// the dialog open. Cancel gives mrCancel.
//
//     auto* dialog = new TSetupConnection(mainWindow);   // frees itself when closed
//     if (dialog->exec() != mrOk) ...

#include "Modal_Form.h"
#include "T11_Controls_Choice.h"
#include "T11_Controls_Edits.h"

#include <memory>

class RpcChannel;

// Whether the workstation has been told where its server is: the ini section
// Connection names a kind, a port or a host. A fresh home has none of them,
// and its first start asks (the dialog shows this machine and the server's
// port) before it connects anywhere.
bool ConnectionConfigured();

class TSetupConnection : public TxDialog {
    Q_OBJECT
public:
    explicit TSetupConnection(QWidget* parent = nullptr);
    ~TSetupConnection() override;

    Tx11Form* Fx;
    Tx11Panel* FormCap;
    Tx11RadioButton* rrLocal;
    Tx11RadioButton* rrNetwork;
    Tx11RadioButton* rrWeb;
    QWidget* pLocal;
    QWidget* pNetwork;
    QWidget* pWeb;
    Tx11Edit* xTCP1;
    Tx11Edit* xTCP2;
    Tx11Edit* xHost2;
    Tx11Edit* xHTTP;
    Tx11Edit* xHost3;
    Tx11Edit* xPath;
    Tx11Edit* xFingerprint;
    Tx11BitBtn* btnOk;
    Tx11BitBtn* btnCancel;

    // Fills the controls from the ini file (the Fx before-open handler).
    void LoadSettings();
    // OK: the test connection, then the ini file and mrOk.
    void btnOkClick();

private:
    // The dialog's own connection, used only for the test.
    std::unique_ptr<RpcChannel> Conn;
    // Where the ini pointed, and the fingerprint trusted there: a fingerprint
    // left as it was belongs to that server, not to another one typed in.
    QString m_loadedTarget;
    QString m_loadedFingerprint;
    QString targetOf(int Kind, const QString& Host) const;
};
