// Every formatter that shows an amount of money rounds it one way: an exact
// half away from zero, as the screen, the printed figure and the words do.
// Half-way amounts are where two rules part: 0.005 is 0.01 on the voucher and
// must not be 0.00 in an office's own report layout, or in a grid, or on the
// grid's footer, whether the amount arrives as money or as a floating-point
// number (a column the database computed).
#include "Amount_Decimals.h"
#include "ClientDataSet.h"
#include "Common_Types_Words.h"
#include "DisplayFormat.h"
#include "Field.h"
#include "Report.h"
#include "ReportClientDataSet.h"
#include "ReportTemplate.h"
#include "ReportValue.h"
#include "T11_dbGrid.h"

#include <gtest/gtest.h>

namespace Money_Formatters_test {

struct HalfWay {
    const char* amount;
    double asDouble;
    const char* shown;   // with thousands
    const char* plain;   // without
    const char* halalasEnglish;
};

const HalfWay Amounts_[] = {
    {"0.005", 0.005, "0.01", "0.01", "One Halala"},
    {"1.005", 1.005, "1.01", "1.01", "One Riyal And One Halala"},
    {"12750.505", 12750.505, "12,750.51", "12750.51",
     "Twelve Thousands And Seven Hundreds And Fifty Riyals And Fifty One Halalas"},
    {"-0.005", -0.005, "-0.01", "-0.01", "One Halala"},
    {"2.675", 2.675, "2.68", "2.68", "Two Riyals And Sixty Eight Halalas"},
    {"-1.005", -1.005, "-1.01", "-1.01", "One Riyal And One Halala"},
};

Currency M(const char* text)
{
    return Currency::fromString(QString::fromLatin1(text));
}

// A grid column's field of the type, with the report's picture, holding the value.
QString GridText(DataType type, const QString& picture, const QVariant& value)
{
    ClientDataSet ds;
    FieldDef d;
    d.name = QStringLiteral("Amount");
    d.type = type;
    ds.createDataSet({d});
    if (!picture.isEmpty())
        ds.fieldByName(d.name)->setDisplayFormat(picture);
    ds.append();
    ds.fieldByName(d.name)->setValue(value);
    ds.post();
    return ds.fieldByName(d.name)->displayText();
}

// A report of one row printing the amount with the picture, with format=money
// and as its column's sum.
QStringList Printed(DataType type, const QVariant& value)
{
    ClientDataSet ds;
    FieldDef d;
    d.name = QStringLiteral("Amount");
    d.type = type;
    ds.createDataSet({d});
    ds.append();
    ds.fieldByName(d.name)->setValue(value);
    ds.post();
    report::ClientDataSetView view(ds);
    report::Report rep(report::Template::parse(QStringLiteral(R"T(norvanta-report 1
language en
data db height=6
  text 0,0,30,6 "[db.Amount]" format="#,##0.00"
  text 30,0,30,6 "[db.Amount]" format=money
summary height=6
  text 0,0,60,6 "[Sum(db.Amount)]" format=money
)T"),
                                                   QStringLiteral("formats.nrt")));
    rep.setDataSet(QStringLiteral("db"), &view);
    return rep.prepare().pages[0].texts();
}

TEST(MoneyFormatters, EveryFormatterRoundsAHalfAwayFromZero)
{
    Amounts::SetAmountDecimals(2);
    const QString picture = Amounts::AmountPicture();
    ASSERT_EQ(picture, QStringLiteral("#,##0.00"));
    for (const HalfWay& h : Amounts_) {
        SCOPED_TRACE(h.amount);
        const Currency money = M(h.amount);
        const QString shown = QString::fromLatin1(h.shown);
        // The screen's text and the words.
        EXPECT_EQ(Amounts::AmountText(money), shown);
        EXPECT_EQ(Amounts::AmountText(money, false), QString::fromLatin1(h.plain));
        EXPECT_EQ(AmountInWordsEnglish(money), QString::fromLatin1(h.halalasEnglish));
        // The report engine's picture and format=money, for money and for a number.
        EXPECT_EQ(report::formatNumber(picture, report::Value(money)), shown);
        EXPECT_EQ(report::formatNumber(picture, report::Value(h.asDouble)), shown);
        EXPECT_EQ(report::formatMoney(report::Value(money)), shown);
        EXPECT_EQ(report::formatMoney(report::Value(h.asDouble)), shown);
        EXPECT_EQ(Printed(DataType::Currency, QVariant::fromValue(money)), (QStringList{shown, shown, shown}));
        EXPECT_EQ(Printed(DataType::Float, QVariant(h.asDouble)), (QStringList{shown, shown, shown}));
        // The grid's cells (a field's picture, or the amount's own text) and its footer.
        EXPECT_EQ(dataset::formatNumber(picture, money), shown);
        EXPECT_EQ(dataset::formatNumber(picture, h.asDouble), shown);
        EXPECT_EQ(GridText(DataType::Currency, QString(), QVariant::fromValue(money)), shown);
        EXPECT_EQ(GridText(DataType::Currency, picture, QVariant::fromValue(money)), shown);
        EXPECT_EQ(GridText(DataType::Float, picture, QVariant(h.asDouble)), shown);
        Field money4(QStringLiteral("Total"), DataType::Currency);
        EXPECT_EQ(Tx11dbGridFooter::FormatTotal(&money4, QVariant::fromValue(money)), shown);
        Field number(QStringLiteral("Total"), DataType::Float);
        number.setDisplayFormat(picture);
        EXPECT_EQ(Tx11dbGridFooter::FormatTotal(&number, QVariant(h.asDouble)), shown);
    }
}

// Pictures of fewer or more places than the amount's decimals round the same way.
TEST(MoneyFormatters, APictureOfOtherPlacesRoundsTheSameWay)
{
    const struct {
        const char* picture;
        const char* amount;
        double asDouble;
        const char* shown;
    } cases[] = {
        {"#,##0", "2.5", 2.5, "3"},
        {"#,##0", "-2.5", -2.5, "-3"},
        {"#,##0", "3.5", 3.5, "4"},
        {"0.0", "0.25", 0.25, "0.3"},
        {"0.000", "1.0005", 1.0005, "1.001"},
        {"#,##0.00;(#,##0.00);-", "-0.005", -0.005, "(0.01)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + c.amount);
        const QString picture = QString::fromLatin1(c.picture);
        const QString shown = QString::fromLatin1(c.shown);
        EXPECT_EQ(report::formatNumber(picture, report::Value(M(c.amount))), shown);
        EXPECT_EQ(report::formatNumber(picture, report::Value(c.asDouble)), shown);
        EXPECT_EQ(dataset::formatNumber(picture, M(c.amount)), shown);
        EXPECT_EQ(dataset::formatNumber(picture, c.asDouble), shown);
    }
}

} // namespace Money_Formatters_test
