/*
 * Implements a check box and a colour-painted push button that each hold an Arabic and an English
 * caption and font. The setters store both halves but show only the one that matches the layout
 * direction, and changeEvent swaps them when that direction changes. The check box also enables or
 * disables a linked control. The button draws itself in paintEvent, and its clicks end in either a
 * popup menu or a dialog result.
 */
#include "T60_Ctrls.h"

#include "T60.h"
#include "T60_Classes.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <qdrawutil.h>

Tx60CheckBox::Tx60CheckBox(QWidget* parent)
    : QCheckBox(parent)
{
    init();
}

Tx60CheckBox::Tx60CheckBox(const QString& captionA, const QString& captionE, QWidget* parent)
    : QCheckBox(parent)
{
    init();
    set_Captions(captionA, captionE);
}

void Tx60CheckBox::init()
{
    QFont english = font();
    english.setBold(true);
    // The Arabic font must be taken before setFont below, or it would come out bold too.
    m_pair.fontA = font();
    m_pair.fontE = english;
    if (!isRightToLeft())
        setFont(english);
    // The linked control may be destroyed first; the QPointer is then null and the toggle does
    // nothing more.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_control)
            m_control->setEnabled(on);
    });
}

QString Tx60CheckBox::About() const
{
    return T60::VersionText();
}

void Tx60CheckBox::set_Caption_a(const QString& s)
{
    m_pair.captionA = s;
    if (isRightToLeft())
        setText(s);
}

void Tx60CheckBox::set_Caption_e(const QString& s)
{
    m_pair.captionE = s;
    if (!isRightToLeft())
        setText(s);
}

void Tx60CheckBox::set_Captions(const QString& captionA, const QString& captionE)
{
    m_pair.captionA = captionA;
    m_pair.captionE = captionE;
    setText(isRightToLeft() ? captionA : captionE);
}

void Tx60CheckBox::set_Font_a(const QFont& f)
{
    m_pair.fontA = f;
    if (isRightToLeft())
        setFont(f);
}

void Tx60CheckBox::set_Font_e(const QFont& f)
{
    m_pair.fontE = f;
    if (!isRightToLeft())
        setFont(f);
}

void Tx60CheckBox::set_Control(QWidget* control)
{
    m_control = control;
    // The toggled signal comes only on a change, so the present state has to be applied once here.
    // Passing null leaves the former control as it was.
    if (control)
        control->setEnabled(isChecked());
}

void Tx60CheckBox::set_DataStore(Tx60DataStore* store)
{
    m_dataStore = store;
    // AddControl copies the object name at this moment, so the box should have its name before it
    // is given a store.
    if (store)
        store->AddControl(this, QStringLiteral("checked"));
}

void Tx60CheckBox::changeEvent(QEvent* event)
{
    QCheckBox::changeEvent(event);
    // The setFont call below sends a change event of its own, which this test lets pass.
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    const bool rtl = isRightToLeft();
    // When the pair yields no caption, the font stays as well, so text and font switch together.
    if (auto caption = m_pair.captionFor(rtl, TxPairPolicy::KeepOnBlank)) {
        setText(*caption);
        if (const auto& f = m_pair.fontFor(rtl))
            setFont(*f);
    }
}

void Tx60CheckBox::keyPressEvent(QKeyEvent* event)
{
    // Enter moves on instead of reaching the dialog's default button. Shift+Enter does the same;
    // with Ctrl or Alt the key goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        focusNextChild();
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------

Tx60ColorButton::Tx60ColorButton(QWidget* parent)
    : TxBiButton<QPushButton>(parent)
{
    init();
}

Tx60ColorButton::Tx60ColorButton(const QString& captionA, const QString& captionE, QWidget* parent)
    : TxBiButton<QPushButton>(parent)
{
    init();
    set_Captions(captionA, captionE);
}

void Tx60ColorButton::init()
{
    m_backColor = FromTColor(TColors::clBtnFace);
    m_foreColor = FromTColor(TColors::clBtnText);
    // Hover and background start out equal, so hovering shows no change until one of them is set.
    m_hoverColor = FromTColor(TColors::clBtnFace);
    QFont english = font();
    english.setBold(true);
    m_pair.fontA = font();
    m_pair.fontE = english;
    if (!isRightToLeft())
        setFont(english);
    setCursor(Qt::PointingHandCursor);
    // Otherwise Qt would make the button its dialog's default whenever it got the focus, and
    // paintEvent would draw it as such.
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // With mrNone a click leaves the dialog open; another value closes it with that result. In
        // a window that is not a dialog the value has no effect.
        if (m_modalResult == mrNone)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->done(m_modalResult);
    });
}

