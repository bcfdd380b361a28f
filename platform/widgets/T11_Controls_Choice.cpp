/*
 * Gives a check box, a radio button and a group box two captions and two fonts, one of each per
 * layout direction. The setters store into m_pair and touch the screen only when the member
 * belongs to the current direction; a LayoutDirectionChange event then brings out the other
 * member. The check box draws itself: paintEvent puts the bitmap from Picture into PictureRect and
 * the caption into TextRect, so these two rectangles have to agree. The check box and the radio
 * button also pass their state on to a linked control through toggled().
 */
#include "T11_Controls_Choice.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

// Each bilingual control keeps its pair and switches on a direction change; the policy decides what a
// blank member does.
#define TX_PAIR_SETTERS(Class, SetText)                                                         \
    void Class::set_Caption_a(const QString& s)                                                        \
    {                                                                                                  \
        m_pair.captionA = s;                                                                           \
        if (isRightToLeft())                                                                           \
            SetText(s);                                                                                \
    }                                                                                                  \
    void Class::set_Caption_e(const QString& s)                                                        \
    {                                                                                                  \
        m_pair.captionE = s;                                                                           \
        if (!isRightToLeft())                                                                          \
            SetText(s);                                                                                \
    }                                                                                                  \
    void Class::set_Captions(const QString& captionA, const QString& captionE)                          \
    {                                                                                                  \
        m_pair.captionA = captionA;                                                                    \
        m_pair.captionE = captionE;                                                                    \
        SetText(isRightToLeft() ? captionA : captionE);                                                 \
    }                                                                                                  \
    void Class::set_Font_a(const QFont& f)                                                             \
    {                                                                                                  \
        m_pair.fontA = f;                                                                              \
        if (isRightToLeft())                                                                           \
            setFont(f);                                                                                \
    }                                                                                                  \
    void Class::set_Font_e(const QFont& f)                                                             \
    {                                                                                                  \
        m_pair.fontE = f;                                                                              \
        if (!isRightToLeft())                                                                          \
            setFont(f);                                                                                \
    }

// The three expansions differ only in the call that shows the caption: setTitle for the group box,
// setText for the others. A member set for the direction not in force is only stored, and it
// appears when changeEvent switches. Unlike the KeepOnBlank switch, set_Captions shows a blank
// member as it stands.
TX_PAIR_SETTERS(Tx11CheckBox, setText)
TX_PAIR_SETTERS(Tx11RadioButton, setText)
TX_PAIR_SETTERS(Tx11GroupBox, setTitle)
#undef TX_PAIR_SETTERS

// ---------------------------------------------------------------------------------------------------

Tx11CheckBox::Tx11CheckBox(QWidget* parent)
    : QCheckBox(parent)
{
    init();
}

Tx11CheckBox::Tx11CheckBox(const QString& captionA, const QString& captionE, QWidget* parent)
    : QCheckBox(parent)
{
    init();
    // The base class already has its parent here, so isRightToLeft() answers with the inherited
    // direction and the right caption shows from the start.
    set_Captions(captionA, captionE);
}

// toggled() fires for a click and for setChecked alike, but only when the state really changes.
// The linked control is held in a QPointer, so one that has been deleted reads as null and is
// skipped.
void Tx11CheckBox::init()
{
    SetTextColor(this, FromTColor(0x800000));
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_control)
            m_control->setEnabled(on);
    });
}

// toggled() reports changes only, so the state as it is now has to be handed over here; otherwise
// a control linked to an unchecked box would stay enabled until the first click. Null unlinks.
void Tx11CheckBox::set_Control(QWidget* control)
{
    m_control = control;
    if (control)
        control->setEnabled(isChecked());
}

void Tx11CheckBox::applyDirection()
{
    // The box always shows the member of its direction, a blank one included.
    const bool rtl = isRightToLeft();
    // The optional is dereferenced without a test, which holds only for the Always policy;
    // KeepOnBlank can come back empty, as the other two classes show.
    setText(*m_pair.captionFor(rtl, TxPairPolicy::Always));
    // A direction without a font of its own leaves the font in use as it is.
    if (const auto& f = m_pair.fontFor(rtl))
        setFont(*f);
}

void Tx11CheckBox::changeEvent(QEvent* event)
{
    QCheckBox::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        applyDirection();
}

