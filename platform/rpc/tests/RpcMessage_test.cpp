/*
 * Checks how RPC messages are turned into bytes and back, entirely in memory and without a socket.
 * JSON literals go through parseValue into RpcValue and RpcValues to test typed reading, while
 * whole requests and replies go through the RpcCodec encoders and decoders. A reply's result can
 * be held as a parsed value or as raw JSON text, and the later tests use the value form as the
 * yardstick for the text form. Expected bytes are written out by hand or built by a second,
 * simpler routine where the exact wire layout matters. The tests share only the two parse helpers
 * and no state, so they can run in any order.
 */
#include "RpcMessage.h"

#include <QJsonDocument>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace RpcMessageTest {

QJsonValue parseValue(const char* json)
{
    // The brackets let a bare scalar such as 42 be parsed, since a JSON document in Qt is
    // traditionally an array or an object. Malformed text gives an empty array, whose at(0) is
    // Undefined and not an error, so a typo in a literal shows up only in the check that uses it.
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

TEST(RpcValue, TypedAccessAcceptsTheWireForms)
{
    EXPECT_EQ(RpcValue(parseValue("42"), "x").toInt(), 42);
    // A whole number written with a fraction part still counts as an int; 1.5 in the next test
    // does not.
    EXPECT_EQ(RpcValue(parseValue("-7.0"), "x").toInt(), -7);
    // This is 2^53 + 1, the first positive integer a double cannot hold, so the check fails if the
    // value passes through a double on its way.
    EXPECT_EQ(RpcValue(parseValue("9007199254740993"), "x").toInt64(), 9007199254740993LL);
    EXPECT_TRUE(RpcValue(parseValue("true"), "x").toBool());
    EXPECT_EQ(RpcValue(parseValue("\"عربي\""), "x").toString(), QStringLiteral("عربي"));
    EXPECT_EQ(RpcValue(parseValue("\"-12.5\""), "x").toCurrency(), Currency::fromString(QStringLiteral("-12.5")));
    // Surrounding blanks are accepted, and so are more than four decimals when the extra ones are
    // zeros: nothing is lost in 1.2500000.
    EXPECT_EQ(RpcValue(parseValue("\" 1.2500000 \""), "x").toCurrency(), Currency::fromString(QStringLiteral("1.25")));
    // raw() counts ten-thousandths, so 999999999999.9999 becomes 9999999999999999. This is also
    // the last amount inside the range: -1000000000000 is refused in the next test.
    EXPECT_EQ(RpcValue(parseValue("\"-999999999999.9999\""), "x").toCurrency().raw(), -9999999999999999LL);
    EXPECT_EQ(RpcValue(parseValue("\"AAEC/w==\""), "x").toBytes(), QByteArray::fromHex("000102ff"));
    EXPECT_DOUBLE_EQ(RpcValue(parseValue("0.25"), "x").toDouble(), 0.25);
}

TEST(RpcValue, WrongTypesThrowNamingTheArgument)
{
    struct Case { const char* json; std::function<void(const RpcValue&)> read; };
    // Each row pairs a JSON value with the one read that must refuse it. 4294967296 is 2^32, too
    // wide for an int. 922337203685477 times 10000 would still fit in 64 bits, so its refusal
    // comes from the range rule and not from an overflow. 1.00005 has a fifth decimal that is not
    // zero.
    const Case cases[] = {
        {"\"12\"", [](const RpcValue& v) { v.toInt(); }},
        {"1.5", [](const RpcValue& v) { v.toInt(); }},
        {"4294967296", [](const RpcValue& v) { v.toInt(); }},
        {"null", [](const RpcValue& v) { v.toInt(); }},
        {"1", [](const RpcValue& v) { v.toBool(); }},
        {"12", [](const RpcValue& v) { v.toString(); }},
        {"12.5", [](const RpcValue& v) { v.toCurrency(); }},   // an amount never travels as a double
        {"\"12,5\"", [](const RpcValue& v) { v.toCurrency(); }},
        {"\"\"", [](const RpcValue& v) { v.toCurrency(); }},
        // Amounts beyond the business's range, or with decimals that would be rounded away.
        {"\"922337203685477\"", [](const RpcValue& v) { v.toCurrency(); }},
        {"\"-1000000000000\"", [](const RpcValue& v) { v.toCurrency(); }},
        {"\"1.00005\"", [](const RpcValue& v) { v.toCurrency(); }},
        {"\"0.123456789\"", [](const RpcValue& v) { v.toCurrency(); }},
        {"\"not base64!\"", [](const RpcValue& v) { v.toBytes(); }},
        {"[]", [](const RpcValue& v) { v.toObject(); }},
    };
    for (const Case& c : cases) {
        // The second argument is the label that errors must quote, so that whoever reads the
        // message can tell which argument of which call was wrong.
        const RpcValue value(parseValue(c.json), QStringLiteral("argument 2 of T.M"));
        try {
            c.read(value);
            // Reached only when the read did not throw. An exception of another type is not caught
            // here and fails the test through gtest.
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const ERpcError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("argument 2 of T.M"))) << e.message().toStdString();
        }
    }
}

