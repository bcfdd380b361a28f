/*
 * Holds one report value as a tagged union, converts it between the types a report asks for, and
 * turns it into printed text. Values enter from QVariant and are read back through conversions
 * that yield a default rather than report an error. For number patterns, formatNumber picks one of
 * the pattern's sections by the sign of the value, and applySection lays the rounded digits into
 * it. Money goes the same way with the amount picture as its pattern. Parsed patterns and that
 * picture are kept per thread, so they need no lock.
 */
#include "ReportValue.h"

#include "Amount_Decimals.h"
#include "DisplayFormat.h"

#include <QHash>
#include <QLocale>
#include <cmath>

namespace report {

Value Value::fromVariant(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return Value();
    }
    // Tested before the switch because the id of a custom metatype is given at run time and can't
    // be a case label. Without this test an amount would reach the default branch and be kept as
    // text.
    if (v.metaType() == QMetaType::fromType<Currency>()) {
        return Value(v.value<Currency>());
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Value(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Value(v.toDouble());
    case QMetaType::QByteArray:
        return Value(v.toByteArray());
    default:
        return Value(v.toString());
    }
}

// Null is false, numbers are true when not zero, and bytes are true when there are any. Text is
// true only for "true" in any case or a whole number other than zero, since toLongLong gives 0 for
// text it can't read in full.
bool Value::toBool() const
{
    switch (type()) {
    case Type::Null:
        return false;
    case Type::Bool:
        return std::get<bool>(m_data);
    case Type::Integer:
        return std::get<qint64>(m_data) != 0;
    case Type::Money:
        return !std::get<Currency>(m_data).isZero();
    case Type::Float:
        return std::get<double>(m_data) != 0.0;
    case Type::Text: {
        const QString t = std::get<QString>(m_data).trimmed();
        return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || (t.toLongLong() != 0);
    }
    case Type::Bytes:
        return !std::get<QByteArray>(m_data).isEmpty();
    }
    return false;
}

// Fractions are cut toward zero, not rounded: an amount of -2.75 gives -2. Null, bytes and
// unreadable text give 0, so a caller can't tell these from a real zero without looking at the
// type.
qint64 Value::toInteger() const
{
    switch (type()) {
    case Type::Null:
        return 0;
    case Type::Bool:
        return std::get<bool>(m_data) ? 1 : 0;
    case Type::Integer:
        return std::get<qint64>(m_data);
    case Type::Money:
        return std::get<Currency>(m_data).raw() / Currency::Scale;
    case Type::Float:
        return qint64(std::get<double>(m_data));
    case Type::Text: {
        bool ok = false;
        const QString t = std::get<QString>(m_data).trimmed();
        const qint64 n = t.toLongLong(&ok);
        if (ok) {
            return n;
        }
        // Text that is not a plain whole number gets a second try as an amount, so "12.75" gives
        // 12.
        const auto money = Currency::parse(t);
        return money ? money->raw() / Currency::Scale : 0;
    }
    case Type::Bytes:
        return 0;
    }
    return 0;
}

Currency Value::toMoney() const
{
    switch (type()) {
    case Type::Money:
        return std::get<Currency>(m_data);
    case Type::Integer:
        return Currency::fromUnits(std::get<qint64>(m_data));
    case Type::Float:
        return Currency::fromDouble(std::get<double>(m_data));
    case Type::Bool:
        return Currency(std::get<bool>(m_data) ? 1 : 0);
    case Type::Text:
        return Currency::parse(std::get<QString>(m_data).trimmed()).value_or(Currency());
    default:
        return Currency();
    }
}

double Value::toDouble() const
{
    switch (type()) {
    case Type::Money:
        return std::get<Currency>(m_data).toDouble();
    case Type::Integer:
        return double(std::get<qint64>(m_data));
    case Type::Float:
        return std::get<double>(m_data);
    case Type::Bool:
        return std::get<bool>(m_data) ? 1.0 : 0.0;
    case Type::Text:
        return std::get<QString>(m_data).trimmed().toDouble();
    default:
        return 0.0;
    }
}

QByteArray Value::toBytes() const
{
    // Bytes are returned directly because toText gives an empty string for them. Other types go
    // through their text, so the integer 12 becomes the two characters "12".
    if (type() == Type::Bytes) {
        return std::get<QByteArray>(m_data);
    }
    return toText().toUtf8();
}

QString Value::toText() const
{
    switch (type()) {
    case Type::Null:
        return QString();
    case Type::Bool:
        return std::get<bool>(m_data) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Integer:
        return QString::number(std::get<qint64>(m_data));
    case Type::Money:
        return std::get<Currency>(m_data).toString();
    case Type::Float:
        // The shortest form that reads back as the same double, so 0.1 gives "0.1" and not a long
        // tail of digits.
        return QString::number(std::get<double>(m_data), 'g', QLocale::FloatingPointShortest);
    case Type::Text:
        return std::get<QString>(m_data);
    case Type::Bytes:
        return QString();
    }
    return QString();
}

// Works on a copy and leaves the data as it was, so conversions and arithmetic still see the real
// value. The flag is kept apart from the text so that an empty display text still counts as one
// that was set.
Value Value::withDisplayText(const QString& text) const
{
    Value v = *this;
    v.m_display = text;
    v.m_hasDisplay = true;
    return v;
}

namespace detail_value {

// One part of a pattern between semicolons. minDec decimals are printed even when zero, while
// those from there up to maxDec appear only as far as they are needed.
struct Section {
    QString prefix;
    QString suffix;
    int minInt = 0;
    bool grouping = false;
    int minDec = 0;
    int maxDec = 0;
};

// Splits a section into literal text around its placeholders and counts the digits they ask for.
// "(#,##0.00)" gives prefix "(", suffix ")", grouping on, minInt 1, and minDec and maxDec both 2.
Section parseSection(const QString& s)
{
    Section sec;
    auto isPlaceholder = [](QChar c) { return c == u'#' || c == u'0' || c == u',' || c == u'.'; };
    int first = -1;
    int last = -1;
    for (int i = 0; i < s.size(); ++i) {
        if (isPlaceholder(s[i])) {
            if (first < 0) {
                first = i;
            }
            last = i;
        }
    }
    // A section without placeholders is all prefix. With minInt left at 0, applySection drops the
    // lone "0" of a zero value, so a zero section of "-" prints just "-".
    if (first < 0) {
        sec.prefix = s;
        return sec;
    }
    sec.prefix = s.left(first);
    sec.suffix = s.mid(last + 1);
    bool afterPoint = false;
    for (int i = first; i <= last; ++i) {
        const QChar c = s[i];
        if (c == u'.') {
            afterPoint = true;
        } else if (c == u',') {
            if (!afterPoint) {
                sec.grouping = true;
            }
        } else if (c == u'0') {
            if (afterPoint) {
                ++sec.minDec;
                ++sec.maxDec;
            } else {
                ++sec.minInt;
            }
        } else if (c == u'#') {
            if (afterPoint) {
                ++sec.maxDec;
            }
        }
    }
    return sec;
}

// Unsigned decimal digits of |value| rounded to `decimals` places, split at the
// point: an exact half away from zero, as every figure the clerk sees rounds
// (a floating-point number taken as the shortest decimal that reads back as it).
void decimalDigits(const Value& value, int decimals, QString& intPart, QString& fracPart)
{
    if (value.type() == Value::Type::Integer || value.type() == Value::Type::Bool) {
        intPart = QString::number(value.toInteger());
        // The sign is cut from the text instead of negating the number, because the lowest qint64
        // has no positive counterpart.
        if (intPart.startsWith(u'-')) {
            intPart.remove(0, 1);
        }
        fracPart = QString(std::max(0, decimals), u'0');
    } else if (value.type() == Value::Type::Float) {
        dataset::roundedDigits(value.toDouble(), decimals, intPart, fracPart);
    } else {
        dataset::roundedDigits(value.toMoney(), decimals, intPart, fracPart);
    }
}

// Rounds to maxDec first and then trims, pads and groups the digits. With "#,##0.00", 1234.5 gives
// the digits "1234" and "50" and comes out as "1,234.50". The caller decides through withSign
// whether a minus may be written.
QString applySection(const Section& sec, const Value& value, bool withSign)
{
    QString intPart;
    QString fracPart;
    decimalDigits(value, sec.maxDec, intPart, fracPart);
    qsizetype fracLength = fracPart.size();
    // Drops trailing zeros that only a "#" asked for: with "0.0##", 1.5 is rounded to "500" and
    // trimmed to "5", which prints "1.5".
    while (fracLength > sec.minDec && fracPart[fracLength - 1] == u'0') {
        --fracLength;
    }
    auto zeros = [](QStringView digits) {
        for (const QChar c : digits) {
            if (c != u'0') {
                return false;
            }
        }
        return true;
    };
    // Judged on the rounded digits, so -0.004 with two decimals prints "0.00" without a minus.
    const bool allZero = zeros(intPart) && zeros(QStringView(fracPart).left(fracLength));
    qsizetype intLength = intPart.size();
    // A pattern with no "0" before the point prints no leading zero: 0.5 with "#.00" gives ".50".
    if (intLength == 1 && intPart[0] == u'0' && sec.minInt == 0) {
        intLength = 0;
    }
    // Written once into a string of its final length: a report formats every amount so.
    const qsizetype padding = std::max<qsizetype>(0, sec.minInt - intLength);
    const qsizetype digits = intLength + padding;
    // One comma for every full three digits after the first, so 7 digits take 2. Padding zeros
    // count as digits here: 7 with "0,000" prints "0,007".
    const qsizetype separators = sec.grouping && digits > 3 ? (digits - 1) / 3 : 0;
    QString out;
    out.reserve(sec.prefix.size() + 1 + digits + separators + 1 + fracLength + sec.suffix.size());
    out += sec.prefix;
    if (withSign && !allZero) {
        out += u'-';
    }
    for (qsizetype i = 0; i < digits; ++i) {
        if (separators > 0 && i > 0 && (digits - i) % 3 == 0) {
            out += u',';
        }
        // The first places are padding, and the index is then shifted back by that amount to read
        // intPart from its start.
        out += i < padding ? QChar(u'0') : intPart[i - padding];
    }
    if (fracLength > 0) {
        out += u'.';
        out += QStringView(fracPart).left(fracLength);
    }
    out += sec.suffix;
    return out;
}

// Integers and floats are tested in their own type, so the answer does not depend on what the
// conversion to Currency keeps of them. isZeroValue follows the same rule.
bool isNegative(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Integer:
        return v.toInteger() < 0;
    case Value::Type::Float:
        return v.toDouble() < 0;
    default:
        return v.toMoney().raw() < 0;
    }
}

bool isZeroValue(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Integer:
        return v.toInteger() == 0;
    case Value::Type::Float:
        return v.toDouble() == 0.0;
    default:
        return v.toMoney().isZero();
    }
}

