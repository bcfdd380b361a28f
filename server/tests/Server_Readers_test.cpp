// The read-only calls on reader threads: which methods may run there, what a
// reader connection sees and refuses, and that a read after a write sees it,
// from the same session and from another.

#include "InProcessServer.h"

#include "RpcDispatcher.h"
#include "Server_Session.h"
#include "ServerTestSupport.h"
#include "T11_AdoDB.h"

#include <QJsonDocument>

#include <algorithm>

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

// Exactly these run on readers; every other method (every write, every call
// that may write, AppServer.RunAtomic, the providers, the security methods)
// stays on the writer. A method marked by mistake shows here.
TEST_F(ServerReadersTest, OnlyTheLookupsTheClockAndTheSessionsOwnTextsAreReadOnly)
{
    const RpcDispatcher& d = server->container.Server();
    QStringList readOnly;
    for (const QString& name : d.methodNames())
        if (d.isReadOnly(name) && !name.startsWith(QLatin1String("Test.")))
            readOnly << name;
    EXPECT_EQ(readOnly, QStringList({
        QStringLiteral("TMethodAdmin.DCount"), QStringLiteral("TMethodAdmin.DLookup"),
        QStringLiteral("TMethodAdmin.DMax"), QStringLiteral("TMethodAdmin.DMin"), QStringLiteral("TMethodAdmin.DSum"),
        QStringLiteral("TMethodAdmin.ErrorMessage"), QStringLiteral("TMethodAdmin.ErrorMessageCode"),
        QStringLiteral("TMethodAdmin.GetCurrentSQLServerDateTime"), QStringLiteral("TMethodAdmin.GetServerDateAndTime"),
        QStringLiteral("TMethodAdmin.GetServerDateAndTimeS"), QStringLiteral("TMethodAdmin.GetVersion"),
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

} // namespace Server_Readers_test
