#pragma once
// Helpers shared by the server transports.

#include "RpcErrors.h"

#include <QHostAddress>
#include <QString>

class QAbstractSocket;
class QTcpServer;

namespace RpcNetwork {

// "127.0.0.1:40112"
QString peerName(const QAbstractSocket& socket);

// Listens or throws ERpcError. A taken port gives the system's own text,
// "Could not bind socket. Address and port are already in use".
void listen(QTcpServer& server, const QHostAddress& address, quint16 port);

} // namespace RpcNetwork
