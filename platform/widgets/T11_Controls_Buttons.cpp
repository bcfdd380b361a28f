/*
 * Gives three button classes a common way to act: a click either opens the attached menu through
 * TryPopup or goes on to Qt's normal click. The speed button first calls MoveFocusOff, so the
 * control being edited finishes its focus-out work before the click's handlers run. The bit button
 * can also close its dialog with a modal result. The icon button adds groups in which pressing one
 * button releases its siblings, driven by the toggled signal.
 */
#include "T11_Controls_Buttons.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>

// For a control at left 100, top 50, 80 wide and 24 high, y is 50 + 24 - 1 = 73, its last pixel
// row, so no gap shows above the menu. Left to right, x is 100. Right to left with a menu 120
// wide, x is 100 + 80 - 120 = 60, which lines up the right edges at 180.
QPoint PopupUnderControlPos(const QRect& control, const QSize& menuSize, bool rightToLeft)
{
    const int y = control.top() + control.height() - 1;
    if (rightToLeft)
        return QPoint(control.left() + control.width() - menuSize.width(), y);
    return QPoint(control.left(), y);
}

void PopupUnderControl(QWidget* Control, QMenu* Menu)
{
    if (!Control || !Menu)
        return;
    // The menu takes the control's direction before it is measured and shown, so its layout agrees
    // with the side PopupUnderControlPos aligns to.
    Menu->setLayoutDirection(Control->layoutDirection());
    const QRect onScreen(Control->mapToGlobal(QPoint(0, 0)), Control->size());
    Menu->popup(PopupUnderControlPos(onScreen, Menu->sizeHint(), Control->isRightToLeft()));
}

void MoveFocusOff(QWidget* w)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == w || !w)
        return;
    // The window itself takes the focus: the control's focus-out runs, and the window's keys keep going
    // to its own hot-key chain (an MDI child stays the one that answers).
    TxHotKeyChain* chain = TxHotKeyChain::ForWidget(w);
    QWidget* window = chain ? chain->Window() : w->window();
    // The ancestor test leaves the focus alone when it is in some other window.
    if (focus != window && window->isAncestorOf(focus))
        window->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------------

Tx11SpeedButton::Tx11SpeedButton(QWidget* parent)
    : TxBiButton<QToolButton>(parent)
{
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

Tx11SpeedButton::Tx11SpeedButton(const QString& captionA, const QString& captionE, QWidget* parent)
    : Tx11SpeedButton(parent)
{
    set_Captions(captionA, captionE);
}

void Tx11SpeedButton::Click()
{
    MoveFocusOff(this);
    if (TryPopup())
        return;
    click();
}

void Tx11SpeedButton::mousePressEvent(QMouseEvent* event)
{
    // The menu opens on the press. The base class does not see this press, so the button does not
    // go down and no clicked signal follows.
    if (m_popup && event->button() == Qt::LeftButton) {
        MoveFocusOff(this);
        TryPopup();
        event->accept();
        return;
    }
    QToolButton::mousePressEvent(event);
}

void Tx11SpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The focused control gives up the focus before the click's handlers run.
    if (event->button() == Qt::LeftButton && isDown() && hitButton(event->position().toPoint()))
        MoveFocusOff(this);
    QToolButton::mouseReleaseEvent(event);
}

void Tx11SpeedButton::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is left out so that a held Space opens the menu once. MoveFocusOff is not
    // needed, since a button that receives keys has the focus itself.
    if (m_popup && event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        TryPopup();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------

Tx11BitBtn::Tx11BitBtn(QWidget* parent)
    : TxBiButton<QPushButton>(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Qt makes push buttons in a dialog auto-default, so Enter could press one of them. With this
    // off, Enter is left to the hot keys.
    setAutoDefault(false);
    // Connected in the constructor, so it runs before slots the owner connects later; by then the
    // dialog already has its result.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_modalResult != mrNone)
            closeWithResult();
    });
}

Tx11BitBtn::Tx11BitBtn(const QString& captionA, const QString& captionE, QWidget* parent)
    : Tx11BitBtn(parent)
{
    set_Captions(captionA, captionE);
}

void Tx11BitBtn::closeWithResult()
{
    // In a window that is not a QDialog the modal result has no effect.
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->done(m_modalResult);
}

