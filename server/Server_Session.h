#pragma once
// What one client session of the server owns, and what every session shares.
//
// TServerContext is made once by the server container: the data module (whose
// main connection every session uses), the clock and the record of failed
// logins. TServerSession is the per-session state that the dispatcher's
// session-state factory creates on a session's first call and frees when the
// session ends (both on the database thread): it owns the session's
// TMethodAdmin (made with the session, so that the calls that run on reader
// threads find it made) and TUserSecurity (made on first use), and the user
// the session logged in as.
//
// The calls of a session run one at a time, but not always on the same
// thread: the methods registered read-only run on a reader thread with a
// connection of its own (TServerContext::CallConnection). Per-session state
// is safe there because the session's calls never overlap; what sessions
// share (the login throttle, the data module, TUserSecurity's work) is used
// only by methods that stay on the writer.
//
// A method handler reaches them through ServerSession(session):
//
//   RpcResult h(RpcSession& s, const RpcValues& args)
//   {
//       TMethodAdmin& self = ServerSession(s).MethodAdmin();
//       ...
//   }
//
// RegisterMethodAdmin / RegisterUserSecurity (Method_Admin.h, User_Security.h)
// do that for you.

#include "RpcDispatcher.h"
#include "Server_Clock.h"
#include "SqlCallLimits.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SqliteConnection;
class TDM;
class TMethodAdmin;
class TUserSecurity;
class Tx11AdoConnection;

// A failed login is answered after a delay; the session's later calls wait
// behind it, but the worker thread serves every other session meanwhile
// (RpcSession::delayReply). Every attempt is checked: a colleague at the same
// address, or a quick typist who got it wrong once, gets in with the right
// password at once. Failures from one address within a minute of each other
// lengthen the delay of that address's failures (by one step every
// AddressFailuresPerStep, up to MaxDelaySteps times the delay), so that many
// connections from one place do not multiply a guesser's speed.
class TLoginThrottle {
public:
    static constexpr qint64 LoginFailureDelayMs = 1000;
    static constexpr qint64 AddressMemoryMs = 60 * 1000;
    static constexpr int AddressFailuresPerStep = 5;
    static constexpr int MaxDelaySteps = 30;

    // The delay of one failure (tests shorten it; 0: none).
    qint64 DelayMs = LoginFailureDelayMs;

    // Records a failure from the address at time nowMs (TServerClock) and
    // answers how long its reply waits.
    qint64 failed(const QString& address, qint64 nowMs);

private:
    struct Recent {
        qint64 lastMs = 0;
        int count = 0;
    };
    QHash<QString, Recent> m_addresses;
};

// The writer's time, shared out among the users and the sessions. A call on
// the writer holds every save of the office while it runs, so any user's
// call may hold it for WriteLimitMs only (far less than a read may run, and
// far less than a workstation waits for its answer), the administrator's too;
// and it is one budget for the office: once another call has waited for the
// writer as long as one call may hold it, the call holding it stops
// (TServedCall, the writer's queue clock), so that long calls sent at once by
// many sessions do not add up, whoever sends them.
//
// A clerk whose call was stopped there is held back (the administrator, one
// trusted person, is not): the session's reply waits (the writer serves
// everybody else meanwhile), the user's writer calls from other sessions are
// refused until then, and the next ones may hold the writer only half as long
// again, down to MinLimitMs. Each such stop doubles the pause (from the limit,
// up to MaxPauseMs); a minute without one forgets one. So a clerk whose calls
// keep running into the limit takes an ever smaller share of the writer. The
// administrator's stops shorten only how long the others wait for the
// administrator's next calls (halved the same way): a runaway looped from
// several sessions yields ever sooner to the others' saves.
class TWriterShare {
public:
    static constexpr qint64 DefaultWriteLimitMs = 5'000;
    static constexpr qint64 MinLimitMs = 250;
    static constexpr qint64 MaxPauseMs = 60'000;
    static constexpr qint64 ForgetAfterMs = 60'000;

