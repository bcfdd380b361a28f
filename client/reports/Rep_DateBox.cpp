#include "Rep_DateBox.h"

#include "Common_Types_Routines.h"
#include "Errors.h"
#include "T11_Dates.h"

#include "DataTypes.h"
#include "T11_After_Click.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_dbControls_Fields.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QRegularExpression>
#include <QScopedValueRollback>

TRepDateBox::TRepDateBox(const QString& AllowedTyped, TypedDates Typed, QWidget* parent)
    : Tx11EditButton(parent)
    , m_allowed(AllowedTyped)
    , m_typed(Typed)
{
    set_SelectAllOnClick(true);
    if (m_typed == TypedDates::Picked) {
        // What is not typed is not pasted or dropped either.
        setAcceptDrops(false);
        setContextMenuPolicy(Qt::NoContextMenu);
    }
}

void TRepDateBox::inputMethodEvent(QInputMethodEvent* event)
{
    if (m_typed == TypedDates::Picked) {
        const QString typed = event->commitString();
        for (const QChar c : typed)
            if (!m_allowed.contains(c)) {
                event->accept();
                return;
            }
    }
    Tx11EditButton::inputMethodEvent(event);
}

void TRepDateBox::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Space:
            DoButtonClick();
            event->accept();
            return;
        case Qt::Key_Delete:
            clear();
            event->accept();
            return;
        case Qt::Key_Backspace:
            if (m_typed == TypedDates::Picked) {
                clear();
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    if (m_typed == TypedDates::Picked
        && (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo)
            || event->matches(QKeySequence::Redo) || event->matches(QKeySequence::DeleteEndOfWord)
            || event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfLine))) {
        event->accept();
        return;
    }
    const QString typed = event->text();
    if (m_typed == TypedDates::Picked && !typed.isEmpty() && typed.at(0).isPrint()
        && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        for (const QChar c : typed)
            if (!m_allowed.contains(c)) {
                event->accept();
                return;
            }
    }
    if (!typed.isEmpty() && typed.at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        for (const QChar c : typed)
            if (!m_allowed.contains(c) && !dataset::isNumberDigit(c) && !QStringLiteral("/-.\u066B").contains(c)) {
                event->accept();
                return;
            }
    }
    Tx11EditButton::keyPressEvent(event);
}

namespace Rep_DateBox {

// A box taking the focus back to say why: the box it takes it from says nothing now (two boxes without a
// date would take it from each other without end).
bool takingBack = false;

} // namespace Rep_DateBox

bool TRepDateBox::holdsNoDate() const
{
    if (IsEmpty())
        return false;
    try {
        RepBoxTextToDate(text());
    } catch (const EConvertError&) {
        return true;
    }
    return false;
}

void TRepDateBox::Check()
{
    m_refusalPending = false;
    if (!holdsNoDate())
        return;
    {
        const QScopedValueRollback<bool> back(Rep_DateBox::takingBack, true);
        setFocus(Qt::OtherFocusReason);
    }
    ShowErrorAndAbort(InvalidDateText(u'/', false));
}

void TRepDateBox::focusOutEvent(QFocusEvent* event)
{
    Tx11EditButton::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason
        || Rep_DateBox::takingBack || !holdsNoDate())
        return;
    // The box says why and takes the focus back once the click that left it is over (a modal box inside a
    // focus change confuses the focus chain, and one opened between a button's press and release swallows
    // the release): OK's own check says it instead, and a clerk already back in the box typing is not
    // interrupted.
    m_refusalPending = true;
    QPointer<TRepDateBox> self(this);
    RunAfterClick(this, [self] {
        if (!self || !self->m_refusalPending || self->hasFocus() || !self->holdsNoDate()) {
            if (self)
                self->m_refusalPending = false;
            return;
        }
        self->m_refusalPending = false;
        const QScopedValueRollback<bool> back(Rep_DateBox::takingBack, true);
        self->setFocus(Qt::OtherFocusReason);
        guarded([] { ShowError(InvalidDateText(u'/', false)); });
    });
}

int RepBoxTextToDate(const QString& Text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})\\s*[/.\\-]\\s*(\\d{1,2})\\s*[/.\\-]\\s*(\\d{4})\\s*$"));
    const QRegularExpressionMatch m = re.match(Tx11DateField::latinDateText(Text));
    const QDate d = m.hasMatch() ? QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()) : QDate();
    if (!d.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(Text));
    return DateToInt(d);
}

QString RepTodayShortText()
{
    return QDate::currentDate().toString(FormatSettings().ShortDateFormat);
}