// The sections of a pattern, parsed once: a report formats every amount of a column with
// the same few patterns.
QList<Section> sectionsOf(const QString& pattern)
{
    thread_local QHash<QString, QList<Section>> parsed;
    const auto it = parsed.constFind(pattern);
    if (it != parsed.constEnd()) {
        return *it;
    }
    // Keeps the cache from growing without end if patterns vary. Clearing it can't harm earlier
    // callers, since they received copies of the list.
    if (parsed.size() > 256) {
        parsed.clear();
    }
    QList<Section> sections;
    for (const QString& section : pattern.split(u';')) {
        sections.append(parseSection(section));
    }
    parsed.insert(pattern, sections);
    return sections;
}

} // namespace detail_value

QString formatNumber(const QString& pattern, const Value& value)
{
    using namespace detail_value;
    if (value.isNull()) {
        return QString();
    }
    // Text is turned into an amount once, before a section is chosen, so the sign test, the zero
    // test and the digits all use the same number.
    Value v = value;
    if (v.type() == Value::Type::Text) {
        v = Value(v.toMoney());
    }
    const QList<Section> sections = sectionsOf(pattern);
    // The zero section is chosen by the value before rounding, so 0.001 with "0.00;(0.00);-" uses
    // the first section and prints "0.00".
    if (sections.size() >= 3 && isZeroValue(v)) {
        return applySection(sections[2], v, false);
    }
    if (sections.size() >= 2 && isNegative(v)) {
        // A negative section carries its own marks, so no minus is added: -1234.5 with
        // "#,##0.00;(#,##0.00)" prints "(1,234.50)". With a single section the call below adds the
        // minus instead.
        return applySection(sections[1], v, false);
    }
    return applySection(sections[0], v, isNegative(v));
}

