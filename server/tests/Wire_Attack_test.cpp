// The server's wire under hostile input: broken frames, broken JSON, wrong
// arguments for every registered method, and clients that try to make the
// server hold memory or connections. Each class of attack must be answered or
// refused within a bound (a call without an answer is a hang; a crash ends the
// test program), and after each the server answers a fresh GetVersion within a
// second and a session logged in before still works.
//
// The inputs are made from a fixed seed, so a failure repeats; the seed is in
// the failure's text. NORVANTA_WIRE_SEED=n runs another seed (to explore by hand).

#include "InProcessServer.h"

#include "PasswordHash.h"
#include "RpcNetworkThread.h"
#include "RpcTcpTransport.h"
#include "WireText.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <limits>

using ServerTestSupport::HomeTest;
using ServerTestSupport::InProcessServer;

namespace Wire_Attack_test {

const quint32 Seed = qEnvironmentVariableIsSet("NORVANTA_WIRE_SEED") ? quint32(qEnvironmentVariableIntValue("NORVANTA_WIRE_SEED")) : 19;
// The longest any call may take to be answered (or refused) before it counts as a hang.
constexpr int AnswerBoundMs = 5000;

// A client socket that sends anything and reads frames with a deadline.
class Raw {
public:
    explicit Raw(quint16 port)
    {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        m_socket.waitForConnected(AnswerBoundMs);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        QDeadlineTimer deadline(AnswerBoundMs);
        while (m_socket.bytesToWrite() > 0 && !deadline.hasExpired() && m_socket.state() == QAbstractSocket::ConnectedState)
            m_socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
    }

    enum class Outcome { Answered, Closed, NoAnswer };
    // The next frame within timeoutMs, or why there is none.
    Outcome read(QByteArray* payload, int timeoutMs = AnswerBoundMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QByteArray header;
        if (!readExactly(4, &header, deadline))
            return closedOrSilent();
        if (!readExactly(qFromBigEndian<quint32>(header.constData()), payload, deadline))
            return closedOrSilent();
        return Outcome::Answered;
    }
    // One call: its reply object, or nothing with the outcome.
    std::optional<QJsonObject> call(const QJsonObject& request, Outcome* outcome = nullptr)
    {
        send(RpcCodec::frame(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        QByteArray payload;
        const Outcome o = read(&payload);
        if (outcome)
            *outcome = o;
        if (o != Outcome::Answered)
            return std::nullopt;
        return QJsonDocument::fromJson(payload).object();
    }
    QTcpSocket& socket() { return m_socket; }

private:
    bool readExactly(qint64 n, QByteArray* out, const QDeadlineTimer& deadline)
    {
        out->clear();
        while (out->size() < n) {
            if (m_socket.bytesAvailable() == 0) {
                if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
                    return false;
                m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
                continue;
            }
            *out += m_socket.read(n - out->size());
        }
        return true;
    }
    Outcome closedOrSilent() const
    {
        return m_socket.state() == QAbstractSocket::ConnectedState ? Outcome::NoAnswer : Outcome::Closed;
    }

    QTcpSocket m_socket;
};

QJsonObject request(qint64 id, const QString& call, const QJsonArray& args)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("call"), call}, {QStringLiteral("args"), args}};
}

class WireAttack : public HomeTest {
protected:
    static constexpr std::chrono::milliseconds StallTimeout{300};
    static constexpr int PerAddress = 12;
    static constexpr int UserId = 9000;
    static inline const QString UserName = QStringLiteral("Wire Tester");
    static inline const QString UserPassword = QStringLiteral("Tester-Pass-1");

