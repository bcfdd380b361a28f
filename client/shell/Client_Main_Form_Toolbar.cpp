// The main window's tool bar: the menu buttons with their hot keys, the lock, refresh and close buttons
// with their drawn pictures, and the language switch.
#include "Client_Main_Form.h"

#include "Form_Rows.h"
#include "T11_Guard.h"
#include "T11_Routines.h"
#include "T60_Ctrls.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace Client_Main_Form_Toolbar {

// Small pictures for the image buttons, drawn so that no picture file is needed.
QIcon drawnIcon(const std::function<void(QPainter&)>& paint)
{
    // The pictures below are drawn in this 24 by 24 space, the same size as the icons buildToolbar
    // sets, so their coordinates are pixels at normal scale.
    QPixmap pm(24, 24);
    // A new pixmap holds undefined pixels, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return QIcon(pm);
}

QIcon closeIcon()
{
    return drawnIcon([](QPainter& p) {
        p.setBrush(QColor(0xC0, 0x30, 0x30));
        // The square is filled without an outline; the cross then needs a pen of its own.
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(2, 2, 20, 20), 4, 4);
        p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
    });
}

QIcon lockIcon(bool locked)
{
    return drawnIcon([locked](QPainter& p) {
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 2.2));
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        if (locked) {
            // Closed: both legs of the shackle come down to y 11, where the body begins.
            shackle.moveTo(7.5, 11);
            shackle.lineTo(7.5, 7.5);
            // Qt counts angles counter-clockwise from the right, so 180 starts at the left side
            // and a sweep of -180 goes over the top to the right side, at x 16.5.
            shackle.arcTo(QRectF(7.5, 3, 9, 9), 180, -180);
            shackle.lineTo(16.5, 11);
        } else {
            // Open: the arc sits 2 higher, and the right leg stops at y 7, leaving a gap of 4
            // above the body.
            shackle.moveTo(7.5, 11);
            shackle.lineTo(7.5, 5.5);
            shackle.arcTo(QRectF(7.5, 1, 9, 9), 180, -180);
            shackle.lineTo(16.5, 7);
        }
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        p.setBrush(locked ? QColor(0xC8, 0x8A, 0x10) : QColor(0x3A, 0x9A, 0x3A));
        p.drawRoundedRect(QRectF(4.5, 11, 15, 11), 2, 2);
    });
}

QIcon refreshIcon()
{
    return drawnIcon([](QPainter& p) {
        p.setPen(QPen(QColor(0x20, 0x70, 0xC0), 2.6, Qt::SolidLine, Qt::RoundCap));
        // drawArc takes sixteenths of a degree. The arc runs counter-clockwise from 60 to 340
        // degrees, which leaves an opening of 80 degrees on the right.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x20, 0x70, 0xC0));
        // The arrow head lies over the arc's start, which is near (16, 5) on a circle of radius 8
        // around (12, 12).
        QPolygonF head;
        head << QPointF(14, 1) << QPointF(21, 5) << QPointF(14, 9);
        p.drawPolygon(head);
    });
}

}  // namespace Client_Main_Form_Toolbar

