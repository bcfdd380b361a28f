/*
 * Provides keyboard-driven entry boxes: a line edit for text, numbers and dates, a time box, an
 * edit with a button inside it, and a lookup combo. A key typed into the line edit is screened by
 * DataEntryAccepts before it is inserted; what gets in, by key or by paste, is judged again as a
 * whole by TxNumberGuard through NumberTextRefusal, and leaving the box applies the strict form of
 * the same test. A refusal restores the earlier value, marks the box and blocks further typing
 * until the user starts again. The time box keeps its own typed digits and follows the same
 * pattern. Focus corrections wait for the event loop.
 */
#include "T11_Controls_Edits.h"

#include "T11.h"
#include "T11_Guard.h"
#include "T11_Messages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

#include "DataTypes.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace T11_Controls_Edits_detail {

const QString dateFormat = QStringLiteral("dd/MM/yyyy");
const QString dateTimeFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");

// The keypad flag is not tested, so an arrow key on the keypad counts as plain too.
bool plainKey(const QKeyEvent* e)
{
    return !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

// Qt reports the main key as Return and the one on the keypad as Enter.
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

// Judges one character against the text already there, without regard to the caret: a minus sign
// is taken only while the box is empty. A thousands separator is not accepted as a key.
bool DataEntryAccepts(TxDataEntry entry, const QString& currentText, QChar ch)
{
    const bool point = ch == QLatin1Char('.') || ch == QChar(0x066B);
    switch (entry) {
    case DeAnything:
        return true;
    case DeInteger:
        if (dataset::isNumberDigit(ch))
            return true;
        return ch == QLatin1Char('-') && currentText.isEmpty();
    case DeFloat:
        if (dataset::isNumberDigit(ch))
            return true;
        if (ch == QLatin1Char('-'))
            return currentText.isEmpty();
        // One decimal point only: with "3.1" in the box a further point is refused. The text is
        // normalised first, so the search is for '.' alone.
        if (point)
            return !dataset::normalizeNumberText(currentText).contains(QLatin1Char('.'));
        return false;
    }
    return false;
}

// The strict test for a finished entry: an empty box passes, a lone "-" does not.
bool DataEntryTextValid(TxDataEntry entry, const QString& text)
{
    return NumberTextRefusal(NumberRuleOf(entry), text, false).isEmpty();
}

TxNumberRule NumberRuleOf(TxDataEntry entry)
{
    switch (entry) {
    // A tenth of the qint64 range, so whatever passes this rule can be read by toLongLong in
    // AsInteger without overflow.
    case DeInteger: return {TxNumberRule::Whole, 0, std::numeric_limits<qint64>::max() / 10};
    // Ten decimals at most; the 0 for the largest value switches that check off.
    case DeFloat: return {TxNumberRule::Decimal, 10, 0};
    default: return {};
    }
}

// Returns a blank string when the text fits the rule, otherwise the reason in both languages. With
// partial set, beginnings that can still become a number pass too: "-", "." or "1,5" on its way to
// "1,500".
QString NumberTextRefusal(const TxNumberRule& rule, const QString& text, bool partial)
{
    if (rule.kind == TxNumberRule::None)
        return QString();
    const QString t = dataset::normalizeNumberText(text);
    if (t.isEmpty())
        return QString();
    const auto notANumber = [&] {
        return BiText(QStringLiteral("\"%1\" ليس رقماً.").arg(text.trimmed()),
                      QStringLiteral("\"%1\" is not a number.").arg(text.trimmed()));
    };
    // A thousands separator stands after a digit and before a group of three ("1,000"; "1,5" is no
    // number a clerk means); while typing, the last group may still be short.
    {
        // Separators are checked in the raw text because the digit loop further down works on the
        // normalised text and knows none.
        const QString raw = text.trimmed();
        int group = -1;  // digits since the last separator; -1: none seen yet
        bool digitBefore = false;
        // Runs one step past the end with a blank in place of a character, so that the last group
        // is closed and checked like the others. For "1,5" the comma sets group to 0, the 5 makes
        // it 1, and the extra step finds it short.
        for (qsizetype k = 0; k <= raw.size(); ++k) {
            const QChar c = k < raw.size() ? raw[k] : QChar(u' ');
            const bool separator = c == u',' || c == QChar(0x066C);
            if (dataset::isNumberDigit(c)) {
                digitBefore = true;
                if (group >= 0)
                    ++group;
                continue;
            }
            const bool groupEnds = separator || k == raw.size() || c == u'.' || c == QChar(0x066B);
            // Too long a group is refused even while typing, since more keys cannot mend it:
            // "1,0000" counts 4. A short one passes only at the very end of a partial text, so
            // "1,5," is refused at its second comma.
            if (groupEnds && group >= 0 && (group > 3 || (group < 3 && !(partial && k == raw.size()))))
                return BiText(QStringLiteral("فاصل الآلاف يتبعه ثلاثة أرقام (1,000)."),
                              QStringLiteral("A thousands separator is followed by three digits (1,000)."));
            if (separator) {
                if (!digitBefore)
                    return notANumber();
                group = 0;
            } else if (c == u'.' || c == QChar(0x066B)) {
                // Grouping concerns the whole part only, so the scan ends at the decimal point.
                break;
            }
        }
    }
    // One leading sign is skipped; a second one reaches the loop and makes the text no number.
    int i = 0;
    if (t[0] == u'-' || t[0] == u'+')
        ++i;
    QString whole;
    QString fraction;
    int points = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'.') {
            ++points;
        } else if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            (points ? fraction : whole) += c;
        } else {
            return notANumber();
        }
    }
    // Tested before the count of points, so that a whole-number box gives its own reason for
    // "1.2.3" as well as for "5.".
    if (points > 0 && rule.kind == TxNumberRule::Whole)
        return BiText(QStringLiteral("هذا الحقل يقبل الأعداد الصحيحة فقط، بلا فاصلة عشرية."),
                      QStringLiteral("This box takes whole numbers only, without a decimal point."));
    if (points > 1)
        return BiText(QStringLiteral("في الرقم فاصلة عشرية واحدة فقط."),
                      QStringLiteral("A number has one decimal point only."));
    if (fraction.size() > rule.decimals)
        return BiText(QStringLiteral("لا يزيد ما بعد الفاصلة العشرية عن %1 أرقام.").arg(rule.decimals),
                      QStringLiteral("At most %1 digits after the decimal point.").arg(rule.decimals));
    // Compared as digit strings, because the typed number may be too long for any integer type.
    // Without leading zeros the longer string is the larger number, and strings of equal length
    // order as their numbers do: against 250, "0099" becomes "99" and passes, while "251" is
    // refused. The sign is already gone, so the limit holds for negative values too.
    if (rule.largest > 0) {
        QString digits = whole;
        while (digits.size() > 1 && digits.startsWith(u'0'))
            digits.remove(0, 1);
        const QString largest = QString::number(rule.largest);
        if (digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest))
            return BiText(QStringLiteral("القيمة أكبر مما يتسع له الحقل؛ أكبر قيمة %1.").arg(largest),
                          QStringLiteral("Too large for this box: the largest value is %1.").arg(largest));
    }
    // A sign or a point with no digit is a beginning, not a number: tolerated while typing,
    // refused at the end.
    if (!partial && whole.isEmpty() && fraction.isEmpty())
        return notANumber();
    return QString();
}