    void SetUp() override
    {
        HomeTest::SetUp();
        server = std::make_unique<InProcessServer>();
        startNetwork(StallTimeout);
        userHash = PasswordHash::hash(UserPassword);
        userFeatures = server->Scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = ?"),
                                      {InProcessServer::AdminUserId}).toInt();
        restoreUser();
        bystander = loggedIn();
    }
    void TearDown() override
    {
        bystander.reset();
        net.reset();
        server.reset();
    }

    void startNetwork(std::chrono::milliseconds stallTimeout)
    {
        RpcNetworkThread::Options options;
        options.limits.stallTimeout = stallTimeout;
        options.limits.maxConnectionsPerAddress = PerAddress;
        options.limits.maxUnsentBytes = 1024 * 1024;
        net.reset();
        net = std::make_unique<RpcNetworkThread>(server->container.Server(), options);
    }

    // A user with the administrator's rights for the test's sessions. The
    // attacks may rename, change or delete users as an administrator could:
    // this one is put back as it was after each.
    void restoreUser()
    {
        server->Execute(QStringLiteral("DELETE FROM secUsers WHERE User_id = ?"), {UserId});
        server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (?, ?, ?, ?, ?)"),
                        {UserId, InProcessServer::AdminGroupId, UserName, userHash, userFeatures});
    }

    std::unique_ptr<Raw> loggedIn()
    {
        auto raw = std::make_unique<Raw>(net->tcpPort());
        const auto reply = raw->call(request(1, QStringLiteral("TUserSecurity.Login_User"),
                                             {WireText::encodeUrlLP(UserName), WireText::encodeUrlLP(UserPassword)}));
        EXPECT_TRUE(reply && reply->value(QLatin1String("result")).toBool()) << "the test's user could not log in";
        return raw;
    }

    // A fresh connection is answered GetVersion within a second, and the
    // session logged in before the attack still works.
    void serverStillServes(const char* after)
    {
        SCOPED_TRACE(after);
        QElapsedTimer clock;
        clock.start();
        Raw fresh(net->tcpPort());
        ASSERT_TRUE(fresh.connected());
        fresh.send(RpcCodec::frame(QJsonDocument(request(7, QStringLiteral("TMethodAdmin.GetVersion"), {})).toJson()));
        QByteArray payload;
        ASSERT_EQ(fresh.read(&payload, 1000), Raw::Outcome::Answered) << "no GetVersion within a second";
        EXPECT_EQ(QJsonDocument::fromJson(payload).object().value(QLatin1String("result")).toString(), QStringLiteral("4.0.2"));
        EXPECT_LT(clock.elapsed(), 1000);
        const auto count = bystander->call(request(8, QStringLiteral("TMethodAdmin.DCount"),
                                                   {WireText::encodeLP(QStringLiteral("secUsers")), WireText::encodeUrlLP(QString())}));
        ASSERT_TRUE(count) << "the session logged in before no longer answers";
        EXPECT_GE(count->value(QLatin1String("result")).toInt(), 1) << QJsonDocument(*count).toJson().constData();
    }

    std::unique_ptr<InProcessServer> server;
    std::unique_ptr<RpcNetworkThread> net;
    std::unique_ptr<Raw> bystander;
    QString userHash;
    int userFeatures = 0;
};

