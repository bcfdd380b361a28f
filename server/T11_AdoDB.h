#pragma once
// Tx11AdoConnection: the server's database connection with the system's
// one-value lookups and aggregates (DLookup, DCount, DMax, DMin, DSum), the
// next key value (GetNextID), statement execution (Exec), record sets and the
// single-row access to table Settings (ReadSetting, SaveSetting).
//
// The operations take table names, field names and criteria as SQL fragments,
// as the callers have always passed them. Because those fragments come from
// clients, every lookup runs as one read-only statement and Exec runs only
// INSERT, UPDATE and DELETE statements (SqlGuard), split by SQLite's parser and
// all in one transaction: a failing statement leaves nothing of the text
// behind. Record sets are the server's own SQL and run unguarded.
//
// A lookup that finds nothing (no row, or Null) gives 0; one that fails (a
// statement the database refuses, a query stopped by the call's deadline, a
// disk that fails) raises its error, whose message is also kept in
// ErrorMessage (never cleared, so a later success leaves it in place).
//
// Every Money column of the catalogue takes only amounts, whatever writes it
// (temporary triggers nv_money_…, with an error naming the column): what a
// workstation writes (Exec, a provider's delta) as its amount arguments are
// checked, below 10^12 either side of zero, finite, at most four decimals;
// the server's own postings what Currency can hold (their sums may pass 10^12).
//
// The rows of the settings naming folders the server writes to (Storage_path,
// BackupPath) cannot be changed by client SQL, whether it runs through Exec or
// a provider under SqlGuard (the rights guard's rule, Table_Rights_Guard).
//
// The settings rows are cached; the cache is checked against the database's
// change stamp before every use, so it never serves a value older than the
// last write by any path (SaveSetting, a provider, Exec, another connection).
//
// One connection belongs to the database thread that opened it.
//
// A reader connection (FollowAsReader) is a read-only connection of its own
// thread onto the database a main connection has open, for the calls that
// only read: it opens the same file read-only and with the same functions,
// collations, money rounding, client SQL guard and time limit, refuses every
// write (PRAGMA query_only as well), and follows the main connection when
// that opens another file, reopens or closes. Its caches check the change
// stamp as the main one's do, so they see what the writer committed.

#include "Cash_Figures.h"
#include "Guarded_Connection.h"
#include "SqlGuard.h"
#include "SqliteConnection.h"
#include "T11_Routines.h"

#include <QHash>
#include <QMutex>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>

// The text form of a lookup's value as the system shows it: integers in
// decimal, a whole real without decimals ("30", not "30.0"), other reals with
// up to 15 significant digits, Booleans "True"/"False", Null and unassigned "".
QString LookupText(const QVariant& value);

// The lookups and the next-id rule over any connection; Tx11AdoConnection and
// the routines of the server's other connections share them.
namespace AdoLookup {

// "Select " + FieldName + " From " + TableName, then " Where (" + Criteria + ")"
// when Criteria is not blank.
QString LookupSql(const QString& TableName, const QString& FieldName, const QString& Criteria);
// Runs the lookup as one read-only statement: the first column of the first
// row, or the integer 0 when there is no row or the value is Null. A failure
// raises its error (after putting the message in *error).
QVariant Run(SqliteConnection& connection, const QString& sql, const SqlGuardPolicy& policy, QString* error);
// The same within the caller's scope of Read mode, for a text that comes again
// and again: compiled once and kept (SqlGuard::Scope::readRepeated).
QVariant RunRepeated(SqlGuard::Scope& scope, const QString& sql, QString* error);

enum class NextIdKind { Numeric, Text, Unsupported };
// The kind of FieldName in "SELECT * FROM " + TableName, learnt without
// reading a row. A table or field that does not exist throws EDatabaseError.
// *high (when given): the largest number the field holds, by its column's
// type, and never more than an Integer (what Get_Next_ID answers).
NextIdKind FieldKind(SqliteConnection& connection, const QString& TableName, const QString& FieldName,
                     const SqlGuardPolicy& policy, qint64* high = nullptr);
// The same within the caller's scope of Read mode; the statement is kept
// (SqlGuard::Scope::readRepeated).
NextIdKind FieldKind(SqlGuard::Scope& scope, const QString& TableName, const QString& FieldName, qint64* high = nullptr);
// The next free number of the field among the rows Criteria selects, below
// High: the one after the largest number whose next is free (1 when only
// that is), as one read-only statement; nothing when every number from 1 to
// High is taken.
std::optional<qint64> FreeNumber(SqliteConnection& connection, const QString& TableName, const QString& FieldName,
                                 const QString& Criteria, qint64 High, const SqlGuardPolicy& policy, QString* error);
// The next value after the largest one, M (its text; empty counts as "0"):
// a number gives M + 1 as a double; a text steps its last character (not a
// digit: "1" appended; 0..8: the next digit; 9: "10" in its place).
QVariant NextValue(NextIdKind kind, const QString& maxText);

} // namespace AdoLookup

