/*
 * Holds, per thread, the limits of the call being served and answers whether that call must stop
 * now; it also supplies SQLite with an allocator that counts memory per thread. A scope saves the
 * thread's state, puts a tightened copy in its place and restores the saved one when it ends, so
 * scopes must end in reverse order on the thread that opened them. The stop questions and message
 * texts read that state, and so does the allocator when it checks the bound. A refused allocation
 * leaves its bound behind for the error text to pick up later.
 */
#include "SqlCallLimits.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace SqlCallLimitsImpl {

thread_local SqlCallLimits::State Current;
// RunToEnd scopes open on the thread: nothing is stopped while there are.
thread_local int RunToEndDepth = 0;
// The work of calls stopped on this thread, and why the last was.
thread_local quint64 Stops = 0;
thread_local SqlCallLimits::Stop LastStop = SqlCallLimits::Stop::None;

// SQLite's memory held on behalf of one thread. An allocation remembers the
// account it was charged to, so that freeing it on another thread (or after
// the thread ended) gives it back to the right one; accounts therefore live as
// long as the process (one per thread that ever used SQLite).
struct Account {
    // Atomic because a block may be freed on another thread than the one charged. Relaxed order is
    // enough: the number guards no other data.
    std::atomic<qint64> held{0};
};
thread_local Account* ThreadAccount = nullptr;
thread_local qint64 RefusedBound = 0;  // the bound of the last refusal, 0 when none

Account* account()
{
    if (!ThreadAccount)
        ThreadAccount = new Account;  // never freed: allocations may outlive the thread
    return ThreadAccount;
}

// In front of each block: its size and the account it is charged to (16
// bytes, so the block keeps malloc's alignment).
struct Header {
    // The bytes asked for, without this header; the same figure is added to the account and later
    // taken off it.
    qint64 size;
    Account* owner;
};
static_assert(sizeof(Header) == 16, "the header keeps 16-byte alignment");

Header* headerOf(void* p)
{
    return static_cast<Header*>(p) - 1;
}

// The bound is that of the calling thread, so the account passed must be the calling thread's too.
// Reaching the bound exactly is allowed: with a bound of 1000 and 900 held, 100 more passes and
// 101 is refused. A shrinking block (more <= 0) is never refused.
bool overBound(const Account* a, qint64 more)
{
    const qint64 bound = Current.active ? Current.memoryBytes : 0;
    if (bound <= 0 || more <= 0 || a->held.load(std::memory_order_relaxed) + more <= bound)
        return false;
    RefusedBound = bound;
    return true;
}

void* memMalloc(int n)
{
    if (n <= 0)
        return nullptr;
    Account* a = account();
    if (overBound(a, n))
        return nullptr;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size_t(n)));
    if (!h)
        return nullptr;
    h->size = n;
    h->owner = a;
    a->held.fetch_add(n, std::memory_order_relaxed);
    // SQLite gets the address just past the header; headerOf steps back by the same 16 bytes.
    return h + 1;
}

void memFree(void* p)
{
    if (!p)
        return;
    Header* h = headerOf(p);
    // The account is read from the header before the block is released, and is the one first
    // charged, whichever thread frees.
    h->owner->held.fetch_sub(h->size, std::memory_order_relaxed);
    std::free(h);
}

void* memRealloc(void* p, int n)
{
    if (!p)
        return memMalloc(n);
    if (n <= 0) {
        memFree(p);
        return nullptr;
    }
    Header* h = headerOf(p);
    const qint64 old = h->size;
    Account* owner = h->owner;
    // A block charged to another thread grows unchecked, since this thread's bound says nothing
    // about that account.
    if (owner == account() && overBound(owner, n - old))
        return nullptr;  // the block stays as it was
    auto* moved = static_cast<Header*>(std::realloc(h, sizeof(Header) + size_t(n)));
    // A failed realloc leaves the old block valid, and the account has not been touched yet, so
    // there is nothing to undo.
    if (!moved)
        return nullptr;
    moved->size = n;
    // Only the difference is booked: growing from 100 to 160 adds 60, shrinking to 40 adds -60.
    // The owner stays the same, as realloc carried the header along.
    owner->held.fetch_add(n - old, std::memory_order_relaxed);
    return moved + 1;
}

