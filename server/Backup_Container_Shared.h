#pragma once
// What the backup file's two halves share: its forms, the size of a run and
// of a page's fingerprint, and the hashes a set is checked by. The sets are
// written in Backup_Container.cpp and rebuilt in Backup_Container_Rebuild.cpp.

#include "Backup_Container.h"

#include <QtEndian>

#include <openssl/evp.h>
#include <xxhash.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Backup_ContainerImpl {

// 1: every page compressed alone with zlib, with its SHA-256 (BackupPage).
// 2: runs of consecutive pages compressed together with zstd, with a 128-bit
//    XXH3 of each page (BackupRun). A file keeps the form it was made in.
constexpr int SinglePagesVersion = 1;
constexpr int PageRunsVersion = 2;
// 3: as 2, but a set's Sha256 is that of its pages' XXH3s (pageDigest), not of
//    the whole database file: a differential made from the pages the database
//    wrote reads those pages only, and still carries a hash of the whole.
constexpr int PageDigestVersion = 3;
constexpr int FormatVersion = PageDigestVersion;

// A run holds at most this many bytes of pages: large enough for the compressor
// to find the repeats between pages, small enough to keep memory low.
constexpr qint64 RunBytes = 1 << 20;
constexpr int RunHashSize = 16;

// Pages are read from the snapshot in blocks of this many bytes at most.
constexpr qint64 ReadBlock = 1 << 20;

// SHA-256 from the system's crypto library, which uses the processor's SHA
// instructions where there are any.
class Sha256 {
public:
    Sha256()
        : m_ctx(EVP_MD_CTX_new())
    {
        if (!m_ctx || EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1)
            throw Exception(QStringLiteral("SHA-256 is not available."));
    }
    ~Sha256() { EVP_MD_CTX_free(m_ctx); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* data, qint64 size) { EVP_DigestUpdate(m_ctx, data, size_t(size)); }
    void add(const QByteArray& data) { add(data.constData(), data.size()); }
    QByteArray result()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_ctx, digest, &length);
        return QByteArray(reinterpret_cast<const char*>(digest), int(length));
    }
    static QByteArray of(const char* data, qint64 size)
    {
        Sha256 h;
        h.add(data, size);
        return h.result();
    }

private:
    EVP_MD_CTX* m_ctx;
};

// The fingerprint of a page in a run: tells a changed page from its base page.
// Every restored byte is still checked against the set's SHA-256.
inline void runHash(const char* page, qint64 size, char* out)
{
    const XXH128_hash_t h = XXH3_128bits(page, size_t(size));
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, h);
    std::memcpy(out, c.digest, RunHashSize);
}

// The hash of a set of format 3: SHA-256 of the page size, the page count and
// the XXH3 of every page in page order (hashes: pageCount * RunHashSize bytes).
inline QByteArray pageDigest(qint64 pageSize, qint64 pageCount, const QByteArray& hashes)
{
    char head[16];
    std::memcpy(head, "NVPD", 4);
    qToBigEndian(quint32(pageSize), head + 4);
    qToBigEndian(quint64(pageCount), head + 8);
    Sha256 h;
    h.add(head, sizeof head);
    h.add(hashes);
    return h.result();
}

// How many threads compress a set's runs beside the thread that
// reads and stores them: the runs are independent of one another, and the
// compressor is most of a backup's work. Few enough to leave the server's
// other work its processors.
inline int runThreads()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 4);
}

// Jobs done on a few threads of their own and taken back in the order they
// were given, so that the caller stores or writes their results in that
// order while the next ones are worked on. Each thread makes one Context
// (a compressor's state) for the jobs it does. A job's exception is thrown
// again where the job is taken back. The threads start with the first job.
template <typename Job, typename Context>
class OrderedWorkers {
public:
    OrderedWorkers(int threads, std::function<void(Job&, Context&)> work)
        : m_threadCount(std::max(1, threads)), m_work(std::move(work))
    {
    }
    ~OrderedWorkers()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    // Jobs given and not taken back yet.
    std::size_t out()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_slots.size();
    }
    // As many as may be out at once: the threads' work and as much again
    // waiting, so that none of them waits for the caller.
    std::size_t room() const { return std::size_t(m_threadCount) * 2; }
    void give(std::unique_ptr<Job> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_slots.push_back(Slot{std::move(job), false, nullptr});
            // A deque keeps its elements in place as it grows at either end.
            m_queue.push_back(&m_slots.back());
        }
        if (m_threads.empty())
            for (int i = 0; i < m_threadCount; ++i)
                m_threads.emplace_back([this] { loop(); });
        m_changed.notify_all();
    }
    // The oldest job given, once it is done (waits for it); nullptr when none
    // is out. With wait false, nullptr as well while it is still being done.
    std::unique_ptr<Job> takeOldest(bool wait = true)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_slots.empty() || (!wait && !m_slots.front().done))
            return nullptr;
        m_changed.wait(lock, [&] { return m_slots.front().done; });
        Slot slot = std::move(m_slots.front());
        m_slots.pop_front();
        if (slot.failed)
            std::rethrow_exception(slot.failed);
        return std::move(slot.job);
    }

private:
    struct Slot {
        std::unique_ptr<Job> job;
        bool done = false;
        std::exception_ptr failed;
    };
    void loop()
    {
        Context context;
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            Slot* slot = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            std::exception_ptr failed;
            try {
                m_work(*slot->job, context);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            slot->failed = failed;
            slot->done = true;
            m_changed.notify_all();
        }
    }

    const int m_threadCount;
    const std::function<void(Job&, Context&)> m_work;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Slot> m_slots;     // given, in order, until taken back
    std::deque<Slot*> m_queue;    // of them, not yet begun
    std::vector<std::thread> m_threads;
    bool m_stop = false;
};

[[noreturn]] inline void damaged(const QString& file, int position, const QString& what)
{
    throw EBackupFormat(QStringLiteral("The backup set %1 of \"%2\" is damaged: %3").arg(position).arg(file, what));
}

} // namespace Backup_ContainerImpl
