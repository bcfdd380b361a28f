/*
 * Asks the subclass for its socket on each call and keeps nothing, so that before a socket exists
 * the answers are false, 0 and empty.
 */
#include "RpcListener.h"

#include <QTcpServer>

bool RpcListener::isListening() const
{
    const QTcpServer* socket = listeningSocket();
    return socket && socket->isListening();
}

quint16 RpcListener::port() const
{
    const QTcpServer* socket = listeningSocket();
    return socket ? socket->serverPort() : 0;
}

QString RpcListener::listeningText() const
{
    const QTcpServer* socket = listeningSocket();
    return socket ? RpcNetwork::addressText(socket->serverAddress(), socket->serverPort()) : QString();
}