// Frames whose length or body is broken: each is answered with an error, or
// closes its connection (at once, or after the stall timeout for a frame left
// unfinished); never silence.
TEST_F(WireAttack, BrokenFramesAreAnsweredOrCloseTheirConnection)
{
    QRandomGenerator random(Seed);
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = char(random.bounded(256));
    const QByteArray version = R"({"id":2,"call":"TMethodAdmin.GetVersion","args":[]})";
    const struct {
        const char* name;
        QByteArray bytes;
        bool loggedIn;
    } cases[] = {
        {"a length of 4 GiB", QByteArray::fromHex("ffffffff"), false},
        {"a length of 2 GiB logged in", QByteArray::fromHex("7fffffff"), true},
        {"a length over the limit before login", QByteArray::fromHex("00100000") + QByteArray(100, 'x'), false},
        {"a truncated length", QByteArray::fromHex("0000"), false},
        {"a truncated frame", RpcCodec::frame(version).left(20), false},
        {"a truncated frame logged in", RpcCodec::frame(version).left(20), true},
        {"an empty frame", RpcCodec::frame(QByteArray()), false},
        {"random bytes", noise, false},
        {"random bytes logged in", noise, true},
        {"a frame longer than its length", QByteArray::fromHex("00000002") + version, false},
        {"a thousand empty frames", QByteArray(4000, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Raw> raw = c.loggedIn ? loggedIn() : std::make_unique<Raw>(net->tcpPort());
        raw->send(c.bytes);
        // Until the server answers nothing more or closes the connection.
        QByteArray payload;
        Raw::Outcome outcome;
        int answers = 0;
        // The first answer may take the bound; once answered, a short wait shows the server has no more to say.
        while ((outcome = raw->read(&payload, int(StallTimeout.count()) + (answers == 0 ? AnswerBoundMs : 700)))
               == Raw::Outcome::Answered) {
            ++answers;
            EXPECT_FALSE(QJsonDocument::fromJson(payload).object().value(QLatin1String("error")).isUndefined()
                         && QJsonDocument::fromJson(payload).object().value(QLatin1String("result")).isUndefined());
            if (answers > 1000)
                break;
        }
        EXPECT_TRUE(outcome == Raw::Outcome::Closed || answers > 0) << "neither answered nor closed";
        serverStillServes(c.name);
    }
}

// Requests that are not well-formed JSON, nest deeply or carry the wrong
// types get an error reply on a connection that goes on serving.
TEST_F(WireAttack, BrokenJsonGetsAnErrorAndTheConnectionGoesOn)
{
    const QByteArray deepArrays = QByteArray(30000, '[') + QByteArray(30000, ']');
    QByteArray deepObjects;
    for (int i = 0; i < 10000; ++i)
        deepObjects += R"({"a":)";
    deepObjects += "1" + QByteArray(10000, '}');
    // With error false: read leniently, as a call (no args: none; a repeated key: the last).
    const struct {
        QByteArray json;
        bool error;
    } cases[] = {
        {"{", true},
        {"}", true},
        {"[]", true},
        {"null", true},
        {"\"text\"", true},
        {"1e999", true},
        {"{\"id\":1,\"call\":\"TMethodAdmin.GetVersion\",\"args\":[]", true},
        {deepArrays, true},
        {deepObjects, true},
        {R"({"id":1,"call":"TMethodAdmin.GetVersion","args":)" + deepArrays + "}", true},
        {R"({"id":"one","call":"TMethodAdmin.GetVersion","args":[]})", true},
        {R"({"id":1e300,"call":"TMethodAdmin.GetVersion","args":[]})", true},
        {R"({"id":-1,"call":7,"args":[]})", true},
        {R"({"id":1,"call":null,"args":[]})", true},
        {R"({"id":1,"call":"TMethodAdmin.GetVersion","args":{}})", true},
        {R"({"id":1,"call":"TMethodAdmin.GetVersion","args":"x"})", true},
        {R"({"id":1,"call":"TMethodAdmin.GetVersion"})", false},
        {R"({"id":1,"call":"TMethodAdmin.GetVersion\u0000","args":[]})", true},
        {R"({"id":1,"call":"","args":[]})", true},
        {R"({"id":1,"id":2,"call":"TMethodAdmin.GetVersion","args":[]})", false},
        {"{\"id\":1,\"call\":\"\xff\xfe\",\"args\":[]}", true},
        {"\xef\xbb\xbf{}", true},
    };
    for (const bool loggedInFirst : {false, true}) {
        std::unique_ptr<Raw> raw = loggedInFirst ? loggedIn() : std::make_unique<Raw>(net->tcpPort());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.json.left(80).constData());
            raw->send(RpcCodec::frame(c.json));
            QByteArray payload;
            Raw::Outcome outcome = raw->read(&payload);
            ASSERT_EQ(outcome, Raw::Outcome::Answered);
            EXPECT_EQ(QJsonDocument::fromJson(payload).object().contains(QLatin1String("error")), c.error) << payload.left(200).constData();
            const auto next = raw->call(request(3, QStringLiteral("TMethodAdmin.GetVersion"), {}));
            ASSERT_TRUE(next);
            EXPECT_EQ(next->value(QLatin1String("result")).toString(), QStringLiteral("4.0.2"));
        }
        serverStillServes(loggedInFirst ? "broken JSON, logged in" : "broken JSON");
    }
}

// The values the arguments of every method are tried with: wrong types,
// extremes, texts of every kind (in the wire's URL+LP and LP forms as well as
// plain), nested values.
QJsonArray argumentValues(QRandomGenerator& random)
{
    auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i) {
            const int kind = random.bounded(4);
            char16_t c = kind == 0 ? char16_t(random.bounded(32, 127))
                         : kind == 1 ? char16_t(random.bounded(0x600, 0x700))
                         : kind == 2 ? char16_t(random.bounded(1, 32))
                                     : char16_t(random.bounded(0x80, 0xd7ff));
            text += QChar(c);
        }
        return text;
    };
    QList<QString> texts = {
        QString(), QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("99999999999999999999"), QStringLiteral("1e400"),
        QStringLiteral("NaN"), QStringLiteral("%"), QStringLiteral("%zz"), QStringLiteral("zz"), QStringLiteral("secUsers"),
        QStringLiteral("User_id = 2"), QStringLiteral("'; DROP TABLE secUsers; --"), QStringLiteral("SELECT 1"),
        QStringLiteral("1|2|3|TRUE|x|"), QStringLiteral("922337203685477"), QStringLiteral("-922337203685477.5808"),
        QStringLiteral("0.00001"), QStringLiteral("../../etc/passwd"), QString(10000, QLatin1Char('x')),
        randomText(8), randomText(40), randomText(300),
    };
    texts << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QString(QChar(0))
          << QStringLiteral("SELECT 1;") + QChar(0) << QStringLiteral("%00");
    QJsonArray values = {
        QJsonValue(), true, false, 0, 1, -1, 2, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
        double(std::numeric_limits<qint64>::max()), 9007199254740991.0, -9007199254740991.0, 1e300, -1e300, 0.5, -0.0001,
        20260115, 99991231,
        QJsonArray(), QJsonObject(), QJsonArray{1, QStringLiteral("a")}, QJsonObject{{QStringLiteral("a"), 1}},
    };
    QJsonArray nested = {1};
    for (int i = 0; i < 50; ++i)
        nested = QJsonArray{nested};
    values.append(nested);
    for (const QString& text : texts) {
        values.append(text);
        values.append(WireText::encodeUrlLP(text));
        values.append(WireText::encodeLP(text));
    }
    return values;
}

