/*
 * Tests the creation and selection of database files, the removal of comments from SQL text, and
 * password hashes. The fixture's tests work in the home folder of HomeTest: they call
 * CreateNewDatabase or SelectExistingDatabase and then look at the files in the data folder, the
 * rows in the new database and the connection section of the ini file. Refused or failed calls are
 * checked for what they leave behind as well as for their error. The last two tests need no files
 * and run without the fixture.
 */
#include "ServerTestSupport.h"

#include "Archive_New.h"
#include "IniFile.h"
#include "PasswordHash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Archive_NewTest {

class ArchiveNewTest : public ServerTestSupport::HomeTest {
protected:
    // Sets only the name and a matching pair of passwords; the group and user names keep the
    // defaults of TArchiveNewInput, which the first test expects in secUsers.
    TArchiveNewInput input(const QString& name = QStringLiteral("NorvantaDB"))
    {
        TArchiveNewInput in;
        in.ArchiveName = name;
        in.Password1 = in.Password2 = QStringLiteral("s3cret pass");
        return in;
    }
    QString dataFile(const QString& name) const { return AppPath + QStringLiteral("Data/") + name + QStringLiteral(".db"); }
    // Hidden files are not listed, since QDir::Files alone leaves them out; the names come sorted,
    // so they can be compared with a fixed list.
    QStringList dataFolderFiles() const { return QDir(AppPath + QStringLiteral("Data")).entryList(QDir::Files); }
};

TEST_F(ArchiveNewTest, CreatesACompleteDatabaseAndNamesItInTheIni)
{
    EXPECT_EQ(CreateNewDatabase(input()), QStringLiteral("New Database has been created successfully and ready for use."));
    // The database and the identity of its log (which a log found beside it
    // at start-up must carry to be replayed).
    EXPECT_EQ(dataFolderFiles(), (QStringList{QStringLiteral("NorvantaDB.db"), QStringLiteral("NorvantaDB.db-walid")}));

    SqliteConnection db;
    db.open(dataFile(QStringLiteral("NorvantaDB")));
    EXPECT_TRUE(CheckDatabaseStructure(db));
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // SQLite keeps no SQL text for the indexes it makes itself for keys and unique columns, so the
    // condition counts only those made by CREATE INDEX.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type='index' AND sql IS NOT NULL")).toInt(), 19);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM LNational")).toInt(), 184);

    const SqlResult users = db.query(QStringLiteral("SELECT User_id, Parent_id, User_name, User_pass, Features FROM secUsers ORDER BY User_id"));
    // ASSERT, because the lines below index both rows and must not run when one is missing.
    ASSERT_EQ(users.rows.size(), 2);
    EXPECT_EQ(users.rows[0][2].toString(), QStringLiteral("Administrators الإدارة"));
    EXPECT_TRUE(users.rows[0][3].isNull()); // a group has no password
    EXPECT_EQ(users.rows[0][4].toInt(), 4095);
    EXPECT_EQ(users.rows[1][1].toInt(), 1);
    EXPECT_EQ(users.rows[1][2].toString(), QStringLiteral("Admin"));
    EXPECT_EQ(users.rows[1][4].toInt(), 4095);
    const QString stored = users.rows[1][3].toString();
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    // The right password matches the stored hash and the same one with a capital S does not, so
    // letter case counts.
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("s3cret pass"), stored));
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("S3cret pass"), stored));

    // Pairs of Setting_id and the text expected in a new database; the id is added to the failure
    // message to tell which one differs.
    const struct { int id; QString value; } settings[] = {
        {1, QStringLiteral("4.0.2")}, {3, QStringLiteral("False")}, {4, QStringLiteral("BackUp/")},
        {6, QStringLiteral("12")}, {5, QStringLiteral("0")}};
    for (const auto& s : settings)
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id=?"), {s.id}).toString(), s.value) << s.id;

    const TConnectionSection ini = ReadConnectionSection();
    EXPECT_TRUE(ini.configured);
    // The standard data folder is written as an empty host, and DataFolderOf must turn that back
    // into Data/ under AppPath for the file to be found again.
    EXPECT_EQ(ini.host, QString());
    EXPECT_EQ(ini.dataSource, QStringLiteral("NorvantaDB"));
    EXPECT_EQ(DatabaseFileName(DataFolderOf(ini.host), ini.dataSource), dataFile(QStringLiteral("NorvantaDB")));
}

TEST_F(ArchiveNewTest, LeavesTheMainConnectionOnTheNewDatabase)
{
    // Never opened before the call: CreateNewDatabase itself must point it at the new file and
    // open it. The count of 2 is the administrators group and its user, read through this
    // connection.
    Tx11AdoConnection main;
    CreateNewDatabase(input(QStringLiteral("Second")), &main);
    ASSERT_TRUE(main.Connected());
    EXPECT_EQ(main.FileName(), dataFile(QStringLiteral("Second")));
    EXPECT_EQ(main.DCount(QStringLiteral("secUsers"), QString()), 2);
}

