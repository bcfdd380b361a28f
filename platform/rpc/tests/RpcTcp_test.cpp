#include "RpcTcpTransport.h"
#include "RpcTestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>

#include <initializer_list>

#include <gtest/gtest.h>

namespace RpcTcpTest {

using RpcTest::RawSocket;
using RpcTest::Server;
using RpcTest::eventually;
using RpcTest::tcpParams;

QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(RpcTcp, CallsRoundTripThroughTheChannelMadeFromConnectionParams)
{
    Server server;
    RpcNetworkThread net(server.d);
    auto channel = RpcChannel::create(RpcConnectionParams::fromStrings(
        {QStringLiteral("CommunicationProtocol=tcp/ip"), QStringLiteral("Port=%1").arg(net.tcpPort()),
         QStringLiteral("HostName=127.0.0.1")}));
    channel->open();
    const RpcReply r = channel->call(QStringLiteral("Test.Typed"),
                                     {7, true, QStringLiteral("نص"), RpcValue::fromCurrency(Currency::fromString(QStringLiteral("12.5"))),
                                      RpcValue::fromBytes("abc")});
    EXPECT_EQ(r.resultValue().toCurrency(), Currency(25));
    EXPECT_EQ(r.outValue(0).toInt(), 8);
    EXPECT_FALSE(r.outValue(1).toBool());
    EXPECT_EQ(r.outValue(2).toString(), QStringLiteral("نصنص"));
    EXPECT_EQ(r.outValue(3).toBytes(), QByteArray("abcabc"));
    EXPECT_THROW(channel->call(QStringLiteral("Test.Throw"), {QStringLiteral("database")}), EDatabaseError);
    EXPECT_THROW(channel->call(QStringLiteral("Test.Throw"), {QStringLiteral("abort")}), EAbort);
    EXPECT_EQ(channel->call(QStringLiteral("Test.Echo"), {QStringLiteral("still here")}).resultValue().toString(),
              QStringLiteral("still here"));
}

// Each kind of bad input is answered (or, for a frame that breaks the framing,
// the connection is closed), and another session's next call still succeeds.
TEST(RpcTcp, BadInputNeverStopsTheServer)
{
    Server server;
    RpcNetworkThread::Options options;
    options.maxMessageSize = 1024;
    RpcNetworkThread net(server.d, options);
    RpcTcpChannel bystander(tcpParams(net.tcpPort()));
    bystander.call(QStringLiteral("Test.Seen"), {0});

    struct Case { const char* name; QByteArray bytes; bool closes; const char* errorClass; bool idKnown; };
    const Case cases[] = {
        {"not JSON", RpcCodec::frame("{not json"), false, "ERpcError", false},
        {"empty frame", RpcCodec::frame(""), false, "ERpcError", false},
        {"JSON but no call", RpcCodec::frame(R"({"id":4,"args":[]})"), false, "ERpcError", true},
        {"unknown method", RpcCodec::frame(R"({"id":4,"call":"Test.Nope","args":[]})"), false, "ERpcError", true},
        {"wrong argument types", RpcCodec::frame(R"({"id":4,"call":"Test.Typed","args":["x",1,2,3,4]})"), false, "ERpcError", true},
        {"missing arguments", RpcCodec::frame(R"({"id":4,"call":"Test.Throw","args":[]})"), false, "ERpcError", true},
        {"handler throws", RpcCodec::frame(R"({"id":4,"call":"Test.Throw","args":["std"]})"), false, "Exception", true},
        {"gated before login", RpcCodec::frame(R"({"id":4,"call":"Test.GetNote","args":[]})"), false, "ENotAuthenticated", true},
        {"frame over the limit", RpcCodec::frame(QByteArray(1025, ' ')), true, nullptr, false},
        {"length of 4 GiB", QByteArray::fromHex("ffffffff"), true, nullptr, false},
    };
    int seen = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawSocket raw(net.tcpPort());
        ASSERT_TRUE(raw.connected());
        raw.send(c.bytes);
        if (c.closes) {
            EXPECT_TRUE(raw.closedByPeer());
        } else {
            const auto reply = raw.readFrame();
            ASSERT_TRUE(reply);
            const QJsonObject o = object(*reply);
            EXPECT_EQ(o.value(QLatin1String("error")).toObject().value(QLatin1String("class")).toString(),
                      QLatin1String(c.errorClass));
            EXPECT_EQ(o.value(QLatin1String("id")).isNull(), !c.idKnown);
            // The same connection goes on serving.
            raw.sendFrame(R"({"id":5,"call":"Test.Echo","args":["next"]})");
            const auto next = raw.readFrame();
            ASSERT_TRUE(next);
            EXPECT_EQ(object(*next).value(QLatin1String("result")).toString(), QLatin1String("next"));
        }
        EXPECT_EQ(bystander.call(QStringLiteral("Test.Seen"), {seen}).resultValue().toArray().size(), seen + 1);
        ++seen;
    }
}

