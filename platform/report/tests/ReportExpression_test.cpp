/*
 * Checks how a report turns values into printed text, first through the formats alone and then
 * through expressions in brackets. The larger tests are tables of input and expected text, run
 * through formatNumber or the parser of text templates. The expressions take their names from a
 * small context defined here, which throws for a name it does not know. The tests of failures look
 * for the wording of the error, and the last one for a name inside a parsed expression.
 */
#include "ReportError.h"
#include "ReportExpression.h"

#include <gtest/gtest.h>

using report::Expression;
using report::Value;

namespace {

// Variables by name; no data sets, no aggregates.
class Vars : public report::EvalContext {
public:
    QHash<QString, Value> values;
    // A name that is not in the table is an error, while one that holds an empty value is not;
    // "Empty" in the arithmetic test relies on that.
    Value variable(const report::ExprNode& node) override
    {
        if (!values.contains(node.name)) {
            throw EReportError(QStringLiteral("unknown variable \"%1\"").arg(node.name));
        }
        return values.value(node.name);
    }
    Value field(const report::ExprNode& node) override { return variable(node); }
    // A fixed zero, as no test here evaluates an aggregate; Count appears in an error of the
    // parser.
    Value aggregate(const report::ExprNode&) override { return Value(qint64(0)); }
    bool arabic() const override { return arabicText; }
    bool arabicText = false;
};

QString eval(const QString& text, Vars& vars)
{
    // Goes through the text template, so the input is plain text with expressions in "[...]" and
    // the outcome is the whole text put together.
    return report::TextTemplate::parse(text).evaluate(vars, QString());
}

} // namespace

TEST(ReportFormats, NumberPatterns)
{
    struct Case {
        // Semicolons part the patterns for positive numbers, negative ones and zero. "#" leaves
        // out a digit that is not there and "0" prints it, so 0.5 under "#.##" is ".5" and zero
        // under "#,#" is empty.
        const char* pattern;
        // fromRaw counts ten-thousandths, so 12345678 is 1234.5678, while Currency(-1500) counts
        // whole units.
        Value value;
        // Raw 250 is 0.0250 and gives 0.03, where rounding to even would give 0.02. Rounding can
        // carry through, as -9.9999 becomes -10.00. For 1.005 the nearest double lies just below
        // it, yet 1.01 is expected.
        const char* expected;
    } cases[] = {
        {"#,#", Value(qint64(0)), ""},
        {"#,#", Value(qint64(1234567)), "1,234,567"},
        {"#,#", Value(qint64(-1234)), "-1,234"},
        {"#,##0", Value(qint64(0)), "0"},
        {"#,##0.00", Value(Currency::fromRaw(12345678)), "1,234.57"},
        {"#,##0.00", Value(Currency::fromRaw(150)), "0.02"},      // halves away from zero,
        {"#,##0.00", Value(Currency::fromRaw(250)), "0.03"},      // as the screen and the words round
        {"#,##0.00", Value(Currency::fromRaw(-50)), "-0.01"},
        {"#,##0.00", Value(Currency::fromRaw(-49)), "0.00"},      // no "-0.00"
        {"#,##0.00", Value(1.005), "1.01"},                       // the number the double holds
        {"#,##0.00", Value(Currency::fromRaw(-99999)), "-10.00"},
        {"0.000", Value(2.5), "2.500"},
        {"#.##", Value(Currency::fromRaw(5000)), ".5"},
        {"#,##0.00;(#,##0.00)", Value(Currency(-1500)), "(1,500.00)"},
        {"#,##0.00;;-", Value(qint64(0)), "-"},
        {"#,##0.00", Value(), ""},
        {"#,##0.00", Value(QStringLiteral("12.5")), "12.50"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report::formatNumber(QString::fromLatin1(c.pattern), c.value), QString::fromUtf8(c.expected))
            << c.pattern << " " << c.value.toText().toStdString();
    }
}

TEST(ReportFormats, TimesAndNamedFormats)
{
    // A time is the hour times 100 plus the minutes, so 905 is 9:05, with no zero in front of the
    // hour.
    EXPECT_EQ(report::formatTime(905, false, QStringLiteral("am"), QStringLiteral("pm")), QStringLiteral("9:05"));
    EXPECT_EQ(report::formatTime(0, true, QStringLiteral("am"), QStringLiteral("pm")), QStringLiteral("12:00 am"));
    EXPECT_EQ(report::formatTime(1430, true, QStringLiteral("ص"), QStringLiteral("م")), QStringLiteral("2:30 م"));
    // Hour 24 and minute 60 are both out of range, and the outcome is empty text.
    EXPECT_EQ(report::formatTime(2460, false, QString(), QString()), QString());
    EXPECT_EQ(report::formatValue(Value(qint64(1430)), QStringLiteral("time12"), true), QStringLiteral("2:30 م"));
    EXPECT_EQ(report::formatValue(Value(qint64(1430)), QStringLiteral("time12"), false), QStringLiteral("2:30 pm"));
    EXPECT_EQ(report::formatValue(Value(Currency(1234)), QStringLiteral("money"), false), QStringLiteral("1,234.00"));
    // The digits are year, month and day; they print day first.
    EXPECT_EQ(report::formatValue(Value(qint64(20240301)), QStringLiteral("date"), false), QStringLiteral("01-03-2024"));
    // A date that is not there prints nothing.
    EXPECT_EQ(report::formatValue(Value(), QStringLiteral("date"), false), QString());
    // Zero means no date, just as an empty value does.
    EXPECT_EQ(report::formatValue(Value(qint64(0)), QStringLiteral("date"), false), QString());
    // Text prints as it is whatever the format.
    EXPECT_EQ(report::formatValue(Value(QStringLiteral("n/a")), QStringLiteral("money"), false), QStringLiteral("n/a"));
}