int memSize(void* p)
{
    return p ? int(headerOf(p)->size) : 0;
}

int memRoundup(int n)
{
    // Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
    return (n + 7) & ~7;
}

int memInit(void*)
{
    return SQLITE_OK;
}

void memShutdown(void*)
{
}

std::atomic<bool> Installed{false};

} // namespace SqlCallLimitsImpl

SqlCallLimits::SqlCallLimits(const Limits& limits)
{
    using SqlCallLimitsImpl::Current;
    m_previous = Current;
    // Starting from the outer state means that a limit this scope does not give stays in force.
    State next = Current;
    next.active = true;
    if (limits.timeMs > 0) {
        const QDeadlineTimer mine(limits.timeMs);
        // An inner scope never moves the outer deadline later.
        if (!m_previous.active || m_previous.deadline.isForever() || mine < m_previous.deadline) {
            // The deadline, its length and its kind change together, so that the stop message
            // names the limit that really applied. Inside a 30 s scope, 5 s replaces all three and
            // 60 s changes none.
            next.deadline = mine;
            next.timeMs = limits.timeMs;
            next.kind = limits.kind;
        }
    }
    // The outermost flag given wins; an inner scope cannot replace it.
    if (limits.gone && !next.gone)
        next.gone = limits.gone;
    // The others' wait: the shortest holds; the call's turn began with the
    // first scope that gave one.
    if (limits.othersWaitingSince
        && (!next.othersWaitingSince || limits.othersMayWaitMs < next.othersMayWaitMs)) {
        if (!next.othersWaitingSince)
            next.startedMs = nowMs();
        next.othersWaitingSince = limits.othersWaitingSince;
        next.othersMayWaitMs = limits.othersMayWaitMs;
    }
    if (limits.memoryBytes > 0 && (next.memoryBytes <= 0 || limits.memoryBytes < next.memoryBytes))
        next.memoryBytes = limits.memoryBytes;
    enter(next);
}

// Replaces the thread's state instead of merging with it. The deadline is a point in time, so time
// already spent on the other thread still counts.
SqlCallLimits::SqlCallLimits(const State& carried)
{
    m_previous = SqlCallLimitsImpl::Current;
    enter(carried);
}

SqlCallLimits::~SqlCallLimits()
{
    SqlCallLimitsImpl::Current = m_previous;
}

void SqlCallLimits::enter(const State& state)
{
    SqlCallLimitsImpl::Current = state;
}

SqlCallLimits::State SqlCallLimits::current()
{
    return SqlCallLimitsImpl::Current;
}

qint64 SqlCallLimits::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SqlCallLimits::Stop SqlCallLimits::stopReason()
{
    const State& s = SqlCallLimitsImpl::Current;
    if (!s.active || SqlCallLimitsImpl::RunToEndDepth > 0)
        return Stop::None;
    // The order decides which reason is reported when several hold: deadline, then the others'
    // wait, then the client.
    if (!s.deadline.isForever() && s.deadline.hasExpired())
        return Stop::Deadline;
    if (s.othersWaitingSince) {
        const qint64 since = s.othersWaitingSince->load(std::memory_order_relaxed);
        if (since > 0) {
            const qint64 now = nowMs();
            // Both must hold. With since 1000, a permitted wait of 5000 and a turn begun at 5950,
            // the wait is used up at 6000 but the call runs on until 6050.
            if (now >= since + s.othersMayWaitMs && now >= s.startedMs + MinTurnMs)
                return Stop::OthersWaited;
        }
    }
    if (s.gone && s.gone->load(std::memory_order_relaxed))
        return Stop::ClientGone;
    return Stop::None;
}

bool SqlCallLimits::timePassed()
{
    return stopReason() != Stop::None;
}

bool SqlCallLimits::deadlinePassed()
{
    const Stop why = stopReason();
    return why == Stop::Deadline || why == Stop::OthersWaited;
}

