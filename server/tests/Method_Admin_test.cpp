// TMethodAdmin through the client's proxies: version, error channels, the
// generic data methods, the session gate and per-session state.

#include "InProcessServer.h"

#include "Errors.h"
#include "RpcErrors.h"

using ServerTestSupport::ServerTest;

class MethodAdminTest : public ServerTest {};

TEST_F(MethodAdminTest, GetVersionIsFixedWhateverTheDatabaseHolds)
{
    server->Execute(QStringLiteral("UPDATE Settings SET Setting_value = '3.9' WHERE Setting_id = 1"));
    EXPECT_EQ(admin->GetVersion(), QStringLiteral("4.0.2"));
}

TEST_F(MethodAdminTest, LoginWithTheAdministrator)
{
    Login();
    EXPECT_EQ(admin->DLookup(LP(QStringLiteral("secUsers")), LP(QStringLiteral("User_name")), U(QStringLiteral("User_id = 2"))),
              AdminUser);
}
