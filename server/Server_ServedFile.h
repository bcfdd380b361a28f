#pragma once
// The file the server serves, watched while it serves it. A file copied,
// moved or synced over the database's name (a hand restore into the live
// folder), deleted, or overwritten in place leaves the server holding the
// only whole copy of what it acknowledged: the old file, which goes when the
// server ends, and its log. So once the file under the name is no longer the
// one the server opened (or no longer reads as it did):
//
// - every later save is refused (SqliteConnection::checkFile, as a commit's
//   own look does);
// - what the server holds is written into a rescue file beside the database,
//   "<name>-rescued-<yyyyMMdd-hhmmss>.db", a database of the system that
//   --select-db serves; its full integrity check is run and reported;
// - the log is recorded as the lost file's (SqliteWal::disown), so that the
//   next start sets it aside rather than replay it into the file now there,
//   and the server writes nothing more into the file, not even at its close;
// - the log and stderr (the journal of the service) name the rescue file.
//
// The look is a stat of the path and a read of the header through SQLite's
// own descriptor, twice a second on the database thread, and once more as the
// server stops. A server killed between the replacement and its next look
// has rescued nothing; its log then stays beside the new file, where the next
// start refuses it as another file's.

#include <QString>

#include <memory>

class QTimer;
class TServerContainer;
class Tx11AdoConnection;

class TServedFileWatch {
public:
    static constexpr int IntervalMs = 500;
    // Starts the look on the container's database thread.
    explicit TServedFileWatch(TServerContainer& container);
    // Stops it (on the database thread).
    ~TServedFileWatch();
    TServedFileWatch(const TServedFileWatch&) = delete;
    TServedFileWatch& operator=(const TServedFileWatch&) = delete;

    // One look now, on the database thread (the server's last before its
    // connection closes).
    void CheckNow();

private:
    TServerContainer& m_container;
    QTimer* m_timer = nullptr;  // lives on the database thread
    bool m_rescued = false;
};

// On the connection's thread: when the served file was found broken or
// replaced (trouble), writes the rescue file and disowns the log; returns the
// rescue file (empty when none could be written; the reason is logged).
QString RescueServedDatabase(Tx11AdoConnection& Conn, const QString& trouble);
