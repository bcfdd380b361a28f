/*
 * Turns the program's arguments into a TServerOptions, settles which home folder a run works on,
 * and carries out the commands that run once and exit. ParseServerCommandLine reads and checks the
 * words alone and throws at the first one it cannot use. RunAdminCommand then sets up the home
 * before it picks a command, because the commands find the ini file, and through it the selected
 * database, by the paths set there. The command functions here write results to out, expected
 * refusals to err, and return the exit code; what they throw becomes a message and the code 1.
 */
#include "Server_CommandLine.h"

#include "SqliteWal.h"

#include "Archive_New.h"
#include "Backup_CommandLine.h"
#include "Linked_Databases.h"
#include "RpcTls.h"
#include "Server_Locks.h"
#include "Server_Network.h"
#include "Errors.h"
#include "SchemaCatalogue.h"
#include "Server_Settings.h"
#include "SqliteConnection.h"
#include "AppSetupData.h"
#include "SqliteTransaction.h"
#include "T11_Routines.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Server_CommandLineImpl {

// Refusals of an argument are thrown from here. As it does not return, callers carry on without a
// branch: ParseSettingAssignment dereferences def straight after the call that refuses a null one.
[[noreturn]] void bad(const QString& message)
{
    throw EConvertError(message);
}

// Zero passes, since for the HTTP port it means no HTTP. toInt also gives 0 for text that is no
// number, so ok is what tells "0" from "abc"; "-1" and "65536" fail by the range.
int portOf(const QString& option, const QString& value)
{
    bool ok = false;
    const int port = value.toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        bad(QStringLiteral("%1 needs a port number from 0 to 65535, not \"%2\".").arg(option, value));
    return port;
}

QString readPasswordFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the password file \"%1\": %2").arg(fileName, f.errorString()));
    // One byte more than the limit is asked for, which tells a file that is too long from one of
    // exactly 4096 bytes without reading the whole of it. The line end counts towards the limit.
    const QByteArray bytes = f.read(4097);
    if (bytes.size() > 4096)
        throw EInOutError(QStringLiteral("The password file \"%1\" is too long.").arg(fileName));
    QString text = QString::fromUtf8(bytes);
    // One line: the line end that editors add is not part of the password.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Taken off after the newline, so that "secret\r\n" ends as "secret". Just one line end goes:
    // "secret\n\n" still holds a newline here and is refused below. An empty file gives an empty
    // text, which is handed on to the caller.
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    if (text.contains(QLatin1Char('\n')))
        throw EInOutError(QStringLiteral("The password file \"%1\" must hold one line.").arg(fileName));
    return text;
}

// What a new selection means to a server that serves this home: nothing
// until its next start. Empty when no server serves the home.
// A user's name, or "#UID" (as sudo takes it) for one without a name.
QString UserName(uid_t uid)
{
    // getpwuid answers null for an id without an entry. Its result lies in static storage that the
    // next call may overwrite, so the name is copied out at once; SetUpServerHome asks for two
    // users in one message.
    if (const passwd* pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("#%1").arg(uid);
}

// The command line of this run, as a shell takes it back.
QString ThisCommand()
{
    // QCoreApplication::arguments needs an application object; without one the message falls back
    // to the bare program name and dots.
    const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    if (arguments.isEmpty())
        return QStringLiteral("NorvantaSvr ...");
    QStringList words;
    for (const QString& a : arguments) {
        // Words of these characters mean nothing special to a shell and stay bare. Others go into
        // single quotes, with a quote inside closed, escaped and opened again: it's becomes
        // 'it'\''s'. An empty argument does not match either and comes out as '', so it is not
        // lost when the line is pasted.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+,-]+$"));
        words << (plain.match(a).hasMatch() ? a : QLatin1Char('\'') + QString(a).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\''));
    }
    return words.join(QLatin1Char(' '));
}

// Tells what the running server has open by comparing process ids: the holder of the serving lock
// against the holders of the locks of the two databases. The ini alone cannot tell, as it may have
// changed since that server started.
QString SelectionNote(const QString& servedBefore, const QString& selected)
{
    const TLockHolder server = TServingLock::Holder();
    // No note when the lock is free, when this very process holds it, or when its holder has
    // another role than serving.
    if (!server.held || server.isThisProcess() || server.role != QLatin1String("serving"))
        return QString();
    // The server's process already holds the lock of the selected file, so no restart is needed to
    // serve it.
    const TLockHolder holder = TDatabaseLock::Holder(selected);
    if (holder.held && holder.pid == server.pid)
        return QStringLiteral("NorvantaSvr (%1) serves this database already.").arg(server.process());
    QString serving;
    // The former database is named in the note just when the server is seen to hold its lock;
    // otherwise the sentence goes without a file name.
    if (!servedBefore.isEmpty()) {
        const TLockHolder before = TDatabaseLock::Holder(servedBefore);
        if (before.held && before.pid == server.pid)
            serving = QStringLiteral(" %1").arg(servedBefore);
    }
    return QStringLiteral("NorvantaSvr (%1) serves this home: it goes on serving the database it opened at its start%2 "
                          "until it is restarted, and opens %3 at its next start (for the installed service: "
                          "sudo systemctl restart norvanta).")
        .arg(server.process(), serving, selected);
}

