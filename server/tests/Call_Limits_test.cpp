// What no clerk can do to the server over the wire, whatever SQL or timing:
// hold it past a call's deadline, make it allocate past a call's memory bound,
// pass a timed-out or failed step or lookup off as a value, read the security
// tables, store what is not an amount, grow its log without end, stall the
// saves of others with logins, or get a session's replies out of order. Each
// test sends what a workstation (or an attacker at one) sends, over TCP to a
// server core in process.

#include "InProcessServer.h"
#include "ServerProcess.h"
#include "../../bench/attack/Attack_Wire.h"

#include "BackUp_RestoreSQLServer.h"
#include "PasswordHash.h"
#include "RpcAllocator.h"
#include "RpcNetworkThread.h"
#include "Server_Session.h"
#include "SqliteWal.h"
#include "T11_AdoDB_Providers.h"
#include "WireText.h"

#include <sqlite3.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

using ServerTestSupport::HomeTest;
using ServerTestSupport::InProcessServer;

namespace Call_Limits_test {

QString LP(const QString& text)
{
    return WireText::encodeLP(text);
}
QString U(const QString& text)
{
    return WireText::encodeUrlLP(text);
}

// A criteria whose LIKE costs text times pattern: four million letters against
// a pattern of almost two thousand that never matches (minutes of work).
const QString RunawayLike = QStringLiteral(
    "replace(hex(zeroblob(2000000)), '0', 'a') LIKE '%' || replace(hex(zeroblob(998)), '0', 'a') || 'b'");
// A table of one row for lookups over an expression.
const QString OneRow = QStringLiteral("(SELECT 1 AS x)");

// One workstation: its own TCP connection (session) and the proxies.
struct Workstation {
    explicit Workstation(quint16 port)
    {
        RpcConnectionParams p;
        p.hostName = QStringLiteral("127.0.0.1");
        p.port = port;
        channel = RpcChannel::create(p);
        admin = std::make_unique<TMethodAdminClient>(*channel);
        security = std::make_unique<TUserSecurityClient>(*channel);
    }
    bool login(const QString& user, const QString& password) { return security->Login_User(U(user), U(password)); }
    // The error a call raised ("" when it answered).
    template <class F> QString errorOf(F&& call)
    {
        try {
            call();
        } catch (const Exception& e) {
            return e.message().isEmpty() ? QStringLiteral("(an error without text)") : e.message();
        }
        return QString();
    }
    QJsonObject runAtomic(const QJsonArray& steps)
    {
        QJsonArray args;
        args.append(steps);  // one argument, the list
        return channel->call(QStringLiteral("AppServer.RunAtomic"), args).resultValue().toObject();
    }

    std::unique_ptr<RpcChannel> channel;
    std::unique_ptr<TMethodAdminClient> admin;
    std::unique_ptr<TUserSecurityClient> security;
};

QJsonObject Step(const QString& call, const QJsonArray& args)
{
    return QJsonObject{{QStringLiteral("call"), call}, {QStringLiteral("args"), args}};
}

QJsonArray LookupArgs(const QString& table, const QString& field, const QString& criteria)
{
    return QJsonArray{LP(table), LP(field), U(criteria)};
}

// The resident memory of this process (or of another, by its id) in KiB.
qint64 RssKiB(qint64 pid = 0)
{
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

class CallLimits : public HomeTest {
protected:
    static constexpr qint64 LimitMs = 1000;
    // How much later than its deadline a stopped call may be answered on an
    // idle machine, far less than the work it was stopped in.
    static constexpr qint64 SlackMs = 4000;
    // The pace of this machine now, in the same run: the median of three
    // calls of a fixed piece of work (a count over 300,000 generated rows,
    // some tens of milliseconds on an idle machine) over the wire.
    static qint64 ReferenceCallMs(Workstation& w)
    {
        std::vector<qint64> times;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            w.admin->DLookup(LP(QStringLiteral("(WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 300000) "
                                               "SELECT count(*) AS m FROM c)")),
                             LP(QStringLiteral("m")), U(QString()));
            times.push_back(clock.elapsed());
        }
        std::sort(times.begin(), times.end());
        return times[1];
    }
    // How late an answer may be, given that reference: SlackMs, or forty such
    // calls on a machine loaded so that they take longer (a test machine with
    // two cores and a load of 30 was seen to answer a stopped call 7.7 s after
    // its deadline). What it still tells apart: a call stopped at its deadline
    // from one that ran its work to the end (minutes, or never).
    static qint64 Slack(qint64 referenceMs) { return std::max(SlackMs, 40 * referenceMs); }
    static inline const QString ClerkPassword = QStringLiteral("Clerk-Pass-1");

    void SetUp() override
    {
        HomeTest::SetUp();
        server = std::make_unique<InProcessServer>();
        RpcNetworkThread::Options options;
        options.limits.maxConnectionsPerAddress = 300;
        net = std::make_unique<RpcNetworkThread>(server->container.Server(), options);
        clerkHash = PasswordHash::hash(ClerkPassword);
    }
    void TearDown() override
    {
        net.reset();
        server.reset();
    }

    void SetCallLimit(qint64 ms)
    {
        server->container.RunOnDatabaseThread([&] { server->dm.Conn.Db().setClientTimeLimit(ms); });
    }
    // A user of the administrators' group with these administration flags.
    void AddUser(int id, const QString& name, int flags)
    {
        server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (?, 1, ?, ?, ?)"),
                        {id, name, clerkHash, flags});
    }
    // Customers 1 to n ("Customer 1" …), written as a workstation writes them.
    static void AddCustomers(Workstation& w, int n)
    {
        ASSERT_TRUE(w.admin->Exec(U(QStringLiteral(
            "INSERT INTO Customers (Item_id, Name_a) WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < %1) "
            "SELECT n, 'Customer ' || n FROM c").arg(n))));
    }
    std::unique_ptr<Workstation> Admin()
    {
        auto w = std::make_unique<Workstation>(net->tcpPort());
        EXPECT_TRUE(w->login(InProcessServer::AdminUser, InProcessServer::AdminPassword));
        return w;
    }
    std::unique_ptr<Workstation> User(const QString& name)
    {
        auto w = std::make_unique<Workstation>(net->tcpPort());
        EXPECT_TRUE(w->login(name, ClerkPassword));
        return w;
    }

    std::unique_ptr<InProcessServer> server;
    std::unique_ptr<RpcNetworkThread> net;
    QString clerkHash;
};

