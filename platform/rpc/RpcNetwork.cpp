#include "RpcNetwork.h"

#include <QAbstractSocket>
#include <QTcpServer>

namespace RpcNetwork {

QString peerName(const QAbstractSocket& socket)
{
    return QStringLiteral("%1:%2").arg(socket.peerAddress().toString()).arg(socket.peerPort());
}

void listen(QTcpServer& server, const QHostAddress& address, quint16 port)
{
    if (server.listen(address, port))
        return;
    if (server.serverError() == QAbstractSocket::AddressInUseError)
        throw ERpcError(QStringLiteral("Could not bind socket. Address and port are already in use"));
    throw ERpcError(QStringLiteral("Could not listen on %1 port %2: %3")
                        .arg(address.toString()).arg(port).arg(server.errorString()));
}

} // namespace RpcNetwork
