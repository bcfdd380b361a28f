/*
 * Fields that keep dates, codes and times of day as plain integers and convert them to and from
 * typed text. Text goes in through setText(), which for dates and times hands on to setAsString();
 * a text that cannot be accepted raises an exception before anything is stored, so the old value
 * stays. A date passes through latinDateText(), dateRuns() and runToInt() to EncodeIntDate(), and
 * its year decides between the Gregorian and the Hijri calendar. A time is stored as hours * 100 +
 * minutes and read in 12-hour or 24-hour form, depending on the field.
 */
#include "T11_dbControls_Fields.h"

#include "DataTypes.h"
#include "Errors.h"
#include "T11_Dates.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QRegularExpression>

namespace t11_dbcontrols_fields_impl {

QString invalidDateText()
{
    return InvalidDateText(u'-', true);
}

QString invalidHijriDateText()
{
    return InvalidHijriDateText();
}

[[noreturn]] void invalidTime()
{
    throw EDatabaseError(BiText(QStringLiteral("قيمة الوقت غير صحيحة."), QStringLiteral("Invalid Time value.")));
}

QString incorrectNumber() { return BiText(QStringLiteral("الرقم غير صحيح."), QStringLiteral("Incorrect number.")); }

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The 12-hour reading of the platform's time parser: "h", "h:m", "h:m:s" with an optional
// mark am/pm, a/p or ص/م, with or without a blank before it. Without a mark the hours are
// read as 24-hour. False when the text is no time.
bool parseTime12(QString text, int* hours, int* minutes)
{
    text = text.trimmed();
    int mark = 0;   // 1 am, 2 pm
    static const struct { const char16_t* text; int mark; } marks[] = {
        {u"am", 1}, {u"pm", 2}, {u"a", 1}, {u"p", 2}, {u"ص", 1}, {u"م", 2},
    };
    for (const auto& m : marks) {
        const QString t = QString::fromUtf16(m.text);
        if (text.endsWith(t, Qt::CaseInsensitive)) {
            mark = m.mark;
            text.chop(t.size());
            text = text.trimmed();
            break;
        }
    }
    const QStringList parts = text.split(u':');
    if (parts.isEmpty() || parts.size() > 3) {
        return false;
    }
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        // An empty part, as in "5:", makes the text no time, and with at most two digits toInt()
        // cannot overflow.
        if (p.isEmpty() || p.size() > 2) {
            return false;
        }
        for (QChar c : p) {
            if (!isDigit(c)) {
                return false;
            }
        }
        values[i] = p.toInt();
    }
    int h = values[0];
    // With a mark the hour must be 1 to 12: 12 am becomes 0, 12 pm stays 12 and 5 pm becomes 17.
    // Without one it goes out as read, even if it is 24 to 99, and setAsString() checks the range.
    if (mark != 0) {
        if (h < 1 || h > 12) {
            return false;
        }
        if (h == 12) {
            h = 0;
        }
        if (mark == 2) {
            h += 12;
        }
    }
    // Seconds are checked here because they are then dropped and the caller never sees them; the
    // range of the minutes is left to the caller.
    if (values[2] > 59) {
        return false;
    }
    *hours = h;
    *minutes = values[1];
    return true;
}

} // namespace t11_dbcontrols_fields_impl

