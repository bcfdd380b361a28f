#pragma once
// The differential that compares every page: the database file read in blocks
// on the database thread, each page told from the full set's by its
// fingerprint, and the pages that differ handed to the thread that stores the
// set; with the read transaction it runs in and the few pages a differential
// from the written pages checks against the full set.

#include "Backup_Container.h"

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <vector>

class SqliteConnection;
struct sqlite3;

namespace BackUp_RestoreSQLServerImpl {

// A read transaction (SqliteTransaction takes the write lock at once), begun
// by the first statement that reads.
class ReadTransaction {
public:
    explicit ReadTransaction(SqliteConnection& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    void end();

private:
    SqliteConnection& m_db;
    bool m_own;
};

// A few pages the record says were not written, taken at random, for
// appendWritten to check against the full set.
std::vector<quint32> samplePages(const std::vector<quint32>& written, qint64 pageCount);

// The pages of the database file that differ from the full set, each with its
// fingerprint, from the database thread, which reads and compares them, to the
// thread that stores the set, through a few blocks used again and again:
// however many pages differ, a few MiB are held, and the pages are compressed
// while the next ones are read.
class PageStream {
public:
    using Block = BackupContainer::File::ComparedBlock;
    static constexpr int Blocks = 4;
    struct Room {
        std::vector<quint32> numbers;
        std::vector<char> pages;
        std::vector<char> hashes;
        int count = 0;
        bool end = false;
    };

    PageStream(int pageSize, qint64 pageCount);
    int pageSize() const { return m_pageSize; }
    qint64 pageCount() const { return m_pageCount; }
    int perBlock() const { return m_perBlock; }

    // The reading side: an empty room for up to perBlock() pages, nullptr
    // when the storing side stopped; pass() hands it over; close() after
    // the last (a room passed with `end` when the whole file was read).
    Room* room();
    void pass();
    void close();

    // The storing side: the blocks in order, each readable until the next
    // call, false after the last; stop() lets the reading side go without
    // reading further.
    bool next(Block& out);
    void stop();

private:
    const int m_pageSize;
    const qint64 m_pageCount;
    const int m_perBlock;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    bool m_stopped = false;
    Room m_rooms[Blocks];
    qint64 m_passed = 0;     // rooms handed over
    qint64 m_taken = 0;      // of them, given to the storing side
    qint64 m_released = 0;   // of them, done with
};

// Every page of the database file read in blocks through SQLite's own file
// handle and told from the full set's by its fingerprint; those that differ
// go into the stream. Inside a read transaction that has the whole WAL in the
// file. Ends early when the file cannot be read or the storing side stopped.
void streamPages(sqlite3* db, const BackupContainer::File::Fingerprints& base, PageStream& stream);

} // namespace BackUp_RestoreSQLServerImpl
