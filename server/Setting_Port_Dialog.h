#pragma once
// TSettingPort: the port dialog of the desktop program, which asks for the
// ports of section Port when no TCP port is configured.

#include "Setting_Port.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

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