TEST_F(ArchiveNewTest, AnExistingNameIsRefusedAndKept)
{
    CreateNewDatabase(input());
    const QString file = dataFile(QStringLiteral("NorvantaDB"));
    const QByteArray before = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    try {
        // Differs from the existing name in letter case and by a trailing blank, so a plain
        // comparison of names would let it through.
        CreateNewDatabase(input(QStringLiteral("norvantadb ")));
        FAIL() << "created over an existing database";
    } catch (const EArchiveInput& e) {
        EXPECT_EQ(e.field(), TArchiveField::ArchiveName);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("A database of this name exists already."))) << e.message().toStdString();
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte by byte with the copy taken before, which shows that the refused call did not
    // write to the existing file.
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(ArchiveNewTest, AFailureAnywhereLeavesNothingBehind)
{
    // These must be the exact step names CreateNewDatabase reports. With a renamed step nothing
    // would be injected, the creation would succeed, and EXPECT_THROW would fail.
    const QStringList steps = {QStringLiteral("Creating tables, indexes and rows"), QStringLiteral("Writing the settings"),
                               QStringLiteral("Committing"), QStringLiteral("Renaming the file")};
    for (const QString& failing : steps) {
        // The callback throws as the named step is reported, which stands for a failure at that
        // point. The same database name is used in each round, so a leftover of one round would
        // also disturb the next.
        EXPECT_THROW(CreateNewDatabase(input(), nullptr,
                                       [&](const QString& step) {
                                           if (step == failing)
                                               throw EDatabaseError(QStringLiteral("injected"));
                                       }),
                     EDatabaseError)
            << failing.toStdString();
        EXPECT_TRUE(dataFolderFiles().isEmpty()) << failing.toStdString() << ": " << dataFolderFiles().join(' ').toStdString();
        // The ini file must stay without a connection section too, or the server would be pointed
        // at a database that was not made.
        EXPECT_FALSE(ReadConnectionSection().configured);
    }
    // And a new attempt with the same name succeeds.
    EXPECT_NO_THROW(CreateNewDatabase(input()));
}

