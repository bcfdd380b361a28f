// What a session leaves when it ends, and what the server keeps of a save whose workstation may not have
// heard its answer.
#include "InProcessServer.h"

#include "BackUp_RestoreSQLServer.h"
#include "Errors.h"
#include "RpcChannel.h"
#include "Server_Classes.h"
#include "Server_Session.h"
#include "SqliteConnection.h"
#include "SqliteTransaction.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace Server_Session_test {

using ServerTestSupport::InProcessServer;
using ServerTestSupport::ServerTest;

class ServerSessionTest : public ServerTest {
protected:
    std::unique_ptr<RpcInProcessChannel> LoggedIn()
    {
        auto c = server->NewChannel();
        EXPECT_TRUE(TUserSecurityClient(*c).Login_User(U(AdminUser), U(AdminPassword)));
        return c;
    }
    // A record lock as the workstations take it (their SQL through Exec).
    static void Take(RpcChannel& c, const QString& record)
    {
        ASSERT_TRUE(TMethodAdminClient(c).Exec(
            U(QStringLiteral("Insert Into OpenedSynchForm (User_Id, FormClassName, FormCategory, Param_data_1, Opening_Date, "
                             "Opening_Time) Values (2, 'TContractEdit', 'Contract', '%1', 20240307, 1435)")
                  .arg(record))));
    }
    static void Restamp(RpcChannel& c, const QString& record)
    {
        ASSERT_TRUE(TMethodAdminClient(c).Exec(
            U(QStringLiteral("Update OpenedSynchForm Set Opening_Time = 1436 Where Param_data_1 = '%1'").arg(record))));
    }
    QStringList Locks()
    {
        QStringList held;
        for (const QVariantList& row : server->Query(QStringLiteral("SELECT Param_data_1 FROM OpenedSynchForm ORDER BY 1")).rows)
            held << row[0].toString();
        return held;
    }
    // The session ends with its channel; the server frees it on its database thread.
    QStringList LocksOnceSettled(const QStringList& expected)
    {
        QDeadlineTimer deadline(5000);
        QStringList held = Locks();
        while (held != expected && !deadline.hasExpired()) {
            QThread::msleep(20);
            held = Locks();
        }
        return held;
    }
    static QJsonObject RunAtomic(RpcChannel& c, const QJsonArray& steps, const QString& token)
    {
        return c.call(QStringLiteral("AppServer.RunAtomic"), QJsonArray{steps, token}).resultValue().toObject();
    }
    static QJsonObject Outcome(RpcChannel& c, const QString& token)
    {
        return c.call(QStringLiteral("AppServer.AtomicOutcome"), {token}).resultValue().toObject();
    }
    static QJsonArray InsertColor(int id)
    {
        return QJsonArray{QJsonObject{
            {QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")},
            {QStringLiteral("args"),
             QJsonArray{U(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'لون', 'Colour')").arg(id))}}}};
    }
    int Colors(int id) { return server->Scalar(QStringLiteral("SELECT count(*) FROM LColor WHERE Item_id = ?"), {id}).toInt(); }
};

// A workstation that is gone (its connection closed, killed or not) holds no record: its session's end
// releases the lock rows it wrote last. A row another session restamped since (the same workstation,
// logged in again after a lost connection) is that session's and stays; a lock a failed batch wrote never
// was.
TEST_F(ServerSessionTest, ASessionThatEndsReleasesTheRecordLocksItWroteLast)
{
    auto gone = LoggedIn();
    auto back = LoggedIn();
    auto idle = LoggedIn();
    Take(*gone, QStringLiteral("1001"));
    Take(*gone, QStringLiteral("1002"));
    Take(*back, QStringLiteral("1003"));
    Restamp(*back, QStringLiteral("1002"));
    // Taken inside a batch that fails: rolled back with the batch.
    const QJsonArray failing = QJsonArray{InsertColor(70).at(0),
                                          QJsonObject{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")},
                                                      {QStringLiteral("args"), QJsonArray{U(QStringLiteral(
                                                           "Insert Into OpenedSynchForm (User_Id, FormCategory, Param_data_1) "
                                                           "Values (2, 'Contract', '1004')"))}}},
                                          QJsonObject{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")},
                                                      {QStringLiteral("args"), QJsonArray{U(QStringLiteral("UPDATE NoSuchTable SET a = 1"))}}}};
    EXPECT_EQ(RunAtomic(*gone, failing, QStringLiteral("0123456789abcdef0123")).value(QStringLiteral("failed")).toInt(), 2);
    EXPECT_EQ(Locks(), (QStringList{"1001", "1002", "1003"}));

    idle.reset();
    EXPECT_EQ(LocksOnceSettled({"1001", "1002", "1003"}), (QStringList{"1001", "1002", "1003"}));
    gone.reset();
    EXPECT_EQ(LocksOnceSettled({"1002", "1003"}), (QStringList{"1002", "1003"}));
    back.reset();
    EXPECT_EQ(LocksOnceSettled({}), QStringList());
}

// A batch carrying a token: its answer is kept with its writes. Asked for, the outcome is the committed
// answer, or "not committed", after which the batch never runs (it is refused when it comes late). Sent
// again under its token, a committed batch answers what it answered, writing nothing twice. A batch that
// failed keeps nothing.
TEST_F(ServerSessionTest, ABatchsTokenTellsWhetherItWasCommittedAndKeepsItFromRunningTwice)
{
    auto c = LoggedIn();
    const QString done = QStringLiteral("5f0c2a77a1e04d2c9b6f00aa11bb22cc");
    const QJsonObject reply = RunAtomic(*c, InsertColor(80), done);
    EXPECT_EQ(reply.value(QStringLiteral("failed")).toInt(), -1);
    EXPECT_EQ(Colors(80), 1);
    // Another session (the workstation after its reconnection) asks.
    auto again = LoggedIn();
    QJsonObject o = Outcome(*again, done);
    EXPECT_TRUE(o.value(QStringLiteral("committed")).toBool());
    EXPECT_EQ(o.value(QStringLiteral("reply")).toObject(), reply);
    EXPECT_EQ(RunAtomic(*again, InsertColor(80), done), reply);
    EXPECT_EQ(Colors(80), 1);

    // Asked before it ran: never runs.
    const QString late = QStringLiteral("77e1c0de00000000000000000000abcd");
    o = Outcome(*again, late);
    EXPECT_FALSE(o.value(QStringLiteral("committed")).toBool());
    EXPECT_FALSE(o.contains(QStringLiteral("reply")));
    EXPECT_THROW(RunAtomic(*c, InsertColor(81), late), ERpcError);
    EXPECT_EQ(Colors(81), 0);
    EXPECT_FALSE(Outcome(*again, late).value(QStringLiteral("committed")).toBool());

    // A batch that failed: nothing kept, nothing written; asked, not committed.
    const QString failed = QStringLiteral("aaaabbbbccccdddd0000111122223333");
    QJsonArray steps = InsertColor(82);
    steps.append(QJsonObject{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")},
                             {QStringLiteral("args"), QJsonArray{U(QStringLiteral("UPDATE NoSuchTable SET a = 1"))}}});
    EXPECT_EQ(RunAtomic(*c, steps, failed).value(QStringLiteral("failed")).toInt(), 1);
    EXPECT_FALSE(Outcome(*again, failed).value(QStringLiteral("committed")).toBool());
    EXPECT_EQ(Colors(82), 0);

    // What is not a token is refused before anything runs.
    for (const QString& bad : {QStringLiteral("short"), QStringLiteral("has space in it 0123456789"), QString(200, u'a')}) {
        EXPECT_THROW(RunAtomic(*c, InsertColor(83), bad), ERpcError) << bad.toStdString();
        EXPECT_THROW(Outcome(*c, bad), ERpcError) << bad.toStdString();
    }
    EXPECT_EQ(Colors(83), 0);
}

// A restore puts back a database from before any save kept its outcome: the
// first saves after it keep theirs again, whether the set took the live
// file's place or was copied into the open database (a program beside the
// server holding it open), and a save sent again still answers once.
TEST_F(ServerSessionTest, ASaveAfterARestoreKeepsItsOutcomeAsBefore)
{
    const TDatabaseRunner run = [this](const std::function<void()>& fn) { server->container.RunOnDatabaseThread(fn); };
    QString backup;
    BackupNow(server->dm.Conn, run, &backup);
    ASSERT_FALSE(backup.isEmpty());
    const QString file = server->dm.Conn.FileName();

    struct Case {
        const char* name;
        bool heldBeside;  // another connection keeps the file open across the restore
        int color;
        QString beforeToken, afterToken, askedToken;
    };
    const Case cases[] = {
        {"restored in place or copied", false, 90, QStringLiteral("1111aaaa2222bbbb3333cccc"),
         QStringLiteral("4444dddd5555eeee6666ffff"), QStringLiteral("7777000088881111999922aa")},
        {"copied into the open database", true, 95, QStringLiteral("a1a1a1a1b2b2b2b2c3c3c3c3"),
         QStringLiteral("d4d4d4d4e5e5e5e5f6f6f6f6"), QStringLiteral("0707070718181818292929aa")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ch = LoggedIn();
        ASSERT_EQ(RunAtomic(*ch, InsertColor(c.color), c.beforeToken).value(QStringLiteral("failed")).toInt(), -1);
        {
            SqliteConnection beside;
            if (c.heldBeside)
                beside.open(file, SqliteConnection::OpenMode::ReadOnly, SqliteConnection::Journal::Keep);
            BackUpRestoreSQLServer b(run);
            ASSERT_TRUE(b.RestoreSQLDataBase(InProcessServer::DatabaseName, backup, 1, 1, server->dm.Conn))
                << b.ErrorMessage.toStdString();
            if (c.heldBeside) {
                EXPECT_FALSE(b.Replaced);
            }
        }
        EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'nv_save_outcomes'")).toInt(), 0)
            << "the set was taken before any save kept its outcome";
        EXPECT_EQ(Colors(c.color), 0);

        auto again = LoggedIn();
        // A save sent again after the restore runs (the database knows nothing of it) and keeps its outcome.
        const QJsonObject reply = RunAtomic(*again, InsertColor(c.color + 1), c.afterToken);
        EXPECT_EQ(reply.value(QStringLiteral("failed")).toInt(), -1);
        EXPECT_EQ(RunAtomic(*again, InsertColor(c.color + 1), c.afterToken), reply);
        EXPECT_EQ(Colors(c.color + 1), 1);
        const QJsonObject o = Outcome(*again, c.afterToken);
        EXPECT_TRUE(o.value(QStringLiteral("committed")).toBool());
        EXPECT_EQ(o.value(QStringLiteral("reply")).toObject(), reply);

        // Asked first after a restore: the outcome is kept as "given up", and the save never runs.
        BackUpRestoreSQLServer b(run);
        ASSERT_TRUE(b.RestoreSQLDataBase(InProcessServer::DatabaseName, backup, 1, 1, server->dm.Conn))
            << b.ErrorMessage.toStdString();
        auto third = LoggedIn();
        EXPECT_FALSE(Outcome(*third, c.askedToken).value(QStringLiteral("committed")).toBool());
        EXPECT_THROW(RunAtomic(*third, InsertColor(c.color + 2), c.askedToken), ERpcError);
        EXPECT_EQ(Colors(c.color + 2), 0);
    }
}

// The server's own work on the writer is held to the office's budget as a
// call is: a step of many short statements (a rebuild's) stops once a
// session's save has waited the step's share, between two of its statements;
// nothing of it is kept, the save goes through, and the line for the log
// says what happened. Alone, a step runs on within its own limit.
TEST_F(ServerSessionTest, AStepOfTheServersOwnWorkYieldsToAWaitingSaveAndKeepsNothing)
{
    constexpr qint64 PatienceMs = 300;
    constexpr qint64 BoundMs = 30000;  // the step would run a minute
    server->Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS TestWork (Id INTEGER PRIMARY KEY)"));
    auto session = LoggedIn();
    std::atomic<bool> begun{false};
    TWriterTurn::Outcome outcome;
    QString error;
    auto step = std::async(std::launch::async, [&] {
        server->container.RunOnDatabaseThread([&] {
            SqliteConnection& db = server->dm.Conn.Db();
            TWriterTurn turn(server->container.Context(), db, 60'000, PatienceMs);
            try {
                SqliteTransaction tx(db);
                QElapsedTimer clock;
                clock.start();
                for (int i = 1; clock.elapsed() < 60'000; ++i) {
                    db.execute(QStringLiteral("INSERT INTO TestWork (Id) VALUES (?)"), {i});
                    begun = true;
                }
                tx.commit();
            } catch (const Exception& e) {
                error = e.message();
            }
            outcome = turn.End();
        });
    });
    for (QDeadlineTimer deadline(BoundMs); !begun && !deadline.hasExpired();)
        QThread::msleep(5);
    ASSERT_TRUE(begun.load());
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(TMethodAdminClient(*session).Exec(U(QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1"))));
    EXPECT_LT(waited.elapsed(), BoundMs);
    step.get();
    EXPECT_EQ(outcome.why, SqlCallLimits::Stop::OthersWaited);
    EXPECT_TRUE(error.contains(QLatin1String("other requests waited"))) << error.toStdString();
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM TestWork")).toInt(), 0);
    const QString line = outcome.Said(QStringLiteral("A step of the rebuild"));
    EXPECT_TRUE(line.contains(QLatin1String("another call had waited 0.3 s")) && line.contains(QLatin1String("nothing of it was written")))
        << line.toStdString();

    // Alone it goes on: nobody waits.
    server->container.RunOnDatabaseThread([&] {
        SqliteConnection& db = server->dm.Conn.Db();
        TWriterTurn turn(server->container.Context(), db, 60'000, PatienceMs);
        SqliteTransaction tx(db);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2 * PatienceMs)
            db.execute(QStringLiteral("INSERT INTO TestWork DEFAULT VALUES"));
        tx.commit();
        outcome = turn.End();
    });
    EXPECT_EQ(outcome.why, SqlCallLimits::Stop::None);
    EXPECT_EQ(outcome.committed, 1u);
    EXPECT_TRUE(outcome.Said(QStringLiteral("A step of the rebuild")).isEmpty());
}

} // namespace Server_Session_test