// A lookup, a provider and a batch each end at the call's deadline with an
// error that says so, whatever runs inside them (our LIKE, a recursive CTE);
// a value larger than the server allows is refused at once; and the other
// sessions are served meanwhile.
TEST_F(CallLimits, EveryCallEndsAtItsDeadlineWithAClearErrorWhileOthersAreServed)
{
    SetCallLimit(LimitMs);
    auto bystander = Admin();
    const struct {
        const char* name;
        std::function<void(Workstation&)> call;
        const char* says;
    } attacks[] = {
        {"a lookup with a runaway LIKE", [](Workstation& w) { w.admin->DLookup(LP(OneRow), LP(QStringLiteral("x")), U(RunawayLike)); },
         "stopped"},
        {"a recursive CTE without end",
         [](Workstation& w) {
             w.admin->DLookup(LP(QStringLiteral("(WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) "
                                                "SELECT max(n) AS m FROM c)")),
                              LP(QStringLiteral("m")), U(QString()));
         },
         "stopped"},
        {"a value of 600 MB",
         [](Workstation& w) { w.admin->DLookup(LP(OneRow), LP(QStringLiteral("length(hex(randomblob(300000000)))")), U(QString())); },
         "too big"},
        {"a printf of 300 million characters (SQLite's own answers NULL)",
         [](Workstation& w) {
             const QString answer = w.admin->DLookup(LP(OneRow), LP(QStringLiteral("length(printf('%.*c', 300000000, 'x'))")), U(QString()));
             throw EDatabaseError(QStringLiteral("answered \"%1\"").arg(answer));
         },
         "too big"},
        {"a provider with a runaway LIKE",
         [](Workstation& w) {
             if (!w.admin->SetProviderSQLEncr(LP(QStringLiteral("Runaway")),
                                              U(QStringLiteral("Select x From %1 t Where %2").arg(OneRow, RunawayLike)), QString()))
                throw EDatabaseError(QStringLiteral("the provider's text was refused"));
             w.channel->call(QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Runaway")});
         },
         "stopped"},
        {"a batch of three runaway lookups: one deadline for all",
         [](Workstation& w) {
             const QJsonObject step = Step(QStringLiteral("TMethodAdmin.DLookup"), LookupArgs(OneRow, QStringLiteral("x"), RunawayLike));
             const QJsonObject r = w.runAtomic({step, step, step});
             EXPECT_EQ(r.value(QLatin1String("failed")).toInt(), 0);
             throw EDatabaseError(r.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString());
         },
         "stopped"},
    };
    for (const auto& a : attacks) {
        SCOPED_TRACE(a.name);
        std::promise<void> loggedIn;
        std::atomic<qint64> elapsed{-1};
        // The attacker's connection is made and used on a thread of its own.
        auto attack = std::async(std::launch::async, [&] {
            Workstation attacker(net->tcpPort());
            const bool in = attacker.login(InProcessServer::AdminUser, InProcessServer::AdminPassword);
            loggedIn.set_value();
            if (!in)
                return QStringLiteral("(not logged in)");
            QElapsedTimer clock;
            clock.start();
            const QString error = attacker.errorOf([&] { a.call(attacker); });
            elapsed = clock.elapsed();
            return error;
        });
        loggedIn.get_future().wait();
        const qint64 slack = Slack(ReferenceCallMs(*bystander));
        // Meanwhile: the version, a read and a save of another session.
        QElapsedTimer served;
        served.start();
        EXPECT_EQ(bystander->admin->GetVersion(), QStringLiteral("4.0.2"));
        EXPECT_EQ(bystander->admin->DLookup(LP(QStringLiteral("secUsers")), LP(QStringLiteral("User_name")), U(QStringLiteral("User_id = 2"))),
                  InProcessServer::AdminUser);
        EXPECT_TRUE(bystander->admin->Exec(U(QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1"))));
        EXPECT_LT(served.elapsed(), LimitMs + slack);
        const QString error = attack.get();
        EXPECT_LT(elapsed.load(), LimitMs + slack) << "allowed " << slack << " ms after the deadline";
        EXPECT_TRUE(error.contains(QLatin1String(a.says))) << error.toStdString();
    }
}

// A clerk's write holds the writer (and with it every save of the office) a
// short while only; one that runs into that limit holds the clerk back: the
// reply waits, the clerk's other sessions' writes are refused meanwhile, the
// next writes get half as long; the other sessions' saves go on. The
// administrator's writes may run as long as a query.
TEST_F(CallLimits, AClerksWriteHoldsTheWriterBrieflyAndAClerkWhoKeepsRunningIntoItIsHeldBack)
{
    constexpr qint64 WriteMs = 400;
    SetCallLimit(4 * LimitMs);
    server->container.Context().Writer.WriteLimitMs = WriteMs;
    AddUser(40, QStringLiteral("Clerk"), 0);
    auto clerk = User(QStringLiteral("Clerk"));
    server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a) VALUES (1, 'One')"));
    const QString slow = QStringLiteral("UPDATE Customers SET Phone = '1' WHERE Item_id = 1 AND ") + RunawayLike;
    const QString save = QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1");

    qint64 pause = WriteMs;
    for (const qint64 limit : {WriteMs, std::max(WriteMs / 2, TWriterShare::MinLimitMs)}) {
        SCOPED_TRACE(limit);
        // Meanwhile, on a thread of their own: the clerk at another
        // workstation, and a colleague saving.
        auto others = std::async(std::launch::async, [&] {
            Workstation elsewhere(net->tcpPort()), colleague(net->tcpPort());
            elsewhere.login(QStringLiteral("Clerk"), ClerkPassword);
            colleague.login(InProcessServer::AdminUser, InProcessServer::AdminPassword);
            QTest::qWait(int(WriteMs + SlackMs / 4));
            QElapsedTimer served;
            served.start();
            const bool saved = colleague.admin->Exec(U(save));
            return std::make_tuple(elsewhere.errorOf([&] { elsewhere.admin->Exec(U(save)); }), saved, served.elapsed());
        });
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(clerk->admin->Exec(U(slow)));
        const qint64 answeredAfter = clock.elapsed();
        // Stopped at the writer's limit, not the query's, and told so.
        const QString stopped = clerk->admin->ErrorMessage();
        EXPECT_TRUE(stopped.contains(QLatin1String("WriteSeconds")) && stopped.contains(QStringLiteral("(%1 seconds").arg(double(limit) / 1000.0)))
            << stopped.toStdString();
        const auto [refused, saved, savedIn] = others.get();
        EXPECT_TRUE(refused.contains(QLatin1String("holds back the changes of Clerk"))) << refused.toStdString();
        EXPECT_TRUE(saved);
        // Not behind the clerk's work (minutes): at most the writer's limit, late as the machine is now.
        EXPECT_LT(savedIn, Slack(ReferenceCallMs(*Admin())));
        // The reply waited the pause, the writer's limit doubled with each
        // stop (the time the work took before it is the machine's).
        EXPECT_GT(answeredAfter, limit + pause);
        pause *= 2;
    }
    // The administrator's write holds every save of the office as much as a
    // clerk's: it is stopped at the same limit (the query's is far longer),
    // alone and as a batch, but the administrator is never held back.
    auto admin = Admin();
    EXPECT_FALSE(admin->admin->Exec(U(slow)));
    EXPECT_TRUE(admin->admin->ErrorMessage().contains(QLatin1String("WriteSeconds"))) << admin->admin->ErrorMessage().toStdString();
    const QJsonObject batch = admin->runAtomic({Step(QStringLiteral("TMethodAdmin.Exec"), {U(save)}), Step(QStringLiteral("TMethodAdmin.Exec"), {U(slow)})});
    EXPECT_EQ(batch.value(QLatin1String("failed")).toInt(), 1);
    // Exec's refusal is False, its text for ErrorMessage as after the single call.
    QString batchError = batch.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    if (batchError.isEmpty())
        batchError = admin->admin->ErrorMessage();
    EXPECT_TRUE(batchError.contains(QLatin1String("WriteSeconds"))) << batchError.toStdString();
    EXPECT_TRUE(admin->admin->Exec(U(save))) << admin->admin->ErrorMessage().toStdString();
}

// The runaway write a workstation once sent (a count up to four billion
// inside an UPDATE): with a limit on the writer far longer than the test, it
// is stopped as soon as its connection closes, seen as the writer becoming
// free for another session's save; and the same statement with the default
// limits is stopped by the writer's limit, saying which.
TEST_F(CallLimits, ARunawayWriteEndsWhenItsConnectionClosesAndAtTheWritersLimit)
{
    const QString runaway = QStringLiteral(
        "UPDATE Customers SET Remarks = (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 4000000000) "
        "SELECT count(*) FROM c) WHERE Item_id = 3");
    const QString save = QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1");
    server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a) VALUES (3, 'Three')"));
    auto colleague = Admin();
    colleague->channel->setTimeout(120000);

    // Whether a write transaction holds the database now (the writer's).
    const QString file = server->dm.Conn.Db().fileName();
    auto writerHeld = [&file] {
        sqlite3* probe = nullptr;
        if (sqlite3_open_v2(file.toUtf8().constData(), &probe, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(probe);
            return false;
        }
        const int rc = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(probe);
        return rc == SQLITE_BUSY;
    };

    // Neither limit would end it within ten minutes.
    SetCallLimit(600'000);
    server->container.Context().Writer.WriteLimitMs = 600'000;
    for (const bool administrator : {true, false}) {
        SCOPED_TRACE(administrator ? "the administrator's" : "a clerk's");
        if (!administrator)
            AddUser(41, QStringLiteral("Clerk2"), 0);
        AttackWire::Client attacker(net->tcpPort(), QString());
        const QJsonObject in = attacker.call(AttackWire::login(1, administrator ? InProcessServer::AdminPassword : ClerkPassword,
                                                               administrator ? InProcessServer::AdminUser : QStringLiteral("Clerk2")));
        ASSERT_TRUE(in.value(QLatin1String("result")).toBool());
        attacker.send(AttackWire::exec(2, runaway));
        ASSERT_TRUE(QTest::qWaitFor(writerHeld, 30000)) << "the runaway write did not begin";
        attacker.close();
        // The colleague's save is served once the runaway has stopped.
        EXPECT_TRUE(colleague->admin->Exec(U(save))) << colleague->admin->ErrorMessage().toStdString();
        // And the writer is free again. Not at once: the closed session's end
        // (the release of its record locks, a write of an instant) may come
        // after the save on the writer and be met by the probe; the runaway
        // would hold it for minutes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !writerHeld(); }, 30000)) << "the writer is still held";
    }

    // The default limits: the writer's (5 s) stops it, long before the query's.
    SetCallLimit(Tx11AdoConnection::DefaultClientTimeLimitMs);
    server->container.Context().Writer.WriteLimitMs = TWriterShare::DefaultWriteLimitMs;
    EXPECT_FALSE(colleague->admin->Exec(U(runaway)));
    const QString stopped = colleague->admin->ErrorMessage();
    EXPECT_TRUE(stopped.contains(QLatin1String("WriteSeconds")) && stopped.contains(QLatin1String("(5 seconds")))
        << stopped.toStdString();
    EXPECT_TRUE(colleague->admin->Exec(U(save))) << colleague->admin->ErrorMessage().toStdString();
}

// A step that runs out of time fails its batch, and what the steps before it
// wrote goes with it.
TEST_F(CallLimits, AStepThatTimesOutRollsItsBatchBack)
{
    SetCallLimit(LimitMs);
    auto w = Admin();
    const QJsonObject r = w->runAtomic(
        {Step(QStringLiteral("TMethodAdmin.Exec"), {U(QStringLiteral("INSERT INTO Customers (Item_id, Name_a) VALUES (901, 'Timed out')"))}),
         Step(QStringLiteral("TMethodAdmin.DLookup"), LookupArgs(OneRow, QStringLiteral("x"), RunawayLike)),
         Step(QStringLiteral("TMethodAdmin.Exec"), {U(QStringLiteral("INSERT INTO Customers (Item_id, Name_a) VALUES (902, 'After')"))})});
    EXPECT_EQ(r.value(QLatin1String("failed")).toInt(), 1) << QJsonDocument(r).toJson().constData();
    EXPECT_TRUE(r.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString().contains(QLatin1String("stopped")));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM Customers WHERE Item_id IN (901, 902)")).toInt(), 0);
}

// Eight sessions at once, each asking the readers for a row of forty values
// of 4 MB: each is stopped at its memory bound with an error that says so, and
// the server's memory grows by no more than the bound of every thread that
// serves calls.
TEST_F(CallLimits, EightReadersAttackedAtOnceStayUnderTheMemoryBound)
{
    constexpr int Sessions = 8;
    QStringList columns;
    for (int i = 0; i < 40; ++i)
        columns << QStringLiteral("hex(randomblob(2000000))");
    const QString field = columns.join(QStringLiteral(", "));

    std::atomic<bool> attacking{true};
    std::atomic<qint64> peak{RssKiB()};
    const qint64 before = peak;
    std::thread watch([&] {
        while (attacking) {
            peak = std::max(peak.load(), RssKiB());
            std::this_thread::yield();
        }
    });
    // Each attacker on a thread of its own, all logged in before any asks.
    std::atomic<int> ready{0};
    std::vector<std::future<QString>> calls;
    for (int i = 0; i < Sessions; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            Workstation a(net->tcpPort());
            a.login(InProcessServer::AdminUser, InProcessServer::AdminPassword);
            ++ready;
            QDeadlineTimer deadline(30000);
            while (ready < Sessions && !deadline.hasExpired())
                std::this_thread::yield();
            return a.errorOf([&] { a.admin->DLookup(LP(OneRow), LP(field), U(QString())); });
        }));
    for (auto& c : calls) {
        const QString error = c.get();
        EXPECT_TRUE(error.contains(QLatin1String("memory"))) << error.toStdString();
    }
    attacking = false;
    watch.join();
    const qint64 bound = (Sessions + 1) * TServedCall::MemoryBytes / 1024 + 128 * 1024;
    EXPECT_LT(peak - before, bound) << "grew by " << (peak - before) / 1024 << " MiB";
}

// The requests and replies of all calls share one memory bound. While other
// calls hold nearly all of it, a list that grows large is refused with a text
// that says so, a large request waits unread until there is room and is then
// served, and a small save never waits; afterwards everything is given back.
TEST_F(CallLimits, TheCallsShareOneMemoryBoundALargeListIsRefusedALargeRequestWaits)
{
    constexpr qint64 MiB = 1024 * 1024;
    RpcMemoryBudget& budget = RpcMemoryBudget::instance();
    struct Restore {
        RpcMemoryBudget& b;
        qint64 limit;
        ~Restore() { b.setLimit(limit); }
    } restore{budget, budget.limit()};
    budget.setLimit(64 * MiB);
    ASSERT_EQ(budget.used(), 0);
    auto w = Admin();
    const qint64 slack = Slack(ReferenceCallMs(*w));
    // A list of eight rows of 2 MB of text each.
    ASSERT_TRUE(w->admin->SetProviderSQLEncr(LP(QStringLiteral("Large")),
        U(QStringLiteral("Select hex(randomblob(1000000)) AS t From (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
                         "SELECT n + 1 FROM c WHERE n < 8) SELECT n FROM c)")), QString()));
    const QString save = QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1");
    // A request of 2 MB: a statement with a long literal.
    const QString large = save + QStringLiteral(" AND '%1' <> ''").arg(QString(2 * 1024 * 1024, QLatin1Char('x')));

    // Other calls hold all but 4 MiB.
    ASSERT_TRUE(budget.tryTake(60 * MiB));
    const QString refused = w->errorOf([&] { w->channel->call(QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Large")}); });
    EXPECT_TRUE(refused.contains(QLatin1String("The server is short of memory for this request now")) && refused.contains(QLatin1String("Try again")))
        << refused.toStdString();
    auto waiting = std::async(std::launch::async, [&] {
        Workstation other(net->tcpPort());
        other.login(InProcessServer::AdminUser, InProcessServer::AdminPassword);
        return other.admin->Exec(U(large));
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(800)), std::future_status::timeout);
    EXPECT_TRUE(w->admin->Exec(U(save)));
    budget.give(60 * MiB);
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(slack)), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(w->errorOf([&] { w->channel->call(QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Large")}); }).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return budget.used() == 0; }, int(slack))) << budget.used();

    // A request that needs more than the budget could ever give is read past,
    // not held, and refused in its place; the session goes on.
    const QString tooLarge = save + QStringLiteral(" AND '%1' <> ''").arg(QString(7 * 1024 * 1024, QLatin1Char('x')));
    const QString never = w->errorOf([&] { w->admin->Exec(U(tooLarge)); });
    EXPECT_TRUE(never.contains(QLatin1String("The request is too large for this server")) && never.contains(QLatin1String("CallMemoryMB")))
        << never.toStdString();
    EXPECT_TRUE(w->admin->Exec(U(save)));
    EXPECT_EQ(budget.used(), 0);
}

// A statement SQLite refuses is quoted in the error its sender reads; a
// statement of many MB only by its start, so that the error, kept on the
// connection until the next one, does not hold the whole request.
TEST_F(CallLimits, ARefusedStatementOfManyMegabytesIsQuotedByItsStartOnly)
{
    auto w = Admin();
    const struct {
        QString statement;
        qsizetype longest;  // of the error text
    } cases[] = {
        {QStringLiteral("UPDATE Settings SET Setting_value = 'short' WHERE"), 300},
        {QStringLiteral("UPDATE Settings SET Setting_value = '%1' WHERE").arg(QString(3'000'000, QLatin1Char('x'))), 3000},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(w->admin->Exec(U(c.statement)));
        const QString said = w->admin->ErrorMessage();
        EXPECT_TRUE(said.contains(c.statement.left(60))) << said.left(300).toStdString();
        EXPECT_LE(said.size(), c.longest) << said.left(300).toStdString();
    }
}

// A long read keeps the writer's commits in the log; once it has ended the
// log goes back under its bound. A restore writes the whole database into the
// log; right after it the log is empty again.
TEST_F(CallLimits, TheLogReturnsUnderItsBoundAfterAHeldReadAndAfterRestores)
{
    auto w = Admin();
    const QString file = server->dm.Conn.FileName();
    ASSERT_TRUE(w->admin->Exec(U(QStringLiteral(
        "INSERT INTO Customers (Item_id, Name_a, ID_number) WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
        "WHERE n < 100) SELECT n, 'Customer ' || n, n FROM c"))))
        << w->admin->ErrorMessage().toStdString();
    {
        SqliteConnection reader;
        reader.open(file, SqliteConnection::OpenMode::ReadOnly, SqliteConnection::Journal::Keep);
        SqliteStatement held(reader, QStringLiteral("SELECT Item_id FROM Customers"));
        ASSERT_TRUE(held.next());  // its snapshot holds until it is done
        for (int round = 0; round < 2; ++round)
            ASSERT_TRUE(w->admin->Exec(U(QStringLiteral("UPDATE Customers SET Remarks = hex(randomblob(200000))"))));
        EXPECT_GT(SqliteWal::logBytes(file), SqliteWal::BoundBytes);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return SqliteWal::logBytes(file) <= SqliteWal::BoundBytes; }, 20000))
        << "the log still holds " << SqliteWal::logBytes(file) << " bytes";

    const TDatabaseRunner run = [this](const std::function<void()>& fn) { server->container.RunOnDatabaseThread(fn); };
    QString backup;
    BackupNow(server->dm.Conn, run, &backup);
    ASSERT_FALSE(backup.isEmpty());
    for (int restore = 1; restore <= 3; ++restore) {
        BackUpRestoreSQLServer b(run);
        ASSERT_TRUE(b.RestoreSQLDataBase(InProcessServer::DatabaseName, backup, 1, 1, server->dm.Conn)) << b.ErrorMessage.toStdString();
        EXPECT_EQ(SqliteWal::logBytes(file), 0) << "after restore " << restore;
    }
    EXPECT_EQ(w->admin->DCount(LP(QStringLiteral("Customers")), U(QString())), 100);
}

// Three sessions loop reads of a second or so, started apart so that one is
// always open, while another session writes: the log would never find a
// moment without a reader to be cut in. New reads wait until it is cut, so it
// stays near its bound, and every read is answered.
TEST_F(CallLimits, TheLogStaysNearItsBoundWhileReadsOverlap)
{
    SetCallLimit(20 * LimitMs);
    auto w = Admin();
    const QString file = server->dm.Conn.FileName();
    AddCustomers(*w, 100);
    // A read of a customer that counts to three million meanwhile.
    const QString slowRead = QStringLiteral(
        "Item_id = 1 AND (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 3000000) SELECT max(n) FROM c) > 0");
    std::atomic<bool> reading{true};
    std::atomic<int> reads{0};
    std::vector<std::future<QStringList>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(std::async(std::launch::async, [&, i] {
            Workstation r(net->tcpPort());
            r.login(InProcessServer::AdminUser, InProcessServer::AdminPassword);
            std::this_thread::sleep_for(std::chrono::milliseconds(300 * i));
            QStringList unexpected;
            while (reading) {
                QString name;
                const QString error = r.errorOf([&] {
                    name = r.admin->DLookup(LP(QStringLiteral("Customers")), LP(QStringLiteral("Name_a")), U(slowRead));
                });
                ++reads;
                if (!error.isEmpty() || name != QLatin1String("Customer 1"))
                    unexpected << (error.isEmpty() ? name : error);
            }
            return unexpected;
        }));
    }
    QTest::qWait(500);
    qint64 peak = 0;
    int cuts = 0;
    // Each round writes some 10 MB into the log: 500 MB in all.
    constexpr int Rounds = 50;
    int written = 0;
    for (int round = 0; round < Rounds; ++round) {
        const qint64 before = SqliteWal::logBytes(file);
        if (w->admin->Exec(U(QStringLiteral("UPDATE Customers SET Remarks = hex(randomblob(50000))"))))
            ++written;
        const qint64 after = SqliteWal::logBytes(file);
        cuts += after < before ? 1 : 0;
        peak = std::max(peak, after);
    }
    reading = false;
    for (auto& r : readers)
        EXPECT_EQ(r.get(), QStringList());
    EXPECT_GT(reads.load(), 3);
    EXPECT_EQ(written, Rounds);
    // Without the waits every round stays in the log. New reads wait once it
    // has passed half its bound; writes wait once it has passed the bound
    // until the reads before them have ended and it is cut, so it holds its
    // bound and one round more at most.
    EXPECT_GE(cuts, 2);
    EXPECT_LE(peak, SqliteWal::BoundBytes + 2 * 10'000'000) << "the log reached " << peak / (1024 * 1024) << " MiB";
}

// A program beside the server holds a snapshot (a backup reading the file):
// a client's read waits for the log no longer than its deadline and says why;
// soon the server sees that none of its own reads holds the log and lets its
// reads go on rather than wait for that program.
TEST_F(CallLimits, AReadThatCannotWaitForTheLogSaysWhyAndAnOutsideReaderDoesNotStopTheReads)
{
    SetCallLimit(3 * LimitMs);
    auto w = Admin();
    const QString file = server->dm.Conn.FileName();
    AddCustomers(*w, 100);
    // Not before the test has seen a read refused.
    server->container.RunOnDatabaseThread([&] { server->dm.Conn.OutsideReaderGraceMs = 600'000; });
    SqliteConnection outside;
    outside.open(file, SqliteConnection::OpenMode::ReadOnly, SqliteConnection::Journal::Keep);
    SqliteStatement held(outside, QStringLiteral("SELECT Item_id FROM Customers"));
    ASSERT_TRUE(held.next());
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(w->admin->Exec(U(QStringLiteral("UPDATE Customers SET Remarks = hex(randomblob(200000))"))));
    ASSERT_GT(SqliteWal::logBytes(file), SqliteWal::BoundBytes);
    const QString lookup = QStringLiteral("Item_id = 2");
    const QString error = w->errorOf([&] { w->admin->DLookup(LP(QStringLiteral("Customers")), LP(QStringLiteral("Name_a")), U(lookup)); });
    EXPECT_TRUE(error.contains(QLatin1String("log has passed 32 MiB and waits to be written back"))) << error.toStdString();
    // After the grace, the server's reads go on.
    server->container.RunOnDatabaseThread([&] { server->dm.Conn.OutsideReaderGraceMs = 500; });
    QString answer;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        w->errorOf([&] { answer = w->admin->DLookup(LP(QStringLiteral("Customers")), LP(QStringLiteral("Name_a")), U(lookup)); });
        return answer == QLatin1String("Customer 2");
    }, 20000));
    held.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return SqliteWal::logBytes(file) <= SqliteWal::BoundBytes; }, 20000));
}

// Many logins at once (after a restart every workstation logs in again), half
// of them with a wrong password, from twenty addresses: the passwords are
// checked off the writer, so another session's saves meanwhile are answered
// within a second. (bench/attack times two hundred.)
TEST_F(CallLimits, LoginsAtOnceDoNotHoldAnotherSessionsSaves)
{
    auto bystander = Admin();
    // Eighty password checks in a row on the writer would hold a save for
    // seconds; a second, or ten calls of the reference work on a machine
    // loaded so that they take longer, tells them apart.
    const qint64 bound = std::max<qint64>(1000, 10 * ReferenceCallMs(*bystander));
    constexpr int Logins = 80;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < Logins; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 20)));
        s->connectToHost(QHostAddress::LocalHost, net->tcpPort());
        ASSERT_TRUE(s->waitForConnected(5000));
        sockets.push_back(std::move(s));
    }
    for (int i = 0; i < Logins; ++i) {
        const QString password = i % 2 == 0 ? InProcessServer::AdminPassword : QStringLiteral("wrong %1").arg(i);
        const QJsonObject request{{QStringLiteral("id"), i},
                                  {QStringLiteral("call"), QStringLiteral("TUserSecurity.Login_User")},
                                  {QStringLiteral("args"), QJsonArray{U(InProcessServer::AdminUser), U(password)}}};
        sockets[size_t(i)]->write(RpcCodec::frame(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        sockets[size_t(i)]->flush();
    }
    qint64 slowest = 0;
    for (int save = 0; save < 10; ++save) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(bystander->admin->Exec(U(QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1"))));
        slowest = std::max(slowest, clock.elapsed());
    }
    EXPECT_LT(slowest, bound) << "a save waited " << slowest << " ms behind the logins";
    int accepted = 0, refused = 0;
    for (auto& s : sockets) {
        QByteArray got;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && (got.size() < 4 || got.size() < 4 + qint64(qFromBigEndian<quint32>(got.constData())))) {
            s->waitForReadyRead(100);
            got += s->readAll();
        }
        const QJsonObject reply = QJsonDocument::fromJson(got.mid(4)).object();
        (reply.value(QLatin1String("result")).toBool() ? accepted : refused) += 1;
    }
    EXPECT_EQ(accepted, Logins / 2);
    EXPECT_EQ(refused, Logins / 2);
}

// The security log and the accounts' groups, flags and screen rights are read
// through client SQL only with the administration flags that write them; the
// users' names stay open (receipts print them), and the login works as before.
TEST_F(CallLimits, TheSecurityTablesAreReadOnlyWithTheFlagsThatWriteThem)
{
    AddUser(11, QStringLiteral("Clerk"), 0);
    AddUser(12, QStringLiteral("Auditor"), 32);
    AddUser(13, QStringLiteral("Accounts"), 16);
    server->Execute(QStringLiteral("INSERT INTO secLog (Log_date, Log_time, User_id, OP_Remarks) VALUES (20240101, 900, 2, 'secret remark')"));
    server->Execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (2, 1, 'Customers', 15)"));
    const struct {
        const char* user;
        const char* what;
        QString table, field;
        bool allowed;
    } cases[] = {
        {"Clerk", "the log's remarks", "secLog", "OP_Remarks", false},
        {"Clerk", "an account's flags", "secUsers", "Features", false},
        {"Clerk", "an account's group", "secUsers", "Parent_id", false},
        {"Clerk", "the screen rights", "secUsersList", "Sec_name", false},
        {"Clerk", "the rows of the log", "secLog", "count(*)", false},
        {"Clerk", "a user's name", "secUsers", "User_name", true},
        {"Auditor", "the log's remarks", "secLog", "OP_Remarks", true},
        {"Auditor", "an account's flags", "secUsers", "Features", false},
        {"Accounts", "an account's flags", "secUsers", "Features", true},
        {"Accounts", "the screen rights", "secUsersList", "Sec_name", true},
        {"Accounts", "the log's remarks", "secLog", "OP_Remarks", false},
    };
    std::map<QString, std::unique_ptr<Workstation>> sessions;
    for (const char* name : {"Clerk", "Auditor", "Accounts"})
        sessions[QString::fromLatin1(name)] = User(QString::fromLatin1(name));
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 reads %2").arg(QLatin1String(c.user), QLatin1String(c.what)).toStdString());
        Workstation& w = *sessions[QString::fromLatin1(c.user)];
        const QString lookup = w.errorOf([&] { w.admin->DLookup(LP(c.table), LP(c.field), U(QString())); });
        EXPECT_EQ(lookup.isEmpty(), c.allowed) << lookup.toStdString();
        // The same through a provider, as a list window reads.
        const QString provider = w.errorOf([&] {
            ASSERT_TRUE(w.admin->SetProviderSQLEncr(LP(QStringLiteral("Sec")), U(QStringLiteral("Select %1 From %2").arg(c.field, c.table)),
                                                    QString()));
            w.channel->call(QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Sec")});
        });
        EXPECT_EQ(provider.isEmpty(), c.allowed) << provider.toStdString();
    }
    // The clerk's own login and rights come from the server, as before; another
    // account's through the same methods take what client SQL takes.
    Workstation& clerk = *sessions[QStringLiteral("Clerk")];
    QString identity, screens;
    clerk.security->GetAccountInfo(QStringLiteral("clerk"), identity, screens);
    EXPECT_TRUE(identity.startsWith(QLatin1String("11|Clerk|1|"))) << identity.toStdString();
    EXPECT_FALSE(clerk.errorOf([&] { clerk.security->GetAccountInfo(InProcessServer::AdminUser, identity, screens); }).isEmpty());
    EXPECT_FALSE(clerk.errorOf([&] { clerk.security->GetUserInfo(2, identity, screens); }).isEmpty());
    Workstation& accounts = *sessions[QStringLiteral("Accounts")];
    EXPECT_TRUE(accounts.errorOf([&] { accounts.security->GetUserInfo(2, identity, screens); }).isEmpty());
}

// A money column of a ledger or a document takes only amounts of the system,
// whichever way a workstation writes it: Exec, a provider's delta, a step of
// a batch.
TEST_F(CallLimits, MoneyColumnsTakeOnlyAmountsOnEveryPath)
{
    auto w = Admin();
    server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Debits, Credits) VALUES (0, 1, 0, 0)"));
    ASSERT_TRUE(w->admin->SetProviderSQLEncr(LP(QStringLiteral("Vouchers")), U(QStringLiteral("Select * From Vouchers")), QString()));
    const struct {
        const char* value;
        bool allowed;
    } values[] = {
        {"1e308", false}, {"9e999", false}, {"-1000000000001", false}, {"0.00001", false}, {"12.34567", false},
        // A text is an amount as the typed methods read one; a calculation
        // that fails (SQLite's NaN and division by zero give NULL) is none.
        {"'1e3'", false}, {"'0x10'", false}, {"(9e999-9e999)", false}, {"(5/0)", false},
        {"999999999999.9999", true}, {"-12.3456", true}, {"0.1", true}, {"'12.5'", true},
    };
    const struct {
        const char* path;
        std::function<bool(Workstation&, const QString&)> write;
    } paths[] = {
        {"Exec INSERT",
         [](Workstation& w, const QString& v) {
             return w.admin->Exec(U(QStringLiteral("INSERT INTO Cash_ledger (Year_id, Month_id, Trans_debits) VALUES (2030, 1, %1)").arg(v)));
         }},
        {"Exec UPDATE",
         [](Workstation& w, const QString& v) {
             return w.admin->Exec(U(QStringLiteral("UPDATE Vouchers SET Credits = %1 WHERE Voucher_id = 1").arg(v)));
         }},
        {"a provider's delta",
         [](Workstation& w, const QString& value) {
             // A delta carries an amount as text, without SQL's quotes.
             const QString v = value.startsWith(u'\'') ? value.mid(1, value.size() - 2) : value;
             const QJsonObject change{{QStringLiteral("op"), QStringLiteral("update")},
                                      {QStringLiteral("old"), QJsonObject{{QStringLiteral("Voucher_type"), 0}, {QStringLiteral("Voucher_id"), 1},
                                                                          {QStringLiteral("Debits"), QStringLiteral("0")}}},
                                      {QStringLiteral("new"), QJsonObject{{QStringLiteral("Debits"), v}}}};
             const QJsonObject delta{{QStringLiteral("changes"), QJsonArray{change}}};
             try {
                 const QJsonObject r = w.channel->call(QStringLiteral("AppServer.ApplyUpdates"), {QStringLiteral("Vouchers"), delta, 0})
                                           .resultValue()
                                           .toObject();
                 return r.value(QLatin1String("errorCount")).toInt() == 0;
             } catch (const Exception&) {
                 return false;  // a delta the server cannot read: nothing written
             }
         }},
        {"a step of a batch",
         [](Workstation& w, const QString& v) {
             const QJsonObject r = w.runAtomic({Step(QStringLiteral("TMethodAdmin.Exec"),
                                                     {U(QStringLiteral("UPDATE Cust_ledger SET End_debits = %1").arg(v))}),
                                                Step(QStringLiteral("TMethodAdmin.Exec"),
                                                     {U(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, End_debits) "
                                                                       "VALUES (1, 2030, 1, %1)").arg(v))})});
             return r.value(QLatin1String("failed")).toInt() < 0;
         }},
    };
    for (const auto& p : paths) {
        for (const auto& v : values) {
            SCOPED_TRACE(QStringLiteral("%1 of %2").arg(QLatin1String(p.path), QLatin1String(v.value)).toStdString());
            server->Execute(QStringLiteral("DELETE FROM Cash_ledger"));
            server->Execute(QStringLiteral("DELETE FROM Cust_ledger"));
            EXPECT_EQ(p.write(*w, QString::fromLatin1(v.value)), v.allowed);
            const QVariant stored = server->Scalar(QStringLiteral(
                "SELECT max(abs(x)) FROM (SELECT Trans_debits AS x FROM Cash_ledger UNION ALL SELECT Debits FROM Vouchers "
                "UNION ALL SELECT Credits FROM Vouchers UNION ALL SELECT End_debits FROM Cust_ledger)"));
            if (!v.allowed) {
                EXPECT_LT(stored.toDouble(), 1e12) << "stored " << stored.toString().toStdString();
                EXPECT_EQ(server->Scalar(QStringLiteral("SELECT (SELECT count(*) FROM Cash_ledger) + (SELECT count(*) FROM Cust_ledger) "
                                                        "+ (SELECT count(*) FROM Vouchers WHERE Debits IS NOT 0 OR Credits IS NOT 0)"))
                              .toInt(),
                          0)
                    << "a refused amount left a row or a value behind";
            }
            server->Execute(QStringLiteral("UPDATE Vouchers SET Debits = 0, Credits = 0"));
        }
    }
}