// The database the ini names now, or empty (none, or it cannot be read).
QString SelectedDatabaseFile()
{
    // A failed read counts as no selection. The answer only words the note after a selection, and
    // a broken ini must not stop createDb or selectDb at this point.
    try {
        return ConfiguredDatabaseFile();
    } catch (const Exception&) {
        return QString();
    }
}

int createDb(const TServerOptions& o, QTextStream& out)
{
    // Read before CreateNewDatabase, which changes the selection: afterwards the ini no longer
    // tells which database was selected until now.
    const QString before = SelectedDatabaseFile();
    TArchiveNewInput input;
    // An option left out keeps the value that TArchiveNewInput starts with, so the fields are
    // overwritten just when the command line gave a text.
    if (!o.databaseName.isEmpty())
        input.ArchiveName = o.databaseName;
    if (!o.adminGroup.isEmpty())
        input.AdminGroup = o.adminGroup;
    if (!o.adminUser.isEmpty())
        input.UserName = o.adminUser;
    // The input carries the password twice, as a form that has it typed again would; here both
    // come from the one line of the file.
    input.Password1 = input.Password2 = readPasswordFile(o.adminPasswordFile);
    out << CreateNewDatabase(input) << '\n';
    out << DatabaseFileName(DataFolderOf(QString()), input.ArchiveName) << '\n';
    // ConfiguredDatabaseFile is asked again here and now names the new database, while before
    // still holds the old one.
    const QString note = SelectionNote(before, ConfiguredDatabaseFile());
    if (!note.isEmpty())
        out << note << '\n';
    return 0;
}

int selectDb(const TServerOptions& o, QTextStream& out)
{
    const TConnectionSection current = ReadConnectionSection();
    const QString before = SelectedDatabaseFile();
    // The host that the ini names is passed on with the new name, so that choosing another
    // database does not drop it. Without a configured section a null text goes instead.
    out << SelectExistingDatabase(current.configured ? current.host : QString(), o.databaseName) << '\n';
    const QString note = SelectionNote(before, ConfiguredDatabaseFile());
    if (!note.isEmpty())
        out << note << '\n';
    return 0;
}

// Opens the database the ini selects; false (with the message) when none is.
bool openSelectedDatabase(SqliteConnection& db, SqliteConnection::OpenMode mode, QTextStream& err)
{
    // Answers false only after it has written the reason to err, so callers return 1 without a
    // message of their own. After true the connection is open in the mode asked for.
    const QString file = ConfiguredDatabaseFile();
    if (file.isEmpty()) {
        err << NoDatabaseSelectedMessage() << '\n';
        return false;
    }
    // The file is inspected before SQLite opens it, so a file with findings is reported and left
    // unopened.
    const QString damage = InspectDatabaseFile(file);
    if (!damage.isEmpty()) {
        err << DamagedDatabaseMessage(file, damage) << '\n';
        return false;
    }
    db.open(file, mode);
    return true;
}

int checkDb(QTextStream& out, QTextStream& err)
{
    SqliteConnection db;
    // Opened read-only, as a check has nothing to write.
    if (!openSelectedDatabase(db, SqliteConnection::OpenMode::ReadOnly, err))
        return 1;
    const QString file = ConfiguredDatabaseFile();
    const StructureReport report = SchemaCatalogue::instance().checkStructure(db);
    // Setting 1 is the version stamp. The order by rowid makes the choice the same at each run
    // should the setting have several rows; an empty answer is shown as "(none)" below.
    const QString version = db.scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 1 ORDER BY rowid")).toString();
    // A wrong structure ends the command before the full integrity check, which reads the whole
    // database and can take long on a large one.
    if (!report.ok()) {
        err << file << ": " << ArchiveNewMessage(10) << '\n' << report.text() << '\n';
        return 1;
    }
    // The full check (the start-up's is the quick one): every index against
    // its table as well as every page's structure.
    const QString findings = DatabaseCheckFindings(db, true);
    if (!findings.isEmpty()) {
        err << DamagedDatabaseMessage(file, findings) << '\n';
        return 1;
    }
    out << file << ": the structure is complete and SQLite's integrity check found nothing; version "
        << (version.isEmpty() ? QStringLiteral("(none)") : version) << '\n';
    // Differing column types and columns still to be added do not fail the check: report.ok() was
    // true to get this far, so they are printed as remarks and the exit code stays 0.
    if (!report.typeMismatches.isEmpty() || !report.columnsToAdd.isEmpty())
        out << report.text() << '\n';
    return 0;
}

