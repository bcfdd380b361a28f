#include "Server_Wait.h"

#include "ClientDataSet.h"
#include "Data_Module_Connection.h"
#include "Form_Rows.h"
#include "RpcChannel.h"
#include "Save_Runner.h"
#include "T11_Routines.h"
#include "T11_dbControls_Link.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace Server_Wait {

QString message(int id)
{
    const NorvantaClient::TDM* dm = NorvantaClient::DM();
    return dm ? dm->Msg->GetStr(id) : QString();
}

} // namespace Server_Wait

TServerWait::TServerWait()
{
    RpcWaiting::setHandler([this](const QString& call, qint64 waitedMs) { return waiting(call, waitedMs); },
                           [this] { over(); });
}

TServerWait::~TServerWait()
{
    RpcWaiting::setHandler({});
    m_saving.reset();
    delete m_window.data();
}

void TServerWait::showSaving()
{
    if (m_savingChecked)
        return;
    m_savingChecked = true;
    if (ClientDataSet* ds = ClientDataSet::writingNow())
        if (QWidget* w = TxHoldingWindow(ds); w && !TSavingShown::PanelOver(w))
            m_saving = std::make_unique<TSavingShown>(w);
    // Painted now, not when the waiting window comes: the keys and clicks wait (the panel takes them).
    if (TSavingShown::Shown())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
}

bool TServerWait::waiting(const QString&, qint64 waitedMs)
{
    showSaving();
    if (waitedMs < NoticeMs)
        return true;
    if (!m_window) {
        m_stopped = false;
        show();
    }
    const QString text = Server_Wait::message(NorvantaClient::TDM::MsgWaiting).arg((waitedMs + 999) / 1000);
    m_text->setText(text);
    if (onWaiting)
        onWaiting(text);
    // Only the window takes input (it is modal); the timers' rounds and other calls wait meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // "Stop waiting" gives up the call it was pressed for, not the next one that waits while the
    // window has not closed yet.
    const bool stopped = m_stopped;
    m_stopped = false;
    // The save this call belongs to is given up with it: it never goes on past what failed.
    if (stopped)
        ClientDataSet::abandonWriting();
    return !stopped;
}

void TServerWait::show()
{
    auto* w = new QWidget(QApplication::activeWindow(), Qt::Dialog | Qt::FramelessWindowHint);
    w->setObjectName(QStringLiteral("ServerWait"));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowModality(Qt::ApplicationModal);
    w->setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    TLay::Column({
        TMake(m_text, w),
        TLay::Row({
            TLay::Stretch(),
            TMake(m_stop, Server_Wait::message(NorvantaClient::TDM::MsgStopWaiting), w)
                .Name(QStringLiteral("btnStopWaiting")),
        }),
    }).Margins(16, 12, 16, 12).Into(w);
    QObject::connect(m_stop, &QPushButton::clicked, w, [this] { m_stopped = true; });
    w->setStyleSheet(QStringLiteral("QWidget#ServerWait { border: 1px solid #808080; background: #FFFFF0; }"));
    w->adjustSize();
    if (QWidget* over = w->parentWidget())
        w->move(over->mapToGlobal(over->rect().center()) - w->rect().center());
    w->show();
    m_stop->setFocus();
    m_window = w;
    closeWhenDone();
}

void TServerWait::over()
{
    // Gone now, not at the next round of the event loop: whatever the caller
    // shows next (the failure's message, a dialog) must not be made a child of
    // this window, which would take it along when it goes (a message box on the
    // stack, deleted by its parent: the workstation crashed).
    m_stopped = false;
    m_savingChecked = false;
    m_saving.reset();
    if (QWidget* w = m_window.data()) {
        m_window.clear();
        w->hide();
        delete w;
        if (onWaiting)
            onWaiting(QString());
    }
}

void TServerWait::closeWhenDone()
{
    // The event loop of the program runs again only when the call is over.
    QTimer::singleShot(100, m_window, [this] {
        if (RpcWaiting::waiting()) {
            closeWhenDone();
            return;
        }
        if (m_window)
            m_window->close();
        if (onWaiting)
            onWaiting(QString());
    });
}