TEST(RpcValues, MissingAndSurplusArgumentsAreErrors)
{
    // With two arguments the valid indexes are 0 and 1, so 2 and -1 are the nearest misses on
    // either side.
    const RpcValues args(QJsonArray{1, 2}, QStringLiteral("T.M"));
    EXPECT_EQ(args.at(1).toInt(), 2);
    EXPECT_THROW(args.at(2), ERpcError);
    EXPECT_THROW(args.at(-1), ERpcError);
    EXPECT_THROW(args.expectCount(3), ERpcError);
    EXPECT_NO_THROW(args.expectCount(2));
}

TEST(RpcCodec, RequestAndReplyRoundTrip)
{
    RpcRequest req;
    req.id = 7;
    req.call = QStringLiteral("TMethodAdmin.DLookup");
    // The amount becomes the JSON string "0.0001", the smallest step a Currency holds, and not a
    // number, because toCurrency refuses numbers.
    req.args = {QStringLiteral("BGCG"), 3, true, RpcValue::fromCurrency(Currency::fromString(QStringLiteral("0.0001")))};
    const QByteArray wire = RpcCodec::encodeRequest(req);
    // QJsonObject keeps its keys sorted, which is why args comes before call and id whatever order
    // the fields were set in. Comparing whole bytes also pins the compact form without blanks.
    EXPECT_EQ(wire, QByteArray(R"({"args":["BGCG",3,true,"0.0001"],"call":"TMethodAdmin.DLookup","id":7})"));
    const RpcRequest back = RpcCodec::decodeRequest(wire);
    EXPECT_EQ(back.id, 7);
    EXPECT_EQ(back.call, req.call);
    EXPECT_EQ(back.args, req.args);

    RpcReply ok;
    ok.id = 7;
    ok.result = QStringLiteral("x");
    ok.out = {20240131, 1259};
    const RpcReply okBack = RpcCodec::decodeReply(RpcCodec::encodeReply(ok));
    EXPECT_FALSE(okBack.error);
    EXPECT_EQ(okBack.result, QJsonValue(QStringLiteral("x")));
    EXPECT_EQ(okBack.out, ok.out);

    // The three values in braces are the class name, the message and the abort flag. The encoded
    // error reply has neither a result nor an out member.
    const RpcReply err = RpcReply::failure(8, {QStringLiteral("EDatabaseError"), QStringLiteral("locked"), false});
    EXPECT_EQ(RpcCodec::encodeReply(err),
              QByteArray(R"({"error":{"abort":false,"class":"EDatabaseError","message":"locked"},"id":8})"));
    const RpcReply errBack = RpcCodec::decodeReply(RpcCodec::encodeReply(err));
    // This must stop the test on failure, as the next lines dereference the error.
    ASSERT_TRUE(errBack.error);
    EXPECT_EQ(errBack.error->className, QStringLiteral("EDatabaseError"));
    EXPECT_EQ(errBack.error->message, QStringLiteral("locked"));
}