// The texts of dates already written are kept by date: dates that share a slot of what is
// kept (here every 256th), asked for in turn, in both calendars, and through the report's
// Hijri conversion must each print as the date itself does, never as its neighbour in the slot.
TEST(ReportFormats, DatesPrintedAgainAndInTurnKeepTheirOwnText)
{
    // Adding 256 need not give a real date: 20240101 + 256 is 20240357, printed as 57-03-2024. The
    // format splits the digits and does not check the calendar.
    static const int dates[] = {20240101, 20240101 + 256, 20240101 + 512, 20241231, 14450915, 14450915 + 256, 19991231};
    // The later rounds ask for the same dates after the others have had their turn in the slots.
    for (int round = 0; round < 3; ++round) {
        for (const int date : dates) {
            const int y = date / 10000;
            const int m = date / 100 % 100;
            const int d = date % 100;
            const QString expected = QStringLiteral("%1-%2-%3")
                                         .arg(d, 2, 10, QLatin1Char('0'))
                                         .arg(m, 2, 10, QLatin1Char('0'))
                                         .arg(y, 4, 10, QLatin1Char('0'));
            // The language flag is on in the second round and must make no difference to a date.
            EXPECT_EQ(report::formatValue(Value(qint64(date)), QStringLiteral("date"), round == 1), expected) << date;
            EXPECT_EQ(report::formatValue(Value(qint64(date)), QStringLiteral("DATE"), false), expected) << date;
        }
        // The Hijri of a Gregorian date, and back, between the dates above.
        EXPECT_EQ(report::formatValue(Value(qint64(20240301)), QStringLiteral("hijri"), false), QStringLiteral("21-08-1445"));
        EXPECT_EQ(report::formatValue(Value(qint64(14450821)), QStringLiteral("gregorian"), false), QStringLiteral("01-03-2024"));
    }
}

TEST(ReportExpressions, ArithmeticKeepsMoneyExact)
{
    Vars v;
    v.values = {{QStringLiteral("Rate"), Value(Currency::fromRaw(1)) /* 0.0001 */},
                {QStringLiteral("Days"), Value(qint64(3))},
                {QStringLiteral("Name"), Value(QStringLiteral("Ali"))},
                {QStringLiteral("Empty"), Value()},
                {QStringLiteral("Yes"), Value(true)}};
    struct Case {
        const char* text;
        // 10 / 3 keeps four decimals, and a division by zero gives empty text and no error. An
        // empty value counts as 0 in a sum, a text in it makes "+" join, and doubled brackets
        // print as single ones.
        const char* expected;
    } cases[] = {
        {"[0.1 + 0.2]", "0.3"},
        {"[Rate * 3 - 0.0003]", "0"},
        {"[Rate * Days]", "0.0003"},
        {"[10 / 4]", "2.5"},
        {"[10 / 3]", "3.3333"},
        {"[1 / 0]", ""},
        {"[2 + 3 * 4]", "14"},
        {"[(2 + 3) * 4]", "20"},
        {"[-Days + 1]", "-2"},
        {"[Name + ' ' + Days]", "Ali 3"},
        {"[Empty + 5]", "5"},
        {"[IIF(Days > 2 and not (Name = 'Bob'), 'many', 'few')]", "many"},
        {"[IIF(Name <> 'Ali' or Yes, 1, 2)]", "1"},
        {"[3 >= 3] [2 < 1] ['b' > 'a']", "True False True"},
        {"[Trim('  x ')]!", "x!"},
        {"[FormatNumber('#,##0.00', 1234.5)]", "1,234.50"},
        {"[[literal]] [Days]", "[literal] 3"},
        {"it's [Name]'s", "it's Ali's"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(QString::fromUtf8(c.text), v), QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(ReportExpressions, SyntaxErrorsSayWhatAndWhere)
{
    struct Case {
        const char* text;
        // A part of the message is enough. "1 +" has three characters, so the missing operand is
        // reported at column 4. An open quote swallows the "]" after it, which is why "['open]"
        // counts as a bracket without its end.
        const char* message;
    } cases[] = {
        {"[1 +]", "unexpected end at column 4"},
        {"[Foo(1)]", "unknown function Foo"},
        {"[IIF(1, 2)]", "wrong number of arguments to IIF"},
        {"[Count('db')]", "Count takes the name of a data set"},
        {"['open]", "\"[\" without \"]\""},
        {"[Name + 'open]", "\"[\" without \"]\""},
        {"[a # b]", "unexpected character '#'"},
        {"[db.]", "field name expected after \"db.\""},
        {"text [unclosed", "\"[\" without \"]\""},
        {"a ] b", "\"]\" without \"[\""},
    };
    for (const Case& c : cases) {
        try {
            report::TextTemplate::parse(QString::fromUtf8(c.text));
            // Reached when the parser accepts the text.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EReportError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.text << ": " << e.message().toStdString();
        }
    }
}

TEST(ReportExpressions, UnterminatedTextInAGroupCondition)
{
    // There are no brackets here whose missing end could give the open quote away, so the parser
    // of the expression has to notice it.
    EXPECT_THROW(Expression::parse(QStringLiteral("db.Name = 'x")), EReportError);
}

TEST(ReportExpressions, MentionsFindsTotalPagesInsideCalls)
{
    // The name stands inside the arguments of a call and is asked for in small letters, so the
    // search goes into calls and ignores case.
    EXPECT_TRUE(Expression::parse(QStringLiteral("IIF(Page = TotalPages, 'last', '')")).mentions(QStringLiteral("totalpages")));
    // "Page" alone must not pass for the longer name that contains it.
    EXPECT_FALSE(Expression::parse(QStringLiteral("Page")).mentions(QStringLiteral("TotalPages")));
}