// A message near the limit passes on both transports (the limit counts the
// message once, however it arrives in pieces) once the session has logged in.
TEST(RpcTransports, LargeMessagesUnderTheLimitRoundTrip)
{
    Server server;
    RpcNetworkThread::Options options;
    options.maxMessageSize = 8 * 1024 * 1024;
    RpcNetworkThread net(server.d, options);
    const QString big(5 * 1024 * 1024, QLatin1Char('x'));
    RpcTcpChannel tcp(tcpParams(net.tcpPort()));
    ASSERT_TRUE(tcp.call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")}).resultValue().toBool());
    EXPECT_EQ(tcp.call(QStringLiteral("Test.Echo"), {big}).resultValue().toString().size(), big.size());
    RpcHttpChannel http(RpcTest::httpParams(net.httpPort()));
    ASSERT_TRUE(http.call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")}).resultValue().toBool());
    EXPECT_EQ(http.call(QStringLiteral("Test.Echo"), {big}).resultValue().toString().size(), big.size());
    EXPECT_EQ(http.call(QStringLiteral("Test.Echo"), {big}).resultValue().toString().size(), big.size());
}

// A result a handler made as text reaches the client as the same value, and a
// caller that asks for text gets the text itself, on every channel.
TEST(RpcTransports, AResultMadeAsTextArrivesAsValueOrAsText)
{
    Server server;
    RpcNetworkThread net(server.d);
    const QJsonObject packet = object(R"({"fields":[{"name":"A"}],"rows":[[1,"نص \"x\""],[2,null]],"table":"T"})");
    const QByteArray text = RpcCodec::encodeValue(packet);
    RpcTcpChannel tcp(tcpParams(net.tcpPort()));
    RpcHttpChannel http(RpcTest::httpParams(net.httpPort()));
    RpcInProcessChannel inProcess(server.d);
    for (RpcChannel* channel : std::initializer_list<RpcChannel*>{&tcp, &http, &inProcess}) {
        const RpcReply value = channel->call(QStringLiteral("Test.AsText"), {packet});
        EXPECT_EQ(value.resultValue().toObject(), packet);
        EXPECT_EQ(value.outValue(0).toString(), QStringLiteral("out"));
        const RpcReply asText = channel->call(QStringLiteral("Test.AsText"), {packet}, RpcCodec::ResultForm::Text);
        EXPECT_EQ(asText.resultText.view(), QByteArrayView(text));
        EXPECT_EQ(asText.outValue(0).toString(), QStringLiteral("out"));
        // A result made as a value comes as text too when text is asked for.
        const RpcReply echoed = channel->call(QStringLiteral("Test.Echo"), {packet}, RpcCodec::ResultForm::Text);
        EXPECT_EQ(echoed.resultText.view(), QByteArrayView(text));
        EXPECT_THROW(channel->call(QStringLiteral("Test.Throw"), {QStringLiteral("database")}, RpcCodec::ResultForm::Text),
                     EDatabaseError);
    }
    // The bytes on the wire are those of the parsed value.
    RawSocket raw(net.tcpPort());
    ASSERT_TRUE(raw.connected());
    QJsonObject request;
    request.insert(QStringLiteral("id"), 9);
    request.insert(QStringLiteral("call"), QStringLiteral("Test.AsText"));
    request.insert(QStringLiteral("args"), QJsonArray{packet});
    raw.sendFrame(QJsonDocument(request).toJson(QJsonDocument::Compact));
    RpcReply expected;
    expected.id = 9;
    expected.result = packet;
    expected.out = {QStringLiteral("out")};
    EXPECT_EQ(raw.readFrame(), std::optional<QByteArray>(RpcCodec::encodeReply(expected)));
}