TEST(RpcCodec, MalformedRequestsAreRejectedKeepingTheIdWhenReadable)
{
    // idKnown tells whether decodeRequest must hand back the id although it throws, so that the
    // error can still be matched to its call. An id given as the string "1" counts as unreadable;
    // a numeric 3 is kept even when call or args is wrong.
    const struct { const char* json; bool idKnown; } cases[] = {
        {"", false},
        {"not json", false},
        {"[1,2]", false},
        {R"({"call":"T.M","args":[]})", false},
        {R"({"id":"1","call":"T.M"})", false},
        {R"({"id":3,"args":[]})", true},
        {R"({"id":3,"call":"","args":[]})", true},
        {R"({"id":3,"call":"T.M","args":{}})", true},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that an id from an earlier row cannot make a later one look
        // readable.
        std::optional<qint64> id;
        EXPECT_THROW(RpcCodec::decodeRequest(QByteArray(c.json), &id), ERpcError) << c.json;
        EXPECT_EQ(id.has_value(), c.idKnown) << c.json;
    }
    // Absent args are an empty list.
    EXPECT_TRUE(RpcCodec::decodeRequest(R"({"id":1,"call":"T.M"})").args.isEmpty());
}

TEST(RpcCodec, FrameIsBigEndianLengthThenPayload)
{
    // The length counts the payload only, not its own four bytes: "abc" gives 3. The 300 bytes
    // below need two length bytes (0x012c), which shows the byte order.
    EXPECT_EQ(RpcCodec::frame("abc"), QByteArray::fromHex("00000003") + "abc");
    EXPECT_EQ(RpcCodec::frame(QByteArray(300, 'x')).left(4), QByteArray::fromHex("0000012c"));
}

} // namespace RpcMessageTest

namespace RpcMessageTest {

// The JSON text of the value inside `[...]`, or nothing when it does not parse.
std::optional<QJsonValue> parseText(QByteArrayView text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + text.toByteArray() + ']', &error);
    // The size check refuses text that is valid only thanks to the added brackets: an empty text
    // would give no element and "1,2" would give two.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

TEST(RpcCodec, AResultGivenAsTextGoesOnTheWireAsItsValueWould)
{
    // The values cover escapes, control characters, text outside ASCII, empty containers, a large
    // integer and brackets inside a string. The text under test comes from encodeValue and not
    // from these literals, so their key order (z before a) and number spelling need not match the
    // wire.
    const char* values[] = {
        R"({"table":"T","rows":[[1,"a\"b\\c\n\t\b\f\u0001","نص 😀",null,true,false,-12.5,1e-7,3.0]],"fields":[{"z":1,"a":2}]})",
        R"([[],{},[[[]]],"",0,-0,9007199254740993,1e300])",
        R"("just text with a } and a ]")",
        "12",
        "null",
    };
    for (const char* json : values) {
        const QJsonValue value = parseValue(json);
        RpcReply asValue;
        asValue.id = 41;
        asValue.result = value;
        asValue.out = {1, QStringLiteral("x")};
        RpcReply asText = asValue;
        // Clearing the parsed value proves that the encoder takes the result from resultText.
        asText.result = QJsonValue();
        asText.resultText = RpcJsonText(RpcCodec::encodeValue(value));
        EXPECT_EQ(RpcCodec::encodeReply(asText), RpcCodec::encodeReply(asValue)) << json;
        EXPECT_EQ(RpcCodec::encodeReplyFrame(asText), RpcCodec::frame(RpcCodec::encodeReply(asValue))) << json;
        // Joined, the parts must equal the single frame, so a sender may use either call for both
        // forms of result.
        for (const RpcReply* r : {&asText, &asValue})
            EXPECT_EQ(RpcCodec::encodeReplyFrameParts(*r).join(), RpcCodec::encodeReplyFrame(asValue)) << json;
        asText.hasId = asValue.hasId = false;
        EXPECT_EQ(RpcCodec::encodeReply(asText), RpcCodec::encodeReply(asValue)) << json;
    }
    // An error reply carries no result, whatever the handler had made.
    RpcReply failed = RpcReply::failure(5, {QStringLiteral("EDatabaseError"), QStringLiteral("locked"), false});
    // Sets a result on a reply that already has an error; the encoder must drop it.
    failed.resultText = RpcJsonText(QByteArrayLiteral("[1]"));
    EXPECT_EQ(RpcCodec::encodeReply(failed), RpcCodec::encodeReply(RpcReply::failure(5, *failed.error)));
    EXPECT_EQ(RpcCodec::encodeReplyFrameParts(failed).join(), RpcCodec::frame(RpcCodec::encodeReply(failed)));
}