QString Tx60ColorButton::About() const
{
    return T60::VersionText();
}

void Tx60ColorButton::set_BackColor(const QColor& c)
{
    if (c == m_backColor)
        return;
    m_backColor = c;
    update();
}

void Tx60ColorButton::set_ForeColor(const QColor& c)
{
    if (c == m_foreColor)
        return;
    m_foreColor = c;
    update();
}

void Tx60ColorButton::set_HoverColor(const QColor& c)
{
    if (c == m_hoverColor)
        return;
    m_hoverColor = c;
    update();
}

void Tx60ColorButton::Click()
{
    // The focus moves first, so the control being left handles its focus-out before the menu or
    // the click acts.
    MoveFocusOff(this);
    if (TryPopup())
        return;
    click();
}

void Tx60ColorButton::mousePressEvent(QMouseEvent* event)
{
    // The menu opens on the press, and the base class never sees it, so no clicked signal follows
    // and the modal result is not used.
    if (m_popup && event->button() == Qt::LeftButton) {
        MoveFocusOff(this);
        TryPopup();
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void Tx60ColorButton::enterEvent(QEnterEvent* event)
{
    // The flag keeps a second enter event from saving the hover colour as the background to
    // restore.
    if (!m_hovering) {
        m_hovering = true;
        m_savedBack = m_backColor;
        m_backColor = m_hoverColor;
        update();
    }
    QPushButton::enterEvent(event);
}

void Tx60ColorButton::leaveEvent(QEvent* event)
{
    if (m_hovering) {
        m_hovering = false;
        m_backColor = m_savedBack;
        update();
    }
    QPushButton::leaveEvent(event);
}

void Tx60ColorButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    // These buttons switch only when both captions are given.
    const bool rtl = isRightToLeft();
    if (auto caption = m_pair.captionFor(rtl, TxPairPolicy::BothNonBlank)) {
        setText(*caption);
        if (const auto& f = m_pair.fontFor(rtl))
            setFont(*f);
        setToolTip(rtl ? m_hintA : m_hintE);
    }
}

void Tx60ColorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // What remains of r after the frames is the face. A raised default button of 80 by 24 loses 1
    // pixel a side to the outer frame and 2 to the edge, leaving 74 by 18 at (3, 3).
    QRect r = rect();
    const bool pressed = isDown();
    const bool focused = hasFocus();
    const bool isDefaultButton = isDefault();
    if (isDefaultButton || focused) {
        p.setPen(palette().color(QPalette::Shadow));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws one pixel beyond the given width and height, hence the -1.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    if (pressed) {
        p.setPen(palette().color(QPalette::Dark));
        p.setBrush(palette().color(QPalette::Button));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
        // The shift moves face and caption down and right, which makes the button look pushed in.
        r.translate(1, 1);
    } else {
        qDrawWinButton(&p, r, palette(), false);
        r.adjust(2, 2, -2, -2);
    }
    p.fillRect(r, m_backColor);
    p.setFont(font());
    if (!isEnabled()) {
        p.setPen(palette().color(QPalette::Light));
        // A light copy one pixel off, with the grey text drawn over it below, gives the engraved
        // look of a disabled caption.
        p.drawText(r.translated(1, 1), Qt::AlignCenter | Qt::TextShowMnemonic, text());
        p.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
    } else {
        p.setPen(m_foreColor);
    }
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
    if (isDefaultButton && focused) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}
