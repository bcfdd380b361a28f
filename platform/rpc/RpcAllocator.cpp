#include "RpcAllocator.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void RpcTuneAllocatorForLargeMessages()
{
#if defined(__GLIBC__)
    // 32 MiB is the highest mapping threshold glibc takes on 64-bit systems.
    // Setting either value also stops glibc's sliding adjustment of both.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

void RpcTuneAllocatorForServer()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, int(RpcMemoryBudget::LargeBytes));
    mallopt(M_TRIM_THRESHOLD, int(RpcMemoryBudget::LargeBytes));
#endif
}

void RpcReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace RpcAllocatorImpl {
thread_local std::shared_ptr<RpcMemoryBudget::Share>* CurrentShare = nullptr;

qint64 monotonicMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}
} // namespace RpcAllocatorImpl

RpcMemoryBudget& RpcMemoryBudget::instance()
{
    static RpcMemoryBudget budget;
    return budget;
}

bool RpcMemoryBudget::tryTake(qint64 bytes)
{
    if (bytes <= 0)
        return true;
    const qint64 limit = m_limit.load();
    qint64 used = m_used.load();
    do {
        if (limit > 0 && used + bytes > limit)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

void RpcMemoryBudget::give(qint64 bytes)
{
    if (bytes <= 0)
        return;
    m_used.fetch_sub(bytes);
    const qint64 freed = m_freedSinceTrim.fetch_add(bytes) + bytes;
    // After each large call (not only once a burst is over: the calls that
    // are still running need not hold what the ended ones freed), the pages
    // go back to the system, at most every quarter second, off the caller's
    // thread (a trim of a large heap takes a while). One asked for within
    // that time waits for the rest of it rather than being dropped, or the
    // end of a burst would keep what it freed.
    if (freed < LargeBytes || m_trimPending.exchange(true))
        return;
    m_freedSinceTrim = 0;
    const qint64 wait = std::max<qint64>(0, TrimEveryMs - (RpcAllocatorImpl::monotonicMs() - m_lastTrimMs.load()));
    std::thread([this, wait] {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        m_lastTrimMs = RpcAllocatorImpl::monotonicMs();
        m_trimPending = false;
        RpcReturnFreedMemory();
    }).detach();
}

QString RpcMemoryBudget::shortText(qint64 bytes) const
{
    return QStringLiteral("The server is short of memory for this request now: it needs %1 MiB, and the requests and "
                          "replies being served hold %2 MiB of the %3 MiB the server gives them. Try again in a moment.")
        .arg((bytes + 1024 * 1024 - 1) / (1024 * 1024))
        .arg(used() / (1024 * 1024))
        .arg(limit() / (1024 * 1024));
}

QString RpcMemoryBudget::tooLargeText(qint64 bytes) const
{
    return QStringLiteral("The request is too large for this server: serving it would take %1 MiB, more than the %2 MiB "
                          "the server gives all requests and replies together ([Limits] CallMemoryMB in its ini).")
        .arg((bytes + 1024 * 1024 - 1) / (1024 * 1024))
        .arg(limit() / (1024 * 1024));
}

bool RpcMemoryBudget::Share::growTo(qint64 bytes)
{
    if (bytes <= m_bytes)
        return true;
    if (!RpcMemoryBudget::instance().tryTake(bytes - m_bytes))
        return false;
    m_bytes = bytes;
    return true;
}

bool RpcMemoryBudget::growCurrent(qint64 bytes)
{
    std::shared_ptr<Share>* share = RpcAllocatorImpl::CurrentShare;
    if (!share)
        return true;
    if (!*share)
        *share = std::make_shared<Share>();
    return (*share)->growTo(bytes);
}

RpcMemoryBudget::Scope::Scope(std::shared_ptr<Share>& share) : m_previous(RpcAllocatorImpl::CurrentShare)
{
    RpcAllocatorImpl::CurrentShare = &share;
}

RpcMemoryBudget::Scope::~Scope()
{
    RpcAllocatorImpl::CurrentShare = m_previous;
}