int acceptWal(QTextStream& out, QTextStream& err)
{
    const QString file = ConfiguredDatabaseFile();
    if (file.isEmpty()) {
        err << "No database is selected: use --create-db or --select-db first.\n";
        return 1;
    }
    // Asked before the log is touched. The answer is not looked at here, so a refusal can stop the
    // command only as an exception, which RunAdminCommand prints.
    CheckDatabaseUse(file, TDatabaseUse::AcceptLog);
    // False means that no log was there to accept. That is reported as a failure, since the
    // command was given for one.
    if (!SqliteWal::acceptPresent(file)) {
        err << "There is no log beside " << file << " to accept (" << SqliteWal::logFile(file) << ").\n";
        return 1;
    }
    out << SqliteWal::logFile(file) << " is taken as the log of " << file << "; the server replays it when it opens the database.\n";
    return 0;
}

// The options that the server keeps itself: the version stamp and the date of
// the last backup are never set by hand.
bool keptByTheServer(const SettingDefinition& def)
{
    return def.id == 1 || def.id == 5;
}

// Each text completes the sentence "setting N (name) needs ..." of ParseSettingAssignment, hence
// the article and no full stop.
QString typeText(SettingType type)
{
    switch (type) {
    case SettingType::Text: return QStringLiteral("a text of at most 128 characters");
    case SettingType::Boolean: return QStringLiteral("True or False");
    case SettingType::Integer: return QStringLiteral("a whole number");
    case SettingType::IntDate: return QStringLiteral("a date as yyyymmdd (0 for none)");
    case SettingType::IntTime: return QStringLiteral("a time as hhmm");
    case SettingType::Currency: return QStringLiteral("a number");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new type is added without a text.
    return QString();
}

// The value as it is stored, or nothing when it is not of the option's type.
std::optional<QString> storedValue(const SettingDefinition& def, const QString& value)
{
    // The trimmed copy serves the types that are parsed. A Text is measured and returned from
    // value itself, so its leading and trailing blanks are kept.
    const QString t = value.trimmed();
    bool ok = false;
    switch (def.type) {
    case SettingType::Text:
        // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji,
        // counts as two of the 128. An empty text is accepted.
        if (value.size() > 128)
            return std::nullopt;
        return value;
    case SettingType::Boolean: {
        // Whatever the case typed, the text stored is the one BoolToSettingText gives; "1" or
        // "yes" is refused.
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return BoolToSettingText(true);
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return BoolToSettingText(false);
        return std::nullopt;
    }
    case SettingType::Integer: {
        // Written back from the number, so "007" is stored as "7". A number too large for an int
        // fails like a text that is none.
        const int n = t.toInt(&ok);
        return ok ? std::optional<QString>(QString::number(n)) : std::nullopt;
    }
    case SettingType::IntDate: {
        const int n = t.toInt(&ok);
        // 20240229 splits into 20240229 / 10000 = 2024, 202402 % 100 = 2 and 20240229 % 100 = 29,
        // a real day; 20230229 fails since that year has no 29 February. Zero skips the test
        // because it stands for no date.
        if (!ok || (n != 0 && !QDate(n / 10000, n / 100 % 100, n % 100).isValid()))
            return std::nullopt;
        return QString::number(n);
    }
    case SettingType::IntTime: {
        const int n = t.toInt(&ok);
        // 930 is 9 and 30, so half past nine; 1260 fails by its 60 minutes and 2400 by its hour.
        // "0930" is stored as 930, without the leading zero, and midnight is 0.
        if (!ok || n < 0 || n / 100 > 23 || n % 100 > 59)
            return std::nullopt;
        return QString::number(n);
    }
    case SettingType::Currency: {
        // Stored in the form that Currency itself writes, not as typed, so that differently typed
        // amounts of the same value do not leave different texts.
        const std::optional<Currency> c = Currency::parse(t);
        return c ? std::optional<QString>(c->toString()) : std::nullopt;
    }
    }
    return std::nullopt;
}

// Writes the system rows (user 0, department 0) in one transaction of the
// selected database; a running server reads them at its next use.
int setSettings(const TServerOptions& o, QTextStream& out, QTextStream& err)
{
    // Beside the server of this home, which reads them again; never into a
    // database that another home's server serves.
    const QString file = ConfiguredDatabaseFile();
    // With no database selected there is no lock to ask about; openSelectedDatabase then reports
    // the missing selection. Otherwise the use is checked before the file is opened for writing,
    // and the holder is kept for the remark at the end.
    const TLockHolder server = file.isEmpty() ? TLockHolder() : CheckDatabaseUse(file, TDatabaseUse::SetSettings);
    SqliteConnection db;
    if (!openSelectedDatabase(db, SqliteConnection::OpenMode::ReadWrite, err))
        return 1;
    // One transaction covers the whole command line: commit is reached only when each row has been
    // written, so a failure halfway does not commit the first few options.
    SqliteTransaction transaction(db);
    // The ids come from ParseSettingAssignment, which lets known settings through only; that is
    // why the definition is dereferenced unchecked here and in the output below. Options are
    // written in the order they were given.
    for (const TServerOptions::SettingValue& v : o.settings)
        WriteSettingRow(db, v.id, QString::fromUtf8(FindSettingDefinition(v.id)->name), v.value, 0, 0);
    transaction.commit();
    // Printed after the commit, so the lines list what is stored and not what was tried.
    for (const TServerOptions::SettingValue& v : o.settings)
        out << v.id << ' ' << FindSettingDefinition(v.id)->name << " = " << v.value << '\n';
    if (server.held)
        out << "NorvantaSvr (" << server.process() << ") serves this database: workstations read the new values when "
            << "they log in.\n";
    return 0;
}

// The fingerprint workstations are to trust (the key and certificate made
// when the home has none yet, as the server's start would).
int showFingerprint(QTextStream& out)
{
    // Not a mere query: on a home without a key and certificate this call creates them, so it
    // needs the right to write there. SetUpServerHome has made sure by now that the home's owner
    // runs it.
    const TServerCertificate certificate = EnsureServerCertificate();
    out << RpcTls::fingerprintText(certificate.Fingerprint) << '\n';
    const TLockHolder server = TServingLock::Holder();
    // Needed just when this call made the certificate while a server was running: that server
    // started without it, so workstations will not meet this fingerprint until the restart.
    if (certificate.Made && server.held && server.role == QLatin1String("serving"))
        out << "(Made now: NorvantaSvr (" << server.process() << "), which serves this home, uses it from its next "
            << "start.)\n";
    // The fingerprint is printed all the same, but with TLS off no workstation is shown a
    // certificate to compare it with.
    if (!ReadServerNetwork().TLS)
        out << "(The server serves plain connections: [Port] TLS=0 in " << IniFileName << ".)\n";
    return 0;
}

} // namespace Server_CommandLineImpl

