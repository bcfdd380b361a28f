#include "Data_Module_Link.h"

#include "Errors.h"
#include "RpcChannel.h"

#include <memory>

namespace Data_Module_LinkImpl {

struct Link {
    RpcChannel* channel = nullptr;
    std::unique_ptr<TMethodAdminClient> admin;
    std::unique_ptr<TUserSecurityClient> security;
};

Link& link()
{
    static Link l;
    return l;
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
    l.channel = &channel;
}

void DisconnectServerLink()
{
    Data_Module_LinkImpl::Link& l = Data_Module_LinkImpl::link();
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

RpcChannel& ServerChannel()
{
    if (!Data_Module_LinkImpl::link().channel)
        Data_Module_LinkImpl::notConnected();
    return *Data_Module_LinkImpl::link().channel;
}
