/*
 * Converts amounts between text, doubles and a 64-bit count of 1/Scale units, and does their
 * checked arithmetic. Products, quotients and fractions of a text pass through divRoundHalfEven,
 * which works in 128 bits and rounds once. A result that does not fit throws EConvertError, except
 * in parse and parseArgument, which return an empty optional; fromString turns that into an
 * exception.
 */
#include "Currency.h"
#include "Errors.h"

#include <algorithm>
#include <cmath>

namespace {

// Divides n by d (d > 0), rounding half to even; the quotient must fit.
int64_t divRoundHalfEven(__int128 n, __int128 d)
{
    // Division truncates toward zero and the remainder takes the sign of n. With d = 10, 25 gives
    // 2 and a tie, and stays at the even 2; 35 gives 3 and moves on to 4.
    __int128 q = n / d;
    __int128 r = n % d;
    if (r < 0) { r = -r; }
    const __int128 twice = r * 2;
    if (twice > d || (twice == d && (q % 2 != 0))) {
        // The direction comes from n because q may be 0 and carry no sign: -7 / 10 truncates to 0
        // and must become -1.
        q += (n < 0) ? -1 : 1;
    }
    if (q > INT64_MAX || q < INT64_MIN)
        throw EConvertError(QStringLiteral("The amount is too large"));
    return int64_t(q);
}

} // namespace

void Currency::tooLarge()
{
    throw EConvertError(QStringLiteral("The amount is too large"));
}

int64_t Currency::checkedAdd(int64_t a, int64_t b)
{
    int64_t r = 0;
    // The builtin reports an overflow, where a plain signed sum would be undefined behaviour.
    if (__builtin_add_overflow(a, b, &r))
        tooLarge();
    return r;
}

int64_t Currency::checkedSub(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        tooLarge();
    return r;
}

int64_t Currency::checkedMul(int64_t a, int64_t b)
{
    int64_t r = 0;
    // Nothing is rescaled here; the product of two raw amounts would be Scale times too large,
    // which operator* divides out.
    if (__builtin_mul_overflow(a, b, &r))
        tooLarge();
    return r;
}


// The range test is negated so that NaN, which fails both comparisons, is refused along with
// infinities.
Currency Currency::fromDouble(double value)
{
    // The default rounding mode is to nearest, ties to even.
    const double scaled = std::nearbyint(value * double(Scale));
    // 2^63 is exactly representable; every double below it converts.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
        throw EConvertError(QStringLiteral("%1 is not an amount that fits").arg(value));
    return fromRaw(int64_t(scaled));
}

std::optional<Currency> Currency::parseArgument(const QString& text, ArgumentProblem* problem)
{
    auto fail = [problem](ArgumentProblem p) {
        if (problem)
            *problem = p;
        return std::optional<Currency>();
    };
    // The order of the checks decides which problem is reported. A number too large for parse
    // counts as NotAnAmount, not as OutOfRange.
    const std::optional<Currency> c = parse(text);
    if (!c)
        return fail(ArgumentProblem::NotAnAmount);
    const QString trimmed = text.trimmed();
    if (const qsizetype point = trimmed.indexOf(u'.'); point >= 0) {
        qsizetype end = trimmed.size();
        // Trailing zeros do not count as decimals: "1.250000" passes with two, while "1.00001" has
        // five and is refused, although parse would round it.
        while (end > point + 1 && trimmed.at(end - 1) == u'0')
            --end;
        if (end - point - 1 > 4)
            return fail(ArgumentProblem::TooFine);
    }
    if (!c->isArgumentInRange())
        return fail(ArgumentProblem::OutOfRange);
    if (problem)
        *problem = ArgumentProblem::None;
    return c;
}

