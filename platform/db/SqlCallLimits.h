#pragma once
// What one remote call may take of the database layer: one deadline and one
// memory bound, whatever it runs.
//
// A call is served on one thread at a time (the writer, a reader, or a thread
// a step is handed to); while an SqlCallLimits object lives on a thread, that
// thread serves a call:
//   - every statement stepped on the thread stops with an error once the
//     deadline has passed: one that runs (the connections' progress handler
//     asks), one about to begin or to read its next row (the statement asks
//     first), and a commit (refused: the transaction rolls back), so that a
//     call made of many short statements stops at its bound as one long
//     statement does, and keeps nothing; every SQL function of ours that
//     could run long checks it too;
//   - SQLite may not hold more than the call's memory bound on behalf of the
//     thread: an allocation past it fails, the statement ends with an error
//     saying so, and nothing else of the server is short of memory.
// Scopes nest (a batch and its steps): an inner scope never moves the outer
// one's deadline later nor raises its memory bound. Outside every scope (the
// server's own work: start-up, backups, restores) nothing is limited; the
// server's own loops that hold the writer open a scope of their own to be
// held to its share (Limits::othersWaitingSince).
//
// A call whose client has gone (its connection closed: the flag `gone` the
// call was given) stops the same way at once: its work would be done for
// nobody, and on the writer it holds every other save meanwhile.
//
// The thread's time may also be shared: a call on the writer holds every
// other call queued for it, so it may be given the queue's clock
// (othersWaitingSince: since when the oldest of them has waited, 0 while none
// waits) and how long they may wait for it (othersMayWaitMs). Once the oldest
// has waited that long, the call stops as at its deadline; a call that began
// when they had waited so long already runs MinTurnMs first.
//
// What undoes a stopped call's work (a rollback, the server's note of it), and
// what finishes work that can no longer be taken back (the second of two
// databases' commits once the first is in), is never stopped: it runs in a
// RunToEnd scope.
//
// The memory is SQLite's own, counted by the allocator installed here before
// the first connection opens (installAllocator): per thread, without a lock
// shared by the threads, so the readers do not queue behind each other.

#include <QDeadlineTimer>
#include <QString>

#include <atomic>

class SqlCallLimits {
public:
    // Which limit a deadline is: the time a query may run, or the time a
    // call may hold the writer (and with it every save of the office).
    enum class Kind { Query, Write };
    // Why the call on this thread is to stop.
    enum class Stop {
        None,
        Deadline,      // its own deadline passed
        OthersWaited,  // the calls waiting for its thread waited as long as they may
        ClientGone,    // its client has gone
    };
    struct Limits {
        qint64 timeMs = 0;       // 0: no deadline
        qint64 memoryBytes = 0;  // 0: no bound
        Kind kind = Kind::Query;
        // Set once the call's client has gone (outlives the call); null: never.
        const std::atomic<bool>* gone = nullptr;
        // The queue of the thread: since when the oldest call waiting for
        // it has waited (milliseconds of std::chrono::steady_clock, 0 while
        // none waits; outlives the call), and how long such a call may wait
        // for this one. Null: no one waits for the thread.
        const std::atomic<qint64>* othersWaitingSince = nullptr;
        qint64 othersMayWaitMs = 0;
    };
    // A call that begins when the calls waiting for its thread have waited
    // as long as they may still runs this long (a call stopped before its
    // first statement would stop the next one the same way, and so on).
    static constexpr qint64 MinTurnMs = 100;
    // What a call carries to another thread it hands a step to.
    struct State {
        bool active = false;
        qint64 timeMs = 0;
        QDeadlineTimer deadline{QDeadlineTimer::Forever};
        qint64 memoryBytes = 0;
        Kind kind = Kind::Query;
        const std::atomic<bool>* gone = nullptr;
        const std::atomic<qint64>* othersWaitingSince = nullptr;
        qint64 othersMayWaitMs = 0;
        qint64 startedMs = 0;  // when the call began, on the steady clock
    };

    explicit SqlCallLimits(const Limits& limits);
    // The same call, continued on this thread.
    explicit SqlCallLimits(const State& carried);
    ~SqlCallLimits();
    SqlCallLimits(const SqlCallLimits&) = delete;
    SqlCallLimits& operator=(const SqlCallLimits&) = delete;

    // The call served on this thread (inactive outside every scope).
    static State current();
    // Whether the call on this thread is to stop: its deadline has passed,
    // the others waiting for its thread waited as long as they may, or its
    // client has gone (never inside a RunToEnd scope).
    static bool timePassed();
    // Whether its time is up (its deadline, or the others' wait; its client
    // may still be there).
    static bool deadlinePassed();
    // Whether its client has gone.
    static bool clientGone();
    // Why it is to stop (None: it is not).
    static Stop stopReason();
    // The steady clock in milliseconds (that of othersWaitingSince).
    static qint64 nowMs();

    // The statement layer notes each piece of work of a call it stopped (a
    // statement refused or interrupted, a commit refused) with the reason;
    // a call compares stopCount() before and after to know whether it was
    // stopped, and lastStop() says why.
    static void noteStopped();
    static quint64 stopCount();
    static Stop lastStop();

    // While one lives on the thread, nothing is stopped: what undoes a
    // stopped call's work (its rollback), or finishes what can no longer be
    // taken back, must run to its end.
    class RunToEnd {
    public:
        RunToEnd();
        ~RunToEnd();
        RunToEnd(const RunToEnd&) = delete;
        RunToEnd& operator=(const RunToEnd&) = delete;
    };
    // The text of a query stopped by a limit of limitMs (a statement's own).
    static QString stoppedMessage(qint64 limitMs);
    // The text of the call on this thread stopped (timePassed): by the
    // limit its deadline is, or because its client has gone.
    static QString stoppedMessage();
    // The text of a call stopped by the writer's limit of limitMs.
    static QString writeStoppedMessage(qint64 limitMs);
    // The text of a call stopped because others waited mayWaitMs for it.
    static QString othersWaitedMessage(qint64 mayWaitMs);
    // The text of a statement that asked for more memory than the call may
    // hold; empty unless this thread's last refusal was the bound's (the
    // refusal is forgotten by the asking).
    static QString takeMemoryRefusal();
    // SQLite's memory held on behalf of this thread now.
    static qint64 memoryHeldByThisThread();

    // Once, before SQLite is first used (SqliteConnection does it before the
    // first connection opens); false when SQLite was in use already, and then
    // no memory bound holds.
    static bool installAllocator();
    static bool allocatorInstalled();

private:
    void enter(const State& state);
    State m_previous;
};
