/*
 * Keeps a multi-line box and one field in step through the field link. User input passes
 * beginChange, which takes the edit state before the box changes; textChanged then runs
 * textEdited, which marks the value pending, and leaving the box or a post writes it. Text set by
 * the code itself is wrapped in m_reading so that it does not count as typing.
 */
#include "T11_dbControls_Memo.h"

#include "Field.h"
#include "T11_Guard.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextCursor>

#include <algorithm>

Tx11dbMemo::Tx11dbMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    RegisterClientDataSetProbe();
    setTabChangesFocus(true);
    m_link.onDataChange = [this] { readField(); };
    m_link.onActiveChange = [this] { readField(); };
    m_link.onUpdateData = [this] {
        Field* f = m_link.field();
        if (!f)
            return;
        if (WritesText)
            f->setText(toPlainText());
        else
            f->setAsString(toPlainText());
    };
    m_link.onFocusControl = [this] {
        if (isVisible() && isEnabled())
            setFocus(Qt::OtherFocusReason);
    };
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_reading)
            textEdited();
    });
}

void Tx11dbMemo::set_Readonly(bool on)
{
    // Both flags are needed: the link's makes canModify refuse, the widget's stops the editor
    // itself from taking input.
    m_link.setReadOnly(on);
    setReadOnly(on);
}

void Tx11dbMemo::readField()
{
    Field* f = m_link.field();
    const QString text = !f || (NullShowsEmpty && f->isNull()) ? QString() : f->asString();
    // Setting equal text would still move the caret and clear the undo history, so a repeated
    // notice stops here.
    if (text == toPlainText())
        return;
    m_reading = true;
    setPlainText(text);
    m_reading = false;
}

bool Tx11dbMemo::beginChange()
{
    // Without a data source there is nothing to put into edit state, and the box takes text like a
    // plain editor.
    if (!m_link.dataSource())
        return true;
    if (m_link.editing() && m_link.canModify())
        return true;
    bool ok = false;
    // If the edit throws, ok keeps its false and the change is refused.
    guarded([&] { ok = m_link.edit(); });
    return ok;
}

void Tx11dbMemo::textEdited()
{
    if (m_link.dataSource() && !m_link.editing()) {
        // Changed by a road that did not start the edit first: the edit state re-reads the record,
        // so the box's text and caret are held across it and put back.
        const QString typed = toPlainText();
        const int caret = textCursor().position();
        const bool ok = beginChange();
        if (toPlainText() != typed) {
            m_reading = true;
            setPlainText(typed);
            QTextCursor c = textCursor();
            c.setPosition(std::min(caret, int(typed.size())));
            setTextCursor(c);
            m_reading = false;
        }
        if (!ok) {
            // The field may not change: the record's text comes back.
            m_link.reset();
            return;
        }
    }
    // Marked last, because the notices raised while the edit starts run through dataChange, which
    // clears the mark.
    m_link.modified();
}

void Tx11dbMemo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc belongs to the window (cancel, close): the typed text goes back.
        if (m_link.isModified())
            m_link.reset();
        event->ignore();
        return;
    }
    // Keys that change no text skip the edit state: Ctrl+C yields a control character and arrow
    // keys yield no text, so both go straight to the editor, while "a" or Enter must first win
    // beginChange.
    const QString t = event->text();
    const bool typed = !t.isEmpty() && (t.at(0).isPrint() || t.at(0) == QLatin1Char('\r') || t.at(0) == QLatin1Char('\n'))
                       && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const bool erases = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
                        || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)
                        || event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)
                        || event->matches(QKeySequence::DeleteEndOfWord) || event->matches(QKeySequence::DeleteStartOfWord);
    if ((typed || erases) && (isReadOnly() || !beginChange())) {
        QApplication::beep();
        // Accepting the refused key keeps it from travelling on to the parent widget.
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void Tx11dbMemo::inputMethodEvent(QInputMethodEvent* event)
{
    // Text still being composed passes through; the edit state is asked for when the input method
    // commits some.
    if (!event->commitString().isEmpty() && (isReadOnly() || !beginChange())) {
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void Tx11dbMemo::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly() || !beginChange())
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void Tx11dbMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    // A write that fails leaves the value pending and the typed text in the box.
    if (m_link.isModified())
        guarded([this] { m_link.updateRecord(); });
}
