/*
 * Checks the text codings for call arguments in three layers: letter pairs alone, URL text alone,
 * then the two chained by WireText. Most tables run both ways, so one row pins the encoder's exact
 * output and the decoder's way back. The refusal tests check that an EConvertError comes and, for
 * the single layers, what its message says.
 */
#include "Errors.h"
#include "T11_LetterPairs.h"
#include "WireText.h"

#include <gtest/gtest.h>

namespace WireText_test {

// The counter is an int because an 8-bit one could not reach 256 and the loop would not end. The
// zero byte comes first, so code that stops at a terminator would lose everything.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int c = 0; c < 256; ++c)
        bytes += char(c);
    return bytes;
}

TEST(LetterPairs, GoldenEncodings)
{
    // A byte becomes two letters, low half first, each half n written as 'A' + n. For "a" (0x61)
    // that is 1, B, then 6, G. The rows 0x01 (BA) and 0x10 (AB) would swap if the halves were
    // written in the other order.
    const struct { QByteArray bytes; const char* letters; } cases[] = {
        {"abc", "BGCGDG"},
        {QByteArray(1, '\0'), "AA"},
        {QByteArray(1, '\x01'), "BA"},
        {QByteArray(1, '\x10'), "AB"},
        {QByteArray(1, '\xFF'), "PP"},
        {QByteArray(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeLetterPairs(c.bytes), QLatin1String(c.letters));
        EXPECT_EQ(DecodeLetterPairs(QString::fromLatin1(c.letters)), c.bytes) << c.letters;
    }
}

TEST(LetterPairs, EveryByteRoundTripsThroughLettersAToP)
{
    const QString letters = EncodeLetterPairs(allBytes());
    ASSERT_EQ(letters.size(), 512);
    for (QChar c : letters)
        ASSERT_TRUE(c >= u'A' && c <= u'P');
    EXPECT_EQ(DecodeLetterPairs(letters), allBytes());
}

TEST(LetterPairs, StrictDecoderRefusesMalformedText)
{
    // Positions in the messages count from 1, so the small c in BGcG is at 3. '@' and 'Q' lie just
    // outside the range A to P, one on each side.
    const struct { const char16_t* text; const char* fragment; } cases[] = {
        {u"BGC", "odd length (3 characters)"},
        {u"A", "odd length"},
        {u"BGcG", "'c' at position 3"},
        {u"QA", "'Q' at position 1"},
        {u"A@", "'@' at position 2"},
        {u"AAعA", "position 3"},
    };
    for (const auto& c : cases) {
        try {
            DecodeLetterPairs(QString::fromUtf16(c.text));
            ADD_FAILURE() << "accepted " << QString::fromUtf16(c.text).toStdString();
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.fragment))) << e.message().toStdString();
        }
    }
}

TEST(LetterPairs, LenientDecoderFollowsTheOriginalFormula)
{
    EXPECT_EQ(DecodeLetterPairsLenient(u"BGCGDG"), QStringLiteral("abc"));
    EXPECT_EQ(DecodeLetterPairsLenient(u""), QString());
    // A lower-case letter counts with its own code: ('b'-65) + 16*('G'-65) = 33 + 96.
    EXPECT_EQ(DecodeLetterPairsLenient(u"bG"), QString(QChar(129)));
    // A final single character decodes as if its partner had code 0.
    EXPECT_EQ(DecodeLetterPairsLenient(u"A"), QString(QChar(0xFBF0)));
    // BG gives one character and the leftover C a second. For the single A above, the sum is 0 +
    // 16 * (0 - 65) = -1040, which wraps in 16 bits to 64496, or 0xFBF0.
    EXPECT_EQ(DecodeLetterPairsLenient(u"BGC").size(), 2);
}