// Every registered method, called logged in with too few, too many and wrong
// arguments, answers within the bound; the server serves on.
TEST_F(WireAttack, EveryMethodAnswersAnyArguments)
{
    const QStringList methods = server->container.Server().methodNames();
    ASSERT_GT(methods.size(), 50);
    QRandomGenerator random(Seed);
    std::unique_ptr<Raw> raw = loggedIn();
    qint64 id = 100;
    int calls = 0;
    // Login_User last: a failure logs the session out.
    QStringList order = methods;
    order.removeAll(QStringLiteral("TUserSecurity.Login_User"));
    order << QStringLiteral("TUserSecurity.Login_User");
    // Values a caller would plausibly send, for the arguments not under attack,
    // so that the attacked one gets past the decoding of the others.
    const QJsonArray plausible = {1, 2, 0, 20260115, true, false, QStringLiteral("1"), WireText::encodeUrlLP(QStringLiteral("User_id = 2")),
                                  WireText::encodeLP(QStringLiteral("secUsers")), WireText::encodeUrlLP(QString()),
                                  WireText::encodeLP(QStringLiteral("User_name")), QStringLiteral("12.5")};
    for (const QString& method : order) {
        const QJsonArray values = argumentValues(random);
        // The arity the method asks for, from its answer to no arguments.
        int arity = -1;
        if (const auto none = raw->call(request(++id, method, {}))) {
            const QString message = none->value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
            const qsizetype at = message.indexOf(QLatin1String(" takes "));
            if (at >= 0)
                arity = message.mid(at + 7).section(QLatin1Char(' '), 0, 0).toInt();
        }
        QList<QJsonArray> argumentLists;
        // Values as each argument of the right count, the others plausible;
        // about 200 lists a method, however many arguments it takes.
        // A password check costs a tenth of a second on purpose: fewer there.
        const bool checksPassword = method == QLatin1String("TUserSecurity.Login_User")
                                    || method == QLatin1String("TUserSecurity.IsAccountValid");
        const int perPosition = arity <= 0 ? 0 : checksPassword ? 10 : qMax(6, 200 / arity);
        for (int position = 0; position < arity; ++position) {
            for (int n = 0; n < perPosition; ++n) {
                const QJsonValue v = values.at(random.bounded(int(values.size())));
                QJsonArray args;
                for (int i = 0; i < arity; ++i)
                    args.append(i == position ? v : plausible.at(random.bounded(int(plausible.size()))));
                argumentLists << args;
            }
        }
        // Every value as each of the first six arguments of a list of that length.
        for (int position = 0; position < 6; ++position) {
            for (const QJsonValue& v : values) {
                if (random.bounded(4) != 0)
                    continue;
                QJsonArray args;
                for (int i = 0; i <= position; ++i)
                    args.append(i == position ? v : QJsonValue(1));
                argumentLists << args;
            }
        }
        // Random lists of random length.
        for (int round = 0; round < 12; ++round) {
            QJsonArray args;
            const int count = random.bounded(0, 12);
            for (int i = 0; i < count; ++i)
                args.append(values.at(random.bounded(int(values.size()))));
            argumentLists << args;
        }
        for (const QJsonArray& args : argumentLists) {
            Raw::Outcome outcome = Raw::Outcome::Answered;
            const auto reply = raw->call(request(++id, method, args), &outcome);
            ++calls;
            ASSERT_TRUE(reply) << method.toStdString() << " gave no answer within " << AnswerBoundMs << " ms ("
                               << (outcome == Raw::Outcome::Closed ? "connection closed" : "hang") << "), seed " << Seed
                               << ", arguments " << QJsonDocument(args).toJson(QJsonDocument::Compact).left(500).constData();
            EXPECT_EQ(reply->value(QLatin1String("id")).toInteger(), id) << method.toStdString();
        }
        restoreUser();
        if (method == QLatin1String("TUserSecurity.Login_User"))
            raw = loggedIn();
    }
    EXPECT_GT(calls, methods.size() * 10);
    serverStillServes("every method's arguments");
}

