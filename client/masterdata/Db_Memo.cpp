/*
 * Ties a multi-line text box to one field through a data link: the link's callbacks load the field
 * into the box and write the box back to it. The key, paste and focus handlers around them ask for
 * edit state before text changes and hand typed text over when the box is left.
 */
#include "Db_Memo.h"

#include "Field.h"
#include "T11_Guard.h"

#include <QApplication>
#include <QKeyEvent>

TdbMemo::TdbMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    RegisterClientDataSetProbe();
    setTabChangesFocus(true);
    m_link.onDataChange = [this] { readField(); };
    m_link.onActiveChange = [this] { readField(); };
    m_link.onUpdateData = [this] {
        if (Field* f = m_link.field())
            f->setAsString(toPlainText());
    };
    m_link.onFocusControl = [this] {
        if (isVisible() && isEnabled())
            setFocus(Qt::OtherFocusReason);
    };
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_reading)
            m_link.modified();
    });
}

void TdbMemo::readField()
{
    Field* f = m_link.field();
    const QString text = f ? f->asString() : QString();
    // Setting equal text again would still reset the cursor and the undo history.
    if (text == toPlainText())
        return;
    // setPlainText emits textChanged before it returns; without the flag a load would mark the
    // link as modified.
    m_reading = true;
    setPlainText(text);
    m_reading = false;
}

bool TdbMemo::beginChange()
{
    // With no data source the memo is a plain edit, and changes need no permission.
    if (!m_link.dataSource())
        return true;
    if (m_link.editing() && m_link.canModify())
        return true;
    bool ok = false;
    // ok turns true only through edit(); a throw leaves it false and the change is refused.
    guarded([&] { ok = m_link.edit(); });
    return ok;
}

void TdbMemo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc belongs to the window (cancel, close): the typed text goes back.
        if (m_link.isModified())
            m_link.reset();
        event->ignore();
        return;
    }
    const QString t = event->text();
    // Enter arrives as a carriage return, which is not printable, so it is named. Ctrl and Alt
    // combinations do not count as typing, so copying needs no edit state.
    const bool typed = !t.isEmpty() && (t.at(0).isPrint() || t.at(0) == QLatin1Char('\r'))
                       && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const bool erases = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
                        || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste);
    if ((typed || erases) && (isReadOnly() || !beginChange())) {
        QApplication::beep();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TdbMemo::insertFromMimeData(const QMimeData* source)
{
    if (!beginChange())
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void TdbMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (m_link.isModified())
        guarded([this] { m_link.updateRecord(); });
}
