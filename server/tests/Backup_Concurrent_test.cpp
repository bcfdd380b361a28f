// Backups taken while clients write: one consistent state.

#include "BackupTestSupport.h"

namespace BackupTest {

// Until the writers have written count rows, one of them failed, or a minute passed.
void waitForWrites(const std::atomic<int>& written, const std::atomic<int>& failures, int count)
{
    // The caller is not told which of the three ended the wait. A failed writer shows in the
    // failures count, which the tests check after joining the threads.
    QDeadlineTimer deadline(60000);
    while (written.load() < count && !deadline.hasExpired() && failures.load() == 0)
        QThread::yieldCurrentThread();
}

// The same through the real server: four clients call Exec (a voucher and its
// ledger row in one transaction) while the backup takes its snapshot on the
// database thread.
class BackupThroughServerTest : public ServerTestSupport::ServerTest {
protected:
    void TearDown() override
    {
        // The clock set by the test refers to a variable local to the test body, which is gone by
        // now. It is reset first so that nothing in the base class's teardown can call it.
        SetBackupClock({});
        ServerTest::TearDown();
    }
};

TEST_F(BackupThroughServerTest, ABackupTakenWhileFourClientsCallTheServerIsConsistent)
{
    // Handed to each backup and restore object below, so that work on the server's connection can
    // be run on the server's database thread instead of the test's.
    const TDatabaseRunner run = [this](const std::function<void()>& work) { server->container.RunOnDatabaseThread(work); };
    Tx11AdoConnection& Conn = server->dm.Conn;
    const QString folder = AppPath + QStringLiteral("BackUp/");
    QDir().mkpath(folder);
    QDateTime now;
    // The variable is captured by reference, so assigning to it later moves the clock.
    SetBackupClock([&now] { return now; });
    // The clients only update ledger rows. Without these the UPDATE would change nothing, and the
    // balance check, which goes through the ledger rows, would have nothing to compare.
    for (int w = 1; w <= 4; ++w)
        server->Execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id) VALUES (?, 2014, 3)"), {w});

    // Each month a full set, then a differential: from the pages the server
    // wrote, or, with that record distrusted, every page compared on the
    // database thread while another thread stores the set.
    const struct {
        const char* what;
        int month;
        bool distrust;
    } months[] = {
        {"the record of written pages as the server keeps it", 3, false},
        {"every page compared", 4, true},
    };
    for (const auto& m : months) {
        SCOPED_TRACE(m.what);
        // Declared outside the threads because they use the channels by reference, and because
        // channel 0 is used again after the restores.
        std::vector<std::unique_ptr<RpcInProcessChannel>> channels;
        for (int w = 1; w <= 4; ++w)
            channels.push_back(server->NewChannel());
        // Each round has its own month and so its own file, which is why its first backup is full
        // again.
        now = QDateTime(QDate(2014, m.month, 10), QTime(9, 0));
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> clients;
        for (int w = 1; w <= 4; ++w) {
            // w is copied because the loop changes it while the thread runs. Everything else is
            // shared by reference, so the threads must be joined before this round's variables go.
            clients.emplace_back([&, w] {
                try {
                    TMethodAdminClient client(*channels[w - 1]);
                    TUserSecurityClient security(*channels[w - 1]);
                    if (!security.Login_User(U(AdminUser), U(AdminPassword))) {
                        ++failures;
                        return;
                    }
                    for (int i = 1; !stop.load(); ++i) {
                        // Runs through 1 to 7: i = 6 gives 7, i = 7 gives 1.
                        const int amount = i % 7 + 1;
                        // The amount goes into both statements, so a voucher and its ledger row
                        // change alike. The id is built from month, client and counter: month 3,
                        // client 2, i = 5 gives 32000005. The month keeps the second round's ids
                        // apart from the vouchers that the first round's restore leaves behind.
                        // Month_id stays 3 in both rounds, as those are the ledger rows that
                        // exist.
                        const QString sql = QStringLiteral(
                            "INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id, Credits) VALUES (0, %1, %2, %3); "
                            "UPDATE Cust_ledger SET Trans_credits = Trans_credits + %3 WHERE Cust_id = %2 AND Year_id = 2014 AND Month_id = 3")
                                                .arg(m.month * 10000000 + w * 1000000 + i)
                                                .arg(w)
                                                .arg(amount);
                        if (!client.Exec(U(sql)))
                            ++failures;
                        ++written;
                    }
                } catch (const Exception&) {
                    // An exception leaving a thread's function would end the whole program, so it
                    // is counted here and reported after the join.
                    ++failures;
                }
            });
        }
        auto waitFor = [&](int count) { waitForWrites(written, failures, count); };
        int last = 0;
        waitFor(100);
        BackUpRestoreSQLServer first(run);
        ASSERT_TRUE(first.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn)) << first.ErrorMessage.toStdString();
        EXPECT_EQ(first.LastSet.BackupType, 1);
        // Counted from the writes already made, so the second set has new vouchers to hold.
        waitFor(written.load() + 200);
        if (m.distrust)
            WrittenPages::Distrust(Conn.FileName(), QStringLiteral("the test asks for every page"));
        // The next day in the same month: the set goes into the same file as a differential.
        now = now.addDays(1);
        BackUpRestoreSQLServer second(run);
        ASSERT_TRUE(second.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn)) << second.ErrorMessage.toStdString();
        EXPECT_EQ(second.LastSet.BackupType, 5);
        if (m.distrust) {
            // Shows that the distrusted record really led to the full comparison, and that this
            // round did not just repeat the first one.
            EXPECT_FALSE(second.EveryPageCompared.isEmpty());
        }
        // The clients finish before the restores, so the rows counted below are those of the set
        // and not newer ones.
        stop = true;
        for (std::thread& t : clients)
            t.join();
        ASSERT_EQ(failures.load(), 0);

        int previous = 0;
        for (int position : {1, 2}) {
            SCOPED_TRACE(position);
            BackUpRestoreSQLServer restore(run);
            // The month is padded to two digits, so 3 gives 201403.bak. The type passed has to
            // match the set: 1 for the full one, 5 for the differential.
            ASSERT_TRUE(restore.RestoreSQLDataBase(QStringLiteral("NorvantaDB"),
                                                   folder + QStringLiteral("2014%1.bak").arg(m.month, 2, 10, QLatin1Char('0')),
                                                   position, position == 1 ? 1 : 5, Conn))
                << restore.ErrorMessage.toStdString();
            bool structure = false;
            // The check reads the server's connection, so it runs on the database thread and hands
            // its result back through the captured variable.
            server->container.RunOnDatabaseThread([&] { structure = SchemaCatalogue::instance().checkStructure(Conn.Db()).ok(); });
            EXPECT_TRUE(structure);
            // Counts the ledgers whose total differs from the sum of their vouchers. A snapshot
            // holding only half of an Exec would show up here. The sum over no rows is null, hence
            // the ifnull.
            EXPECT_EQ(server->Scalar(QStringLiteral(
                                         "SELECT count(*) FROM Cust_ledger l WHERE l.Trans_credits <> "
                                         "(SELECT ifnull(sum(Credits), 0) FROM Vouchers v WHERE v.Cust_id = l.Cust_id)"))
                          .toInt(),
                      0)
                << "the ledgers balance";
            const int vouchers = server->Scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt();
            EXPECT_GT(vouchers, previous);
            previous = vouchers;
        }
        // A session goes on being served after the restore.
        TMethodAdminClient client(*channels[0]);
        // This channel logged in before the restores. It must still be served, and must see the
        // vouchers of the set restored last.
        EXPECT_EQ(client.DCount(LP(QStringLiteral("Vouchers")), U(QString())), previous);
        channels.clear();
    }
}

