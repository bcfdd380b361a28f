#pragma once
// The locks that keep the database the serving server's alone.
//
// - The home's lock (TServingLock, NorvantaSvr.lock in the home): one server
//   to a home, and no server while a restore from the command line runs there.
// - The database's lock (TDatabaseLock, "<name>.db-lock" beside the file the
//   database's path leads to, links followed): the serving server holds it
//   for as long as it serves the database, a restore for as long as it runs.
//   It follows the file, not the home: a second home whose ini names the same
//   folder, or a link to it, finds it held. Every command that writes into a
//   database, or selects it, asks first (CheckDatabaseUse).
//
// Both are open-file-description locks (F_OFD_SETLK) on a descriptor kept for
// as long as the lock is held, each on a file of its own. A POSIX lock would
// go with the first close of any descriptor of its file anywhere in the
// process, and a lock on the database file itself would share that file with
// SQLite's own locks. A lock file names its holder ("PID ROLE HOME"), so that
// a refusal can say which process holds it and from which home; a holder that
// was killed holds nothing. The file is removed when the lock is given up.

#include "Errors.h"

#include <QString>

// Who holds a lock file.
struct TLockHolder {
    bool held = false;
    qint64 pid = 0;  // 0: the file does not say
    QString role;    // "serving", "restoring"
    QString home;    // the holder's home folder, links resolved; empty: not said

    // "process 1234", or "another process" when the file does not say.
    QString process() const;
    bool isThisProcess() const;
    // Whether the holder works on that home folder (links resolved).
    bool worksOn(const QString& home) const;
};

// A database that another server serves or a restore works on: what was
// asked is refused, and the message names the holder and what to do.
NORVANTA_DECLARE_EXCEPTION(EDatabaseInUse, EDatabaseError)

class TServingLock {
public:
    enum class Role { Serving, Restoring };
    // Takes the lock of the home folder (AppPath) for the role, or throws
    // EInOutError saying which process holds it and what to do.
    explicit TServingLock(Role role);
    ~TServingLock();
    TServingLock(const TServingLock&) = delete;
    TServingLock& operator=(const TServingLock&) = delete;

    static QString FileName();  // AppPath + "NorvantaSvr.lock"
    // Who holds the home's lock now (a server serving it, a restore), without taking it.
    static TLockHolder Holder();

private:
    int m_fd = -1;
    QString m_file;
};

class TDatabaseLock {
public:
    enum class Role { Serving, Restoring };
    // Takes the lock of the database file for the role, or throws
    // EDatabaseInUse naming the holder and what to do.
    TDatabaseLock(const QString& databaseFile, Role role);
    ~TDatabaseLock();
    TDatabaseLock(const TDatabaseLock&) = delete;
    TDatabaseLock& operator=(const TDatabaseLock&) = delete;

    // "<file>-lock" beside the file the path leads to.
    static QString FileOf(const QString& databaseFile);
    // Who holds the database's lock now, without taking it.
    static TLockHolder Holder(const QString& databaseFile);

private:
    int m_fd = -1;
    QString m_file;
};

// What a command does to the database it names.
enum class TDatabaseUse {
    SetSettings,  // writes rows: beside the server of its own home only
    Select,       // names it in the home's ini: not while another home's server serves it
    Create,       // a new database of an existing name
    AcceptLog,    // takes the log beside it as its own: never while it is served
};
// Throws EDatabaseInUse when that may not be done to the database now (a
// server of another home serves it, a restore works on it, or for AcceptLog
// and Create any server serves it). Otherwise returns its holder: a server
// of this home, or nobody.
TLockHolder CheckDatabaseUse(const QString& databaseFile, TDatabaseUse use);