// Finds the words for a key that was turned down. The text with the key appended is tried first,
// as it gives the more exact reason: "5" and "." in a whole-number box yield the remark about
// whole numbers. If that passes, the key is judged alone. The result can still be blank, so the
// caller needs a reason of its own to fall back on.
QString NumberKeyRefusal(const TxNumberRule& rule, const QString& current, const QString& typed)
{
    const QString reason = NumberTextRefusal(rule, current + typed, true);
    return reason.isEmpty() ? NumberTextRefusal(rule, typed, false) : reason;
}

// ---------------------------------------------------------------------------------------------------
// TxNumberGuard

TxNumberGuard::TxNumberGuard(QLineEdit* edit, std::function<TxNumberRule()> rule)
    : QObject(edit)
    , m_edit(edit)
    , m_rule(std::move(rule))
    , m_before(edit->text())
    , m_shown(edit->text())
{
    // As a child of the edit the guard is destroyed with it, so m_edit stays valid for the guard's
    // whole life.
    setObjectName(QStringLiteral("NumberGuard"));
    // textEdited reports the user's changes only, textChanged those of the program too; the guard
    // needs both to tell a typed value from one that was set.
    connect(edit, &QLineEdit::textEdited, this, [this] { edited(); });
    connect(edit, &QLineEdit::textChanged, this, [this] { changed(); });
    edit->installEventFilter(this);
}