TServerOptions::SettingValue ParseSettingAssignment(const QString& text)
{
    using namespace Server_CommandLineImpl;
    // The first equals sign divides, so "100=A=B" sets 100 to "A=B". Both a missing sign (-1) and
    // an empty key (0) are refused.
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        bad(QStringLiteral("--set-setting needs ID=VALUE (a setting's number or name), not \"%1\".").arg(text));
    const QString key = text.left(eq).trimmed();
    // The value is not trimmed here; storedValue decides by the setting's type whether blanks
    // count.
    const QString value = text.mid(eq + 1);
    const SettingDefinition* def = nullptr;
    bool numeric = false;
    // A key that reads as a whole number is looked up by id alone. Any other, such as "12a", is
    // compared with the names, in any case of letters.
    const int id = key.toInt(&numeric);
    if (numeric) {
        def = FindSettingDefinition(id);
    } else {
        for (const SettingDefinition& d : SettingDefinitions())
            if (key.compare(QString::fromUtf8(d.name), Qt::CaseInsensitive) == 0)
                def = &d;
    }
    if (!def)
        bad(QStringLiteral("--set-setting: there is no setting \"%1\".").arg(key));
    // Asked once the key has been resolved, so a setting kept by the server is refused by its
    // number and by its name alike.
    if (keptByTheServer(*def))
        bad(QStringLiteral("--set-setting: setting %1 (%2) is kept by the server itself.").arg(def->id).arg(QString::fromUtf8(def->name)));
    const std::optional<QString> stored = storedValue(*def, value);
    if (!stored)
        bad(QStringLiteral("--set-setting: setting %1 (%2) needs %3, not \"%4\".")
                .arg(def->id).arg(QString::fromUtf8(def->name), typeText(def->type), value));
    // Holds the form to be stored, not the text typed, so setSettings can write it without another
    // check.
    return {def->id, *stored};
}

