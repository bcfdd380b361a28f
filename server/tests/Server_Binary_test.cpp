// The real NorvantaSvr, headless on loopback ports: it answers over TCP and
// HTTP through the client's proxies, bad input never stops it, and start-up
// failures end it with a clear message and a non-zero status.

#include "ServerProcess.h"
#include "ServerTestSupport.h"

#include "Errors.h"
#include "RpcChannel.h"
#include "RpcClientChannels.h"
#include "RpcErrors.h"
#include "RpcTls.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Server_Binary_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::ProcessResult;
using ServerTestSupport::RunServerBinary;
using ServerTestSupport::ServerProcess;

// Each test here drives a separate server process against a temporary home directory and judges it
// by its replies, exit code, stderr and the files it leaves. The fixture prepares the home with a
// password file, a first run of the binary creates the database from it, and a second run serves
// on the ports the test picked. Calls then go through client proxies that share one channel, or
// through raw sockets where the proxies could not produce the input. A test that needs a database
// must create it before starting the server, because the fixture's set-up does not.
const QString Password = QStringLiteral("Binary-Pass-1");

// The database is left to each test, so the start-up test can begin with a home that has none.
class ServerBinaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QFile pw(home.filePath(QStringLiteral("pw")));
        ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
        pw.write(Password.toUtf8() + '\n');
        // Closing flushes the buffered bytes to disk; the server binary is another process and
        // reads the password from this file.
        pw.close();
    }
    void CreateDatabase()
    {
        const ProcessResult r = RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--create-db"),
                                                 QStringLiteral("--admin-password-file"), home.filePath(QStringLiteral("pw"))});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    }
    // An http of 0 turns HTTP off. The list is returned by value, so a caller can append further
    // options, as the damaged database test does with --read-only-if-damaged.
    QStringList Serve(quint16 tcp, quint16 http) const
    {
        return {QStringLiteral("--home"), home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcp),
                QStringLiteral("--http-port"), QString::number(http)};
    }
    // Exactly "http" selects HTTP; other strings, such as "tcp/ip", give the TCP transport. A
    // login belongs to the channel it was made on, so a new channel starts logged out.
    std::unique_ptr<RpcChannel> Channel(const char* protocol, quint16 port) const
    {
        return RpcChannel::create(ServerTestSupport::ServerParams(home.path(), port, qstrcmp(protocol, "http") == 0));
    }

    // Outlives the server objects, which are locals of the test bodies, so the directory is
    // deleted after they are gone.
    QTemporaryDir home;
};

