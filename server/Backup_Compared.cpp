/*
 * Reads a database page by page on one thread and hands the pages that differ from a full set's
 * fingerprints to another thread, which stores them. The two sides share a fixed ring of blocks:
 * the reader fills a room and passes it, the storer takes it and gives it back by asking for the
 * next. A small guard holds a read transaction, and a sampler picks pages outside the written
 * list.
 */
#include "Backup_Compared.h"

#include "Backup_WrittenPages.h"
#include "SqliteConnection.h"

#include <QRandomGenerator>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace BackUp_RestoreSQLServerImpl {

ReadTransaction::ReadTransaction(SqliteConnection& db) : m_db(db), m_own(!db.inTransaction())
{
    // BEGIN is deferred in SQLite: the view of the database is fixed by the first read after it,
    // not here.
    if (m_own)
        m_db.execute(QStringLiteral("BEGIN"));
}

ReadTransaction::~ReadTransaction()
{
    // SQLite may have rolled back by itself after an error, hence the second test; the result is
    // ignored so that nothing is thrown here.
    if (m_own && m_db.inTransaction())
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void ReadTransaction::end()
{
    if (m_own)
        m_db.execute(QStringLiteral("COMMIT"));
    // Reached only when COMMIT did not throw; otherwise the destructor still rolls back.
    m_own = false;
}

// written must be sorted, as it is searched by halves. The tries are bounded, so the result may be
// short or empty when nearly every page was written.
std::vector<quint32> samplePages(const std::vector<quint32>& written, qint64 pageCount)
{
    constexpr int Samples = 8;
    std::vector<quint32> samples;
    auto isWritten = [&](quint32 p) { return std::binary_search(written.begin(), written.end(), p); };
    for (int i = 0; i < Samples * 4 && int(samples.size()) <= Samples && pageCount > 1; ++i) {
        // Page 1 is never drawn: with 10 pages, bounded(9) gives 0 to 8, so pages 2 to 10.
        const quint32 p = quint32(2 + QRandomGenerator::global()->bounded(quint64(pageCount - 1)));
        if (!isWritten(p) && std::find(samples.begin(), samples.end(), p) == samples.end())
            samples.push_back(p);
    }
    std::sort(samples.begin(), samples.end());
    return samples;
}

PageStream::PageStream(int pageSize, qint64 pageCount)
    : m_pageSize(pageSize)
    , m_pageCount(pageCount)
    , m_perBlock(int(qMax<qint64>(1, (qint64(1) << 20) / pageSize)))
{
    for (Room& r : m_rooms) {
        r.numbers.resize(size_t(m_perBlock));
        r.pages.resize(size_t(m_perBlock) * size_t(pageSize));
        r.hashes.resize(size_t(m_perBlock) * BackupContainer::File::Fingerprints::HashSize);
    }
}

PageStream::Room* PageStream::room()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_stopped || m_passed - m_released < Blocks; });
    if (m_stopped)
        return nullptr;
    // The room is filled without the lock, since next() cannot reach it before pass() counts it.
    Room& r = m_rooms[m_passed % Blocks];
    r.count = 0;
    r.end = false;
    return &r;
}

void PageStream::pass()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_passed;
    m_changed.notify_all();
}

void PageStream::close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
    m_changed.notify_all();
}

bool PageStream::next(Block& out)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Asking again gives back the block taken before, so its pointers hold only until this call.
    if (m_taken > m_released) {
        ++m_released;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [&] { return m_passed > m_taken || m_closed; });
    // Blocks passed before close() are still handed out first.
    if (m_passed == m_taken)
        return false;
    const Room& r = m_rooms[m_taken % Blocks];
    out.count = r.count;
    out.numbers = r.numbers.data();
    out.pages = r.pages.data();
    out.hashes = r.hashes.data();
    out.end = r.end;
    ++m_taken;
    return true;
}

void PageStream::stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopped = true;
    m_changed.notify_all();
}

void streamPages(sqlite3* db, const BackupContainer::File::Fingerprints& base, PageStream& stream)
{
    constexpr int HashSize = BackupContainer::File::Fingerprints::HashSize;
    const qint64 pageSize = stream.pageSize();
    const qint64 pageCount = stream.pageCount();
    std::vector<char> block(size_t(stream.perBlock() * pageSize));
    PageStream::Room* room = stream.room();
    for (qint64 first = 1; room && first <= pageCount; first += stream.perBlock()) {
        const int n = int(qMin<qint64>(stream.perBlock(), pageCount - first + 1));
        if (!WrittenPages::ReadPageRange(db, quint32(first), n, int(pageSize), block.data())) {
            // The block goes out without its end mark, which is how the storer tells a broken read
            // from a complete one.
            stream.pass();   // what differed so far; the set is then refused, the end not reached
            stream.close();
            return;
        }
        for (int i = 0; room && i < n; ++i) {
            const char* page = block.data() + i * pageSize;
            char* hash = room->hashes.data() + qint64(room->count) * HashSize;
            if (base.same(first + i, page, hash))
                continue;
            room->numbers[size_t(room->count)] = quint32(first + i);
            std::memcpy(room->pages.data() + qint64(room->count) * pageSize, page, size_t(pageSize));
            if (++room->count == stream.perBlock()) {
                stream.pass();
                room = stream.room();
            }
        }
    }
    if (room) {
        // This last block may hold no pages, as when the previous one was filled exactly.
        room->end = true;
        stream.pass();
    }
    stream.close();
}

} // namespace BackUp_RestoreSQLServerImpl