bool SqlCallLimits::clientGone()
{
    const State& s = SqlCallLimitsImpl::Current;
    // Reads the flag itself, because stopReason would answer Deadline or OthersWaited when one of
    // those holds as well.
    return s.active && SqlCallLimitsImpl::RunToEndDepth == 0 && s.gone && s.gone->load(std::memory_order_relaxed);
}

void SqlCallLimits::noteStopped()
{
    ++SqlCallLimitsImpl::Stops;
    // The reason is worked out at this moment, so this must be called while the call's scope is
    // still open and outside RunToEnd; otherwise None is recorded.
    SqlCallLimitsImpl::LastStop = stopReason();
}

quint64 SqlCallLimits::stopCount()
{
    return SqlCallLimitsImpl::Stops;
}

SqlCallLimits::Stop SqlCallLimits::lastStop()
{
    return SqlCallLimitsImpl::LastStop;
}

SqlCallLimits::RunToEnd::RunToEnd()
{
    // A counter and not a flag, so that the end of a nested scope does not lift the protection of
    // the outer one.
    ++SqlCallLimitsImpl::RunToEndDepth;
}

SqlCallLimits::RunToEnd::~RunToEnd()
{
    --SqlCallLimitsImpl::RunToEndDepth;
}

QString SqlCallLimits::stoppedMessage()
{
    const State& s = SqlCallLimitsImpl::Current;
    switch (stopReason()) {
    case Stop::ClientGone:
        return QStringLiteral("The request was stopped: its workstation closed the connection before the answer.");
    case Stop::OthersWaited:
        return othersWaitedMessage(s.othersMayWaitMs);
    case Stop::Deadline:
    case Stop::None:
        break;
    }
    return s.kind == Kind::Write ? writeStoppedMessage(s.timeMs) : stoppedMessage(s.timeMs);
}

QString SqlCallLimits::othersWaitedMessage(qint64 mayWaitMs)
{
    return QStringLiteral("The request was stopped: other requests waited for the database for changes as long as the "
                          "server lets one request keep them waiting (%1 seconds, [Limits] WriteSeconds in the server's "
                          "ini). Try it again in a moment.")
        .arg(double(mayWaitMs) / 1000.0);
}

QString SqlCallLimits::writeStoppedMessage(qint64 limitMs)
{
    return QStringLiteral("The request was stopped: it held the database for changes longer than the server allows one "
                          "request (%1 seconds, [Limits] WriteSeconds in the server's ini), since every other save waits "
                          "meanwhile.")
        .arg(double(limitMs) / 1000.0);
}

QString SqlCallLimits::stoppedMessage(qint64 limitMs)
{
    return QStringLiteral("The query was stopped: it ran longer than the server allows a query from a workstation "
                          "(%1 seconds).")
        .arg(double(limitMs) / 1000.0);
}

QString SqlCallLimits::takeMemoryRefusal()
{
    // Reads and clears in one step, so an old refusal is not blamed for a later error.
    const qint64 bound = std::exchange(SqlCallLimitsImpl::RefusedBound, 0);
    if (bound <= 0)
        return QString();
    return QStringLiteral("The query was stopped: it needs more memory than the server allows one request from a "
                          "workstation (%1 MiB).")
        .arg(bound / (1024 * 1024));
}

qint64 SqlCallLimits::memoryHeldByThisThread()
{
    return SqlCallLimitsImpl::account()->held.load(std::memory_order_relaxed);
}

bool SqlCallLimits::installAllocator()
{
    // The static initialiser runs once, even with several threads calling; later calls get the
    // first result.
    static const bool installed = [] {
        static const sqlite3_mem_methods methods = {
            &SqlCallLimitsImpl::memMalloc, &SqlCallLimitsImpl::memFree,  &SqlCallLimitsImpl::memRealloc,
            &SqlCallLimitsImpl::memSize,   &SqlCallLimitsImpl::memRoundup, &SqlCallLimitsImpl::memInit,
            &SqlCallLimitsImpl::memShutdown, nullptr,
        };
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }();
    SqlCallLimitsImpl::Installed = installed;
    return installed;
}

bool SqlCallLimits::allocatorInstalled()
{
    return SqlCallLimitsImpl::Installed.load();
}
