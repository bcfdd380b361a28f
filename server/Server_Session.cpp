#include "Server_Session.h"

#include "Data_Module.h"
#include "Errors.h"
#include "T11_Routines.h"
#include "Method_Admin.h"
#include "RpcErrors.h"
#include "Table_Rights_Guard.h"
#include "User_Security.h"

#include <QHostAddress>

#include <memory>

namespace Server_SessionImpl {
// The read-only connection of a reader thread (none on the writer).
thread_local std::unique_ptr<Tx11AdoConnection> ReaderConnection;
}

Tx11AdoConnection& TServerContext::CallConnection()
{
    if (Tx11AdoConnection* reader = Server_SessionImpl::ReaderConnection.get()) {
        reader->FollowAsReader(DM.Conn);
        return *reader;
    }
    return DM.Conn;
}

void TServerContext::FollowMainConnection()
{
    if (Tx11AdoConnection* reader = Server_SessionImpl::ReaderConnection.get())
        reader->FollowAsReader(DM.Conn);
}

void TServerContext::ReaderThreadStarted()
{
    Server_SessionImpl::ReaderConnection = std::make_unique<Tx11AdoConnection>();
}

void TServerContext::ReaderThreadStopping()
{
    Server_SessionImpl::ReaderConnection.reset();
}

qint64 TLoginThrottle::failed(const QString& address, qint64 nowMs)
{
    // Addresses whose failures are past are forgotten, so the table stays small.
    if (m_addresses.size() > 1024) {
        for (auto it = m_addresses.begin(); it != m_addresses.end();)
            it = nowMs - it->lastMs > AddressMemoryMs ? m_addresses.erase(it) : std::next(it);
    }
    Recent& recent = m_addresses[address];
    if (nowMs - recent.lastMs > AddressMemoryMs)
        recent.count = 0;
    recent.lastMs = nowMs;
    ++recent.count;
    const int steps = qMin(MaxDelaySteps, 1 + (recent.count - 1) / AddressFailuresPerStep);
    return DelayMs * steps;
}

TServerSession::TServerSession(TServerContext& context, RpcSession& session)
    : Context(context), m_rpcSession(&session), m_sessionId(session.id()), m_peer(session.peer()),
      m_peerAddress(AddressOf(m_peer)), m_arabic(ApplicationIsRightToLeft())
{
    // Here, on the writer: the read-only calls that may follow on a reader
    // find it made.
    m_methodAdmin = std::make_unique<TMethodAdmin>(*this);
}

TServerSession::~TServerSession()
{
    // The modules first: they may use the session while they go.
    m_methodAdmin.reset();
    m_userSecurity.reset();
    releaseLocks();
}

void TServerSession::releaseLocks()
{
    // A workstation that ended, crashed or lost its connection keeps no record
    // locked until its rows go stale; one that comes back takes its records
    // again (or finds them taken meanwhile).
    try {
        const int released = Context.DM.Conn.ReleaseSessionLocks(qint64(m_sessionId));
        if (released > 0)
            WriteLog(QStringLiteral("The session of %1 from %2 ended: %3 record lock(s) released")
                         .arg(m_userName.isEmpty() ? QStringLiteral("a user") : m_userName, m_peer)
                         .arg(released));
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("The record locks of the session from %1 were not released: %2").arg(m_peer, e.message()));
    }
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

QString TServerSession::AddressOf(const QString& peer)
{
    // The transports name a peer "<address>:<port>"; an IPv4 client of a
    // dual-stack socket arrives as "::ffff:a.b.c.d" and counts as a.b.c.d.
    QString address = peer;
    const qsizetype colon = peer.lastIndexOf(QLatin1Char(':'));
    bool isPort = false;
    if (colon > 0)
        peer.mid(colon + 1).toUShort(&isPort);
    if (isPort)
        address = peer.left(colon);
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    const QHostAddress host(address);
    bool v4 = false;
    const quint32 ip4 = host.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : address;
}