// A result over the message limit never goes out as a message the client would
// refuse: the caller gets an error naming the call, the size and the limit, on
// every channel, and its session goes on serving.
TEST(RpcTransports, AResultOverTheLimitIsAnErrorReplyAndTheSessionGoesOn)
{
    constexpr qint64 limit = 4096;
    Server server;
    std::mutex logMutex;
    QStringList log;
    server.d.setLogger([&](const QString& line) {
        std::lock_guard lock(logMutex);
        log.append(line);
    });
    RpcNetworkThread::Options options;
    options.maxMessageSize = limit;
    RpcNetworkThread net(server.d, options);
    RpcTcpChannel tcp(tcpParams(net.tcpPort()));
    tcp.setMaxFrameSize(limit);
    RpcHttpChannel http(RpcTest::httpParams(net.httpPort()));
    http.setMaxBodySize(limit);
    RpcInProcessChannel inProcess(server.d);
    inProcess.setMaxMessageSize(limit);
    const struct { const char* name; RpcChannel* channel; } channels[] = {{"tcp", &tcp}, {"http", &http}, {"in-process", &inProcess}};
    for (const auto& c : channels) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.channel->call(QStringLiteral("Test.Seen"), {1}).resultValue().toArray().size(), 1);
        for (const bool asText : {false, true}) {
            SCOPED_TRACE(asText ? "made as text" : "made as a value");
            QString message;
            try {
                c.channel->call(QStringLiteral("Test.Sized"), {8000, asText});
                ADD_FAILURE() << "an oversize result arrived";
            } catch (const ERpcConnectionError& e) {
                ADD_FAILURE() << "the connection failed: " << e.message().toStdString();
            } catch (const ERpcError& e) {
                message = e.message();
            }
            const QRegularExpressionMatch m = QRegularExpression(
                QStringLiteral("^The result of Test\\.Sized is too large to send: (\\d+) bytes, over the limit of 4096 bytes$"))
                .match(message);
            ASSERT_TRUE(m.hasMatch()) << message.toStdString();
            EXPECT_GT(m.captured(1).toLongLong(), 8000);
            // Under the limit the same call still works on the same channel.
            EXPECT_EQ(c.channel->call(QStringLiteral("Test.Sized"), {3000, asText}).resultValue().toString().size(), 3000);
        }
        // The same session: its state was kept.
        EXPECT_EQ(c.channel->call(QStringLiteral("Test.Seen"), {2}).resultValue().toArray().size(), 2);
    }
    {
        std::lock_guard lock(logMutex);
        EXPECT_EQ(log.filter(QStringLiteral("Test.Sized")).size(), 6) << log.join(u'\n').toStdString();
    }

    // On the wire the error reply keeps the request's id, and the connection stays open.
    RawSocket raw(net.tcpPort());
    ASSERT_TRUE(raw.connected());
    raw.sendFrame(R"({"id":77,"call":"Test.Sized","args":[5000,false]})");
    const auto reply = raw.readFrame();
    ASSERT_TRUE(reply);
    const QJsonObject o = object(*reply);
    EXPECT_EQ(o.value(QLatin1String("id")).toInt(), 77);
    EXPECT_EQ(o.value(QLatin1String("error")).toObject().value(QLatin1String("class")).toString(), QLatin1String("ERpcError"));
    raw.sendFrame(R"({"id":78,"call":"Test.Echo","args":["next"]})");
    const auto next = raw.readFrame();
    ASSERT_TRUE(next);
    EXPECT_EQ(object(*next).value(QLatin1String("result")).toString(), QLatin1String("next"));
}

TEST(RpcTcp, OneConnectionIsOneSessionFreedWhenItCloses)
{
    Server server;
    RpcNetworkThread net(server.d);
    {
        RpcTcpChannel a(tcpParams(net.tcpPort()));
        RpcTcpChannel b(tcpParams(net.tcpPort()));
        for (auto* ch : {&a, &b})
            ch->call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")});
        a.call(QStringLiteral("Test.SetNote"), {QStringLiteral("a")});
        b.call(QStringLiteral("Test.SetNote"), {QStringLiteral("b")});
        EXPECT_EQ(a.call(QStringLiteral("Test.GetNote")).resultValue().toString(), QStringLiteral("a"));
        EXPECT_EQ(b.call(QStringLiteral("Test.GetNote")).resultValue().toString(), QStringLiteral("b"));
        EXPECT_EQ(server.counters.statesAlive.load(), 2);

        // A new connection is a new session: logged out, no state.
        a.close();
        EXPECT_THROW(a.call(QStringLiteral("Test.GetNote")), ENotAuthenticated);
        EXPECT_TRUE(eventually([&] { return server.counters.statesAlive == 1; }));
    }
    EXPECT_TRUE(eventually([&] { return server.counters.statesAlive == 0 && server.d.sessionCount() == 0; }));
    EXPECT_FALSE(server.counters.freedOffWorker.load());
}

