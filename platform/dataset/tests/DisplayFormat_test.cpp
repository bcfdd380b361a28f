/*
 * Runs formatNumber over number pictures and compares the exact text, first from a table of
 * Currency values, then with an integer and doubles passed directly. Semicolons split a picture
 * into sections for positive, negative and zero values.
 */
#include "DisplayFormat.h"

#include <gtest/gtest.h>

namespace displayformat_test {

TEST(DisplayFormat, PicturesOfTheWindows)
{
    // Digits fill a picture from the right, so 20240305 in "####-##-##" gives 05, 03, then 2024.
    // In "0.00;(0.00)" the second section replaces the minus sign with its parentheses.
    const struct { const char* picture; const char* value; const char* shown; } cases[] = {
        {"#,#", "1234567", "1,234,567"},
        {"#,#", "0", ""},                    // a zero total shows an empty text
        {"#,#", "-1234.5", "-1,235"},
        {"#,#", "999.5", "1,000"},            // rounding carries into a new group
        {"#", "12.5", "13"},                  // half away from zero
        {"#", "-12.5", "-13"},
        {"#", "0.4", ""},
        {"0", "0.4", "0"},
        {"0.00", "5", "5.00"},
        {"#,0.00", "1234.5", "1,234.50"},
        {"#.##", "0.5", ".5"},
        {"#.##", "5", "5"},
        {"0.0#", "5.125", "5.13"},
        {"000", "7", "007"},
        {"####-##-##", "20240305", "2024-03-05"},
        {"0.00;(0.00)", "-5", "(5.00)"},
        {"0.00;(0.00);'nil'", "0", "nil"},
        {"\"SAR \"#,0", "1500", "SAR 1,500"},
        {"#,0.0000", "922337203685477.5807", "922,337,203,685,477.5807"},
        {"", "-0.25", "-0.25"},
    };
    for (const auto& c : cases) {
        const QString picture = QString::fromUtf8(c.picture);
        // Parsing decimal text keeps 922337203685477.5807 exact; its 19 digits would not survive a
        // double.
        const Currency value = Currency::fromString(QString::fromLatin1(c.value));
        EXPECT_EQ(dataset::formatNumber(picture, value).toStdString(), c.shown) << c.picture << " " << c.value;
    }
    EXPECT_EQ(dataset::formatNumber(QStringLiteral("####-##-##"), qint64(14450912)), QStringLiteral("1445-09-12"));
    // The binary sum is slightly above 0.3, and rounding to two places hides that.
    EXPECT_EQ(dataset::formatNumber(QStringLiteral("#,0.00"), 0.1 + 0.2), QStringLiteral("0.30"));
    EXPECT_EQ(dataset::formatNumber(QStringLiteral("#,#"), 1e15), QStringLiteral("1,000,000,000,000,000"));
}

} // namespace displayformat_test
