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
// A call whose client has gone (its connection closed: the flag `gone` the
// call was given) stops the same way at once: its work would be done for
// nobody, and on the writer it holds every other save meanwhile.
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
    struct Limits {
        qint64 timeMs = 0;       // 0: no deadline
        qint64 memoryBytes = 0;  // 0: no bound
        Kind kind = Kind::Query;
        // Set once the call's client has gone (outlives the call); null: never.
        const std::atomic<bool>* gone = nullptr;
    };
    // What a call carries to another thread it hands a step to.
    struct State {
        bool active = false;
        qint64 timeMs = 0;
        QDeadlineTimer deadline{QDeadlineTimer::Forever};
        qint64 memoryBytes = 0;
        Kind kind = Kind::Query;
        const std::atomic<bool>* gone = nullptr;
    };

    explicit SqlCallLimits(const Limits& limits);
    // The same call, continued on this thread.
    explicit SqlCallLimits(const State& carried);
    ~SqlCallLimits();
    SqlCallLimits(const SqlCallLimits&) = delete;
    SqlCallLimits& operator=(const SqlCallLimits&) = delete;

    // The call served on this thread (inactive outside every scope).
    static State current();
    // Whether the call on this thread is to stop: its deadline has passed or
    // its client has gone.
    static bool timePassed();
    // Whether its deadline has passed (its client may still be there).
    static bool deadlinePassed();
    // Whether its client has gone.
    static bool clientGone();
    // The text of a query stopped by a limit of limitMs (a statement's own).
    static QString stoppedMessage(qint64 limitMs);
    // The text of the call on this thread stopped (timePassed): by the
    // limit its deadline is, or because its client has gone.
    static QString stoppedMessage();
    // The text of a call stopped by the writer's limit of limitMs.
    static QString writeStoppedMessage(qint64 limitMs);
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