TEST(RpcTcp, RequestsSentTogetherAreAnsweredInOrder)
{
    Server server;
    RpcNetworkThread net(server.d);
    RawSocket raw(net.tcpPort());
    // More than the server queues at once, with requests it cannot read among them
    // (the answer to one of those must not overtake the answers still owed).
    QByteArray burst;
    for (int i = 1; i <= 40; ++i) {
        if (i % 13 == 0)
            burst += RpcCodec::frame(QStringLiteral(R"({"id":%1,"call":)").arg(i).toUtf8());
        else
            burst += RpcCodec::frame(QStringLiteral(R"({"id":%1,"call":"Test.Seen","args":[%1]})").arg(i).toUtf8());
    }
    raw.send(burst);
    int lastSeen = 0;
    for (int i = 1; i <= 40; ++i) {
        const auto reply = raw.readFrame();
        ASSERT_TRUE(reply) << i;
        const QJsonObject o = object(*reply);
        if (i % 13 == 0) {
            EXPECT_TRUE(o.contains(QLatin1String("error"))) << i;
            continue;
        }
        EXPECT_EQ(o.value(QLatin1String("id")).toInt(), i);
        const QJsonArray seen = o.value(QLatin1String("result")).toArray();
        EXPECT_EQ(seen.last().toInt(), i);
        EXPECT_EQ(seen.size(), ++lastSeen);
    }
}

// Calls sent together run in order on every channel, each whatever the one
// before answered; an error comes back in its reply instead of being raised.
TEST(RpcTransports, CallsSentTogetherRunInOrderAndEachAnswers)
{
    Server server;
    RpcNetworkThread net(server.d);
    RpcTcpChannel tcp(tcpParams(net.tcpPort()));
    RpcHttpChannel http(RpcTest::httpParams(net.httpPort()));
    RpcInProcessChannel inProcess(server.d);
    for (RpcChannel* channel : std::initializer_list<RpcChannel*>{&tcp, &http, &inProcess}) {
        const std::vector<RpcReply> replies = channel->callMany({
            {QStringLiteral("Test.Seen"), {1}},
            {QStringLiteral("Test.Throw"), {QStringLiteral("database")}},
            {QStringLiteral("Test.AsText"), {QJsonObject{{QStringLiteral("a"), 1}}}, RpcCodec::ResultForm::Text},
            {QStringLiteral("Test.Seen"), {2}},
        });
        ASSERT_EQ(replies.size(), 4u);
        EXPECT_EQ(replies[0].resultValue().toArray(), (QJsonArray{1}));
        ASSERT_TRUE(replies[1].error);
        EXPECT_EQ(replies[1].error->className, QStringLiteral("EDatabaseError"));
        EXPECT_THROW(RpcChannel::raise(*replies[1].error), EDatabaseError);
        EXPECT_EQ(replies[2].resultText.view(), QByteArrayView(R"({"a":1})"));
        EXPECT_EQ(replies[3].resultValue().toArray(), (QJsonArray{1, 2}));
        // The channel goes on as before.
        EXPECT_EQ(channel->call(QStringLiteral("Test.Echo"), {5}).resultValue().toInt(), 5);
    }
}

// A reply that does not come in time leaves nothing owed on the connection: the
// channel closes and the next call reconnects.
TEST(RpcTcp, CallsSentTogetherThatTimeOutCloseTheChannel)
{
    Server server;
    RpcNetworkThread net(server.d);
    RpcTcpChannel channel(tcpParams(net.tcpPort()));
    channel.setTimeout(100);
    EXPECT_THROW(channel.callMany({{QStringLiteral("Test.Echo"), {1}}, {QStringLiteral("Test.Wait"), {}}}),
                 ERpcConnectionError);
    EXPECT_FALSE(channel.isOpen());
    server.releaseWaiters();
    channel.setTimeout(5000);
    EXPECT_EQ(channel.call(QStringLiteral("Test.Echo"), {3}).resultValue().toInt(), 3);
}