void TxNumberGuard::edited()
{
    if (m_restoring)
        return;
    // While a refused run lasts, even an edit that would pass, such as a paste from the context
    // menu, is refused with the reason already given. The rule is asked for on each check, so a
    // change of it takes effect at once.
    const QString reason = m_refusedRun ? m_refusal : NumberTextRefusal(m_rule(), m_edit->text(), true);
    if (reason.isEmpty()) {
        m_refusedLast = false;
        clear();
        return;
    }
    refuse(reason);
}

void TxNumberGuard::changed()
{
    // A value set by the program (the field read again, a cancel, a new record) is the box's value now:
    // what was refused before is gone with what was typed.
    // (The line edit also announces its text again, unchanged, when its style changes.)
    const QString now = m_edit->text();
    // m_shown is brought up to date before any return, also during the guard's own restoring;
    // otherwise the next comparison would be made against a stale text.
    const bool same = now == std::exchange(m_shown, now);
    // The line edit sets its modified flag on user input and setText clears it, so an unmodified
    // text is one the program has set.
    if (m_restoring || same || m_edit->isModified())
        return;
    m_before = now;
    m_refusedRun = false;
    clear();
}

void TxNumberGuard::restoreBefore()
{
    // The m_previous callback, when there is one, takes precedence over the text remembered at the
    // start of the typing.
    const QString before = m_previous ? m_previous() : m_before;
    if (m_edit->text() == before)
        return;
    m_restoring = true;
    // setText clears the modified flag, so the flag has to be set after it. m_restoring keeps
    // changed() from taking this for a new value from the program.
    m_edit->setText(before);
    // Still the user's change as far as the box's owner knows: leaving it writes (and so refuses) it.
    m_edit->setModified(true);
    // With the restored value selected, the next Backspace removes it in one stroke.
    m_edit->selectAll();
    m_restoring = false;
}

void TxNumberGuard::refuse(const QString& reason)
{
    // A refused value leaves nothing of itself behind: the box holds what it held before this typing
    // began, and the keys typed after the refusal are refused too, so that neither a prefix nor the rest
    // of the value can stand for it. The refusal shows (and a save of the box is refused) until the next
    // accepted change.
    restoreBefore();
    m_refusedLast = true;
    m_refusedRun = true;
    QApplication::beep();
    ++m_refusals;
    // Saved at the first refusal only. At a second one the tool tip is already the refusal's own
    // text, and clear() would then bring that back for good.
    if (m_refusal.isEmpty())
        m_savedToolTip = m_edit->toolTip();
    m_refusal = reason;
    // A new style sheet makes the line edit announce its text again: no change of the value.
    m_restoring = true;
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid #D00000; }"));
    m_restoring = false;
    // The keys after a refusal go nowhere until the clerk starts again: the box says how.
    const QString shown = reason + u'\n'
                          + BiText(QStringLiteral("اضغط مفتاح الحذف للخلف ثم اكتب القيمة من جديد."),
                                   QStringLiteral("Press Backspace, then type the value again."));
    m_edit->setToolTip(shown);
    if (m_edit->isVisible())
        QToolTip::showText(m_edit->mapToGlobal(QPoint(0, m_edit->height())), shown, m_edit);
    // Announced last, when the old text, the flags and the reason are all in place for a listener
    // to read.
    emit refused();
}

// Takes the text as it stands for the value to return to and drops any refusal shown.
void TxNumberGuard::reset()
{
    m_before = m_edit->text();
    clear();
}

