#pragma once
// The write-ahead log beside a database file: keeping it small, and telling
// the database's own log from one that is not.
//
// Size. A writable connection keeps at most WalBoundBytes of log once it is
// reset (journal_size_limit); truncate() checkpoints everything and cuts the
// log to nothing when no reader holds an older snapshot (never waiting for
// one). The server does that when the log has grown past the bound (a long
// read held it) and after a restore.
//
// Reads that overlap (one always open) would keep the log from ever being cut:
// no checkpoint finds a moment without a reader. So once a commit leaves the
// log past half its bound (GateBytes), the database's ReadGate closes: a read
// transaction of a gated connection (the server's readers) waits before it
// begins, within its call's deadline, until a checkpoint has cut the log and
// opened the gate again. The reads already running end within their own
// deadline; a writer that finds the log past its bound meanwhile waits for
// them (the server's Tx11AdoConnection::WaitForLogRoom), so the log passes
// its bound by one transaction at most.
//
// Identity. SQLite replays whatever valid log lies beside a database file when
// it opens it, also one that another database wrote, or one written for
// another file that has since been copied, moved or synced over the name.
// Each log carries two salts in its header, new for every new log and for
// every reset (the first one counts up by one at a reset, as does the log's
// count of checkpoints). A writable connection of ours records in
// "<file>-walid", after each commit that changed them, the salts and count of
// its log and the file it was written for (its inode, and its device or, where
// the file system keeps it, its time of birth); inspectLog() compares a log
// found beside a file with that record before anything opens it. A log is
// the file's own when it is the one recorded, or that one reset once (a
// reset the server could not record before it stopped), and only ever for
// the file the record names. A server that finds its file replaced under it
// marks its log in the record as belonging to the file it lost (disown()),
// naming the rescue file that holds what it saved; the next start sets such a
// log aside rather than replay it (setAside()).

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;

namespace SqliteWal {

// The log a writable connection keeps at most once it is reset, and the size
// past which the server truncates it.
constexpr qint64 BoundBytes = 64 * 1024 * 1024;
// The size past which new reads wait (see ReadGate): half the bound, so that
// the reads already running may end before the log reaches it.
constexpr qint64 GateBytes = BoundBytes / 2;

QString logFile(const QString& databaseFile);
QString identityFile(const QString& databaseFile);
// The log's size now (0 when there is none).
qint64 logBytes(const QString& databaseFile);

// The number a PRAGMA answers on a bare connection ("PRAGMA main.page_size"),
// 0 when it answers none.
qint64 pragmaNumber(sqlite3* db, const char* pragma);

// On a writable connection of a database file in WAL mode: the size limit, and
// the hook that records the log's identity after commits (and checkpoints
// every 1000 pages as SQLite's own hook did, when mayCheckpoint agrees, then
// calls afterCheckpoint). The connection keeps what this returns until it has
// closed.
std::shared_ptr<void> watch(sqlite3* db, const QString& databaseFile, std::function<bool()> mayCheckpoint = {},
                            std::function<void(int resultCode)> afterCheckpoint = {});

// Checkpoints the whole log into the database and truncates it, unless a
// reader still needs it (then nothing happens, at once); true when done (and
// the database's gate is open again). The connection's busy timeout is
// busyTimeoutMs again afterwards.
// resultCode (optional) gets SQLite's answer to the checkpoint.
bool truncate(sqlite3* db, int busyTimeoutMs, int* resultCode = nullptr);

// The gate of the reads of one database file (one per file in the process,
// shared by its connections: see above).
class ReadGate {
public:
    // The gate of the database a connection has open (its main file).
    static std::shared_ptr<ReadGate> of(sqlite3* db);

    // Before a read transaction begins: waits while the gate is closed, at
    // most until `deadline`; false when it was still closed then. Each true
    // is followed by one leave() when the read has ended.
    bool enter(const QDeadlineTimer& deadline);
    // Counts a read that goes on without waiting any longer.
    void pass();
    void leave();

