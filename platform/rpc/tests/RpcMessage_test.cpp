#include "RpcMessage.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace RpcMessageTest {

QJsonValue parseValue(const char* json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

TEST(RpcValue, TypedAccessAcceptsTheWireForms)
{
    EXPECT_EQ(RpcValue(parseValue("42"), "x").toInt(), 42);
    EXPECT_EQ(RpcValue(parseValue("-7.0"), "x").toInt(), -7);
    EXPECT_EQ(RpcValue(parseValue("9007199254740993"), "x").toInt64(), 9007199254740993LL);
    EXPECT_TRUE(RpcValue(parseValue("true"), "x").toBool());
    EXPECT_EQ(RpcValue(parseValue("\"عربي\""), "x").toString(), QStringLiteral("عربي"));
    EXPECT_EQ(RpcValue(parseValue("\"-12.5\""), "x").toCurrency(), Currency::fromString(QStringLiteral("-12.5")));
    EXPECT_EQ(RpcValue(parseValue("\"AAEC/w==\""), "x").toBytes(), QByteArray::fromHex("000102ff"));
    EXPECT_DOUBLE_EQ(RpcValue(parseValue("0.25"), "x").toDouble(), 0.25);
}

TEST(RpcValue, WrongTypesThrowNamingTheArgument)
{
    struct Case { const char* json; std::function<void(const RpcValue&)> read; };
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
        {"\"not base64!\"", [](const RpcValue& v) { v.toBytes(); }},
        {"[]", [](const RpcValue& v) { v.toObject(); }},
    };
    for (const Case& c : cases) {
        const RpcValue value(parseValue(c.json), QStringLiteral("argument 2 of T.M"));
        try {
            c.read(value);
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const ERpcError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("argument 2 of T.M"))) << e.message().toStdString();
        }
    }
}

TEST(RpcValues, MissingAndSurplusArgumentsAreErrors)
{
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
    req.args = {QStringLiteral("BGCG"), 3, true, RpcValue::fromCurrency(Currency::fromString(QStringLiteral("0.0001")))};
    const QByteArray wire = RpcCodec::encodeRequest(req);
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

    const RpcReply err = RpcReply::failure(8, {QStringLiteral("EDatabaseError"), QStringLiteral("locked"), false});
    EXPECT_EQ(RpcCodec::encodeReply(err),
              QByteArray(R"({"error":{"abort":false,"class":"EDatabaseError","message":"locked"},"id":8})"));
    const RpcReply errBack = RpcCodec::decodeReply(RpcCodec::encodeReply(err));
    ASSERT_TRUE(errBack.error);
    EXPECT_EQ(errBack.error->className, QStringLiteral("EDatabaseError"));
    EXPECT_EQ(errBack.error->message, QStringLiteral("locked"));
}

TEST(RpcCodec, MalformedRequestsAreRejectedKeepingTheIdWhenReadable)
{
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
        std::optional<qint64> id;
        EXPECT_THROW(RpcCodec::decodeRequest(QByteArray(c.json), &id), ERpcError) << c.json;
        EXPECT_EQ(id.has_value(), c.idKnown) << c.json;
    }
    // Absent args are an empty list.
    EXPECT_TRUE(RpcCodec::decodeRequest(R"({"id":1,"call":"T.M"})").args.isEmpty());
}

TEST(RpcCodec, FrameIsBigEndianLengthThenPayload)
{
    EXPECT_EQ(RpcCodec::frame("abc"), QByteArray::fromHex("00000003") + "abc");
    EXPECT_EQ(RpcCodec::frame(QByteArray(300, 'x')).left(4), QByteArray::fromHex("0000012c"));
}

} // namespace RpcMessageTest