    // The writer's limit of a call: the call's own (callLimitMs, the reads';
    // 0 none) cut to WriteLimitMs. (The administrator's calls are held to it
    // too, but are not shared out.)
    qint64 fullLimitMs(qint64 callLimitMs) const;
    // The time a call of the user may hold the writer from nowMs on: the full
    // limit, halved for each stop the user has not lived down.
    qint64 limitMs(int userId, qint64 fullLimitMs, qint64 nowMs);
    // How long the user's writer calls from a session are still refused
    // from nowMs on (0: not). The session whose call was stopped waited for
    // its reply instead.
    qint64 heldBackMs(int userId, quint64 sessionId, qint64 nowMs);
    // A call of the user from the session was stopped by the writer's limit:
    // how long its reply waits (and the user's other calls are refused).
    qint64 stopped(int userId, quint64 sessionId, qint64 fullLimitMs, qint64 nowMs);
    // A call of a user who is not held back (the administrator) was stopped:
    // counted as a stop (limitMs halves) without a pause.
    void struck(int userId, qint64 nowMs);
    // The refusal of a call of a user held back for ms more.
    static QString refusal(const QString& userName, qint64 ms);

    std::atomic<qint64> WriteLimitMs{DefaultWriteLimitMs};

private:
    struct Use {
        int stops = 0;
        qint64 lastStopMs = 0;
        qint64 heldUntilMs = 0;
        quint64 stoppedSession = 0;
    };
    Use& useOf(int userId, qint64 nowMs);
    QMutex m_mutex;
    QHash<int, Use> m_users;
};

class TServerContext {
public:
    explicit TServerContext(TDM& dm) : DM(dm) {}
    TServerContext(const TServerContext&) = delete;
    TServerContext& operator=(const TServerContext&) = delete;

    TDM& DM;
    TServerClock Clock;
    TLoginThrottle Logins;  // database thread only
    TWriterShare Writer;
    // The writer's queue clock (RpcDispatcher::writerWaitingSince); null: no
    // queue is watched (the calls on the writer are held to their own limits).
    const std::atomic<qint64>* WriterQueue = nullptr;

    // While this server restores its database (Server_Restore.h) no one logs
    // in: a login is refused with RestoringMessage().
    std::atomic<bool> Restoring{false};
    static QString RestoringMessage();
    // The stamp of the database's last restore (TRestoreStamp::toJson; empty
    // when it was never restored), as TMethodAdmin.GetRestoreStamp answers it.
    void SetRestoreStamp(const QJsonObject& stamp);
    QJsonObject RestoreStamp() const;
    // Runs fn on the database thread (the writer) and waits for it; an
    // exception of fn is raised here. For calls served on a thread of their
    // own (the login's password check), whose database work is short pieces.
    // The container sets it to its dispatcher's runOnWorker; unset, fn runs
    // where it is called.
    std::function<void(const std::function<void()>&)> RunOnWriter;
    void OnWriter(const std::function<void()>& fn) const
    {
        if (RunOnWriter)
            RunOnWriter(fn);
        else
            fn();
    }
    // The same for the server's own looks that may wait behind any call: no
    // call on the writer is stopped early because one waits (the container
    // sets it to its dispatcher's runOnWorkerInBackground; unset, OnWriter).
    std::function<void(const std::function<void()>&)> RunOnWriterInBackground;
    void OnWriterInBackground(const std::function<void()>& fn) const
    {
        if (RunOnWriterInBackground)
            RunOnWriterInBackground(fn);
        else
            OnWriter(fn);
    }

    // The connection of the call being served: on the writer the data
    // module's main connection; on a reader thread that thread's own
    // read-only connection, following the main one (FollowAsReader).
    Tx11AdoConnection& CallConnection();
    // The dispatcher's reader hooks: a reader thread's connection is made as
    // it starts and closed as it ends.
    static void ReaderThreadStarted();
    static void ReaderThreadStopping();
    // On a reader thread: its connection follows the main one now (closed
    // while the main one is closed), not only at its next call.
    void FollowMainConnection();

private:
    mutable QMutex m_stampMutex;
    QJsonObject m_restoreStamp;
};

