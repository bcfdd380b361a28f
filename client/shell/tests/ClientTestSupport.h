#pragma once
// The client's routines against a real server core in process: a fresh
// database, a session logged in as the administrator, and the server link
// (AdminClient, the data sets' channel) pointed at it. A CountingChannel
// records the calls a routine makes.

#include "InProcessServer.h"
#include "Window_Rights.h"

#include "Common_Types_Rights.h"
#include "PasswordHash.h"
#include "Server_Link.h"
#include "RpcChannel.h"

#include <QFile>
#include <QJsonDocument>

namespace ClientTestSupport {

// Every row of every table as text: two equal readings mean nothing was written in between. The record
// locks of the windows (OpenedSynchForm) come and go with the windows and are left out.
inline QString DatabaseRows(ServerTestSupport::InProcessServer& server)
{
    QString all;
    const QStringList tables =
        server.Scalar(QStringLiteral("SELECT group_concat(name, '|') FROM (SELECT name FROM sqlite_master "
                                     "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                     "AND name <> 'OpenedSynchForm' ORDER BY name)"))
            .toString()
            .split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString& t : tables) {
        const QString columns =
            server.Scalar(QStringLiteral("SELECT group_concat('quote(\"' || name || '\")', ' || '','' || ') "
                                         "FROM pragma_table_info('%1')").arg(t))
                .toString();
        all += t + QLatin1Char(':')
               + server.Scalar(QStringLiteral("SELECT group_concat(r, char(10)) FROM (SELECT %1 AS r FROM \"%2\" "
                                              "ORDER BY 1)").arg(columns, t))
                     .toString()
               + QLatin1Char('\n');
    }
    return all;
}

// An in-process session that remembers the name of every call it made.
class CountingChannel : public RpcInProcessChannel {
public:
    using RpcInProcessChannel::RpcInProcessChannel;
    QStringList calls;
    int count(const QString& call) const { return int(calls.count(call)); }
    // The batches that carried the workstation's settings (the settings
    // store saves each one as every save goes), so that a test can count a
    // window's own batches apart from them.
    QStringList settingsBatches;

protected:
    RpcReply exchange(const RpcRequest& request) override
    {
        calls << request.call;
        if (request.call == QLatin1String("AppServer.RunAtomic")
            && QJsonDocument(request.args).toJson(QJsonDocument::Compact).contains("\"Settingdb\""))
            settingsBatches << request.call;
        return RpcInProcessChannel::exchange(request);
    }
};

class ClientTest : public ServerTestSupport::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // The server in process installs its own presenter; the client's
        // messages (raised on this thread) reach the test's through it.
        server->container.Presenter().SetDesktopPresenter(&messages);
        // The test's user holds the rights its windows need (Window_Rights.h).
        WindowRights::Limit(*server);
        // The link runs on a counting session of its own, logged in as the
        // workstation logs in: the user's record and rights from the server.
        counting = std::make_unique<CountingChannel>(server->container.Server());
        TUserSecurityClient security(*counting);
        ASSERT_TRUE(security.Login_User(U(AdminUser), U(AdminPassword)));
        ConnectServerLink(*counting);
        QString group, screens;
        security.GetAccountInfo(AdminUser, group, screens);
        CurrentUser = TzSecUserInfo();
        DecodeUserRights(group, screens, CurrentUser);
        counting->calls.clear();
    }
    void TearDown() override
    {
        DisconnectServerLink();
        counting.reset();
        root.reset();
        rootSecurity.reset();
        rootChannel.reset();
        ServerTest::TearDown();
    }

    // A second workstation: its own session, logged in.
    std::unique_ptr<CountingChannel> workstation()
    {
        auto c = std::make_unique<CountingChannel>(server->container.Server());
        EXPECT_TRUE(TUserSecurityClient(*c).Login_User(U(AdminUser), U(AdminPassword)));
        return c;
    }

    // A session of an administrator's account (every flag, every screen), for
    // what a test checks or prepares beside the windows, such as rebuilding the
    // ledgers: the test's own user holds only its windows' rights.
    TMethodAdminClient& Administrator()
    {
        if (!rootSecurity) {
            server->Execute(QStringLiteral("INSERT OR IGNORE INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
                                           "VALUES (9001, 1, 'Root', ?, 4095)"),
                            {PasswordHash::hash(RootPassword())});
            rootChannel = std::make_unique<RpcInProcessChannel>(server->container.Server());
            rootSecurity = std::make_unique<TUserSecurityClient>(*rootChannel);
            EXPECT_TRUE(rootSecurity->Login_User(U(QStringLiteral("Root")), U(RootPassword())));
            root = std::make_unique<TMethodAdminClient>(*rootChannel);
        }
        return *root;
    }
    static QString RootPassword() { return QStringLiteral("Root-Pass-1"); }

    // Every row of every table as text (DatabaseRows).
    QString databaseRows() { return DatabaseRows(*server); }

    static QString logText()
    {
        QFile f(LogFileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    std::unique_ptr<CountingChannel> counting;
    std::unique_ptr<RpcInProcessChannel> rootChannel;
    std::unique_ptr<TUserSecurityClient> rootSecurity;
    std::unique_ptr<TMethodAdminClient> root;
};

// Points the server link at a channel for a scope (a second workstation's turn).
class AsWorkstation {
public:
    AsWorkstation(RpcChannel& now, RpcChannel& back) : m_back(back) { ConnectServerLink(now); }
    ~AsWorkstation() { ConnectServerLink(m_back); }

private:
    RpcChannel& m_back;
};

} // namespace ClientTestSupport
