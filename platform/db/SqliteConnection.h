#pragma once
// The database connection: one SQLite file (the system library, C API).
//
// Every connection is opened the same way: WAL journal (for a writable file),
// foreign keys off (the programs assign every key themselves), defensive mode,
// no extension loading, untrusted schema, extended error codes and a busy
// timeout; and it carries the collation ARABIC_CI_AI, the bracketed LIKE
// (ArabicText.h) and the report functions, so that SQL behaves the same on
// every connection.
//
// A connection belongs to one thread: the thread that opened it, or the one
// that took it over with bindToCurrentThread(). Using it from another thread
// is refused with an error rather than risking interleaved statements.
//
// Errors are EDatabaseError (class SqliteError carries SQLite's result code).
// A failure of the disk under the file (an I/O error, a full disk, a file cut
// short or gone from under the connection) says so in its message, rather
// than passing for a damaged database.
//
// Limits every connection carries: a value (text, blob, row) holds at most
// MaxValueBytes, a LIKE pattern at most MaxLikePatternBytes; the deadline and
// memory bound of the call served on the thread (SqlCallLimits) hold for
// every statement and every function of ours.

#include "Errors.h"
#include "SqliteWal.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct sqlite3;
class QThread;
class SqliteStatement;
namespace SqlGuard {
class Scope;
class Judge;
}

// An error of the database with SQLite's (extended) result code.
class SqliteError : public EDatabaseError {
public:
    SqliteError(const QString& message, int code)
        : EDatabaseError(message), m_code(code) {}
    int code() const noexcept { return m_code; }
    int primaryCode() const noexcept { return m_code & 0xff; }
    bool isConstraint() const noexcept { return primaryCode() == 19; }   // SQLITE_CONSTRAINT
    bool isBusy() const noexcept { return primaryCode() == 5 || primaryCode() == 6; }

private:
    int m_code;
};

// A column of a result: its name as written in the statement, the table and
// column it comes from (empty for an expression) and its declared type.
struct SqlColumn {
    QString name;
    QString originTable;
    QString originColumn;
    QString declaredType;
};

// All rows of a statement, read at once. Values are typed as SQLite holds them:
// qlonglong for integers, double for reals, QString for text, QByteArray for
// blobs, and a null QVariant for NULL.
struct SqlResult {
    QList<SqlColumn> columns;
    QList<QVariantList> rows;

    // Index of the first column of that name (case-insensitive), or -1.
    int indexOf(const QString& name) const;
    bool isEmpty() const { return rows.isEmpty(); }
};

class SqliteConnection {
public:
    enum class OpenMode {
        ReadWrite,        // an existing database, read and written
        ReadWriteCreate,  // created when missing
        ReadOnly,
    };
    // The journal mode set on opening a writable file; Keep leaves the file's
    // own mode (a file another program also uses).
    enum class Journal { Wal, Delete, Keep };

    // How long a statement waits for a lock another connection holds.
    static constexpr int BusyTimeoutMs = 5000;
    // The largest text, blob or row a statement may make or store.
    static constexpr int MaxValueBytes = 4 * 1024 * 1024;
    // The longest pattern LIKE takes.
    static constexpr int MaxLikePatternBytes = 2000;

    SqliteConnection();
    ~SqliteConnection();

    // What the library needs before its first use (the allocator that keeps
    // the calls' memory bound); opening a connection does it. Code that uses
    // SQLite before any connection opens (a test's VFS) calls it first.
    static void prepareLibrary();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens a database file. Throws EDatabaseError naming the file when it
    // cannot be opened or is not a database. An open connection is closed first.
    void open(const QString& fileName, OpenMode mode = OpenMode::ReadWrite, Journal journal = Journal::Wal);
    // A private in-memory database (tests, scratch work).
    void openInMemory();
    // Closes the connection; statements still alive keep it until they go.
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString fileName() const { return m_fileName; }
    sqlite3* handle() const { return m_db; }

    // The calling thread becomes the owner of the connection.
    void bindToCurrentThread();
    // Throws when the connection is closed or used from a thread not owning it.
    void checkUsable() const;

