/*
 * Creates SQLite database files, selects existing ones and records the choice in the "Connection"
 * section of the settings file. Creation checks the input, builds everything in a ".part" file,
 * renames it and opens the result; selection finds the file, checks that it may be used and
 * inspects it read-only. Both write the section last, so a failure before that leaves the earlier
 * choice in place. Refused input is thrown with the field it concerns. The log beside a database
 * must be judged before anything opens the file, because opening it may replay that log.
 */
#include "Archive_New.h"

#include "Backup_Retention.h"
#include "Server_Locks.h"
#include "SqliteWal.h"

#include "ArabicText.h"
#include "PasswordHash.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_LetterPairs.h"
#include "T11_Routines.h"
#include "Table_Rights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace Archive_NewImpl {

struct Message {
    int no;
    const char16_t* arabic;
    const char16_t* english;
};

// Messages are looked up by number, so gaps and order do not matter, but the numbers are used as
// literals throughout this code: changing one means changing its callers too.
const Message Messages[] = {
    {1, u"من فضلك أدخل اسم قاعدة البيانات", u"Please enter Database name."},
    {3, u"من فضلك أدخل المسمى المقترح لمجموعة الإدارة.", u"Please enter suggested administrators group name."},
    {4, u"من فضلك أدخل اسم المستخدم.", u"Please enter user name."},
    {5, u"من فضلك أدخل كلمة المرور مع التأكيد.", u"Please enter password with confirmation."},
    {6, u"كلمتى المرور غير متطابقتين.", u"Password mismatch. Please confirm password."},
    {8, u"تم إنشاء قاعدة البيانات بنجاح وجاهز للإستخدام.", u"New Database has been created successfully and ready for use."},
    {9, u"تم اختيار قاعدة البيانات بنجاح.", u"The database has been selected successfully."},
    {10, u"من فضلك اختر قاعدة البيانات الصحيحة", u"Incorrect archive structure.Please select correct database ."},
    {20, u"الاسم لا يقبل الحروف / \\ : * ? \" < > | ] ولا حروف التحكم، ولا يبدأ بنقطة، ولا يزيد عن 50 حرفاً.",
     u"A name may not hold / \\ : * ? \" < > | ] or control characters, may not start with a dot and has at most 50 characters."},
    {21, u"يجب أن يختلف اسم مجموعة الإدارة عن اسم المستخدم.", u"The administrators group and the user must have different names."},
    {22, u"توجد قاعدة بيانات بهذا الاسم.", u"A database of this name exists already."},
};

// Counted in UTF-16 units. Message 20 states the same limit in both languages, so its texts have
// to change together with this value.
constexpr int MaxNameLength = 50;

bool isBlank(const QString& s)
{
    return s.trimmed().isEmpty();
}

// The category test adds the control characters from 0x80 to 0x9f, such as 0x85, which the two
// comparisons before it do not cover.
bool hasControl(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Does not return, so the checks can call it without an else branch. The exception carries the
// field, which lets the caller point at the input concerned; detail, usually the refused value,
// follows the message in parentheses.
[[noreturn]] void refuse(TArchiveField field, int no, const QString& detail = {})
{
    QString text = ArchiveNewMessage(no);
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + QLatin1Char(')');
    throw EArchiveInput(field, text);
}

// Names of users and groups travel in "|"-separated strings at login.
void checkAccountName(const QString& name, TArchiveField field)
{
    if (name.trimmed().size() > MaxNameLength || hasControl(name) || name.contains(QLatin1Char('|')))
        refuse(field, 20, name.trimmed());
}

// The empty suffix stands for the database itself. The side files have to go with it: SQLite could
// apply a journal or log left under the same name to a new file. Files that do not exist are
// passed over, since the result of remove is not looked at.
void removeDatabaseFiles(const QString& file)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

bool isSqliteFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The signature is 16 bytes including its final zero byte, so the length is given explicitly;
    // without it QByteArray would stop at the zero and hold 15. A shorter or empty file reads
    // fewer bytes and does not match.
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Database names ignore letter case, as users type them, although
// file names on this system do not: "NorvantaDB" and "norvantadb" are one.
QString existingDatabaseFile(const QString& folder, const QString& name)
{
    // The exact spelling is looked for first, over the whole folder, and letter case is ignored
    // only afterwards. With "Shop.db" and "shop.db" both present, "shop" finds the second; with
    // "Shop.db" alone it finds that one. An empty result means there is no such file.
    const QString wanted = name.trimmed() + QStringLiteral(".db");
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files)
        if (f.fileName() == wanted)
            return f.absoluteFilePath();
    for (const QFileInfo& f : files)
        if (f.fileName().compare(wanted, Qt::CaseInsensitive) == 0)
            return f.absoluteFilePath();
    return QString();
}

