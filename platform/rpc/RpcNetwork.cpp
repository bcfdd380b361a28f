#include "RpcNetwork.h"

#include <QAbstractSocket>
#include <QSslSocket>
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

QString addressText(const QHostAddress& address, quint16 port)
{
    // Any is both stacks on one socket; "::" alone is IPv6 only.
    if (address == QHostAddress(QHostAddress::Any))
        return QStringLiteral("[::]:%1 (every IPv4 and IPv6 address)").arg(port);
    if (address == QHostAddress(QHostAddress::AnyIPv6))
        return QStringLiteral("[::]:%1 (every IPv6 address, no IPv4)").arg(port);
    if (address == QHostAddress(QHostAddress::AnyIPv4))
        return QStringLiteral("0.0.0.0:%1 (every IPv4 address)").arg(port);
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

QString portInUse(const QString& what, const QHostAddress& address, quint16 port)
{
    return QStringLiteral("Could not bind socket. Address and port are already in use (%1 port %2: %3)")
        .arg(what).arg(port).arg(addressText(address, port));
}

void listen(QTcpServer& server, const QHostAddress& address, quint16 port, const QString& what)
{
    if (server.listen(address, port))
        return;
    if (server.serverError() == QAbstractSocket::AddressInUseError)
        throw ERpcPortInUse(what, port, portInUse(what, address, port));
    throw ERpcError(QStringLiteral("Could not listen on %1 for %2: %3")
                        .arg(addressText(address, port), what, server.errorString()));
}

qint64 unsentBytes(const QAbstractSocket& socket)
{
    qint64 unsent = socket.bytesToWrite();
    if (const auto* ssl = qobject_cast<const QSslSocket*>(&socket))
        unsent += ssl->encryptedBytesToWrite();
    return unsent;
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