    // Runs one statement with bound values (positional ?; a QVariantList).
    void execute(const QString& sql, const QVariantList& values = {});
    // Runs a text of several statements of the server's own (split by SQLite's
    // own parser, so ";" inside literals and comments is safe). Never use it on
    // text that came from a client: use SqlGuard.
    void executeScript(const QString& sql);
    // The first column of the first row, or a null QVariant when there is none.
    QVariant scalar(const QString& sql, const QVariantList& values = {});
    // Every row of one statement.
    SqlResult query(const QString& sql, const QVariantList& values = {});

    qint64 changes() const;
    qint64 lastInsertRowId() const;
    bool inTransaction() const;

    // The write-ahead log of a writable file (SqliteWal.h): its size now, and
    // a checkpoint that truncates it unless a reader still needs it (true
    // when done; never waits).
    qint64 walBytes() const;
    bool truncateWal();

    // The message of a database file that is no longer what the connection
    // opened (gone, replaced, or shorter than the database it held at its
    // last checkpoint), or empty. Cheap enough for every read of a cache kept
    // on the database: a stat of the path and a read of the header through
    // the descriptor SQLite holds (never one of its own: closing a descriptor
    // of the file would drop SQLite's locks).
    QString fileDamage() const;

    // A writable database in WAL mode looks at its file at every commit (the
    // same cheap look as fileDamage): once the file is found gone, replaced,
    // cut short or overwritten under the connection, the commit and every
    // later one are refused (rolled back, with that message), rather than
    // acknowledging saves into a broken file, and the reporter is told once.
    // Empty while the file is sound.
    QString brokenFile() const { return m_brokenFile; }
    static void setFileTroubleReporter(std::function<void(const QString&)> reporter);
    // The same look between commits (a server's watch of the file it serves):
    // once the file is found broken, every later commit is refused as above.
    // Returns brokenFile().
    QString checkFile();
    // Whether both connections have the same file open (not only the same
    // name): a connection that follows another (the server's readers, which
    // open the writer's file by its name) must not read a file put in its
    // place, with the other file's log. Safe from any thread.
    bool sameFile(const SqliteConnection& other) const;
    // Whether the connection's file name still leads to the file it opened
    // (a stat of the path). Safe from any thread.
    bool nameLeadsToFile() const;

    // What a connection whose file was replaced or overwritten under it still
    // holds, written into a new database file: the file's bytes and its log's,
    // both read through the descriptors SQLite holds, the log then replayed
    // by SQLite into the copy as after a crash (every frame of it, also those
    // already written back, which a file overwritten in place may have lost).
    // Returns what the copy's full integrity check found (empty: sound).
    // Throws EInOutError when the copy cannot be written; target must not exist.
    QString writeRescueCopy(const QString& target) const;
    // After a rescue: the log is recorded as the lost file's (SqliteWal::disown),
    // never to be replayed into whatever now bears the name, and this
    // connection writes nothing more into the file, not even at its close.
    void disownFile(const QString& rescueFile);

    // Whether the reads of this connection wait while the database's log is
    // past its bound (SqliteWal::ReadGate; the server's reader connections):
    // set on an open connection, until it closes.
    void setReadGate(bool on);
    const std::shared_ptr<SqliteWal::ReadGate>& readGate() const { return m_readGate; }

    // A stamp that changes whenever the data of the database may have changed,
    // through this connection (writes, rollbacks) or another one. Caches built
    // on the database compare it to know they are still current. Outside a
    // transaction of a WAL file it is read from the log's index in shared
    // memory, taking no read transaction of its own; inside one it is the
    // transaction's own view.
    struct Generation {
        qint64 ownChanges = -1;
        qint64 dataVersion = -1;
        quint64 rollbacks = 0;
        bool operator==(const Generation&) const = default;
    };
    Generation dataGeneration();
    // The transactions this connection committed since it was made (the
    // statements that wrote outside a transaction each count as one).
    quint64 commits() const { return m_commits; }