// A data folder this user may not read looks as if it held no database: it
// is said as it is, not taken for a missing database.
void refuseUnreadableFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    int error = 0;
    // A folder that does not exist is no error here: creation makes it and selection reports the
    // missing file. Reading alone is not enough for a folder; the execute right is needed to reach
    // the files in it.
    if (::stat(native.constData(), &st) != 0)
        error = errno == ENOENT ? 0 : errno;
    else if (::access(native.constData(), R_OK | X_OK) != 0)
        error = errno;
    if (error != 0)
        throw EInOutError(QStringLiteral("The data folder \"%1\" cannot be read by this user (%2), so its databases "
                                         "cannot be seen or opened. Give it to the user the server runs as (for the "
                                         "installed service: sudo chown -R norvanta:norvanta %1).")
                              .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
}

void step(const std::function<void(const QString&)>& progress, const QString& what)
{
    // The callback is optional, and calling an empty std::function would throw.
    if (progress)
        progress(what);
}

} // namespace Archive_NewImpl

QString ArchiveNewMessage(int No)
{
    for (const Archive_NewImpl::Message& m : Archive_NewImpl::Messages)
        if (m.no == No)
            return BiText(QString::fromUtf16(m.arabic), QString::fromUtf16(m.english));
    // An unknown number gives a text that names it instead of an exception, so a wrong number does
    // not hide the refusal being reported.
    return BiText(QStringLiteral("العنصر (%1) غير موجود.").arg(No), QStringLiteral("The item (%1) does not exist.").arg(No));
}

// An empty path gives the default below AppPath, a relative one is placed below AppPath and an
// absolute one stays where it is. AppPath is joined without a separator, so it has to end in a
// slash. With AppPath "/srv/app/", "x/../Data" becomes "/srv/app/Data/".
QString FolderBelowHome(const QString& path, const QString& otherwise)
{
    QString folder = path.trimmed();
    if (folder.isEmpty())
        folder = AppPath + otherwise;
    else if (QDir::isRelativePath(folder))
        folder = AppPath + folder;
    folder = QDir::cleanPath(folder);
    // cleanPath drops a trailing slash, so it is put back for callers that append a file name; the
    // root "/" already ends in one.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Creation, selection and the reading of the settings resolve the host text here, so the same text
// leads to the same folder in each of them.
QString DataFolderOf(const QString& host)
{
    return FolderBelowHome(host, QStringLiteral("Data/"));
}

// Only builds the path: it does not look at the disk or check the name. Use existingDatabaseFile
// where a file spelled in another letter case should be found.
QString DatabaseFileName(const QString& folder, const QString& name)
{
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f + name.trimmed() + QStringLiteral(".db");
}

// Works on the trimmed name, which is also what the file name is built from. 50 characters pass
// and 51 are refused. A slash would lead out of the data folder and a leading dot would make a
// hidden file.
void CheckDatabaseName(const QString& name, TArchiveField field)
{
    using namespace Archive_NewImpl;
    const QString n = name.trimmed();
    if (n.isEmpty())
        refuse(field, 1);
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|]");
    bool bad = n.startsWith(QLatin1Char('.')) || n.size() > MaxNameLength || hasControl(n);
    for (QChar c : n)
        bad = bad || forbidden.contains(c);
    if (bad)
        refuse(field, 20, n);
}