void TxNumberGuard::clear()
{
    // The run ends even when there is no refusal on show, so this line stands before the early
    // return.
    m_refusedRun = false;
    if (m_refusal.isEmpty())
        return;
    m_refusal.clear();
    // The former value is put back rather than false, so that a caller already restoring keeps its
    // protection.
    const bool restoring = std::exchange(m_restoring, true);
    m_edit->setStyleSheet(QString());
    m_restoring = restoring;
    m_edit->setToolTip(m_savedToolTip);
    QToolTip::hideText();
}

bool TxNumberGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        // Leaving the box ends the typing; the refusal still shows.
        m_refusedRun = false;
    } else if (event->type() == QEvent::FocusIn) {
        // A new typing begins: what the box holds now is what a refusal brings back.
        if (!m_refusedRun)
            m_before = m_edit->text();
    } else if (event->type() == QEvent::KeyPress && m_refusedRun) {
        // The filter sees the key before the edit does, so a printable key in a refused run is
        // swallowed here and does not reach the edit's own keyPressEvent. It still counts as a
        // refusal.
        auto* key = static_cast<QKeyEvent*>(event);
        const QString t = key->text();
        const bool typed = t.size() == 1 && t.at(0).isPrint()
                           && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (typed) {
            QApplication::beep();
            ++m_refusals;
            return true;
        }
        // Taking back, deleting or pasting starts the typing anew.
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Escape
            || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)
            || key->matches(QKeySequence::Undo) || key->matches(QKeySequence::SelectAll))
            m_refusedRun = false;
    }
    // A key that has just ended the run goes on to the edit, so Backspace also does its usual
    // deleting.
    return QObject::eventFilter(watched, event);
}

// Size n is as wide as n boxes of size 1 with gaps of 3 pixels: 1 gives 101, 2 gives 205 (101 + 3
// + 101) and 6 gives 621. Other sizes return 0, which the callers take as "no fixed width".
int FixedSizeWidth(int fixedSize)
{
    return fixedSize >= 1 && fixedSize <= 6 ? 101 + 104 * (fixedSize - 1) : 0;
}

// ---------------------------------------------------------------------------------------------------
// Tx11Edit

