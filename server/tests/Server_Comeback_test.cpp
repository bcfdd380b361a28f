// The real NorvantaSvr when every workstation logs in at once (after a
// restart each one comes back by itself, and each gives its connect and login
// a few seconds): a login whose workstation gave up and closed its connection
// while the login waited costs the server nothing, and workstations that give
// up after a short while still all get back in.
#include "RawWireSocket.h"
#include "ServerProcess.h"

#include "PasswordHash.h"
#include "RpcMessage.h"
#include "RpcRecoveringChannel.h"
#include "SqliteConnection.h"
#include "WireText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPasswordDigestor>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace Server_Comeback_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::ServerProcess;

const QString Password = QStringLiteral("Comeback-Pass-1");

// The stored form of a password hashed with this many rounds: the server
// checks a login against it in as many rounds, so a test can make each check
// as slow as a slow server's.
QString SlowHash(const QString& password, int rounds)
{
    const QByteArray salt("comeback-salt-16");
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, rounds, 32);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(rounds).arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

// How many rounds the server's check takes about `ms` milliseconds for here.
int RoundsFor(int ms)
{
    constexpr int Probe = 20000;
    const QString probe = SlowHash(Password, Probe);
    QElapsedTimer clock;
    clock.start();
    PasswordHash::verify(Password, probe);
    const qint64 took = std::max<qint64>(1, clock.elapsed());
    return int(std::clamp<qint64>(Probe * ms / took, 1000, 10000000));
}