// Blank fields are reported first, then differing passwords, then names with bad content, so the
// user is led through one problem at a time; the first one found is thrown.
void CheckNewDatabaseInput(const TArchiveNewInput& input)
{
    using namespace Archive_NewImpl;
    if (isBlank(input.ArchiveName))
        refuse(TArchiveField::ArchiveName, 1);
    if (isBlank(input.AdminGroup))
        refuse(TArchiveField::AdminGroup, 3);
    if (isBlank(input.UserName))
        refuse(TArchiveField::UserName, 4);
    if (isBlank(input.Password1))
        refuse(TArchiveField::Password1, 5);
    // Passwords are compared as typed, without trimming, because the untrimmed text is what gets
    // hashed: "abc" and "abc " differ. A blank confirmation is also caught here, as a mismatch.
    if (input.Password1 != input.Password2)
        refuse(TArchiveField::Password1, 6);
    CheckDatabaseName(input.ArchiveName);
    checkAccountName(input.AdminGroup, TArchiveField::AdminGroup);
    checkAccountName(input.UserName, TArchiveField::UserName);
    // The names share one unique index, which ignores case and accents.
    if (ArabicText::compare(input.AdminGroup.trimmed(), input.UserName.trimmed()) == 0)
        refuse(TArchiveField::UserName, 21);
}

// Returns the success message or throws. Until the rename the work touches only the ".part" file,
// so an interrupted creation does not leave a half-built file under the database's name.
// mainConnection may be null; otherwise it is closed and ends up open on the new database.
QString CreateNewDatabase(const TArchiveNewInput& input, Tx11AdoConnection* mainConnection,
                          const std::function<void(const QString& step)>& progress)
{
    using namespace Archive_NewImpl;
    CheckNewDatabaseInput(input);
    const QString name = input.ArchiveName.trimmed();
    const QString folder = DataFolderOf(input.DataFolder);
    // Has to come before the search for an existing file: in an unreadable folder that search
    // finds nothing, and the name would wrongly look free.
    refuseUnreadableFolder(folder);
    if (!QDir().mkpath(folder))
        throw EInOutError(QStringLiteral("Cannot create the data folder \"%1\".").arg(folder));
    const QString target = DatabaseFileName(folder, name);
    const QString existing = existingDatabaseFile(folder, name);
    if (!existing.isEmpty()) {
        CheckDatabaseUse(existing, TDatabaseUse::Create);  // a served one says by whom
        refuse(TArchiveField::ArchiveName, 22, existing);
    }

    // It lies in the same folder as the target, so the rename stays within one file system, and
    // its ending keeps it out of FillDatabaseList, which takes only "*.db".
    const QString part = target + QStringLiteral(".part");
    removeDatabaseFiles(part); // a leftover of a creation that was killed
    try {
        Tx11AdoConnection conn;
        conn.SetFileName(part);
        step(progress, QStringLiteral("Creating the file"));
        // With a rollback journal the finished database is one file after closing. In WAL mode,
        // content could still be in a "-wal" file, which the rename would not move.
        conn.Open(SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
        SqliteConnection& db = conn.Db();
        // The page size takes effect only while the database is still empty, so it is set before
        // the first table is created.
        db.execute(QStringLiteral("PRAGMA page_size = 4096"));
        {
            // Tables, accounts and settings share one transaction: they are committed together,
            // and SQLite need not sync the file for each statement. The block ends the transaction
            // object before the connection is closed.
            SqliteTransaction tx(db);
            step(progress, QStringLiteral("Creating tables, indexes and rows"));
            for (const SqlStep& s : SchemaCatalogue::instance().creationScript())
                db.execute(s.sql, s.values);

            step(progress, QStringLiteral("Creating the administrators"));
            // User 1 is the group, at the top with parent 0 and without a password; user 2,
            // inserted next, is the person and names 1 as parent. Both get every right.
            db.execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (1, 0, ?, ?)"),
                       {input.AdminGroup.trimmed(), TableRights::EveryFlag});
            db.execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
                                      "VALUES (2, 1, ?, ?, ?)"),
                       {input.UserName.trimmed(), PasswordHash::hash(input.Password1), TableRights::EveryFlag});

            step(progress, QStringLiteral("Writing the settings"));
            conn.SaveSetting(1, QStringLiteral("Version"), QStringLiteral("4.0.2"));
            conn.SaveSetting(3, QStringLiteral("DoBackup"), false);
            conn.SaveSetting(4, QStringLiteral("BackupPath"), QStringLiteral("BackUp/"));  // the home's, wherever it is copied
            conn.SaveSetting(6, QStringLiteral("BackupCount"), NewDatabaseBackupCount);
            conn.SaveSetting(5, QStringLiteral("BackupLastDate"), QStringLiteral("0"));
            db.execute(QStringLiteral("PRAGMA user_version = 1"));
            step(progress, QStringLiteral("Committing"));
            tx.commit();
        }
        conn.Close();
        step(progress, QStringLiteral("Renaming the file"));
        // QFile::rename does not overwrite, so a target that appeared since the check above makes
        // this fail and is left as it is.
        if (!QFile::rename(part, target))
            throw EInOutError(QStringLiteral("Cannot rename \"%1\" to \"%2\".").arg(part, target));
    } catch (...) {
        // conn was declared inside the try block and is already destroyed here, so the partial
        // file and its side files can be removed before the exception goes on.
        removeDatabaseFiles(part);
        throw;
    }

    // WAL from now on: set on the first ordinary open.
    if (mainConnection) {
        mainConnection->Close();
        mainConnection->SetFileName(target);
        mainConnection->Open();
    } else {
        SqliteConnection check;
        check.open(target);
    }
    // The folder is stored as typed, not resolved, so a relative or empty one still follows
    // AppPath when the home folder is moved.
    WriteConnectionSection(input.DataFolder.trimmed(), name);
    return ArchiveNewMessage(8);
}