void TClientMainForm::buildToolbar(QWidget* central)
{
    using namespace Client_Main_Form_Toolbar;
    // Parent of all the bar's buttons; PopupPoint maps a button's position to the screen through
    // it.
    MainToolbar = new Tx11Panel(QString(), QString(), central);
    MainToolbar->setObjectName(QStringLiteral("MainToolbar"));
    MainToolbar->set_ShowCaption(false);
    MainToolbar->set_GradFill(true);
    MainToolbar->set_ColorFrom(FromTColor(0xFFFFFF));
    MainToolbar->set_ColorTo(FromTColor(15790320));
    MainToolbar->setFixedHeight(40);
    MainToolbar->setMouseTracking(true);
    MainToolbar->installEventFilter(this);
    // Created in this order: of the two buttons on F1 the later one answers.
    auto menuButton = [&](const char* name, const char16_t* a, const char* e, TShortCut key) {
        // The new button is named, given its key and wired here, but MainMenu_Click recognises it
        // only through the member that the result is assigned to below.
        auto* b = new Tx11SpeedButton(QString::fromUtf16(a), QString::fromLatin1(e), MainToolbar);
        b->setObjectName(QString::fromLatin1(name));
        b->set_HotKey(key);
        b->setAutoRaise(true);
        b->setMinimumWidth(96);
        b->setMinimumHeight(30);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        b->set_Hints(QString::fromUtf16(a) + QStringLiteral(" (") + ShortCutToText(key) + QLatin1Char(')'),
                     QString::fromLatin1(e) + QStringLiteral(" (") + ShortCutToText(key) + QLatin1Char(')'));
        connect(b, &QAbstractButton::clicked, this, guardedSlot([this, b] { MainMenu_Click(b); }));
        return b;
    };
    mSetup = menuButton("mSetup", u"التجهيز", "Setup", VK::F1);
    mVehicles = menuButton("mVehicles", u"السيارات", "Vehicles", VK::F1);
    // Function keys have consecutive codes, so F1 + 1 is F2, F1 + 4 is F5 and F1 + 2 is F3.
    mActions = menuButton("mActions", u"الإجراءات", "Actions", VK::F1 + 1);
    mReports = menuButton("mReports", u"التقارير", "Reports", VK::F1 + 4);
    mAdministration = menuButton("mAdministration", u"إدارة النظام", "Administration", VK::F1 + 2);
    mWindows = menuButton("mWindows", u"النوافذ", "Windows", scAlt | 'W');
    // Replaces the hint menuButton has just set, to mention the key for the next window as well.
    mWindows->set_Hints(QStringLiteral("النوافذ المفتوحة (Alt+W)، والتالية Ctrl+F6"),
                        QStringLiteral("The open windows (Alt+W); the next one Ctrl+F6"));

    cbBlink = new Tx60CheckBox(QStringLiteral("إظهار الوميض"), QStringLiteral("Show Blinking"), MainToolbar);
    cbBlink->setObjectName(QStringLiteral("cbBlink"));
    cbBlink->setChecked(true);
    cbBlink->hide();

    auto imageButton = [&](const char* name, const QIcon& icon, const char16_t* hintA, const char* hintE) {
        auto* b = new Tx11SpeedButton(MainToolbar);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(icon);
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        b->set_Hints(QString::fromUtf16(hintA), QString::fromLatin1(hintE));
        return b;
    };
    // Each button shows the present state and its click brings the other: the closed padlock
    // stands on the button that unlocks, the open one on the button that locks.
    btnUnlock = imageButton("btnUnlock", lockIcon(true), u"إلغاء قفل سطح المكتب", "Unlock the desktop");
    btnLock = imageButton("btnLock", lockIcon(false), u"قفل سطح المكتب", "Lock the desktop");
    btnRefresh = imageButton("btnRefresh", refreshIcon(), u"تحديث", "Refresh");
    // The captions are crossed on purpose: the label names the language to switch to, "English" in
    // the Arabic interface and the Arabic word in the English one.
    GUI = new Tx11Label(QStringLiteral("English"), QStringLiteral("عربي"), MainToolbar);
    GUI->setObjectName(QStringLiteral("GUI"));
    GUI->set_Transparent(true);
    GUI->setCursor(Qt::PointingHandCursor);
    // The form sees the label's events, clicks among them, before the label does.
    GUI->installEventFilter(this);
    btnClose = imageButton("btnClose", closeIcon(), u"إنهاء البرنامج", "End Program");
    // Only the lock button shows until ShowLockButtons sets the pair from the settings.
    btnUnlock->hide();
    // The blinking switch stays out of the bar (hidden).
    TLay::Row({mSetup, mVehicles, mActions, mReports, mAdministration, mWindows, TLay::Stretch(), btnUnlock, btnLock,
               btnRefresh, GUI, btnClose})
        .Margins(6, 3, 6, 3)
        .Spacing(4)
        .Into(MainToolbar);
    // The button is captured by value, since the loop variable is gone by the time of a click.
    // These three share MainMenu_Click with the menu buttons, while the close button calls
    // EndProgram directly.
    for (Tx11SpeedButton* b : {btnUnlock, btnLock, btnRefresh})
        connect(b, &QAbstractButton::clicked, this, guardedSlot([this, b] { MainMenu_Click(b); }));
    connect(btnClose, &QAbstractButton::clicked, this, guardedSlot([this] { EndProgram(); }));
}
