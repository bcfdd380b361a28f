#pragma once
// The process-wide allocator settings of a program that moves large messages
// (the server and the workstation).
//
// A large reply (a list of a hundred thousand rows is some 30 MB of JSON)
// passes through buffers of its size: the packet, the frame, the socket's, the
// reader's. By default glibc maps each such buffer in fresh pages and unmaps it
// when it is freed, and its sliding threshold moves buffers between mappings
// and the heap from call to call; every first touch of a fresh page is a page
// fault, costly on a virtual machine. These settings keep buffers up to 32 MiB
// on the heap and let freed memory stay with the process (up to 128 MiB at the
// top of the heap) for the next large call to reuse.
//
// Call it first thing in main(), before any thread starts.

void RpcTuneAllocatorForLargeMessages();

// The server's settings, in place of the above. A server serves many calls on
// many threads at once, each with an arena of the allocator's own; memory
// freed at the top of a thread's arena stays with it (a trim does not reach
// there), so buffers kept on the heap for reuse would add up, thread by
// thread, to far more than the calls hold. Buffers of a large message (from
// 1 MiB) are therefore mapped on their own and go back to the system the
// moment they are freed, and no arena keeps more than that free at its top;
// what a server holds is what its calls hold.
void RpcTuneAllocatorForServer();

// Gives the memory freed at the top and in the middle of the heap back to the
// system. The transports call it when a connection that carried a large
// message closes, and the memory budget when a large call has ended: what one
// client made the server hold does not stay with the process after it.
void RpcReturnFreedMemory();

#include <QtGlobal>

#include <atomic>
#include <memory>

// The memory the calls of the server may hold together in their requests and
// replies (SQLite's is bounded per call, SqlCallLimits). A large request takes
// its share before its body is read, and waits unread (in the kernel) while
// there is none; a list that is being written takes its share as it grows
// and fails with a clear error when there is none (ShortText). Small messages
// (a save, a lookup) take nothing and never wait. When a large call has
// ended, the memory it freed goes back to the system.
class RpcMemoryBudget {
public:
    // 512 MiB by default.
    static constexpr qint64 DefaultLimitBytes = 512LL * 1024 * 1024;
    // Messages from this size on take a share.
    static constexpr qint64 LargeBytes = 1024 * 1024;

    static RpcMemoryBudget& instance();

    void setLimit(qint64 bytes) { m_limit = bytes; }
    qint64 limit() const { return m_limit.load(); }
    qint64 used() const { return m_used.load(); }

    // Takes bytes at once, or nothing (false).
    bool tryTake(qint64 bytes);
    void give(qint64 bytes);
    // The refusal of a share of `bytes` the budget cannot give now.
    QString shortText(qint64 bytes) const;
    // The refusal of a share of `bytes` the budget can never give.
    QString tooLargeText(qint64 bytes) const;

    // A share that grows with what it holds and is given back when it goes
    // (a reply's, handed on with it to whoever sends it).
    class Share {
    public:
        Share() = default;
        ~Share() { RpcMemoryBudget::instance().give(m_bytes); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        // Grows the share to `bytes` in all; false (unchanged) when the budget
        // has not that much left.
        bool growTo(qint64 bytes);
        qint64 bytes() const { return m_bytes; }

    private:
        qint64 m_bytes = 0;
    };
    // While a Scope lives on a thread, the call served there has a share,
    // made when it first holds much (growCurrent) and kept in `share` for the
    // reply to carry.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<Share>& share);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<Share>* m_previous;
    };
    // Grows the share of the call served on this thread to `bytes`; false
    // when the budget has not that much left. Outside a call: true.
    static bool growCurrent(qint64 bytes);

private:
    static constexpr qint64 TrimEveryMs = 250;
    std::atomic<qint64> m_limit{DefaultLimitBytes};
    std::atomic<qint64> m_used{0};
    std::atomic<qint64> m_freedSinceTrim{0};
    std::atomic<qint64> m_lastTrimMs{-1000};
    std::atomic<bool> m_trimPending{false};
};