// The ending alone is not enough: files without the SQLite signature, including empty ones, are
// left out. completeBaseName removes just the last ending, so "a.b.db" is listed as "a.b" and can
// be passed back as a name.
QStringList FillDatabaseList(const QString& folder)
{
    QStringList names;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files)
        if (Archive_NewImpl::isSqliteFile(f.absoluteFilePath()))
            names << f.completeBaseName();
    return names;
}

bool CheckDatabaseStructure(SqliteConnection& connection)
{
    return SchemaCatalogue::instance().checkStructure(connection).ok();
}

namespace Archive_NewImpl {

// The rescue files a server that lost its file wrote beside this database.
QStringList rescueFilesOf(const QString& file)
{
    // The result is sorted by name, and DamagedDatabaseMessage relies on that order when it
    // suggests the last one.
    const QFileInfo info(file);
    QStringList found;
    for (const QFileInfo& f : QDir(info.absolutePath()).entryInfoList({info.completeBaseName() + QStringLiteral("-rescued-*.db")},
                                                                      QDir::Files, QDir::Name))
        found << f.absoluteFilePath();
    return found;
}

} // namespace Archive_NewImpl

// Throws when the log must not be replayed; otherwise returns the verdict, whose otherFile and
// suspect fields decide how thorough the later check is. A disowned log is moved aside and then
// reported as None.
SqliteWal::LogVerdict RefuseForeignLog(const QString& file)
{
    // A log another process holds for the file it lost is refused first; it
    // is that process's, whatever the record says.
    RefuseForeignLogHolder(file);
    SqliteWal::LogVerdict verdict = SqliteWal::inspectLog(file);
    if (verdict.kind == SqliteWal::LogVerdict::Kind::Foreign)
        throw EDatabaseError(QStringLiteral(
            "The file %1 beside the database %2 is not this database's log: %3. The server does not replay it, since it "
            "could put another database's rows into this one. Move it away to open the database as it was last written "
            "whole; or, if you know it is this database's own log (the server stopped without closing it), run "
            "NorvantaSvr --accept-wal once.")
                                 .arg(SqliteWal::logFile(file), file, verdict.why));
    if (verdict.kind == SqliteWal::LogVerdict::Kind::Disowned) {
        // Left by a server whose file was replaced under it: that server
        // wrote what it saved into its rescue file, and the log belongs to the
        // file it lost. Kept, out of SQLite's way, once nothing holds it.
        const TLockHolder holder = LogHolder(file);
        if (holder.held)
            throw EDatabaseInUse(QStringLiteral("The log of the database %1 belongs to the file that was there before "
                                                "it (overwritten or replaced while it was served), and %2%3 still holds "
                                                "it. Nothing opens the database until that process has ended: stop it "
                                                "first (what it saved is in %4).")
                                     .arg(file, holder.process(),
                                          holder.home.isEmpty() ? QString() : QStringLiteral(", home %1,").arg(holder.home),
                                          verdict.rescue.isEmpty() ? QStringLiteral("its rescue file") : verdict.rescue));
        QString why;
        const QString aside = SqliteWal::setAside(file, &why);
        if (aside.isEmpty())
            throw EInOutError(QStringLiteral("The log %1 beside the database %2 belongs to the file that the database "
                                             "replaced, and cannot be moved out of the way: %3")
                                  .arg(SqliteWal::logFile(file), file, why));
        WriteLog(QStringLiteral("The log beside the database %1 belongs to the file that was there before it (its server "
                                "found it replaced and wrote what it saved into %2); it is kept as %3 and not replayed.")
                     .arg(file, verdict.rescue.isEmpty() ? QStringLiteral("a rescue file") : verdict.rescue, aside));
        // Just the kind is reset, since no log is in the way any more; the other fields keep what
        // inspectLog found.
        verdict.kind = SqliteWal::LogVerdict::Kind::None;
    }
    return verdict;
}

