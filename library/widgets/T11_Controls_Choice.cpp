/*
 * Gives a check box, a radio button and a group box a pair of captions and fonts, one for each
 * layout direction. The setters store a member and show it at once only if it belongs to the
 * current direction. When the direction changes, changeEvent picks the other member from the pair.
 * The check box and the radio button can also steer a linked widget, which is enabled while the
 * button is on.
 */
#include "T11_Controls_Choice.h"

#include <QKeyEvent>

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

// Each line writes five setters for one class. On a left-to-right control, set_Caption_a only
// stores its text, which can appear once the direction turns. A setter for the current direction
// shows even a blank text; the blank policy comes in only on a direction change.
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
    // Shows the caption for the direction in force now. If the box later takes another direction,
    // for example from its parent, changeEvent corrects the text.
    set_Captions(captionA, captionE);
}

void Tx11CheckBox::init()
{
    SetTextColor(this, FromTColor(0x800000));
    // The toggled signal comes for changes made in code as well as for clicks, so setChecked also
    // moves the linked control.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_control)
            m_control->setEnabled(on);
    });
}

// The state is applied at once because toggled reports only later changes: linking to an unchecked
// box disables the control right away. Null ends the link, and the control linked before keeps the
// state it had.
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
    // The result is dereferenced without a test, so captionFor has to return a value under the
    // Always policy. Changing the policy here would need a check like the one in the radio button.
    setText(*m_pair.captionFor(rtl, TxPairPolicy::Always));
    // A font is optional. Without one for the new direction, the font in use stays.
    if (const auto& f = m_pair.fontFor(rtl))
        setFont(*f);
}

void Tx11CheckBox::changeEvent(QEvent* event)
{
    // The base class goes first so that Qt's own handling of the event is finished before the text
    // and font are replaced.
    QCheckBox::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        applyDirection();
}

void Tx11CheckBox::keyPressEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter move on to the next field, as Tab does, and leave the check
    // mark alone. With Ctrl or Alt held the key goes to Qt as usual; Shift makes no difference.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        focusNextChild();
        // Accepting the key and returning keeps it from travelling up to the parent, where a
        // dialog would press its default button.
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

void Tx11RadioButton::set_Control(QWidget* control)
{
    m_control = control;
    // Linking to a button that is not selected disables the control immediately. Without this it
    // would stay usable until the button's first toggle.
    if (control)
        control->setEnabled(isChecked());
}

void Tx11RadioButton::changeEvent(QEvent* event)
{
    QRadioButton::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    const bool rtl = isRightToLeft();
    // If captionFor returns nothing, text and font both stay as they were. The font is changed
    // only together with the caption, so the old text is not left standing in the other
    // direction's font.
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
    // changeEvent is also called for font, style and enabled changes, which must not touch the
    // title. This includes the FontChange that the setFont call below sets off itself: it comes
    // back in here and ends at this test.
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    const bool rtl = isRightToLeft();
    if (auto caption = m_pair.captionFor(rtl, TxPairPolicy::KeepOnBlank)) {
        setTitle(*caption);
        // Child widgets without a font of their own inherit the group box's font, so this can
        // change the look of the contents as well as the title.
        if (const auto& f = m_pair.fontFor(rtl))
            setFont(*f);
    }
}