// Clients that try to make the server hold memory or connections: a large
// frame announced before login, frames begun and left, a flood of
// connections, a logged-in client that sends and never reads.
TEST_F(WireAttack, ResourceAttacksAreBoundedAndTheServerServesOn)
{
    {
        Raw raw(net->tcpPort());
        raw.send(QByteArray::fromHex("03ffffff") + QByteArray(60000, 'x'));
        QByteArray payload;
        EXPECT_EQ(raw.read(&payload), Raw::Outcome::Closed);
    }
    serverStillServes("a large frame before login");

    {
        std::vector<std::unique_ptr<Raw>> stalled;
        for (int i = 0; i < 5; ++i) {
            stalled.push_back(std::make_unique<Raw>(net->tcpPort()));
            stalled.back()->send(QByteArray::fromHex("0000ff00") + "{\"id\":");
        }
        for (auto& raw : stalled) {
            QByteArray payload;
            EXPECT_EQ(raw->read(&payload, int(StallTimeout.count()) + AnswerBoundMs), Raw::Outcome::Closed);
        }
    }
    serverStillServes("frames begun and left");

    {
        // The same over HTTP: a large body before login, a request left unfinished.
        const QByteArray head = "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ";
        const QByteArray attacks[] = {
            head + "67108000\r\n\r\n" + QByteArray(60000, 'x'),
            head + "1000\r\n\r\n{\"id\":",
            "POST /rpc HTTP/1.1\r\nHost: x\r\n",
        };
        for (const QByteArray& attack : attacks) {
            Raw raw(net->httpPort());
            raw.send(attack);
            QDeadlineTimer deadline(int(StallTimeout.count()) + AnswerBoundMs);
            while (raw.connected() && !deadline.hasExpired()) {
                raw.socket().waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
                raw.socket().readAll();
            }
            EXPECT_FALSE(raw.connected()) << attack.left(80).constData();
        }
    }
    serverStillServes("HTTP requests too large or left unfinished");

    // The flood's connections send nothing: on a busy machine the short stall
    // timeout would close the first before the last are made, and the cap
    // would not be what refuses them.
    bystander.reset();
    startNetwork(std::chrono::milliseconds(60000));
    bystander = loggedIn();
    {
        // The bystander (logged in) and the fresh connection of the check
        // count as well: the flood takes what is left of the address's share
        // and more, and its oldest connections give way to its newest (none
        // of them logged in); the bystander's never does.
        // (Which ones are the oldest is the order the server took them in.)
        std::vector<std::unique_ptr<Raw>> flood;
        for (int i = 0; i < PerAddress + 5; ++i)
            flood.push_back(std::make_unique<Raw>(net->tcpPort()));
        int closed = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            closed = 0;
            for (auto& f : flood) {
                QByteArray payload;
                closed += f->read(&payload, 1) == Raw::Outcome::Closed ? 1 : 0;
            }
            return closed >= 5;
        }, AnswerBoundMs)) << closed << " closed";
        EXPECT_TRUE(bystander->call(request(9, QStringLiteral("TMethodAdmin.GetVersion"), {})).has_value());
    }
    int open = -1;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        net->run([&](RpcTcpTransport& tcp, RpcHttpTransport*) { open = tcp.connectionCount(); });
        return open == 1;
    }, AnswerBoundMs));
    serverStillServes("a flood of connections");

    {
        std::unique_ptr<Raw> greedy = loggedIn();
        greedy->socket().setReadBufferSize(64 * 1024);
        greedy->socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        QByteArray requests;
        for (int i = 0; i < 2000; ++i)
            requests += RpcCodec::frame(QJsonDocument(request(i, QStringLiteral("TMethodAdmin.DLookup"),
                                                              {WireText::encodeLP(QStringLiteral("secUsers")),
                                                               WireText::encodeLP(QStringLiteral("hex(zeroblob(50000))")),
                                                               WireText::encodeUrlLP(QStringLiteral("User_id = 2"))}))
                                            .toJson(QJsonDocument::Compact));
        greedy->send(requests);
        serverStillServes("a client that sends and never reads");
    }
    serverStillServes("a client that sends and never reads, gone");
}

} // namespace Wire_Attack_test