TEST(RpcTcp, AClientThatHangsUpDuringACallLeavesTheServerWhole)
{
    Server server;
    RpcNetworkThread net(server.d);
    {
        RawSocket raw(net.tcpPort());
        raw.sendFrame(R"({"id":1,"call":"Test.Seen","args":[1]})");
        ASSERT_TRUE(raw.readFrame());
        raw.sendFrame(R"({"id":2,"call":"Test.Wait","args":[]})");
        ASSERT_TRUE(eventually([&] { return server.counters.waiting == 1; }));
    }
    // The session ends with the connection; its state goes once the call is done.
    ASSERT_TRUE(eventually([&] { return server.d.sessionCount() == 0; }));
    EXPECT_EQ(server.counters.statesAlive.load(), 1);
    server.releaseWaiters();
    EXPECT_TRUE(eventually([&] { return server.counters.statesAlive == 0; }));
    RpcTcpChannel next(tcpParams(net.tcpPort()));
    EXPECT_EQ(next.call(QStringLiteral("Test.Echo"), {1}).resultValue().toInt(), 1);
}

TEST(RpcTcp, ATimedOutCallClosesTheChannelAndTheNextCallReconnects)
{
    Server server;
    RpcNetworkThread net(server.d);
    RpcTcpChannel channel(tcpParams(net.tcpPort()));
    channel.setTimeout(100);
    EXPECT_THROW(channel.call(QStringLiteral("Test.Wait")), ERpcConnectionError);
    EXPECT_FALSE(channel.isOpen());
    server.releaseWaiters();
    channel.setTimeout(5000);
    EXPECT_EQ(channel.call(QStringLiteral("Test.Echo"), {3}).resultValue().toInt(), 3);
}

TEST(RpcTcp, ATakenPortGivesTheSystemMessageAndThePort)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress(QHostAddress::LocalHost), 0));
    Server server;
    RpcTcpTransport tcp(server.d);
    try {
        tcp.listen(QHostAddress(QHostAddress::LocalHost), squatter.serverPort());
        FAIL() << "listened on a taken port";
    } catch (const ERpcError& e) {
        // The system's text, and which port it was.
        EXPECT_EQ(e.message(), QStringLiteral("Could not bind socket. Address and port are already in use (%1 port %2: 127.0.0.1:%2)")
                                   .arg(QStringLiteral("TCP")).arg(squatter.serverPort()));
    }
    EXPECT_FALSE(tcp.isListening());
}

TEST(RpcTcp, UnreachableServerIsAConnectionError)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = probe.serverPort();
    probe.close();
    RpcTcpChannel channel(tcpParams(port));
    channel.setTimeout(2000);
    try {
        channel.open();
        FAIL() << "connected to a closed port";
    } catch (const ERpcConnectionError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << e.message().toStdString();
    }
}

TEST(RpcConnectionParams, ReadsTheParameterListOfTheClient)
{
    const auto p = RpcConnectionParams::fromStrings({QStringLiteral("HostName=server1"), QStringLiteral("communicationprotocol=http"),
                                                     QStringLiteral("Port=8081"), QStringLiteral("URLPath=/norvanta/")});
    EXPECT_TRUE(p.isHttp());
    EXPECT_EQ(p.hostName, QStringLiteral("server1"));
    EXPECT_EQ(p.port, 8081);
    EXPECT_EQ(p.describe(), QStringLiteral("http://server1:8081/norvanta/rpc"));

    // Only the host: what a local connection without a port gives.
    const auto local = RpcConnectionParams::fromStrings({QStringLiteral("HostName=LocalHost")});
    EXPECT_FALSE(local.isHttp());
    EXPECT_EQ(local.port, RpcConnectionParams::DefaultPort);

    EXPECT_THROW(RpcConnectionParams::fromStrings({QStringLiteral("Port=abc")}), ERpcConnectionError);
    EXPECT_THROW(RpcConnectionParams::fromStrings({QStringLiteral("Port=70000")}), ERpcConnectionError);
    RpcConnectionParams unknown;
    unknown.communicationProtocol = QStringLiteral("pigeon");
    EXPECT_THROW(RpcChannel::create(unknown), ERpcConnectionError);
}

} // namespace RpcTcpTest