// Paints the frame first and, for a checked box, the mark over it, on a transparent ground so that
// the parent shows around it. The picture is built anew on each call; nothing is cached.
QPixmap Tx11CheckBox::Picture(TxCheckBoxStyles style, bool checked)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rounded = style == cbsStyle_3 || style == cbsStyle_4;
    // With a pen one pixel wide, edges on half coordinates fill whole pixels: the line at 1.5
    // covers 1 to 2 and the one at 14.5 covers 14 to 15. Whole coordinates would blur over two
    // pixels under antialiasing.
    QRectF box(1.5, 1.5, 13, 13);
    if (style == cbsStyle_2)
        box = QRectF(1.5, 3.5, 11, 11);  // room for the tick over its corner
    QPainterPath frame;
    if (rounded)
        frame.addRoundedRect(box, 3, 3);
    else
        frame.addRect(box);
    switch (style) {
    case cbsStyle_1:
        p.fillPath(frame, QColor(0xEE, 0xF3, 0xFA));
        p.setPen(QPen(QColor(0x00, 0x00, 0x80), 1));
        break;
    case cbsStyle_2:
        p.fillPath(frame, Qt::white);
        p.setPen(QPen(QColor(0x8C, 0xA0, 0xB8), 1));
        break;
    // Styles 3 and 4 share this glossy ground; they differ in the mark alone.
    default: {
        QLinearGradient gloss(box.topLeft(), box.bottomLeft());
        gloss.setColorAt(0, Qt::white);
        gloss.setColorAt(0.5, QColor(0xF2, 0xF2, 0xF2));
        gloss.setColorAt(1, QColor(0xD8, 0xD8, 0xD8));
        p.fillPath(frame, gloss);
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
        break;
    }
    }
    // Drawn after the fill, so that the outline set in the switch is not covered by it.
    p.drawPath(frame);
    if (!checked)
        return pm;
    QPainterPath mark;
    switch (style) {
    case cbsStyle_1:
        mark.moveTo(4, 8);
        mark.lineTo(7, 11);
        mark.lineTo(12, 4.5);
        p.setPen(QPen(QColor(0x00, 0x90, 0x00), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    case cbsStyle_2:
        mark.moveTo(3.5, 8.5);
        mark.lineTo(7, 12.5);
        // The end at (15, 1) lies right of the box's edge at 12.5 and above its top at 3.5, which
        // is why this style has the smaller, lower box.
        mark.lineTo(15, 1);
        p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    case cbsStyle_3:
        mark.moveTo(4.5, 8);
        mark.lineTo(7, 10.5);
        mark.lineTo(11.5, 5);
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    case cbsStyle_4:
        mark.moveTo(5, 5);
        mark.lineTo(11, 11);
        // A second moveTo lifts the pen, so the cross is two separate strokes.
        mark.moveTo(11, 5);
        mark.lineTo(5, 11);
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2, Qt::SolidLine, Qt::RoundCap));
        break;
    }
    p.drawPath(mark);
    return pm;
}

// The leading edge is the right one in a right-to-left layout: in a box 100 wide the picture
// starts at x = 84, otherwise at 0. It sits at the top, whatever the height.
QRect Tx11CheckBox::PictureRect() const
{
    return isRightToLeft() ? QRect(width() - 16, 0, 16, 16) : QRect(0, 0, 16, 16);
}

// The 20 pixels kept free are the picture's 16 and a gap of 4; a change of the picture's size has
// to be made here too.
QRect Tx11CheckBox::TextRect() const
{
    return isRightToLeft() ? rect().adjusted(0, 0, -20, 0) : rect().adjusted(20, 0, 0, 0);
}

// The base class would ask the style where its own indicator and label lie, but this box paints
// both at places of its own.
bool Tx11CheckBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void Tx11CheckBox::paintEvent(QPaintEvent*)
{
    // Not filled: the parent's background (a gradient panel too) shows through.
    QPainter p(this);
    const QRect text = TextRect();
    // Aligned to the leading edge in absolute terms: the text rectangle is already placed.
    const int flags = (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter
        | Qt::TextWordWrap;
    DrawStyledText(p, *this, text, flags, this->text(), m_textStyle, m_textShade, m_shadowPos);
    p.drawPixmap(PictureRect().topLeft(), Picture(m_style, isChecked()));
    // The focus frame goes round the caption's rectangle, not round the picture.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = text;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void Tx11CheckBox::keyPressEvent(QKeyEvent* event)
{
    // Enter moves on instead of toggling. Accepting the event keeps it from the parent, where a
    // dialog would press its default button. With Ctrl or Alt held the key goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        focusNextChild();
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------

Tx11RadioButton::Tx11RadioButton(QWidget* parent)
    : QRadioButton(parent)
{
    init();
}

Tx11RadioButton::Tx11RadioButton(const QString& captionA, const QString& captionE, QWidget* parent)
    : QRadioButton(parent)
{
    init();
    set_Captions(captionA, captionE);
}

void Tx11RadioButton::init()
{
    // Qt unchecks the siblings itself, each with its own toggled(false): every linked control follows.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_control)
            m_control->setEnabled(on);
    });
}

// As for the check box, the current state is applied at once, because toggled() will not fire
// until it changes.
void Tx11RadioButton::set_Control(QWidget* control)
{
    m_control = control;
    if (control)
        control->setEnabled(isChecked());
}

void Tx11RadioButton::changeEvent(QEvent* event)
{
    QRadioButton::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    const bool rtl = isRightToLeft();
    // A blank caption gives an empty optional, and then the old caption and its font both stay.
    // The font is switched only together with the caption, so a text is not left in the font of
    // the other language.
    if (auto caption = m_pair.captionFor(rtl, TxPairPolicy::KeepOnBlank)) {
        setText(*caption);
        if (const auto& f = m_pair.fontFor(rtl))
            setFont(*f);
    }
}

// ---------------------------------------------------------------------------------------------------

Tx11GroupBox::Tx11GroupBox(QWidget* parent)
    : QGroupBox(parent)
{
}

Tx11GroupBox::Tx11GroupBox(const QString& captionA, const QString& captionE, QWidget* parent)
    : QGroupBox(parent)
{
    set_Captions(captionA, captionE);
}

void Tx11GroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    const bool rtl = isRightToLeft();
    if (auto caption = m_pair.captionFor(rtl, TxPairPolicy::KeepOnBlank)) {
        setTitle(*caption);
        // Children of the group box that have no font of their own inherit this one, so the switch
        // reaches them as well.
        if (const auto& f = m_pair.fontFor(rtl))
            setFont(*f);
    }
}
