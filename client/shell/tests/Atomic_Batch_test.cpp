// A document's save as one atomic batch (AppServer.RunAtomic) over TCP, as
// the workstation sends it: all of it is written, or nothing.

#include "MoneyTestSupport.h"
#include "Losing_Channel.h"

#include "Atomic_Batch.h"
#include "ClientDataSet.h"
#include "Errors.h"
#include "Remote_Provider.h"
#include "RpcChannel.h"
#include "RpcNetworkThread.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <QJsonObject>

#include <utility>


using MoneyTestSupport::MoneyTest;

// Runs batches through a real TCP connection to the test's own server, while set-up and checks go
// straight to the database through server and Query. A check therefore sees what was stored,
// whatever the connection did.
class AtomicBatchTest : public MoneyTest {
protected:
    // The base class comes first because it provides the server. Customer 4 and vehicle 7 are the
    // rows the documents below change. The port is asked of the running network thread, so net has
    // to exist before tcp is created.
    void SetUp() override
    {
        MoneyTest::SetUp();
        AddCustomer(4);
        server->Execute(QStringLiteral("INSERT INTO Vehicles (Item_id, Plate_id, Status_id, Contract_id) VALUES (7, 'P-7', 1, 0)"));
        RpcNetworkThread::Options options;
        options.http = false;
        net = std::make_unique<RpcNetworkThread>(server->container.Server(), options);
        RpcConnectionParams p;
        p.hostName = QStringLiteral("127.0.0.1");
        p.port = net->tcpPort();
        tcp = RpcChannel::create(p);
    }
    // Undone in reverse order: the channel before the thread it talks to, and the thread before
    // the server whose object it was given.
    void TearDown() override
    {
        tcp.reset();
        net.reset();
        MoneyTest::TearDown();
    }
    // Kept out of SetUp because one test needs the time before login. A failed ASSERT in a helper
    // leaves the helper, not the test that called it.
    void LoginTcp()
    {
        ASSERT_TRUE(TUserSecurityClient(*tcp).Login_User(U(AdminUser), U(AdminPassword)));
    }

    // Every row of every table, in key order: what "as before" compares.
    QString DatabaseText()
    {
        // The tables are read from sqlite_master, so a new table is compared without a change
        // here. SQLite's own tables are left out.
        QStringList out;
        const SqlResult tables = Query(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
        for (const QVariantList& t : tables.rows) {
            // Without a fixed order two equal databases could give different texts. Sorting by
            // rowid needs tables that have one.
            const SqlResult rows = Query(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(t[0].toString()));
            for (const QVariantList& row : rows.rows) {
                QStringList cells;
                // A null is written out as a word, so that a null turned into an empty string
                // counts as a difference.
                for (const QVariant& v : row)
                    cells << (v.isNull() ? QStringLiteral("null") : v.toString());
                out << t[0].toString() + QLatin1Char(':') + cells.join(QLatin1Char('|'));
            }
        }
        return out.join(QLatin1Char('\n'));
    }

    // The first steps of a check-in-like document: the cash check, a voucher
    // row (which the server posts on both ledgers) and the vehicle.
    void AddDocument(TAtomicBatch& b)
    {
        // Fills steps 0 to 2, so a step the caller adds next has index 3. The voucher credits
        // customer 4 with 50 in March 2024, and the server's posting puts 50 on the debit side of
        // the cash ledger.
        b.Add(TMethodAdminClient::ValidateCashLedgerCall(AdminUserId, 20240305, Currency(50), 0, Currency(), 0, false));
        b.Add(TMethodAdminClient::ExecCall(U(QStringLiteral(
            "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method, User_id, "
            "Deleted) VALUES (0, 900, 20240305, 4, 0, 50, 0, 2, 0)"))));
        b.Add(TMethodAdminClient::ExecCall(U(QStringLiteral("UPDATE Vehicles SET Status_id = 2, Contract_id = 33 WHERE Item_id = 7"))));
    }

    // Builds the insert by hand as a delta with one change. With id 4 it repeats the key of the
    // customer from SetUp, which the database refuses.
    static RpcCall InsertCustomerCall(int id)
    {
        const QJsonObject row{{QStringLiteral("Item_id"), id},
                              {QStringLiteral("Name_a"), QStringLiteral("ع")},
                              {QStringLiteral("Name_e"), QStringLiteral("C")},
                              {QStringLiteral("ID_type"), 1},
                              {QStringLiteral("ID_number"), QStringLiteral("X-%1").arg(id)}};
        const QJsonObject delta{
            {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("op"), QStringLiteral("insert")},
                                                               {QStringLiteral("new"), row}}}}};
        return RpcCall{QStringLiteral("AppServer.ApplyUpdates"), {QStringLiteral("Cust"), delta, 0}};
    }

    // Members are destroyed in reverse order, so declaring net before tcp lets the channel go
    // first even without TearDown.
    std::unique_ptr<RpcNetworkThread> net;
    std::unique_ptr<RpcChannel> tcp;
};