class TServerSession : public RpcSessionState {
public:
    TServerSession(TServerContext& context, RpcSession& session);
    ~TServerSession() override;

    TServerContext& Context;

    // The session's modules (TUserSecurity created on first use).
    TMethodAdmin& MethodAdmin();
    TUserSecurity& UserSecurity();
    bool HasMethodAdmin() const { return m_methodAdmin != nullptr; }
    bool HasUserSecurity() const { return m_userSecurity != nullptr; }

    quint64 SessionId() const { return m_sessionId; }
    // "127.0.0.1:40112", "in-process", …; and the address without the port.
    const QString& Peer() const { return m_peer; }
    const QString& PeerAddress() const { return m_peerAddress; }

    // The user of the last successful Login_User; 0 while logged out.
    int UserId() const { return m_userId; }
    // The language of the session's user (the workstation says it as it logs
    // in; until then the server's own): refusals are written in it.
    bool Arabic() const { return m_arabic; }
    void SetArabic(bool arabic) { m_arabic = arabic; }
    const QString& UserName() const { return m_userName; }
    bool IsLoggedIn() const { return m_rpcSession->isAuthenticated(); }
    // Binds the session to a user (or, with 0, logs it out): the login gate
    // of the dispatcher follows. While the server restores its database a
    // user is not bound: the session stays logged out and this throws.
    void SetLoggedIn(int userId, const QString& userName);
    // The reply of the call being served goes out ms later; the session's
    // next calls wait, the other sessions do not.
    void DelayReply(qint64 ms);
    // Whether the client of the call being served has gone (its connection
    // closed): work done for it now is done for nobody.
    bool ClientGone() const { return m_rpcSession->callGone(); }
    // The same as a flag a call's limits watch (SqlCallLimits::Limits::gone).
    const std::atomic<bool>* GoneFlag() const { return &m_rpcSession->callGoneFlag(); }

private:
    // Worked out once: every call served for the session names it.
    static QString AddressOf(const QString& peer);
    void releaseLocks();

    RpcSession* m_rpcSession;  // owns this state, so it outlives it
    quint64 m_sessionId;
    QString m_peer;
    QString m_peerAddress;
    int m_userId = 0;
    QString m_userName;
    bool m_arabic = false;
    std::unique_ptr<TMethodAdmin> m_methodAdmin;
    std::unique_ptr<TUserSecurity> m_userSecurity;
};

// The server's state of a session (made by the container's factory).
TServerSession& ServerSession(RpcSession& session);

// A turn on the writer: the work of one call, or a step of the server's own
// work, held to a limit and to the office's budget: it stops once another step
// has waited `patienceMs` for the writer (TServerContext::WriterQueue, the
// writer's queue clock). Its statements are refused past either, between them
// as inside them, and so is its commit: a stopped turn keeps nothing that was
// still open. As it ends it tells what happened, for the log: how long it held
// the writer, whether and why it was stopped, whether anything of it had been
// written.
//
//   TWriterTurn turn(context, db, limitMs, patienceMs);
//   ... the step's statements, in a transaction ...
//   WriteLog(turn.End().Said(QStringLiteral("A step of the ledgers' rebuild")));
class TWriterTurn {
public:
    struct Outcome {
        qint64 heldMs = 0;
        SqlCallLimits::Stop why = SqlCallLimits::Stop::None;  // None: it was not stopped
        quint64 committed = 0;      // transactions it committed
        qint64 limitMs = 0;         // the limit that stopped it (Stop::Deadline)
        SqlCallLimits::Kind kind = SqlCallLimits::Kind::Write;
        qint64 patienceMs = 0;      // how long the others might wait for it
        qint64 ownLimitMs = 0;      // the turn's own limit (0: none)
        // The log's line ("<who> was stopped after holding the writer 1.2 s
        // (…); nothing of it was written<more>."); empty when there is
        // nothing to say (a turn within its limits).
        QString Said(const QString& who, const QString& more = QString()) const;
    };
    // limitMs, patienceMs: 0 for none (then the context's queue is not watched).
    TWriterTurn(const TServerContext& context, SqliteConnection& db, qint64 limitMs, qint64 patienceMs,
                SqlCallLimits::Kind kind = SqlCallLimits::Kind::Write);
    TWriterTurn(const TWriterTurn&) = delete;
    TWriterTurn& operator=(const TWriterTurn&) = delete;
    // Ends the turn's limits (what runs after is not held to them) and tells
    // what happened. Once.
    Outcome End();

private:
    SqliteConnection& m_db;
    const qint64 m_limitMs;
    const qint64 m_patienceMs;
    std::optional<SqlCallLimits> m_limits;
    QElapsedTimer m_held;        // since it took the writer
    quint64 m_stopsBefore = 0;   // SqlCallLimits::stopCount() as it began
    quint64 m_commitsBefore = 0; // the connection's commits as it began
};