    // Statements kept for reuse under a key of the caller's (a provider's text,
    // run again and again), each with what the caller learnt of it (`note`).
    // takeKept() hands a statement out (a null one when none is kept under the
    // key) and keep() gives it back reset and unbound; while it is out nobody
    // else gets it. The connection keeps at most KeptLimit, dropping the least
    // recently kept, and finalizes them all when it closes, so that no kept
    // statement holds a closed file open.
    struct Kept {
        std::unique_ptr<SqliteStatement> statement;
        std::shared_ptr<const void> note;
    };
    static constexpr int KeptLimit = 48;
    Kept takeKept(const QString& key);
    void keep(const QString& key, Kept kept);
    int keptCount() const { return int(m_kept.size()); }
    // The server's own statements that execute(), scalar() and query() ran
    // while no guard was active, kept by their text (at most OwnLimit) and used
    // again, never under a guard: SQLite's authorizer looks at a statement only
    // while it compiles it, and compiling a write with its triggers is most of
    // what the statement costs. SQLite compiles a kept one again by itself
    // after a change of the schema; close() finalizes them.
    static constexpr int OwnLimit = 64;
    int ownCount() const { return int(m_own.size()); }

    // Real values read from a column whose origin this function maps to a
    // number of decimals >= 0 are rounded to that many decimals (half to even).
    // The server rounds its Money columns to four decimals this way.
    using RealColumnDecimals = std::function<int(const QString& table, const QString& column)>;
    void setRealColumnDecimals(RealColumnDecimals decimals);
    const RealColumnDecimals& realColumnDecimals() const { return m_realDecimals; }

    // Whether SQL from a client is being run (a SqlGuard scope is active). SQL
    // can ask the same with the function nv_client_sql(), so that temporary
    // triggers can refuse what only the server itself may change.
    bool clientSqlActive() const { return m_clientSql > 0; }
    void enterClientSql() { ++m_clientSql; }
    void leaveClientSql() { if (m_clientSql > 0) --m_clientSql; }
    // Whether the client's own statement text runs (Exec), rather than values
    // the server binds on the client's behalf (a delta): nv_client_sql()
    // answers 2 then, so that a trigger can hold the client's expressions to
    // more than its typed values (a calculation that failed gives NULL).
    bool clientTextActive() const { return m_clientText > 0; }
    void enterClientText() { ++m_clientText; }
    void leaveClientText() { if (m_clientText > 0) --m_clientText; }

    // The guard of client SQL: its authorizer is installed on the connection once
    // (installing one expires every prepared statement of the connection) and acts
    // only while a scope is active, the innermost one (SqlGuard::Scope).
    SqlGuard::Scope* activeGuard() const { return m_guard; }
    void setActiveGuard(SqlGuard::Scope* scope) { m_guard = scope; }
    bool guardInstalled() const { return m_guardInstalled; }
    void setGuardInstalled() { m_guardInstalled = true; }

    // The time a statement of client SQL may run (0: no limit); SqlGuard puts
    // it on every statement it prepares. Readable from any thread (the server's
    // reader connections follow the main connection's).
    void setClientTimeLimit(qint64 ms) { m_clientTimeLimitMs = ms; }
    qint64 clientTimeLimit() const { return m_clientTimeLimitMs.load(); }
    // A statement's step under a time limit: armDeadline before, disarmDeadline
    // after (true when the step ran out of time and was interrupted). The
    // deadline of the call served on the thread (SqlCallLimits) holds for
    // every step, armed or not: beginStep before a step, and after it
    // stoppedByDeadline tells whether the progress handler stopped it.
    void armDeadline(qint64 ms);
    bool disarmDeadline();
    void beginStep() { m_deadlineHit = false; }
    bool stoppedByDeadline() const { return m_deadlineHit; }
    // Whether work of a statement of this connection should stop now: its own
    // time limit or the call's deadline has passed (for SQL functions that
    // could run long).
    bool deadlinePassed() const;
    // The text of work stopped because deadlinePassed().
    QString deadlineMessage() const;

