// The office's time is shared: tried from outside against the real NorvantaSvr
// on a fresh home. Runaway reads and writes are sent as a workstation (or an
// attacker at one) sends them, and meanwhile another session's save, read and
// login are timed. The bounds are generous (a loaded test machine with two
// cores must pass): what they tell apart is a session served in about the
// time one call may take from one that waited behind the runaways (their
// limits added up, or the query's limit of 30 s).

#include "ServerProcess.h"
#include "Server_Classes.h"
#include "WireText.h"
#include "../../bench/attack/Attack_Wire.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace Office_Time_test {

using AttackWire::Client;

const QString Password = QStringLiteral("Office-Pass-1");
// A count to four billion: minutes of work inside one statement.
const QString Runaway =
    QStringLiteral("(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 4000000000) SELECT count(*) FROM c)");
// A save of a clerk: the user's own row of options.
QString SaveOf(int userId)
{
    return QStringLiteral("UPDATE Options SET Option_Data = Option_Data WHERE User_id = %1").arg(userId);
}

QString LP(const QString& text)
{
    return WireText::encodeLP(text);
}
QString U(const QString& text)
{
    return WireText::encodeUrlLP(text);
}

// A server on a fresh home with the lines given in its ini's [Limits]; plain
// connections unless asked for TLS.
class Office {
public:
    ~Office()
    {
        if (m_server.Running())
            m_server.Stop();
    }