TEST_F(ServerBinaryTest, AnswersThroughTheProxiesOverTcpAndHttp)
{
    CreateDatabase();
    const quint16 tcp = FreePort(), http = FreePort();
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve(tcp, http))) << qPrintable(server.Stderr());
    const struct {
        const char* protocol;
        quint16 port;
    } transports[] = {{"tcp/ip", tcp}, {"http", http}};
    // Carried over both transports, because the rows inserted in the first pass are still in the
    // table during the second.
    int colourSum = 0;
    for (const auto& t : transports) {
        SCOPED_TRACE(t.protocol);
        auto channel = Channel(t.protocol, t.port);
        // Both proxies use the same channel, so the login made through one also admits the calls
        // of the other.
        TMethodAdminClient admin(*channel);
        TUserSecurityClient security(*channel);
        EXPECT_EQ(admin.GetVersion(), QStringLiteral("4.0.2"));
        // The version is answered without a login but a table query is not. In the second pass
        // this also shows that the TCP login does not carry over to the HTTP channel.
        EXPECT_THROW(admin.DCount(WireText::encodeLP(QStringLiteral("secUsers")), QString()), ENotAuthenticated);
        ASSERT_TRUE(security.Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password)));
        // Latin and Arabic in one name, so the criteria below fail to match if the text is damaged
        // on its way through the wire encoding.
        const QString group = QStringLiteral("Administrators الإدارة");
        EXPECT_EQ(admin.DLookup(WireText::encodeLP(QStringLiteral("secUsers")), WireText::encodeLP(QStringLiteral("User_id")),
                                WireText::encodeUrlLP(QStringLiteral("User_name = '%1'").arg(group))),
                  QStringLiteral("1"));
        // The name matches the row with User_id 1, found just above, and the second condition adds
        // User_id 2, which makes two rows.
        EXPECT_EQ(admin.DCount(WireText::encodeLP(QStringLiteral("secUsers")),
                               WireText::encodeUrlLP(QStringLiteral("User_name = '%1' or User_id = 2").arg(group))),
                  2);
        const int id = admin.Get_Next_ID(WireText::encodeLP(QStringLiteral("LColor")), WireText::encodeLP(QStringLiteral("Item_id")),
                                         WireText::encodeLP(QString()));
        // arg() replaces each %1, so an id of 7 inserts (7, 'أبيض 7', 'White 7'). The id in the
        // names lets the lookup below find exactly this row.
        EXPECT_TRUE(admin.Exec(WireText::encodeUrlLP(
            QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'أبيض %1', 'White %1')").arg(id))));
        EXPECT_EQ(admin.DLookup(WireText::encodeLP(QStringLiteral("LColor")), WireText::encodeLP(QStringLiteral("Name_e")),
                                WireText::encodeUrlLP(QStringLiteral("Name_a = 'أبيض %1'").arg(id))),
                  QStringLiteral("White %1").arg(id));
        // The % here is the LIKE wildcard, as no arg() is applied to this string. The expected sum
        // grows by the new id on each pass: ids 7 and then 8 would expect 7 and then 15.
        EXPECT_EQ(admin.DSum(WireText::encodeLP(QStringLiteral("LColor")), WireText::encodeLP(QStringLiteral("Item_id")),
                             WireText::encodeUrlLP(QStringLiteral("Name_a LIKE 'أبيض%'"))),
                  Currency::fromUnits(colourSum += id));
    }
    // The server has to be stopped before the files are examined, since the log is removed by the
    // last close.
    EXPECT_EQ(server.Stop(), 0) << qPrintable(server.Stderr());
    EXPECT_TRUE(server.Stderr().contains(QLatin1String("Norvanta Server stopped.")));
    // SIGTERM (how the service is stopped) closed every connection of the
    // database: the last close checkpoints the log written above and removes it.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Data/NorvantaDB.db"))));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("Data/NorvantaDB.db-wal"))));
    QFile ini(home.filePath(QStringLiteral("NorvantaSvr.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The port was given on the command line alone, so finding it in the ini shows that the server
    // stored it.
    EXPECT_TRUE(QString::fromUtf8(ini.readAll()).contains(QStringLiteral("TCP=%1").arg(tcp)));
}

// Reads one reply frame, or nothing when the server closed the connection.
QByteArray ReadFrame(QTcpSocket& socket)
{
    QByteArray data;
    // One deadline covers the prefix and the payload together, so a slow reply cannot take ten
    // seconds for each.
    QDeadlineTimer deadline(10000);
    // Reads until data holds n bytes counted from the start of the frame, not n more. False means
    // that the time ran out or the connection ended first.
    auto fill = [&](qint64 n) {
        while (data.size() < n && !deadline.hasExpired()) {
            // Bytes that are already buffered are taken without waiting, because waitForReadyRead
            // waits for new data and could time out on a reply that has arrived.
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
            data += socket.readAll();
        }
        return data.size() >= n;
    };
    if (!fill(4))
        return {};
    const quint32 n = qFromBigEndian<quint32>(data.constData());
    // The length is widened before the addition: in 32 bits, 4 + 0xffffffff would wrap to 3. A
    // prefix of 00 00 00 05 waits for nine bytes in total.
    if (!fill(4 + qint64(n)))
        return {};
    // Bytes beyond the frame are dropped with the local buffer, so callers must read one reply
    // before they send the next request.
    return data.mid(4, n);
}

// Gives an empty string when the reply is empty, is not JSON or has no error object, since Qt's
// JSON getters return empty defaults. Such a reply therefore matches none of the expected classes.
QString ErrorClassOf(const QByteArray& reply)
{
    return QJsonDocument::fromJson(reply).object().value(QLatin1String("error")).toObject().value(QLatin1String("class")).toString();
}

TEST_F(ServerBinaryTest, BadInputNeverStopsTheServer)
{
    CreateDatabase();
    const quint16 tcp = FreePort(), http = FreePort();
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve(tcp, http))) << qPrintable(server.Stderr());

    // A logged-in session that must keep working throughout.
    auto steady = Channel("tcp/ip", tcp);
    TMethodAdminClient steadyAdmin(*steady);
    ASSERT_TRUE(TUserSecurityClient(*steady).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password)));

    // Frames whose framing is intact get an error reply on the same connection.
    QSslSocket raw;
    // A bare TLS socket is used because the proxies build well-formed requests and could not send
    // the payloads below.
    raw.setSslConfiguration(RpcTls::clientConfiguration());
    raw.connectToHostEncrypted(QStringLiteral("127.0.0.1"), tcp);
    ASSERT_TRUE(raw.waitForEncrypted(10000)) << qPrintable(raw.errorString());
    const struct {
        QByteArray payload;
        const char* errorClass;
    } frames[] = {
        {"this is not JSON", "ERpcError"},
        {"[1,2,3]", "ERpcError"},
        {R"({"id":1,"call":"TMethodAdmin.NoSuchMethod","args":[]})", "ERpcError"},
        {R"({"id":2,"call":"TMethodAdmin.GetVersion","args":[1]})", "ERpcError"},
        {R"({"id":3,"call":"TUserSecurity.Login_User","args":[5,true]})", "ERpcError"},
        {R"({"id":4,"call":"TUserSecurity.Login_User","args":["ABC","BGCGDG"]})", "EConvertError"},       // odd length
        {R"({"id":5,"call":"TUserSecurity.Login_User","args":["BGZZ","BGCGDG"]})", "EConvertError"},      // not A–P
        {R"({"id":6,"call":"TUserSecurity.Login_User","args":["FCDGCG","BGCGDG"]})", "EConvertError"},    // "%b" in the URL text
        {R"({"id":7,"call":"TMethodAdmin.DLookup","args":["",""," "]})", "ENotAuthenticated"},
    };
    // One connection takes the whole table, so each reply also shows that the previous bad frame
    // did not close it. The last row expects ENotAuthenticated although its blank argument is not
    // valid wire text: the session is checked before the arguments are decoded.
    for (const auto& f : frames) {
        raw.write(RpcCodec::frame(f.payload));
        const QByteArray reply = ReadFrame(raw);
        EXPECT_EQ(ErrorClassOf(reply), QLatin1String(f.errorClass)) << f.payload.constData() << " -> " << reply.constData();
    }
    // A frame over the limit closes the connection: its length cannot be trusted.
    QByteArray huge(4, '\0');
    // Announces 2147483647 bytes, of which a single one follows. The server has to decide from the
    // prefix, without waiting for the rest.
    qToBigEndian<quint32>(0x7fffffff, huge.data());
    raw.write(huge + "{");
    EXPECT_TRUE(ReadFrame(raw).isEmpty());
    EXPECT_TRUE(raw.state() == QAbstractSocket::UnconnectedState || !raw.waitForReadyRead(2000));

    // A logged-in session: malformed wire text and failing SQL are replies too.
    const QString criteriaWithBadEscape = WireText::encodeLP(QStringLiteral("User_id = %2"));
    EXPECT_THROW(steadyAdmin.DLookup(WireText::encodeLP(QStringLiteral("secUsers")), WireText::encodeLP(QStringLiteral("User_name")),
                                     criteriaWithBadEscape),
                 EConvertError);
    EXPECT_THROW(steadyAdmin.DLookup(WireText::encodeLP(QStringLiteral("Nowhere")), WireText::encodeLP(QStringLiteral("x")), QString()),
                 EDatabaseError);
    // Exec reports failing SQL by returning false, whereas the lookup above raises an exception.
    EXPECT_FALSE(steadyAdmin.Exec(WireText::encodeUrlLP(QStringLiteral("UPDATE Nowhere SET x = 1"))));

    // HTTP: a body that is not JSON is an error reply.
    auto web = Channel("http", http);
    EXPECT_EQ(TMethodAdminClient(*web).GetVersion(), QStringLiteral("4.0.2"));
    QSslSocket post;
    post.setSslConfiguration(RpcTls::clientConfiguration());
    post.connectToHostEncrypted(QStringLiteral("127.0.0.1"), http);
    ASSERT_TRUE(post.waitForEncrypted(10000)) << qPrintable(post.errorString());
    // The Content-Length matches the five bytes of "hello", so the HTTP request itself is complete
    // and the fault lies in the body alone.
    post.write("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
    QByteArray answer;
    QDeadlineTimer deadline(10000);
    // The answer may come in pieces, so they are collected until the error key shows up, the time
    // is over or the connection ends.
    while (!answer.contains("\"error\"") && !deadline.hasExpired() && post.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        answer += post.readAll();
    EXPECT_TRUE(answer.contains("\"error\"")) << answer.constData();

    // Everyone else is still served.
    EXPECT_EQ(steadyAdmin.GetVersion(), QStringLiteral("4.0.2"));
    // Counting needs a login, so this shows that the steady session survived; the version call
    // above would be answered without one.
    EXPECT_EQ(steadyAdmin.DCount(WireText::encodeLP(QStringLiteral("secUsers")), QString()), 2);
    auto fresh = Channel("tcp/ip", tcp);
    EXPECT_EQ(TMethodAdminClient(*fresh).GetVersion(), QStringLiteral("4.0.2"));
    EXPECT_TRUE(server.Running());
    EXPECT_EQ(server.Stop(), 0);
}

// Port 0 means no HTTP listener here, not a port picked by the system as in QTcpServer::listen.
TEST_F(ServerBinaryTest, HttpPortZeroLeavesHttpOff)
{
    CreateDatabase();
    const quint16 tcp = FreePort();
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve(tcp, 0))) << qPrintable(server.Stderr());
    EXPECT_TRUE(server.Stderr().contains(QLatin1String("HTTP is off")));
    auto channel = Channel("tcp/ip", tcp);
    EXPECT_EQ(TMethodAdminClient(*channel).GetVersion(), QStringLiteral("4.0.2"));
    EXPECT_EQ(server.Stop(), 0);
}

