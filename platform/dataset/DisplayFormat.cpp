/*
 * Formats numbers by a picture, working on decimal digits held as text so that rounding is exact.
 * Each number type is first turned into Digits, a magnitude with its sign apart. format() then
 * splits the picture into sections, rounds to the decimals of the section in question, picks the
 * section and lets render() fill its places. splitSections, analyse and render each scan quotes in
 * the same way, so a change to the quoting has to be made in all three. roundedDigits shares the
 * conversion and rounding but uses no picture.
 */
#include "DisplayFormat.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace dataset {

namespace displayformat_impl {

// A non-negative number as decimal digits: whole part (no leading zeros, "" for zero) and
// fraction digits (as many as the source has).
struct Digits {
    QString whole;
    QString fraction;
    bool negative = false;
};

QStringList splitSections(const QString& picture)
{
    // The quotes stay in the sections because analyse and render scan them again. A semicolon
    // inside quotes does not split: 0';';# gives the two sections 0';' and #. There is always at
    // least one section, so sections[0] exists.
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : picture) {
        if (!quote.isNull()) {
            current += c;
            if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            current += c;
        } else if (c == u';') {
            sections.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    sections.append(current);
    return sections;
}

struct Picture {
    int wholePlaces = 0;     // "0" and "#" before the point
    int minWhole = 0;        // places from the first "0" to the point
    int decimals = 0;        // places after the point
    int minDecimals = 0;     // up to the last "0" after the point
    bool thousands = false;
};

Picture analyse(const QString& section)
{
    // For #,##0.0# this gives wholePlaces 4, minWhole 1, decimals 2, minDecimals 1 and thousands
    // set. Once a "0" is seen, each later whole place counts towards minWhole, so 0## asks for
    // three digits.
    Picture p;
    bool afterPoint = false;
    bool seenZero = false;
    QChar quote;
    for (QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
        } else if (c == u',' && !afterPoint) {
            p.thousands = true;
        } else if (c == u'0' || c == u'#') {
            if (afterPoint) {
                ++p.decimals;
                if (c == u'0') {
                    p.minDecimals = p.decimals;
                }
            } else {
                ++p.wholePlaces;
                if (c == u'0') {
                    seenZero = true;
                }
                if (seenZero) {
                    ++p.minWhole;
                }
            }
        }
    }
    return p;
}

QString group(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes wherever the digits still to come are a multiple of three: 1234567 has six
        // left after the 1 and three after the 4, giving 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) {
            out += u',';
        }
        out += digits[i];
    }
    return out;
}

// Rounds decimal digits to `places` decimals, half away from zero.
Digits roundDigits(Digits d, int places)
{
    // A shorter fraction is returned as it is, not padded. places must not be negative, as it is
    // used as an index below.
    if (d.fraction.size() <= places) {
        return d;
    }
    // The first dropped digit decides alone. The sign plays no part, which makes a half go away
    // from zero.
    const bool up = d.fraction[places] >= u'5';
    d.fraction.truncate(places);
    if (up) {
        // The carry runs over whole and fraction as one string. For 9.996 at two places, "999"
        // turns to "000", gains a leading 1 and is cut again into "10" and "00".
        QString all = d.whole + d.fraction;
        qsizetype i = all.size() - 1;
        while (i >= 0 && all[i] == u'9') {
            all[i] = u'0';
            --i;
        }
        if (i < 0) {
            all.prepend(u'1');
        } else {
            all[i] = QChar(all[i].unicode() + 1);
        }
        d.whole = all.left(all.size() - places);
        d.fraction = all.right(places);
    }
    while (d.whole.startsWith(u'0')) {
        d.whole.remove(0, 1);
    }
    return d;
}

bool isZero(const Digits& d)
{
    for (QChar c : d.whole + d.fraction) {
        if (c != u'0') {
            return false;
        }
    }
    return true;
}

QString render(const QString& section, const Digits& value, bool sign)
{
    const Picture p = analyse(section);
    QString whole = value.whole;
    while (whole.size() < p.minWhole) {
        whole.prepend(u'0');
    }
    // Cuts without rounding, so the caller must have rounded to this section's decimals. Zeros are
    // then filled up and taken off down to minDecimals: 1.5 keeps "50" under 0.00 and "5" under
    // 0.0#.
    QString fraction = value.fraction.left(p.decimals);
    while (fraction.size() < p.decimals) {
        fraction += u'0';
    }
    while (fraction.size() > p.minDecimals && fraction.endsWith(u'0')) {
        fraction.chop(1);
    }
    QString out;
    if (sign) {
        out += u'-';
    }
    bool afterPoint = false;
    int wholeIndex = 0;   // placeholder number in the whole part
    int fracIndex = 0;
    QChar quote;
    for (QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else {
                out += c;
            }
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
            // With no fraction digits left the point is dropped too: 1 under #.## shows as 1.
            if (!fraction.isEmpty()) {
                out += u'.';
            }
        } else if (c == u',' && !afterPoint) {
            // Only marks that the whole part is grouped.
        } else if ((c == u'0' || c == u'#') && !afterPoint) {
            if (p.thousands) {
                // The grouped number goes out whole at the first place; the other whole places add
                // nothing.
                if (wholeIndex == 0) {
                    out += group(whole);
                }
            } else {
                // The digits fill the places from the right; extra digits go to the first place.
                const qsizetype offset = whole.size() - p.wholePlaces;
                if (wholeIndex == 0 && offset > 0) {
                    out += whole.left(offset);
                }
                // A negative offset means fewer digits than places, and the leading places stay
                // empty: 10131 under ####-##-## has offset -3 and shows as 1-01-31. With 123 under
                // #, offset 2 puts "12" before the "3".
                const qsizetype at = offset + wholeIndex;
                if (at >= 0 && at < whole.size()) {
                    out += whole[at];
                }
            }
            ++wholeIndex;
        } else if (c == u'0' || c == u'#') {
            if (fracIndex < fraction.size()) {
                out += fraction[fracIndex];
            }
            ++fracIndex;
        } else {
            out += c;
        }
    }
    return out;
}

