// The bound of a call on the statements it runs: whatever ends it (its
// deadline, the others' wait for its thread, its client gone), a call made of
// many short statements stops between them as a long statement stops inside,
// its commit is refused, nothing of it is kept, and undoing it runs to its
// end. The server's own work outside any call is never stopped.
#include "SqlCallLimits.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace SqlCallLimitsTest {

class SqlCallLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db.open(dir.filePath(QStringLiteral("test.db")), SqliteConnection::OpenMode::ReadWriteCreate);
        db.execute(QStringLiteral("CREATE TABLE T (Id INTEGER PRIMARY KEY, Name TEXT)"));
    }
    qint64 Rows() { return db.scalar(QStringLiteral("SELECT count(*) FROM T")).toLongLong(); }

    QTemporaryDir dir;
    SqliteConnection db;
};

// Far more than any case takes before its bound (tens of milliseconds), far
// less than the work it is stopped in (inserts without end).
constexpr qint64 BoundMs = 20000;

// Short inserts in one transaction, without end: each case's bound stops
// them between two, with its own text, and the transaction keeps nothing.
TEST_F(SqlCallLimitsTest, ACallOfManyShortStatementsStopsBetweenThemAndKeepsNothing)
{
    std::atomic<qint64> othersWaitingSince{0};
    std::atomic<bool> gone{false};
    const struct {
        const char* name;
        SqlCallLimits::Limits limits;
        // Run once the work has begun (the others begin to wait, the client goes).
        std::function<void()> meanwhile;
        const char* says;
        SqlCallLimits::Stop why;
    } cases[] = {
        {"its deadline", {50, 0, SqlCallLimits::Kind::Query, nullptr, nullptr, 0}, {}, "ran longer", SqlCallLimits::Stop::Deadline},
        {"the writer's limit", {50, 0, SqlCallLimits::Kind::Write, nullptr, nullptr, 0}, {}, "WriteSeconds",
         SqlCallLimits::Stop::Deadline},
        {"another call waited as long as it may",
         {0, 0, SqlCallLimits::Kind::Write, nullptr, &othersWaitingSince, 50},
         [&] { othersWaitingSince = SqlCallLimits::nowMs(); },
         "other requests waited",
         SqlCallLimits::Stop::OthersWaited},
        {"its client has gone", {0, 0, SqlCallLimits::Kind::Query, &gone, nullptr, 0}, [&] { gone = true; },
         "closed the connection", SqlCallLimits::Stop::ClientGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        othersWaitingSince = 0;
        gone = false;
        QString error;
        QElapsedTimer clock;
        clock.start();
        const quint64 stopsBefore = SqlCallLimits::stopCount();
        {
            const SqlCallLimits call(c.limits);
            try {
                SqliteTransaction tx(db);
                for (int i = 1; clock.elapsed() < BoundMs; ++i) {
                    db.execute(QStringLiteral("INSERT INTO T (Id, Name) VALUES (?, 'row')"), {i});
                    if (i == 10 && c.meanwhile)
                        c.meanwhile();
                }
                tx.commit();
            } catch (const SqliteError& e) {
                error = e.message();
            }
            EXPECT_FALSE(db.inTransaction());
        }
        EXPECT_LT(clock.elapsed(), BoundMs);
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
        EXPECT_NE(SqlCallLimits::stopCount(), stopsBefore);
        EXPECT_EQ(SqlCallLimits::lastStop(), c.why);
        EXPECT_EQ(Rows(), 0);
    }
}

// The statements all ran within the bound and the bound passed before the
// commit: the commit is refused and the transaction rolls back, whether
// committed by hand or by a statement outside a transaction. The rollback
// and a RunToEnd scope's work run past the bound; outside every call
// nothing is stopped.
TEST_F(SqlCallLimitsTest, ACommitPastTheBoundIsRefusedAndUndoingRunsToItsEnd)
{
    {
        const SqlCallLimits call(SqlCallLimits::Limits{30, 0, SqlCallLimits::Kind::Write, nullptr, nullptr, 0});
        SqliteTransaction tx(db);
        db.execute(QStringLiteral("INSERT INTO T (Id, Name) VALUES (1, 'before the bound')"));
        QThread::msleep(60);
        EXPECT_THROW(tx.commit(), SqliteError);
        EXPECT_TRUE(tx.isActive());
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(Rows(), 0);
    {
        const SqlCallLimits call(SqlCallLimits::Limits{30, 0, SqlCallLimits::Kind::Write, nullptr, nullptr, 0});
        QThread::msleep(60);
        EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO T (Id, Name) VALUES (2, 'after the bound')")), SqliteError);
        // What undoes a stopped call, and only that, still runs.
        const SqlCallLimits::RunToEnd toEnd;
        db.execute(QStringLiteral("INSERT INTO T (Id, Name) VALUES (3, 'the server notes it')"));
    }
    db.execute(QStringLiteral("INSERT INTO T (Id, Name) VALUES (4, 'the server''s own work')"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT group_concat(Id) FROM T")).toString(), QStringLiteral("3,4"));
}

// A call that begins when the others have waited as long as they may already
// still runs a short turn (else each call would stop before its first
// statement and the next the same way), then stops as they go on waiting.
TEST_F(SqlCallLimitsTest, ACallThatBeginsWhenOthersWaitedLongAlreadyRunsAShortTurn)
{
    std::atomic<qint64> othersWaitingSince{SqlCallLimits::nowMs() - 60000};
    const SqlCallLimits call(SqlCallLimits::Limits{0, 0, SqlCallLimits::Kind::Write, nullptr, &othersWaitingSince, 50});
    EXPECT_NO_THROW(db.execute(QStringLiteral("INSERT INTO T (Id, Name) VALUES (1, 'its first statement')")));
    QThread::msleep(SqlCallLimits::MinTurnMs + 20);
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO T (Id, Name) VALUES (2, 'past its turn')")), SqliteError);
    // Nobody waits any more: it may go on.
    othersWaitingSince = 0;
    EXPECT_NO_THROW(db.execute(QStringLiteral("INSERT INTO T (Id, Name) VALUES (3, 'alone again')")));
}

} // namespace SqlCallLimitsTest