QByteArray CallFrame(qint64 id, const QString& call, const QJsonArray& args)
{
    const QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("call"), call}, {QStringLiteral("args"), args}};
    return RpcCodec::frame(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

QByteArray LoginFrame(qint64 id, const QString& name = QStringLiteral("Admin"), const QString& password = Password)
{
    return CallFrame(id, QStringLiteral("TUserSecurity.Login_User"),
                     QJsonArray{WireText::encodeUrlLP(name), WireText::encodeUrlLP(password)});
}

// A workstation's connection from a loopback address of its own (127.0.3.x
// stands for another computer) that has sent its login (or `frame`).
std::unique_ptr<QTcpSocket> SendLogin(quint16 port, const QString& from, const QByteArray& frame = LoginFrame(1))
{
    return RawWireSocket::SendFrom(port, from, frame);
}

using RawWireSocket::PendingReply;

// The reply; nullopt when none came within the time (or the server closed).
std::optional<QJsonObject> ReadReply(QTcpSocket& s, int ms)
{
    PendingReply pending;
    QDeadlineTimer deadline(ms);
    while (!pending.Read(s, int(std::clamp<qint64>(deadline.remainingTime(), 1, 50))))
        if (deadline.hasExpired() || s.state() != QAbstractSocket::ConnectedState)
            return std::nullopt;
    return pending.reply;
}

// The login's answer; nullopt when none came within the time (or the server closed).
std::optional<bool> LoginAnswer(QTcpSocket& s, int ms)
{
    const std::optional<QJsonObject> reply = ReadReply(s, ms);
    if (!reply)
        return std::nullopt;
    return reply->value(QLatin1String("result")).toBool();
}

// The processor time each thread of the process has used so far (ms by thread id).
std::map<QString, qint64> ThreadCpuMs(qint64 pid)
{
    std::map<QString, qint64> used;
    const long ticks = std::max(1L, ::sysconf(_SC_CLK_TCK));
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the name (which may hold blanks): utime and stime are the 12th and 13th fields.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            used[tid] = (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ticks;
    }
    return used;
}

// The processor time of one check of `stored` here, on this thread.
qint64 CheckCpuMs(const QString& stored)
{
    timespec before{}, after{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    PasswordHash::verify(Password, stored);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    return (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
}

class ServerComeback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_EQ(ServerTestSupport::CreateDatabaseIn(home.path(), Password).exitCode, 0);
        QFile ini(home.filePath(QStringLiteral("NorvantaSvr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("\n[Port]\nTLS=0\n");
    }
    // The administrator's password, hashed so that one check takes about `ms`.
    // Answers the stored hash.
    QString SlowChecks(int ms)
    {
        SqliteConnection db;
        db.open(home.filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadWrite,
                SqliteConnection::Journal::Keep);
        const QString stored = SlowHash(Password, RoundsFor(ms));
        db.execute(QStringLiteral("UPDATE secUsers SET User_pass = ? WHERE User_name = 'Admin'"), {stored});
        return stored;
    }
    bool Start()
    {
        return server.Start({QStringLiteral("--home"), home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                             QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcp),
                             QStringLiteral("--http-port"), QStringLiteral("0")});
    }
    int LoggedInLines()
    {
        server.Drain();
        return int(server.Stderr().count(QLatin1String("\" (2) logged in from")));
    }

    QTemporaryDir home;
    quint16 tcp = FreePort();
    ServerProcess server;
};

// Logins that wait behind slow ones, whose workstations give up and close
// their connections meanwhile, are never checked: only the logins whose
// workstations waited get in, and they are answered as soon as their own
// checks are done.
TEST_F(ServerComeback, ALoginWhoseWorkstationLeftWhileItWaitedIsNeverChecked)
{
    // Long enough that every leaving login is queued (and closed) while the
    // first checks still hold the threads, even on a loaded machine.
    SlowChecks(1500);
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    // More patient logins than the server checks at once (one per core), then
    // the ones that leave.
    const int Patient = std::max(2, QThread::idealThreadCount()) + 2;
    constexpr int Leaving = 24;
    std::vector<std::unique_ptr<QTcpSocket>> patient;
    for (int i = 0; i < Patient; ++i) {
        patient.push_back(SendLogin(tcp, QStringLiteral("127.0.3.%1").arg(1 + i % 3)));
        ASSERT_TRUE(patient.back());
    }
    // Each gives up as soon as its login is out: on a loaded machine sending
    // them all takes longer than a check, and one still open when a check
    // ends may rightly be checked.
    for (int i = 0; i < Leaving; ++i) {
        auto s = SendLogin(tcp, QStringLiteral("127.0.3.%1").arg(1 + i % 3));
        ASSERT_TRUE(s);
        s->waitForBytesWritten(1000);
        s->abort();
    }
    int in = 0;
    for (auto& s : patient)
        in += LoginAnswer(*s, 60000).value_or(false) ? 1 : 0;
    EXPECT_EQ(in, Patient);
    // A last one, after everything queued has been dealt with.
    auto last = SendLogin(tcp, QStringLiteral("127.0.3.9"));
    ASSERT_TRUE(last);
    EXPECT_EQ(LoginAnswer(*last, 60000), std::optional<bool>(true));
    EXPECT_EQ(LoggedInLines(), Patient + 1) << qPrintable(server.Stderr());
}

// Every workstation of an office logs in at once while a clerk who is
// already in saves: the checks are spread over every core, the save is
// answered while they are still being made (it waits for no check), and each
// login is answered as alone: the right password gets in, a wrong one and an
// unknown name are refused (a false answer after the failure's delay, no
// error), as always.
TEST_F(ServerComeback, ACrowdOfLoginsIsCheckedOnEveryCoreWhileAnotherSessionSaves)
{
    const int cores = std::max(2, QThread::idealThreadCount());
    // Each check long enough that they overlap however the machine is loaded.
    const QString stored = SlowChecks(1000);
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    auto clerk = SendLogin(tcp, QStringLiteral("127.0.3.200"));
    ASSERT_TRUE(clerk);
    ASSERT_EQ(LoginAnswer(*clerk, 60000), std::optional<bool>(true));

    const struct {
        QString name, password;
        bool in;
    } cases[] = {
        {QStringLiteral("Admin"), Password, true},
        {QStringLiteral("Admin"), Password + QStringLiteral("x"), false},
        {QStringLiteral("Nobody"), Password, false},
        {QStringLiteral("Admin"), QString(), false},
    };
    constexpr int Kinds = int(std::size(cases));
    const int count = Kinds * cores;
    struct Login {
        std::unique_ptr<QTcpSocket> socket;
        PendingReply reply;
    };
    std::vector<Login> crowd(static_cast<size_t>(count));
    const std::map<QString, qint64> cpuBefore = ThreadCpuMs(server.ProcessId());
    for (int i = 0; i < count; ++i) {
        const auto& c = cases[i % Kinds];
        crowd[size_t(i)].socket = SendLogin(tcp, QStringLiteral("127.0.4.%1").arg(1 + i % 16), LoginFrame(1, c.name, c.password));
        ASSERT_TRUE(crowd[size_t(i)].socket);
    }
    clerk->write(CallFrame(2, QStringLiteral("TMethodAdmin.Exec"),
                           {WireText::encodeUrlLP(QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1"))}));
    clerk->flush();

    // Watched together: the clerk's save and the crowd's answers.
    PendingReply save;
    int answeredWhenSaved = -1;
    QDeadlineTimer deadline(600000);
    for (int answered = 0; answered < count && !deadline.hasExpired();) {
        if (answeredWhenSaved < 0 && save.Read(*clerk, 0))
            answeredWhenSaved = answered;
        answered = 0;
        for (Login& l : crowd)
            answered += l.reply.Read(*l.socket, 0) ? 1 : 0;
        server.Drain();
        // A few milliseconds for the next answer, on a login still waiting.
        for (Login& l : crowd)
            if (!l.reply.reply) {
                l.socket->waitForReadyRead(5);
                break;
            }
    }
    if (answeredWhenSaved < 0 && save.Read(*clerk, 0))
        answeredWhenSaved = count;
    // The threads of the server that each made at least half a check's worth
    // of hashing: as many as there are cores (processor time, which a
    // loaded machine does not stretch).
    const std::map<QString, qint64> cpuAfter = ThreadCpuMs(server.ProcessId());
    const qint64 halfCheckMs = std::max<qint64>(20, CheckCpuMs(stored) / 2);
    int hashed = 0;
    for (const auto& [tid, ms] : cpuAfter) {
        const auto before = cpuBefore.find(tid);
        hashed += ms - (before == cpuBefore.end() ? 0 : before->second) >= halfCheckMs ? 1 : 0;
    }

    for (int i = 0; i < count; ++i) {
        const std::optional<QJsonObject>& r = crowd[size_t(i)].reply.reply;
        ASSERT_TRUE(r.has_value()) << "login " << i << " not answered";
        EXPECT_FALSE(r->contains(QLatin1String("error"))) << i << ": " << QJsonDocument(*r).toJson().toStdString();
        EXPECT_EQ(r->value(QLatin1String("result")).toBool(), cases[i % Kinds].in) << "login " << i;
    }
    ASSERT_TRUE(save.reply.has_value()) << "the clerk's save was not answered";
    EXPECT_TRUE(save.reply->value(QLatin1String("result")).toBool()) << QJsonDocument(*save.reply).toJson().toStdString();
    // The checks take seconds here; the save waits for none of them.
    EXPECT_LT(answeredWhenSaved, count) << "the save was answered only after every login";
    EXPECT_GE(hashed, cores) << hashed << " threads of the server checked passwords, on " << cores << " cores";
    const QString said = server.Stderr();
    EXPECT_EQ(int(said.count(QLatin1String("\" (2) logged in from"))), count / Kinds + 1) << qPrintable(said.right(4000));
    EXPECT_EQ(int(said.count(QLatin1String("Failed login of"))), count - count / Kinds) << qPrintable(said.right(4000));
}

// A workstation as it recovers its session: the workstation's own recovering
// channel, with the connect and login limit a workstation gives them, on a
// thread of its own whose event loop runs the channel's attempts.
class Workstation {
public:
    static constexpr int ConnectLimitMs = 3000;  // as the workstation's data module gives it

    Workstation(quint16 port, std::atomic<int>& back) : m_port(port), m_back(back) {}
    ~Workstation()
    {
        m_stop = true;
        if (m_thread)
            m_thread->wait();
    }
    // Logs in, then (once the server has gone and come back) recovers on the
    // channel's own schedule until it is back or told to stop.
    void Run()
    {
        m_thread.reset(QThread::create([this] { Live(); }));
        m_thread->start();
    }
    bool LoggedIn() const { return m_loggedIn; }
    // Why the workstation stopped before it was back (empty: it did not).
    QString Failure() const
    {
        const QMutexLocker lock(&m_failureMutex);
        return m_failure;
    }
    qint64 BackAfterMs() const { return m_backAfterMs; }
    int Attempts() const { return m_attempts; }
    void ServerBack() { m_since.start(); m_serverBack = true; }

private:
    void Live()
    {
        RpcConnectionParams p;
        p.hostName = QStringLiteral("127.0.0.1");
        p.port = m_port;
        auto login = [](RpcChannel& c) {
            return c.call(QStringLiteral("TUserSecurity.Login_User"),
                          {WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password)})
                .resultValue()
                .toBool();
        };
        RpcRecoveringChannel::Hooks h;
        h.connect = [p] {
            std::unique_ptr<RpcChannel> c = RpcChannel::create(p);
            c->setTimeout(ConnectLimitMs);
            c->open();
            return c;
        };
        h.setUp = [&](RpcChannel& c) {
            ++m_attempts;
            return login(c) ? RpcRecoveringChannel::SetUp::Done : RpcRecoveringChannel::SetUp::LoginRefused;
        };
        h.stateChanged = [&](RpcRecoveringChannel::State st) {
            if (st == RpcRecoveringChannel::State::Connected && m_serverBack && m_backAfterMs < 0) {
                m_backAfterMs = m_since.elapsed();
                ++m_back;
            }
        };
        try {
            // The first login is the user's, who waits for it (the connect
            // too: a loaded machine may take longer than a recovery's limit).
            std::unique_ptr<RpcChannel> first = RpcChannel::create(p);
            first->setTimeout(120000);
            first->open();
            RpcRecoveringChannel channel(std::move(first), h);
            // Sixty-four first logins queued for checks of two seconds each:
            // on a loaded machine the last waits minutes, and its user with it.
            channel.setTimeout(300000);
            m_loggedIn = login(channel);
            channel.setTimeout(60000);
            channel.setEstablished(true);
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (m_stop || m_backAfterMs >= 0)
                    loop.quit();
            });
            poll.start(20);
            loop.exec();
        } catch (const Exception& e) {
            const QMutexLocker lock(&m_failureMutex);
            m_failure = e.message();
        }
    }

    const quint16 m_port;
    std::atomic<int>& m_back;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false}, m_loggedIn{false}, m_serverBack{false};
    std::atomic<qint64> m_backAfterMs{-1};
    std::atomic<int> m_attempts{0};
    QElapsedTimer m_since;
    mutable QMutex m_failureMutex;
    QString m_failure;
};

// After a restart every workstation of the office logs in again at once, each
// giving its connect and login a few seconds, on a server that checks them a
// few at a time and is slower at it than they are patient: they all get back
// in, in about the time the same logins take when every workstation waits for
// its answer as long as it takes (the office's first logins of the day).
TEST_F(ServerComeback, WorkstationsThatGiveUpQuicklyAllComeBackAfterARestart)
{
    // Each check takes two seconds: the office's logins take half a minute or
    // more, ten times a workstation's patience.
    constexpr int Count = 64, CheckMs = 2000;
    SlowChecks(CheckMs);
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    std::atomic<int> back{0};
    std::vector<std::unique_ptr<Workstation>> office;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Count; ++i) {
        office.push_back(std::make_unique<Workstation>(tcp, back));
        office.back()->Run();
    }
    QDeadlineTimer loggedIn(600000);
    for (auto& w : office) {
        while (!w->LoggedIn() && w->Failure().isEmpty() && !loggedIn.hasExpired())
            QThread::msleep(20);
        ASSERT_TRUE(w->LoggedIn()) << "a first login: " << qPrintable(w->Failure());
    }
    const qint64 patientMs = clock.elapsed();
    ASSERT_EQ(server.Stop(), 0);
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    for (auto& w : office)
        w->ServerBack();
    clock.restart();
    const qint64 boundMs = 2 * patientMs + 15000;
    while (back < Count && clock.elapsed() < 2 * boundMs) {
        QThread::msleep(100);
        server.Drain();
    }
    qint64 last = 0;
    int attempts = 0;
    for (auto& w : office) {
        last = std::max(last, w->BackAfterMs());
        attempts += w->Attempts();
    }
    EXPECT_EQ(back.load(), Count) << "after " << clock.elapsed() / 1000 << " s, " << attempts << " attempts";
    EXPECT_LT(last, boundMs) << "the first logins took " << patientMs << " ms; " << attempts << " attempts";
    std::printf("  the first logins took %.1f s; after the restart %d of %d back, the last after %.1f s, %d attempts\n",
                double(patientMs) / 1000.0, back.load(), Count, double(last) / 1000.0, attempts);
}

} // namespace Server_Comeback_test
