#pragma once
// Money: a signed 64-bit count of 1/10000 units. Sums, differences and products
// with integers are exact; the only rounding anywhere is to four decimals,
// half to even (percentages, products of two amounts, values read as floating point).
// A result that does not fit in 64 bits is an error (EConvertError), never a
// wrapped amount.

#include <QString>
#include <QMetaType>
#include <cstdint>
#include <optional>

class Currency {
public:
    static constexpr int64_t Scale = 10000;
    // An amount an argument from a workstation carries stays below this many
    // whole units either side of zero (isArgumentInRange): far above any real
    // figure of the business, and far enough below the 64-bit limit that sums
    // of many such amounts fit.
    static constexpr int64_t ArgumentLimitUnits = 1'000'000'000'000;

    constexpr Currency() = default;
    constexpr Currency(int units) : m_raw(int64_t(units) * Scale) {}

    static constexpr Currency fromRaw(int64_t raw) { Currency c; c.m_raw = raw; return c; }
    static Currency fromUnits(int64_t units) { return fromRaw(checkedMul(units, Scale)); }
    // Rounds to four decimals, half to even. Not a number, or out of range: EConvertError.
    static Currency fromDouble(double value);
    // Decimal text in C-locale form: optional sign, digits, optional '.' and up to
    // four decimals (more decimals are rounded half to even). Empty/invalid → nullopt.
    static std::optional<Currency> parse(const QString& text);
    // As parse, but throws EConvertError naming the text.
    static Currency fromString(const QString& text);

    // An amount as a workstation sends it (an RPC argument, a delta's value):
    // nullopt, with what is wrong with it, when the text is not an amount, has
    // more than four decimals (trailing zeros aside; they would be rounded away
    // unseen) or is not below ArgumentLimitUnits either side of zero.
    enum class ArgumentProblem { None, NotAnAmount, TooFine, OutOfRange };
    static std::optional<Currency> parseArgument(const QString& text, ArgumentProblem* problem);

    constexpr int64_t raw() const { return m_raw; }
    double toDouble() const { return double(m_raw) / Scale; }
    // Shortest C-locale decimal text: "12.5", "-0.0003", "30".
    QString toString() const;
    // Fixed number of decimals (0..4), C locale, no grouping: "12.50".
    QString toString(int decimals) const;

    constexpr bool isZero() const { return m_raw == 0; }

    Currency operator-() const { return fromRaw(checkedSub(0, m_raw)); }
    Currency operator+(Currency o) const { return fromRaw(checkedAdd(m_raw, o.m_raw)); }
    Currency operator-(Currency o) const { return fromRaw(checkedSub(m_raw, o.m_raw)); }
    Currency& operator+=(Currency o) { m_raw = checkedAdd(m_raw, o.m_raw); return *this; }
    Currency& operator-=(Currency o) { m_raw = checkedSub(m_raw, o.m_raw); return *this; }
    Currency operator*(int64_t n) const { return fromRaw(checkedMul(m_raw, n)); }
    // Product of two amounts (price × quantity with decimals), rounded half to even.
    Currency operator*(Currency o) const;
    // Division by a whole number, rounded half to even.
    Currency dividedBy(int64_t n) const;
    // pct percent of this amount, rounded half to even at four decimals.
    Currency percent(Currency pct) const;

    constexpr auto operator<=>(const Currency&) const = default;

    // Whether an amount that arrives from a workstation is below ArgumentLimitUnits either side of zero.
    constexpr bool isArgumentInRange() const
    {
        return m_raw < ArgumentLimitUnits * Scale && m_raw > -ArgumentLimitUnits * Scale;
    }

private:
    static int64_t checkedAdd(int64_t a, int64_t b);
    static int64_t checkedSub(int64_t a, int64_t b);
    static int64_t checkedMul(int64_t a, int64_t b);
    [[noreturn]] static void tooLarge();

    int64_t m_raw = 0;
};

Q_DECLARE_METATYPE(Currency)