void TServerSession::SetLoggedIn(int userId, const QString& userName)
{
    m_userId = userId;
    m_userName = userId != 0 ? userName : QString();
    // The readers are shared out by user: one user's long reads, from however
    // many sessions, leave the others theirs.
    m_rpcSession->setAccount(userId);
    m_rpcSession->setAuthenticated(userId != 0);
    // Looked at after the gate opened: a restore that begins meanwhile logs
    // every session out after raising its flag, so no login slips between.
    if (userId != 0 && Context.Restoring.load()) {
        m_rpcSession->setAuthenticated(false);
        m_rpcSession->setAccount(0);
        m_userId = 0;
        m_userName.clear();
        throw Exception(TServerContext::RestoringMessage(), QStringLiteral("ERestoreInProgress"));
    }
}

QString TServerContext::RestoringMessage()
{
    return QStringLiteral("The server is restoring its database from a backup; log in again in a moment.");
}

void TServerContext::SetRestoreStamp(const QJsonObject& stamp)
{
    QMutexLocker lock(&m_stampMutex);
    m_restoreStamp = stamp;
}

QJsonObject TServerContext::RestoreStamp() const
{
    QMutexLocker lock(&m_stampMutex);
    return m_restoreStamp;
}

void TServerSession::DelayReply(qint64 ms)
{
    if (ms > 0)
        m_rpcSession->delayReply(std::chrono::milliseconds(ms));
}

TServerSession& ServerSession(RpcSession& session)
{
    return session.state<TServerSession>();
}

TWriterShare::Use& TWriterShare::useOf(int userId, qint64 nowMs)
{
    Use& use = m_users[userId];
    // A minute without a stop forgets one.
    if (use.stops > 0 && nowMs > use.lastStopMs) {
        const qint64 quiet = (nowMs - use.lastStopMs) / ForgetAfterMs;
        if (quiet > 0) {
            use.stops = int(std::max<qint64>(0, use.stops - quiet));
            use.lastStopMs += quiet * ForgetAfterMs;
        }
    }
    return use;
}

qint64 TWriterShare::fullLimitMs(qint64 callLimitMs) const
{
    const qint64 writer = WriteLimitMs.load();
    if (writer <= 0)
        return callLimitMs;
    return callLimitMs > 0 ? std::min(callLimitMs, writer) : writer;
}

qint64 TWriterShare::limitMs(int userId, qint64 fullLimitMs, qint64 nowMs)
{
    qint64 limit = fullLimitMs;
    if (limit <= 0)
        return 0;
    QMutexLocker lock(&m_mutex);
    const int stops = useOf(userId, nowMs).stops;
    for (int i = 0; i < stops && limit > MinLimitMs; ++i)
        limit = std::max(MinLimitMs, limit / 2);
    return limit;
}

qint64 TWriterShare::heldBackMs(int userId, quint64 sessionId, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_users.constFind(userId);
    if (it == m_users.constEnd() || it->stoppedSession == sessionId)
        return 0;
    return std::max<qint64>(0, it->heldUntilMs - nowMs);
}

qint64 TWriterShare::stopped(int userId, quint64 sessionId, qint64 fullLimitMs, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    Use& use = useOf(userId, nowMs);
    const qint64 pause = std::min(MaxPauseMs, std::max(fullLimitMs, MinLimitMs) << std::min(use.stops, 8));
    ++use.stops;
    use.lastStopMs = nowMs;
    use.heldUntilMs = nowMs + pause;
    use.stoppedSession = sessionId;
    return pause;
}

void TWriterShare::struck(int userId, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    Use& use = useOf(userId, nowMs);
    ++use.stops;
    use.lastStopMs = nowMs;
}

QString TWriterShare::refusal(const QString& userName, qint64 ms)
{
    return QStringLiteral("The server holds back the changes of %1 for %2 more seconds: their last requests held the "
                          "database longer than the server allows one request of a workstation to hold it.")
        .arg(userName.isEmpty() ? QStringLiteral("this user") : userName)
        .arg((ms + 999) / 1000);
}

SqlCallLimits::Limits TServedCall::LimitsOf(const TServerSession& session)
{
    SqlCallLimits::Limits limits;
    limits.timeMs = session.Context.DM.Conn.Db().clientTimeLimit();
    limits.memoryBytes = MemoryBytes;
    limits.gone = session.GoneFlag();
    return limits;
}

