#include "Server_Session.h"

#include "Method_Admin.h"
#include "User_Security.h"

#include <QElapsedTimer>

QDateTime TServerClock::now() const
{
    return Now ? Now() : QDateTime::currentDateTime();
}

qint64 TServerClock::elapsedMs() const
{
    if (ElapsedMs)
        return ElapsedMs();
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

bool TLoginThrottle::mayTry(quint64 sessionId, const QString& address, qint64 nowMs) const
{
    return nowMs >= m_sessionUntil.value(sessionId, 0) && nowMs >= m_addressUntil.value(address, 0);
}

void TLoginThrottle::failed(quint64 sessionId, const QString& address, qint64 nowMs)
{
    const qint64 until = nowMs + LoginFailureDelayMs;
    m_sessionUntil.insert(sessionId, until);
    m_addressUntil.insert(address, until);
    // Addresses whose delay has passed are forgotten, so the table stays small.
    if (m_addressUntil.size() > 1024) {
        for (auto it = m_addressUntil.begin(); it != m_addressUntil.end();)
            it = it.value() <= nowMs ? m_addressUntil.erase(it) : std::next(it);
    }
}

void TLoginThrottle::sessionEnded(quint64 sessionId)
{
    m_sessionUntil.remove(sessionId);
}

TServerSession::TServerSession(TServerContext& context, RpcSession& session)
    : Context(context), m_rpcSession(&session), m_sessionId(session.id()), m_peer(session.peer())
{
}

TServerSession::~TServerSession()
{
    // The modules first: they may use the session while they go.
    m_methodAdmin.reset();
    m_userSecurity.reset();
    Context.Logins.sessionEnded(m_sessionId);
}

TMethodAdmin& TServerSession::MethodAdmin()
{
    if (!m_methodAdmin)
        m_methodAdmin = std::make_unique<TMethodAdmin>(*this);
    return *m_methodAdmin;
}

TUserSecurity& TServerSession::UserSecurity()
{
    if (!m_userSecurity)
        m_userSecurity = std::make_unique<TUserSecurity>(*this);
    return *m_userSecurity;
}

QString TServerSession::PeerAddress() const
{
    // "host:port", "[v6]:port" or a name without a port.
    const int colon = m_peer.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || m_peer.indexOf(QLatin1Char(':')) != colon) {
        if (m_peer.startsWith(QLatin1Char('[')) && m_peer.contains(QLatin1String("]:")))
            return m_peer.left(m_peer.indexOf(QLatin1String("]:")) + 1);
        return m_peer;
    }
    return m_peer.left(colon);
}

void TServerSession::SetLoggedIn(int userId, const QString& userName)
{
    m_userId = userId;
    m_userName = userId != 0 ? userName : QString();
    m_rpcSession->setAuthenticated(userId != 0);
}

TServerSession& ServerSession(RpcSession& session)
{
    return session.state<TServerSession>();
}