void Tx11BitBtn::Click()
{
    if (TryPopup())
        return;
    click();
}

void Tx11BitBtn::HotKeyDown()
{
    // With a modal result the dialog closes directly, without click(), so slots connected to
    // clicked do not run for the hot key.
    if (m_modalResult != mrNone)
        closeWithResult();
    else
        Click();
}

void Tx11BitBtn::mousePressEvent(QMouseEvent* event)
{
    if (m_popup && event->button() == Qt::LeftButton) {
        TryPopup();
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void Tx11BitBtn::keyPressEvent(QKeyEvent* event)
{
    if (m_popup && event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        TryPopup();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------

Tx11IconButton::Tx11IconButton(QWidget* parent)
    : TxBiButton<QToolButton>(parent)
{
    resize(22, 23);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // toggled also fires for setChecked, so set_Down(true) releases the rest of the group just as
    // a click does.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on)
            releaseOthers();
    });
}

void Tx11IconButton::set_IconEnabled(const QIcon& icon)
{
    // Takes the first size the icon lists, or 16 x 16 when it lists none.
    m_iconEnabled = icon.pixmap(icon.availableSizes().value(0, QSize(16, 16)));
    rebuildIcon();
}

void Tx11IconButton::set_IconDisabled(const QIcon& icon)
{
    m_iconDisabled = icon.pixmap(icon.availableSizes().value(0, QSize(16, 16)));
    rebuildIcon();
}

void Tx11IconButton::rebuildIcon()
{
    QIcon icon;
    if (!m_iconEnabled.isNull())
        icon.addPixmap(m_iconEnabled, QIcon::Normal);
    // Without a disabled icon the disabled button shows an empty picture area.
    QPixmap disabled = m_iconDisabled;
    // Without a pixmap for the disabled state QIcon would derive a greyed one from the normal
    // picture. The transparent one has the same size, so the caption does not shift.
    if (disabled.isNull() && !m_iconEnabled.isNull()) {
        disabled = QPixmap(m_iconEnabled.size());
        disabled.fill(Qt::transparent);
    }
    if (!disabled.isNull())
        icon.addPixmap(disabled, QIcon::Disabled);
    setIcon(icon);
    if (!m_iconEnabled.isNull())
        setIconSize(m_iconEnabled.size());
}

void Tx11IconButton::set_GroupIndex(int index)
{
    m_groupIndex = index;
    setCheckable(index > 0);
}

void Tx11IconButton::set_Down(bool on)
{
    // Ignored without a group, so set_GroupIndex must come before set_Down.
    if (m_groupIndex > 0)
        setChecked(on);
}

void Tx11IconButton::set_Layout(TButtonLayout layout)
{
    setToolButtonStyle(layout == blGlyphTop || layout == blGlyphBottom ? Qt::ToolButtonTextUnderIcon
                                                                        : Qt::ToolButtonTextBesideIcon);
}

void Tx11IconButton::nextCheckState()
{
    // A down button of a group stays down on a click unless the group allows all buttons up.
    if (m_groupIndex > 0 && isChecked() && !m_allowAllUp)
        return;
    QToolButton::nextCheckState();
}

void Tx11IconButton::releaseOthers()
{
    if (m_groupIndex <= 0 || !parentWidget())
        return;
    // A group is the buttons with the same index directly under one parent; the same index under
    // another parent is a separate group.
    for (auto* other : parentWidget()->findChildren<Tx11IconButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other == this || other->m_groupIndex != m_groupIndex)
            continue;
        // The button going down passes its own all-up setting to the rest of the group.
        other->m_allowAllUp = m_allowAllUp;
        // setChecked does not go through nextCheckState, so the rule that keeps a down button down
        // cannot block the release. The toggled(false) it sends is ignored by the constructor's
        // handler, so this does not recurse.
        if (other->isChecked())
            other->setChecked(false);
    }
}

void Tx11IconButton::Click()
{
    if (TryPopup())
        return;
    click();
}

void Tx11IconButton::mousePressEvent(QMouseEvent* event)
{
    // Opening the menu uses up the press, so the button's checked state and its group stay as they
    // were.
    if (m_popup && event->button() == Qt::LeftButton) {
        TryPopup();
        event->accept();
        return;
    }
    QToolButton::mousePressEvent(event);
}
