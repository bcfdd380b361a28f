#include "RpcNetwork.h"

#include <QAbstractSocket>
#include <QTcpServer>

namespace RpcNetwork {

QString peerName(const QAbstractSocket& socket)
{
    return QStringLiteral("%1:%2").arg(socket.peerAddress().toString()).arg(socket.peerPort());
}

QString peerAddress(const QAbstractSocket& socket)
{
    const QHostAddress address = socket.peerAddress();
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : address.toString();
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

bool ConnectionCounter::admit(const QString& address, const RpcLimits& limits, QString* why)
{
    if (m_total >= limits.maxConnections) {
        *why = QStringLiteral("the server has its limit of %1 connections").arg(limits.maxConnections);
        return false;
    }
    int& mine = m_perAddress[address];
    if (mine >= limits.maxConnectionsPerAddress) {
        if (mine == 0)
            m_perAddress.remove(address);
        *why = QStringLiteral("the address has its limit of %1 connections").arg(limits.maxConnectionsPerAddress);
        return false;
    }
    ++mine;
    ++m_total;
    return true;
}

void ConnectionCounter::release(const QString& address)
{
    auto it = m_perAddress.find(address);
    if (it == m_perAddress.end())
        return;
    if (--it.value() <= 0)
        m_perAddress.erase(it);
    --m_total;
}

void RefusalLog::refused(const QString& line, const std::function<void(const QString&)>& log)
{
    if (m_last.isValid() && !m_last.hasExpired(1000)) {
        ++m_unlogged;
        return;
    }
    m_last.start();
    if (m_unlogged > 0)
        log(QStringLiteral("%1 (and %2 more refused since the last such line)").arg(line).arg(std::exchange(m_unlogged, 0)));
    else
        log(line);
}

} // namespace RpcNetwork
