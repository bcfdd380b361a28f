#pragma once
// The pages a database file wrote since the full backup set its next
// differential compares against, so that a differential reads those pages
// instead of the whole database.
//
// In WAL mode every page reaches the database file through a checkpoint,
// whoever wrote it. A thin VFS over SQLite's default one (installed by Track,
// and the default of the process from then on) notes the number of each page
// a checkpoint of this process writes into a tracked file, before it writes
// it, in a record beside the database ("<database>.pages": a header and one
// bit a page, mapped into every process that tracks the file, so that the
// server and a backup run beside it share it). Pages still in the WAL reach
// the file, and the record, through the checkpoint a differential makes
// first. The record's bits are on the disk before the database file is
// synced (a checkpoint syncs it before the WAL may be reused).
//
// The record says "these pages, and no others, may differ from the base set".
// It is trusted only while nothing can have written the file unseen:
// - each checkpoint of a tracking process checks, under SQLite's checkpoint
//   lock, that the file is as the last one left it (size and time of change),
//   and notes it as it leaves: a checkpoint or a write of a program that does
//   not record its pages (a connection opened before Track, another program
//   while no process of ours had the file open) is found there, or when the
//   first tracking process opens the file;
// - a record made for another file (a restore puts a new file in place) or
//   another page size is started anew;
// - two backups marking at once, or a backup that failed after its mark.
// Otherwise the next differential compares every page, as before, and the
// record starts again from that set (Continue). A process killed in a
// checkpoint loses nothing: each page is noted before it is written.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct sqlite3;

namespace WrittenPages {

namespace Impl {
struct Tracker;
}

// Where a record starts: the full set a differential compares against.
struct Base {
    QString file;       // the backup file, absolute
    int position = 0;
    QByteArray hash;    // the set's Sha256
    bool operator==(const Base&) const = default;
};

// The pages written between a base and a mark.
struct Record {
    bool trusted = false;
    QString why;                  // why not, when not trusted
    Base base;
    std::vector<quint32> pages;   // ascending
    std::shared_ptr<Impl::Tracker> tracker;
    quint64 epoch = 0;
};

// Called before the process's first connection to the database file opens:
// installs the VFS and tracks the file from then on. Nothing happens for a
// file that does not exist, or when the record cannot be made (the
// differentials then compare every page).
void Track(const QString& databaseFile);

// On a connection of a tracked file, inside a read transaction begun after
// the whole WAL was checkpointed into the file (so that nothing is written
// into the file meanwhile): the record since its base, and a new record from
// now on. Without a tracked file the record is not trusted.
Record Mark(sqlite3* db);
// After the set of a Mark was written (or not): the record goes on from base
// and holds `pages` besides what was written since the mark; trusted only
// when `trusted` is too. Should the backup fail, call it with what Mark gave.
void Continue(const Record& marked, const Base& base, const std::vector<quint32>& pages, bool trusted);
// The record of the file is not to be trusted (a restore wrote it).
void Distrust(const QString& databaseFile, const QString& why);

// Reads pages of the connection's database file through SQLite's own handle
// of it (a second handle would drop the process's locks on the file):
// `numbers` ascending, each of pageSize bytes into out. Meant for when the
// WAL is entirely in the file. False when the file cannot be read.
bool ReadPages(sqlite3* db, const std::vector<quint32>& numbers, int pageSize, char* out);
// The same for `count` consecutive pages from `first`.
bool ReadPageRange(sqlite3* db, quint32 first, int count, int pageSize, char* out);

// The record's file beside a database.
QString RecordFileOf(const QString& databaseFile);

} // namespace WrittenPages