QString DefaultServerHome(const QString& programDir)
{
    // A site ini path marks an installed program, and its data then lives apart from the program
    // files. A program started from a build folder keeps its home beside itself.
    return ServerSiteIniFile(programDir).isEmpty() ? programDir : QStringLiteral("/var/lib/norvanta");
}

QString ServerSiteIniFile(const QString& programDir)
{
    // Programs are installed into a folder named bin; one that runs from elsewhere has no site
    // file, whatever lies in /etc.
    if (QDir(programDir).dirName() != QLatin1String("bin"))
        return QString();
    // The folder above bin is the prefix, and a trailing /usr is dropped because the system's
    // settings lie outside it: /usr/bin gives /etc/norvanta, while /usr/local/bin gives
    // /usr/local/etc/norvanta.
    QString prefix = QDir::cleanPath(QDir(programDir).absoluteFilePath(QStringLiteral("..")));
    if (prefix.endsWith(QLatin1String("/usr")))
        prefix.chop(4);
    const QString folder = prefix + QStringLiteral("/etc/norvanta");
    // The package makes the folder; without it (nor the installed data of
    // the programs) the program is not an installed one.
    if (!QFileInfo(folder).isDir() && InstalledDataFolder(programDir).isEmpty())
        return QString();
    // The path is answered without a look at whether the ini file exists; callers may rely on the
    // place, not on the file.
    return folder + QStringLiteral("/NorvantaSvr.ini");
}

QString ServerProgramFolder(const QString& applicationDir)
{
    // The program file may lie in the library folder instead of bin: /usr/lib/norvanta with
    // /../../bin becomes /usr/bin. ServerSiteIniFile tests for a folder named bin, so without this
    // step such a program would not count as installed.
    if (applicationDir.endsWith(QLatin1String("/lib/norvanta")))
        return QDir::cleanPath(applicationDir + QStringLiteral("/../../bin"));
    return applicationDir;
}

void SetUpServerHome(const QString& given)
{
    // Without an application object the program's place is unknown, and the current folder stands
    // in for it.
    const QString programDir =
        ServerProgramFolder(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath());
    QString home = given;
    if (home.isEmpty())
        home = DefaultServerHome(programDir);
    // A relative --home is resolved against the current folder once, here, so the paths built from
    // it do not shift if that folder changes later.
    home = QDir(home).absolutePath();
    // mkpath also succeeds when the folder exists. It comes before the tests below so that a new
    // home, made by this user, can pass them on the first run.
    if (!QDir().mkpath(home))
        throw EInOutError(QStringLiteral("Cannot create the home folder \"%1\".").arg(home));
    // A home the user may not enter would look empty: no ini, no database.
    if (::access(QFile::encodeName(home).constData(), R_OK | X_OK) != 0)
        throw EInOutError(QStringLiteral("The home folder \"%1\" cannot be read by this user (%2). Run the command as "
                                         "the user the server runs as (for the installed service: sudo -u norvanta "
                                         "NorvantaSvr ...).")
                              .arg(home, QString::fromLocal8Bit(std::strerror(errno))));
    // Every file a run makes (the log, the backup folder and its files, the
    // certificate, the database's companions) belongs to the user that runs
    // it: made by another user, root above all, they would stop the home's
    // own user, the service, from writing there. So a home is worked on by
    // its owner only.
    struct stat st {};
    // The effective user is compared because new files get their owner from it, whereas access()
    // above tests the real user. Root gets no exception: it is refused as well unless the home is
    // its own.
    if (::stat(QFile::encodeName(home).constData(), &st) == 0 && st.st_uid != ::geteuid()) {
        // An owner without a name reads "#1001", which the suggested command puts in quotes, since
        // a shell would take a word beginning with # for a comment.
        const QString owner = Server_CommandLineImpl::UserName(st.st_uid);
        throw EInOutError(QStringLiteral("The home folder \"%1\" belongs to the user %2, and NorvantaSvr works on a home "
                                         "as its owner only: files made there by %3 would keep the server, which runs "
                                         "as %2, from its backups, log or certificate. Run the command as %2:\n  "
                                         "sudo -u %4 %5")
                              .arg(home, owner, Server_CommandLineImpl::UserName(::geteuid()),
                                   owner.startsWith(QLatin1Char('#')) ? QLatin1Char('\'') + owner + QLatin1Char('\'') : owner,
                                   Server_CommandLineImpl::ThisCommand()));
    }
    // Set once the tests have passed, so a refused home leaves the former paths as they were.
    SetAppPaths(home, QStringLiteral("NorvantaSvr"));
    // The site file follows from where the program lies, not from the home, so --home does not
    // change which one is used.
    SiteIniFileName = ServerSiteIniFile(programDir);
}

