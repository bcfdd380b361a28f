/*
 * Holds the current connection in one static record: the channel, the proxies made on it and the
 * remembered login. ConnectServerLink fills the connection part and DisconnectServerLink empties
 * it; between the two, the accessors return references into the record, and outside them they
 * throw. The login has a life of its own: it outlasts a disconnect until ForgetLogin clears it.
 */
#include "Data_Module_Link.h"

#include "Errors.h"
#include "RpcChannel.h"
#include "RpcRecoveringChannel.h"

#include <memory>

namespace Data_Module_LinkImpl {

struct Link {
    // Borrowed, not owned. Null means not connected.
    RpcChannel* channel = nullptr;
    std::unique_ptr<TMethodAdminClient> admin;
    std::unique_ptr<TUserSecurityClient> security;
    QString userName;
    QString password;
};


Link& link()
{
    // Built at the first call, so other units' static initialisers may already use it.
    static Link l;
    return l;
}

RpcRecoveringChannel* recovering()
{
    // Null without a channel and also for a channel of another type, so callers must test the
    // result.
    return dynamic_cast<RpcRecoveringChannel*>(link().channel);
}

[[noreturn]] void notConnected()
{
    throw EDatabaseError(QStringLiteral("Not connected to the server."));
}

} // namespace Data_Module_LinkImpl

TzSecUserInfo CurrentUser;

void ConnectServerLink(RpcChannel& channel)
{
    Data_Module_LinkImpl::Link& l = Data_Module_LinkImpl::link();
    l.admin = std::make_unique<TMethodAdminClient>(channel);
    l.security = std::make_unique<TUserSecurityClient>(channel);
    // Set last, so that a first connection counts as made only once both proxies exist.
    l.channel = &channel;
}

void DisconnectServerLink()
{
    Data_Module_LinkImpl::Link& l = Data_Module_LinkImpl::link();
    // The proxies go while the channel they call through is still there.
    l.admin.reset();
    l.security.reset();
    l.channel = nullptr;
}

bool ServerLinkConnected()
{
    return Data_Module_LinkImpl::link().channel != nullptr;
}

TMethodAdminClient& AdminClient()
{
    if (!Data_Module_LinkImpl::link().admin)
        Data_Module_LinkImpl::notConnected();
    return *Data_Module_LinkImpl::link().admin;
}

TUserSecurityClient& SecurityClient()
{
    if (!Data_Module_LinkImpl::link().security)
        Data_Module_LinkImpl::notConnected();
    return *Data_Module_LinkImpl::link().security;
}

TServerLinkState ServerLinkState()
{
    if (!Data_Module_LinkImpl::link().channel)
        return TServerLinkState::NotConnected;
    // A channel of another type has no such state and counts as connected while it is set.
    if (RpcRecoveringChannel* r = Data_Module_LinkImpl::recovering()) {
        switch (r->state()) {
        case RpcRecoveringChannel::State::Lost:
            return TServerLinkState::Lost;
        case RpcRecoveringChannel::State::NeedsLogin:
            return TServerLinkState::NeedsLogin;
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
    Data_Module_LinkImpl::Link& l = Data_Module_LinkImpl::link();
    l.userName = UserName;
    l.password = Password;
    // Needs the link made first: without a channel only the name and password are stored.
    if (RpcRecoveringChannel* r = Data_Module_LinkImpl::recovering())
        r->setEstablished(true);
}

void ForgetLogin()
{
    Data_Module_LinkImpl::Link& l = Data_Module_LinkImpl::link();
    l.userName.clear();
    // Overwritten before it is let go.
    l.password.fill(QLatin1Char(' '));
    l.password.clear();
}

QString RememberedUserName()
{
    return Data_Module_LinkImpl::link().userName;
}

QString RememberedPassword()
{
    return Data_Module_LinkImpl::link().password;
}

RpcChannel& ServerChannel()
{
    if (!Data_Module_LinkImpl::link().channel)
        Data_Module_LinkImpl::notConnected();
    return *Data_Module_LinkImpl::link().channel;
}