TServedCall::TServedCall(TServerSession& session)
    : m_limits(LimitsOf(session)), m_connection(session.Context.CallConnection()),
      m_previous(m_connection.Db().clientRights()), m_previousSession(m_connection.Db().clientSession()),
      m_previousUser(m_connection.Db().clientUser())
{
    // Read once for the whole call, so that a statement that changes the
    // caller's own flags is judged by the flags the caller had. Readers need
    // them too: reading the security tables takes the same flags as writing.
    SqliteConnection& db = m_connection.Db();
    qint64 rights = 0;
    if (session.UserId() != 0 && db.isOpen()) {
        try {
            rights = m_connection.UserFeatures(session.UserId());
        } catch (const EDatabaseError&) {
            rights = 0;  // no rights known, none granted
        }
    }
    db.setClientRights(rights);
    db.setClientSession(qint64(session.SessionId()));
    db.setClientUser(session.UserId());
    m_connection.RightsGuard().Enter({session.UserId(), rights, session.PeerAddress(), session.Arabic(),
                                      &session.Context.Clock});

    // The writer's limit, once per call (a batch's steps share their
    // batch's): the writer's connection is the data module's own. The
    // administrator (who may edit rights: one trusted person) is held to it
    // as everybody is, since every save waits meanwhile, but never held back.
    thread_local int writerDepth = 0;
    if (&m_connection != &session.Context.DM.Conn || writerDepth > 0)
        return;
    // Every writer, the administrator too: what a write adds to a log that
    // reads hold past its bound would stay there until they end.
    m_connection.WaitForLogRoom(db.clientTimeLimit() > 0 ? std::min(LogRoomWaitMs, db.clientTimeLimit()) : LogRoomWaitMs);
    TWriterShare& share = session.Context.Writer;
    const qint64 now = session.Context.Clock.elapsedMs();
    const int user = session.UserId();
    m_sharedOut = user != 0 && TableRights::Restricted(true, rights);
    if (const qint64 held = m_sharedOut ? share.heldBackMs(user, session.SessionId(), now) : 0; held > 0) {
        m_connection.RightsGuard().Leave();
        db.setClientRights(m_previous);
        db.setClientSession(m_previousSession);
        db.setClientUser(m_previousUser);
        session.DelayReply(held);
        throw Exception(TWriterShare::refusal(session.UserName(), held), QStringLiteral("EWriterHeldBack"));
    }
    m_fullLimitMs = share.fullLimitMs(db.clientTimeLimit());
    // The user's share: a clerk's calls are held to it, and the others wait
    // for anybody's calls (the administrator's too) that long at most.
    const qint64 userShare = user != 0 ? share.limitMs(user, m_fullLimitMs, now) : m_fullLimitMs;
    const qint64 limitMs = m_sharedOut ? userShare : m_fullLimitMs;
    // Said as the writer's limit unless the query's is as short.
    const qint64 queryMs = db.clientTimeLimit();
    const auto kind = queryMs <= 0 || limitMs < queryMs ? SqlCallLimits::Kind::Write : SqlCallLimits::Kind::Query;
    m_turn.emplace(session.Context, db, limitMs, userShare, kind);
    m_writerCall = &session;
    ++writerDepth;
    m_writerDepth = &writerDepth;
}

TServedCall::~TServedCall()
{
    if (m_writerCall) {
        --*m_writerDepth;
        endWriterTurn();
    }
    {
        // The guard's note of what it refused is written whatever stopped the call.
        const SqlCallLimits::RunToEnd toEnd;
        m_connection.RightsGuard().Leave();
    }
    m_connection.Db().setClientRights(m_previous);
    m_connection.Db().setClientSession(m_previousSession);
    m_connection.Db().setClientUser(m_previousUser);
}

void TServedCall::endWriterTurn()
{
    using Stop = SqlCallLimits::Stop;
    TServerSession& s = *m_writerCall;
    const TWriterTurn::Outcome turn = m_turn->End();
    // A stop that held the others a while counts against its user: a clerk
    // is held back, the administrator's next calls yield sooner.
    QString heldBack;
    if ((turn.why == Stop::Deadline || turn.why == Stop::OthersWaited) && turn.heldMs >= TWriterShare::MinLimitMs
        && s.UserId() != 0) {
        const qint64 now = s.Context.Clock.elapsedMs();
        if (m_sharedOut) {
            const qint64 pause = s.Context.Writer.stopped(s.UserId(), s.SessionId(), m_fullLimitMs, now);
            s.DelayReply(pause);
            heldBack = QStringLiteral("; the user's changes are held back for %1 s").arg(double(pause) / 1000.0);
        } else {
            s.Context.Writer.struck(s.UserId(), now);
        }
    }
    const QString who = QStringLiteral("A call of %1 from %2 (%3)")
                            .arg(s.UserId() != 0 ? s.UserName() : QStringLiteral("a session not logged in"), s.Peer(),
                                 RpcDispatcher::currentCall());
    if (const QString line = turn.Said(who, heldBack); !line.isEmpty())
        WriteLog(line);
}