// A piece of a result in parts is its lead and its text joined, cut into
// frames of at most the limit, the last one without the "continues" mark; the
// text of a piece that fits one frame is the socket's to send as it stands,
// not a copy.
TEST(RpcCodec, APieceGoesOutAsItsLeadAndItsTextInFramesOfTheLimit)
{
    // Builds the expected bytes independently of partFrames. With the comma, 20000 bytes make
    // 20001; at a limit of 4096 that is four full frames marked as continuing and a last one of
    // 3617 without the mark. The loop tests its condition at the end, so an empty piece still
    // gives one frame, a header with length 0.
    auto expected = [](const QByteArray& whole, qint64 limit) {
        QByteArray out;
        qint64 at = 0;
        do {
            const qint64 n = std::min<qint64>(limit, whole.size() - at);
            const bool more = at + n < whole.size();
            char header[4];
            // The length and the two marks share one 32-bit word, so a limit must stay below the
            // mark bits.
            qToBigEndian(quint32(n) | RpcCodec::PartFrame | (more ? RpcCodec::PieceContinues : 0u), header);
            out.append(header, 4).append(whole.mid(at, n));
            at += n;
        } while (at < whole.size());
        return out;
    };
    // The limit applies to lead and text together but not to the four header bytes: 1 + 8191 fills
    // a frame of 8192 exactly, while 1 + 8192 spills one byte into a second frame.
    const struct {
        const char* name;
        QByteArray lead;
        qsizetype size;
        qint64 limit;
        bool shared;  // the piece's own buffer goes to the socket
    } cases[] = {
        {"rows without a lead", "", 5000, 8192, true},
        {"rows after a comma", ",", 5000, 8192, true},
        {"exactly a frame with its comma", ",", 8191, 8192, true},
        {"a byte over a frame with its comma", ",", 8192, 8192, false},
        {"several frames", ",", 20000, 4096, false},
        {"an empty piece", "", 0, 4096, false},
        {"a lead alone", ",", 0, 4096, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray piece(c.size, Qt::Uninitialized);
        // The letters repeat every 26 bytes, and neither 4096 nor 8192 is a multiple of 26, so
        // neighbouring frames start at different letters and a repeated or swapped slice is
        // noticed.
        for (qsizetype i = 0; i < piece.size(); ++i)
            piece[i] = char('a' + i % 26);
        const QList<QByteArray> frames = RpcCodec::partFrames(c.lead, piece, c.limit);
        EXPECT_EQ(frames.join(), expected(c.lead + piece, c.limit));
        // Equal pointers mean that the last entry is the piece's own buffer; equal contents alone
        // would not reveal a copy.
        EXPECT_EQ(!frames.isEmpty() && frames.last().constData() == piece.constData(), c.shared);
    }
}

TEST(RpcCodec, TheResultAsTextIsExactlyTheSpanOfItsValue)
{
    // The rows try to mislead a scan for the end of the result: brackets and escaped quotes inside
    // strings, an even run of backslashes before a closing quote, "result" as a plain string in
    // out, and the key itself written with an escape. Blanks inside the value are kept and those
    // around it dropped, and a reply without a result yields the text null.
    const struct {
        const char* reply;
        const char* result;
        qint64 id;
        int outs;
    } cases[] = {
        {R"({"id":3,"out":[1],"result":{"a":"}]\"[{","b":[["\\"],{}]}})", R"({"a":"}]\"[{","b":[["\\"],{}]})", 3, 1},
        {R"({"result":"x\\\"y\\\\","id":4})", R"("x\\\"y\\\\")", 4, 0},
        {" \r\n{ \"id\" : 5 ,\t\"result\" : [ 1 , 2 ] , \"out\" : [ ] }\n", "[ 1 , 2 ]", 5, 0},
        {R"({"id":6,"result":-12.5e3,"out":[true,false]})", "-12.5e3", 6, 2},
        {R"({"id":7,"res\u0075lt":[7]})", "[7]", 7, 0},
        {R"({"id":8,"out":[]})", "null", 8, 0},
        {R"({"id":9,"result":"نص","out":["result"]})", R"("نص")", 9, 1},
    };
    for (const auto& c : cases) {
        const QByteArray wire(c.reply);
        const RpcReply text = RpcCodec::decodeReply(wire, RpcCodec::ResultForm::Text);
        ASSERT_FALSE(text.error) << c.reply;
        EXPECT_EQ(text.resultText.view(), QByteArrayView(c.result)) << c.reply;
        // In the text form the parsed result stays null, so callers must read resultText.
        EXPECT_TRUE(text.result.isNull()) << c.reply;
        EXPECT_EQ(text.id, c.id) << c.reply;
        EXPECT_EQ(text.out.size(), c.outs) << c.reply;
        // The value the other form gives is the value of that text.
        const RpcReply value = RpcCodec::decodeReply(wire);
        EXPECT_EQ(parseText(text.resultText.view()), std::optional<QJsonValue>(value.result)) << c.reply;
        EXPECT_EQ(value.out, text.out) << c.reply;
    }
    const RpcReply failed = RpcCodec::decodeReply(
        R"({"error":{"abort":false,"class":"EDatabaseError","message":"locked"},"id":8})", RpcCodec::ResultForm::Text);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message, QStringLiteral("locked"));
    EXPECT_TRUE(failed.resultText.isNull());
}