QString formatMoney(const Value& value)
{
    // The amount's own picture (Amount_Decimals), rounded as every figure is,
    // so the figure on paper is the one on the screen and in the words. The picture is
    // made again only when the number of decimals changed.
    thread_local int decimals = -1;
    thread_local QString picture;
    const int now = Amounts::AmountDecimals();
    if (now != decimals) {
        picture = Amounts::AmountPicture();
        decimals = now;
    }
    return formatNumber(picture, value);
}

// Takes the time as one number, hours times 100 plus minutes: 905 gives "9:05", and 1330 on a
// twelve-hour clock gives "1:30" followed by the pm text. A negative number, an hour above 23 or a
// minute above 59 gives an empty string, so 2400 prints nothing.
QString formatTime(qint64 hhmm, bool twelveHour, const QString& am, const QString& pm)
{
    const qint64 hours = hhmm / 100;
    const qint64 minutes = hhmm % 100;
    if (hhmm < 0 || hours > 23 || minutes > 59) {
        return QString();
    }
    const QString mm = QString::number(minutes).rightJustified(2, u'0');
    if (!twelveHour) {
        return QString::number(hours) + u':' + mm;
    }
    qint64 h12 = hours % 12;
    // Hours 0 and 12 both leave 0 here and are shown as 12, so 0 prints "12:00" with the am text
    // and 1200 prints it with the pm text.
    if (h12 == 0) {
        h12 = 12;
    }
    return QString::number(h12) + u':' + mm + u' ' + (hours < 12 ? am : pm);
}

} // namespace report
