#pragma once
// A workstation's channel to a benchmark's server on loopback, and the
// administrator's login on it (the benches create the database with "Admin").

#include "RpcChannel.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <memory>
#include <stdexcept>

namespace BenchLoopback {

// Plain, or TLS trusting the server with that fingerprint.
inline std::unique_ptr<RpcChannel> LoopbackChannel(const char* protocol, quint16 port, const QByteArray& fingerprint = {})
{
    RpcConnectionParams p;
    p.communicationProtocol = QString::fromLatin1(protocol);
    p.hostName = QStringLiteral("127.0.0.1");
    p.port = port;
    p.tls.enabled = !fingerprint.isEmpty();
    p.tls.fingerprint = fingerprint;
    return RpcChannel::create(p);
}

inline void LoginAdmin(RpcChannel& c, const QString& password)
{
    if (!TUserSecurityClient(c).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(password)))
        throw std::runtime_error("the administrator could not log in");
}

} // namespace BenchLoopback
