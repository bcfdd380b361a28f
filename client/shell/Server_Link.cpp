/*
 * Keeps one process-wide link that the free functions below share: the current channel, the two
 * proxies made on it and the remembered login. ConnectServerLink must run before the proxies or
 * the channel are asked for, otherwise those accessors throw. The link's state is worked out on
 * each request from the channel, while the login details are kept apart from it and outlast a
 * disconnect.
 */
#include "Server_Link.h"

#include "Errors.h"
#include "RpcChannel.h"
#include "RpcRecoveringChannel.h"

#include <memory>

namespace Server_LinkImpl {

struct Link {
    // Not owned: the caller of ConnectServerLink keeps the channel alive. Null means not
    // connected.
    RpcChannel* channel = nullptr;
    std::unique_ptr<TMethodAdminClient> admin;
    std::unique_ptr<TUserSecurityClient> security;
    QString userName;
    QString password;
    QString loginKey;
};


Link& link()
{
    // Made at the first call, so it doesn't depend on the order in which globals are initialised.
    static Link l;
    return l;
}

// Null both when there is no channel and when the channel is of a kind that doesn't recover, so
// callers need just one test.
RpcRecoveringChannel* recovering()
{
    return dynamic_cast<RpcRecoveringChannel*>(link().channel);
}

[[noreturn]] void notConnected()
{
    throw EDatabaseError(QStringLiteral("Not connected to the server."));
}

} // namespace Server_LinkImpl

// Connecting, disconnecting and ForgetLogin leave it as it is.
TzSecUserInfo CurrentUser;

void ConnectServerLink(RpcChannel& channel)
{
    Server_LinkImpl::Link& l = Server_LinkImpl::link();
    // Replacing the pair destroys the old proxies, so a reference taken earlier from AdminClient
    // or SecurityClient must not be kept across a reconnect.
    l.admin = std::make_unique<TMethodAdminClient>(channel);
    l.security = std::make_unique<TUserSecurityClient>(channel);
    l.channel = &channel;
}

void DisconnectServerLink()
{
    Server_LinkImpl::Link& l = Server_LinkImpl::link();
    l.admin.reset();
    l.security.reset();
    l.channel = nullptr;
}

bool ServerLinkConnected()
{
    return Server_LinkImpl::link().channel != nullptr;
}

TMethodAdminClient& AdminClient()
{
    if (!Server_LinkImpl::link().admin)
        Server_LinkImpl::notConnected();
    return *Server_LinkImpl::link().admin;
}

TUserSecurityClient& SecurityClient()
{
    if (!Server_LinkImpl::link().security)
        Server_LinkImpl::notConnected();
    return *Server_LinkImpl::link().security;
}

TServerLinkState ServerLinkState()
{
    if (!Server_LinkImpl::link().channel)
        return TServerLinkState::NotConnected;
    // A channel that doesn't recover has no such state to ask for and counts as Connected as long
    // as it is set.
    if (RpcRecoveringChannel* r = Server_LinkImpl::recovering()) {
        switch (r->state()) {
        case RpcRecoveringChannel::State::Lost:
            return TServerLinkState::Lost;
        case RpcRecoveringChannel::State::NeedsLogin:
            return TServerLinkState::NeedsLogin;
        case RpcRecoveringChannel::State::Untrusted:
            return TServerLinkState::Untrusted;
        case RpcRecoveringChannel::State::Connected:
            break;
        }
    }
    return TServerLinkState::Connected;
}

bool ServerLinkUsable()
{
    // While a call waits for its answer the connection carries nothing else (the timers' rounds wait).
    return ServerLinkState() == TServerLinkState::Connected && !RpcWaiting::waiting();
}

void RememberLogin(const QString& UserName, const QString& Password)
{
    Server_LinkImpl::Link& l = Server_LinkImpl::link();
    l.userName = UserName;
    l.password = Password;
    // Needs the channel to be set already; without a recovering one, only the name and password
    // are stored.
    if (RpcRecoveringChannel* r = Server_LinkImpl::recovering())
        r->setEstablished(true);
}

void ForgetLogin()
{
    Server_LinkImpl::Link& l = Server_LinkImpl::link();
    l.userName.clear();
    // Overwritten before it is let go.
    l.password.fill(QLatin1Char(' '));
    l.password.clear();
    RememberLoginKey({});
}

void RememberLoginKey(const QString& Key)
{
    QString& kept = Server_LinkImpl::link().loginKey;
    kept.fill(QLatin1Char(' '));
    kept = Key;
}

QString RememberedLoginKey()
{
    return Server_LinkImpl::link().loginKey;
}

QString RememberedUserName()
{
    return Server_LinkImpl::link().userName;
}

QString RememberedPassword()
{
    return Server_LinkImpl::link().password;
}

RpcChannel& ServerChannel()
{
    if (!Server_LinkImpl::link().channel)
        Server_LinkImpl::notConnected();
    return *Server_LinkImpl::link().channel;
}