// The database file cut short under the running server, as a failing file
// system leaves it: a lookup is an error that names the disk, never "0", and
// so are the firm's settings the writer keeps, never their last or default
// values.
TEST_F(CallLimits, ALookupOnAFailingDiskIsAnErrorThatSaysSo)
{
    auto w = Admin();
    // The reader that serves this session has the database open and its schema read.
    EXPECT_EQ(w->admin->DLookup(LP(QStringLiteral("secUsers")), LP(QStringLiteral("User_name")), U(QStringLiteral("User_id = 2"))),
              InProcessServer::AdminUser);
    QFile file(server->dm.Conn.FileName());
    // The firm's name, read once: the writer keeps the settings.
    ASSERT_TRUE(w->admin->Exec(U(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (7, 'Firm', 'Trucks Ltd')"))));
    EXPECT_EQ(w->channel->call(QStringLiteral("TUserSecurity.GetFirmInfo"), {QString()}).outValue(0).toString(), QStringLiteral("Trucks Ltd"));
    ASSERT_TRUE(file.resize(0));
    const QString error = w->errorOf([&] {
        const QString value = w->admin->DLookup(LP(QStringLiteral("LNational")), LP(QStringLiteral("Name_e")), U(QStringLiteral("Item_id = 1")));
        ADD_FAILURE() << "answered " << value.toStdString();
    });
    EXPECT_TRUE(error.contains(QLatin1String("the disk or its file system failed"))) << error.toStdString();
    // The firm's settings, read on the writer, say so too: no blank name.
    const QString settings = w->errorOf([&] {
        const RpcReply r = w->channel->call(QStringLiteral("TUserSecurity.GetFirmInfo"), {QString()});
        ADD_FAILURE() << "answered " << QJsonDocument(r.out).toJson(QJsonDocument::Compact).toStdString();
    });
    EXPECT_TRUE(settings.contains(QLatin1String("the disk or its file system failed"))) << settings.toStdString();
}

// A setting written through client SQL (by a user allowed to) is what every
// session reads next, the writer's cached settings included.
TEST_F(CallLimits, ASettingWrittenByClientSqlIsReadByEverySession)
{
    auto w = Admin();
    auto firmName = [](Workstation& s) {
        return s.channel->call(QStringLiteral("TUserSecurity.GetFirmInfo"), {QString()}).outValue(0).toString();
    };
    const QString before = firmName(*w);
    for (const char* name : {"Firm of the Exec", "Firm of the batch"}) {
        const QString sql = QStringLiteral("UPDATE Settings SET Setting_value = '%1' WHERE Setting_id = 7").arg(QLatin1String(name));
        if (QByteArray(name).endsWith("Exec"))
            ASSERT_TRUE(w->admin->Exec(U(sql))) << w->admin->ErrorMessage().toStdString();
        else
            ASSERT_LT(w->runAtomic({Step(QStringLiteral("TMethodAdmin.Exec"), {U(sql)})}).value(QLatin1String("failed")).toInt(), 0);
        EXPECT_EQ(firmName(*w), QLatin1String(name)) << "was " << before.toStdString();
        auto other = Admin();
        EXPECT_EQ(firmName(*other), QLatin1String(name));
    }
}

// A write and then, without waiting, a read on the same connection: their
// replies come back in that order, every time (the read runs where it
// arrives, the write's reply comes from the writer).
TEST_F(CallLimits, RepliesOfOneConnectionLeaveInTheOrderTheCallsCame)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, net->tcpPort());
    ASSERT_TRUE(s.waitForConnected(5000));
    auto frame = [](qint64 id, const QString& call, const QJsonArray& args) {
        return RpcCodec::frame(QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("call"), call}, {QStringLiteral("args"), args}})
                                   .toJson(QJsonDocument::Compact));
    };
    QByteArray pending;
    auto readReplies = [&](int count) {
        QList<qint64> ids;
        QDeadlineTimer deadline(10000);
        while (ids.size() < count && !deadline.hasExpired()) {
            if (pending.size() >= 4 && pending.size() >= 4 + qint64(qFromBigEndian<quint32>(pending.constData()))) {
                const qint64 n = qFromBigEndian<quint32>(pending.constData());
                ids << QJsonDocument::fromJson(pending.mid(4, n)).object().value(QLatin1String("id")).toInteger();
                pending.remove(0, 4 + n);
                continue;
            }
            s.waitForReadyRead(100);
            pending += s.readAll();
        }
        return ids;
    };
    s.write(frame(0, QStringLiteral("TUserSecurity.Login_User"), {U(InProcessServer::AdminUser), U(InProcessServer::AdminPassword)}));
    ASSERT_EQ(readReplies(1), QList<qint64>{0});
    const QJsonArray write{U(QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE 0"))};
    // The read's frame takes the connection's thread a while to decode: long
    // enough for the writer to answer the write meanwhile, which is when the
    // read (run there at once) could overtake the write's reply.
    const QJsonArray read{LP(QStringLiteral("secUsers")), LP(QStringLiteral("User_name")),
                          U(QStringLiteral("User_id = 2 /* %1 */").arg(QString(100000, u'x')))};
    int outOfOrder = 0;
    qint64 id = 1;
    for (int round = 0; round < 500; ++round) {
        QByteArray frames;
        QList<qint64> sent;
        for (int pair = 0; pair < 2; ++pair) {
            frames += frame(id, QStringLiteral("TMethodAdmin.Exec"), write);
            sent << id++;
            frames += frame(id, QStringLiteral("TMethodAdmin.DLookup"), read);
            sent << id++;
        }
        s.write(frames);
        const QList<qint64> got = readReplies(int(sent.size()));
        ASSERT_EQ(got.size(), sent.size());
        outOfOrder += got == sent ? 0 : 1;
    }
    EXPECT_EQ(outOfOrder, 0);
}

// The real server with the smallest memory for calls its ini allows: whatever
// many large requests and lists arrive at once, the process grows by no more
// than that plus what SQLite holds for the calls running, and gives the memory
// back once they are answered.
TEST(ServerMemory, LargeRequestsAndListsAtOnceStayWithinTheCallsMemoryAndGiveItBack)
{
    constexpr qint64 CallMemoryMiB = 64;
    // What SQLite holds for the one statement of 4 MB that runs at a time
    // (its text and what it parses it into), and the allocator's rounding.
    constexpr qint64 SqliteAndSlackMiB = 16;
    // What may stay once the calls are answered (the readers' page caches
    // were filled before the rest was taken).
    constexpr qint64 SettledMiB = 16;
    const QString password = QStringLiteral("Memory-Pass-1");
    QTemporaryDir home;
    ASSERT_EQ(ServerTestSupport::CreateDatabaseIn(home.path(), password).exitCode, 0);
    {
        QFile ini(home.filePath(QStringLiteral("NorvantaSvr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("\n[Port]\nTLS=0\n[Limits]\nCallMemoryMB=%1\n").arg(CallMemoryMiB).toUtf8());
    }
    const quint16 port = ServerTestSupport::FreePort();
    ServerTestSupport::ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--home"), home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                              QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(port),
                              QStringLiteral("--http-port"), QStringLiteral("0")}))
        << qPrintable(server.Stderr());
    const QString admin = QStringLiteral("Admin");
    // Raw frames: several large requests sent at once on one connection, as a
    // workstation's channel never does.
    using AttackWire::call;
    using Client = AttackWire::Client;
    auto loggedIn = [&] { return AttackWire::loggedIn(port, admin, password); };
    auto seeder = loggedIn();
    // 4,000 customers of 2,000 letters each: a list of some 8 MB.
    ASSERT_TRUE(seeder->call(call(2, QStringLiteral("TMethodAdmin.Exec"),
                            {U(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Remarks) WITH RECURSIVE c(n) AS (SELECT 1 UNION "
                                              "ALL SELECT n + 1 FROM c WHERE n < 4000) SELECT n, 'C' || n, hex(randomblob(1000)) FROM c"))}))
                    .value(QLatin1String("result")).toBool());
    const QJsonArray list{LP(QStringLiteral("Big")), U(QStringLiteral("Select Item_id, Remarks From Customers")), U(QString())};
    constexpr int Sessions = 8;
    std::vector<std::unique_ptr<Client>> clerks;
    for (int i = 0; i < Sessions; ++i) {
        clerks.push_back(loggedIn());
        ASSERT_TRUE(clerks.back()->call(call(2, QStringLiteral("TMethodAdmin.SetProviderSQLEncr"), list)).value(QLatin1String("result")).toBool());
        // Each session's reader has read the table once: its page cache is part of the rest.
        ASSERT_TRUE(clerks.back()->call(call(3, QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Big")})).contains(QLatin1String("result")));
    }
    auto settledKiB = [&] {
        // The lowest of a few seconds' samples: what the process keeps.
        qint64 low = RssKiB(server.ProcessId());
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QThread::msleep(50);
            low = std::min(low, RssKiB(server.ProcessId()));
        }
        return low;
    };
    const qint64 rest = settledKiB();

    std::atomic<bool> watching{true};
    std::atomic<qint64> peak{rest};
    std::thread watch([&] {
        while (watching) {
            peak = std::max(peak.load(), RssKiB(server.ProcessId()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Eight lists at once; each is answered or refused with the memory text.
    for (auto& c : clerks)
        c->send(call(4, QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Big")}));
    for (auto& c : clerks) {
        const QJsonObject r = c->reply();
        EXPECT_TRUE(r.contains(QLatin1String("result"))
                    || r.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString().contains(
                        QLatin1String("short of memory")))
            << QJsonDocument(r).toJson().toStdString();
    }
    // Eight requests of 8 MB at once on one connection (saves, served one
    // after the other), and beside them a lookup of 8 MB from each of seven
    // other sessions (served at once, by the readers): each waits for its
    // share and is served. Each sender on a thread of its own, so that it
    // goes on writing while the server holds its frame unread.
    const QString text = QStringLiteral("'%1' <> ''").arg(QString(4'000'000, QLatin1Char('x')));
    std::vector<std::future<QStringList>> senders;
    senders.push_back(std::async(std::launch::async, [&] {
        auto c = loggedIn();
        QByteArray frames;
        for (int i = 0; i < Sessions; ++i)
            frames += AttackWire::frameOf(call(10 + i, QStringLiteral("TMethodAdmin.Exec"),
                                               {U(QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1 AND ") + text)}));
        c->sendAll(frames, 120000);
        QStringList failed;
        for (int i = 0; i < Sessions; ++i) {
            const QJsonObject r = c->reply(120000);
            if (!r.value(QLatin1String("result")).toBool())
                failed << QString::fromUtf8(QJsonDocument(r).toJson());
        }
        return failed;
    }));
    for (int i = 1; i < Sessions; ++i)
        senders.push_back(std::async(std::launch::async, [&] {
            auto c = loggedIn();
            c->sendAll(AttackWire::frameOf(call(5, QStringLiteral("TMethodAdmin.DLookup"),
                                                {LP(QStringLiteral("Customers")), LP(QStringLiteral("Name_a")),
                                                 U(QStringLiteral("Item_id = 7 AND ") + text)})),
                       120000);
            const QJsonObject r = c->reply(120000);
            return r.contains(QLatin1String("result")) && !r.contains(QLatin1String("error"))
                       ? QStringList()
                       : QStringList{QString::fromUtf8(QJsonDocument(r).toJson())};
        }));
    for (auto& sender : senders) {
        const QStringList failed = sender.get();
        EXPECT_TRUE(failed.isEmpty()) << failed.join(QLatin1Char('\n')).toStdString();
    }
    watching = false;
    watch.join();
    const qint64 settled = settledKiB();
    server.Drain();
    std::printf("at rest %lld MiB; at the peak %lld MiB more, once answered %lld MiB more\n", rest / 1024, (peak - rest) / 1024,
                (settled - rest) / 1024);
    EXPECT_LE((peak - rest) / 1024, CallMemoryMiB + SqliteAndSlackMiB) << "at rest " << rest / 1024 << " MiB";
    EXPECT_LE((settled - rest) / 1024, SettledMiB) << "at rest " << rest / 1024 << " MiB";
}

} // namespace Call_Limits_test
