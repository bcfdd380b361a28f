#pragma once
// What one remote call may take of the database layer: one deadline and one
// memory bound, whatever it runs.
//
// A call is served on one thread at a time (the writer, a reader, or a thread
// a step is handed to); while an SqlCallLimits object lives on a thread, that
// thread serves a call:
//   - every statement stepped on the thread stops with an error once the
//     deadline has passed (the connections' progress handler asks), and every
//     SQL function of ours that could run long checks it too;
//   - SQLite may not hold more than the call's memory bound on behalf of the
//     thread: an allocation past it fails, the statement ends with an error
//     saying so, and nothing else of the server is short of memory.
// Scopes nest (a batch and its steps): an inner scope never moves the outer
// one's deadline later nor raises its memory bound. Outside every scope (the
// server's own work: start-up, backups, restores) nothing is limited.
//
// The memory is SQLite's own, counted by the allocator installed here before
// the first connection opens (installAllocator): per thread, without a lock
// shared by the threads, so the readers do not queue behind each other.

#include <QDeadlineTimer>
#include <QString>

class SqlCallLimits {
public:
    struct Limits {
        qint64 timeMs = 0;       // 0: no deadline
        qint64 memoryBytes = 0;  // 0: no bound
    };
    // What a call carries to another thread it hands a step to.
    struct State {
        bool active = false;
        qint64 timeMs = 0;
        QDeadlineTimer deadline{QDeadlineTimer::Forever};
        qint64 memoryBytes = 0;
    };

    explicit SqlCallLimits(const Limits& limits);
    // The same call, continued on this thread.
    explicit SqlCallLimits(const State& carried);
    ~SqlCallLimits();
    SqlCallLimits(const SqlCallLimits&) = delete;
    SqlCallLimits& operator=(const SqlCallLimits&) = delete;

    // The call served on this thread (inactive outside every scope).
    static State current();
    // Whether the deadline of the call on this thread has passed.
    static bool timePassed();
    // The text of a call stopped by its deadline (limitMs: the call's limit).
    static QString stoppedMessage(qint64 limitMs);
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
