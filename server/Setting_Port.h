#pragma once
// The port dialog TSettingPort: the TCP and HTTP ports of the server, written
// to section Port of the ini file. The server's start-up opens it when no TCP
// port is configured; Cancel there ends the program before anything starts.

#include "T11_Controls_Buttons.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"

class TSettingPort : public TxDialog {
    Q_OBJECT
public:
    explicit TSettingPort(QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    Tx11Edit* xTCP;
    Tx11Edit* xHTTP;
    Tx11BitBtn* btnOk;
    Tx11BitBtn* btnCancel;

    // Ok: both ports given (1 to 65535, else message 1), written to the ini
    // file, closed with Ok. Cancel: closed with Cancel.
    void Button_Click(QObject* Sender);
};

// Shows the port dialog modally; True when it closed with Ok (the ports are
// then in the ini file).
bool ShowSettingPort();
