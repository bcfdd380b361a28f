/*
 * Checks the HTTP side of the RPC server, both with the real client channel and with hand-written
 * requests on raw sockets. A request reaches the dispatcher through a network thread listening on
 * its own port, and the X-Session header ties separate requests to one session. Failures of a call
 * come back as an error object in the JSON body, whereas a wrong route is answered with an HTTP
 * status. Tests that hold a handler in Test.Wait run the client on a second thread and must
 * release the waiters before joining it.
 */
#include "RpcHttpTransport.h"
#include "RpcTestSupport.h"

#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <thread>

namespace RpcHttpTest {

using RpcTest::RawSocket;
using RpcTest::Server;
using RpcTest::eventually;
using RpcTest::httpParams;

// Content-Length is taken from the body, so the request is always complete. Each entry in
// extraHeaders must end with its own CRLF, because the blank line that closes the header block is
// added directly after it.
QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// Skips the four bytes of the blank line. If there is none, indexOf gives -1 and the text from
// offset 3 is returned.
QByteArray bodyOf(const QByteArray& answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// Follows one client from its first call, through login and a reconnect, to a second client that
// must not share its session.
TEST(RpcHttp, CallsRoundTripAndTheTokenKeepsTheSession)
{
    Server server;
    RpcNetworkThread net(server.d);
    auto channel = RpcChannel::create(RpcConnectionParams::fromStrings(
        {QStringLiteral("CommunicationProtocol=http"), QStringLiteral("Port=%1").arg(net.httpPort()),
         QStringLiteral("HostName=127.0.0.1")}));
    // The factory returns the general channel type. The cast proves that the protocol setting
    // chose HTTP, and gives access to the token.
    auto* http = dynamic_cast<RpcHttpChannel*>(channel.get());
    ASSERT_NE(http, nullptr);
    EXPECT_TRUE(http->sessionToken().isEmpty());

    const RpcReply r = channel->call(QStringLiteral("Test.Typed"),
                                     {1, false, QStringLiteral("é"), RpcValue::fromCurrency(Currency::fromString(QStringLiteral("0.5"))),
                                      RpcValue::fromBytes(QByteArray())});
    // The currency is doubled by the handler, so 0.5 gives 1.
    EXPECT_EQ(r.resultValue().toCurrency(), Currency(1));
    EXPECT_EQ(r.outValue(2).toString(), QStringLiteral("éé"));
    // The token was empty before the first call, so it came with the answer to that call.
    const QByteArray token = http->sessionToken();
    EXPECT_EQ(token.size(), 32);

    // Logged in once, the session stays logged in over later requests, even
    // over a new TCP connection.
    channel->call(QStringLiteral("Test.Login"), {QStringLiteral("admin"), QStringLiteral("secret")});
    channel->call(QStringLiteral("Test.SetNote"), {QStringLiteral("kept")});
    // Drops the connection but not the token; the next call connects again and finds the note and
    // the login still there.
    channel->close();
    EXPECT_EQ(channel->call(QStringLiteral("Test.GetNote")).resultValue().toString(), QStringLiteral("kept"));
    EXPECT_EQ(http->sessionToken(), token);
    EXPECT_THROW(channel->call(QStringLiteral("Test.Throw"), {QStringLiteral("fancy")}), Exception);

    // A second client is a second session.
    RpcHttpChannel other(httpParams(net.httpPort()));
    // The login belongs to the first client's session, so this one is refused.
    EXPECT_THROW(other.call(QStringLiteral("Test.GetNote")), ENotAuthenticated);
    EXPECT_NE(other.sessionToken(), token);
}

TEST(RpcHttp, UnknownTokenIsAnErrorNeverANewSession)
{
    Server server;
    RpcNetworkThread net(server.d);
    RawSocket raw(net.httpPort());
    // The token has the usual 32 characters but was never issued by this server.
    raw.send(post("/rpc", R"({"id":9,"call":"Test.Echo","args":[1]})", "X-Session: 0123456789abcdef0123456789abcdef\r\n"));
    const QByteArray answer = raw.readSome();
    // The HTTP exchange itself succeeds; the refusal is in the JSON, which repeats the request's
    // id 9 so that the client can match it.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.constData();
    const QJsonObject o = QJsonDocument::fromJson(bodyOf(answer)).object();
    EXPECT_EQ(o.value(QLatin1String("id")).toInt(), 9);
    EXPECT_EQ(o.value(QLatin1String("error")).toObject().value(QLatin1String("class")).toString(), QLatin1String("ERpcError"));
    // No token is handed out with the error, and the zero session count below confirms that no
    // session was opened in its place. Lower-casing the answer makes the search independent of how
    // the header is written.
    EXPECT_FALSE(answer.toLower().contains("x-session"));
    EXPECT_EQ(server.d.sessionCount(), 0);
}

// Proxies may change the case of header names.
TEST(RpcHttp, TheTokenHeaderIsFoundWhateverItsCase)
{
    Server server;
    RpcNetworkThread net(server.d);
    RpcHttpChannel channel(httpParams(net.httpPort()));
    channel.call(QStringLiteral("Test.Seen"), {1});
    RawSocket raw(net.httpPort());
    // Test.Seen returns the values its session has received so far. Two entries mean that this
    // request joined the channel's session; a new session would have returned one.
    raw.send(post("/rpc", R"({"id":2,"call":"Test.Seen","args":[2]})", "x-session: " + channel.sessionToken() + "\r\n"));
    const QJsonObject o = QJsonDocument::fromJson(bodyOf(raw.readSome())).object();
    EXPECT_EQ(o.value(QLatin1String("result")).toArray().size(), 2) << QJsonDocument(o).toJson().constData();
}

TEST(RpcHttp, OnlyAPostOnTheRouteIsServed)
{
    Server server;
    RpcNetworkThread::Options options;
    // Given without slashes, the path still leads to a route with a slash on either side of it, as
    // the last row shows.
    options.httpPath = QStringLiteral("norvanta");
    RpcNetworkThread net(server.d, options);
    // The rows cover a wrong method, a missing prefix and a route with an extra letter, which
    // shows that the path must match in full and not just at its start.
    const struct { QByteArray request; QByteArray status; } cases[] = {
        {"GET /norvanta/rpc HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {post("/rpc", R"({"id":1,"call":"Test.Echo","args":[1]})"), "HTTP/1.1 404"},
        {post("/norvanta/rpcx", R"({"id":1,"call":"Test.Echo","args":[1]})"), "HTTP/1.1 404"},
        {post("/norvanta/rpc", R"({"id":1,"call":"Test.Echo","args":[1]})"), "HTTP/1.1 200"},
    };
    for (const auto& c : cases) {
        RawSocket raw(net.httpPort());
        raw.send(c.request);
        const QByteArray answer = raw.readSome();
        EXPECT_TRUE(answer.startsWith(c.status)) << c.request.constData() << "\n→ " << answer.constData();
    }
    // The client puts its URL path in front of /rpc.
    RpcHttpChannel channel(httpParams(net.httpPort(), QStringLiteral("/norvanta")));
    EXPECT_EQ(channel.call(QStringLiteral("Test.Echo"), {2}).resultValue().toInt(), 2);
    RpcHttpChannel wrongPath(httpParams(net.httpPort()));
    // The 404 is no RPC answer, so the client reports it as a connection error.
    EXPECT_THROW(wrongPath.call(QStringLiteral("Test.Echo"), {2}), ERpcConnectionError);
}

// A second client makes a call after every bad request. Its growing list proves both that the
// server still answers and that its session survived.
TEST(RpcHttp, BadInputNeverStopsTheServer)
{
    Server server;
    RpcNetworkThread::Options options;
    options.maxMessageSize = 4096;
    RpcNetworkThread net(server.d, options);
    RpcHttpChannel bystander(httpParams(net.httpPort()));
    bystander.call(QStringLiteral("Test.Seen"), {0});

    struct Case { const char* name; QByteArray body; const char* errorClass; };
    const Case cases[] = {
        {"not JSON", "{not json", "ERpcError"},
        {"empty body", "", "ERpcError"},
        {"unknown method", R"({"id":4,"call":"Test.Nope","args":[]})", "ERpcError"},
        {"wrong argument types", R"({"id":4,"call":"Test.Typed","args":[1,true,"s","12.5x",""]})", "ERpcError"},
        {"handler throws", R"({"id":4,"call":"Test.Throw","args":["database"]})", "EDatabaseError"},
        {"gated before login", R"({"id":4,"call":"Test.SetNote","args":["x"]})", "ENotAuthenticated"},
    };
    // The bystander has already sent 0, so with seen at 1 its list becomes 0, 1 and has seen + 1 =
    // 2 entries. After the six rows seen is 7, and the last check expects 8.
    int seen = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawSocket raw(net.httpPort());
        raw.send(post("/rpc", c.body));
        const QByteArray answer = raw.readSome();
        const QJsonObject o = QJsonDocument::fromJson(bodyOf(answer)).object();
        EXPECT_EQ(o.value(QLatin1String("error")).toObject().value(QLatin1String("class")).toString(),
                  QLatin1String(c.errorClass)) << answer.constData();
        EXPECT_EQ(bystander.call(QStringLiteral("Test.Seen"), {seen}).resultValue().toArray().size(), seen + 1);
        ++seen;
    }

    // A body over the limit closes the connection before it fills the memory.
    RawSocket raw(net.httpPort());
    // 200 * 1024 is 204800 bytes, far over the limit of 4096 set above.
    raw.send(post("/rpc", QByteArray(200 * 1024, ' ')));
    EXPECT_TRUE(raw.closedByPeer());
    EXPECT_EQ(bystander.call(QStringLiteral("Test.Seen"), {seen}).resultValue().toArray().size(), seen + 1);
}

// The session is left alone for longer than its 200 ms. Polling is needed since the end comes from
// the server's own timing, and the state must again be freed on the worker.
TEST(RpcHttp, AnIdleSessionEndsAndItsStateIsFreed)
{
    Server server;
    RpcNetworkThread::Options options;
    options.idleTimeout = std::chrono::milliseconds(200);
    RpcNetworkThread net(server.d, options);
    RpcHttpChannel channel(httpParams(net.httpPort()));
    channel.call(QStringLiteral("Test.Seen"), {1});
    EXPECT_EQ(server.counters.statesAlive.load(), 1);
    EXPECT_TRUE(eventually([&] { return server.counters.statesAlive == 0; }));
    EXPECT_FALSE(server.counters.freedOffWorker.load());
    // The client learns that its session is gone; it is not silently replaced.
    EXPECT_THROW(channel.call(QStringLiteral("Test.Seen"), {2}), ERpcError);
    // The refused call has not opened a session either.
    EXPECT_EQ(server.d.sessionCount(), 0);
}

// The idle time is 50 ms and the call is held for at least four times that, 200 ms, so a session
// judged by its last request alone would have ended.
TEST(RpcHttp, ASessionWithACallInFlightIsNotIdle)
{
    Server server;
    RpcNetworkThread::Options options;
    options.idleTimeout = std::chrono::milliseconds(50);
    RpcNetworkThread net(server.d, options);
    // Carries the result, or the exception, from the client thread to get() at the end, where an
    // exception is raised again in the test.
    std::promise<bool> result;
    std::thread client([&] {
        try {
            RpcHttpChannel channel(httpParams(net.httpPort()));
            result.set_value(channel.call(QStringLiteral("Test.Wait")).resultValue().toBool());
        } catch (...) {
            result.set_exception(std::current_exception());
        }
    });
    // The waiting period may start only once the handler is running; before that there may be no
    // session to count.
    ASSERT_TRUE(eventually([&] { return server.counters.waiting == 1; }));
    // Several idle times pass while the call is being served.
    QTest::qWait(int(4 * options.idleTimeout.count()));
    EXPECT_EQ(server.d.sessionCount(), 1);
    server.releaseWaiters();
    client.join();
    EXPECT_TRUE(result.get_future().get());
}

TEST(RpcHttp, AClientThatHangsUpDuringACallLeavesTheServerWhole)
{
    Server server;
    RpcNetworkThread net(server.d);
    {
        // The socket lives in this block alone, so leaving it closes the connection while the
        // handler is still waiting.
        RawSocket raw(net.httpPort());
        raw.send(post("/rpc", R"({"id":1,"call":"Test.Wait","args":[]})"));
        ASSERT_TRUE(eventually([&] { return server.counters.waiting == 1; }));
    }
    std::promise<int> result;
    // The worker is still held by the abandoned call, so an Echo made on this thread would block
    // before the release below could be reached.
    std::thread client([&] {
        try {
            RpcHttpChannel channel(httpParams(net.httpPort()));
            result.set_value(channel.call(QStringLiteral("Test.Echo"), {7}).resultValue().toInt());
        } catch (...) {
            result.set_exception(std::current_exception());
        }
    });
    server.releaseWaiters();
    client.join();
    // The answer 7 shows that the reply to the vanished client was dealt with and the worker went
    // on to the next call.
    EXPECT_EQ(result.get_future().get(), 7);
}

// Port 0 lets the system pick a free port, which the squatter then keeps for the whole test. In
// the expected message the port number fills both places marked %2.
TEST(RpcHttp, ATakenPortGivesTheSystemMessageAndThePort)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress(QHostAddress::LocalHost), 0));
    Server server;
    RpcHttpTransport http(server.d);
    try {
        http.listen(QHostAddress(QHostAddress::LocalHost), squatter.serverPort());
        FAIL() << "listened on a taken port";
    } catch (const ERpcError& e) {
        // The system's text, and which port it was.
        EXPECT_EQ(e.message(), QStringLiteral("Could not bind socket. Address and port are already in use (%1 port %2: 127.0.0.1:%2)")
                                   .arg(QStringLiteral("HTTP")).arg(squatter.serverPort()));
    }
    // A failed attempt must not leave the transport looking as if it were in service.
    EXPECT_FALSE(http.isListening());
}

} // namespace RpcHttpTest