    void Start(const QByteArray& limits, bool tls = false)
    {
        ASSERT_TRUE(m_home.isValid());
        const auto created = ServerTestSupport::CreateDatabaseIn(m_home.path(), Password);
        ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
        QFile ini(m_home.filePath(QStringLiteral("NorvantaSvr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write((tls ? QByteArray() : QByteArray("\n[Port]\nTLS=0\n")) + "\n[Limits]\n" + limits + "\n");
        ini.close();
        m_tls = tls;
        tcpPort = ServerTestSupport::FreePort();
        httpPort = ServerTestSupport::FreePort();
        ASSERT_TRUE(m_server.Start({QStringLiteral("--home"), m_home.path(), QStringLiteral("--headless"),
                                    QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
                                    QString::number(tcpPort), QStringLiteral("--http-port"), QString::number(httpPort)}))
            << qPrintable(m_server.Stderr());
    }

    RpcConnectionParams Params(bool http = false) const
    {
        RpcConnectionParams p = ServerTestSupport::ServerParams(m_home.path(), http ? httpPort : tcpPort, http);
        p.tls.enabled = m_tls;
        return p;
    }

    // A workstation's channel, logged in (nullptr when the login failed).
    std::unique_ptr<RpcChannel> Connect(const QString& user, bool http = false) const
    {
        auto c = RpcChannel::create(Params(http));
        c->setTimeout(120000);
        if (!TUserSecurityClient(*c).Login_User(U(user), U(Password)))
            return nullptr;
        return c;
    }

    // Clerks (id, name) made as the user window makes them, no flags, each
    // with a row of options of its own (and one for the administrator).
    void AddClerks(const std::vector<std::pair<int, QString>>& clerks)
    {
        auto admin = Connect(QStringLiteral("Admin"));
        ASSERT_TRUE(admin);
        TMethodAdminClient a(*admin);
        ASSERT_TRUE(a.SetProviderSQLEncr(LP(QStringLiteral("Users")), U(QStringLiteral("Select * From secUsers")), QString()));
        QJsonArray users;
        for (const auto& [id, name] : clerks)
            users << QJsonObject{{QStringLiteral("op"), QStringLiteral("insert")},
                                 {QStringLiteral("new"), QJsonObject{{QStringLiteral("User_id"), id},
                                                                      {QStringLiteral("Parent_id"), 1},
                                                                      {QStringLiteral("User_name"), name},
                                                                      {QStringLiteral("User_pass"), LP(Password)},
                                                                      {QStringLiteral("Features"), 0}}}};
        const QJsonObject applied = admin->call(QStringLiteral("AppServer.ApplyUpdates"),
                                                {QStringLiteral("Users"), QJsonObject{{QStringLiteral("changes"), users}}, 0})
                                        .resultValue()
                                        .toObject();
        ASSERT_EQ(applied.value(QLatin1String("errorCount")).toInt(), 0) << QJsonDocument(applied).toJson().constData();
        QStringList rows{QStringLiteral("(1, 'Office', '0')")};
        for (const auto& c : clerks)
            rows << QStringLiteral("(%1, 'Office', '0')").arg(c.first);
        ASSERT_TRUE(a.Exec(U(QStringLiteral("INSERT INTO Options (User_id, Option_name, Option_Data) VALUES ") + rows.join(u','))))
            << a.ErrorMessage().toStdString();
    }

    // A raw client of its own (plain TCP), logged in.
    std::unique_ptr<Client> Raw(const QString& user) const { return AttackWire::loggedIn(tcpPort, user, Password); }

    QString Log() const
    {
        QFile log(m_home.filePath(QStringLiteral("NorvantaSvr.LOG")));
        log.open(QIODevice::ReadOnly);
        return QString::fromUtf8(log.readAll());
    }
    QString Stderr() { return m_server.Stderr(); }

    quint16 tcpPort = 0;
    quint16 httpPort = 0;

private:
    QTemporaryDir m_home;
    ServerTestSupport::ServerProcess m_server;
    bool m_tls = false;
};

// How long `call` took, in milliseconds.
qint64 TimeOf(const std::function<void()>& call)
{
    QElapsedTimer clock;
    clock.start();
    call();
    return clock.elapsed();
}

// A request over TLS on a socket the test may close at any moment: a TCP
// frame, or an HTTP POST with the session's token.
class TlsClient {
public:
    TlsClient(quint16 port, bool http) : m_http(http)
    {
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        m_socket.waitForEncrypted(10000);
    }
    bool encrypted() const { return m_socket.isEncrypted(); }
    void send(const QJsonObject& request)
    {
        const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
        if (!m_http) {
            m_socket.write(AttackWire::frameOf(request));
        } else {
            QByteArray head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n";
            if (!m_token.isEmpty())
                head += "X-Session: " + m_token + "\r\n";
            m_socket.write(head + "\r\n" + body);
        }
        m_socket.flush();
        m_socket.waitForBytesWritten(1000);
    }
    // The reply's object (empty when none came within timeoutMs).
    QJsonObject reply(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs && m_socket.state() == QAbstractSocket::ConnectedState) {
            m_socket.waitForReadyRead(50);
            m_pending += m_socket.readAll();
            if (!m_http && m_pending.size() >= 4) {
                const qint64 n = qFromBigEndian<quint32>(m_pending.constData());
                if (m_pending.size() >= 4 + n)
                    return QJsonDocument::fromJson(m_pending.mid(4, n)).object();
            }
            const qsizetype end = m_pending.indexOf("\r\n\r\n");
            if (m_http && end >= 0) {
                qint64 length = 0;
                for (const QByteArray& line : m_pending.left(end).split('\n')) {
                    const QByteArray l = line.trimmed();
                    if (l.toLower().startsWith("content-length:"))
                        length = l.mid(15).trimmed().toLongLong();
                    if (l.toLower().startsWith("x-session:"))
                        m_token = l.mid(10).trimmed();
                }
                if (m_pending.size() >= end + 4 + length)
                    return QJsonDocument::fromJson(m_pending.mid(end + 4, length)).object();
            }
        }
        return QJsonObject();
    }
    void close() { m_socket.abort(); }

private:
    QSslSocket m_socket;
    bool m_http;
    QByteArray m_pending;
    QByteArray m_token;
};

// Far less than the runaways' limits added up, or than the query's limit:
// a session that waited for them would take that long.
constexpr qint64 BoundMs = 10000;

// One clerk's runaway reads, in eight sessions at once, hold no other
// session: the administrator's sessions save and read, a colleague reads, a
// fresh login gets in, each in moments rather than behind a read's 30 s. The
// readers are few (two), so that every connection shares its thread with
// the runaways' connections as the server used to place them. Once the
// runaways' connections close, the reads stop and the clerk reads again.
TEST(OfficeTime, OneUsersRunawayReadsHoldNoOtherSessionsSaveReadOrLogin)
{
    Office office;
    ASSERT_NO_FATAL_FAILURE(office.Start("ReaderThreads=2\nClientQuerySeconds=30\n"));
    ASSERT_NO_FATAL_FAILURE(office.AddClerks({{40, QStringLiteral("Reader")}, {41, QStringLiteral("Colleague")}}));
    // Logged in before the attack, their connections beside the attackers'.
    std::vector<std::unique_ptr<RpcChannel>> admins;
    for (int i = 0; i < 4; ++i)
        admins.push_back(office.Connect(QStringLiteral("Admin")));
    auto colleague = office.Connect(QStringLiteral("Colleague"));
    ASSERT_TRUE(colleague);
    std::vector<std::unique_ptr<Client>> reads;
    for (int i = 0; i < 8; ++i) {
        reads.push_back(office.Raw(QStringLiteral("Reader")));
        reads.back()->send(AttackWire::lookup(2, QStringLiteral("(SELECT 1 AS x)"), Runaway, QString()));
    }
    // The reads run (a read the clerk may not make would be answered at once).
    QThread::msleep(500);
    for (auto& r : reads)
        ASSERT_TRUE(r->reply(0).isEmpty()) << "a runaway read was answered at once";

    const struct {
        const char* name;
        std::function<void()> call;
    } served[] = {
        {"the administrator's saves",
         [&] {
             for (auto& a : admins)
                 EXPECT_TRUE(TMethodAdminClient(*a).Exec(U(SaveOf(1))));
         }},
        {"the administrator's reads",
         [&] {
             for (auto& a : admins)
                 EXPECT_EQ(TMethodAdminClient(*a).DLookup(LP(QStringLiteral("secUsers")), LP(QStringLiteral("User_name")),
                                                          U(QStringLiteral("User_id = 41"))),
                           QStringLiteral("Colleague"));
         }},
        {"a colleague's read and save",
         [&] {
             EXPECT_EQ(TMethodAdminClient(*colleague).DLookup(LP(QStringLiteral("Options")), LP(QStringLiteral("Option_Data")),
                                                              U(QStringLiteral("User_id = 41"))),
                       QStringLiteral("0"));
             EXPECT_TRUE(TMethodAdminClient(*colleague).Exec(U(SaveOf(41))));
         }},
        {"a fresh login of the administrator", [&] { EXPECT_TRUE(office.Connect(QStringLiteral("Admin"))); }},
    };
    for (const auto& s : served) {
        SCOPED_TRACE(s.name);
        EXPECT_LT(TimeOf(s.call), BoundMs);
    }
    for (auto& r : reads)
        EXPECT_TRUE(r->reply(0).isEmpty()) << "a runaway read ended before the others were timed";
    // Their connections closed, the reads stop: the clerk reads again at once.
    for (auto& r : reads)
        r->close();
    auto reader = office.Connect(QStringLiteral("Reader"));
    ASSERT_TRUE(reader);
    EXPECT_LT(TimeOf([&] {
                  EXPECT_EQ(TMethodAdminClient(*reader).DLookup(LP(QStringLiteral("Options")), LP(QStringLiteral("Option_Data")),
                                                                U(QStringLiteral("User_id = 40"))),
                            QStringLiteral("0"));
              }),
              BoundMs);
}

// Long writes sent at once by many sessions, of many clerks or of the
// administrator alone, do not add up: a colleague's small save, sent after
// them, waits about one writer's limit (2 s here) in all, not one per
// runaway (eight clerks held it 16 s, six sessions of the administrator 12 s).
TEST(OfficeTime, LongWritesSentAtOnceHoldASmallSaveAboutOneWritersLimitInAll)
{
    constexpr qint64 WriteMs = 2000;
    Office office;
    ASSERT_NO_FATAL_FAILURE(office.Start("WriteSeconds=2\nClientQuerySeconds=120\n"));
    std::vector<std::pair<int, QString>> clerks;
    for (int i = 0; i < 8; ++i)
        clerks.emplace_back(50 + i, QStringLiteral("Clerk%1").arg(i + 1));
    clerks.emplace_back(60, QStringLiteral("Colleague"));
    ASSERT_NO_FATAL_FAILURE(office.AddClerks(clerks));
    auto colleague = office.Connect(QStringLiteral("Colleague"));
    ASSERT_TRUE(colleague);

    std::vector<std::pair<int, QString>> eightClerks(clerks.begin(), clerks.begin() + 8);
    std::vector<std::pair<int, QString>> administrator(6, {1, QStringLiteral("Admin")});
    const struct {
        const char* name;
        const std::vector<std::pair<int, QString>>& senders;
    } cases[] = {
        {"eight clerks, one runaway write each", eightClerks},
        {"the administrator, a runaway write in each of six sessions", administrator},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Client>> writes;
        for (const auto& [id, name] : c.senders)
            writes.push_back(office.Raw(name));
        for (size_t i = 0; i < writes.size(); ++i)
            writes[i]->send(AttackWire::exec(2, QStringLiteral("UPDATE Options SET Option_Data = %1 WHERE User_id = %2")
                                                    .arg(Runaway)
                                                    .arg(c.senders[i].first)));
        QThread::msleep(300);
        const qint64 waited = TimeOf([&] { EXPECT_TRUE(TMethodAdminClient(*colleague).Exec(U(SaveOf(60)))); });
        EXPECT_LT(waited, 3 * WriteMs) << "the writes added up";
        // Every runaway is answered, stopped.
        for (auto& w : writes) {
            const QJsonObject r = w->reply(120000);
            EXPECT_FALSE(r.value(QLatin1String("result")).toBool()) << QJsonDocument(r).toJson().constData();
        }
    }
}

// A runaway write whose workstation closes its connection stops at once,
// over TCP and over HTTPS alike: another session's save goes through long
// before the limits (ten minutes here) would have ended it, and the log says
// why it stopped.
TEST(OfficeTime, AWriteWhoseConnectionClosesStopsOverEitherTransport)
{
    Office office;
    ASSERT_NO_FATAL_FAILURE(office.Start("WriteSeconds=600\nClientQuerySeconds=600\n", true));
    ASSERT_NO_FATAL_FAILURE(office.AddClerks({{60, QStringLiteral("Colleague")}}));
    auto colleague = office.Connect(QStringLiteral("Colleague"));
    ASSERT_TRUE(colleague);
    colleague->setTimeout(60000);
    for (const bool http : {false, true}) {
        SCOPED_TRACE(http ? "HTTPS" : "TCP with TLS");
        TlsClient admin(http ? office.httpPort : office.tcpPort, http);
        ASSERT_TRUE(admin.encrypted());
        admin.send(AttackWire::login(1, Password));
        ASSERT_TRUE(admin.reply(30000).value(QLatin1String("result")).toBool());
        admin.send(AttackWire::exec(2, QStringLiteral("UPDATE Options SET Option_Data = %1 WHERE User_id = 1").arg(Runaway)));
        QThread::msleep(1000);
        admin.close();
        const qint64 waited = TimeOf([&] {
            try {
                EXPECT_TRUE(TMethodAdminClient(*colleague).Exec(U(SaveOf(60))));
            } catch (const Exception& e) {
                ADD_FAILURE() << e.message().toStdString();
            }
        });
        EXPECT_LT(waited, BoundMs);
    }
    EXPECT_EQ(office.Log().count(QLatin1String("its connection closed")), 2) << office.Log().right(3000).toStdString();
}

// A call made of many short statements (a list's save of many rows, each
// row its own statement) stops at the writer's limit between its
// statements, keeps nothing of what it did, and the log says so; one whose
// connection closes stops as soon, also with a limit of ten minutes. (It
// used to run to its end, answer success long past the limit and keep
// every row, while the log said it had been stopped.)
TEST(OfficeTime, ACallOfManyShortStatementsStopsAtItsBoundKeepsNothingAndTheLogSaysSo)
{
    constexpr int Rows = 150000;
    QJsonArray rows;
    for (int i = 1; i <= Rows; ++i)
        rows << QJsonObject{{QStringLiteral("op"), QStringLiteral("insert")},
                            {QStringLiteral("new"), QJsonObject{{QStringLiteral("User_id"), 1},
                                                                 {QStringLiteral("Option_name"), QStringLiteral("Row %1").arg(i)},
                                                                 {QStringLiteral("Option_Data"), QStringLiteral("x")}}}};
    const QJsonObject delta{{QStringLiteral("changes"), rows}};
    const struct {
        const char* name;
        QByteArray limits;
        bool close;
        const char* says;
    } cases[] = {
        {"answered", "WriteSeconds=1\nClientQuerySeconds=120\n", false, "WriteSeconds"},
        {"its connection closed", "WriteSeconds=600\nClientQuerySeconds=600\n", true, "its connection closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Office office;
        ASSERT_NO_FATAL_FAILURE(office.Start(c.limits));
        auto admin = office.Connect(QStringLiteral("Admin"));
        ASSERT_TRUE(admin);
        TMethodAdminClient a(*admin);
        auto raw = office.Raw(QStringLiteral("Admin"));
        raw->send(AttackWire::call(2, QStringLiteral("TMethodAdmin.SetProviderSQLEncr"),
                                   {LP(QStringLiteral("Many")), U(QStringLiteral("Select User_id, Option_name, Option_Data From Options")), QString()}));
        ASSERT_TRUE(raw->reply(30000).value(QLatin1String("result")).toBool());
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(raw->sendAll(AttackWire::frameOf(AttackWire::call(3, QStringLiteral("AppServer.ApplyUpdates"),
                                                                      {QStringLiteral("Many"), delta, 0})),
                                 30000));
        QString answer;
        if (c.close) {
            // A save of another session that waits tells that the list's
            // save holds the writer; then its connection closes.
            std::future<bool> waiting;
            for (QElapsedTimer held; !held.isValid() || held.elapsed() < 60000;) {
                if (!held.isValid())
                    held.start();
                waiting = std::async(std::launch::async, [&] { return a.Exec(U(SaveOf(1))); });
                if (waiting.wait_for(std::chrono::milliseconds(500)) == std::future_status::timeout)
                    break;
                ASSERT_TRUE(waiting.get());
            }
            ASSERT_TRUE(waiting.valid()) << "the list's save never held the writer";
            raw->close();
            clock.restart();
            EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(BoundMs)), std::future_status::ready);
            EXPECT_TRUE(waiting.get());
            EXPECT_LT(clock.elapsed(), BoundMs);
        } else {
            const QJsonObject r = raw->reply(120000);
            answer = QJsonDocument(r).toJson(QJsonDocument::Compact);
            // The answer comes after the save's 150,000 rows were read and
            // decoded, before its turn on the writer: a loaded machine slows
            // that (11 s once at a load of 32). The bound itself is shown by
            // the answer's and the log's words and by nothing being kept.
            EXPECT_LT(clock.elapsed(), 6 * BoundMs);
            EXPECT_TRUE(answer.contains(QLatin1String("WriteSeconds"))) << answer.toStdString();
        }
        // Nothing of it was kept.
        EXPECT_EQ(a.DCount(LP(QStringLiteral("Options")), U(QStringLiteral("Option_name LIKE 'Row %'"))), 0);
        // The log says what happened: stopped, and that nothing was written.
        QString line;
        for (const QString& l : office.Log().split(u'\n'))
            if (l.contains(QLatin1String("A call of")) && l.contains(QLatin1String("AppServer.ApplyUpdates")))
                line = l;
        EXPECT_TRUE(line.contains(QLatin1String("stopped")) && line.contains(QLatin1String(c.says))
                    && line.contains(QLatin1String("nothing of it was written")))
            << office.Log().right(3000).toStdString();
    }
}

} // namespace Office_Time_test