// The forms are said with an example of each calendar; the example, numbers read left to right,
// keeps its order inside an Arabic sentence (isolated).
QString InvalidDateText(QChar Separator, bool Hijri)
{
    const QString sep(Separator);
    const auto isolated = [](const QString& t) { return QChar(0x2066) + t + QChar(0x2069); };
    // A slash gives the example a two-digit month, 14/03/1985; with a dash it is 14-3-1985.
    const bool zeros = Separator == u'/';
    const QString gregorian = QStringLiteral("14") + sep + (zeros ? QStringLiteral("03") : QStringLiteral("3")) + sep
                              + QStringLiteral("1985");
    const QString hijri = QStringLiteral("22") + sep + (zeros ? QStringLiteral("06") : QStringLiteral("6")) + sep
                          + QStringLiteral("1405");
    if (ApplicationIsRightToLeft()) {
        QString t = QStringLiteral("قيمة التاريخ غير صحيحة. اكتب التاريخ بالشكل يوم") + sep + QStringLiteral("شهر") + sep
                    + QStringLiteral("سنة، مثل ") + isolated(gregorian);
        if (Hijri)
            t += QStringLiteral("؛ والتاريخ الهجري بسنته الهجرية، مثل ") + isolated(hijri);
        return t + u'.';
    }
    QString t = QStringLiteral("Invalid date value. Type the date as day") + sep + QStringLiteral("month") + sep
                + QStringLiteral("year, e.g. ") + gregorian;
    if (Hijri)
        t += QStringLiteral("; a Hijri date with its Hijri year, e.g. ") + hijri;
    return t + u'.';
}

QString InvalidHijriDateText()
{
    const QString example = QStringLiteral("22-6-1405");
    return BiText(QStringLiteral("قيمة التاريخ الهجري غير صحيحة. لا يزيد الشهر الهجري على 30 يوماً؛ اكتب التاريخ بالشكل "
                                 "يوم-شهر-سنة، مثل ")
                      + QChar(0x2066) + example + QChar(0x2069) + u'.',
                  QStringLiteral("Invalid Hijri date. A Hijri month has at most 30 days; type the date as "
                                 "day-month-year, e.g. ")
                      + example + u'.');
}

namespace dataset {

// Separators in a row count as one, and those at either end are dropped, so "-1--2/2026." gives 1,
// 2 and 2026. An empty text gives no runs at all.
QStringList dateRuns(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[-./:\\\\]+"));
    QStringList runs = text.split(separators);
    if (!runs.isEmpty() && runs.first().isEmpty()) {
        runs.removeFirst();
    }
    if (!runs.isEmpty() && runs.last().isEmpty()) {
        runs.removeLast();
    }
    return runs;
}

int runToInt(const QString& run)
{
    bool ok = false;
    // Blanks around the number are allowed; an empty run or a number too large for an int raises
    // EConvertError.
    const int n = run.trimmed().toInt(&ok);
    if (!ok) {
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(run));
    }
    return n;
}

} // namespace dataset

// --- Tx11DateField ---

Tx11DateField::Tx11DateField(const QString& name)
    : Field(name, DataType::Integer)
{
}

QString Tx11DateField::latinDateText(const QString& typed)
{
    // The digits of either keyboard, and the Arabic decimal separator as a point.
    QString text;
    text.reserve(typed.size());
    for (const QChar c : typed) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            text += QChar(char16_t(u'0' + (u - 0x0660)));
        else if (u >= 0x06F0 && u <= 0x06F9)
            text += QChar(char16_t(u'0' + (u - 0x06F0)));
        else if (u == 0x066B)
            text += u'.';
        else
            text += c;
    }
    // Trimmed and matched only after the digits are mapped, so that eight Arabic digits are split
    // just like Latin ones: 01112026 becomes 01-11-2026.
    text = text.trimmed();
    // Eight digits without separators are the day, the month and the year ("01112026").
    static const QRegularExpression eightDigits(QStringLiteral("^\\d{8}$"));
    if (eightDigits.match(text).hasMatch())
        text = text.left(2) + u'-' + text.mid(2, 2) + u'-' + text.mid(4);
    return text;
}

// The messages are held as functions, so each text is built when an error occurs and not once when
// this static is set up.
const Tx11DateField::DateTextRules& Tx11DateField::Rules()
{
    // A Hijri year is one the integer date marks as Hijri (1300 to 1499): a year 1500 would be read back
    // as a Gregorian one.
    static const DateTextRules rules{true, 1499, t11_dbcontrols_fields_impl::invalidDateText,
                                     t11_dbcontrols_fields_impl::invalidHijriDateText};
    return rules;
}

