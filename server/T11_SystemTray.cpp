/*
 * Puts an icon in the notification area and keeps its hint, which the object holds even when no
 * icon could be made. The constructor decides once whether an icon exists, and the later methods
 * test m_icon before touching it. Double clicks on the icon arrive through a signal and go to
 * DoubleClick, which can also be called directly.
 */
#include "T11_SystemTray.h"

#include "T11_Routines.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace T11_SystemTrayImpl {

// A small drawn icon: the program ships no image files.
QIcon ServerIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 6, 28, 20, 4, 4);
    p.setBrush(Qt::white);
    p.drawRect(6, 12, 20, 3);
    p.drawRect(6, 18, 14, 3);
    return QIcon(pixmap);
}

} // namespace T11_SystemTrayImpl

Tx11SystemTray::Tx11SystemTray(const QString& hintA, const QString& hintE, QMenu* popupMenu, QObject* owner)
    : QObject(owner), Hint_a(hintA), Hint_e(hintE), PopupMenu(popupMenu)
{
    m_hint = HintFor(Hint_a, Hint_e, ApplicationIsRightToLeft(), QCoreApplication::applicationName(), true);
    // The cast comes first: QSystemTrayIcon needs a QApplication, so under a plain
    // QCoreApplication the tray is not asked about and m_icon stays null.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_icon = new QSystemTrayIcon(T11_SystemTrayImpl::ServerIcon(), this);
        m_icon->setToolTip(m_hint);
        if (PopupMenu)
            m_icon->setContextMenu(PopupMenu);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                DoubleClick();
        });
        m_icon->show();
    }
}

Tx11SystemTray::~Tx11SystemTray()
{
    if (m_icon)
        m_icon->hide();
}

QString Tx11SystemTray::HintFor(const QString& hintA, const QString& hintE, bool rightToLeft, const QString& title,
                                bool titleFallback)
{
    QString hint = rightToLeft ? hintA : hintE;
    if (hint.isEmpty() && titleFallback)
        hint = title;
    // The cut applies to the title too: 130 characters lose their last 3, while 127 or fewer pass
    // whole.
    return hint.left(MaxHintLength);
}

void Tx11SystemTray::ChangeHint()
{
    // With the fallback off, an empty hint leaves the tooltip empty.
    m_hint = HintFor(Hint_a, Hint_e, ApplicationIsRightToLeft(), QString(), false);
    if (m_icon)
        m_icon->setToolTip(m_hint);
}

void Tx11SystemTray::DoubleClick()
{
    if (PopupMenu) {
        // A missing or disabled default item is skipped, and OnDblClick still runs.
        if (QAction* item = PopupMenu->defaultAction(); item && item->isEnabled())
            item->trigger();
    }
    if (OnDblClick)
        OnDblClick();
}

void Tx11SystemTray::ShowMessage(const QString& title, const QString& text)
{
    if (m_icon)
        m_icon->showMessage(title, text);
}