TEST(RpcCodec, MalformedAndHostileRepliesAreErrorsWhenTheResultStaysText)
{
    // A valid reply with nested brackets, an escaped quote and an exponent, so that the cuts below
    // end inside many kinds of token. The cuts stop one byte short of the whole, which would be
    // accepted.
    const QByteArray good = R"({"id":1,"out":[2,"x"],"result":{"a":["b\"]",{"c":null}],"d":-1.5e2}})";
    QList<QByteArray> bad = {
        "", "   ", "null", "[1]", "\"text\"", "{", "{}x", "{id:1}",
        R"({"id":1 "result":1})",
        R"({"id":1,"result" 1})",
        R"({"id":1,"result":})",
        R"({"id":1,"result":[1,2})",
        R"({"id":1,"result":{"a":1]})",
        R"({"id":1,"result":[1]]})",
        R"({"id":1,"result":"abc})",
        R"({"id":1,"result":"abc\"})",
        R"({"id":1,"result":"abc\)",
        R"({"id":1,"result":@})",
        R"({"id":1,"result":[#]})",
        R"({"id":1,"result":[1],})",
        R"({"id":1,"result":[1]} x)",
        R"({"id":1,"result":1,"result":2})",
        R"({"id":"1","result":1})",
        R"({"id":1,"out":{},"result":1})",
        R"({"id":1,"out":[1,],"result":1})",
        R"({"id":1,"error":"broken","result":1})",
        // Nested past any sensible depth: an error, not a stack overflow.
        R"({"id":1,"result":)" + QByteArray(200000, '[') + "}",
        R"({"id":1,"result":)" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}",
    };
    // Every cut short of the whole reply.
    for (qsizetype n = 0; n < good.size(); ++n)
        bad << good.left(n);
    for (const QByteArray& wire : bad) {
        // In a block of exactly its size (no terminating zero), so that a memory checker
        // sees any read past the end.
        const std::unique_ptr<char[]> exact(new char[size_t(std::max<qsizetype>(wire.size(), 1))]);
        // fromRawData wraps the block without copying it, so the decoder reads this exact memory,
        // and the block has to outlive the call.
        memcpy(exact.get(), wire.constData(), size_t(wire.size()));
        EXPECT_THROW(RpcCodec::decodeReply(QByteArray::fromRawData(exact.get(), wire.size()), RpcCodec::ResultForm::Text),
                     ERpcError)
            << wire.left(120).constData();
    }

    // Deep but within the limit is read.
    const QByteArray deep = R"({"id":1,"result":)" + QByteArray(1000, '[') + QByteArray(1000, ']') + "}";
    // 1000 opening and 1000 closing brackets make the 2000 characters expected.
    EXPECT_EQ(RpcCodec::decodeReply(deep, RpcCodec::ResultForm::Text).resultText.size(), 2000);
}