// The cases share one home and build on each other, so their order matters: no database, no port,
// a taken port, a damaged file, a missing file. Damaging the file earlier would spoil the port
// cases.
TEST_F(ServerBinaryTest, StartUpFailuresEndWithAClearMessage)
{
    // No database configured yet.
    const quint16 port = FreePort();
    ProcessResult r = RunServerBinary(Serve(port, 0));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("--create-db")) && r.err.contains(QLatin1String("--select-db"))) << qPrintable(r.err);

    CreateDatabase();
    // No TCP port: neither in the ini nor on the command line.
    QFile::remove(home.filePath(QStringLiteral("NorvantaSvr.ini")));
    // With the ini deleted the database must be selected again. That leaves a home with a database
    // but no port, so the next run gets as far as the port check.
    ASSERT_EQ(RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--select-db"), QStringLiteral("NorvantaDB")}).exitCode, 0);
    r = RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--headless")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("[Port]")) && r.err.contains(QLatin1String("--tcp-port"))) << qPrintable(r.err);

    // A taken port.
    QTcpServer taken;
    // Port 0 lets the system choose a free port, which this listener then holds while the server
    // tries to bind it.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    r = RunServerBinary(Serve(taken.serverPort(), 0));
    EXPECT_EQ(r.exitCode, 1);
    // Said once (the journal shows stderr), with the port it was.
    EXPECT_EQ(r.err.count(QLatin1String("already in use")), 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Could not bind socket. Address and port are already in use: TCP port %1")
                                   .arg(taken.serverPort())))
        << qPrintable(r.err);
    QFile log(home.filePath(QStringLiteral("NorvantaSvr.LOG")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    log.close();
    // The count covers the whole log file, including what earlier runs in this home wrote to it.
    EXPECT_EQ(logged.count("already in use"), 1) << logged.constData();

    // A damaged database is not served; asked for, it is served read-only.
    ServerTestSupport::damageDatabase(home.filePath(QStringLiteral("Data/NorvantaDB.db")));
    r = RunServerBinary(Serve(FreePort(), 0));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("is damaged")) && r.err.contains(QLatin1String("--read-only-if-damaged")))
        << qPrintable(r.err);
    {
        const quint16 tcp = FreePort();
        ServerProcess server;
        // Without the option the same file was refused just above, so the option alone makes the
        // difference. The inner block ends this server's lifetime before the file is removed.
        ASSERT_TRUE(server.Start(Serve(tcp, 0) << QStringLiteral("--read-only-if-damaged"))) << qPrintable(server.Stderr());
        auto channel = Channel("tcp/ip", tcp);
        EXPECT_EQ(TMethodAdminClient(*channel).GetVersion(), QStringLiteral("4.0.2"));
    }

    // The configured database file is gone.
    ASSERT_TRUE(QFile::remove(home.filePath(QStringLiteral("Data/NorvantaDB.db"))));
    r = RunServerBinary(Serve(FreePort(), 0));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("--select-db"))) << qPrintable(r.err);
}