// This text is kept by hand beside ParseServerCommandLine: an option added or changed there has to
// be changed here too.
QString ServerUsage()
{
    return QStringLiteral(
        "Usage:\n"
        "  NorvantaSvr [--home DIR] [--headless] [--tcp-port N] [--http-port N] [--listen ADDRESS]\n"
        "              [--read-only-if-damaged]\n"
        "  NorvantaSvr [--home DIR] --create-db [NAME] [--admin-group G] [--admin-user U] --admin-password-file F\n"
        "  NorvantaSvr [--home DIR] --select-db NAME\n"
        "  NorvantaSvr [--home DIR] --check-db | --accept-wal\n"
        "  NorvantaSvr [--home DIR] --backup-now | --list-backups FILE | --restore FILE --set N\n"
        "  NorvantaSvr [--home DIR] --set-setting ID=VALUE [--set-setting ID=VALUE ...] [--set-firm-name TEXT]\n"
        "  NorvantaSvr [--home DIR] --create-accounts-db FILE | --create-linmora-db FILE\n"
        "  NorvantaSvr [--home DIR] --options\n"
        "  NorvantaSvr [--home DIR] --show-fingerprint\n"
        "  NorvantaSvr --help | --version\n"
        "\n"
        "Serving:\n"
        "  --home DIR              the server's home: ini file, log, Data/, BackUp/ (installed: /var/lib/norvanta)\n"
        "  --headless              no windows, even on a desktop; messages go to stderr and the log\n"
        "  --tcp-port N            the TCP port (written to the ini file once the server listens on it)\n"
        "  --http-port N           the HTTP port, 0 for no HTTP (written to the ini file likewise)\n"
        "  --listen ADDRESS        listen on this address only, e.g. 127.0.0.1\n"
        "  --read-only-if-damaged  serve a database that fails SQLite's quick check read-only\n"
        "Commands (each runs and exits):\n"
        "  --create-db [NAME]      create a database and select it; needs --admin-password-file F,\n"
        "                          takes --admin-group G and --admin-user U\n"
        "  --select-db NAME        select an existing database of Data/\n"
        "  --check-db              check the selected database: its structure and SQLite's full integrity check\n"
        "  --accept-wal            take the log (-wal) beside the selected database as its own, once\n"
        "  --backup-now            one backup set now into the month's file; prunes to BackupCount\n"
        "  --list-backups FILE     the sets of a backup file (FILE or a month YYYYMM)\n"
        "  --restore FILE --set N  restore set N of a backup file into the selected database\n"
        "  --set-setting ID=VALUE  write an option of table Settings (a number or a name)\n"
        "  --set-firm-name TEXT    the firm's name on every print (setting 100)\n"
        "  --create-accounts-db FILE  an empty accounting database\n"
        "  --create-linmora-db FILE   an empty call-accounting database\n"
        "  --options               the \"General Options\" window, on a desktop without a notification area\n"
        "  --show-fingerprint      the SHA-256 fingerprint of the server's certificate, which workstations trust\n"
        "  --help                  this text\n"
        "  --version               the program's version\n");
}

