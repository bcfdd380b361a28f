// Amounts in words on receipts: the Arabic words with the currency word in the
// form the number requires; the English words name no currency for a whole
// amount and name it between the whole part and the fraction otherwise, so
// that no two amounts read alike.

#include "Amount_Decimals.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Words.h"

#include <QSet>

#include <gtest/gtest.h>

#include <optional>

namespace Common_Types_Words_test {

Currency amount(const char* text)
{
    return Currency::fromString(QString::fromLatin1(text));
}

// Puts a currency word table in place for one test and the program's back afterwards.
class CurrencyWordsScope {
public:
    explicit CurrencyWordsScope(const QStringList& words)
    {
        for (int i = 0; i < 4; ++i) {
            m_saved[i] = CurrencyWords[i];
            CurrencyWords[i] = words.at(i);
        }
    }
    ~CurrencyWordsScope()
    {
        for (int i = 0; i < 4; ++i)
            CurrencyWords[i] = m_saved[i];
    }

private:
    QString m_saved[4];
};

const QStringList Riyal = {QStringLiteral("ريال"), QStringLiteral("ريالان"), QStringLiteral("ريالات"),
                           QStringLiteral("ريالاً")};

// English words read back to the amount they name, as a reader of the receipt
// would: numbers count up within a group, "Hundred(s)" multiplies the group, a
// scale word closes it, the currency word closes the whole part and the
// minor unit's word the fraction (counted in hundredths). nullopt when the
// words are not an amount.
std::optional<Currency> ReadEnglish(const QString& words)
{
    static const QStringList units = {"",        "One",     "Two",       "Three",    "Four",
                                      "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                      "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                      "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
    static const QStringList tens = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
    qint64 group = 0, number = 0, whole = 0;
    bool wholeNamed = false;
    for (const QString& w : words.split(u' ', Qt::SkipEmptyParts)) {
        if (const qsizetype u = units.indexOf(w); u > 0) {
            group += u;
        } else if (const qsizetype t = tens.indexOf(w); t > 1) {
            group += 10 * t;
        } else if (w == QLatin1String("Hundred") || w == QLatin1String("Hundreds")) {
            group *= 100;
        } else if (w.startsWith(QLatin1String("Thousand")) || w.startsWith(QLatin1String("Million"))
                   || w.startsWith(QLatin1String("Billion"))) {
            const qint64 scale = w.startsWith(u'T') ? 1000 : w.startsWith(u'M') ? 1000000 : 1000000000;
            number += group * scale;
            group = 0;
        } else if (w == QLatin1String("And")) {
        } else if (w == QLatin1String("Riyal") || w == QLatin1String("Riyals")) {
            if (wholeNamed)
                return std::nullopt;
            whole = number + group;
            number = group = 0;
            wholeNamed = true;
        } else if (w == QLatin1String("Halala") || w == QLatin1String("Halalas")) {
            const qint64 fraction = number + group;
            if (fraction < 1 || fraction > 99)
                return std::nullopt;  // more halalas than a riyal has: the words name another amount
            return Currency::fromUnits(whole) + Currency::fromRaw(fraction * 100);
        } else {
            return std::nullopt;
        }
    }
    return Currency::fromUnits(wholeNamed ? whole : number + group);
}

} // namespace Common_Types_Words_test

TEST(AmountInWordsTest, ArabicTakesTheCurrencyWordTheNumberRequires)
{
    using namespace Common_Types_Words_test;
    const CurrencyWordsScope words(Riyal);
    struct Case {
        const char* amount;
        const char* words;
    } const cases[] = {
        {"5", "خمسة ريالات"},
        {"11", "أحد عشر ريالاً"},
        {"100", "مائة ريال"},
        {"2500", "ألفان وخمسمائة ريال"},
        {"15000", "خمسة عشر ألف ريالاً"},
        {"1001", "ألف وريال واحد"},
        {"1", "ريال واحد"},
        {"2", "ريالان"},
        {"10", "عشرة ريالات"},
        {"20", "عشرون ريالاً"},
        {"125", "مائة وخمسة وعشرون ريالاً"},
        {"300", "ثلاثمائة ريال"},
        {"3000", "ثلاثة آلاف ريال"},
        {"15005", "خمسة عشر ألفاً وخمسة ريالات"},
        {"100000", "مائة ألف ريال"},
        {"1000000", "مليون ريال"},
        {"2000005", "مليونان وخمسة ريالات"},
        {"11000000", "أحد عشر مليون ريالاً"},
        {"1000000000", "مليار ريال"},
        {"999999999999",
         "تسعمائة وتسعة وتسعون ملياراً وتسعمائة وتسعة وتسعون مليوناً "
         "وتسعمائة وتسعة وتسعون ألفاً وتسعمائة وتسعة وتسعون ريالاً"},
        // A fraction in halalas, rounded as the printed figure is.
        {"0", ""},
        {"0.75", "خمس وسبعون هللةً"},
        {"12.75", "إثنا عشر ريالاً وخمس وسبعون هللةً"},
        {"9.994", "تسعة ريالات وتسع وتسعون هللةً"},
        {"9.995", "عشرة ريالات"},
        {"3.01", "ثلاثة ريالات وهللة واحدة"},
        // Outside the four groups: the absolute value, or the digits.
        {"-5", "خمسة ريالات"},
        {"1000000000000", "1000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AmountInWordsArabic(amount(c.amount)), QString::fromUtf8(c.words)) << c.amount;
}

TEST(AmountInWordsTest, ArabicFeminineCurrencyTakesTheFeminineOne)
{
    using namespace Common_Types_Words_test;
    const CurrencyWordsScope words({QStringLiteral("ليرة"), QStringLiteral("ليرتان"), QStringLiteral("ليرات"),
                                    QStringLiteral("ليرة")});
    EXPECT_EQ(AmountInWordsArabic(Currency(1)), QStringLiteral("ليرة واحدة"));
    EXPECT_EQ(AmountInWordsArabic(Currency(101)), QStringLiteral("مائة وليرة واحدة"));
    EXPECT_EQ(AmountInWordsArabic(Currency(2)), QStringLiteral("ليرتان"));
    // Counted in the feminine as the halala is; the thousands stay masculine.
    EXPECT_EQ(AmountInWordsArabic(Currency(3)), QStringLiteral("ثلاث ليرات"));
    EXPECT_EQ(AmountInWordsArabic(Currency(11)), QStringLiteral("إحدى عشرة ليرةً"));
    EXPECT_EQ(AmountInWordsArabic(Currency(3000)), QStringLiteral("ثلاثة آلاف ليرة"));
    // The words come from the table in use, not from a copy taken earlier.
    const CurrencyWordsScope riyal(Riyal);
    EXPECT_EQ(AmountInWordsArabic(Currency(1)), QStringLiteral("ريال واحد"));
}

TEST(AmountInWordsTest, EnglishNamesTheCurrencyOnlyBeforeAFraction)
{
    using namespace Common_Types_Words_test;
    struct Case {
        const char* amount;
        const char* words;
    } const cases[] = {
        {"125", "One Hundred And Twenty Five"},
        {"2300", "Two Thousands And Three Hundreds"},
        {"40", "Forty"},  // spelled right on the receipt
        {"1000005", "One Million Five"},
        {"1", "One"},
        {"19", "Nineteen"},
        {"1001", "One Thousand And One"},
        {"100000", "One Hundred Thousands"},
        {"1000001000", "One Billion One Thousand"},
        {"2000000000", "Two Billions"},
        {"999999999999",
         "Nine Hundreds And Ninety Nine Billions And Nine Hundreds And Ninety Nine Millions And Nine Hundreds And "
         "Ninety Nine Thousands And Nine Hundreds And Ninety Nine"},
        {"0", ""},
        {"12.75", "Twelve Riyals And Seventy Five Halalas"},
        {"1.01", "One Riyal And One Halala"},
        {"0.01", "One Halala"},
        {"9.995", "Ten"},
        {"-40", "Forty"},
        {"1000000000000", "1000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AmountInWordsEnglish(amount(c.amount)), QString::fromUtf8(c.words)) << c.amount;
}

// What receipts printed wrong: the fraction was dropped (0.50 said nothing,
// 12,750.50 only its whole riyals), and a thousands group of one or two after
// its hundreds read as another amount (101,000 as "مائة وألف", 1,100).
TEST(AmountInWordsTest, FractionsAndThousandsReadAsTheFigureOnTheReceipt)
{
    using namespace Common_Types_Words_test;
    const CurrencyWordsScope words(Riyal);
    struct Case {
        const char* amount;
        const char* arabic;
        const char* english;
    } const cases[] = {
        {"0.50", "خمسون هللةً", "Fifty Halalas"},
        {"12750.50", "إثنا عشر ألفاً وسبعمائة وخمسون ريالاً وخمسون هللةً",
         "Twelve Thousands And Seven Hundreds And Fifty Riyals And Fifty Halalas"},
        {"1000.50", "ألف ريال وخمسون هللةً", "One Thousand Riyals And Fifty Halalas"},
        {"2000000.05", "مليونان ريال وخمس هللات", "Two Millions Riyals And Five Halalas"},
        {"101000", "مائة ألف وألف ريال", "One Hundred And One Thousands"},
        {"102000", "مائة ألف وألفان ريال", "One Hundred And Two Thousands"},
        {"201000", "مائتان ألف وألف ريال", "Two Hundreds And One Thousands"},
        {"1001000", "مليون وألف ريال", "One Million And One Thousand"},
        {"2002000.05", "مليونان وألفان ريال وخمس هللات", "Two Millions And Two Thousands Riyals And Five Halalas"},
        {"101001000", "مائة مليون ومليون وألف ريال", "One Hundred And One Millions And One Thousand"},
        {"105000", "مائة وخمسة آلاف ريال", "One Hundred And Five Thousands"},  // the printed form offices already know stays
    };
    QSet<QString> arabic, english;
    for (const Case& c : cases) {
        EXPECT_EQ(AmountInWordsArabic(amount(c.amount)), QString::fromUtf8(c.arabic)) << c.amount;
        EXPECT_EQ(AmountInWordsEnglish(amount(c.amount)), QString::fromUtf8(c.english)) << c.amount;
        // The words name this amount and no other.
        EXPECT_EQ(ReadEnglish(AmountInWordsEnglish(amount(c.amount))), amount(c.amount)) << c.amount;
        arabic << AmountInWordsArabic(amount(c.amount));
        english << AmountInWordsEnglish(amount(c.amount));
    }
    EXPECT_EQ(arabic.size(), int(std::size(cases)));
    EXPECT_EQ(english.size(), int(std::size(cases)));
    // With a currency of no minor unit the words are the rounded whole amount.
    Amounts::SetAmountDecimals(0);
    EXPECT_EQ(AmountInWordsEnglish(amount("12750.50")), QStringLiteral("Twelve Thousands And Seven Hundreds And Fifty One"));
    Amounts::SetAmountDecimals(2);
}

// Every amount's English words read back to that amount alone, fractions
// included: 1,000.50 is not 1,050 halalas, nor 2,000,000.05 two million and
// five halalas of nothing.
TEST(AmountInWordsTest, EnglishWordsReadBackToTheirAmount)
{
    using namespace Common_Types_Words_test;
    QList<Currency> amounts;
    for (qint64 n = 0; n <= 2100; n += 7)
        for (const qint64 fraction : {0, 1, 5, 50, 99})
            amounts << Currency::fromUnits(n) + Currency::fromRaw(fraction * 100);
    for (qint64 n = 2101; n < 999999999999LL; n = n * 7 + 13)
        for (const qint64 fraction : {0, 5, 50})
            for (const qint64 units : {n, n * 1000})
                if (units <= 999999999999LL)  // the words' four groups
                    amounts << Currency::fromUnits(units) + Currency::fromRaw(fraction * 100);
    for (const Currency& a : amounts) {
        const std::optional<Currency> read = ReadEnglish(AmountInWordsEnglish(a));
        ASSERT_TRUE(read.has_value()) << a.toString().toStdString() << ": " << AmountInWordsEnglish(a).toStdString();
        EXPECT_EQ(*read, a) << AmountInWordsEnglish(a).toStdString();
    }
}

TEST(AmountInWordsTest, WordsAreJoinedWithOneBlankAndNoneAfterAnd)
{
    using namespace Common_Types_Words_test;
    const CurrencyWordsScope words(Riyal);
    const QString andBlank = QStringLiteral("و ");
    QList<qint64> values;
    for (qint64 n = 1; n <= 2100; ++n)
        values << n;
    for (qint64 n = 2101; n < 999999999999LL; n = n * 7 + 13)
        values << n << n * 1000 << n + 1000000;
    for (const qint64 n : values) {
        const Currency c = Currency::fromUnits(n);
        for (const QString& text : {AmountInWordsArabic(c), AmountInWordsEnglish(c)}) {
            ASSERT_FALSE(text.isEmpty()) << n;
            EXPECT_FALSE(text.contains(QStringLiteral("  "))) << n << " " << text.toStdString();
            EXPECT_EQ(text, text.trimmed()) << n;
        }
        EXPECT_FALSE(AmountInWordsArabic(c).contains(andBlank)) << n;
    }
}

TEST(AmountInWordsTest, GroupsAndAppendWord)
{
    using namespace Common_Types_Words_test;
    const CurrencyWordsScope words(Riyal);
    int lastTwo = -1;
    EXPECT_EQ(ArabicGroupInWords(QStringLiteral("015"), 1, lastTwo), QStringLiteral("خمسة عشر"));
    EXPECT_EQ(lastTwo, 15);
    EXPECT_EQ(ArabicGroupInWords(QStringLiteral("200"), 2, lastTwo), QStringLiteral("مائتان مليون"));
    EXPECT_EQ(lastTwo, 0);
    EXPECT_EQ(ArabicGroupInWords(QStringLiteral("000"), 0, lastTwo), QString());
    EXPECT_EQ(ArabicGroupInWords(QStringLiteral("12"), 0, lastTwo), QString());
    EXPECT_EQ(ArabicGroupInWords(QStringLiteral("1x2"), 0, lastTwo), QString());
    EXPECT_EQ(EnglishGroupInWords(QStringLiteral("001"), 2), QStringLiteral("One Million"));
    EXPECT_EQ(EnglishGroupInWords(QStringLiteral("300"), 0), QStringLiteral("Three Hundreds"));
    EXPECT_EQ(EnglishGroupInWords(QStringLiteral("000"), 1), QString());

    QString text;
    AppendWord(QString(), text);
    EXPECT_EQ(text, QString());
    AppendWord(QStringLiteral("One"), text);
    AppendWord(QString(), text);
    AppendWord(QStringLiteral("Two"), text);
    EXPECT_EQ(text, QStringLiteral("One Two"));
    text = QStringLiteral("  ");
    AppendWord(QStringLiteral("One"), text);
    EXPECT_EQ(text, QStringLiteral("One"));
}

// The halala is feminine: three to ten take the other gender's form ("ثلاث
// هللات"), one, two, eleven, twelve and the ten of thirteen to nineteen agree
// with it ("إحدى عشرة", "إثنتا عشرة", "ثلاث عشرة"), and after eleven to
// ninety-nine it is accusative ("هللةً"), as the riyal is. Receipts printed
// "ثلاثة هللات", "أحد عشر هللة", "واحد وعشرون هللة".
TEST(AmountInWordsTest, HalalasAreCountedAsAFeminineNoun)
{
    using namespace Common_Types_Words_test;
    const CurrencyWordsScope words(Riyal);
    struct Case {
        const char* amount;
        const char* words;
    } const cases[] = {
        {"0.01", "هللة واحدة"},
        {"0.02", "هللتان"},
        {"0.03", "ثلاث هللات"},
        {"0.04", "أربع هللات"},
        {"0.05", "خمس هللات"},
        {"0.06", "ست هللات"},
        {"0.07", "سبع هللات"},
        {"0.08", "ثماني هللات"},
        {"0.09", "تسع هللات"},
        {"0.10", "عشر هللات"},
        {"0.11", "إحدى عشرة هللةً"},
        {"0.12", "إثنتا عشرة هللةً"},
        {"0.13", "ثلاث عشرة هللةً"},
        {"0.14", "أربع عشرة هللةً"},
        {"0.15", "خمس عشرة هللةً"},
        {"0.16", "ست عشرة هللةً"},
        {"0.17", "سبع عشرة هللةً"},
        {"0.18", "ثماني عشرة هللةً"},
        {"0.19", "تسع عشرة هللةً"},
        {"0.20", "عشرون هللةً"},
        {"0.21", "إحدى وعشرون هللةً"},
        {"0.22", "إثنتان وعشرون هللةً"},
        {"0.23", "ثلاث وعشرون هللةً"},
        {"0.28", "ثماني وعشرون هللةً"},
        {"0.29", "تسع وعشرون هللةً"},
        {"0.30", "ثلاثون هللةً"},
        {"0.31", "إحدى وثلاثون هللةً"},
        {"0.42", "إثنتان وأربعون هللةً"},
        {"0.57", "سبع وخمسون هللةً"},
        {"0.64", "أربع وستون هللةً"},
        {"0.76", "ست وسبعون هللةً"},
        {"0.88", "ثماني وثمانون هللةً"},
        {"0.90", "تسعون هللةً"},
        {"0.99", "تسع وتسعون هللةً"},
        // Riyals keep their masculine words beside the halalas' feminine ones.
        {"1.01", "ريال واحد وهللة واحدة"},
        {"2.02", "ريالان وهللتان"},
        {"3.03", "ثلاثة ريالات وثلاث هللات"},
        {"10.10", "عشرة ريالات وعشر هللات"},
        {"11.11", "أحد عشر ريالاً وإحدى عشرة هللةً"},
        {"12.12", "إثنا عشر ريالاً وإثنتا عشرة هللةً"},
        {"13.13", "ثلاثة عشر ريالاً وثلاث عشرة هللةً"},
        {"20.20", "عشرون ريالاً وعشرون هللةً"},
        {"21.21", "واحد وعشرون ريالاً وإحدى وعشرون هللةً"},
        {"22.22", "إثنان وعشرون ريالاً وإثنتان وعشرون هللةً"},
        {"23.23", "ثلاثة وعشرون ريالاً وثلاث وعشرون هللةً"},
        {"100.18", "مائة ريال وثماني عشرة هللةً"},
        {"1000.08", "ألف ريال وثماني هللات"},
        {"3000.03", "ثلاثة آلاف ريال وثلاث هللات"},
        {"11000.11", "أحد عشر ألف ريالاً وإحدى عشرة هللةً"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AmountInWordsArabic(amount(c.amount)), QString::fromUtf8(c.words)) << c.amount;

    // A database whose accusative halala was stored as the bare singular (the
    // earlier default) reads the same.
    const QString savedAccusative = SetupData.FracNames[3];
    SetupData.FracNames[3] = QStringLiteral("هللة");
    EXPECT_EQ(AmountInWordsArabic(amount("0.11")), QStringLiteral("إحدى عشرة هللةً"));
    EXPECT_EQ(AmountInWordsArabic(amount("0.03")), QStringLiteral("ثلاث هللات"));
    SetupData.FracNames[3] = savedAccusative;
}

// Every count of halalas from 1 to 99 (and every count of riyals beside it):
// the noun takes the form its number requires, and no number word of the
// other gender slips in.
TEST(AmountInWordsTest, EveryCountOfHalalasAndRiyalsTakesItsGender)
{
    using namespace Common_Types_Words_test;
    const CurrencyWordsScope words(Riyal);
    const QStringList masculineOnly = {"واحد", "أحد", "إثنا", "إثنان", "ثلاثة", "أربعة", "خمسة",
                                       "ستة", "سبعة", "ثمانية", "تسعة"};
    const QStringList feminineOnly = {"واحدة", "إحدى", "إثنتا", "إثنتان", "ثلاث", "أربع", "خمس",
                                      "ست",    "سبع",  "ثماني", "تسع"};
    // The words of a text, each without the "و" joined in front of it.
    const auto tokens = [](const QString& text) {
        QStringList out;
        for (QString w : text.split(u' ', Qt::SkipEmptyParts))
            out << (w.startsWith(u'و') && w.size() > 1 && w != QStringLiteral("واحد") && w != QStringLiteral("واحدة")
                        ? w.mid(1)
                        : w);
        return out;
    };
    QSet<QString> seen;
    for (int n = 1; n <= 99; ++n) {
        const QString halalas = AmountInWordsArabic(Currency::fromRaw(qint64(n) * 100));
        const QString riyals = AmountInWordsArabic(Currency::fromUnits(n));
        const QString noun = n == 1 ? QStringLiteral("هللة واحدة")
                             : n == 2 ? QStringLiteral("هللتان")
                             : n <= 10 ? QStringLiteral("هللات")
                                       : QStringLiteral("هللةً");
        EXPECT_TRUE(halalas.endsWith(noun)) << n << " " << halalas.toStdString();
        const QString riyalNoun = n == 1 ? QStringLiteral("ريال واحد")
                                  : n == 2 ? QStringLiteral("ريالان")
                                  : n <= 10 ? QStringLiteral("ريالات")
                                            : QStringLiteral("ريالاً");
        EXPECT_TRUE(riyals.endsWith(riyalNoun)) << n << " " << riyals.toStdString();
        for (const QString& w : tokens(halalas)) {
            EXPECT_FALSE(masculineOnly.contains(w)) << n << " " << halalas.toStdString();
            if (n > 10 && n < 20) {  // the ten of eleven to nineteen agrees with the halala
                EXPECT_NE(w, QStringLiteral("عشر")) << n << " " << halalas.toStdString();
            }
        }
        for (const QString& w : tokens(riyals)) {
            EXPECT_FALSE(feminineOnly.contains(w)) << n << " " << riyals.toStdString();
            if (n > 10 && n < 20) {
                EXPECT_NE(w, QStringLiteral("عشرة")) << n << " " << riyals.toStdString();
            }
        }
        // Riyals and halalas together read as each alone, joined by "و".
        EXPECT_EQ(AmountInWordsArabic(Currency::fromUnits(n) + Currency::fromRaw(qint64(n) * 100)),
                  riyals + QStringLiteral(" و") + halalas)
            << n;
        seen << halalas;
    }
    EXPECT_EQ(seen.size(), 99);
}