std::optional<Currency> Currency::parse(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    int i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    __int128 whole = 0;
    int wholeDigits = 0;
    // isDigit also accepts digits of other scripts, for which subtracting '0' would not give the
    // value.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        whole = whole * 10 + (text[i].unicode() - '0');
        // Checking after each digit keeps whole far inside 128 bits however long the text is.
        if (whole > __int128(INT64_MAX / Scale)) {
            return std::nullopt;
        }
        ++wholeDigits;
    }
    __int128 frac = 0;
    __int128 fracScale = 1;
    int fracDigits = 0;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
            // Eighteen decimals keep frac * Scale inside 128 bits; later ones are passed over but
            // must still be digits.
            if (fracDigits < 18) {
                frac = frac * 10 + (text[i].unicode() - '0');
                fracScale *= 10;
            }
            ++fracDigits;
        }
    }
    // A digit on one side of the point is enough: "5." and ".5" are amounts, while "." and "1e3"
    // are not.
    if (i != text.size() || (wholeDigits == 0 && fracDigits == 0)) {
        return std::nullopt;
    }
    // For "1.23456" this is 10000 + 2346. The rounded fraction may reach a whole unit: "0.99999"
    // gives 10000, which is 1.
    __int128 raw = whole * Scale + divRoundHalfEven(frac * Scale, fracScale);
    if (negative) {
        raw = -raw;
    }
    // The sign is applied before this check because the range is lopsided: 922337203685477.5808 is
    // one too large, but with a minus it is exactly the lowest value.
    if (raw > INT64_MAX || raw < INT64_MIN) {
        return std::nullopt;
    }
    return fromRaw(int64_t(raw));
}

Currency Currency::fromString(const QString& text)
{
    if (auto value = parse(text)) {
        return *value;
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid amount").arg(text));
}

QString Currency::toString() const
{
    // Whole units, then the fraction's digits without its trailing zeros (none
    // for a whole amount): written straight into a buffer, since a board's
    // build writes thousands of amounts into its statements.
    const bool negative = m_raw < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(m_raw) : uint64_t(m_raw);
    uint64_t whole = magnitude / uint64_t(Scale), fraction = magnitude % uint64_t(Scale);
    // The longest text takes 21 characters: a sign, 15 whole digits, the point and 4 decimals. It
    // is filled from the end backwards.
    char text[32];
    char* const end = text + sizeof text;
    char* p = end;
    if (fraction != 0) {
        int digits = 4;
        // For 0.05 the fraction 500 shrinks to 5 and digits to 2, so the next loop writes "5" and
        // then the "0" before it.
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        for (; digits > 0; --digits, fraction /= 10)
            *--p = char('0' + fraction % 10);
        *--p = '.';
    }
    // The body runs at least once, so an amount below one unit still gets its "0".
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative)
        *--p = '-';
    return QString::fromLatin1(p, end - p);
}

QString Currency::toString(int decimals) const
{
    decimals = std::clamp(decimals, 0, 4);
    int64_t divisor = 1;
    for (int i = decimals; i < 4; ++i) {
        divisor *= 10;
    }
    // Ties go to the even digit here, unlike in Amounts::RoundAmount: 0.125 with two decimals
    // gives "0.12", not "0.13".
    const int64_t scaled = divRoundHalfEven(m_raw, divisor);
    // The sign is taken after rounding, so a small negative amount that rounds to zero has no
    // minus.
    const bool negative = scaled < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    uint64_t unitScale = 1;
    for (int i = 0; i < decimals; ++i) {
        unitScale *= 10;
    }
    QString text = QString::number(magnitude / unitScale);
    if (decimals > 0) {
        text += u'.' + QString::number(magnitude % unitScale).rightJustified(decimals, u'0');
    }
    if (negative) {
        text.prepend(u'-');
    }
    return text;
}

Currency Currency::operator*(Currency o) const
{
    // Each raw value carries Scale, so one is divided out: 1.5 * 2.5 is 15000 * 25000 / 10000 =
    // 37500, which is 3.75.
    return fromRaw(divRoundHalfEven(__int128(m_raw) * o.m_raw, Scale));
}

Currency Currency::dividedBy(int64_t n) const
{
    if (n == 0) {
        throw EConvertError(QStringLiteral("Division of an amount by zero"));
    }
    if (n < 0) {
        // divRoundHalfEven needs a positive divisor, so both signs are flipped, after widening,
        // since the lowest int64_t cannot be negated in 64 bits.
        return fromRaw(divRoundHalfEven(-__int128(m_raw), -__int128(n)));  // the quotient is checked there
    }
    return fromRaw(divRoundHalfEven(m_raw, n));
}

Currency Currency::percent(Currency pct) const
{
    // Dividing by Scale and by 100 in one step rounds only once: 15 percent of 200 is 2000000 *
    // 150000 / 1000000 = 300000, which is 30.
    return fromRaw(divRoundHalfEven(__int128(m_raw) * pct.m_raw, __int128(Scale) * 100));
}