// kill -9 in the middle of ledger postings: every posting the server
// acknowledged is in the database afterwards (at most the one in flight
// besides), the months still chain, and the server starts on it again.
TEST_F(ServerBinaryTest, KilledDuringPostingsItLosesNothingAcknowledged)
{
    CreateDatabase();
    const quint16 tcp = FreePort();
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve(tcp, 0))) << qPrintable(server.Stderr());

    // Guards acknowledged, which the poster thread writes and the wait below reads; refused is
    // atomic and is set without the lock.
    std::mutex mutex;
    std::condition_variable posted;
    int acknowledged = 0;
    std::atomic_bool refused{false};
    std::thread poster([&] {
        try {
            auto channel = Channel("tcp/ip", tcp);
            TUserSecurityClient security(*channel);
            TMethodAdminClient admin(*channel);
            if (!security.Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password))) {
                refused = true;
                posted.notify_all();
                return;
            }
            // Has no end of its own: it stops at a refusal or when the killed server makes the
            // call throw. The dates run 20150101, 20150201 up to 20150601, and i = 6 starts at
            // January again.
            for (int i = 0;; ++i) {
                // Six months in turn, so that most postings also shift later months.
                if (!admin.UpdateCashLedger(20150101 + (i % 6) * 100, Currency(1), Currency())) {
                    refused = true;
                    posted.notify_all();
                    return;
                }
                // Counted after the call has returned true, so the number never runs ahead of what
                // the server confirmed.
                const std::lock_guard lock(mutex);
                ++acknowledged;
                posted.notify_all();
            }
        } catch (const Exception&) {
            // the connection went with the server
        }
    });
    {
        std::unique_lock lock(mutex);
        // Waiting releases the mutex, so the poster can go on counting. Enough postings, a refusal
        // or sixty seconds end the wait.
        posted.wait_for(lock, std::chrono::seconds(60), [&] { return acknowledged >= 300 || refused; });
    }
    ASSERT_TRUE(server.Kill());
    // After the join no other thread touches acknowledged, so it is read below without the lock.
    poster.join();
    ASSERT_FALSE(refused);
    ASSERT_GE(acknowledged, 300);

    {
        // The killed server could not checkpoint its log, so SQLite recovers the committed
        // postings when the file is opened here. The block closes this connection before the
        // server starts again.
        SqliteConnection db;
        db.open(home.filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadWrite);
        const SqlResult months = db.query(QStringLiteral(
            "SELECT Year_id * 100 + Month_id, Start_debits, Start_credits, Trans_debits, Trans_credits, End_debits, "
            "End_credits FROM Cash_ledger ORDER BY Year_id, Month_id"));
        qint64 total = 0;
        // The previous month's closing debit, which must open the next. With 300 postings of 1,
        // each month gets 50: January goes from 0 to 50, February from 50 to 100, and June ends at
        // 300.
        double carried = 0;
        for (const QVariantList& m : months.rows) {
            SCOPED_TRACE(m[0].toInt());
            EXPECT_EQ(m[1].toDouble(), carried);
            EXPECT_EQ(m[2].toDouble(), 0.0);
            EXPECT_EQ(m[4].toDouble(), 0.0);
            EXPECT_EQ(m[5].toDouble(), m[1].toDouble() + m[3].toDouble());
            carried = m[5].toDouble();
            total += qint64(m[3].toDouble());
        }
        EXPECT_GE(total, acknowledged);
        // The poster has one call outstanding at a time, so at most one posting can be stored
        // without its acknowledgement having arrived.
        EXPECT_LE(total, acknowledged + 1);
    }
    ServerProcess again;
    ASSERT_TRUE(again.Start(Serve(FreePort(), 0))) << qPrintable(again.Stderr());
}

