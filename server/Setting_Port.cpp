#include "Setting_Port.h"

#include "Server_Dialogs.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

TSettingPort::TSettingPort(QWidget* parent)
    : TxDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SettingPort"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->set_Captions(QStringLiteral("ضبط مخرج TCP"), QStringLiteral("Setting TCP Port"));
    Fx->Options = FoAutoCenter | FoAutoFree;
    Fx->BiStrings.Add(1, QStringLiteral("من فضلك أدخل أرقام المخارج."), QStringLiteral("Please enter port numbers."), RaAbort);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 8);
    TitlePanel = ServerTitlePanel(this, QStringLiteral("إعداد الإتصالات"), QStringLiteral("Port settings"));
    layout->addWidget(TitlePanel);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(16, 10, 16, 10);
    xTCP = new Tx11Edit(this);
    xTCP->setObjectName(QStringLiteral("xTCP"));
    xHTTP = new Tx11Edit(this);
    xHTTP->setObjectName(QStringLiteral("xHTTP"));
    for (Tx11Edit* e : {xTCP, xHTTP}) {
        e->set_DataEntry(DeInteger);
        e->setMaxLength(5);
        e->set_FixedSize(1);
    }
    xTCP->setText(QStringLiteral("2013"));
    xHTTP->setText(QStringLiteral("8080"));
    grid->addWidget(ServerFieldLabel(this, QStringLiteral("مخرج TCP"), QStringLiteral("TCP port"), xTCP), 0, 0);
    grid->addWidget(xTCP, 0, 1);
    grid->addWidget(ServerFieldLabel(this, QStringLiteral("مخرج HTTP"), QStringLiteral("HTTP port"), xHTTP), 1, 0);
    grid->addWidget(xHTTP, 1, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    bar->addStretch(1);
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->set_HotKey(VK::Return);
    btnCancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_HotKey(VK::Escape);
    for (Tx11BitBtn* b : {btnOk, btnCancel}) {
        b->setMinimumWidth(80);
        bar->addWidget(b);
        connect(b, &QAbstractButton::clicked, this, guardedSlot([this, b] { Button_Click(b); }));
    }
    layout->addLayout(bar);
    setMinimumWidth(300);
    Fx->BeforeOpen = [this](QObject*, bool&) {
        setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    };
    adjustSize();
    Fx->Loaded();
}

void TSettingPort::Button_Click(QObject* Sender)
{
    if (Sender == btnCancel) {
        done(mrCancel);
        return;
    }
    if (Sender != btnOk)
        return;
    // A port outside 1..65535 would be written and fail at every start.
    auto port = [this](Tx11Edit* edit) {
        bool ok = false;
        const int value = edit->text().trimmed().toInt(&ok);
        if (!ok || value < 1 || value > 65535)
            ShowErrorAndAbort(Fx->GetStr(1), edit);
        return value;
    };
    const int tcp = port(xTCP);
    const int http = port(xHTTP);
    WriteIniValue(QStringLiteral("Port"), QStringLiteral("TCP"), tcp);
    WriteIniValue(QStringLiteral("Port"), QStringLiteral("HTTP"), http);
    done(mrOk);
}

bool ShowSettingPort()
{
    auto* dialog = new TSettingPort(QApplication::activeWindow());
    return dialog->exec() == mrOk;
}