QString format(const QString& picture, Digits value)
{
    if (picture.isEmpty()) {
        QString s = value.whole.isEmpty() ? QStringLiteral("0") : value.whole;
        if (!value.fraction.isEmpty()) {
            s += u'.' + value.fraction;
        }
        return value.negative ? u'-' + s : s;
    }
    const QStringList sections = splitSections(picture);
    const Digits rounded = roundDigits(value, analyse(sections[0]).decimals);
    // Zero is judged after rounding: 0.004 under 0.00;(0.00);'nil' shows nil. An empty third
    // section shows nothing at all, while an empty second one falls back to the first with a minus
    // sign.
    if (isZero(rounded) && sections.size() >= 3) {
        Digits zero;
        return render(sections[2], zero, false);
    }
    if (value.negative && sections.size() >= 2 && !sections[1].isEmpty()) {
        // Rounds the original value again, since this section may have other decimals. Under
        // 0.0;(0), -1.45 gives (1); starting from the rounded 1.5 would give (2). No minus is
        // added, as the section brings its own marks.
        return render(sections[1], roundDigits(value, analyse(sections[1]).decimals), false);
    }
    // A negative value that rounds to zero loses its sign, so -0.004 under 0.00 shows 0.00 without
    // a minus.
    return render(sections[0], rounded, value.negative && !isZero(rounded));
}

} // namespace displayformat_impl

namespace displayformat_impl {

Digits digitsOf(Currency value)
{
    Digits d;
    const qint64 raw = value.raw();
    d.negative = raw < 0;
    // Negated as unsigned, because the smallest qint64 has no positive counterpart and negating it
    // as signed would overflow.
    const quint64 magnitude = raw < 0 ? quint64(0) - quint64(raw) : quint64(raw);
    const quint64 whole = magnitude / quint64(Currency::Scale);
    const quint64 frac = magnitude % quint64(Currency::Scale);
    d.whole = whole == 0 ? QString() : QString::number(whole);
    // Four digits with leading zeros keep the place values: 500 becomes "0500" and then "05", not
    // "5".
    d.fraction = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
    while (d.fraction.endsWith(u'0')) {
        d.fraction.chop(1);
    }
    return d;
}

// The shortest decimal that reads back as the double: the number the figure
// was (1.005 stored as 1.00499999999999989...), so that a half rounds as the
// same amount held as money does.
Digits digitsOf(double value)
{
    Digits d;
    d.negative = value < 0;
    // The value must be finite, which both callers check first. The 'f' form has no exponent, so
    // the text splits cleanly at the point.
    const QString text = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(u'.');
    d.whole = point < 0 ? text : text.left(point);
    d.fraction = point < 0 ? QString() : text.mid(point + 1);
    while (d.whole.startsWith(u'0')) {
        d.whole.remove(0, 1);
    }
    while (d.fraction.endsWith(u'0')) {
        d.fraction.chop(1);
    }
    return d;
}

void splitRounded(Digits d, int places, QString& whole, QString& fraction)
{
    // roundDigits indexes the fraction with places, so a negative count is raised to 0.
    places = std::max(0, places);
    d = roundDigits(d, places);
    whole = d.whole.isEmpty() ? QStringLiteral("0") : d.whole;
    // Pads to the exact length: 1.5 at two places gives "1" and "50". The sign is not passed on.
    fraction = d.fraction.leftJustified(places, u'0');
}

} // namespace displayformat_impl

QString formatNumber(const QString& picture, Currency value)
{
    return displayformat_impl::format(picture, displayformat_impl::digitsOf(value));
}

QString formatNumber(const QString& picture, qint64 value)
{
    displayformat_impl::Digits d;
    d.negative = value < 0;
    // The same unsigned negation as for Currency, for the same reason.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    d.whole = magnitude == 0 ? QString() : QString::number(magnitude);
    return displayformat_impl::format(picture, d);
}

QString formatNumber(const QString& picture, double value)
{
    // Infinity and NaN have no digits to fit into a picture, so their plain text is returned.
    if (!std::isfinite(value)) {
        return QString::number(value);
    }
    return displayformat_impl::format(picture, displayformat_impl::digitsOf(value));
}

void roundedDigits(Currency value, int places, QString& whole, QString& fraction)
{
    displayformat_impl::splitRounded(displayformat_impl::digitsOf(value), places, whole, fraction);
}

void roundedDigits(double value, int places, QString& whole, QString& fraction)
{
    if (!std::isfinite(value)) {
        // Here the text of the value stands in for the whole part, and the fraction is still given
        // as zeros, so its length is the same as for a finite value.
        whole = QString::number(std::fabs(value));
        fraction = QString(std::max(0, places), u'0');
        return;
    }
    displayformat_impl::splitRounded(displayformat_impl::digitsOf(value), places, whole, fraction);
}

} // namespace dataset
