/*
 * Pins down the arithmetic of amounts held as a 64-bit count of ten-thousandths. Amounts are made
 * from text, doubles, whole units or raw counts, go through sums, products, divisions and
 * percentages, and are compared as text, as raw counts or directly. Two rules run through the
 * tests: an exact half at the last kept decimal goes to the even neighbour, and a result the count
 * cannot hold raises EConvertError and never wraps around.
 */
#include "Currency.h"
#include "Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

struct PercentCase { const char* base; const char* pct; const char* expected; };

TEST(Currency, PercentRoundsHalfToEvenAtFourDecimals)
{
    // The first row is no tie: 10 % of 1234.5678 is 123.45678, past the half, so it goes up to
    // 123.4568.
    const PercentCase cases[] = {
        {"1234.5678", "10", "123.4568"},
        {"0.0003", "50", "0.0002"},   // 0.00015 → even
        {"0.0001", "50", "0"},        // 0.00005 → even (0)
        {"-0.0003", "50", "-0.0002"},
        {"200", "12.5", "25"},
        {"99.99", "0", "0"},
    };
    for (const auto& c : cases) {
        const Currency base = Currency::fromString(QString::fromLatin1(c.base));
        const Currency pct = Currency::fromString(QString::fromLatin1(c.pct));
        EXPECT_EQ(base.percent(pct).toString(), QString::fromLatin1(c.expected)) << c.base << " " << c.pct;
    }
}

TEST(Currency, TextRoundTripsInCLocaleForm)
{
    // 1.23455 and 1.23445 both lie halfway between two amounts. They become 1.2346 and 1.2344, the
    // even neighbours, where rounding halves up would give 1.2345 for the second.
    const struct { const char* in; const char* out; } cases[] = {
        {"-12.5", "-12.5"}, {"30", "30"}, {"30.0000", "30"}, {"0.0001", "0.0001"},
        {".5", "0.5"}, {"+7", "7"}, {"1.23456", "1.2346"}, {"1.23455", "1.2346"}, {"1.23445", "1.2344"},
        {"922337203685477.5807", "922337203685477.5807"}, {"-0.0001", "-0.0001"}, {"-0.5", "-0.5"},
        {"-30.0100", "-30.01"}, {"100.1", "100.1"}, {"0", "0"}, {"-7", "-7"}, {"1000000.0300", "1000000.03"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Currency::fromString(QString::fromLatin1(c.in)).toString(), QString::fromLatin1(c.out)) << c.in;
    }
    EXPECT_EQ(Currency::fromString(QStringLiteral("12.5")).toString(2), QStringLiteral("12.50"));
    // -0.005 is halfway between -0.01 and 0; the even one is 0, and it is shown without a minus.
    EXPECT_EQ(Currency::fromString(QStringLiteral("-0.005")).toString(2), QStringLiteral("0.00"));
    // The lowest count has no positive counterpart in 64 bits, so its digits cannot be had by
    // negating it first.
    EXPECT_EQ(Currency::fromRaw(std::numeric_limits<int64_t>::min()).toString(), QStringLiteral("-922337203685477.5808"));
}

TEST(Currency, MalformedTextIsRefused)
{
    // The last text is well formed but too large: the highest amount is 922337203685477.5807.
    // Grouping commas and exponents are refused, not skipped.
    for (const char* bad : {"", " ", "1,5", "abc", "1.2.3", "-", ".", "1e5", "12 5", "999999999999999999"}) {
        EXPECT_FALSE(Currency::parse(QString::fromLatin1(bad)).has_value()) << bad;
    }
    // The same refusal reaches the caller in two ways: parse returns an empty optional, fromString
    // throws.
    EXPECT_THROW(Currency::fromString(QStringLiteral("x")), EConvertError);
}