    // The rights of the user on whose behalf the server runs a call (0: none),
    // as the server encodes them; SQL reads them as nv_client_rights(), so
    // that temporary triggers can refuse what the user may not write.
    void setClientRights(qint64 rights) { m_clientRights = rights; }
    qint64 clientRights() const { return m_clientRights; }
    // The session on whose behalf the server runs a call (0: none); SQL reads
    // it as nv_client_session(), so that temporary triggers can note which
    // session wrote a row.
    void setClientSession(qint64 session) { m_clientSession = session; }
    qint64 clientSession() const { return m_clientSession; }
    // The user on whose behalf the server runs a call (0: none); SQL reads it
    // as nv_client_user(), so that a view can show a user their own rows.
    void setClientUser(qint64 user) { m_clientUser = user; }
    qint64 clientUser() const { return m_clientUser; }
    // What the caller of client SQL may write, judged by the connection's
    // owner (SqlGuard::Judge; nullptr: everything the guard allows). Not owned.
    void setGuardJudge(SqlGuard::Judge* judge) { m_judge = judge; }
    SqlGuard::Judge* guardJudge() const { return m_judge; }

    // The database's last error text.
    QString lastErrorText() const;
    // The message of a failure with SQLite's result code rc and text: a
    // failure of the disk or file system, a value over MaxValueBytes, or the
    // call's memory bound are said as such; anything else is SQLite's text.
    QString failureText(int rc, const QString& sqliteText) const;

    // Throws SqliteError with the connection's message for a failed call.
    [[noreturn]] void raise(int code, const QString& context = {}) const;

    // Quotes a text as an SQL literal: single quotes, inner quotes doubled.
    static QString quoted(const QString& text);

private:
    void configure(Journal journal, bool writable);
    void registerFunctions();
    static void onRollback(void* self);
    static int onCommit(void* self);
    static int onProgress(void* self);
    // Why the file under the connection cannot be what it was when opened
    // (gone, replaced, unreadable, shorter than the database), or empty.
    QString fileTrouble() const;

    sqlite3* m_db = nullptr;
    QString m_fileName;
    // The file opened (st_dev, st_ino), to tell it from a replacement; read
    // by other threads' connections that must open the same file (sameFile).
    std::atomic<qint64> m_fileDevice{-1};
    std::atomic<qint64> m_fileInode{-1};
    mutable bool m_fileHadHeader = false;  // fileDamage saw the file begin as a database
    // The file as the last look found it (its time of change and size) and
    // how far its log was written back then: a file written since while no
    // checkpoint moved on was overwritten in place (writable WAL connections).
    struct FileSeen {
        bool known = false;
        qint64 modifiedNs = 0;
        qint64 size = 0;
        SqliteWal::LogProgress progress;
    };
    mutable FileSeen m_seen;
    QString overwrittenInPlace() const;
    // The file as a checkpoint of this connection left it (SQLite's answer rc).
    void noteOwnWrite(int rc) const;
    QString m_brokenFile;  // why its file is no longer the database (writes refused)
    bool m_wal = false;  // the file is in WAL mode (read once it is opened)
    // The header of the log's index in shared memory, mapped by SQLite for
    // this handle (dataGeneration; null until first asked).
    const volatile unsigned char* m_walIndex = nullptr;
    QThread* m_owner = nullptr;
    RealColumnDecimals m_realDecimals;
    quint64 m_rollbacks = 0;
    quint64 m_commits = 0;
    int m_clientSql = 0;
    int m_clientText = 0;
    SqlGuard::Scope* m_guard = nullptr;
    bool m_guardInstalled = false;  // on this handle; a connection opened again has none
    std::atomic<qint64> m_clientTimeLimitMs{0};
    qint64 m_clientRights = 0;
    qint64 m_clientSession = 0;
    qint64 m_clientUser = 0;
    SqlGuard::Judge* m_judge = nullptr;
    bool m_deadlineArmed = false;
    bool m_deadlineHit = false;
    QDeadlineTimer m_deadline;
    SqliteStatement* m_dataVersion = nullptr;
    std::vector<std::pair<QString, Kept>> m_kept;  // the most recently kept last
    std::vector<std::pair<QString, std::unique_ptr<SqliteStatement>>> m_own;  // the most recently used last
    friend class SqliteConnectionOwn;
    std::shared_ptr<void> m_walWatch;  // the log's hook (SqliteWal::watch) of a writable file
    std::shared_ptr<SqliteWal::ReadGate> m_readGate;
};