namespace RpcTcpTest {

// The pieces of a result in parts, as a client's reader takes them; it may
// refuse one (throws), as a packet reader refuses a bad row.
struct Pieces : RpcResultParts {
    QStringList got;
    int starts = 0;
    int refuseAt = -1;
    void start() override
    {
        ++starts;
        got.clear();
    }
    void add(QByteArray piece) override
    {
        if (int(got.size()) == refuseAt)
            throw EDatabaseError(QStringLiteral("the reader refused piece %1").arg(refuseAt));
        got.append(QString::fromUtf8(piece));
    }
};

// Test.Parts [pieces, size, failAfter]: a JSON array of `pieces` numbers, each
// piece padded to `size` bytes, sent in parts where the client takes them
// (else as one text); with failAfter >= 0 the call fails once that many pieces went.
void registerParts(RpcDispatcher& d)
{
    d.registerMethod(QStringLiteral("Test.Parts"), [](RpcSession&, const RpcValues& args) {
        const int count = args.at(0).toInt();
        const int size = args.at(1).toInt();
        const int failAfter = args.at(2).toInt();
        RpcPartWriter* parts = RpcPartWriter::current();
        QByteArray whole;
        for (int i = 0; i <= count; ++i) {
            if (i == failAfter)
                throw EDatabaseError(QStringLiteral("failed after %1 pieces").arg(i));
            QByteArray piece = i == count ? QByteArray("]") : QByteArray(i == 0 ? "[" : ",") + QByteArray::number(i);
            if (i < count)
                piece.append(QByteArray(std::max<qsizetype>(0, size - piece.size()), ' '));
            if (!parts)
                whole += piece;
            else if (i % 2 == 0 || i == count)
                parts->send(piece);
            else  // every other piece with its comma given apart, as a list's batches go
                parts->send(piece.first(1), piece.sliced(1));
        }
        if (failAfter > count)
            throw EDatabaseError(QStringLiteral("failed after %1 pieces").arg(count + 1));
        return parts ? RpcResult::sentInParts({QStringLiteral("out")}) : RpcResult::fromJsonText(whole, {QStringLiteral("out")});
    }, RpcDispatcher::BeforeLogin, RpcDispatcher::ReadOnly);
}

// A result in parts arrives piece by piece in order (a piece larger than a
// frame joined again), and gives what the same call gives in one piece: the
// same text, and the same error when the call fails before any piece, midway
// or after the last. A piece the reader refuses is the call's error, and the
// connection stays in step for the next call. Channels that cannot carry
// parts (HTTP) and calls that do not ask get the result in one piece.
TEST(RpcTcp, AResultInPartsGivesWhatOnePieceGives)
{
    constexpr qint64 limit = 4096;
    Server server;
    registerParts(server.d);
    server.d.startReaders(2);
    RpcNetworkThread::Options options;
    options.maxMessageSize = limit;
    RpcNetworkThread net(server.d, options);
    RpcTcpChannel tcp(tcpParams(net.tcpPort()));
    tcp.setMaxFrameSize(limit);
    RpcInProcessChannel inProcess(server.d);
    RpcHttpChannel http(RpcTest::httpParams(net.httpPort()));
    // The sessions' first calls run on the writer and make their states; the
    // next ones run where their connections live.
    for (RpcChannel* c : std::initializer_list<RpcChannel*>{&tcp, &inProcess, &http})
        c->call(QStringLiteral("Test.Seen"), {1});

    auto outcome = [](RpcChannel& c, const QJsonArray& args, Pieces* pieces, bool* inParts = nullptr) {
        try {
            const RpcReply r = c.call(QStringLiteral("Test.Parts"), args, RpcCodec::ResultForm::Text, pieces);
            if (inParts)
                *inParts = r.resultInParts;
            EXPECT_EQ(r.outValue(0).toString(), QStringLiteral("out"));
            return r.resultInParts ? pieces->got.join(QString()) : QString::fromUtf8(r.resultText.view().toByteArray());
        } catch (const Exception& e) {
            return QStringLiteral("error %1: %2").arg(e.className(), e.message());
        }
    };
    const struct {
        const char* name;
        int count, size, failAfter;
    } cases[] = {
        {"small pieces", 5, 10, -1},
        {"pieces larger than a frame", 4, 10000, -1},
        {"more than the message limit in all", 40, 1000, -1},
        {"a failure before any piece", 5, 10, 0},
        {"a failure midway", 5, 10, 3},
        {"a failure after the last piece", 5, 10, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonArray args{c.count, c.size, c.failAfter};
        Pieces inOne;
        const QString expected = outcome(inProcess, args, &inOne);
        Pieces pieces;
        bool inParts = false;
        EXPECT_EQ(outcome(tcp, args, &pieces, &inParts).toStdString(), expected.toStdString());
        if (c.failAfter < 0) {
            EXPECT_TRUE(inParts);
            EXPECT_EQ(pieces.got.size(), c.count + 1);
            EXPECT_EQ(pieces.starts, 1);
            for (int i = 1; i < c.count; ++i)
                EXPECT_TRUE(pieces.got.value(i).startsWith(u',' + QString::number(i))) << i;
        } else if (c.failAfter > 0) {
            EXPECT_EQ(pieces.got.size(), c.failAfter);  // the pieces before the failure had come
        }
        Pieces overHttp;
        bool httpInParts = false;
        if (c.size * c.count < limit / 2) {
            EXPECT_EQ(outcome(http, args, &overHttp, &httpInParts).toStdString(), expected.toStdString());
            EXPECT_FALSE(httpInParts);
            EXPECT_TRUE(overHttp.got.isEmpty());
        }
        // Without a reader of parts the same call answers in one piece.
        if (c.size * c.count < limit / 2) {
            EXPECT_EQ(outcome(tcp, args, nullptr).toStdString(), expected.toStdString());
        }
    }
    Pieces refusing;
    refusing.refuseAt = 2;
    EXPECT_EQ(outcome(tcp, {5, 10, -1}, &refusing).toStdString(), "error EDatabaseError: the reader refused piece 2");
    // The server's error wins over the reader's, as it would over one piece.
    EXPECT_EQ(outcome(tcp, {5, 10, 4}, &refusing).toStdString(), "error EDatabaseError: failed after 4 pieces");
    EXPECT_EQ(tcp.call(QStringLiteral("Test.Echo"), {QStringLiteral("next")}).resultValue().toString(), QStringLiteral("next"));
}

// A client that asks for a long result in parts and reads none of it holds its
// own call only: the call waits for it on its reader, while the other
// connections of the same network thread are served (the call used to wait on
// that thread, holding them until the stall limit); at the stall limit the
// connection closes and the call ends.
TEST(RpcTcp, AClientThatDoesNotReadItsResultHoldsNoOtherConnection)
{
    Server server;
    registerParts(server.d);
    server.d.startReaders(1);  // one network thread: every connection shares it
    RpcNetworkThread::Options options;
    options.limits.maxUnsentBytes = 64 * 1024;
    options.limits.stallTimeout = std::chrono::seconds(10);
    RpcNetworkThread net(server.d, options);
    RawSocket slow(net.tcpPort());
    ASSERT_TRUE(slow.connected());
    slow.sendFrame(R"({"id":1,"call":"Test.Seen","args":[1]})");  // its state, made on the writer
    ASSERT_TRUE(slow.readFrame());
    // Forty megabytes, more than the system's buffers between the two hold;
    // the client reads none of it (and its own buffer is kept small).
    slow.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
    slow.sendFrame(R"({"id":2,"call":"Test.Parts","args":[2000,20000,-1],"parts":true})");
    RpcTcpChannel other(tcpParams(net.tcpPort()));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(other.call(QStringLiteral("Test.Echo"), {QStringLiteral("served")}).resultValue().toString(), QStringLiteral("served"));
    EXPECT_EQ(other.call(QStringLiteral("Test.Echo"), {QStringLiteral("again")}).resultValue().toString(), QStringLiteral("again"));
    EXPECT_LT(clock.elapsed(), 5000) << "served behind the stalled result";
    // The stall limit closes the connection that does not read.
    EXPECT_TRUE(eventually([&] {
        int connections = 0;
        net.run([&](RpcTcpTransport& tcp, RpcHttpTransport*) { connections = tcp.connectionCount(); });
        return connections == 1;
    }, 60000));
}

} // namespace RpcTcpTest
