#pragma once
// A real server core in process, for tests that go through the client's
// proxies: a fresh home folder, a database created with its administrator
// (as --create-db makes it), the data module with its main connection open on
// the database thread, the container with every method registered, and a
// clock the test sets.
//
//   class MyTest : public ServerTestSupport::ServerTest {};
//   TEST_F(MyTest, Something)
//   {
//       Login();                                    // the administrator, through TUserSecurityClient
//       EXPECT_EQ(admin.DLookup(WireText::encodeLP("secUsers"), WireText::encodeLP("User_name"),
//                               WireText::encodeUrlLP("User_id = 2")), ServerTest::AdminUser);
//       auto other = server->NewChannel();          // a second session
//       server->Execute("INSERT INTO …");           // the server's own SQL, on the database thread
//   }
//
// The clock: server->Now (the date and time the clock methods answer) and
// server->ElapsedMs (how long failed logins are remembered, TLoginThrottle)
// are the test's to set. ElapsedMs starts at 10,000,000 and stands still.
// Failed logins are answered without delay here (Logins.DelayMs is 0); a test
// of the delay sets it.

#include "ServerTestSupport.h"

#include "Archive_New.h"
#include "Data_Module.h"
#include "RpcChannel.h"
#include "Server_Classes.h"
#include "Server_Container.h"
#include "WireText.h"

#include <memory>
#include <ostream>

// Readable QStrings in the messages of failed expectations.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace ServerTestSupport {

class InProcessServer {
public:
    static inline const QString DatabaseName = QStringLiteral("NorvantaDB");
    static inline const QString AdminGroup = QStringLiteral("Administrators الإدارة");
    static inline const QString AdminUser = QStringLiteral("Admin");
    static inline const QString AdminPassword = QStringLiteral("Admin-Pass-1");
    static constexpr int AdminGroupId = 1;
    static constexpr int AdminUserId = 2;

    // AppPath must be the test's home folder already (HomeTest does that).
    InProcessServer() : container(dm)
    {
        container.Context().Clock.Now = [this] { return Now; };
        container.Context().Clock.ElapsedMs = [this] { return ElapsedMs; };
        container.Context().Logins.DelayMs = 0;
        TArchiveNewInput input;
        input.ArchiveName = DatabaseName;
        input.AdminGroup = AdminGroup;
        input.UserName = AdminUser;
        input.Password1 = input.Password2 = AdminPassword;
        container.RunOnDatabaseThread([&] { CreateNewDatabase(input, &dm.Conn); });
    }
    ~InProcessServer() { container.Shutdown(); }

    // A new session, in process (no socket; the messages still pass through
    // the JSON codec). Destroy it before the server.
    std::unique_ptr<RpcInProcessChannel> NewChannel() { return std::make_unique<RpcInProcessChannel>(container.Server()); }

    // The server's own SQL on the database thread, without the client guard.
    void Execute(const QString& sql, const QVariantList& values = {})
    {
        container.RunOnDatabaseThread([&] { dm.Conn.Db().execute(sql, values); });
    }
    QVariant Scalar(const QString& sql, const QVariantList& values = {})
    {
        QVariant v;
        container.RunOnDatabaseThread([&] { v = dm.Conn.Db().scalar(sql, values); });
        return v;
    }
    SqlResult Query(const QString& sql, const QVariantList& values = {})
    {
        SqlResult r;
        container.RunOnDatabaseThread([&] { r = dm.Conn.Db().query(sql, values); });
        return r;
    }

    QDateTime Now = QDateTime(QDate(2024, 3, 7), QTime(14, 35, 59));
    qint64 ElapsedMs = 10'000'000;

    TDM dm;
    TServerContainer container;
};

// A test with a fresh home, an in-process server and one session with both
// proxies (not logged in yet).
class ServerTest : public HomeTest {
protected:
    static inline const QString AdminUser = InProcessServer::AdminUser;
    static inline const QString AdminPassword = InProcessServer::AdminPassword;

    void SetUp() override
    {
        HomeTest::SetUp();
        server = std::make_unique<InProcessServer>();
        channel = server->NewChannel();
        admin = std::make_unique<TMethodAdminClient>(*channel);
        security = std::make_unique<TUserSecurityClient>(*channel);
    }
    void TearDown() override
    {
        admin.reset();
        security.reset();
        channel.reset();
        server.reset();
    }

    // Logs the session in as the administrator through the proxy.
    void Login()
    {
        ASSERT_TRUE(security->Login_User(WireText::encodeUrlLP(AdminUser), WireText::encodeUrlLP(AdminPassword)));
    }

    static QString LP(const QString& text) { return WireText::encodeLP(text); }
    static QString U(const QString& text) { return WireText::encodeUrlLP(text); }

    std::unique_ptr<InProcessServer> server;
    std::unique_ptr<RpcInProcessChannel> channel;
    std::unique_ptr<TMethodAdminClient> admin;
    std::unique_ptr<TUserSecurityClient> security;
};

} // namespace ServerTestSupport

// A refusal the server showed (ShowErrorAndAbort) reaches the workstation as an
// error carrying the server's text, which the client's handlers show; a bare
// silent abort would leave the user without the reason.
#define EXPECT_REFUSED(statement)                                                          \
    do {                                                                                   \
        bool refused_ = false;                                                             \
        try {                                                                              \
            statement;                                                                     \
        } catch (const EAbort&) {                                                          \
            ADD_FAILURE() << "arrived as a silent abort, without the server's text";      \
            refused_ = true;                                                               \
        } catch (const Exception& e_) {                                                    \
            EXPECT_EQ(e_.className(), QStringLiteral("EAbort")) << e_.message().toStdString(); \
            EXPECT_FALSE(e_.message().isEmpty());                                          \
            refused_ = true;                                                               \
        }                                                                                  \
        EXPECT_TRUE(refused_) << "not refused: " #statement;                               \
    } while (false)

