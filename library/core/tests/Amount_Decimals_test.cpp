// One rule for an amount's decimals: how it is rounded, shown and split for
// its words, with the currency's two decimals or the firm's own.
#include "Amount_Decimals.h"

#include <gtest/gtest.h>

namespace Amount_Decimals_test {

using namespace Amounts;

Currency M(const char* text) { return Currency::fromString(QString::fromLatin1(text)); }

struct DecimalsScope {
    explicit DecimalsScope(int d) { SetAmountDecimals(d); }
    ~DecimalsScope() { SetAmountDecimals(2); }
};

TEST(AmountDecimals, AmountsAreRoundedShownAndSplitAlike)
{
    const struct {
        int decimals;
        const char* amount;
        const char *text, *plain;
        qint64 whole, fraction;
    } cases[] = {
        {2, "1000.5", "1,000.50", "1000.50", 1000, 50},
        {2, "18300.5", "18,300.50", "18300.50", 18300, 50},
        {2, "-349.25", "-349.25", "-349.25", 349, 25},
        {2, "701.5", "701.50", "701.50", 701, 50},
        {2, "1.0002", "1.00", "1.00", 1, 0},
        {2, "0.005", "0.01", "0.01", 0, 1},          // an exact half away from zero
        {2, "-0.005", "-0.01", "-0.01", 0, 1},
        {2, "-0.0049", "0.00", "0.00", 0, 0},        // no minus before a zero
        {2, "2002000.05", "2,002,000.05", "2002000.05", 2002000, 5},
        {0, "12750.5", "12,751", "12751", 12751, 0},
        {3, "12.3455", "12.346", "12.346", 12, 346},
        {9, "1.005", "1.01", "1.01", 1, 1},          // a number of decimals no currency has: two
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " with " << c.decimals);
        DecimalsScope scope(c.decimals);
        EXPECT_EQ(AmountText(M(c.amount)).toStdString(), c.text);
        EXPECT_EQ(AmountText(M(c.amount), false).toStdString(), c.plain);
        qint64 whole = -1, fraction = -1;
        SplitAmount(M(c.amount), whole, fraction);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(fraction, c.fraction);
        EXPECT_TRUE(HasAmountDecimals(RoundAmount(M(c.amount))));
    }
    EXPECT_FALSE(HasAmountDecimals(M("1.0002")));
    EXPECT_EQ(AmountPicture().toStdString(), "#,##0.00");
    DecimalsScope none(0);
    EXPECT_EQ(AmountPicture(false).toStdString(), "0");
}

} // namespace Amount_Decimals_test
