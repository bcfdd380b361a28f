/*
 * Gives texts for peers and listening addresses, opens listening sockets, counts a socket's unsent
 * bytes, and decides which connections a server keeps. A connection enters the table through
 * admit(), whose id the later calls use; it counts as a stranger until loggedIn() and leaves
 * through release() or by giving way to a newcomer. The counters per address and in total must
 * change together with the entries, since each admission is decided from them. RefusalLog keeps a
 * burst of refusals from flooding the log.
 */
#include "RpcNetwork.h"

#include <QAbstractSocket>
#include <QSslSocket>
#include <QTcpServer>

#include <algorithm>

namespace RpcNetwork {

QString peerName(const QAbstractSocket& socket)
{
    return peerName(socket.peerAddress(), socket.peerPort());
}

QString peerName(const QHostAddress& address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

QString peerAddress(const QAbstractSocket& socket)
{
    return peerAddress(socket.peerAddress());
}

QString peerAddress(const QHostAddress& address)
{
    // An IPv4 peer on a dual-stack socket appears as an IPv4-mapped IPv6 address; unwrapping it
    // gives one host the same text in both forms.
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
    // The brackets keep the colons of the address apart from the one before the port.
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
    // A taken port has an exception type of its own, so that a caller can tell it from other
    // failures.
    if (server.serverError() == QAbstractSocket::AddressInUseError)
        throw ERpcPortInUse(what, port, portInUse(what, address, port));
    throw ERpcError(QStringLiteral("Could not listen on %1 for %2: %3")
                        .arg(addressText(address, port), what, server.errorString()));
}

qint64 unsentBytes(const QAbstractSocket& socket)
{
    qint64 unsent = socket.bytesToWrite();
    // With TLS, bytesToWrite() counts only data not yet encrypted; what is encrypted but still
    // waiting for the network is counted apart.
    if (const auto* ssl = qobject_cast<const QSslSocket*>(&socket))
        unsent += ssl->encryptedBytesToWrite();
    return unsent;
}

ConnectionTable::Admission ConnectionTable::admit(const QString& address, const RpcLimits& limits)
{
    // The room is found first (nothing changes when the new one is refused):
    // for each budget it would pass, the oldest stranger that gives way.
    std::vector<Id> chosen;
    int addressStrangers = m_strangersPerAddress.value(address), strangers = m_strangers;
    int addressAll = m_perAddress.value(address), all = total();
    QString why;
    // Checks one budget against the working counts. When it is full, one stranger is chosen to
    // give way, and the counts drop as if it had gone already; an empty `of` searches all
    // addresses.
    auto room = [&](bool full, const QString& of, const QString& refusal) {
        if (!full)
            return true;
        const Id oldest = oldestStranger(of, chosen);
        if (oldest == 0) {
            why = refusal;
            return false;
        }
        chosen.push_back(oldest);
        --strangers;
        --all;
        // A stranger chosen for the whole server's budget may come from the newcomer's address as
        // well.
        if (m_entries.at(oldest).address == address) {
            --addressStrangers;
            --addressAll;
        }
        return true;
    };
    // The order matters, as room made for one budget counts for the next. With limits of 2
    // strangers per address and 10 in all, both reached, the first check picks one, 9 remain, and
    // the second check picks nobody.
    const bool ok = room(addressStrangers >= limits.maxConnectionsBeforeLoginPerAddress, address,
                         QStringLiteral("the address has its limit of %1 connections that have not logged in")
                             .arg(limits.maxConnectionsBeforeLoginPerAddress))
                    && room(strangers >= limits.maxConnectionsBeforeLogin, QString(),
                            QStringLiteral("the server has its limit of %1 connections that have not logged in")
                                .arg(limits.maxConnectionsBeforeLogin))
                    && room(addressAll >= limits.maxConnectionsPerAddress, address,
                            QStringLiteral("the address has its limit of %1 connections").arg(limits.maxConnectionsPerAddress))
                    && room(all >= limits.maxConnections, QString(),
                            QStringLiteral("the server has its limit of %1 connections").arg(limits.maxConnections));
    Admission a;
    if (!ok) {
        a.why = why;
        return a;
    }
    // The closer is moved out before forget() destroys its entry. Closers are handed to the
    // caller, not run here.
    for (const Id id : chosen) {
        Entry& e = m_entries.at(id);
        if (e.closer)
            a.giveWay.push_back(std::move(e.closer));
        forget(id);
    }
    a.id = m_next++;
    Entry& e = m_entries[a.id];
    e.address = address;
    e.opened = m_opened++;
    ++m_perAddress[address];
    ++m_strangersPerAddress[address];
    ++m_strangers;
    return a;
}

// Returns 0 when nobody may give way, so 0 must never be a real id. Logged-in and busy connections
// are passed over.
ConnectionTable::Id ConnectionTable::oldestStranger(const QString& address, const std::vector<Id>& chosen) const
{
    auto isChosen = [&](Id id) { return std::find(chosen.begin(), chosen.end(), id) != chosen.end(); };
    // Without an address: the oldest of the address holding the most
    // strangers (those already chosen aside) that has one that may give way.
    auto strangersLeft = [&](const QString& of) {
        int n = m_strangersPerAddress.value(of);
        for (const Id id : chosen)
            n -= m_entries.at(id).address == of ? 1 : 0;
        return n;
    };
    Id best = 0;
    int bestCount = -1;
    qint64 bestOpened = 0;
    for (const auto& [id, e] : m_entries) {
        if (e.loggedIn || e.busy || isChosen(id) || (!address.isEmpty() && e.address != address))
            continue;
        const int count = address.isEmpty() ? strangersLeft(e.address) : 0;
        // Numbers left come first, age second: if one address has 5 strangers with 1 already
        // chosen and another has 2, it is 4 against 2, and the oldest eligible one of the first
        // goes. With an address given, every count is 0 and age alone decides.
        if (best == 0 || count > bestCount || (count == bestCount && e.opened < bestOpened)) {
            best = id;
            bestCount = count;
            bestOpened = e.opened;
        }
    }
    return best;
}

void ConnectionTable::setCloser(Id id, Closer closer)
{
    if (auto it = m_entries.find(id); it != m_entries.end())
        it->second.closer = std::move(closer);
}

void ConnectionTable::loggedIn(Id id)
{
    auto it = m_entries.find(id);
    // A second call must not lower the stranger counts again.
    if (it == m_entries.end() || it->second.loggedIn)
        return;
    it->second.loggedIn = true;
    if (--m_strangersPerAddress[it->second.address] <= 0)
        m_strangersPerAddress.remove(it->second.address);
    --m_strangers;
}

void ConnectionTable::setBusy(Id id, bool busy)
{
    if (auto it = m_entries.find(id); it != m_entries.end())
        it->second.busy = busy;
}

void ConnectionTable::release(Id id)
{
    forget(id);
}

// An unknown id is ignored, so release() does no harm after the connection has given way in
// admit().
void ConnectionTable::forget(Id id)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    const QString address = it->second.address;
    // A logged-in connection left the stranger counts in loggedIn().
    if (!it->second.loggedIn) {
        if (--m_strangersPerAddress[address] <= 0)
            m_strangersPerAddress.remove(address);
        --m_strangers;
    }
    // Dropping zero counts keeps the map to addresses now connected; value() reads a missing one
    // as 0.
    if (--m_perAddress[address] <= 0)
        m_perAddress.remove(address);
    m_entries.erase(it);
}

void RefusalLog::refused(const QString& line, const std::function<void(const QString&)>& log)
{
    // Only a logged line restarts the second. Of 5 refusals within it, the first is logged and 4
    // are counted; the next refusal after it reports those 4.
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
