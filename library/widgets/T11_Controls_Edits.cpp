/*
 * Handles keyboard data entry in line edits and in an editable combo box whose items carry hidden
 * values. Typed characters are filtered first, and the text is checked again when the focus
 * leaves, since pasted text passes the filter. The edits store no number or date of their own:
 * their typed getters parse the current text. The combo links an item to its value by position
 * alone, so the item lists and the value list must stay aligned. Focus corrections wait for the
 * event loop.
 */
#include "T11_Controls_Edits.h"

#include "T11.h"
#include "T11_Guard.h"
#include "T11_Messages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace T11_Controls_Edits_detail {

const QString dateFormat = QStringLiteral("dd/MM/yyyy");
const QString dateTimeFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");

bool plainKey(const QKeyEvent* e)
{
    return !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

bool isEnter(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// Leaving for another control of the window, not for a menu or another window.
bool realExit(const QFocusEvent* e)
{
    return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

}  // namespace T11_Controls_Edits_detail

bool DataEntryAccepts(TxDataEntry entry, const QString& currentText, QChar ch)
{
    switch (entry) {
    case DeAnything:
        return true;
    case DeInteger:
        // isDigit() also accepts the digits of other scripts, such as Arabic-Indic ones; the limit
        // of 128 leaves only 0 to 9.
        if (ch.isDigit() && ch.unicode() < 128)
            return true;
        return ch == QLatin1Char('-') && currentText.isEmpty();
    case DeFloat:
        if (ch.isDigit() && ch.unicode() < 128)
            return true;
        if (ch == QLatin1Char('-'))
            return currentText.isEmpty();
        // With "1.5" in the edit a second point is refused. An exponent cannot be typed either,
        // though DataEntryTextValid() accepts a pasted "1e5".
        if (ch == QLatin1Char('.'))
            return !currentText.contains(QLatin1Char('.'));
        return false;
    }
    return false;
}

bool DataEntryTextValid(TxDataEntry entry, const QString& text)
{
    // A lone "-" passes the typing filter but is no number, so this check is what stops it.
    const QString t = text.trimmed();
    if (t.isEmpty() || entry == DeAnything)
        return true;
    bool ok = false;
    if (entry == DeInteger)
        t.toLongLong(&ok);
    else
        QLocale::c().toDouble(t, &ok);
    return ok;
}

int FixedSizeWidth(int fixedSize)
{
    // Size 1 gives 101, size 3 gives 101 + 104 × 2 = 309 and size 6 gives 621. Callers take 0 as a
    // request to lift the limits.
    return fixedSize >= 1 && fixedSize <= 6 ? 101 + 104 * (fixedSize - 1) : 0;
}

// ---------------------------------------------------------------------------------------------------
// Tx11Edit

Tx11Edit::Tx11Edit(QWidget* parent)
    : QLineEdit(parent)
{
    m_colorEnabled = FromTColor(0xFFFFFF);
    m_colorDisabled = FromTColor(0xF0F0F0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyColors();
    set_FixedSize(1);
}

void Tx11Edit::applyColors()
{
    // The palette gives the enabled and the disabled colour at once; no setter has to follow setEnabled.
    QPalette pal = palette();
    pal.setColor(QPalette::Active, QPalette::Base, m_colorEnabled);
    pal.setColor(QPalette::Inactive, QPalette::Base, m_colorEnabled);
    pal.setColor(QPalette::Disabled, QPalette::Base, m_colorDisabled);
    setPalette(pal);
}

void Tx11Edit::set_ColorEnabled(const QColor& color)
{
    m_colorEnabled = color;
    applyColors();
}

void Tx11Edit::set_ColorDisabled(const QColor& color)
{
    m_colorDisabled = color;
    applyColors();
}

void Tx11Edit::set_FixedSize(int n)
{
    m_fixedSize = n;
    if (const int w = FixedSizeWidth(n))
        setFixedWidth(w);
    else {
        // setFixedWidth() sets both the minimum and the maximum, so both must be released to free
        // the width again.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

qint64 Tx11Edit::AsInteger() const
{
    bool ok = false;
    const qint64 v = text().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

void Tx11Edit::set_AsInteger(qint64 value)
{
    setText(QString::number(value));
}

double Tx11Edit::AsFloat() const
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text().trimmed(), &ok);
    return ok ? v : 0.0;
}

void Tx11Edit::set_AsFloat(double value)
{
    // Fifteen digits hide binary rounding: 0.1 + 0.2 is written as 0.3. Large values may come out
    // with an exponent, which AsFloat() reads back.
    setText(QLocale::c().toString(value, 'g', 15));
}

QDate Tx11Edit::AsDate() const
{
    return QDate::fromString(text().trimmed(), T11_Controls_Edits_detail::dateFormat);
}

void Tx11Edit::set_AsDate(const QDate& value)
{
    setText(value.isValid() ? value.toString(T11_Controls_Edits_detail::dateFormat) : QString());
}

QDateTime Tx11Edit::AsDateTime() const
{
    const QString t = text().trimmed();
    QDateTime dt = QDateTime::fromString(t, T11_Controls_Edits_detail::dateTimeFormat);
    // A text without a time fails the full format and is tried as a date alone: "07/03/2024"
    // becomes that day at 00:00:00.
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t, T11_Controls_Edits_detail::dateFormat);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

void Tx11Edit::set_AsDateTime(const QDateTime& value)
{
    setText(value.isValid() ? value.toString(T11_Controls_Edits_detail::dateTimeFormat) : QString());
}

void Tx11Edit::keyPressEvent(QKeyEvent* event)
{
    using namespace T11_Controls_Edits_detail;
    if (plainKey(event) && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        focusNextPrevChild(event->key() == Qt::Key_Down);
        event->accept();
        return;
    }
    if (isEnter(event)) {
        // Enter does not reach QLineEdit, so returnPressed is not emitted, and accepting the event
        // keeps it from a dialog's default button.
        if (window()->isVisible())
            focusNextPrevChild(true);
        event->accept();
        return;
    }
    const QString t = event->text();
    // Only single printable characters are filtered. Backspace, shortcuts such as paste, and AltGr
    // combinations reported as Ctrl+Alt go straight to QLineEdit; what they leave behind is
    // checked in focusOutEvent().
    if (t.size() == 1 && t.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (!DataEntryAccepts(m_dataEntry, text(), t.at(0))) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void Tx11Edit::focusOutEvent(QFocusEvent* event)
{
    // The base class goes first because it emits editingFinished, whose handlers may still correct
    // the text; the test below sees the result.
    QLineEdit::focusOutEvent(event);
    if (!T11_Controls_Edits_detail::realExit(event) || DataEntryTextValid(m_dataEntry, text()))
        return;
    // Taking the focus back and opening a modal box inside a focus change confuses the focus chain:
    // both wait for the event loop.
    QPointer<Tx11Edit> self(this);
    QTimer::singleShot(0, this, [self] {
        // The text is tested again because it may have changed since the timer was started; a text
        // that is valid by now brings no message.
        if (!self || DataEntryTextValid(self->m_dataEntry, self->text()))
            return;
        self->setFocus(Qt::OtherFocusReason);
        guarded([] { ShowError(BiText(QStringLiteral("الرقم غير صحيح."), QStringLiteral("Incorrect number."))); });
    });
}

// ---------------------------------------------------------------------------------------------------
// TxEditInnerButton

void TxEditInnerButton::SetUp()
{
    setObjectName(QStringLiteral("Button"));
    setText(QStringLiteral("..."));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedWidth(18);
}

void TxEditInnerButton::PlaceIn(QLineEdit* Edit)
{
    // The width comes from SetUp(), which must run first. In an edit 101 wide the 18-wide button
    // starts at 83 (or at 0 from right to left), and the text margin on its side is 20. These are
    // fixed coordinates, so a change of size or direction needs another call.
    const int bw = width();
    const QRect r = Edit->rect();
    if (Edit->isRightToLeft()) {
        setGeometry(0, 0, bw, r.height());
        Edit->setTextMargins(bw + 2, 0, 0, 0);
    } else {
        setGeometry(r.width() - bw, 0, bw, r.height());
        Edit->setTextMargins(0, 0, bw + 2, 0);
    }
}

// ---------------------------------------------------------------------------------------------------
// Tx11EditButton

Tx11EditButton::Tx11EditButton(QWidget* parent)
    : Tx11Edit(parent)
    , m_button(new TxEditInnerButton(this))
{
    m_button->SetUp();
    connect(m_button, &QAbstractButton::clicked, this, guardedSlot([this] { DoButtonClick(); }));
    m_button->PlaceIn(this);
}

void Tx11EditButton::DoButtonClick()
{
    // The handler runs before the signal, and the focus moves last. A handler that throws ends the
    // method, so neither the signal nor the focus change follows.
    if (!isEnabled())
        return;
    if (OnButtonClick)
        OnButtonClick(this);
    emit buttonClicked();
    setFocus(Qt::OtherFocusReason);
}

void Tx11EditButton::resizeEvent(QResizeEvent* event)
{
    Tx11Edit::resizeEvent(event);
    m_button->PlaceIn(this);
}

void Tx11EditButton::changeEvent(QEvent* event)
{
    Tx11Edit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        m_button->PlaceIn(this);
}

// ---------------------------------------------------------------------------------------------------
// Lookup list and combo

QString TxLookupList::dataFor(const QStringList& shownItems, const QString& text) const
{
    if (values.isEmpty())
        return QString();
    for (int i = 0; i < shownItems.size(); ++i) {
        // The position of the matching text picks the value: with items "Yes", "No" and values
        // "1", "0", the text "no" gives "0". Of two equal texts the first counts, and value()
        // returns an empty string when the value list is shorter.
        if (shownItems.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return values.value(i);
    }
    return QString();
}

int TxLookupList::indexOfValue(const QString& value) const
{
    for (int i = 0; i < values.size(); ++i) {
        if (values.at(i).compare(value, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Tx11CustomLookupCombo::Tx11CustomLookupCombo(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    // Enter must not add typed text as an item, as an added item would have no value at its
    // position.
    setInsertPolicy(QComboBox::NoInsert);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, FromTColor(0xF0FFFF));
    setPalette(pal);
    set_FixedSize(1);
}

void Tx11CustomLookupCombo::showItems(const QStringList& items)
{
    // Listeners to the combo's signals must not take a refill for a choice by the user.
    const QSignalBlocker block(this);
    QComboBox::clear();
    addItems(items);
    setCurrentIndex(-1);
    clearEditText();
}

QString Tx11CustomLookupCombo::Data() const
{
    // The lookup goes by the visible text and not by the current index, so a typed item name
    // counts like a picked one.
    QStringList shown;
    shown.reserve(count());
    for (int i = 0; i < count(); ++i)
        shown << itemText(i);
    return m_lists.dataFor(shown, currentText());
}

void Tx11CustomLookupCombo::set_Data(const QString& value)
{
    const int index = m_lists.indexOfValue(value);
    if (index >= 0 && index < count()) {
        setCurrentIndex(index);
        setEditText(itemText(index));
    } else {
        setCurrentIndex(-1);
        clearEditText();
    }
}

void Tx11CustomLookupCombo::set_Items_a(const QStringList& items)
{
    m_lists.itemsA = items;
    if (isRightToLeft())
        showItems(items);
}

void Tx11CustomLookupCombo::set_Items_e(const QStringList& items)
{
    m_lists.itemsE = items;
    if (!isRightToLeft())
        showItems(items);
}

void Tx11CustomLookupCombo::set_Values(const QStringList& values)
{
    m_lists.values = values;
}

void Tx11CustomLookupCombo::set_Lists(const QStringList& itemsA, const QStringList& itemsE, const QStringList& values)
{
    m_lists = TxLookupList{itemsA, itemsE, values};
    showItems(m_lists.items(isRightToLeft()));
}

void Tx11CustomLookupCombo::set_FixedSize(int n)
{
    m_fixedSize = n;
    if (const int w = FixedSizeWidth(n))
        setFixedWidth(w);
    else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void Tx11CustomLookupCombo::Clear()
{
    // Signals are not blocked here, unlike in showItems(), so listeners hear of the change. A
    // later change of direction shows the kept texts again, but Data() stays empty until new
    // values are set.
    QComboBox::clear();
    clearEditText();
    m_lists.values.clear();
}

void Tx11CustomLookupCombo::Undo()
{
    if (m_oldText.trimmed().isEmpty()) {
        setCurrentIndex(-1);
        clearEditText();
    } else {
        // Restoring the text is enough to restore the value, because Data() works from the text.
        setEditText(m_oldText);
    }
    hidePopup();
}

bool Tx11CustomLookupCombo::textIsItem() const
{
    return findText(currentText(), Qt::MatchFixedString) >= 0;
}

void Tx11CustomLookupCombo::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    // The same value stays selected in the other language.
    const QString data = Data();
    // Data() was read while the old language's items were still in the box; after the refill the
    // value is found again by its position.
    showItems(m_lists.items(isRightToLeft()));
    set_Data(data);
}

void Tx11CustomLookupCombo::keyPressEvent(QKeyEvent* event)
{
    using namespace T11_Controls_Edits_detail;
    const bool plain = plainKey(event);
    switch (event->key()) {
    case Qt::Key_Backspace:
        clearEditText();
        setCurrentIndex(-1);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        focusNextPrevChild(true);
        event->accept();
        return;
    case Qt::Key_Escape:
        if (plain) {
            Undo();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Delete:
        clearEditText();
        setCurrentIndex(-1);
        event->accept();
        return;
    case Qt::Key_Space:
        if (plain) {
            // A plain Space opens the list, so it cannot be typed; Shift+Space reaches the base
            // class and can.
            showPopup();
            event->accept();
            return;
        }
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (plain) {
            focusNextPrevChild(event->key() == Qt::Key_Down);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}

void Tx11CustomLookupCombo::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // Closing the list gives the focus back with PopupFocusReason. Storing the text then would
    // make Undo() return to the choice just made.
    if (event->reason() != Qt::PopupFocusReason)
        m_oldText = currentText();
}

void Tx11CustomLookupCombo::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    if (!T11_Controls_Edits_detail::realExit(event) || !m_limitToList)
        return;
    if (currentText().trimmed().isEmpty() || textIsItem())
        return;
    QApplication::beep();
    QPointer<Tx11CustomLookupCombo> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->textIsItem() && !self->currentText().trimmed().isEmpty())
            self->setFocus(Qt::OtherFocusReason);
    });
}
