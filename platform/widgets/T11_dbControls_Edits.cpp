#include "T11_dbControls_Edits.h"

#include "Amount_Decimals.h"
#include "T11.h"
#include "T11_After_Click.h"
#include "Currency.h"
#include "T11_Guard.h"
#include "T11_dbControls_Fields.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace T11_dbControls_Edits_detail {

bool noModifiers(const QKeyEvent* e)
{
    return !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

// Leaving for another control of the window, not for a menu or another window.
bool leavesForControl(const QFocusEvent* e)
{
    return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

// Keys by which a line edit changes its text without typing a character.
bool changesText(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete)
        return true;
    return e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo)
           || e->matches(QKeySequence::Redo) || e->matches(QKeySequence::DeleteEndOfWord)
           || e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfLine)
           || e->matches(QKeySequence::DeleteCompleteLine);
}

QString fieldText(const Field* f, bool forEditing)
{
    if (!f)
        return QString();
    try {
        // An amount is edited with the amount decimals too ("1234.50"), unless
        // it holds more (the exact value, so that editing changes nothing).
        if (forEditing && f->dataType() == DataType::Currency && f->decimals() != 0 && !f->isNull()
            && Amounts::HasAmountDecimals(f->asCurrency()))
            return Amounts::AmountText(f->asCurrency(), false);
        return forEditing ? f->text() : f->displayText();
    } catch (...) {
        // A calculated value whose handler fails shows empty.
        return QString();
    }
}

}  // namespace T11_dbControls_Edits_detail

// ---------------------------------------------------------------------------------------------------
// Tx11dbText

Tx11dbText::Tx11dbText(QWidget* parent)
    : Tx11CustomLabel(parent)
{
    RegisterClientDataSetProbe();
    set_AutoSize(false);
    set_ShowAccelChar(false);
    setTextFormat(Qt::PlainText);
    m_link.onDataChange = [this] {
        setText(GetLabelText());
        update();
    };
}

void Tx11dbText::set_DataSource(DataSource* source) { m_link.setDataSource(source); }

void Tx11dbText::set_DataField(const QString& name) { m_link.setFieldName(name); }

void Tx11dbText::set_DataField_a(const QString& name)
{
    m_fieldA = name;
    if (isRightToLeft())
        set_DataField(name);
}

void Tx11dbText::set_DataField_e(const QString& name)
{
    m_fieldE = name;
    if (!isRightToLeft())
        set_DataField(name);
}

void Tx11dbText::set_DataFields(const QString& nameA, const QString& nameE)
{
    m_fieldA = nameA;
    m_fieldE = nameE;
    set_DataField(isRightToLeft() ? nameA : nameE);
}

QString Tx11dbText::GetLabelText() const
{
    return T11_dbControls_Edits_detail::fieldText(m_link.field(), false);
}

void Tx11dbText::changeEvent(QEvent* event)
{
    Tx11CustomLabel::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    const QString& name = isRightToLeft() ? m_fieldA : m_fieldE;
    if (!name.trimmed().isEmpty())
        set_DataField(name);
}

// ---------------------------------------------------------------------------------------------------
// Tx11dbEdit

Tx11dbEdit::Tx11dbEdit(QWidget* parent)
    : Tx11Edit(parent)
{
    RegisterClientDataSetProbe();
    m_link.onDataChange = [this] { readField(); };
    m_link.onUpdateData = [this] { writeField(); };
    m_link.onFocusControl = [this] {
        if (isVisible() && isEnabled())
            setFocus(Qt::OtherFocusReason);
    };
    // Text changed by other means than a key (the context menu's paste, a drop) starts the change too.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_reading || NumberGuard()->refusedLastChange())
            return;
        if (m_link.editing() && m_link.canModify())
            m_link.modified();
        else if (beginChange())
            m_link.modified();
        else
            readField();
    });
    // What a refusal brings back is the field's value: what is stored, not a piece of what was typed.
    NumberGuard()->setPreviousValue([this] { return T11_dbControls_Edits_detail::fieldText(m_link.field(), true); });
    // A refused value must not slip through a save: the box's write (before every post) refuses it while
    // the refusal shows.
    connect(NumberGuard(), &TxNumberGuard::refused, this, [this] {
        if (!m_reading && m_link.editing() && m_link.canModify())
            m_link.modified();
    });
}

void Tx11dbEdit::set_DataSource(DataSource* source) { m_link.setDataSource(source); }

TxNumberRule NumberRuleOfField(const Field* f)
{
    if (!f || !f->takesNumberText())
        return {};
    switch (f->dataType()) {
    case DataType::SmallInt: return {TxNumberRule::Whole, 0, 32767};
    case DataType::Integer: return {TxNumberRule::Whole, 0, std::numeric_limits<int>::max()};
    case DataType::LargeInt: return {TxNumberRule::Whole, 0, std::numeric_limits<qint64>::max() / 10};
    // An amount is typed with the amount decimals (Amount_Decimals, the rule
    // of every figure shown and printed); its whole part stays below what the
    // server takes from a workstation, which also leaves room for the sums and
    // products the windows make of it.
    case DataType::Currency:
        if (f->decimals() == 0)
            return {TxNumberRule::Whole, 0, Currency::ArgumentLimitUnits - 1};
        return {TxNumberRule::Amount,
                f->decimals() > 0 ? std::min(f->decimals(), Amounts::AmountDecimals()) : Amounts::AmountDecimals(),
                Currency::ArgumentLimitUnits - 1};
    case DataType::Float: return {TxNumberRule::Decimal, 10, 0};
    default: return {};
    }
}