int Tx11DateField::parseDate(const QString& typed)
{
    return parseDate(typed, Rules());
}

int Tx11DateField::parseDate(const QString& typed, const DateTextRules& rules)
{
    const auto invalid = [&] { throw EDatabaseError(rules.invalidDate()); };
    const QString text = rules.typedForms ? latinDateText(typed) : typed;
    const QStringList runs = dataset::dateRuns(text);
    if (runs.size() != 3) {
        invalid();
    }
    const int day = dataset::runToInt(runs[0]);
    const int month = dataset::runToInt(runs[1]);
    const int year = dataset::runToInt(runs[2]);
    // The year alone chooses the calendar. With the default rules 1405 is Hijri and 1985
    // Gregorian, while 1500 and 1899 are neither and are refused.
    const bool hijri = year >= 1300 && year <= rules.lastHijriYear;
    if (day < 1 || day > 31 || month < 1 || month > 12 || !(hijri || (year >= 1900 && year <= 2100))) {
        invalid();
    }
    if (hijri) {
        // Day 31 has passed the common check above, so it gets the Hijri message here. Day 30 is
        // accepted for any Hijri month, without asking how long that month is.
        if (day > 30) {
            throw EDatabaseError(rules.invalidHijriDate());
        }
    } else if (day > DaysInIntMonth(EncodeIntDate(year, month, 1))) {
        // The month's length is asked for with day 1, which exists in every month; the check above
        // has already limited the month to 1 to 12.
        invalid();
    }
    return EncodeIntDate(year, month, day);
}

QDate Tx11DateField::asDate() const { return isNull() ? QDate() : IntToDate(asInteger()); }

void Tx11DateField::setAsDate(const QDate& date) { setAsInteger(DateToInt(date)); }

QString Tx11DateField::asString() const
{
    const QVariant v = value();
    if (!v.isValid()) {
        return QString();
    }
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeIntDate(v.toInt(), year, month, day);
    return QStringLiteral("%1-%2-%3").arg(day).arg(month).arg(ZeroPad(4, year));
}

void Tx11DateField::setAsString(const QString& text)
{
    // Only a truly empty text clears the field; blanks alone give no runs in parseDate() and are
    // refused.
    if (text.isEmpty()) {
        clear();
        return;
    }
    setAsInteger(parseDate(text));
}

void Tx11DateField::setText(const QString& text)
{
    if (text.isEmpty()) {
        // An empty entry is reported and the field still cleared, without an exception; a wrong
        // date raises one in setAsString() and keeps the old value.
        ShowError(t11_dbcontrols_fields_impl::incorrectNumber());
        clear();
        return;
    }
    setAsString(text);
}

bool Tx11DateField::isValidChar(QChar c) const
{
    // Besides digits, these are the separators dateRuns() splits at and the Arabic decimal
    // separator, which latinDateText() turns into a point.
    return t11_dbcontrols_fields_impl::isDigit(c) || dataset::isNumberDigit(c) || c == u'-' || c == u'.' || c == u'/'
           || c == u':' || c == u'\\' || c == QChar(0x066B);
}

// --- Tx11CodeField ---

Tx11CodeField::Tx11CodeField(const QString& name, DataType type)
    : Field(name, type)
{
}

QString Tx11CodeField::displayText() const
{
    // Zero and negative codes are shown as blank, just like null.
    return isNull() || asInteger() <= 0 ? QString() : QString::number(asInteger());
}

bool Tx11CodeField::isValidChar(QChar c) const
{
    return t11_dbcontrols_fields_impl::isDigit(c) || dataset::isNumberDigit(c);
}

void Tx11CodeField::setText(const QString& text)
{
    const QString typed = dataset::normalizeNumberText(text).trimmed();
    if (typed.isEmpty()) {
        clear();
        return;
    }
    bool ok = false;
    const int code = typed.toInt(&ok);
    // Exists is asked only about a positive number; where it is not set, any positive int passes.
    // NotFound gets the text as it was typed, trimmed but not normalized.
    if (!ok || code <= 0 || (Exists && !Exists(code)))
        throw EDatabaseError(NotFound ? NotFound(text.trimmed()) : t11_dbcontrols_fields_impl::incorrectNumber());
    setAsInteger(code);
}