// There are two kinds of bad result: a wrong structure or a refused log is thrown, while damage is
// returned as text so the caller can decide. An empty result means the check found nothing.
QString InspectDatabaseFile(const QString& file)
{
    // Before anything opens it: opening replays the log beside it.
    const SqliteWal::LogVerdict log = RefuseForeignLog(file);
    SqliteConnection db;
    db.open(file, SqliteConnection::OpenMode::ReadOnly);
    const StructureReport report = SchemaCatalogue::instance().checkStructure(db);
    if (!report.ok())
        throw EDatabaseError(QStringLiteral("%1\n%2: %3").arg(ArchiveNewMessage(10), file, report.text()));
    // Another file than the one last served here, or a log to replay that no
    // server serves (a stop that was not clean): every index against its
    // table, not only the pages.
    const TLockHolder server = TDatabaseLock::Holder(file);
    // A suspect log while another process serves the file is simply that server's log in use, so
    // the quick check is enough. The same log with no server, or with this process as the holder,
    // calls for the full check, and so does a replaced file in either case.
    const bool full = log.otherFile || (log.suspect && (!server.held || server.isThisProcess()));
    if (full)
        WriteLog(QStringLiteral("The database %1 %2: SQLite's full integrity check runs before it is opened.")
                     .arg(file, log.otherFile ? QStringLiteral("is not the file last served under its name")
                                              : QStringLiteral("was not closed at the last stop")));
    return DatabaseCheckFindings(db, full);
}

QString DatabaseCheckFindings(SqliteConnection& db, bool full)
{
    QStringList findings;
    try {
        // The number limits how many problems are reported. quick_check leaves out the comparison
        // of indexes with their tables, which makes it much faster; integrity_check includes it. A
        // sound database gives the single row "ok", which is not a finding.
        const SqlResult r = db.query(full ? QStringLiteral("PRAGMA integrity_check(100)") : QStringLiteral("PRAGMA quick_check(20)"));
        for (const QVariantList& row : r.rows)
            if (row.value(0).toString() != QLatin1String("ok"))
                findings << row.value(0).toString();
    } catch (const SqliteError& e) {
        // A busy database says nothing about damage, so that error goes on to the caller; other
        // SQLite errors are recorded as findings beside the rows.
        if (!e.isBusy())
            findings << e.message();  // damaged past what the check can read
        else
            throw;
    }
    return findings.join(u'\n');
}

QString DamagedDatabaseMessage(const QString& file, const QString& findings)
{
    QString rescued;
    const QStringList rescues = Archive_NewImpl::rescueFilesOf(file);
    // With several rescue files all are named, but the suggested command takes the last by name,
    // given without folder and ending as --select-db expects it.
    if (!rescues.isEmpty())
        rescued = QStringLiteral(" A server that found this file replaced under it wrote what it saved into %1 (serve it "
                                 "with --select-db %2).")
                      .arg(rescues.join(QStringLiteral(", ")), QFileInfo(rescues.last()).completeBaseName());
    return QStringLiteral("The database %1 is damaged; SQLite's check found:\n%2\nThe server does not serve a damaged "
                          "database. Restore a backup (--restore FILE --set N), or start the server with "
                          "--read-only-if-damaged to serve it read-only meanwhile.%3")
        .arg(file, findings, rescued);
}