TEST(UrlText, GoldenEncodings)
{
    // A blank becomes "+", so a real plus sign has to travel as %2B or it would come back as a
    // blank. Characters outside ASCII are escaped byte by byte from their UTF-8 form.
    const struct { QByteArray in; const char* out; } cases[] = {
        {"*@._-$!'()", "*@._-$!'()"},
        {"AZaz09", "AZaz09"},
        {"a b", "a+b"},
        {"x=1", "x%3D1"},
        {"+%&/~\"#?:;,[]{}^`|\\<>", "%2B%25%26%2F%7E%22%23%3F%3A%3B%2C%5B%5D%7B%7D%5E%60%7C%5C%3C%3E"},
        {"\r\n\t", "%0D%0A%09"},
        {QByteArray(1, '\0'), "%00"},
        {"\x7F\x80\xFF", "%7F%80%FF"},
        {QStringLiteral("ع").toUtf8(), "%D8%B9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WireText::urlEncode(c.in), QByteArray(c.out));
        EXPECT_EQ(WireText::urlDecode(QByteArray(c.out)), c.in) << c.out;
    }
    EXPECT_EQ(WireText::urlDecode("%3d%d8%B9"), QByteArray("=\xD8\xB9"));  // either case of hex digits
    EXPECT_EQ(WireText::urlDecode(WireText::urlEncode(allBytes())), allBytes());
    int unchanged = 0;
    // The blank also encodes to a single byte, "+", and is left out because it does change. What
    // remains is 52 letters, 10 digits and 10 marks.
    for (const char c : allBytes())
        unchanged += WireText::urlEncode(QByteArray(1, c)).size() == 1 && c != ' ';
    EXPECT_EQ(unchanged, 72);  // letters, digits and the ten marks
}

TEST(UrlText, APercentWithoutTwoHexDigitsIsAClearError)
{
    // In "a%%20" the first percent sign is followed by "%2", so the text is refused although a
    // good %20 stands right behind it.
    for (const char* bad : {"%", "abc%2", "%G1", "%1G", "a%%20"}) {
        try {
            WireText::urlDecode(QByteArray(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("not followed by two hexadecimal digits"))) << bad;
        }
    }
}

TEST(WireText, ArabicCriterionTravelsByteForByte)
{
    const QString criterion = QStringLiteral("(Name_a Like 'عميل%') And (Cust_id=5)");
    const QString wire = WireText::encodeUrlLP(criterion);
    // The first pair, IC, is the opening bracket, 0x28. The percent sign of the criterion is
    // escaped to %25 before the pairing, which gives FC CD FD near the end.
    EXPECT_EQ(wire, QStringLiteral("ICOEBGNGFGPFBGLCMEJGLGFGLCHCFCEEIDFCCEJDFCEEJDFCIDFDFCEEJDFCIDBEFCEEJDFCIDEDFCCDFDHCJC"
                                   "LCBEOGEGLCICDEFHDHEHPFJGEGFCDDEEFDJC"));
    // Blanks became "+", "=" became %3D and quotes stayed quotes before the letter pairs.
    EXPECT_EQ(DecodeLetterPairs(wire), QByteArray("(Name_a+Like+'%D8%B9%D9%85%D9%8A%D9%84%25')+And+(Cust_id%3D5)"));
    EXPECT_EQ(WireText::decodeUrlLP(wire), criterion);
    EXPECT_EQ(WireText::decodeUrlLP(wire).toUtf8(), criterion.toUtf8());
}

TEST(WireText, UrlLetterPairsAreTheLetterPairsOfTheUrlEncodedUtf8)
{
    QString everyByte;
    for (int c = 0; c < 0x100; ++c)
        everyByte += QChar(c);
    // This builds more than a million characters, so the chained functions are also compared with
    // the separate steps on a large text.
    QString long_;
    for (int i = 0; i < 20000; ++i)
        long_ += QStringLiteral("UPDATE Vehicles SET Gx = %1 WHERE Vehicle_id = 'ü%2';\n").arg(i).arg(i * 7);
    const QString texts[] = {QString(), QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("%"), everyByte,
                             QStringLiteral("أبيض 🚚 end"), QString(QChar(0xD83D)) + QStringLiteral("lone"), long_};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        EXPECT_EQ(WireText::encodeUrlLP(text), EncodeLetterPairs(WireText::urlEncode(text.toUtf8())));
        // The expected value goes through UTF-8 as well, because the lone surrogate in the list
        // has no UTF-8 form and cannot come back as itself.
        EXPECT_EQ(WireText::decodeUrlLP(WireText::encodeUrlLP(text)), QString::fromUtf8(text.toUtf8()));
    }
}

TEST(WireText, LetterPairOnlyKeepsBlanksAndEqualsSigns)
{
    EXPECT_EQ(WireText::encodeLP(QStringLiteral("Customers")), QStringLiteral("DEFHDHEHPGNGFGCHDH"));
    EXPECT_EQ(DecodeLetterPairs(WireText::encodeLP(QStringLiteral("a =b"))), QByteArray("a =b"));
    for (const QString& s : {QString(), QStringLiteral("Cust"), QStringLiteral("اسم العميل"), QStringLiteral("line\r\nbreak")}) {
        EXPECT_EQ(WireText::decodeLP(WireText::encodeLP(s)), s);
        EXPECT_EQ(WireText::decodeUrlLP(WireText::encodeUrlLP(s)), s);
    }
}

TEST(WireText, MalformedArgumentsAreRefused)
{
    // Bytes that are not UTF-8 (here a lone 0xFF) are refused, not replaced.
    EXPECT_THROW(WireText::decodeLP(EncodeLetterPairs("\xFF")), EConvertError);
    // %FF is well formed both as letter pairs and as URL text; only the byte it stands for is not
    // valid UTF-8. The next row, "50%", already breaks the URL rule.
    EXPECT_THROW(WireText::decodeUrlLP(EncodeLetterPairs("%FF")), EConvertError);
    EXPECT_THROW(WireText::decodeUrlLP(EncodeLetterPairs("50%")), EConvertError);
    EXPECT_THROW(WireText::decodeUrlLP(u"BGC"), EConvertError);
    EXPECT_THROW(WireText::decodeLP(u"bgcg"), EConvertError);
}

} // namespace WireText_test