// While a call of the session is served: the call's connection knows the
// administration flags of the user it is served for (secUsers.Features as the
// call begins; nv_client_rights() in SQL), which the guards of the security
// tables check, on the writer and on the readers alike (reading the security
// tables needs them too), and the user (nv_client_user()), whose rights the
// connection's rights guard judges every write by (Table_Rights_Guard.h); and
// the thread holds the call to its deadline and memory bound (SqlCallLimits:
// the client time limit of the main connection, TServedCall::MemoryBytes).
// The registration helpers (RegisterMethodAdmin, RegisterUserSecurity, the
// AppServer calls) make one; a batch makes one around its steps, whose own
// ones then keep the batch's deadline. On the
// writer the call is also held to the writer's limit (TWriterShare), and a
// clerk's to the user's share of it: refused while the user is held back, its
// deadline cut further, and a stop there holds the user back; and to the
// office's budget: it stops once another call has waited for the writer as
// long as the others may wait for this user's calls (the writer's queue
// clock). A call whose workstation closed its connection stops at once
// (SqlCallLimits::Limits::gone). A stopped call keeps nothing (its statements
// stop between them and its commit is refused), and the log says what
// happened: how long it held the writer, why it stopped, whether anything of
// it had been written.
class TServedCall {
public:
    // SQLite's memory one call may hold (its values, its statements' work, its
    // share of the page cache).
    static constexpr qint64 MemoryBytes = 32 * 1024 * 1024;
    // How long a call on the writer waits for the reads that hold the log
    // past its bound (Tx11AdoConnection::WaitForLogRoom) before it goes on.
    static constexpr qint64 LogRoomWaitMs = 5000;

    explicit TServedCall(TServerSession& session);
    ~TServedCall();
    TServedCall(const TServedCall&) = delete;
    TServedCall& operator=(const TServedCall&) = delete;

    // The limits of a call of the session (for a step handed to another thread).
    static SqlCallLimits::Limits LimitsOf(const TServerSession& session);

    // Throws, naming the missing right, when the user may not call the method
    // (a typed method that writes; the rights table says which).
    // A method that acts on one voucher is judged by the voucher's kind (its
    // type the first of args).
    void CheckMethod(const QString& method, const RpcValues* args = nullptr) const;

private:
    // On the writer, as the outermost call ends: a stop counted against its
    // user, and the log's line of what happened.
    void endWriterTurn();

    SqlCallLimits m_limits;
    Tx11AdoConnection& m_connection;
    qint64 m_previous;
    qint64 m_previousSession;
    qint64 m_previousUser;
    // On the writer, for the outermost call: its share.
    TServerSession* m_writerCall = nullptr;
    int* m_writerDepth = nullptr;
    qint64 m_fullLimitMs = 0;
    bool m_sharedOut = false;  // a clerk's: a stop holds the user back
    std::optional<TWriterTurn> m_turn;
};
