#pragma once
// The locks that keep the database the serving server's alone.
//
// - The home's lock (TServingLock, NorvantaSvr.lock in the home): one server
//   to a home, and no server while a restore from the command line runs there.
// - The database's lock (TDatabaseLock): on the database file itself, its
//   inode, the thing SQLite writes, not on a name beside it. The serving
//   server holds it for as long as it serves the database, a restore for as
//   long as it runs, across its putting the restored file in place (the new
//   file is locked before it takes the name: CarryDatabaseLock). A second
//   home whose ini names the same folder, a link to it, a hard link of the
//   file (a snapshot made with cp -al) or a side file deleted by hand all
//   lead to the same inode and find it held. Every command that writes into a
//   database, or selects it, asks first (CheckDatabaseUse).
//
// The home's lock is an open-file-description lock (F_OFD_SETLK) on a file of
// its own, named after its holder ("PID ROLE HOME"). The database's lock is an
// open-file-description lock on a few bytes of the database file that SQLite
// never locks (past SQLite's own lock bytes at 1 GiB), taken through a
// descriptor the process opens once per database file and never closes: on
// this system closing any descriptor of a file drops every POSIX lock the
// process holds on it, SQLite's included, and an open-file-description lock
// is neither dropped by such a close nor in the way of SQLite's own locks. The
// lock says its holder itself: one byte for the use, one for the role, and
// one at an offset that is the holder's process id, which a probe reads back
// (F_OFD_GETLK); the holder's home is the folder of the home lock that
// process holds open. A holder that was killed holds nothing.

#include "Errors.h"

#include <QString>

// Who holds a lock file.
struct TLockHolder {
    bool held = false;
    qint64 pid = 0;  // 0: the file does not say
    QString role;    // "serving", "restoring", or "log": it holds the name's log for another file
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
    // EDatabaseInUse naming the holder and what to do. A file that does not
    // exist yet has nothing to lock (a database about to be created).
    TDatabaseLock(const QString& databaseFile, Role role);
    ~TDatabaseLock();
    TDatabaseLock(const TDatabaseLock&) = delete;
    TDatabaseLock& operator=(const TDatabaseLock&) = delete;

    // Who holds the database's lock now, without taking it.
    static TLockHolder Holder(const QString& databaseFile);

private:
    int m_group = 0;  // the files this lock holds: its own and those carried to
};

// Before a restored file takes the database's name (a rename): when this
// process holds the lock of the database file, it takes the same lock on the
// new file, so that no moment passes in which the name leads to a file
// nobody holds. The lock of the database file lets go of both. Throws
// EInOutError when the new file cannot be locked.
void CarryDatabaseLock(const QString& databaseFile, const QString& newFile);

// Throws EDatabaseInUse naming the process when another process holds the
// log of the name (its "-wal" and "-shm") while it has no connection on the
// file now at that name: the file was replaced while that process had it
// open, and whatever opens it beside that process would replay the other
// file's log into it. TDatabaseLock, its Holder and CheckDatabaseUse refuse so
// too (role "log").
void RefuseForeignLogHolder(const QString& databaseFile);
// The process other than this one that holds the log of the name (its index),
// whatever file it has open; held false when none does.
TLockHolder LogHolder(const QString& databaseFile);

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
