#pragma once
// The server's command line. Scripts and tests rely on it; extend it, don't
// rename it:
//
//   NorvantaSvr [--home DIR] [--headless] [--tcp-port N] [--http-port N] [--listen ADDRESS]
//                                                          serve (ports also written to the ini;
//                                                          ADDRESS 127.0.0.1 serves this computer only,
//                                                          in place of [Port] Listen for this run;
//                                                          TLS as [Port] TLS says, Server_Network.h)
//               [--read-only-if-damaged]                   a database that fails SQLite's quick check
//                                                          is served read-only (without it the server
//                                                          refuses to start on it)
//   NorvantaSvr [--home DIR] --create-db [NAME] [--admin-group G] [--admin-user U]
//               --admin-password-file F                    create a database, select it, exit
//   NorvantaSvr [--home DIR] --select-db NAME              select an existing database, exit
//   NorvantaSvr [--home DIR] --check-db                    check the selected database (its structure
//                                                          and SQLite's full integrity check), exit
//   NorvantaSvr [--home DIR] --accept-wal                  take the log (-wal) beside the selected
//                                                          database as its own, exit
//   NorvantaSvr [--home DIR] --backup-now                  a backup of the selected database now, exit
//   NorvantaSvr [--home DIR] --list-backups FILE           the sets of a backup file, exit
//   NorvantaSvr [--home DIR] --restore FILE --set N        restore set N into the selected database, exit;
//                                                          refused while a server serves the home
//                                                          or the database (Server_Locks.h)
//               (FILE: a backup file, or a month YYYYMM of the backup folder)
//   NorvantaSvr [--home DIR] --set-setting ID=VALUE [--set-setting ID=VALUE …]
//               [--set-firm-name TEXT]                     write options of table Settings
//               (system rows) in the selected database, exit; ID is a setting's
//               number or name, e.g. 100 or SetupData.FirmInfo.FirmName
//   NorvantaSvr [--home DIR] --options                     the "General Options" window on its own
//                                                          (a desktop; the desktop program), exit
//   NorvantaSvr --help | --version                         this usage, or the version, exit
//   NorvantaSvr [--home DIR] --show-fingerprint            the SHA-256 fingerprint of the server's
//                                                          certificate, which workstations trust
//                                                          (made now when the home has none), exit
//   NorvantaSvr [--home DIR] --create-accounts-db FILE     an empty accounting database, exit
//   NorvantaSvr [--home DIR] --create-linmora-db FILE      an empty call-accounting database, exit
//               (Norvanta's own SQLite files for the settings AccountsPath and
//               LinmoraPath; an existing file is never written over)
//
// The administrator's commands run here, over the same functions as the
// database dialog; serving belongs to the server's start-up. Exit status 0 on
// success, 1 when the operation failed, 2 for a bad command line; messages go
// to stderr (the result of a success to stdout). Beside a server that serves
// the home each command works with it, is refused with the reason, or says
// that it takes effect at the server's next start (--select-db, --create-db).

#include <QList>
#include <QString>
#include <QStringList>

class QTextStream;

struct TServerOptions {
    enum class Action { Serve, CreateDb, SelectDb, CheckDb, BackupNow, ListBackups, Restore, CreateAccountsDb,
                        CreateLinmoraDb, SetSettings, Options, Help, Version, ShowFingerprint, AcceptWal };
    Action action = Action::Serve;
    QString home;         // --home; empty: the program's folder
    bool headless = false;
    bool readOnlyIfDamaged = false;  // --read-only-if-damaged
    int tcpPort = -1;     // -1: not given
    int httpPort = -1;
    QString listenAddress; // --listen; empty: every interface
    QString databaseName; // --create-db NAME (empty: the default name) or --select-db NAME
    QString adminGroup;   // empty: the default group name
    QString adminUser;    // empty: the default user name
    QString adminPasswordFile;
    QString backupFile;   // --list-backups FILE or --restore FILE
    int backupSet = 0;    // --set N (1 and more)
    QString linkedFile;   // --create-accounts-db FILE or --create-linmora-db FILE
    struct SettingValue {
        int id;
        QString value;    // as it is stored ("True"/"False" for a Boolean)
    };
    QList<SettingValue> settings; // --set-setting, --set-firm-name, in the order given
};

// Checks one --set-setting argument "ID=VALUE" against the table of setting
// definitions: ID is a known id or name, VALUE converts to the option's type
// and fits the column. Throws EConvertError naming what is wrong.
TServerOptions::SettingValue ParseSettingAssignment(const QString& text);

// Parses the arguments without the program name. Throws EConvertError with a
// message for the operator when the command line is not valid.
TServerOptions ParseServerCommandLine(const QStringList& arguments);

bool IsAdminCommand(const TServerOptions& options);

// Sets up the home folder (AppPath, the ini and the log) and runs the
// administrator's command; returns the exit status.
int RunAdminCommand(const TServerOptions& options, QTextStream& out, QTextStream& err);

// The home folder without --home: the program's folder, or /var/lib/norvanta
// for a program installed from its package (ServerSiteIniFile), the home of
// the service.
QString DefaultServerHome(const QString& programDir);
// The folder the server's files are found from: the program's own, or for
// the desktop program installed in <prefix>/lib/norvanta, <prefix>/bin (it
// finds them as NorvantaSvr, which hands over to it, does).
QString ServerProgramFolder(const QString& applicationDir);

// Sets up the home folder of a run (AppPath, the ini file, the log): the one
// given, or DefaultServerHome of the program's folder; made when missing.
// An installed program also reads the office's settings file
// (ServerSiteIniFile, SiteIniFileName) under its own ini file. Throws
// EInOutError when the home cannot be made, when this user may not read it
// (a home that only looks empty), or when it belongs to another user (root
// on the service's home): the message names the command to run instead.
void SetUpServerHome(const QString& given);

// The office's settings file of an installed program in <prefix>/bin:
// /etc/norvanta/NorvantaSvr.ini for the prefix /usr (<root>/etc/norvanta for
// <root>/usr, <prefix>/etc/norvanta for another prefix); empty for a program
// that is not installed (no such etc/norvanta folder, nor share/norvanta).
QString ServerSiteIniFile(const QString& programDir);

// The usage text printed with a command-line error.
QString ServerUsage();