Tx11Edit::Tx11Edit(QWidget* parent)
    : QLineEdit(parent)
{
    // Both colours have to be set before applyColors() reads them.
    m_colorEnabled = FromTColor(0xFFFFFF);
    m_colorDisabled = FromTColor(0xF0F0F0);
    m_numbers = new TxNumberGuard(this, [this] { return NumberRule(); });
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
        // setFixedWidth pins the minimum and the maximum, so both have to be released for the
        // layout to stretch the box again.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

// An empty box and a text that is no whole number, such as "1.5", both read as 0; the caller
// cannot tell them from a typed 0.
qint64 Tx11Edit::AsInteger() const
{
    bool ok = false;
    const qint64 v = dataset::normalizeNumberText(text()).toLongLong(&ok);
    return ok ? v : 0;
}

void Tx11Edit::set_AsInteger(qint64 value)
{
    setText(QString::number(value));
}

double Tx11Edit::AsFloat() const
{
    bool ok = false;
    const double v = QLocale::c().toDouble(dataset::normalizeNumberText(text()), &ok);
    return ok ? v : 0.0;
}

void Tx11Edit::set_AsFloat(double value)
{
    // Fifteen significant digits hide the rounding of binary fractions: the sum of 0.1 and 0.2
    // shows as 0.3, not 0.30000000000000004.
    setText(QLocale::c().toString(value, 'g', 15));
}

// An empty or unreadable text gives an invalid QDate, and setting an invalid date empties the box,
// so "no date" survives the round trip.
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
    // A date without a time is accepted as midnight of that day; if neither format fits, the
    // result stays invalid.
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

// Up, Down and Enter move between boxes and are consumed, so that a dialog does not answer Enter
// with its default button. Other printable keys are screened before the base class inserts them;
// Backspace and the like carry no printable text and pass through.
void Tx11Edit::keyPressEvent(QKeyEvent* event)
{
    using namespace T11_Controls_Edits_detail;
    if (plainKey(event) && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        focusNextPrevChild(event->key() == Qt::Key_Down);
        event->accept();
        return;
    }
    if (isEnter(event)) {
        if (window()->isVisible())
            focusNextPrevChild(true);
        event->accept();
        return;
    }
    const QString t = event->text();
    if (t.size() == 1 && t.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (!DataEntryAccepts(m_dataEntry, text(), t.at(0))) {
            // The key is not yet in the text, so it is passed separately. Refusing drops the
            // earlier keys of this typing too: after "12" an "x" brings back what the box held
            // before the 1.
            const QString reason = NumberKeyRefusal(NumberRule(), text(), t);
            m_numbers->refuse(reason.isEmpty() ? BiText(QStringLiteral("الرقم غير صحيح."), QStringLiteral("Incorrect number.")) : reason);
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void Tx11Edit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (event->reason() != Qt::MouseFocusReason || !SelectsAllOnClick())
        return;
    // The click's own press places the caret after the focus came: the selection follows it.
    QPointer<Tx11Edit> self(this);
    QTimer::singleShot(0, this, [self] {
        // The focus may have moved on before the timer runs, and a box left behind should not be
        // selected.
        if (self && self->hasFocus())
            self->selectAll();
    });
}

void Tx11Edit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (!T11_Controls_Edits_detail::realExit(event) || DataEntryTextValid(m_dataEntry, text()))
        return;
    // Taking the focus back and opening a modal box inside a focus change confuses the focus chain:
    // both wait for the event loop.
    QPointer<Tx11Edit> self(this);
    QTimer::singleShot(0, this, [self] {
        // Tested again, because the text may have been replaced between the loss of focus and this
        // call.
        if (!self || DataEntryTextValid(self->m_dataEntry, self->text()))
            return;
        self->setFocus(Qt::OtherFocusReason);
        guarded([] { ShowError(BiText(QStringLiteral("الرقم غير صحيح."), QStringLiteral("Incorrect number."))); });
    });
}

// ---------------------------------------------------------------------------------------------------
// Tx11TimeEdit

Tx11TimeEdit::Tx11TimeEdit(QWidget* parent)
    : QTimeEdit(parent)
{
    // The clicks and the focus land on the box's line edit, not on the box.
    lineEdit()->installEventFilter(this);
}

// A click or a new focus ends the typing, so the next digit starts a new time instead of extending
// the old one. The event itself still goes its normal way.
bool Tx11TimeEdit::eventFilter(QObject* watched, QEvent* event)
{
    // A second click soon after the first arrives as a double click.
    if (watched == lineEdit()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick
            || event->type() == QEvent::FocusIn))
        m_typed.clear();
    return QTimeEdit::eventFilter(watched, event);
}

bool Tx11TimeEdit::ModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

bool Tx11TimeEdit::twelveHour() const { return displayFormat().contains(QLatin1String("ap"), Qt::CaseInsensitive); }

// Reads the digits typed so far as a time, or returns nothing if they cannot be one. As this runs
// after each key, unfinished input counts: "19" is 19:00, "194" is 19:04 and "1945" is 19:45. The
// argument shown only decides the half of the day in a 12-hour box.
std::optional<QTime> Tx11TimeEdit::TypedTime(const QString& typed, bool twelveHour, const QTime& shown)
{
    const QString t = dataset::normalizeNumberText(typed);
    QString hours;
    QString minutes;
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        hours = t.left(colon);
        minutes = t.mid(colon + 1);
        if (hours.isEmpty() || hours.size() > 2 || minutes.contains(QLatin1Char(':')))
            return std::nullopt;
    } else if (t.size() >= 2 && t.left(2).toInt() <= 23) {
        hours = t.left(2);
        minutes = t.mid(2);
    } else {
        // The first two digits would be no hour, so only one is taken: "945" gives 9 and 45, "24"
        // gives 2 and 4, that is 2:04.
        hours = t.left(1);
        minutes = t.mid(1);
    }
    // Checked character by character because toInt would also take a sign.
    for (const QString& part : {hours, minutes})
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
    if (hours.isEmpty() || minutes.size() > 2)
        return std::nullopt;
    int h = hours.toInt();
    const int m = minutes.isEmpty() ? 0 : minutes.toInt();
    if (h > 23 || m > 59)
        return std::nullopt;
    if (twelveHour && h >= 1 && h <= 12) {
        // Hours of a 12-hour box stay in the half it shows; A and P move them.
        const bool pm = shown.isValid() && shown.hour() >= 12;
        // The remainder turns 12 into 0 before the half is added: 12 is 0 in the morning and 12
        // after noon, and 7 after noon is 19. Hours 0 and 13 to 23 skip this step, so "1945" works
        // in a 12-hour box too.
        h = h % 12 + (pm ? 12 : 0);
    }
    return QTime(h, m);
}