TEST_F(ArchiveNewTest, InputIsCheckedInTheDialogsOrder)
{
    // One refused input: the five texts, the field the error must name, and the beginning of its
    // message.
    struct Case {
        const char* name;
        const char* group;
        const char* user;
        const char* pass1;
        const char* pass2;
        TArchiveField field;
        const char* message;
    };
    // The first rows leave the later fields blank as well, so they pass only if the first wrong
    // field in order is the one reported. The later rows have matching passwords and one bad name
    // each: a path, a bracket, a control character, a leading dot or a "|". The last shows that
    // group and user are compared without regard to letter case.
    const Case cases[] = {
        {"  ", "", "", "", "", TArchiveField::ArchiveName, "Please enter Database name."},
        {"db", " ", "", "", "", TArchiveField::AdminGroup, "Please enter suggested administrators group name."},
        {"db", "g", "  ", "", "", TArchiveField::UserName, "Please enter user name."},
        {"db", "g", "u", "   ", "   ", TArchiveField::Password1, "Please enter password with confirmation."},
        {"db", "g", "u", "a", "b", TArchiveField::Password1, "Password mismatch. Please confirm password."},
        {"../db", "g", "u", "a", "a", TArchiveField::ArchiveName, "A name may not hold"},
        {"a/b", "g", "u", "a", "a", TArchiveField::ArchiveName, "A name may not hold"},
        {"a]b", "g", "u", "a", "a", TArchiveField::ArchiveName, "A name may not hold"},
        {"a\nb", "g", "u", "a", "a", TArchiveField::ArchiveName, "A name may not hold"},
        {".hidden", "g", "u", "a", "a", TArchiveField::ArchiveName, "A name may not hold"},
        {"db", "g|x", "u", "a", "a", TArchiveField::AdminGroup, "A name may not hold"},
        {"db", "g", "u\tv", "a", "a", TArchiveField::UserName, "A name may not hold"},
        {"db", "Admins", "ADMINS", "a", "a", TArchiveField::UserName, "The administrators group and the user must have different names."},
    };
    // Every text is set from the row, blank ones included, so that no default of TArchiveNewInput
    // fills a gap.
    for (const Case& c : cases) {
        TArchiveNewInput in;
        in.ArchiveName = QString::fromUtf8(c.name);
        in.AdminGroup = QString::fromUtf8(c.group);
        in.UserName = QString::fromUtf8(c.user);
        in.Password1 = QString::fromUtf8(c.pass1);
        in.Password2 = QString::fromUtf8(c.pass2);
        try {
            CreateNewDatabase(in);
            ADD_FAILURE() << "accepted " << c.name;
        } catch (const EArchiveInput& e) {
            EXPECT_EQ(e.field(), c.field) << c.name << "/" << c.group << "/" << c.user;
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(AppPath + QStringLiteral("Data/db.db")));
    // One level above Data, where "../db" would have landed if it had been taken as a path.
    EXPECT_FALSE(QFileInfo::exists(AppPath + QStringLiteral("db.db")));
}

// Four files are laid out: a complete database, one without the table Damages, a .db file that is
// no database, and a text file. Listing and selecting are then checked separately.
TEST_F(ArchiveNewTest, SelectionListsAndChecksDatabases)
{
    CreateNewDatabase(input(QStringLiteral("Good")));
    const QString folder = AppPath + QStringLiteral("Data/");
    ServerTestSupport::createSchema(folder + QStringLiteral("Partial.db"));
    {
        // In a block of its own, so that this connection is gone before the folder is listed and
        // the file selected.
        SqliteConnection db;
        db.open(folder + QStringLiteral("Partial.db"));
        db.execute(QStringLiteral("DROP TABLE Damages"));
    }
    QFile junk(folder + QStringLiteral("Junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a database");
    junk.close();
    QFile other(folder + QStringLiteral("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    // Partial is listed although it lacks a table: the list leaves out files that are not
    // databases, and the structure is checked only on selection.
    EXPECT_EQ(FillDatabaseList(folder), (QStringList{QStringLiteral("Good"), QStringLiteral("Partial")}));

    // A marker value: finding it unchanged after the refused selection shows that the ini file is
    // written only once the checks have passed.
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Data source"), QStringLiteral("before"));
    try {
        SelectExistingDatabase(QString(), QStringLiteral("Partial"));
        FAIL() << "selected a database without Damages";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Incorrect archive structure.Please select correct database .")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("Damages")));
    }
    EXPECT_EQ(ReadConnectionSection().dataSource, QStringLiteral("before"));
    EXPECT_THROW(SelectExistingDatabase(QString(), QStringLiteral("Missing")), EDatabaseError);
    // A blank name is an input error, while a name without a file is a database error.
    EXPECT_THROW(SelectExistingDatabase(QString(), QStringLiteral(" ")), EArchiveInput);

    Tx11AdoConnection main;
    main.SetFileName(folder + QStringLiteral("Good.db"));
    main.Open();
    EXPECT_EQ(SelectExistingDatabase(QString(), QStringLiteral("Good"), &main),
              QStringLiteral("The database has been selected successfully."));
    // Selecting closes the main connection, even when it was open on the very database selected;
    // CreateNewDatabase, by contrast, leaves it open on the new one.
    EXPECT_FALSE(main.Connected());
    EXPECT_EQ(ReadConnectionSection().dataSource, QStringLiteral("Good"));
}

TEST_F(ArchiveNewTest, AnotherDataFolderIsNamedAsHost)
{
    const QString folder = homePath(QStringLiteral("elsewhere"));
    TArchiveNewInput in = input(QStringLiteral("Far"));
    in.DataFolder = folder;
    CreateNewDatabase(in);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Far.db")));
    // The host is kept as it was entered, without a slash at its end; DataFolderOf adds the slash,
    // and it places a relative folder such as "rel" under AppPath.
    EXPECT_EQ(ReadConnectionSection().host, folder);
    EXPECT_EQ(DataFolderOf(ReadConnectionSection().host), folder + QLatin1Char('/'));
    EXPECT_EQ(DataFolderOf(QStringLiteral("rel")), AppPath + QStringLiteral("rel/"));
}

TEST(StripSqlComments, RemovesBlockAndLineComments)
{
    // Blanks on both sides of a block comment stay, hence the double blank in "a  b". An unclosed
    // comment is left as it is, and a line comment ends before its line break, so "\r\n" is kept.
    const struct { const char* in; const char* out; } cases[] = {
        {"select 1", "select 1"},
        {"a /* x */ b", "a  b"},
        {"a /* x */ b /* y */ c", "a  b  c"},
        {"a /* x\n y */ b", "a  b"},
        {"a /* unclosed", "a /* unclosed"},
        {"a */ b /* c */ d", "a */ b  d"},      // a stray "*/" before the first "/*"
        {"a // note\nb", "a \nb"},
        {"a // note\r\nb", "a \r\nb"},
        {"x = 'http://host' ;", "x = 'http:"},  // quotes are not looked at
        {"// all", ""},
        {"a/b", "a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripSqlComments(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(PasswordHashes, AreSaltedAndVerified)
{
    const QString a = PasswordHash::hash(QStringLiteral("كلمة السر"));
    const QString b = PasswordHash::hash(QStringLiteral("كلمة السر"));
    // The same password gives two different texts because of the salt, so stored hashes cannot be
    // compared with each other; verify must be used, and it accepts both.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_LE(a.size(), 128);
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("كلمة السر"), a));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("كلمة السر"), b));
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("كلمة"), a));
    // Empty text, a text without the prefix, a zero or unreadable field, and another scheme's
    // prefix. verify must answer false for each and not throw, also when the password is empty
    // like the first entry.
    const char* notHashes[] = {"", "BGCGDG", "pbkdf2-sha256$0$AAAA$AAAA", "pbkdf2-sha256$10$!!$AAAA", "md5$1$a$b"};
    for (const char* s : notHashes) {
        EXPECT_FALSE(PasswordHash::isHash(QString::fromUtf8(s))) << s;
        EXPECT_FALSE(PasswordHash::verify(QString(), QString::fromUtf8(s))) << s;
    }
}

} // namespace Archive_NewTest