// Expects the arguments without the program's name, as the first word is read as an option like
// the rest. Nothing is opened or written here; the result is either complete and consistent or an
// EConvertError is thrown.
TServerOptions ParseServerCommandLine(const QStringList& arguments)
{
    using Server_CommandLineImpl::bad;
    TServerOptions o;
    bool actionGiven = false;
    auto setAction = [&](TServerOptions::Action a, const QString& option) {
        // Only the setting options may follow one another, so --set-setting and --set-firm-name
        // add up in one run. Any other second command is refused, even the same one given twice.
        if (actionGiven && !(a == TServerOptions::Action::SetSettings && o.action == a))
            bad(QStringLiteral("%1 cannot be combined with another command.").arg(option));
        actionGiven = true;
        o.action = a;
    };
    for (int i = 0; i < arguments.size(); ++i) {
        QString option = arguments[i];
        std::optional<QString> inlineValue;
        const int eq = option.indexOf(QLatin1Char('='));
        // Splits at the first equals sign, so "--set-setting=100=A" leaves "100=A" as the value.
        // Words that do not begin with two dashes stay whole.
        if (option.startsWith(QLatin1String("--")) && eq > 0) {
            inlineValue = option.mid(eq + 1);
            option = option.left(eq);
        }
        // A following word that begins with two dashes is taken for an option, not a value; such a
        // text has to be joined on, as in --set-firm-name=--X. One dash is no hindrance: "-1"
        // reaches portOf and is refused there.
        const bool nextIsValue = i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--"));
        // Moves i past the word it takes, so a branch may call it only once for an option. A
        // joined value wins and leaves the next word to be read as an argument of its own.
        auto value = [&]() -> QString {
            if (inlineValue)
                return *inlineValue;
            if (!nextIsValue)
                bad(QStringLiteral("%1 needs a value.").arg(option));
            return arguments[++i];
        };
        if (option == QLatin1String("--home")) {
            o.home = value();
            // "--home=" passes value() with an empty text, which SetUpServerHome would read as no
            // home given and replace by the default one.
            if (o.home.isEmpty())
                bad(QStringLiteral("--home needs a folder."));
        } else if (option == QLatin1String("--headless")) {
            o.headless = true;
        } else if (option == QLatin1String("--read-only-if-damaged")) {
            o.readOnlyIfDamaged = true;
        } else if (option == QLatin1String("--tcp-port")) {
            o.tcpPort = Server_CommandLineImpl::portOf(option, value());
        } else if (option == QLatin1String("--http-port")) {
            o.httpPort = Server_CommandLineImpl::portOf(option, value());
        } else if (option == QLatin1String("--listen")) {
            o.listenAddress = value();
            // QHostAddress parses addresses and looks up no names, so "localhost" is refused here.
            if (QHostAddress(o.listenAddress).isNull())
                bad(QStringLiteral("--listen needs an IP address such as 127.0.0.1, not \"%1\".").arg(o.listenAddress));
        } else if (option == QLatin1String("--create-db")) {
            setAction(TServerOptions::Action::CreateDb, option);
            // value() would refuse a missing name, so it is asked only when one is there.
            // Otherwise databaseName stays empty and createDb keeps the name that TArchiveNewInput
            // starts with.
            if (inlineValue || nextIsValue)
                o.databaseName = value(); // the name is optional
        } else if (option == QLatin1String("--select-db")) {
            setAction(TServerOptions::Action::SelectDb, option);
            o.databaseName = value();
        } else if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            setAction(TServerOptions::Action::Help, option);
        } else if (option == QLatin1String("--version")) {
            setAction(TServerOptions::Action::Version, option);
        } else if (option == QLatin1String("--options")) {
            setAction(TServerOptions::Action::Options, option);
        } else if (option == QLatin1String("--check-db")) {
            setAction(TServerOptions::Action::CheckDb, option);
        } else if (option == QLatin1String("--show-fingerprint")) {
            setAction(TServerOptions::Action::ShowFingerprint, option);
        } else if (option == QLatin1String("--accept-wal")) {
            setAction(TServerOptions::Action::AcceptWal, option);
        } else if (option == QLatin1String("--backup-now")) {
            setAction(TServerOptions::Action::BackupNow, option);
        } else if (option == QLatin1String("--list-backups")) {
            setAction(TServerOptions::Action::ListBackups, option);
            o.backupFile = value();
        } else if (option == QLatin1String("--restore")) {
            setAction(TServerOptions::Action::Restore, option);
            o.backupFile = value();
        } else if (option == QLatin1String("--create-accounts-db")) {
            setAction(TServerOptions::Action::CreateAccountsDb, option);
            o.linkedFile = value();
        } else if (option == QLatin1String("--create-linmora-db")) {
            setAction(TServerOptions::Action::CreateLinmoraDb, option);
            o.linkedFile = value();
        } else if (option == QLatin1String("--set-setting")) {
            setAction(TServerOptions::Action::SetSettings, option);
            o.settings << ParseSettingAssignment(value());
        } else if (option == QLatin1String("--set-firm-name")) {
            setAction(TServerOptions::Action::SetSettings, option);
            // value() would refuse this too, but with a message that does not say what is wanted.
            if (!inlineValue && !nextIsValue)
                bad(QStringLiteral("--set-firm-name needs the firm's name."));
            // Takes the road of --set-setting, so the same checks apply to the name. It may hold
            // equals signs, as the first one, after 100, divides.
            o.settings << ParseSettingAssignment(QStringLiteral("100=") + value());
        } else if (option == QLatin1String("--set")) {
            const QString text = value();
            bool ok = false;
            o.backupSet = text.toInt(&ok);
            // Zero has to be refused here because the rules after the loop read it as "no --set
            // given".
            if (!ok || o.backupSet < 1)
                bad(QStringLiteral("--set needs the number of a backup set (1 or more), not \"%1\".").arg(text));
        } else if (option == QLatin1String("--admin-group")) {
            o.adminGroup = value();
        } else if (option == QLatin1String("--admin-user")) {
            o.adminUser = value();
        } else if (option == QLatin1String("--admin-password-file")) {
            o.adminPasswordFile = value();
        } else {
            bad(QStringLiteral("Unknown argument \"%1\".").arg(arguments[i]));
        }
    }
    // Rules between options wait until the whole line is read, so their order is free: "--set 3
    // --restore F" means the same as "--restore F --set 3".
    const bool adminOptions = !o.adminGroup.isEmpty() || !o.adminUser.isEmpty() || !o.adminPasswordFile.isEmpty();
    // An empty file name counts as none given, so "--admin-password-file=" ends here too.
    if (o.action == TServerOptions::Action::CreateDb && o.adminPasswordFile.isEmpty())
        bad(QStringLiteral("--create-db needs --admin-password-file F (a file holding the administrator's password)."));
    if (o.action != TServerOptions::Action::CreateDb && adminOptions)
        bad(QStringLiteral("--admin-group, --admin-user and --admin-password-file belong to --create-db."));
    if (o.action != TServerOptions::Action::Serve && o.readOnlyIfDamaged)
        bad(QStringLiteral("--read-only-if-damaged belongs to serving."));
    if (o.action == TServerOptions::Action::SelectDb && o.databaseName.trimmed().isEmpty())
        bad(QStringLiteral("--select-db needs the name of a database."));
    // backupSet is still 0 when no --set came, so a restore has to name its set and none is chosen
    // for it.
    if (o.action == TServerOptions::Action::Restore && o.backupSet == 0)
        bad(QStringLiteral("--restore needs --set N (the backup set to restore)."));
    if (o.action != TServerOptions::Action::Restore && o.backupSet != 0)
        bad(QStringLiteral("--set belongs to --restore."));
    if ((o.action == TServerOptions::Action::ListBackups || o.action == TServerOptions::Action::Restore)
        && o.backupFile.trimmed().isEmpty())
        bad(QStringLiteral("--list-backups and --restore need a backup file."));
    return o;
}