void Tx11TimeEdit::focusInEvent(QFocusEvent* event)
{
    m_typed.clear();
    clearRefusal();
    QTimeEdit::focusInEvent(event);
}

// The box holds a valid time again after a refusal, so leaving it clears the mark; in the number
// box the mark outlasts the focus.
void Tx11TimeEdit::focusOutEvent(QFocusEvent* event)
{
    m_typed.clear();
    clearRefusal();
    QTimeEdit::focusOutEvent(event);
}

bool Tx11TimeEdit::focusNextPrevChild(bool next)
{
    // The window's next box, not the box's next section.
    return QWidget::focusNextPrevChild(next);
}

// The candidate is the whole typing with the new key. Its first key stores the time that a refusal
// brings back, and m_typed grows only when the candidate makes a time, which is shown at once.
void Tx11TimeEdit::typed(const QString& candidate)
{
    if (m_typed.isEmpty())
        m_before = time();
    if (const auto t = TypedTime(candidate, twelveHour(), time())) {
        m_typed = candidate;
        setTime(*t);
    } else {
        refuse();
    }
}

void Tx11TimeEdit::refuse()
{
    // Nothing of the typing stays: the time it began from, and the keys after it refused too.
    if (m_typed.isEmpty() && !m_before.isValid())
        m_before = time();
    if (m_before.isValid())
        setTime(m_before);
    // The typed digits go, but m_refusal, set below, is what blocks further keys in keyPressEvent.
    m_typed.clear();
    QApplication::beep();
    if (m_refusal.isEmpty())
        m_savedToolTip = toolTip();
    m_refusal = BiText(QStringLiteral("هذا ليس وقتاً: اكتب الساعات ثم الدقائق، مثل 1945 أو 19:45.\nاضغط مفتاح الحذف للخلف ثم اكتب "
                                      "الوقت من جديد."),
                       QStringLiteral("That is not a time: type the hours, then the minutes, e.g. 1945 or 19:45.\nPress "
                                      "Backspace, then type the time again."));
    setStyleSheet(QStringLiteral("QTimeEdit { border: 2px solid #D00000; }"));
    setToolTip(m_refusal);
    if (isVisible())
        QToolTip::showText(mapToGlobal(QPoint(0, height())), m_refusal, this);
}

void Tx11TimeEdit::clearRefusal()
{
    // Forgotten even when no refusal shows, so that the next typing starts from the time then in
    // the box.
    m_before = QTime();
    if (m_refusal.isEmpty())
        return;
    m_refusal.clear();
    setStyleSheet(QString());
    setToolTip(m_savedToolTip);
    QToolTip::hideText();
}

void Tx11TimeEdit::mousePressEvent(QMouseEvent* event)
{
    m_typed.clear();
    QTimeEdit::mousePressEvent(event);
}