// Checks a database and records it as the chosen one. mainConnection, if given, is closed before
// the inspection and is not opened again here, whether the selection succeeds or fails.
QString SelectExistingDatabase(const QString& host, const QString& name, Tx11AdoConnection* mainConnection)
{
    if (name.trimmed().isEmpty())
        Archive_NewImpl::refuse(TArchiveField::ExistingSQLDbName, 1);
    CheckDatabaseName(name, TArchiveField::ExistingSQLDbName);
    Archive_NewImpl::refuseUnreadableFolder(DataFolderOf(host));
    QString file = Archive_NewImpl::existingDatabaseFile(DataFolderOf(host), name);
    if (file.isEmpty())
        file = DatabaseFileName(DataFolderOf(host), name); // opening it reports the missing file
    // Not one that the server of another home serves, nor one a restore works on.
    CheckDatabaseUse(file, TDatabaseUse::Select);
    if (mainConnection)
        mainConnection->Close();
    // Read-only: a file that is not a database of the system stays as it was.
    const QString damage = InspectDatabaseFile(file);
    if (!damage.isEmpty())
        throw EDatabaseError(DamagedDatabaseMessage(file, damage));
    // The name is taken from the file found, not from the input: typing "shop" for "Shop.db"
    // stores "Shop", so later lookups match exactly.
    WriteConnectionSection(host.trimmed(), QFileInfo(file).completeBaseName());
    return ArchiveNewMessage(9);
}

// The host is stored as passed in and resolved to a folder only when it is read back. An empty
// host is a valid choice and stands for the default data folder.
void WriteConnectionSection(const QString& host, const QString& dataSource)
{
    const QString section = QStringLiteral("Connection");
    WriteIniValue(section, QStringLiteral("Host"), host);
    WriteIniValue(section, QStringLiteral("Data source"), dataSource);
    WriteIniValue(section, QStringLiteral("User name"), EncodeLetterPairs(QByteArray()));
    WriteIniValue(section, QStringLiteral("Password"), EncodeLetterPairs(QByteArray()));
}

TConnectionSection ReadConnectionSection()
{
    // The file is opened just to prove that it can be read. Without this an unreadable settings
    // file would give the default values and look as if no database had been chosen.
    if (!IniFileName.isEmpty() && QFileInfo::exists(IniFileName)) {
        QFile ini(IniFileName);
        if (!ini.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("The settings file %1 cannot be read: %2").arg(IniFileName, ini.errorString()));
    }
    TConnectionSection s;
    const QString section = QStringLiteral("Connection");
    s.host = ReadIniValue(section, QStringLiteral("Host"), QStringLiteral("***")).toString();
    s.dataSource = ReadIniValue(section, QStringLiteral("Data source"), QString()).toString();
    // "***" is the default for a missing Host entry. It tells a section that was never written
    // from one written with an empty host, which counts as configured; the marker itself is
    // cleared and does not reach the caller.
    s.configured = s.host != QLatin1String("***");
    if (!s.configured)
        s.host.clear();
    return s;
}

// An empty result means that nothing is chosen. If a database is chosen but its file is gone, the
// expected path is returned, so the caller can name the missing file.
QString ConfiguredDatabaseFile()
{
    const TConnectionSection s = ReadConnectionSection();
    if (!s.configured || s.dataSource.trimmed().isEmpty())
        return QString();
    const QString folder = DataFolderOf(s.host);
    Archive_NewImpl::refuseUnreadableFolder(folder);
    const QString existing = Archive_NewImpl::existingDatabaseFile(folder, s.dataSource);
    return existing.isEmpty() ? DatabaseFileName(folder, s.dataSource) : existing;
}

QString NoDatabaseSelectedMessage()
{
    return QStringLiteral("No database is selected: use --create-db or --select-db first.");
}

QString StripSqlComments(const QString& Script)
{
    QString s = Script;
    for (;;) {
        const qsizetype open = s.indexOf(QStringLiteral("/*"));
        if (open < 0)
            break;
        // The first "*/" after it: a stray "*/" before the first "/*" must not
        // make the loop delete nothing and spin for ever.
        const qsizetype close = s.indexOf(QStringLiteral("*/"), open + 2);
        if (close < 0)
            break;
        s.remove(open, close + 2 - open);
    }
    qsizetype i = 0;
    while (i < s.size()) {
        if (i + 1 < s.size() && s[i] == QLatin1Char('/') && s[i + 1] == QLatin1Char('/')) {
            qsizetype end = i;
            while (end < s.size() && s[end] != QLatin1Char('\r') && s[end] != QLatin1Char('\n'))
                ++end;
            // The line break is kept, so the next line does not run into this one. i stays put, as
            // the text after the removed part has moved up to it.
            s.remove(i, end - i);
        } else {
            ++i;
        }
    }
    return s;
}