// --- Tx11TimeField ---

Tx11TimeField::Tx11TimeField(const QString& name)
    : Field(name, DataType::SmallInt)
{
}

QTime Tx11TimeField::asTime() const { return IntToTime(asInteger()); }

void Tx11TimeField::setAsTime(const QTime& time) { setAsInteger(TimeToInt(time)); }

int Tx11TimeField::asMinIndex() const
{
    const int v = asInteger();
    // 1330 gives 13 * 60 + 30, which is 810.
    return (v / 100) * 60 + v % 100;
}

// The reverse of asMinIndex(): 810 gives 13 * 100 + 30, which is 1330. Expects 0 to 1439, the
// minutes of one day; the range is not checked here.
void Tx11TimeField::setAsMinIndex(int minutes) { setAsInteger((minutes / 60) * 100 + minutes % 60); }

QString Tx11TimeField::timeText(int hhmm, bool format24)
{
    const int h = hhmm / 100;
    const int m = hhmm % 100;
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (format24) {
        return two(h) + u':' + two(m);
    }
    const QString mark = h > 11 ? BiText(QStringLiteral(" م"), QStringLiteral(" pm")) : BiText(QStringLiteral(" ص"), QStringLiteral(" am"));
    // Hours 0 and 12 are both shown as 12: 5 becomes 12:05 with the morning mark, 1200 becomes
    // 12:00 and 1305 becomes 01:05 with the afternoon mark.
    int shown = h > 11 ? h - 12 : h;
    if (shown == 0) {
        shown = 12;
    }
    return two(shown) + u':' + two(m) + mark;
}

QString Tx11TimeField::asString() const
{
    const QVariant v = value();
    return v.isValid() ? timeText(v.toInt(), m_format24) : QString();
}

void Tx11TimeField::setAsString(const QString& text)
{
    using namespace t11_dbcontrols_fields_impl;
    if (text.isEmpty()) {
        clear();
        return;
    }
    int hours = 0;
    int minutes = 0;
    if (m_format24) {
        // Only the hour and minute tokens are used; whatever is left in rest is not looked at. A
        // token that is no number raises EConvertError.
        QString rest = text;
        const QString h = NextToken(rest, u":.");
        const QString m = NextToken(rest, u":.");
        hours = dataset::runToInt(h);
        minutes = dataset::runToInt(m);
    } else if (!parseTime12(QString(text).replace(u'.', u':'), &hours, &minutes)) {
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    }
    // Needed after both branches: runToInt() sets no range, and parseTime12() leaves the minutes,
    // and hours without a mark, unchecked.
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
        invalidTime();
    }
    setAsInteger(hours * 100 + minutes);
}

void Tx11TimeField::setText(const QString& text)
{
    using namespace t11_dbcontrols_fields_impl;
    if (text.trimmed().isEmpty()) {
        ShowError(incorrectNumber());
        clear();
        return;
    }
    // Clearing the field for any text that is no time would lose the value it held;
    // such a text is refused like a bad date and the field keeps its value.
    try {
        setAsString(text);
    } catch (const EConvertError&) {
        invalidTime();
    }
}

bool Tx11TimeField::isValidChar(QChar c) const
{
    using namespace t11_dbcontrols_fields_impl;
    if (isDigit(c) || c == u'.' || c == u':') {
        return true;
    }
    if (m_format24) {
        return false;
    }
    if (ApplicationIsRightToLeft()) {
        return c == QChar(0x0635) || c == QChar(0x0645);   // ص م
    }
    // Both cases of the letters in am and pm. A blank is not accepted as a typed character, and
    // parseTime12() does not need one before the mark.
    return QStringLiteral("AMPamp").contains(c);
}
