#include "Currency.h"
#include "Errors.h"

#include <gtest/gtest.h>

namespace {

struct PercentCase { const char* base; const char* pct; const char* expected; };

TEST(Currency, PercentRoundsHalfToEvenAtFourDecimals)
{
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
    const struct { const char* in; const char* out; } cases[] = {
        {"-12.5", "-12.5"}, {"30", "30"}, {"30.0000", "30"}, {"0.0001", "0.0001"},
        {".5", "0.5"}, {"+7", "7"}, {"1.23456", "1.2346"}, {"1.23455", "1.2346"}, {"1.23445", "1.2344"},
        {"922337203685477.5807", "922337203685477.5807"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Currency::fromString(QString::fromLatin1(c.in)).toString(), QString::fromLatin1(c.out)) << c.in;
    }
    EXPECT_EQ(Currency::fromString(QStringLiteral("12.5")).toString(2), QStringLiteral("12.50"));
    EXPECT_EQ(Currency::fromString(QStringLiteral("-0.005")).toString(2), QStringLiteral("0.00"));
}

TEST(Currency, MalformedTextIsRefused)
{
    for (const char* bad : {"", " ", "1,5", "abc", "1.2.3", "-", ".", "1e5", "12 5", "999999999999999999"}) {
        EXPECT_FALSE(Currency::parse(QString::fromLatin1(bad)).has_value()) << bad;
    }
    EXPECT_THROW(Currency::fromString(QStringLiteral("x")), EConvertError);
}

TEST(Currency, SumsAndProductsAreExact)
{
    Currency sum;
    for (int i = 0; i < 10; ++i) {
        sum += Currency::fromString(QStringLiteral("0.1"));
    }
    EXPECT_EQ(sum, Currency(1));
    EXPECT_EQ((Currency::fromString(QStringLiteral("33.3333")) * 3).toString(), QStringLiteral("99.9999"));
    EXPECT_EQ((Currency::fromString(QStringLiteral("2.5")) * Currency::fromString(QStringLiteral("0.0001"))).toString(),
              QStringLiteral("0.0002"));
    EXPECT_EQ(Currency(100).dividedBy(3).toString(), QStringLiteral("33.3333"));
    EXPECT_EQ(Currency::fromDouble(0.1 + 0.2).toString(), QStringLiteral("0.3"));
}

} // namespace