TEST(Currency, SumsAndProductsAreExact)
{
    // Ten times 1000 ten-thousandths is exactly 10000, whereas ten additions of the double 0.1 end
    // just below 1.
    Currency sum;
    for (int i = 0; i < 10; ++i) {
        sum += Currency::fromString(QStringLiteral("0.1"));
    }
    EXPECT_EQ(sum, Currency(1));
    EXPECT_EQ((Currency::fromString(QStringLiteral("33.3333")) * 3).toString(), QStringLiteral("99.9999"));
    // The exact product is 0.00025, a half, which goes to the even 0.0002.
    EXPECT_EQ((Currency::fromString(QStringLiteral("2.5")) * Currency::fromString(QStringLiteral("0.0001"))).toString(),
              QStringLiteral("0.0002"));
    EXPECT_EQ(Currency(100).dividedBy(3).toString(), QStringLiteral("33.3333"));
    // The double sum is 0.30000000000000004; rounding to four decimals drops the error.
    EXPECT_EQ(Currency::fromDouble(0.1 + 0.2).toString(), QStringLiteral("0.3"));
}

TEST(Currency, ResultsThatDoNotFitAreErrorsNotWrappedAmounts)
{
    const Currency max = Currency::fromRaw(INT64_MAX);
    const Currency min = Currency::fromRaw(INT64_MIN);
    // Only 0.5807 is left between this amount and the highest one, so adding 1 is already too
    // much.
    const Currency big = Currency::fromString(QStringLiteral("922337203685477"));
    const struct {
        const char* what;
        // Each operation is wrapped in a function so that it runs inside EXPECT_THROW and not
        // while the table is built. Negating min and dividing it by -1 both give one count more
        // than max; 10^15 units would need a count of 10^19, above the limit of about 9.22 ×
        // 10^18.
        std::function<Currency()> op;
    } cases[] = {
        {"max + 0.0001", [&] { return max + Currency::fromRaw(1); }},
        {"big + 1", [&] { return big + Currency(1); }},
        {"min - 0.0001", [&] { return min - Currency::fromRaw(1); }},
        {"-min", [&] { return -min; }},
        {"big += 1", [&] { Currency c = big; c += Currency(1); return c; }},
        {"min -= 1", [&] { Currency c = min; c -= Currency(1); return c; }},
        {"big * 2", [&] { return big * 2; }},
        {"big * big", [&] { return big * big; }},
        {"min / -1", [&] { return min.dividedBy(-1); }},
        {"big % 1000000", [&] { return big.percent(Currency(1000000)); }},
        {"units 10^15", [&] { return Currency::fromUnits(1'000'000'000'000'000); }},
        {"double 1e300", [&] { return Currency::fromDouble(1e300); }},
        {"double NaN", [&] { return Currency::fromDouble(std::nan("")); }},
        {"double -inf", [&] { return Currency::fromDouble(-INFINITY); }},
    };
    for (const auto& c : cases)
        EXPECT_THROW(c.op(), EConvertError) << c.what;
    // Right at the edges everything still fits.
    EXPECT_EQ((max - Currency::fromRaw(1) + Currency::fromRaw(1)).raw(), INT64_MAX);
    // The order matters: each step is checked by itself, so stepping inward first stays in range,
    // while min - 0.0001 + 0.0001 would throw at its first step.
    EXPECT_EQ((min + Currency::fromRaw(1) - Currency::fromRaw(1)).raw(), INT64_MIN);
    EXPECT_EQ((-max).raw(), -INT64_MAX);
    EXPECT_FALSE(Currency::parse(QStringLiteral("-922337203685477.5809")).has_value());
}

TEST(Currency, AmountsFromOutsideStayWithinTheArgumentRange)
{
    // This range is narrower than the type: the size must stay below 10^12 on either side of zero.
    // 922337203685477 is therefore a valid Currency but not a valid argument.
    const struct { const char* text; bool inRange; } cases[] = {
        {"999999999999.9999", true}, {"-999999999999", true}, {"0", true},
        {"1000000000000", false}, {"-1000000000000.0001", false}, {"922337203685477", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Currency::fromString(QString::fromLatin1(c.text)).isArgumentInRange(), c.inRange) << c.text;
}

} // namespace
