/*
 * Builds and runs the modal dialog that asks for the server's two ports. Both buttons lead to
 * Button_Click, which either rejects, refuses the input, or stores the ports and writes them to
 * the ini file before accepting. Ask wraps the whole exchange and hands the accepted ports to its
 * caller.
 */
#include "Setting_Port_Dialog.h"

#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TSettingPort::TSettingPort(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(BiText(QStringLiteral("ضبط مخرج TCP"), QStringLiteral("Setting TCP Port")));
    setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* title = new QLabel(BiText(QStringLiteral("إعداد الإتصالات"), QStringLiteral("Port settings")), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    // Zero is in range because it is a valid HTTP entry, meaning off; Button_Click refuses it for
    // TCP.
    auto* ports = new QIntValidator(0, 65535, this);
    xTCP = new QLineEdit(QStringLiteral("2013"), this);
    xTCP->setObjectName(QStringLiteral("xTCP"));
    xTCP->setValidator(ports);
    xHTTP = new QLineEdit(QStringLiteral("8080"), this);
    xHTTP->setObjectName(QStringLiteral("xHTTP"));
    xHTTP->setValidator(ports);
    // Created without a parent, as the button row is; the addLayout calls below give both to the
    // dialog's layout, which then owns them.
    auto* form = new QFormLayout;
    form->addRow(BiText(QStringLiteral("مخرج TCP"), QStringLiteral("TCP port")), xTCP);
    form->addRow(BiText(QStringLiteral("مخرج HTTP"), QStringLiteral("HTTP port")), xHTTP);

    btnOk = new QPushButton(BiText(QStringLiteral("موافق"), QStringLiteral("Ok")), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(BiText(QStringLiteral("إهمال"), QStringLiteral("Cancel")), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, [this] { guarded([this] { Button_Click(btnOk); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { guarded([this] { Button_Click(btnCancel); }); });
}

// With "2013" and "0" the ports become 2013 and 0 and the dialog closes; "0" and "8080" is
// refused. The lines after the check rely on ShowErrorAndAbort not returning, or an empty field
// would be stored as 0.
void TSettingPort::Button_Click(QPushButton* sender)
{
    if (sender == btnCancel) {
        reject();
        return;
    }
    // A TCP port of 0 means "none configured": it would only ask again.
    if (xTCP->text().trimmed().isEmpty() || xHTTP->text().trimmed().isEmpty() || xTCP->text().trimmed().toInt() == 0)
        ShowErrorAndAbort(BiText(QStringLiteral("من فضلك أدخل أرقام المخارج."), QStringLiteral("Please enter port numbers.")));
    m_ports.TCP = xTCP->text().trimmed().toInt();
    m_ports.HTTP = xHTTP->text().trimmed().toInt();
    // Written before accept, so a write that throws does not confirm the dialog, and a confirmed
    // one has its ports in the ini file already.
    WritePortSection(m_ports);
    accept();
}

// On a cancel the caller's ports keep the values they had.
bool TSettingPort::Ask(TServerPorts& ports)
{
    TSettingPort dialog;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    ports = dialog.Ports();
    return true;
}