TEST_F(ServerBinaryTest, CommandLinePortsAreKeptOnlyOnceTheServerListensOnThem)
{
    CreateDatabase();
    // Returns the text of the whole ini, read afresh on each call because the server runs change
    // it. A file that cannot be opened gives an empty string, which counts as having no [Port].
    const auto portSection = [this] {
        QFile ini(home.filePath(QStringLiteral("NorvantaSvr.ini")));
        return ini.open(QIODevice::ReadOnly) ? QString::fromUtf8(ini.readAll()) : QString();
    };
    // The starting point: creating the database writes no port, so a [Port] found later comes from
    // a server start.
    ASSERT_FALSE(portSection().contains(QLatin1String("[Port]")));

    // A taken port: the start fails and nothing is kept, so a start without
    // ports says that none is configured instead of trying it again.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    ProcessResult r = RunServerBinary(Serve(taken.serverPort(), 0));
    ASSERT_EQ(r.exitCode, 1) << qPrintable(r.err);
    EXPECT_FALSE(portSection().contains(QLatin1String("[Port]"))) << qPrintable(portSection());
    // Naming [Port] in the message shows that this run found no stored port; a kept one would have
    // led to another bind error.
    r = RunServerBinary({QStringLiteral("--home"), home.path(), QStringLiteral("--headless")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("[Port]"))) << qPrintable(r.err);

    // Ports it listens on are kept.
    const quint16 tcp = FreePort();
    ServerProcess server;
    ASSERT_TRUE(server.Start(Serve(tcp, 0))) << qPrintable(server.Stderr());
    // The port is looked up after the server has ended, so it must have been stored for the next
    // start.
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_TRUE(portSection().contains(QStringLiteral("TCP=%1").arg(tcp))) << qPrintable(portSection());
}

} // namespace Server_Binary_test
