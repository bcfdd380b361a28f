/*
 * Builds a table of requests and encodes each one twice: once in two steps, with RpcCodec making
 * the message and then framing it, and once in a single step through RpcClientFrames. The two
 * results are compared first by size and then by content. The helpers supply the bulky inputs, and
 * everything runs in memory, with no server or connection.
 */
#include "RpcClientChannels.h"
#include "RpcMessage.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Runs from 0 to 0x7F, so the 128 characters include NUL, the other control characters, the quote,
// the backslash and DEL.
QString everyAsciiCharacter()
{
    QString s;
    for (char16_t c = 0; c < 0x80; ++c)
        s += QChar(c);
    return s;
}

// A batch step as the board sends it: an Exec of megabytes of encoded statement text.
QJsonArray boardBatch()
{
    QString letters;
    letters.reserve(3 * 1024 * 1024);
    // Whole 22-letter pieces are added, so the text ends slightly past the mark: 142988 pieces
    // make 3145736 characters against 3145728.
    while (letters.size() < 3 * 1024 * 1024)
        letters += QStringLiteral("EFHAGDKLMNOPabcdefghij");
    QJsonArray steps;
    // Each text is one character shorter than the one before (3145736, 3145735, 3145734), so the
    // closing quotes do not all fall at the same offset within a block.
    for (int i = 0; i < 3; ++i)
        steps.append(QJsonObject{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")},
                                 {QStringLiteral("args"), QJsonArray{letters.left(letters.size() - i)}}});
    return QJsonArray{steps, QStringLiteral("token-1"), false};
}

} // namespace

// The frame written straight into its buffer must be byte for byte the frame the
// general encoder makes: the server reads both, and a save's token is matched on them.
TEST(RpcRequestFrame, IsTheGeneralEncodersFrameForEveryKindOfValue)
{
    // JSON has no number for NaN or the infinities, so both encoders must write the same thing in
    // their place.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        RpcRequest request;
    };
    auto request = [](qint64 id, const QString& call, const QJsonArray& args, bool parts = false) {
        RpcRequest r;
        r.id = id;
        r.call = call;
        r.args = args;
        r.parts = parts;
        return r;
    };
    const Case cases[] = {
        {"no arguments", request(1, QStringLiteral("AppServer.GetVersion"), {})},
        {"asks for parts", request(2, QStringLiteral("AppServer.GetRecords"), {QStringLiteral("prv")}, true)},
        {"large and negative ids", request(-9007199254740993LL, QStringLiteral("X.Y"), {})},
        {"every ASCII character", request(3, QStringLiteral("X.Y"), {everyAsciiCharacter()})},
        {"empty text", request(4, QString(), {QString()})},
        {"quotes and backslashes", request(5, QStringLiteral("X.\"Y\\"), {QStringLiteral("a\"b\\c\\\\\"\"")})},
        {"non-ASCII", request(6, QStringLiteral("X.Y"),
                              {QStringLiteral("أبيض é ü ß \u20ac"), QString::fromUtf16(u"\U0001F69A truck"),
                               QStringLiteral("mixed\t\u00e9\n\"")})},
        {"lone surrogates", request(7, QStringLiteral("X.Y"),
                                    {QString(QChar(0xD83D)), QString(QChar(0xDE9A)) + QStringLiteral("x"),
                                     QStringLiteral("a") + QChar(0xDBFF) + QStringLiteral("\"")})},
        {"numbers", request(8, QStringLiteral("X.Y"),
                            {0, -1, 2147483648LL, -9007199254740993LL, std::numeric_limits<qint64>::max(), 0.1,
                             -0.0, 1e300, 5e-324, 123456789.125, nan, inf, -inf})},
        {"literals and empties", request(9, QStringLiteral("X.Y"),
                                         {true, false, QJsonValue(), QJsonArray{}, QJsonObject{},
                                          QJsonArray{QJsonArray{QJsonArray{}}}})},
        {"objects with keys to escape", request(10, QStringLiteral("X.Y"),
                                                {QJsonObject{{QStringLiteral("z"), 1},
                                                             {QStringLiteral("a\"\n"), QStringLiteral("v")},
                                                             {QStringLiteral("مفتاح"), QJsonObject{{QString(), true}}},
                                                             {QStringLiteral("A"), QJsonArray{1.5, QStringLiteral("\x01")}}}})},
        {"escapes and non-ASCII after whole blocks of plain text",
         request(12, QStringLiteral("X.Y"),
                 {QString(40, u'a') + QStringLiteral("\"") + QString(20, u'b') + QChar(0x01) + QString(15, u'c'),
                  QString(50, u'x') + QChar(0xe9), QString(31, u'y') + QStringLiteral("\\"),
                  QString(32, u'z') + QChar(0x7f) + QChar(0x80)})},
        {"texts that grow sixfold", request(13, QStringLiteral("X.Y"),
                                            {QString(5000, QChar(0x01)) + QString(5000, u'"'), QString(70000, u'\n')})},
        {"a board's batch", request(11, QStringLiteral("AppServer.RunAtomic"), boardBatch())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray expected = RpcCodec::frame(RpcCodec::encodeRequest(c.request));
        const QByteArray frame = RpcClientFrames::requestFrame(c.request);
        // A wrong size ends the whole test here, so the cases after it in the table are not run.
        ASSERT_EQ(frame.size(), expected.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole frames, which run to
        // megabytes for the batch; only the first 200 bytes of each are shown.
        EXPECT_TRUE(frame == expected) << frame.left(200).toStdString() << "\n" << expected.left(200).toStdString();
    }
}