class TTableRightsGuard;
namespace RuleRegistry {
class TRuleSet;
}

class Tx11AdoConnection : public TGuardedConnection {
public:
    Tx11AdoConnection();
    ~Tx11AdoConnection();
    Tx11AdoConnection(const Tx11AdoConnection&) = delete;
    Tx11AdoConnection& operator=(const Tx11AdoConnection&) = delete;

    // The database file the connection opens (the connection string of old).
    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    QString FileName() const { return m_fileName; }
    // Opens the database file (which must exist). Opening an open connection
    // only counts a user. Throws EDatabaseError.
    void Open(SqliteConnection::OpenMode mode = SqliteConnection::OpenMode::ReadWrite,
              SqliteConnection::Journal journal = SqliteConnection::Journal::Wal);
    void Close();
    bool Connected() const { return m_db.isOpen(); }

    // On the reader's own thread, before each call it serves: this connection
    // becomes (or stays) a read-only reader of what `main` has open now;
    // closed while `main` is closed. Throws EDatabaseError when the file
    // cannot be opened (the next call tries again).
    void FollowAsReader(const Tx11AdoConnection& main);
    bool IsReader() const override { return m_reader; }
    // A usage count: +1 on connecting or on opening an open connection, -1 on
    // disconnecting (never below 0).
    int TotalUsers() const { return m_totalUsers; }

    // The connection itself, for the server's own prepared statements.
    SqliteConnection& Db() override { return m_db; }

    // The time a statement of client SQL (Exec, a provider's query, a
    // lookup) may run before it is stopped with an error, so that no query of
    // a workstation holds the database thread; the server reads it from its
    // ini file ([Limits] ClientQuerySeconds), 0 for none.
    static constexpr qint64 DefaultClientTimeLimitMs = 30'000;

    // What client SQL may not touch (from the schema catalogue by default).
    void SetClientPolicy(const SqlGuardPolicy& policy) { m_policy = policy; }
    const SqlGuardPolicy& ClientPolicy() const { return m_policy; }

    QString ErrorMessage;

    // The first column of the first row; the integer 0 when there is none or
    // it is Null; unassigned when the connection is closed. A failing
    // statement raises (the message also in ErrorMessage); so do the
    // aggregates below.
    QVariant DLookup(const QString& TableName, const QString& FieldName, const QString& Criteria);
    // The columns of the first row into Values (cleared first); False when the
    // statement fails, returns no row, or the column count differs (the latter
    // is reported as an error message).
    bool DLookup(const QString& SQL, QVariantList& Values);
    int DCount(const QString& TableName, const QString& Criteria);
    QVariant DMax(const QString& TableName, const QString& FieldName, const QString& Criteria);
    QVariant DMin(const QString& TableName, const QString& FieldName, const QString& Criteria);
    // 0 (or "0" when the connection is closed) when nothing is summed.
    QVariant DSum(const QString& TableName, const QString& FieldName, const QString& Criteria);
    // The next key value: a double for a numeric field, a text for a text
    // field; unassigned when the connection is closed or the field's type is
    // not numbered (reported as an error message). A table or field that does
    // not exist throws.
    QVariant GetNextID(const QString& TableName, const QString& FieldName, const QString& Criteria);
    // Runs the statements of SQL (INSERT, UPDATE, DELETE) in one transaction.
    // False, with the message in ErrorMessage, at the first failure; nothing
    // of the text then stays executed.
    bool Exec(const QString& SQL);
    // Every row of the server's own SQL; nullopt on an error, with the message,
    // CR LF and the SQL in ErrorMessage.
    std::optional<SqlResult> OpenRecordSet(const QString& SQL, bool Readonly = true);
    // The name column of the language (ArabicField when right-to-left) of the
    // first matching row; "" when there is none. A missing field aborts with
    // an error message.
    QString NameLookup(const QString& TableName, const QString& Criteria, TBiDiMode BiDiMode,
                       const QString& ArabicField = QStringLiteral("Name_a"),
                       const QString& EnglishField = QStringLiteral("Name_e"));
    // Throw EDatabaseError when the database cannot answer.
    bool TableExists(const QString& TableName) override;
    bool FieldExists(const QString& TableName, const QString& FieldName);