// The order of the tests matters: Tab comes before the refusal so that the user can always leave,
// and the refusal comes before the digits so that they are blocked. A key that falls through to
// the end closes the current typing.
void Tx11TimeEdit::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QTimeEdit::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    const QChar c = text.size() == 1 ? text.at(0) : QChar();
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        m_typed.clear();
        // Moving backwards can arrive as Backtab or as Tab with Shift; both lead to the previous
        // box.
        focusNextPrevChild(key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    if (!m_refusal.isEmpty()) {
        // Refused until taken back: Backspace, Delete or Esc starts again from the time the box held.
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Escape) {
            // This key only takes back the refusal; it is consumed and does not shorten the time.
            clearRefusal();
            event->accept();
            return;
        }
        if (!c.isNull() && c.isPrint()) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    const bool separator = c == u':' || c == u'.' || c == QChar(0x066B);
    // Either decimal point serves as a colon, so "9.45" is typed as "9:45". A separator with no
    // hour before it is refused.
    if (dataset::isNumberDigit(c) || separator) {
        if (separator && m_typed.isEmpty())
            refuse();
        else
            typed(m_typed + (separator ? QStringLiteral(":") : dataset::normalizeNumberText(QString(c))));
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        if (m_typed.isEmpty()) {
            // The shown time as if typed: its last digit goes.
            const QTime now = time();
            // Written as the box shows it, in two digits each: 19:45 becomes "1945" and, after the
            // chop below, "194", that is 19:04. A 12-hour box writes "0745" instead, with hour 0
            // as 12, and TypedTime finds the half again from the time shown.
            const int h = twelveHour() ? (now.hour() % 12 == 0 ? 12 : now.hour() % 12) : now.hour();
            m_typed = QStringLiteral("%1%2").arg(h, 2, 10, QLatin1Char('0')).arg(now.minute(), 2, 10, QLatin1Char('0'));
        }
        m_typed.chop(1);
        // A colon left at the end goes with its digit: "9:4" becomes "9", not "9:".
        if (m_typed.endsWith(QLatin1Char(':')))
            m_typed.chop(1);
        // With nothing left the box falls to the start of its half: 0:00, or 12:00 after noon in a
        // 12-hour box.
        if (m_typed.isEmpty())
            setTime(QTime(twelveHour() && time().hour() >= 12 ? 12 : 0, 0));
        else if (const auto t = TypedTime(m_typed, twelveHour(), time()))
            setTime(*t);
        event->accept();
        return;
    }
    // A key that only changes what the next key types (Shift for ":", AltGr, Caps Lock) is part of
    // the typing, not the end of it.
    if (ModifierKey(event->key())) {
        QTimeEdit::keyPressEvent(event);
        return;
    }
    if (twelveHour() && !c.isNull()) {
        const bool am = c == u'a' || c == u'A' || c == QChar(0x0635);  // ص
        const bool pm = c == u'p' || c == u'P' || c == QChar(0x0645);  // م
        if (am || pm) {
            const QTime now = time();
            // Only the half changes: 9:45 with P becomes 21:45, and 12:30 with A becomes 0:30.
            // m_typed is kept, so more digits may follow.
            setTime(QTime(now.hour() % 12 + (pm ? 12 : 0), now.minute()));
            event->accept();
            return;
        }
        // The rest of a mark typed in full ("9:45 PM") and the blank before it.
        if (c == u'm' || c == u'M' || c == u' ') {
            event->accept();
            return;
        }
    }
    if (!c.isNull() && c.isPrint()) {
        refuse();
        event->accept();
        return;
    }
    // Arrows, Enter and the rest: what the box does with them; a new time starts after them.
    m_typed.clear();
    QTimeEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------
// TxEditInnerButton

TxEditInnerButton::TxEditInnerButton(QLineEdit* Edit, std::function<void()> OnClick)
    : Tx11BitBtn(Edit)
    , m_edit(Edit)
    , m_onClick(std::move(OnClick))
{
    setObjectName(QStringLiteral("Button"));
    setText(QStringLiteral("..."));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // Neither Tab nor a click gives the button the focus, so Tab leads from the edit straight to
    // the next box.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedWidth(18);
    connect(this, &QAbstractButton::clicked, this, guardedSlot([this] {
                if (m_onClick)
                    m_onClick();
            }));
    // Place() reads width(), so it has to come after setFixedWidth.
    Place();
    Edit->installEventFilter(this);
}

// Does nothing for a disabled edit. Afterwards the focus goes back to the edit, wherever the
// action has left it.
void TxEditInnerButton::Run(const std::function<void()>& Action)
{
    if (!m_edit->isEnabled())
        return;
    Action();
    m_edit->setFocus(Qt::OtherFocusReason);
}

bool TxEditInnerButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
        Place();
    // The filter only watches; the edit still has to handle its own resize.
    return false;
}

