#include "Rep_DateBox.h"

#include "Common_Types_Routines.h"
#include "Errors.h"
#include "T11_Dates.h"

#include "DataTypes.h"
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
#include <QTimer>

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

void TRepDateBox::focusOutEvent(QFocusEvent* event)
{
    Tx11EditButton::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason || IsEmpty())
        return;
    try {
        RepBoxTextToDate(text());
    } catch (const EConvertError&) {
        // The box waits for the event loop to take the focus back and say why (a modal box inside a
        // focus change confuses the focus chain).
        QPointer<TRepDateBox> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            self->setFocus(Qt::OtherFocusReason);
            guarded([] { ShowError(InvalidDateText(u'/', false)); });
        });
    }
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