    // Loads the settings rows when the cache is missing or stale; a failure is
    // written to the log and leaves no cache (the next read then throws).
    void OpenSettingsTable();
    // The value of the first row with Setting_id (whatever its user and
    // department); a missing row is written with the default and an empty
    // name; Null or empty gives the default. The default when closed.
    QVariant ReadSetting(int Setting_id, const QVariant& PDefault);
    // Writes the value (as text) into the first row with Setting_id, or a new
    // row with that name; an existing name is never overwritten, an empty one
    // is filled. Throws when the row cannot be written.
    void SaveSetting(int Setting_id, const QString& SettingName, const QVariant& Value);
    // Drops the settings cache, the users' flags and the cash boxes' running figures.
    void Refresh();

    // The cash boxes' running figures kept on this connection (Cash_Figures.h).
    CashFigures::State& CashFiguresState() { return m_cashFigures; }
    // The database's log (SqliteWal.h): when it has grown past its bound (a
    // long read held the commits in it), checkpointed and cut to nothing,
    // unless a read still holds it (then the next call tries again); the
    // server's new reads wait meanwhile (SqliteWal::ReadGate). When none of
    // the server's reads holds the log and it still cannot be cut for
    // OutsideReaderGraceMs, a program beside the server holds it (a backup's
    // snapshot): the server's reads go on then rather than wait for that. The
    // server calls it every WalCheckIntervalMs on the writer. True when the
    // log is within its bound afterwards.
    bool KeepWalSmall();
    qint64 OutsideReaderGraceMs = 2000;  // tests change it (on the writer)
    // Before a call on the writer: while the log is past its bound and reads
    // of the server still hold it, a write would only grow it further, so the
    // writer waits (at most maxMs) for those reads to end and cuts it. The
    // reads already running end within their own deadline and new ones wait
    // at the gate, so this is short; a program beside the server (no read of
    // ours active) is not waited for.
    void WaitForLogRoom(qint64 maxMs);
    // The same at once whatever the log's size (after a restore, which writes
    // the whole database into it); true when done.
    bool TruncateWal();

    // The record locks (OpenedSynchForm) a session wrote last, deleted as the
    // session ends (its connection closed, its idle time ran out): a
    // workstation that is gone leaves no lock behind. A row another session
    // restamped since (the same workstation logged in again after a lost
    // connection) is that session's. How many rows went.
    int ReleaseSessionLocks(qint64 Session);

    // The administration flags (secUsers.Features) of a user, which the guards
    // of the security tables check; kept while the database is unchanged, so a
    // call that writes nothing does not read them again.
    qint64 UserFeatures(int UserId);

    // The text a setting value is stored as ("True"/"False", decimals).
    static QString SettingText(const QVariant& Value);

    // The rights of the user a call is served for, judged on this connection
    // (Table_Rights_Guard.h).
    TTableRightsGuard& RightsGuard() override { return *m_rights; }
    // The temporary triggers installed as the database was opened (Rule_Registry.h).
    const RuleRegistry::TRuleSet* Rules() const { return m_rules.get(); }

private:
    struct SettingRowCache {
        qint64 rowid;
        QVariant value;
    };
    bool settingsCurrent();
    void guardMoneyColumns(RuleRegistry::TRuleSet& Rules);
    void trackLockOwners(RuleRegistry::TRuleSet& Rules);

    void openedOrClosed();

    SqliteConnection m_db;
    QString m_fileName;
    // What readers follow: changes with every open and close (any thread
    // reads it); the file open, under the mutex.
    std::atomic<quint64> m_openStamp{0};
    mutable QMutex m_openMutex;
    QString m_openFile;
    SqliteConnection::OpenMode m_openMode = SqliteConnection::OpenMode::ReadWrite;
    bool m_reader = false;
    quint64 m_followedStamp = 0;
    SqlGuardPolicy m_policy;
    int m_totalUsers = 0;
    bool m_settingsLoaded = false;
    SqliteConnection::Generation m_settingsGeneration;
    QHash<int, SettingRowCache> m_settings; // the first row of each id
    SqliteConnection::Generation m_featuresGeneration;
    QHash<int, qint64> m_features; // secUsers.Features by user, as of m_featuresGeneration
    CashFigures::State m_cashFigures;
    std::unique_ptr<TTableRightsGuard> m_rights;
    std::unique_ptr<RuleRegistry::TRuleSet> m_rules;
};
