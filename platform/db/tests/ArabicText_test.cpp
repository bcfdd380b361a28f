#include "ArabicText.h"

#include <gtest/gtest.h>

namespace ArabicTextTest {

struct CompareCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(ArabicText, CollationIgnoresCaseAccentsTatweelAndHamzaOnAlef)
{
    const CompareCase cases[] = {
        {"admin", "Admin", true},
        {"ADMIN", "admin", true},
        {"Admin", "Admins", false},
        {"café", "CAFE", true},
        {"abc", "abc   ", true},            // trailing blanks do not count
        {"abc", "  abc", false},            // leading ones do
        {"أحمد", "احمد", true},             // hamza above alef
        {"إبراهيم", "ابراهيم", true},        // hamza below alef
        {"آمنة", "امنة", true},              // madda
        {"ٱلله", "الله", true},              // alef wasla
        {"أَحْمَد", "احمد", true},           // harakat and sukun
        {"مُحَمَّد", "محمد", true},          // shadda
        {"محـــمد", "محمد", true},          // tatweel
        {"\u200Fمحمد", "محمد", true},       // a bidi mark
        {"سؤال", "سوال", true},             // hamza on waw
        {"فاطمة", "فاطمه", false},          // ta marbuta is not ha
        {"على", "علي", false},              // alef maksura is not ya
        {"سماء", "سما", false},             // a stand-alone hamza is a letter
        {"احمد", "محمد", false},
    };
    for (const CompareCase& c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        EXPECT_EQ(ArabicText::compare(a, b) == 0, c.equal) << c.a << " / " << c.b;
        const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
        EXPECT_EQ(ArabicText::compareUtf8(ua.constData(), int(ua.size()), ub.constData(), int(ub.size())) == 0, c.equal)
            << c.a << " / " << c.b;
    }
}

TEST(ArabicText, CollationOrdersConsistently)
{
    // The byte fast path and the folding path must agree on order, or an index
    // built with one would be searched with the other.
    const char* words[] = {"a", "B", "ab", "Ab c", "b", "é", "f", "_", "z", "ا", "أب", "ب", "ت", "abé", "abz"};
    for (const char* x : words) {
        for (const char* y : words) {
            const QString a = QString::fromUtf8(x), b = QString::fromUtf8(y);
            const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
            const int viaBytes = ArabicText::compareUtf8(ua.constData(), int(ua.size()), ub.constData(), int(ub.size()));
            const int viaFold = ArabicText::fold(a).compare(ArabicText::fold(b));
            EXPECT_EQ(viaBytes, viaFold < 0 ? -1 : (viaFold > 0 ? 1 : 0)) << x << " / " << y;
            EXPECT_EQ(viaBytes, -ArabicText::compareUtf8(ub.constData(), int(ub.size()), ua.constData(), int(ua.size())));
        }
    }
    EXPECT_LT(ArabicText::compare(u"ا", u"ب"), 0);
    EXPECT_LT(ArabicText::compare(u"أحمد", u"بكر"), 0);
}

struct LikeCase {
    const char* text;
    const char* pattern;
    bool match;
};

TEST(ArabicText, LikeMatchesSetsRangesAndEscapes)
{
    const LikeCase cases[] = {
        {"Ahmed", "ah%med", true},
        {"Ahmed", "ah%", true},
        {"Ahmed", "%MED", true},
        {"Ahmed", "a_med", true},
        {"Ahmed", "a_ed", false},
        {"Ahmed", "a__ed", true},
        {"Ahmed", "Ahme", false},
        {"Ali ALI", "%ali%", true},
        {"bread", "[a-c]%", true},
        {"dread", "[a-c]%", false},
        {"Bread", "[a-c]%", true},   // ranges ignore case too
        {"apple", "[^a]%", false},
        {"pear", "[^a]%", true},
        {"x]", "x]", true},           // "]" outside a set is literal
        {"5%", "5[%]", true},         // "[%]" is a literal percent
        {"50", "5[%]", false},
        {"a_b", "a[_]b", true},
        {"axb", "a[_]b", false},
        {"[x", "[x", true},           // unclosed "[" stands for itself
        {"", "%", true},
        {"", "_", false},
        {"abc", "", false},
        {"aaa", "%a%a%a%", true},
        {"aa", "%a%a%a%", false},
        {"أحمد علي", "احمد%", true},
        {"مُحَمَّد", "محمد", true},
        {"محمد", "م_مد", true},
        {"محمد", "[م]%", true},
        {"Ünal", "un%", true},
    };
    for (const LikeCase& c : cases)
        EXPECT_EQ(ArabicText::like(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)), c.match)
            << c.text << " LIKE " << c.pattern;
}

TEST(ArabicText, LikeEscapeMakesWildcardsLiteral)
{
    EXPECT_TRUE(ArabicText::like(u"10%", u"10!%", U'!'));
    EXPECT_FALSE(ArabicText::like(u"100", u"10!%", U'!'));
    EXPECT_TRUE(ArabicText::like(u"a_b", u"a!_b", U'!'));
    EXPECT_FALSE(ArabicText::like(u"axb", u"a!_b", U'!'));
    EXPECT_TRUE(ArabicText::like(u"a!b", u"a!!b", U'!'));
}

} // namespace ArabicTextTest