// Help, Version and Options count as commands here although RunAdminCommand does not carry them
// out, so they have to be dealt with before it is called.
bool IsAdminCommand(const TServerOptions& options)
{
    return options.action != TServerOptions::Action::Serve;
}

int RunAdminCommand(const TServerOptions& options, QTextStream& out, QTextStream& err)
{
    try {
        // Inside the try block, so that a home that cannot be used is reported on err like a
        // failing command.
        SetUpServerHome(options.home);
        switch (options.action) {
        case TServerOptions::Action::CreateDb:
            return Server_CommandLineImpl::createDb(options, out);
        case TServerOptions::Action::SelectDb:
            return Server_CommandLineImpl::selectDb(options, out);
        case TServerOptions::Action::CheckDb:
            return Server_CommandLineImpl::checkDb(out, err);
        case TServerOptions::Action::AcceptWal:
            return Server_CommandLineImpl::acceptWal(out, err);
        case TServerOptions::Action::BackupNow:
            return RunBackupNowCommand(out, err);
        case TServerOptions::Action::ListBackups:
            return RunListBackupsCommand(options.backupFile, out, err);
        case TServerOptions::Action::Restore:
            return RunRestoreCommand(options.backupFile, options.backupSet, out, err);
        case TServerOptions::Action::SetSettings:
            return Server_CommandLineImpl::setSettings(options, out, err);
        case TServerOptions::Action::ShowFingerprint:
            return Server_CommandLineImpl::showFingerprint(out);
        case TServerOptions::Action::CreateAccountsDb:
            // The line after it is written only if the file was made: a failure leaves by
            // exception and ends with code 1.
            LinkedDatabases::CreateAccountsDatabase(options.linkedFile);
            out << "Created the accounting database " << options.linkedFile << '\n';
            return 0;
        case TServerOptions::Action::CreateLinmoraDb:
            LinkedDatabases::CreateLinmoraDatabase(options.linkedFile);
            out << "Created the call-accounting database " << options.linkedFile << '\n';
            return 0;
        // Named one by one instead of by a default, so that a compiler can warn when a new action
        // is left out.
        case TServerOptions::Action::Serve:
        case TServerOptions::Action::Options:
        case TServerOptions::Action::Help:
        case TServerOptions::Action::Version:
            break;
        }
        // Code 2 tells a call with the wrong action from a command that ran and failed, which
        // gives 1.
        err << "Not an administrator's command.\n";
        return 2;
    } catch (const Exception& e) {
        err << e.message() << '\n';
        return 1;
    } catch (const std::exception& e) {
        err << QString::fromLocal8Bit(e.what()) << '\n';
        return 1;
    }
}