TxNumberRule Tx11dbEdit::NumberRule() const
{
    const TxNumberRule byField = NumberRuleOfField(m_link.field());
    return byField.kind != TxNumberRule::None ? byField : Tx11Edit::NumberRule();
}

void Tx11dbEdit::set_DataField(const QString& name) { m_link.setFieldName(name); }

void Tx11dbEdit::set_Readonly(bool on)
{
    m_link.setReadOnly(on);
    setReadOnly(on);
}

void Tx11dbEdit::readField()
{
    Field* f = m_link.field();
    m_reading = true;
    const bool forEditing = hasFocus() && m_link.canModify();
    // Setting the limit sets the text again (and loses the selection): only when it changes.
    const int limit = f && dataset::isTextType(f->dataType()) && f->size() > 0 ? f->size() : 32767;
    if (maxLength() != limit)
        setMaxLength(limit);
    const QString t = T11_dbControls_Edits_detail::fieldText(f, forEditing);
    if (t != text())
        setText(t);
    setModified(false);
    NumberGuard()->reset();
    m_reading = false;
}

void Tx11dbEdit::writeField()
{
    // A post that fails here reports the error itself; the write on leaving must not show it again.
    m_pendingError.clear();
    if (Field* f = m_link.field()) {
        // A number is written only as the clerk meant it: a text the box would not take is refused, and so
        // is the value the box went back to after a refusal that still shows.
        QString refusal = NumberGuard()->refusal();
        if (refusal.isEmpty())
            refusal = NumberTextRefusal(NumberRule(), text(), false);
        if (!refusal.isEmpty())
            throw EConvertError(refusal);
        f->setText(text());
    }
}

bool Tx11dbEdit::SelectsAllOnClick() const
{
    // A date and an amount are typed whole: an amount box shows its value with its decimals ("0.00"),
    // and digits typed after them were no amount at all.
    const Field* f = m_link.field();
    return Tx11Edit::SelectsAllOnClick() || qobject_cast<const Tx11DateField*>(f) != nullptr
           || (f && f->dataType() == DataType::Currency);
}

bool Tx11dbEdit::beginChange()
{
    bool ok = false;
    guarded([&] { ok = m_link.edit(); });
    return ok;
}

void Tx11dbEdit::keyPressEvent(QKeyEvent* event)
{
    using namespace T11_dbControls_Edits_detail;
    if (event->key() == Qt::Key_Escape && noModifiers(event)) {
        // Undo: the field's value comes back.
        m_link.reset();
        selectAll();
        event->accept();
        return;
    }
    const QString t = event->text();
    const bool typed = t.size() == 1 && t.at(0).isPrint()
                       && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (typed || changesText(event)) {
        if (isReadOnly()) {
            event->accept();
            return;
        }
        if (typed && m_link.field() && !m_link.field()->isValidChar(t.at(0))) {
            // A number box says why (a point in a whole number, a letter in an amount); others beep.
            const QString reason = NumberKeyRefusal(NumberRule(), text(), t);
            if (reason.isEmpty())
                QApplication::beep();
            else
                NumberGuard()->refuse(reason);
            event->accept();
            return;
        }
        if (m_link.dataSource() && !(m_link.editing() && m_link.canModify()) && !beginChange()) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    Tx11Edit::keyPressEvent(event);
}

void Tx11dbEdit::focusInEvent(QFocusEvent* event)
{
    Tx11Edit::focusInEvent(event);
    // The edit form of the value (a number without its picture) while the edit has the focus.
    if (!m_link.isModified()) {
        const bool selected = hasSelectedText() && selectedText() == text();
        readField();
        if (selected)
            selectAll();
    }
}

void Tx11dbEdit::focusOutEvent(QFocusEvent* event)
{
    Tx11Edit::focusOutEvent(event);
    if (!T11_dbControls_Edits_detail::leavesForControl(event))
        return;
    if (!m_link.isModified()) {
        readField();
        return;
    }
    try {
        m_link.updateRecord();
        readField();
        return;
    } catch (const EAbort&) {
        m_pendingError.clear();
    } catch (const Exception& e) {
        m_pendingError = e.message();
    } catch (const std::exception& e) {
        m_pendingError = QString::fromUtf8(e.what());
    }
    // The field refused the text: the edit takes the focus back and keeps the text. The box waits for
    // the event loop (a modal box inside a focus change confuses the focus chain) and for the end of a
    // click that took the focus (Cancel drops the text); a post that failed on the same text in the
    // meantime has shown the error already.
    QPointer<Tx11dbEdit> self(this);
    RunAfterClick(this, [self] {
        if (!self || !self->m_link.isModified())
            return;
        self->setFocus(Qt::OtherFocusReason);
        const QString message = self->m_pendingError;
        self->m_pendingError.clear();
        if (!message.isEmpty())
            guarded([&] { ShowError(message); });
    });
}

// ---------------------------------------------------------------------------------------------------
// Tx11dbEditButton

Tx11dbEditButton::Tx11dbEditButton(QWidget* parent)
    : Tx11dbEdit(parent)
    , m_button(new TxEditInnerButton(this, [this] { DoButtonClick(); }))
{
}

void Tx11dbEditButton::DoButtonClick()
{
    m_button->Run([this] {
        if (OnButtonClick)
            OnButtonClick(this);
        emit buttonClicked();
    });
}