// A backup taken while four clients write is one consistent state: every
// voucher's amount is in its customer's ledger row, in both directions.
TEST_F(BackupTest, ABackupTakenWhileFourClientsWriteIsConsistent)
{
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 1; w <= 4; ++w) {
        writers.emplace_back([&, w] {
            try {
                // Each writer has its own connection, separate from the Conn that the backup is
                // taken through.
                SqliteConnection db;
                db.open(dbFile);
                db.execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id) VALUES (?, 2014, 3)"), {w});
                for (int i = 1; !stop.load(); ++i) {
                    // Stop is looked at only between transactions, so a writer ends with its
                    // voucher and ledger row both committed. Ids do not meet between writers:
                    // writer 2 with i = 5 writes 2000005.
                    SqliteTransaction tx(db);
                    db.execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id, Credits, Remarks) "
                                              "VALUES (0, ?, ?, ?, ?)"),
                               {w * 1000000 + i, w, i % 7 + 1, QString(90, QLatin1Char('r'))});
                    db.execute(QStringLiteral("UPDATE Cust_ledger SET Trans_credits = Trans_credits + ? "
                                              "WHERE Cust_id = ? AND Year_id = 2014 AND Month_id = 3"),
                               {i % 7 + 1, w});
                    tx.commit();
                    ++written;
                }
            } catch (const Exception& e) {
                ADD_FAILURE() << "writer " << w << ": " << e.what();
                ++failures;
            }
        });
    }
    auto waitFor = [&](int count) { waitForWrites(written, failures, count); };
    waitFor(200);
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    // Read after the backup has returned, so the 400 further writes are all newer than the first
    // set.
    const int afterFirst = written.load();
    waitFor(afterFirst + 400);
    setToday(2014, 3, 11);
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    stop = true;
    // Joining also ends the writers' connections. restore() expects the restored file to take the
    // database's place, which another open connection would prevent.
    for (std::thread& t : writers)
        t.join();
    ASSERT_EQ(failures.load(), 0);

    const QString file = monthFile(2014, 3);
    // Starts below zero, so the first set only supplies the number that the second one has to
    // exceed.
    int previous = -1;
    for (int position : {1, 2}) {
        SCOPED_TRACE(position);
        ASSERT_TRUE(restore(file, position)) << lastError.toStdString();
        EXPECT_TRUE(SchemaCatalogue::instance().checkStructure(Conn.Db()).ok());
        EXPECT_EQ(Conn.Db().scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        const SqlResult unbalanced = Conn.Db().query(QStringLiteral(
            "SELECT l.Cust_id, l.Trans_credits, (SELECT ifnull(sum(Credits), 0) FROM Vouchers v WHERE v.Cust_id = l.Cust_id) "
            "FROM Cust_ledger l WHERE l.Trans_credits <> (SELECT ifnull(sum(Credits), 0) FROM Vouchers v WHERE v.Cust_id = l.Cust_id)"));
        EXPECT_TRUE(unbalanced.isEmpty()) << unbalanced.rows.size() << " ledgers do not balance";
        const int vouchers = Conn.Db().scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt();
        EXPECT_GT(vouchers, previous) << "the later set holds more vouchers";
        previous = vouchers;
    }
}

} // namespace BackupTest