// Puts the button at the trailing edge and keeps the text clear of it with a margin: in an edit
// 205 wide the 18-pixel button starts at 187 and the margin is 20. The margin of the other side is
// set to 0, so a change of direction leaves none behind.
void TxEditInnerButton::Place()
{
    const int bw = width();
    const QRect r = m_edit->rect();
    if (m_edit->isRightToLeft()) {
        setGeometry(0, 0, bw, r.height());
        m_edit->setTextMargins(bw + 2, 0, 0, 0);
    } else {
        setGeometry(r.width() - bw, 0, bw, r.height());
        m_edit->setTextMargins(0, 0, bw + 2, 0);
    }
}

// ---------------------------------------------------------------------------------------------------
// Tx11EditButton

Tx11EditButton::Tx11EditButton(QWidget* parent)
    : Tx11Edit(parent)
    , m_button(new TxEditInnerButton(this, [this] { DoButtonClick(); }))
{
}

// The callback runs before the signal. Both run inside Run(), so a disabled edit triggers neither
// and the focus returns after the two are done.
void Tx11EditButton::DoButtonClick()
{
    m_button->Run([this] {
        if (OnButtonClick)
            OnButtonClick(this);
        emit buttonClicked();
    });
}

// ---------------------------------------------------------------------------------------------------
// Lookup list and combo

QString TxLookupList::dataFor(const QStringList& shownItems, const QString& text) const
{
    if (values.isEmpty())
        return QString();
    for (int i = 0; i < shownItems.size(); ++i) {
        // Item and value belong together by position. Case is ignored, the first of equal items
        // wins, and an item beyond the end of the values gives a blank string.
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
    // Text typed by the user does not become an item, so the items stay in step with the values.
    setInsertPolicy(QComboBox::NoInsert);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, FromTColor(0xF0FFFF));
    setPalette(pal);
    set_FixedSize(1);
}

void Tx11CustomLookupCombo::showItems(const QStringList& items)
{
    // Refilling the list is no choice of the user's, so no signal tells of it.
    const QSignalBlocker block(this);
    // The base class's clear, not Clear(), which would drop the values as well.
    QComboBox::clear();
    addItems(items);
    // Qt selects the first item when an empty combo is filled; this undoes it.
    setCurrentIndex(-1);
    clearEditText();
}

// Goes by the text rather than the current index, so an item typed by hand finds its value too.
QString Tx11CustomLookupCombo::Data() const
{
    QStringList shown;
    shown.reserve(count());
    for (int i = 0; i < count(); ++i)
        shown << itemText(i);
    return m_lists.dataFor(shown, currentText());
}

void Tx11CustomLookupCombo::set_Data(const QString& value)
{
    const int index = m_lists.indexOfValue(value);
    // There may be more values than shown items; such a value empties the box, like an unknown
    // one.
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

// Only stored: the values are matched by position to the items of both languages, so they must
// have the same order.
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
    QComboBox::clear();
    clearEditText();
    m_lists.values.clear();
}

// Returns to the text the box had when the focus came. Setting the text is enough, as Data() looks
// the value up by text.
void Tx11CustomLookupCombo::Undo()
{
    if (m_oldText.trimmed().isEmpty()) {
        setCurrentIndex(-1);
        clearEditText();
    } else {
        setEditText(m_oldText);
    }
    hidePopup();
}

bool Tx11CustomLookupCombo::textIsItem() const
{
    // Compares the whole text without regard to case, as the lookup in dataFor does.
    return findText(currentText(), Qt::MatchFixedString) >= 0;
}

void Tx11CustomLookupCombo::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    // The same value stays selected in the other language.
    const QString data = Data();
    // The value has to be read before this call, which replaces the items it is looked up by.
    showItems(m_lists.items(isRightToLeft()));
    set_Data(data);
}

// The arrows, Page Up and Page Down do not change the selection here: plain arrows go to the
// neighbouring box, and the page keys are swallowed. Backspace and Delete empty the box at once,
// and a plain Space opens the list. An arrow with a modifier reaches the base class, so Alt+Down
// still opens the list.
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
    // Closing the list also brings the focus back; taking the text then would make Undo() return
    // to the item just picked.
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
        // Tested once more when the event loop runs, since a valid item may have been set by then.
        // A blank box may be left even when the text is limited to the list.
        if (self && !self->textIsItem() && !self->currentText().trimmed().isEmpty())
            self->setFocus(Qt::OtherFocusReason);
    });
}