// One way for a batch to fail at its end. A step may fail by raising or by answering False, and
// the two reach the caller differently, so each case says which it expects.
struct FailingLastStep {
    const char* name;
    const char* trigger;  // makes the last step fail, nullptr: none
    RpcCall last;
    const char* raises;  // the class Run raises, nullptr: answers False
};

TEST_F(AtomicBatchTest, ABatchWhoseLastStepFailsLeavesTheDatabaseAsItWas)
{
    LoginTcp();
    // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so the
    // earlier steps still have to be rolled back. The second trigger fires for month 4 alone: the
    // document's March posting passes and the April posting of the last step fails.
    const char* failInsert =
        "CREATE TRIGGER injected BEFORE INSERT ON Damages BEGIN SELECT RAISE(ABORT, 'injected failure'); END";
    // RAISE(ROLLBACK) ends the whole transaction, not only the statement.
    const char* failLedgerRollingBack =
        "CREATE TRIGGER injected BEFORE INSERT ON Cust_ledger WHEN NEW.Month_id = 4 BEGIN SELECT RAISE(ROLLBACK, 'injected rollback'); END";
    // Date 0 cannot be converted, so that posting raises. The cash check is asked for 100000
    // twice: with false as its last argument it answers False, with true it raises EAbort.
    const FailingLastStep cases[] = {
        {"a posting answers False", nullptr,
         TMethodAdminClient::UpdateCustLedgerCall(Currency(4), 0, Currency(1), Currency()), "EConvertError"},
        {"Exec answers False", nullptr, TMethodAdminClient::ExecCall(U(QStringLiteral("UPDATE NoSuchTable SET a = 1"))),
         nullptr},
        {"the cash check refuses", nullptr,
         TMethodAdminClient::ValidateCashLedgerCall(AdminUserId, 20240305, Currency(100000), 0, Currency(), 1, false),
         nullptr},
        {"the cash check refuses with its text", nullptr,
         TMethodAdminClient::ValidateCashLedgerCall(AdminUserId, 20240305, Currency(100000), 0, Currency(), 1, true),
         "EAbort"},
        {"a row the database refuses", nullptr, InsertCustomerCall(4), "EDatabaseError"},
        {"a trigger refuses a write", failInsert,
         TMethodAdminClient::ExecCall(U(QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id) VALUES (33, 1, 7)"))), nullptr},
        {"a failure ends the transaction", failLedgerRollingBack,
         TMethodAdminClient::UpdateCustLedgerCall(Currency(4), 20240410, Currency(5), Currency()), nullptr},
    };
    for (const FailingLastStep& c : cases) {
        SCOPED_TRACE(c.name);
        // Created directly on the server before the snapshot, outside the batch, so a rollback
        // does not remove it.
        if (c.trigger)
            server->Execute(QString::fromLatin1(c.trigger));
        const QString before = DatabaseText();
        TAtomicBatch b(*tcp);
        AddDocument(b);
        const int last = b.Add(c.last);
        if (c.raises) {
            // The class name is compared as text, which lets the table name the expected class and
            // does not accept a derived one. ADD_FAILURE is reached when Run returns without
            // raising.
            try {
                b.Run();
                ADD_FAILURE() << "did not raise";
            } catch (const Exception& e) {
                EXPECT_EQ(e.className(), QLatin1String(c.raises)) << e.message().toStdString();
            }
        } else {
            EXPECT_FALSE(b.Run());
        }
        // The failing step must be known both after an exception and after a False answer.
        EXPECT_EQ(b.FailedStep(), last);
        // Compares the whole database, so the voucher, the vehicle and the ledger rows the server
        // posted for the voucher must all be gone.
        EXPECT_EQ(DatabaseText(), before);
        // The next case must not meet this trigger. IF EXISTS covers the cases that made none.
        server->Execute(QStringLiteral("DROP TRIGGER IF EXISTS injected"));
    }
    // The session goes on: the same document without the failing step commits.
    TAtomicBatch b(*tcp);
    // Run on the same connection after seven failed batches. The ledgers then show 50 once;
    // anything left by a failed batch would add to it.
    AddDocument(b);
    ASSERT_TRUE(b.Run());
    EXPECT_EQ(b.FailedStep(), -1);
    EXPECT_EQ(Ledger(4), QStringLiteral("202403 S 0/0 T 0/50 E 0/50"));
    EXPECT_EQ(CashLedger(), QStringLiteral("202403 S 0/0 T 50/0 E 50/0"));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Contract_id FROM Vehicles WHERE Item_id = 7")).toInt(), 33);
}

// Two postings in different months, followed by a step that reads, show that the steps share one
// transaction and that each keeps its own answer.
TEST_F(AtomicBatchTest, ABatchOfTwoPostingsCommitsBothAndAnswersEachStep)
{
    LoginTcp();
    TAtomicBatch b(*tcp);
    b.Add(TMethodAdminClient::UpdateCustLedgerCall(Currency(4), 20240305, Currency(80), Currency()));
    b.Add(TMethodAdminClient::UpdateCustLedgerCall(Currency(4), 20240410, Currency(), Currency(30)));
    // Reads the customer's balance while the batch is still running: 80 debit less 30 credit gives
    // the 50 expected below.
    b.Add(RpcCall{QStringLiteral("TMethodAdmin.DLookup"),
                  {LP(QStringLiteral("Customers")), LP(QStringLiteral("Debits")), U(QStringLiteral("Item_id = 4"))}});
    ASSERT_TRUE(b.Run());
    EXPECT_TRUE(b.Result(0).resultValue().toBool());
    EXPECT_TRUE(b.Result(1).resultValue().toBool());
    // A later step sees what the earlier ones wrote.
    EXPECT_EQ(b.Result(2).resultValue().toString(), QStringLiteral("50"));
    // March ends at 80/0, April starts from that, moves 0/30 and ends at 50/0.
    EXPECT_EQ(Ledger(4), QStringLiteral("202403 S 0/0 T 80/0 E 80/0; 202404 S 80/0 T 0/30 E 50/0"));
}

TEST_F(AtomicBatchTest, WhatCannotRunInABatchIsRefusedBeforeAnyStepRuns)
{
    // Taken before the login and compared after it too, so the test also relies on a login writing
    // no row.
    const QString before = DatabaseText();
    // Before login the batch itself is refused.
    TAtomicBatch early(*tcp);
    early.Add(TMethodAdminClient::UpdateCustLedgerCall(Currency(4), 20240305, Currency(80), Currency()));
    EXPECT_THROW(early.Run(), ENotAuthenticated);
    LoginTcp();
    // Calls that must not run as a step: a login, a batch inside a batch, a change of a provider's
    // SQL, a document method, an unknown name and an empty one. The inner QJsonValue makes the
    // empty array an argument of its own instead of a copy of the outer list.
    const RpcCall refused[] = {
        {QStringLiteral("TUserSecurity.Login_User"), {U(AdminUser), U(AdminPassword)}},
        {QStringLiteral("AppServer.RunAtomic"), QJsonArray{QJsonValue(QJsonArray())}},
        {QStringLiteral("TMethodAdmin.SetProviderSQL"), {QStringLiteral("Cust"), QStringLiteral("x"), QString()}},
        {QStringLiteral("TMethodAdmin.DocDelete"), {}},
        {QStringLiteral("TMethodAdmin.NoSuchMethod"), {}},
        {QString(), {}},
    };
    for (const RpcCall& c : refused) {
        SCOPED_TRACE(c.method.toStdString());
        TAtomicBatch b(*tcp);
        // A posting that would succeed goes first: had it run and stayed, the text compared below
        // would differ.
        b.Add(TMethodAdminClient::UpdateCustLedgerCall(Currency(4), 20240305, Currency(80), Currency()));
        b.Add(c);
        EXPECT_THROW(b.Run(), ERpcError);
        EXPECT_EQ(DatabaseText(), before);
    }
    // A step that is not an object of a call and its arguments.
    const auto batchOf = [](const QJsonValue& step) {
        // Appending nests the arrays for certain, giving [[step]]: one argument, which is the list
        // of steps. Braces around an array could copy it instead.
        QJsonArray args;
        args.append(QJsonArray{step});
        return args;
    };
    // Sent as a raw call because TAtomicBatch builds well-formed steps itself. The first step is a
    // number, the second has a text where the argument array belongs.
    EXPECT_THROW(tcp->call(QStringLiteral("AppServer.RunAtomic"), batchOf(42)), ERpcError);
    EXPECT_THROW(tcp->call(QStringLiteral("AppServer.RunAtomic"),
                           batchOf(QJsonObject{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")},
                                               {QStringLiteral("args"), QStringLiteral("x")}})),
                 ERpcError);
    EXPECT_EQ(DatabaseText(), before);
    // An empty batch makes no round trip and succeeds.
    EXPECT_TRUE(TAtomicBatch(*tcp).Run());
}

// Two workstations build their saves at the same moment; each batch takes
// its voucher's number when it runs, so neither refuses the other, and the
// later steps (a row's key, a statement's text) carry the number taken.
TEST_F(AtomicBatchTest, NumbersTakenInsideTheBatchNeverCollide)
{
    LoginTcp();
    // TakeNumber returns a text that stands for the number until the batch runs. The same text
    // goes into the row's key and into the statement, and both must end up with the number the
    // server took.
    const auto save = [this](TAtomicBatch& b, int credits) {
        const QString id = b.TakeNumber(QStringLiteral("Voucher_id"), QStringLiteral("Vouchers"),
                                        QStringLiteral("Voucher_id"), QStringLiteral("Voucher_type=0"));
        const QJsonObject row{{QStringLiteral("Voucher_type"), 0}, {QStringLiteral("Voucher_id"), id},
                              {QStringLiteral("Voucher_date"), 20240305}, {QStringLiteral("Cust_id"), 4},
                              {QStringLiteral("Credits"), QString::number(credits)}, {QStringLiteral("Debits"), QStringLiteral("0")},
                              {QStringLiteral("Pay_method"), 0}, {QStringLiteral("Deleted"), false}};
        b.Add(RpcCall{QStringLiteral("AppServer.ApplyUpdates"),
                      {QStringLiteral("Vouchers"),
                       QJsonObject{{QStringLiteral("changes"),
                                    QJsonArray{QJsonObject{{QStringLiteral("op"), QStringLiteral("insert")},
                                                           {QStringLiteral("new"), row}}}}},
                       0}});
        // The number is used twice here, inside a quoted text and as a bare value. For voucher 1
        // this becomes Remarks = 'سند رقم 1' with Voucher_id = 1.
        b.Add(TMethodAdminClient::ExecCall(
            U(QStringLiteral("UPDATE Vouchers SET Remarks = 'سند رقم ") + id + QStringLiteral("' WHERE Voucher_type = 0 AND Voucher_id = ") + id)));
    };
    // The provider needs its SQL before a batch can apply rows through it, so this is sent ahead
    // as a call of its own.
    ASSERT_TRUE(TMethodAdminClient(*tcp).SetProviderSQLEncr(LP(QStringLiteral("Vouchers")),
                                                            U(QStringLiteral("Select * From Vouchers")), QString()));
    // Both batches are complete before either runs. Numbers taken while building would both be 1;
    // taken while running they are 1 and 2.
    TAtomicBatch first(*tcp), second(*tcp);
    save(first, 10);
    save(second, 20);
    ASSERT_TRUE(first.Run());
    ASSERT_TRUE(second.Run());
    EXPECT_EQ(first.Number(QStringLiteral("Voucher_id")), 1);
    EXPECT_EQ(second.Number(QStringLiteral("Voucher_id")), 2);
    // The inner query sorts the rows so that the joined text has a fixed order. Each part shows
    // the key, the amount and the number inside the remark.
    EXPECT_EQ(Query(QStringLiteral("SELECT group_concat(Voucher_id || ':' || Credits || ':' || Remarks, ', ') FROM "
                                   "(SELECT * FROM Vouchers ORDER BY Voucher_id)"))
                  .rows[0][0]
                  .toString(),
              QStringLiteral("1:10.0:سند رقم 1, 2:20.0:سند رقم 2"));
    // The credits of both vouchers, 10 and 20, are posted.
    EXPECT_EQ(Ledger(4), QStringLiteral("202403 S 0/0 T 0/30 E 0/30"));

    // A failed batch took nothing: the next one takes the same number.
    TAtomicBatch failing(*tcp);
    // The number is taken and the voucher inserted before the last statement fails, so the
    // rollback has to give both back. Number then answers -1, and the third batch gets 3, not 4.
    save(failing, 5);
    failing.Add(TMethodAdminClient::ExecCall(U(QStringLiteral("UPDATE NoSuchTable SET a = 1"))));
    EXPECT_FALSE(failing.Run());
    EXPECT_EQ(failing.Number(QStringLiteral("Voucher_id")), -1);
    TAtomicBatch third(*tcp);
    save(third, 5);
    ASSERT_TRUE(third.Run());
    EXPECT_EQ(third.Number(QStringLiteral("Voucher_id")), 3);

    // Only Get_Next_ID names a number, and each name once.
    const auto batchOf = [](const QJsonArray& steps) {
        QJsonArray args;
        args.append(steps);
        return args;
    };
    // A valid step that the variants below are copied from, so each batch breaks one rule: a name
    // on DMax, the same name used twice, and a name containing a space.
    const QJsonObject next{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Get_Next_ID")},
                           {QStringLiteral("args"), QJsonArray{LP(QStringLiteral("Vouchers")), LP(QStringLiteral("Voucher_id")), LP(QString())}},
                           {QStringLiteral("as"), QStringLiteral("N")}};
    QJsonObject dlookup = next;
    dlookup.insert(QStringLiteral("call"), QStringLiteral("TMethodAdmin.DMax"));
    QJsonObject badName = next;
    badName.insert(QStringLiteral("as"), QStringLiteral("no name"));
    for (const QJsonArray& steps : {QJsonArray{dlookup}, QJsonArray{next, next}, QJsonArray{badName}})
        EXPECT_THROW(tcp->call(QStringLiteral("AppServer.RunAtomic"), batchOf(steps)), ERpcError);
}

namespace Atomic_Batch_test {
using LosingChannel = BatchTestSupport::LosingChannel;
}  // namespace Atomic_Batch_test

// A voucher's save whose answer the connection lost is found out, never guessed: at once when the
// connection is back at once, otherwise at the next save of the same voucher, which then takes the answer
// the server kept (its number) or sends the voucher; either way it is stored once. Meanwhile the voucher
// is back in insert state with what was typed. A voucher found stored while typed on since is refused.
TEST_F(AtomicBatchTest, ASaveWhoseAnswerWasLostIsFoundOutAndStoredOnce)
{
    using Atomic_Batch_test::LosingChannel;
    LoginTcp();
    ASSERT_TRUE(TMethodAdminClient(*tcp).SetProviderSQLEncr(LP(QStringLiteral("Vouchers")),
                                                            U(QStringLiteral("Select * From Vouchers")), QString()));
    // The dataset and the batches use this channel, which can drop an answer or stay away. The
    // checks query the database directly and are not affected.
    LosingChannel channel(*tcp);
    ClientDataSet ds;
    ds.setProvider(std::make_shared<RemoteDataSetProvider>(channel, QStringLiteral("Vouchers")));
    ds.open();
    // Appends a row when the dataset is browsing; a row still in insert state is filled in place.
    // The key is -1 until the server's number is known, and post() hands the row to the pending
    // changes that the batch sends.
    const auto type = [&](int credits) {
        if (ds.state() == DataSetState::Browse)
            ds.append();
        const QList<std::pair<const char*, QVariant>> values = {
            {"Voucher_type", 0}, {"Voucher_id", -1}, {"Voucher_date", 20240305}, {"Cust_id", 4},
            {"Credits", QVariant::fromValue(Currency(credits))}, {"Debits", QVariant::fromValue(Currency())},
            {"Pay_method", 0}, {"Deleted", false}};
        for (const auto& [name, value] : values)
            ds.fieldByName(QString::fromLatin1(name))->setValue(value);
        ds.post();
    };
    const auto batchOf = [&](TAtomicBatch& b, int credits) {
        b.TakeNumber(QStringLiteral("Voucher_id"), QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"),
                     QStringLiteral("Voucher_type=0"));
        // The pair ties a field of the row to a number taken in this batch; here both have the
        // same name.
        b.ApplyUpdates(ds, {{QStringLiteral("Voucher_id"), QStringLiteral("Voucher_id")}});
        Q_UNUSED(credits);  // the row carries it; the server posts it
    };
    // Finds a voucher by its amount, which works because each case types a different one.
    const auto stored = [&](int credits) {
        return Query(QStringLiteral("SELECT Voucher_id FROM Vouchers WHERE Credits = %1").arg(credits)).rows;
    };
    // Crosses the two moments of loss, after and before the server ran the batch, with a
    // connection that returns at once or stays away.
    const struct {
        const char* what;
        LosingChannel::Lose lose;
        bool away;  // the connection is not back at once
    } cases[] = {
        {"lost after the server ran it, back at once", LosingChannel::Lose::AfterRun, false},
        {"lost before it reached the server, back at once", LosingChannel::Lose::BeforeRun, false},
        {"lost after the server ran it, found out at the next save", LosingChannel::Lose::AfterRun, true},
        {"lost before it reached the server, found out at the next save", LosingChannel::Lose::BeforeRun, true},
    };
    int credits = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases use 11, 12, 13 and 14, so a voucher stored twice or not at all shows up under
        // its own amount.
        ++credits;
        type(credits);
        channel.lose = c.lose;
        channel.awayAfterLoss = c.away;
        TAtomicBatch first(channel);
        batchOf(first, credits);
        int number = -1;
        if (!c.away) {
            // With the connection back at once, Run settles the matter itself and the caller sees
            // an ordinary success, whether or not the server had run the batch.
            ASSERT_TRUE(first.Run());
            number = first.Number(QStringLiteral("Voucher_id"));
        } else {
            // Run can say neither yes nor no here, so it raises. The count belongs to the class
            // and not to the batch object, which is how a later batch can settle the doubt left by
            // this one.
            EXPECT_THROW(first.Run(), ERpcOutcomeUnknownError);
            EXPECT_TRUE(first.ConnectionLost());
            EXPECT_EQ(TAtomicBatch::InDoubtCount(), 1);
            // The typing is back in the window, nothing shown as saved.
            EXPECT_EQ(ds.state(), DataSetState::Insert);
            EXPECT_EQ(ds.fieldByName(QStringLiteral("Credits"))->asCurrency(), Currency(credits));
            // The server is back; Save again.
            channel.away = false;
            // The row went back to insert state, so it must be posted again before a new batch can
            // pick it up.
            ds.post();
            TAtomicBatch again(channel);
            batchOf(again, credits);
            // The new batch succeeds in both cases: either the server had stored the voucher and
            // its answer is taken over, or the voucher is sent now.
            ASSERT_TRUE(again.Run());
            number = again.Number(QStringLiteral("Voucher_id"));
            EXPECT_EQ(TAtomicBatch::InDoubtCount(), 0);
        }
        const QList<QVariantList> rows = stored(credits);
        // An ASSERT, because the next line reads the first row. The stored key must also be the
        // number the client was told.
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0].toInt(), number);
        // Nothing may stay pending, or the next save would send this voucher once more.
        EXPECT_EQ(ds.changeCount(), 0);
    }
    EXPECT_EQ(Ledger(4), QStringLiteral("202403 S 0/0 T 0/50 E 0/50"));  // 11 + 12 + 13 + 14, each once

    // Stored while the answer was lost, and typed on since: refused, the first stays the only one.
    type(30);
    channel.lose = LosingChannel::Lose::AfterRun;
    channel.awayAfterLoss = true;
    TAtomicBatch lost(channel);
    batchOf(lost, 30);
    EXPECT_THROW(lost.Run(), ERpcOutcomeUnknownError);
    channel.away = false;
    // The row is still in insert state, so it can be changed without edit(). It now differs from
    // the voucher the server stored with 30.
    ds.fieldByName(QStringLiteral("Credits"))->setAsCurrency(Currency(31));
    ds.post();
    TAtomicBatch changed(channel);
    batchOf(changed, 31);
    // Another exception class is not caught here and fails the test. The message is checked
    // because the user has to learn that the first voucher is stored.
    try {
        changed.Run();
        ADD_FAILURE() << "the changed typing was stored under a saved voucher";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("reached the server and is stored"))) << e.message().toStdString();
    }
    // The voucher of 30 stays the one stored row and 31 is nowhere in the database, while the
    // changed typing remains open in the dataset.
    EXPECT_EQ(stored(30).size(), 1);
    EXPECT_TRUE(stored(31).isEmpty());
    EXPECT_EQ(ds.state(), DataSetState::Insert);
}