// Random damage to well-formed replies: the text form never fails otherwise
// than with ERpcError, never accepts what the value form refuses except inside
// the result (whose reader then refuses it), and agrees with the value form on
// everything it accepts.
TEST(RpcCodec, DamagedRepliesNeitherCrashNorDisagreeWithTheParsedForm)
{
    // One reply with a table as its result, one error and one with a null id, so the damage
    // reaches each of these paths in turn.
    const QByteArray bases[] = {
        R"({"id":12,"out":[1,"two",[3]],"result":{"fields":[{"key":true,"name":"A\"b"}],"rows":[[1,"x\\",null,-2.5e1],[2,"نص",true,"9.5"]],"table":"T"}})",
        R"({"error":{"abort":false,"class":"EDatabaseError","message":"no \"such\" table"},"id":3})",
        R"({"id":null,"out":[],"result":"a\\\\\"b"})",
    };
    // Mostly characters with a meaning in JSON, which damage the structure more often than random
    // bytes do. The last two are a control character and the first byte of a two-byte UTF-8
    // sequence left alone.
    const char alphabet[] = "\"\\[]{},: a1-.e\x01\xd9";
    // The fixed seed, together with plain remainders instead of a library distribution, gives the
    // same damage on every run, so a failure can be repeated.
    std::mt19937 random(20240501);
    int acceptedBoth = 0;
    for (int round = 0; round < 6000; ++round) {
        QByteArray wire = bases[round % 3];
        const int damages = 1 + int(random() % 3);
        for (int k = 0; k < damages && !wire.isEmpty(); ++k) {
            // The remainder needs a wire that is not empty, which the loop condition ensures.
            const qsizetype at = qsizetype(random() % quint32(wire.size()));
            switch (random() % 4) {
            case 0: wire[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
            case 1: wire.remove(at, 1); break;
            case 2: wire.insert(at, alphabet[random() % (sizeof alphabet - 1)]); break;
            default: wire[at] = char(random() % 256); break;
            }
        }
        // An optional left empty records that this form refused the wire.
        std::optional<RpcReply> asValue, asText;
        try {
            asValue = RpcCodec::decodeReply(wire);
        } catch (const ERpcError&) {
        }
        try {
            asText = RpcCodec::decodeReply(wire, RpcCodec::ResultForm::Text);
        } catch (const ERpcError&) {
        } catch (...) {
            // Reports an exception of the wrong type together with the wire that caused it, and
            // lets the remaining rounds run.
            ADD_FAILURE() << "not an ERpcError: " << wire.constData();
        }
        if (asValue) {
            // Whatever the value form accepts, the text form must accept too; the lines below
            // dereference asText.
            ASSERT_TRUE(asText) << wire.constData();
            EXPECT_EQ(asText->id, asValue->id) << wire.constData();
            EXPECT_EQ(asText->hasId, asValue->hasId) << wire.constData();
            EXPECT_EQ(asText->out, asValue->out) << wire.constData();
            EXPECT_EQ(bool(asText->error), bool(asValue->error)) << wire.constData();
            if (!asValue->error) {
                EXPECT_EQ(parseText(asText->resultText.view()), std::optional<QJsonValue>(asValue->result))
                    << wire.constData();
            }
            ++acceptedBoth;
        } else if (asText) {
            // Only the text form accepted the wire. That is allowed when the fault lies inside the
            // result, so the reply must not be an error and its result text must fail to parse by
            // itself.
            ASSERT_FALSE(asText->error) << wire.constData();
            EXPECT_FALSE(parseText(asText->resultText.view())) << wire.constData();
        }
    }
    // Guards against a test that passes without comparing anything, as it would if nearly all 6000
    // wires were refused.
    EXPECT_GT(acceptedBoth, 100);  // the damage left enough replies whole to compare
}

} // namespace RpcMessageTest
