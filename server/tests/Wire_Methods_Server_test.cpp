// The catalogue of wire methods against the serving server: every method the
// server registers is in it, runs where its row says and takes the arguments
// its row lists; every row is registered; a batch takes exactly the rows the
// catalogue allows in one.
#include "InProcessServer.h"

#include "Errors.h"
#include "RpcDispatcher.h"
#include "Wire_Methods.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace Wire_Methods_Server_test {

using ServerTestSupport::ServerTest;

class WireMethodsServer : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        Login();
    }
    // The error text of a call that is expected to fail before it runs.
    QString Refusal(const QString& method, const QJsonArray& args)
    {
        try {
            channel->call(method, args);
        } catch (const Exception& e) {
            return e.message();
        }
        return QString();
    }
};

TEST_F(WireMethodsServer, TheRegistryAndTheCatalogueNameTheSameMethodsRunWhereTheCatalogueSays)
{
    const RpcDispatcher& d = server->container.Server();
    const QStringList registered = d.methodNames();
    ASSERT_GT(registered.size(), 50);
    for (const QString& name : registered) {
        if (name.startsWith(QLatin1String("Test.")))
            continue;
        SCOPED_TRACE(name.toStdString());
        const WireMethods::TWireMethod* m = WireMethods::Find(name);
        ASSERT_NE(m, nullptr) << "registered but not in the catalogue";
        const RpcDispatcher::Execution expected = m->runs == WireMethods::TRuns::Reader      ? RpcDispatcher::ReadOnly
                                                  : m->runs == WireMethods::TRuns::OwnThread ? RpcDispatcher::OwnThread
                                                                                             : RpcDispatcher::Writer;
        EXPECT_EQ(d.executionOf(name), expected);
    }
    for (const WireMethods::TWireMethod& m : WireMethods::All())
        EXPECT_TRUE(d.hasMethod(QString::fromLatin1(m.name))) << m.name << " is in the catalogue but not registered";
}

// The server's own check of the number of arguments names the count the
// catalogue lists (one argument too many is refused before anything runs).
TEST_F(WireMethodsServer, EveryMethodTakesTheArgumentsItsRowLists)
{
    // Login_User last: a failed login logs the session out.
    std::vector<const WireMethods::TWireMethod*> methods;
    for (const WireMethods::TWireMethod& m : WireMethods::All())
        methods.push_back(&m);
    std::stable_partition(methods.begin(), methods.end(), [](const WireMethods::TWireMethod* m) {
        return QLatin1String(m->name) != QLatin1String("TUserSecurity.Login_User");
    });
    for (const WireMethods::TWireMethod* row : methods) {
        const WireMethods::TWireMethod& m = *row;
        const QString name = QString::fromLatin1(m.name);
        SCOPED_TRACE(name.toStdString());
        const int count = int(WireMethods::Arguments(m).size());
        QJsonArray args;
        for (int i = 0; i <= count; ++i)
            args.append(QJsonValue());
        const QString message = Refusal(name, args);
        EXPECT_TRUE(message.contains(QStringLiteral(" takes %1 argument(s), %2 given").arg(count).arg(count + 1)))
            << message.toStdString();
    }
}

// A batch of one step of each method: the methods the catalogue keeps out of
// batches refuse the whole batch before it runs; the others get past that
// check (their null arguments then fail the step, which writes nothing).
TEST_F(WireMethodsServer, ABatchTakesExactlyTheMethodsTheCatalogueAllowsInOne)
{
    for (const WireMethods::TWireMethod& m : WireMethods::All()) {
        const QString name = QString::fromLatin1(m.name);
        SCOPED_TRACE(name.toStdString());
        const QJsonArray steps{QJsonObject{{QStringLiteral("call"), name}, {QStringLiteral("args"), QJsonArray()}}};
        const QString refused = QStringLiteral("%1 (step 0) cannot be part of an atomic batch").arg(name);
        if (m.batch == WireMethods::TBatch::No) {
            EXPECT_TRUE(Refusal(QStringLiteral("AppServer.RunAtomic"), QJsonArray{QJsonValue(steps)}).contains(refused));
        } else {
            const RpcReply reply = channel->call(QStringLiteral("AppServer.RunAtomic"), QJsonArray{QJsonValue(steps)});
            EXPECT_TRUE(reply.result.toObject().contains(QLatin1String("failed")));
        }
    }
    const QJsonArray unknown{QJsonObject{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.NoSuchMethod")}}};
    EXPECT_TRUE(Refusal(QStringLiteral("AppServer.RunAtomic"), QJsonArray{QJsonValue(unknown)})
                    .contains(QStringLiteral("TMethodAdmin.NoSuchMethod (step 0) cannot be part of an atomic batch")));
}

} // namespace Wire_Methods_Server_test