    void close();  // the log passed its bound
    void open();   // the log was cut (or nothing of the process holds it)
    bool isClosed() const;
    // Reads of the process that entered and have not left.
    int active() const;
    // How long it has been closed (0 when open).
    qint64 closedForMs() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_closed = false;
    int m_active = 0;
    QElapsedTimer m_since;
};

// The pages the log of a connection's database holds that a checkpoint has
// yet to write into the file: those of its frames up to the last commit that
// SQLite would replay (salts and checksums sound) past the ones already
// written back (the log's shared index says how many). Read through the
// files SQLite holds open, never a descriptor of its own; empty when the
// connection has no log open.
struct PendingPages {
    bool known = false;         // a log was read
    qint64 databasePages = 0;   // the database's size at the last commit (0: none in the log)
    std::vector<quint32> pages; // sorted
    bool holds(quint32 page) const;
};
PendingPages pendingPages(sqlite3* db);

// How far the log of a connection's database has been written back into the
// file: the count of its frames written back and its salts, as the log's
// shared index says (nothing is known when the connection has none mapped).
// Every checkpoint moves it on, whichever process ran it; so a file written
// while it stands still was written by something else than a checkpoint.
struct LogProgress {
    bool known = false;
    quint32 backfilled = 0;
    quint32 attempted = 0;  // how far a checkpoint set out to write back, before it wrote
    quint32 salt1 = 0;
    quint32 salt2 = 0;
    bool operator==(const LogProgress&) const = default;
};
LogProgress logProgress(sqlite3* db);
// Runs look while no checkpoint of any process can run on the connection's
// database (SQLite's checkpoint lock held shared meanwhile); false, without
// running it, when a checkpoint is under way or the lock cannot be asked.
bool whileNoCheckpoint(sqlite3* db, const std::function<void()>& look);

// The processes other than this one that hold a read of the database open
// in its log (SQLite's read locks on the log's shared index, as /proc/locks
// lists them), each as "process N (command line)": what keeps the log from
// being written back and cut. Empty when none is found.
QStringList outsideReaders(const QString& databaseFile);
// A line for the log when the log is past its bound and cannot be cut: its
// size and the processes that hold it (outsideReaders). At most once a
// minute for a database file; empty otherwise.
QString overBoundReport(const QString& databaseFile, qint64 logSize);

// What lies beside a database file before anything opens it.
struct LogVerdict {
    enum class Kind {
        None,      // no log SQLite would replay
        Own,       // the database's own log (the one recorded, or that one reset once)
        Foreign,   // not the file's: never replayed (why)
        Disowned,  // left by a server whose file was replaced: set aside (rescue)
    };
    Kind kind = Kind::None;
    QString why;
    QString rescue;  // Disowned: the rescue file that server wrote, as it named it
    // The file is not the one the record was made for (it was copied, moved
    // or synced over the name since), or its server disowned its log.
    bool otherFile = false;
    // The file may not be whole: another file than the one last served, or a
    // log left to replay (the last stop was not a clean one). Its full
    // integrity check is due before it is served.
    bool suspect = false;
};
LogVerdict inspectLog(const QString& databaseFile);
// Empty when the log beside the file (if any) may be replayed: none, empty,
// one SQLite would ignore, or the file's own. Otherwise why not, for the
// message of the server that refuses it.
QString checkForeign(const QString& databaseFile);
// Records the log beside the file as the database's own, for this file (an
// administrator who knows better than inspectLog). False when there is no log
// with a valid header.
bool acceptPresent(const QString& databaseFile);
// The log of a connection whose file was replaced under it (watch() of that
// connection): recorded as the lost file's, its saves rescued into
// rescueFile. Nothing records it as anyone's own after that. False, writing
// nothing, when the log under the name is not the connection's own.
bool disown(const std::shared_ptr<void>& watch, sqlite3* db, const QString& rescueFile);
// Moves a log that inspectLog() found disowned out of SQLite's way (its index
// beside it is removed); the log is kept under a name of its own, returned.
// Throws nothing: empty with why when it could not be moved.
QString setAside(const QString& databaseFile, QString* why);

} // namespace SqliteWal