TWriterTurn::TWriterTurn(const TServerContext& context, SqliteConnection& db, qint64 limitMs, qint64 patienceMs,
                         SqlCallLimits::Kind kind)
    : m_db(db), m_limitMs(limitMs), m_patienceMs(context.WriterQueue ? std::max<qint64>(0, patienceMs) : 0)
{
    if (m_limitMs > 0 || m_patienceMs > 0)
        m_limits.emplace(SqlCallLimits::Limits{std::max<qint64>(0, m_limitMs), 0, kind, nullptr,
                                               m_patienceMs > 0 ? context.WriterQueue : nullptr, m_patienceMs});
    m_stopsBefore = SqlCallLimits::stopCount();
    m_commitsBefore = db.commits();
    m_held.start();
}

TWriterTurn::Outcome TWriterTurn::End()
{
    Outcome o;
    o.heldMs = m_held.elapsed();
    o.why = SqlCallLimits::stopCount() != m_stopsBefore ? SqlCallLimits::lastStop() : SqlCallLimits::Stop::None;
    o.committed = m_db.commits() - m_commitsBefore;
    // The limit in force (the turn's own, or a shorter one of its call).
    const SqlCallLimits::State state = SqlCallLimits::current();
    o.limitMs = state.timeMs;
    o.kind = state.kind;
    o.patienceMs = m_patienceMs;
    o.ownLimitMs = m_limitMs;
    m_limits.reset();
    return o;
}

QString TWriterTurn::Outcome::Said(const QString& who, const QString& more) const
{
    using Stop = SqlCallLimits::Stop;
    const QString seconds = QString::number(double(heldMs) / 1000.0, 'f', 1);
    const QString written = committed == 0 ? QStringLiteral("nothing of it was written")
                                           : QStringLiteral("%1 of its transactions had been committed before").arg(committed);
    switch (why) {
    case Stop::ClientGone:
        return QStringLiteral("%1 on the writer was stopped after %2 s: its connection closed; %3%4.").arg(who, seconds, written, more);
    case Stop::OthersWaited:
        return QStringLiteral("%1 was stopped after holding the writer %2 s (another call had waited %3 s for the writer); %4%5.")
            .arg(who, seconds)
            .arg(double(patienceMs) / 1000.0)
            .arg(written, more);
    case Stop::Deadline:
        return QStringLiteral("%1 was stopped after holding the writer %2 s (its limit of %3 s, [Limits] %4); %5%6.")
            .arg(who, seconds)
            .arg(double(limitMs) / 1000.0)
            .arg(kind == SqlCallLimits::Kind::Write ? QStringLiteral("WriteSeconds") : QStringLiteral("ClientQuerySeconds"),
                 written, more);
    case Stop::None:
        break;
    }
    // Past its limit without a statement after it (work of the server's own
    // between them): it ended as it would have, and says how long it held the others.
    if (ownLimitMs > 0 && heldMs > ownLimitMs + SqlCallLimits::MinTurnMs)
        return QStringLiteral("%1 held the writer %2 s, past its limit of %3 s, and ended without being stopped%4.")
            .arg(who, seconds)
            .arg(double(ownLimitMs) / 1000.0)
            .arg(more);
    return QString();
}

void TServedCall::CheckMethod(const QString& method, const RpcValues* args) const
{
    // A method that acts on one voucher names its type first: judged by the
    // voucher's kind. A missing or malformed argument is the method's own
    // error, said as it says it; the method's rule judges the call meanwhile.
    std::optional<int> voucherType;
    if (args && args->count() > 0 && TableRights::VoucherMethod(method)) {
        try {
            voucherType = args->at(0).toInt();
        } catch (const ERpcError&) {
        }
    }
    m_connection.RightsGuard().CheckMethod(method, voucherType);
}
