/*
 * Ties the check box to a data field by handing toggles, focus loss and keys to m_binding around
 * the inherited behaviour.
 */
#include "T60_Ctrls_DBCheckBox.h"

#include <QKeyEvent>

Tx60DBCheckBox::Tx60DBCheckBox(QWidget* parent)
    : Tx60CheckBox(parent)
{
}

Tx60DBCheckBox::Tx60DBCheckBox(const QString& captionA, const QString& captionE, QWidget* parent)
    : Tx60CheckBox(captionA, captionE, parent)
{
}

void Tx60DBCheckBox::set_ValueChecked(const QString& values)
{
    m_binding.valueChecked = values;
    // The field is read again because the new values may change which state it stands for.
    m_binding.readField();
}

void Tx60DBCheckBox::set_ValueUnchecked(const QString& values)
{
    m_binding.valueUnchecked = values;
    m_binding.readField();
}

void Tx60DBCheckBox::nextCheckState()
{
    // Refusing here, before the state changes, means there is nothing to undo.
    if (!m_binding.beforeToggle())
        return;
    Tx60CheckBox::nextCheckState();
    m_binding.afterToggle();
}

void Tx60DBCheckBox::focusOutEvent(QFocusEvent* event)
{
    Tx60CheckBox::focusOutEvent(event);
    m_binding.focusOut(event);
}

void Tx60DBCheckBox::keyPressEvent(QKeyEvent* event)
{
    // The binding sees the key first; what it declines goes on to the Enter handling.
    if (m_binding.escape(event)) {
        event->accept();
        return;
    }
    Tx60CheckBox::keyPressEvent(event);
}
