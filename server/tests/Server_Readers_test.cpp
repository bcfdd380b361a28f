// The read-only calls on reader threads: which methods may run there, what a
// reader connection sees and refuses, and that a read after a write sees it,
// from the same session and from another.

#include "InProcessServer.h"

#include "DataPacket.h"
#include "Delta.h"
#include "RpcDispatcher.h"
#include "RpcNetworkThread.h"
#include "Remote_Provider.h"
#include "Server_Session.h"
#include "ServerTestSupport.h"
#include "T11_AdoDB.h"

#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

using ServerTestSupport::DatabaseTest;
using ServerTestSupport::ServerTest;

namespace Server_Readers_test {

class ReaderConnectionTest : public DatabaseTest {};

// A reader connection reads what the main one committed (its caches follow
// the change stamp), rounds money as the main one does, refuses every write,
// and follows the main connection when it closes and opens again.
TEST_F(ReaderConnectionTest, SeesWhatTheMainOneCommittedRefusesWritesAndFollowsItsOpenAndClose)
{
    Conn.Db().execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Credits, Debits, Deleted) "
                                     "VALUES (0, 1, 10.123456, 0, 0)"));
    Conn.Db().execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (5, 1, 'U', 3)"));
    Tx11AdoConnection reader;
    reader.FollowAsReader(Conn);
    ASSERT_TRUE(reader.Connected());
    EXPECT_TRUE(reader.IsReader());
    const QString credits = LookupText(Conn.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QString()));
    EXPECT_EQ(LookupText(reader.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QString())), credits);
    EXPECT_EQ(reader.UserFeatures(5), 3);

    for (int round = 1; round <= 3; ++round) {
        Conn.Db().execute(QStringLiteral("UPDATE Vouchers SET Debits = ?"), {round});
        Conn.Db().execute(QStringLiteral("UPDATE secUsers SET Features = ? WHERE User_id = 5"), {round * 8});
        reader.FollowAsReader(Conn);
        EXPECT_EQ(LookupText(reader.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Debits"), QString())),
                  QString::number(round));
        EXPECT_EQ(reader.UserFeatures(5), round * 8);
    }

    // Writes are refused, through the client's path and the server's own.
    EXPECT_FALSE(reader.Exec(QStringLiteral("UPDATE Vouchers SET Debits = 99")));
    EXPECT_THROW(reader.Db().execute(QStringLiteral("UPDATE Vouchers SET Debits = 99")), EDatabaseError);
    EXPECT_THROW(reader.Db().execute(QStringLiteral("CREATE TEMP TABLE Scratch (a)")), EDatabaseError);
    EXPECT_THROW(reader.SaveSetting(40, QStringLiteral("X"), 1), EDatabaseError);
    EXPECT_EQ(LookupText(Conn.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Debits"), QString())), QStringLiteral("3"));

    Conn.Close();
    reader.FollowAsReader(Conn);
    EXPECT_FALSE(reader.Connected());
    EXPECT_FALSE(reader.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Debits"), QString()).isValid());
    Conn.Open();
    reader.FollowAsReader(Conn);
    EXPECT_TRUE(reader.Connected());
    EXPECT_EQ(LookupText(reader.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Debits"), QString())), QStringLiteral("3"));
}

class ServerReadersTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        Login();
        // Where a read-only call runs, and on which connection.
        server->container.Server().registerMethod(QStringLiteral("Test.Where"), [this](RpcSession&, const RpcValues&) {
            Tx11AdoConnection& c = server->container.Context().CallConnection();
            return RpcResult(QJsonValue(QJsonArray{RpcDispatcher::isReaderThread(), c.IsReader()}));
        }, RpcDispatcher::LoginRequired, RpcDispatcher::ReadOnly);
    }
    QString Lookup(TMethodAdminClient& client, int key)
    {
        return client.DLookup(LP(QStringLiteral("LColor")), LP(QStringLiteral("Name_e")), U(QStringLiteral("Item_id = %1").arg(key)));
    }
};

// Exactly these run on readers (and the restore stamp, which reads what the
// server holds in memory); every other method (every write, every call
// that may write, AppServer.RunAtomic, ApplyUpdates and the provider methods
// other than a list's text and its fetch, the security methods) stays on the
// writer. A method marked by mistake shows here.
TEST_F(ServerReadersTest, OnlyTheLookupsTheClockTheSessionsOwnTextsAndTheFetchesAreReadOnly)
{
    const RpcDispatcher& d = server->container.Server();
    QStringList readOnly;
    for (const QString& name : d.methodNames())
        if (d.isReadOnly(name) && !name.startsWith(QLatin1String("Test.")))
            readOnly << name;
    EXPECT_EQ(readOnly, QStringList({
        QStringLiteral("AppServer.GetRecords"), QStringLiteral("TMethodAdmin.DCount"), QStringLiteral("TMethodAdmin.DLookup"),
        QStringLiteral("TMethodAdmin.DMax"), QStringLiteral("TMethodAdmin.DMin"), QStringLiteral("TMethodAdmin.DSum"),
        QStringLiteral("TMethodAdmin.ErrorMessage"), QStringLiteral("TMethodAdmin.ErrorMessageCode"),
        QStringLiteral("TMethodAdmin.GetCurrentSQLServerDateTime"), QStringLiteral("TMethodAdmin.GetRestoreStamp"), QStringLiteral("TMethodAdmin.GetServerDateAndTime"),
        QStringLiteral("TMethodAdmin.GetServerDateAndTimeS"), QStringLiteral("TMethodAdmin.GetVersion"),
        QStringLiteral("TMethodAdmin.SetProviderSQLEncr"),
    }));
    EXPECT_GT(d.readerCount(), 0);
}

// A lookup right after a write sees it, asked by the session that wrote and
// by another; the lookups ran on a reader's connection.
TEST_F(ServerReadersTest, AReadAfterAWriteSeesItOnTheSameSessionAndOnAnother)
{
    auto otherChannel = server->NewChannel();
    TUserSecurityClient(*otherChannel).Login_User(U(AdminUser), U(AdminPassword));
    TMethodAdminClient other(*otherChannel);
    EXPECT_EQ(channel->call(QStringLiteral("Test.Where")).resultValue().toArray(), QJsonArray({true, true}));

    for (int k = 1; k <= 20; ++k) {
        ASSERT_TRUE(admin->Exec(U(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'a', 'C%1')").arg(k))));
        EXPECT_EQ(Lookup(*admin, k), QStringLiteral("C%1").arg(k));
        EXPECT_EQ(Lookup(other, k), QStringLiteral("C%1").arg(k));
        ASSERT_TRUE(other.Exec(U(QStringLiteral("UPDATE LColor SET Name_e = 'D%1' WHERE Item_id = %1").arg(k))));
        EXPECT_EQ(Lookup(*admin, k), QStringLiteral("D%1").arg(k));
        EXPECT_EQ(admin->DCount(LP(QStringLiteral("LColor")), U(QStringLiteral("Name_e LIKE 'D%'"))), k);
    }
}

// A batch runs on the writer, in its transaction: a lookup among its steps
// sees the row an earlier step wrote and nobody has seen committed yet; a
// rolled-back batch leaves nothing a reader could see.
TEST_F(ServerReadersTest, ALookupInsideABatchRunsOnTheWriterAndSeesTheBatchsOwnWrite)
{
    auto step = [](const char* call, QJsonArray args) {
        return QJsonValue(QJsonObject{{QStringLiteral("call"), QString::fromLatin1(call)}, {QStringLiteral("args"), args}});
    };
    const QJsonArray batch{
        step("TMethodAdmin.Exec", {U(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (77, 'a', 'Seven')"))}),
        step("TMethodAdmin.DLookup", {LP(QStringLiteral("LColor")), LP(QStringLiteral("Name_e")), U(QStringLiteral("Item_id = 77"))}),
        step("TMethodAdmin.Exec", {U(QStringLiteral("INSERT INTO NoSuchTable VALUES (1)"))}),
    };
    const QJsonObject reply =
        channel->call(QStringLiteral("AppServer.RunAtomic"), {QJsonValue(batch)}).resultValue().toObject();
    EXPECT_EQ(reply.value(QStringLiteral("failed")).toInt(), 2);
    const QJsonArray results = reply.value(QStringLiteral("results")).toArray();
    ASSERT_GE(results.size(), 2);
    EXPECT_EQ(results.at(1).toObject().value(QStringLiteral("result")).toString(), QStringLiteral("Seven"));
    EXPECT_EQ(Lookup(*admin, 77), QStringLiteral("0"));  // rolled back: nothing to see
}

// The lists a workstation opens: the text and the fetch sent together, as a
// data set sends them, served on the readers.
class ServerReaderListsTest : public ServerReadersTest {
protected:
    void SetUp() override
    {
        ServerReadersTest::SetUp();
        server->Execute(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES "
                                       "(1, 'a', 'Red'), (2, 'b', 'Blue'), (3, 'c', 'Green')"));
    }
    // The rows of the list, each as "Item_id:Name_e"; a refused text or a failed fetch throws.
    static QStringList open(RpcChannel& ch, const QString& name, const QString& sql, const Params& params = Params())
    {
        QJsonArray fetchArgs{name};
        if (!params.isEmpty())
            fetchArgs.append(dataset::paramsToJson(params));
        const std::vector<RpcReply> replies = ch.callMany({
            {QStringLiteral("TMethodAdmin.SetProviderSQLEncr"), {LP(name), U(sql), QString()}},
            {QStringLiteral("AppServer.GetRecords"), fetchArgs},
        });
        for (const RpcReply& r : replies)
            if (r.error)
                RpcChannel::raise(*r.error);
        if (!replies.at(0).resultValue().toBool())
            throw Exception(QStringLiteral("the text was refused"));
        const DataPacket p = DataPacket::fromJson(QJsonDocument(replies.at(1).resultValue().toObject()).toJson(QJsonDocument::Compact));
        QStringList rows;
        for (int r = 0; r < p.rowCount(); ++r)
            rows << p.value(r, 0).toString() + u':' + p.value(r, 1).toString();
        return rows;
    }
    std::unique_ptr<RpcInProcessChannel> loggedIn()
    {
        auto ch = server->NewChannel();
        EXPECT_TRUE(TUserSecurityClient(*ch).Login_User(U(AdminUser), U(AdminPassword)));
        return ch;
    }
    // Runs fn while the writer is held busy: what fn gets done was served by a reader.
    void whileTheWriterIsBusy(const std::function<void()>& fn)
    {
        std::promise<void> held;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Released in time only when fn got done without the writer.
        std::future_status releasedInTime = std::future_status::timeout;
        std::thread holder([&] {
            server->container.RunOnDatabaseThread([&] {
                held.set_value();
                releasedInTime = released.wait_for(std::chrono::seconds(20));
            });
        });
        ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        try {
            fn();
        } catch (...) {
            release.set_value();
            holder.join();
            throw;
        }
        release.set_value();
        holder.join();
        EXPECT_EQ(releasedInTime, std::future_status::ready) << "the calls waited for the writer";
    }
};

// A list opened right after a write sees it, opened by the session that wrote
// and by another; with the writer busy the same lists still open (a reader
// served them, on its own connection), and protected columns stay hidden there.
TEST_F(ServerReaderListsTest, AListOpenedOnAReaderSeesTheWriteBeforeAndHidesProtectedColumns)
{
    auto otherChannel = loggedIn();
    TMethodAdminClient other(*otherChannel);
    const QString sql = QStringLiteral("Select Item_id, Name_e From LColor Where Item_id > 2 Order By Item_id");
    QStringList expected{QStringLiteral("3:Green")};
    for (int k = 10; k < 20; ++k) {
        TMethodAdminClient& writer = k % 2 ? other : *admin;
        ASSERT_TRUE(writer.Exec(U(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'x', 'C%1')").arg(k))));
        expected << QStringLiteral("%1:C%1").arg(k);
        EXPECT_EQ(open(*channel, QStringLiteral("Colours"), sql), expected);
        EXPECT_EQ(open(*otherChannel, QStringLiteral("Colours"), sql), expected);
    }
    whileTheWriterIsBusy([&] {
        EXPECT_EQ(open(*channel, QStringLiteral("Colours"), sql), expected);
        for (const char* text : {"Select User_id, User_pass From secUsers Where User_id = 2",
                                 "Select User_id, User_pass || '' From secUsers Where User_id = 2",
                                 "Select User_id, length(User_pass) From secUsers Where User_id = 2"}) {
            SCOPED_TRACE(text);
            EXPECT_EQ(open(*otherChannel, QStringLiteral("Users"), QString::fromLatin1(text)), QStringList{QStringLiteral("2:")});
        }
    });
    // The reader's connection, not the writer's: the guard's triggers are temporary
    // objects of the writer's connection alone (a reader keeps only the views of
    // the users' own rows).
    EXPECT_EQ(open(*channel, QStringLiteral("Temp"),
                   QStringLiteral("Select count(*), 'x' From sqlite_temp_master Where type = 'trigger'")),
              QStringList{QStringLiteral("0:x")});
    // The text the guard refuses is refused on a reader as on the writer.
    EXPECT_THROW(open(*channel, QStringLiteral("Bad"), QStringLiteral("DELETE FROM LColor")), Exception);
    EXPECT_EQ(admin->DCount(LP(QStringLiteral("LColor")), QString()), 13);
}

// Eight sessions opening lists at once over TCP (their connections live on
// the readers, and each pair is sent together, so the fetch waits in line
// behind its text), each its own text and its own fetch values on one
// provider, get their own rows every time (the texts and statements kept on
// the readers' connections never mix).
TEST_F(ServerReaderListsTest, EightSessionsOpeningListsAtOnceGetTheirOwnRows)
{
    for (int k = 10; k < 18; ++k)
        server->Execute(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'x', 'C%1')").arg(k));
    RpcNetworkThread::Options options;
    options.http = false;
    RpcNetworkThread net(server->container.Server(), options);
    RpcConnectionParams p;
    p.hostName = QStringLiteral("127.0.0.1");
    p.port = net.tcpPort();
    std::vector<std::unique_ptr<RpcChannel>> channels;
    for (int i = 0; i < 8; ++i) {
        channels.push_back(RpcChannel::create(p));
        ASSERT_TRUE(TUserSecurityClient(*channels.back()).Login_User(U(AdminUser), U(AdminPassword)));
    }
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&, i] {
            try {
                for (int round = 0; round < 40; ++round) {
                    // Half the sessions bind a fetch value, half put the key in the text.
                    const int key = 10 + (i + round) % 8;
                    const QStringList want{QStringLiteral("%1:C%1").arg(key)};
                    QStringList got;
                    if (i % 2) {
                        Params params;
                        params.setValue(QStringLiteral("Key"), key);
                        got = open(*channels[size_t(i)], QStringLiteral("One"),
                                   QStringLiteral("Select Item_id, Name_e From LColor Where Item_id = :Key"), params);
                    } else {
                        got = open(*channels[size_t(i)], QStringLiteral("One"),
                                   QStringLiteral("Select Item_id, Name_e From LColor Where Item_id = %1").arg(key));
                    }
                    if (got != want)
                        ++wrong;
                }
            } catch (const std::exception&) {
                ++failed;
            }
        });
    }
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

// A fetch keeps nothing open between calls: the same provider fetched again
// and again, with other values and after other lists of the session, answers
// the rows of each call, and a fetch that fails midway (a value that
// overflows on the third row) leaves the provider and the session working.
TEST_F(ServerReaderListsTest, FetchesAcrossCallsStayCorrectAndAFailedFetchLeavesTheSessionWorking)
{
    const QString byKey = QStringLiteral("Select Item_id, Name_e From LColor Where Item_id >= :Low Order By Item_id");
    const QStringList all{QStringLiteral("1:Red"), QStringLiteral("2:Blue"), QStringLiteral("3:Green")};
    for (int round = 0; round < 6; ++round) {
        const int low = 1 + round % 3;
        Params params;
        params.setValue(QStringLiteral("Low"), low);
        EXPECT_EQ(open(*channel, QStringLiteral("Paged"), byKey, params), all.mid(low - 1)) << round;
        EXPECT_EQ(open(*channel, QStringLiteral("Other"), QStringLiteral("Select Item_id, Name_e From LColor Where Item_id = 2")),
                  QStringList{QStringLiteral("2:Blue")});
    }
    const QString overflows = QStringLiteral(
        "Select Item_id, CASE WHEN Item_id = 3 THEN abs(-9223372036854775807 - 1) ELSE Name_e END From LColor Order By Item_id");
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            open(*channel, QStringLiteral("Paged"), overflows);
            ADD_FAILURE() << "the fetch ran through";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("overflow"))) << e.what();
        }
        Params params;
        params.setValue(QStringLiteral("Low"), 2);
        EXPECT_EQ(open(*channel, QStringLiteral("Paged"), byKey, params), all.mid(1));
        EXPECT_EQ(Lookup(*admin, 3), QStringLiteral("Green"));
    }
    ASSERT_TRUE(admin->Exec(U(QStringLiteral("UPDATE LColor SET Name_e = 'Navy' WHERE Item_id = 2"))));
    Params fromOne;
    fromOne.setValue(QStringLiteral("Low"), 1);
    EXPECT_EQ(open(*channel, QStringLiteral("Paged"), byKey, fromOne), (QStringList{all[0], QStringLiteral("2:Navy"), all[2]}));
}

// A list sent in parts over TCP (the connection on a reader) gives the rows
// and the errors that the same list gives in one piece (in process): errors of
// the statement's stepping and values the packet refuses, each early (in the
// first piece), midway and in the last row. The transport's message limit is
// far below the list's size: in parts a list of any size gets through.
TEST_F(ServerReaderListsTest, AListInPartsGivesTheRowsAndErrorsOfOnePiece)
{
    constexpr int Rows = 20000;
    server->Execute(QStringLiteral("CREATE TABLE Big (Id INTEGER PRIMARY KEY, Small SMALLINT, Name VARCHAR(30))"));
    server->Execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                   "INSERT INTO Big SELECT i, i % 1000, 'اسم ' || i FROM n").arg(Rows));
    RpcNetworkThread::Options options;
    options.http = false;
    options.maxMessageSize = 256 * 1024;
    RpcNetworkThread net(server->container.Server(), options);
    RpcConnectionParams p;
    p.hostName = QStringLiteral("127.0.0.1");
    p.port = net.tcpPort();
    auto tcp = RpcChannel::create(p);
    ASSERT_TRUE(TUserSecurityClient(*tcp).Login_User(U(AdminUser), U(AdminPassword)));
    auto outcome = [](RpcChannel& ch, const QString& sql) {
        try {
            if (!TMethodAdminClient(ch).SetProviderSQLEncr(LP(QStringLiteral("Big")), U(sql), QString()))
                return QStringLiteral("refused");
            return QString::fromUtf8(RemoteDataSetProvider(ch, QStringLiteral("Big")).getRecords(Params()).toJson());
        } catch (const Exception& e) {
            return QStringLiteral("error %1: %2").arg(e.className(), e.message());
        }
    };
    const QString overflowAt = QStringLiteral(
        "Select * From Big Where CASE WHEN Id = %1 THEN abs(-9223372036854775807 - 1) ELSE 1 END Order By Id");
    const struct {
        const char* name;
        QString sql;
        int badSmall;  // a row whose SmallInt the packet refuses
    } cases[] = {
        {"the whole list", QStringLiteral("Select * From Big Order By Id"), 0},
        {"stepping fails early", overflowAt.arg(7), 0},
        {"stepping fails midway", overflowAt.arg(Rows / 2), 0},
        {"stepping fails at the last row", overflowAt.arg(Rows), 0},
        {"a value refused early", QStringLiteral("Select * From Big Order By Id"), 9},
        {"a value refused midway", QStringLiteral("Select * From Big Order By Id"), Rows / 2},
        {"a value refused in the last row", QStringLiteral("Select * From Big Order By Id"), Rows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.badSmall)
            server->Execute(QStringLiteral("UPDATE Big SET Small = 70000 WHERE Id = %1").arg(c.badSmall));
        const QString inOne = outcome(*channel, c.sql);
        EXPECT_EQ(outcome(*tcp, c.sql), inOne);
        EXPECT_EQ(inOne.startsWith(QLatin1String("error")), QByteArray(c.name) != "the whole list") << inOne.left(200).toStdString();
        if (c.badSmall)
            server->Execute(QStringLiteral("UPDATE Big SET Small = 1 WHERE Id = %1").arg(c.badSmall));
    }
    // It came in parts indeed, each within the limit, and the session goes on.
    struct Count : RpcResultParts {
        int pieces = 0;
        void start() override { pieces = 0; }
        void add(QByteArray) override { ++pieces; }
    } count;
    const RpcReply r = tcp->call(QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Big")}, RpcCodec::ResultForm::Text, &count);
    EXPECT_TRUE(r.resultInParts);
    EXPECT_GT(count.pieces, 5);
    EXPECT_EQ(TMethodAdminClient(*tcp).DCount(LP(QStringLiteral("Big")), QString()), Rows);
}

} // namespace Server_Readers_test
