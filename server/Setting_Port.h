#pragma once
// The server's ports: section Port of the ini file (TCP, HTTP; 0 when
// missing) and the port dialog TSettingPort that asks for them when no TCP
// port is configured.

#include <QDialog>

class QLineEdit;
class QPushButton;

struct TServerPorts {
    int TCP = 0;   // 0: no port configured
    int HTTP = 0;  // 0: HTTP is off
};

// Reads TCP and HTTP of section Port; a missing key, or a value that is not a
// port number, reads 0 (a bad value is logged).
TServerPorts ReadPortSection();
void WritePortSection(const TServerPorts& ports);

class TSettingPort : public QDialog {
    Q_OBJECT
public:
    explicit TSettingPort(QWidget* parent = nullptr);

    QLineEdit* xTCP;
    QLineEdit* xHTTP;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // Ok: both fields must hold a number ("Please enter port numbers."
    // otherwise, and the dialog stays open); they are written to section Port.
    void Button_Click(QPushButton* sender);

    // The ports the dialog accepted.
    TServerPorts Ports() const { return m_ports; }

    // Shows the dialog modally; True with the ports when confirmed.
    static bool Ask(TServerPorts& ports);

private:
    TServerPorts m_ports;
};
