#include "Common_Types_Words.h"

#include "Amount_Decimals.h"
#include "Common_Types_Settings.h"

#include <QStringList>

#include <cstdint>

namespace Common_Types_Words {

// Arabic number words; index = the digit.
const char* const ArabicUnits[10] = {"", "واحد", "إثنان", "ثلاثة", "أربعة", "خمسة", "ستة", "سبعة", "ثمانية", "تسعة"};
// First word of eleven to nineteen; index = the units digit.
const char* const ArabicTeens[10] = {"", "أحد", "إثنا", "ثلاثة", "أربعة", "خمسة", "ستة", "سبعة", "ثمانية", "تسعة"};
const char* const ArabicTens[10] = {"", "عشرة", "عشرون", "ثلاثون", "أربعون", "خمسون", "ستون", "سبعون", "ثمانون", "تسعون"};
const char* const ArabicHundreds[10] = {"",        "مائة",    "مائتان",   "ثلاثمائة", "أربعمائة",
                                        "خمسمائة", "ستمائة", "سبعمائة", "ثمانمائة", "تسعمائة"};
const char* const ArabicTenPart = "عشر";
// The same numbers counting a feminine noun (a halala): three to ten take the
// other gender's form, one, two, eleven and twelve agree with the noun, and
// the ten of thirteen to nineteen agrees too ("ثلاث عشرة هللةً").
const char* const ArabicUnitsFeminine[10] = {"", "واحدة", "إثنتان", "ثلاث", "أربع", "خمس", "ست", "سبع", "ثماني", "تسع"};
const char* const ArabicTeensFeminine[10] = {"", "إحدى", "إثنتا", "ثلاث", "أربع", "خمس", "ست", "سبع", "ثماني", "تسع"};
const char* const ArabicTenFeminine = "عشر";
const char* const ArabicTenPartFeminine = "عشرة";
const char* const ArabicOneInCompoundFeminine = "إحدى";  // 21, 31, ...: "إحدى وعشرون"
const char* const ArabicTanweenFath = "\u064B";        // the accusative's ending on a feminine noun
const char* const ArabicAnd = "و";
const char* const ArabicFeminine = "ة";

// Scale words (index = Scale, 1..3): one, two, plural (three to ten), accusative (eleven and more).
const char* const ArabicScaleOne[4] = {"", "ألف", "مليون", "مليار"};
const char* const ArabicScaleTwo[4] = {"", "ألفان", "مليونان", "ملياران"};
const char* const ArabicScalePlural[4] = {"", "آلاف", "ملايين", "مليارات"};
const char* const ArabicScaleAccusative[4] = {"", "ألفاً", "مليوناً", "ملياراً"};

const char* const EnglishUnits[20] = {"",        "One",     "Two",       "Three",    "Four",
                                      "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                      "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                      "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
// "Forty": the word printed on receipts must be spelled right.
const char* const EnglishTens[10] = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
const char* const EnglishScales[4] = {"", "Thousand", "Million", "Billion"};

constexpr int64_t Limit = 1000000000000LL;  // four groups of three digits

QString word(const char* text)
{
    return QString::fromUtf8(text);
}

// The digits of a group, or false when it is not three digits.
bool groupDigits(const QString& Group, int& h, int& t, int& u)
{
    if (Group.size() != 3)
        return false;
    for (const QChar c : Group)
        if (c < u'0' || c > u'9')
            return false;
    h = Group[0].unicode() - u'0';
    t = Group[1].unicode() - u'0';
    u = Group[2].unicode() - u'0';
    return true;
}

// The four groups, billions first, as three-digit texts.
QStringList splitGroups(uint64_t value)
{
    QStringList groups;
    for (uint64_t divisor : {uint64_t(1000000000), uint64_t(1000000), uint64_t(1000), uint64_t(1)})
        groups << QStringLiteral("%1").arg(qulonglong((value / divisor) % 1000), 3, 10, QLatin1Char('0'));
    return groups;
}

// The four forms of the word a number counts (Scale 0): the currency's, or
// its minor unit's (halalas).
struct UnitWords {
    const QString* forms;  // [0] is form 1
    QString operator()(int form) const  // 1..4
    {
        // A feminine noun's accusative stored as its bare singular (the
        // halala's default had it so) still reads as an accusative.
        if (form == 4 && feminine() && forms[3] == forms[0])
            return forms[3] + word(ArabicTanweenFath);
        return forms[form - 1];
    }
    // A noun whose singular carries the feminine ending is counted in the
    // feminine ("هللة": "ثلاث هللات"); the riyal is masculine.
    bool feminine() const { return forms[0].contains(word(ArabicFeminine)); }
};

void appendWord(const QString& Word, QString& Text)
{
    if (Word.isEmpty())
        return;
    if (Text.trimmed().isEmpty())
        Text = Word;
    else
        Text += QLatin1Char(' ') + Word;
}

QString arabicGroupInWords(const QString& Group, int Scale, int& LastTwo, const UnitWords& currencyWord)
{
    LastTwo = 0;
    int h = 0, t = 0, u = 0;
    if (!groupDigits(Group, h, t, u) || Scale < 0 || Scale > 3)
        return QString();
    LastTwo = 10 * t + u;
    // The plural that follows three to ten.
    const QString plural = Scale == 0 ? currencyWord(3) : word(ArabicScalePlural[Scale]);
    // The group counts the currency (or its minor unit) itself only at Scale
    // 0; a thousand, million or billion is masculine whatever it counts.
    const bool feminine = Scale == 0 && currencyWord.feminine();
    const char* const* units = feminine ? ArabicUnitsFeminine : ArabicUnits;
    const char* const* teens = feminine ? ArabicTeensFeminine : ArabicTeens;

    QString R;
    if (t == 0 && u == 1) {
        if (Scale == 0) {
            appendWord(currencyWord(1), R);
            QString one = word(ArabicUnits[1]);
            if (currencyWord(1).contains(word(ArabicFeminine)))
                one += word(ArabicFeminine);
            appendWord(one, R);
        } else {
            appendWord(word(ArabicScaleOne[Scale]), R);
        }
    } else if (t == 0 && u == 2) {
        appendWord(Scale == 0 ? currencyWord(2) : word(ArabicScaleTwo[Scale]), R);
    } else if (t == 0 && u >= 3) {
        appendWord(word(units[u]), R);
        appendWord(plural, R);
    } else if (u == 0 && t == 1) {
        appendWord(word(feminine ? ArabicTenFeminine : ArabicTens[1]), R);
        appendWord(plural, R);
    } else if (u == 0 && t >= 2) {
        appendWord(word(ArabicTens[t]), R);
        if (Scale == 0)
            appendWord(currencyWord(4), R);
    } else if (t == 1) {
        appendWord(word(teens[u]), R);
        appendWord(word(feminine ? ArabicTenPartFeminine : ArabicTenPart), R);
        if (Scale == 0)
            appendWord(currencyWord(4), R);
    } else if (t >= 2) {
        appendWord(word(feminine && u == 1 ? ArabicOneInCompoundFeminine : units[u]), R);
        appendWord(word(ArabicAnd) + word(ArabicTens[t]), R);
        if (Scale == 0)
            appendWord(currencyWord(4), R);
    }

    if (h == 0)
        return R;
    QString X = word(ArabicHundreds[h]);
    if (R.isEmpty()) {
        appendWord(Scale == 0 ? currencyWord(1) : word(ArabicScaleOne[Scale]), X);
    } else {
        // "ألف" and "ألفان" (and their million and billion) name their number
        // by themselves: after the hundreds they would read as the hundreds'
        // own scale ("مائة وألف" reads 1,100). The hundreds keep the scale's
        // word, and the one or two follow it: "مائة ألف وألف" is 101,000.
        if (Scale > 0 && t == 0 && u <= 2)
            appendWord(word(ArabicScaleOne[Scale]), X);
        appendWord(word(ArabicAnd) + R, X);
    }
    return X;
}

QString englishGroupInWords(const QString& Group, int Scale)
{
    int h = 0, t = 0, u = 0;
    if (!groupDigits(Group, h, t, u) || Scale < 0 || Scale > 3)
        return QString();
    const int value = 100 * h + 10 * t + u;
    if (value == 0)
        return QString();
    QString X;
    if (h > 0) {
        appendWord(word(EnglishUnits[h]), X);
        appendWord(QStringLiteral("Hundred"), X);
        if (h > 1)
            X += QLatin1Char('s');
        if (t != 0 || u != 0)
            appendWord(QStringLiteral("And"), X);
    }
    if (t == 0) {
        appendWord(word(EnglishUnits[u]), X);
    } else if (t == 1) {
        appendWord(word(EnglishUnits[10 + u]), X);
    } else {
        appendWord(word(EnglishTens[t]), X);
        appendWord(word(EnglishUnits[u]), X);
    }
    if (Scale > 0) {
        appendWord(word(EnglishScales[Scale]), X);
        if (value > 1)
            X += QLatin1Char('s');
    }
    return X;
}

// A whole number in words, counting the unit whose word forms are given.
QString arabicNumberInWords(uint64_t value, const UnitWords& currencyWord)
{
    if (value >= uint64_t(Limit))
        return QString::number(qulonglong(value));
    const QStringList groups = splitGroups(value);  // billions, millions, thousands, units

    int lastTwo = 0;
    QString X = arabicGroupInWords(groups[3], 0, lastTwo, currencyWord);
    // Thousands, millions, billions in turn, each in front of what is written so far.
    for (int scale = 1; scale <= 3; ++scale) {
        const QString W = arabicGroupInWords(groups[3 - scale], scale, lastTwo, currencyWord);
        if (W.isEmpty())
            continue;  // a group "000" changes nothing (and all "000" so far keeps X empty)
        QString Y = W;
        if (!X.isEmpty()) {
            if (lastTwo > 10)
                appendWord(word(ArabicScaleAccusative[scale]), Y);
            appendWord(word(ArabicAnd) + X, Y);
        } else if (lastTwo <= 10) {
            appendWord(currencyWord(1), Y);
        } else {
            appendWord(word(ArabicScaleOne[scale]), Y);
            appendWord(currencyWord(4), Y);
        }
        X = Y;
    }
    return X;
}

QString englishNumberInWords(uint64_t value)
{
    if (value >= uint64_t(Limit))
        return QString::number(qulonglong(value));
    const QStringList groups = splitGroups(value);  // billions, millions, thousands, units

    const QString zero = QStringLiteral("000");
    QString X = englishGroupInWords(groups[0], 3);
    for (int i = 1; i <= 3; ++i) {
        if (groups[i - 1] != zero && groups[i] != zero)
            appendWord(QStringLiteral("And"), X);
        appendWord(englishGroupInWords(groups[i], 3 - i), X);
    }
    return X;
}

// The amount as the printed figure rounds it (Amount_Decimals): its whole
// units and its fraction in the currency's minor units.
void split(Currency Amount, uint64_t& Whole, uint64_t& Fraction)
{
    qint64 whole = 0, fraction = 0;
    Amounts::SplitAmount(Amount, whole, fraction);
    Whole = uint64_t(whole);
    Fraction = uint64_t(fraction);
}

QString amountInWordsArabic(Currency Amount)
{
    uint64_t whole = 0, fraction = 0;
    split(Amount, whole, fraction);
    QString X = arabicNumberInWords(whole, UnitWords{CurrencyWords});
    if (fraction > 0) {
        const QString F = arabicNumberInWords(fraction, UnitWords{SetupData.FracNames});
        if (X.isEmpty())
            X = F;
        else
            appendWord(word(ArabicAnd) + F, X);
    }
    return X;
}

QString amountInWordsEnglish(Currency Amount)
{
    uint64_t whole = 0, fraction = 0;
    split(Amount, whole, fraction);
    QString X = englishNumberInWords(whole);
    if (fraction > 0) {
        // The whole part names its unit before the fraction, else the two
        // numbers run together: 1,000.50 would read as 1,050 halalas.
        if (!X.isEmpty()) {
            appendWord(SetupData.CurrNamesE[whole == 1 ? 0 : 1], X);
            appendWord(QStringLiteral("And"), X);
        }
        appendWord(englishNumberInWords(fraction), X);
        appendWord(SetupData.FracNamesE[fraction == 1 ? 0 : 1], X);
    }
    return X;
}

} // namespace Common_Types_Words

void AppendWord(const QString& Word, QString& Text)
{
    Common_Types_Words::appendWord(Word, Text);
}

QString ArabicGroupInWords(const QString& Group, int Scale, int& LastTwo)
{
    return Common_Types_Words::arabicGroupInWords(Group, Scale, LastTwo, Common_Types_Words::UnitWords{CurrencyWords});
}

QString EnglishGroupInWords(const QString& Group, int Scale)
{
    return Common_Types_Words::englishGroupInWords(Group, Scale);
}

QString AmountInWordsArabic(Currency Amount)
{
    return Common_Types_Words::amountInWordsArabic(Amount);
}

QString AmountInWordsEnglish(Currency Amount)
{
    return Common_Types_Words::amountInWordsEnglish(Amount);
}
