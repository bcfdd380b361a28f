/*
 * Checks how the server's command line is read and carried out, at three depths. Plain tests turn
 * argument lists into TServerOptions and compare the fields or the EConvertError raised. The
 * AdminCommandTest fixture hands parsed options to RunAdminCommand in the test's own process and
 * keeps the status, output and error text. The last test starts the built program as a child
 * process and looks at its exit codes. Commands within one test depend on their order, because
 * databases and the selected name stay in the home folder from one command to the next.
 */
#include "ServerTestSupport.h"

#include "Archive_New.h"
#include "PasswordHash.h"
#include "Server_CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace Server_CommandLineTest {

TEST(ServerCommandLine, ParsesTheDocumentedForms)
{
    // The list starts with the first real argument; no program name goes in front of it.
    const auto parse = [](std::initializer_list<const char*> args) {
        QStringList list;
        for (const char* a : args)
            list << QString::fromUtf8(a);
        return ParseServerCommandLine(list);
    };
    // A value may follow its option as the next argument or after an equals sign, so both
    // spellings are mixed here: "--tcp-port 211" gives 211 and "--http-port=8080" gives 8080.
    TServerOptions o = parse({"--home", "/h", "--headless", "--tcp-port", "211", "--http-port=8080"});
    EXPECT_EQ(o.action, TServerOptions::Action::Serve);
    EXPECT_EQ(o.home, QStringLiteral("/h"));
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.tcpPort, 211);
    EXPECT_EQ(o.httpPort, 8080);
    EXPECT_FALSE(IsAdminCommand(o));

    // The name after --create-db is optional. What follows here is another option, so it must not
    // be taken as the name, and databaseName stays empty.
    o = parse({"--create-db", "--admin-password-file", "pw"});
    EXPECT_EQ(o.action, TServerOptions::Action::CreateDb);
    EXPECT_TRUE(o.databaseName.isEmpty());
    o = parse({"--home=/h", "--create-db", "Db1", "--admin-group", "G", "--admin-user", "U", "--admin-password-file", "pw"});
    EXPECT_EQ(o.databaseName, QStringLiteral("Db1"));
    EXPECT_EQ(o.adminGroup, QStringLiteral("G"));
    EXPECT_EQ(o.adminUser, QStringLiteral("U"));
    EXPECT_EQ(parse({"--select-db", "Db1"}).databaseName, QStringLiteral("Db1"));
    EXPECT_EQ(parse({"--check-db"}).action, TServerOptions::Action::CheckDb);

    // Each entry breaks one rule of the parser. For instance 70000 is above 65535, the highest TCP
    // port, and "stray" belongs to no option.
    const std::initializer_list<const char*> bad[] = {
        {"--create-db", "Db1"},                                  // no password file
        {"--select-db"},                                         // no name
        {"--select-db", "a", "--check-db"},                      // two commands
        {"--check-db", "--admin-user", "U"},                     // admin options without --create-db
        {"--tcp-port", "70000"},
        {"--tcp-port", "x"},
        {"--home"},
        {"--frobnicate"},
        {"stray"},
    };
    // The failure text shows only the first argument, so entries that begin alike, such as the two
    // with --tcp-port, look the same in a report.
    for (const auto& args : bad)
        EXPECT_THROW(parse(args), EConvertError) << *args.begin();
}

class AdminCommandTest : public ServerTestSupport::HomeTest {
protected:
    // Clears both texts first, so a test's checks see the latest command only. The fixture's home
    // is put in front of the given arguments. A malformed command line leaves here as an exception
    // from the parser, not as a status.
    int run(std::initializer_list<QString> args)
    {
        out.clear();
        errors.clear();
        QStringList list{QStringLiteral("--home"), home.path()};
        for (const QString& a : args)
            list << a;
        // The streams write into the fixture's strings, which is why the text can still be read
        // after they are gone.
        QTextStream o(&out), e(&errors);
        return RunAdminCommand(ParseServerCommandLine(list), o, e);
    }
    // There is one file name for all calls, and opening with WriteOnly empties the file first, so
    // a later call replaces the password that an earlier returned path leads to. The file is
    // closed on return, before a command reads it.
    QString passwordFile(const QByteArray& content)
    {
        const QString file = homePath(QStringLiteral("pw.txt"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return file;
    }
    QString out, errors;
};

TEST_F(AdminCommandTest, CreatesSelectsAndChecksDatabases)
{
    // The newline ends the line and is no part of the password; the space inside it is. The check
    // below therefore verifies "p@ss word".
    const QString pw = passwordFile("p@ss word\n");
    EXPECT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("--admin-password-file"), pw}), 0) << errors.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("New Database has been created successfully and ready for use.")));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Data/NorvantaDB.db"))));
    {
        SqliteConnection db;
        db.open(home.filePath(QStringLiteral("Data/NorvantaDB.db")));
        // The stored value is tested through PasswordHash::verify, not compared as text. With no
        // --admin-user given, the account is named Admin.
        EXPECT_TRUE(PasswordHash::verify(QStringLiteral("p@ss word"),
                                         db.scalar(QStringLiteral("SELECT User_pass FROM secUsers WHERE User_name='Admin'")).toString()));
    }

    EXPECT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("Second"), QStringLiteral("--admin-group"), QStringLiteral("Ops"),
                   QStringLiteral("--admin-user"), QStringLiteral("root"), QStringLiteral("--admin-password-file"), pw}),
              0);
    // Creating a database also selects it: no --select-db has run, yet the connection section
    // names Second. The --check-db that follows takes no name and relies on this.
    EXPECT_EQ(ReadConnectionSection().dataSource, QStringLiteral("Second"));
    EXPECT_EQ(run({QStringLiteral("--check-db")}), 0) << errors.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("the structure is complete and SQLite's integrity check found nothing; version 4.0.2"))) << out.toStdString();

    // The name is matched without regard to case, and the spelling of the existing database is
    // what gets stored: "norvantadb" becomes "NorvantaDB".
    EXPECT_EQ(run({QStringLiteral("--select-db"), QStringLiteral("norvantadb")}), 0) << errors.toStdString();
    EXPECT_EQ(ReadConnectionSection().dataSource, QStringLiteral("NorvantaDB"));

    // Failures: a clear message and a non-zero status.
    EXPECT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("Second"), QStringLiteral("--admin-password-file"), pw}), 1);
    // Second was made earlier in this test, so making it again must fail instead of replacing it.
    EXPECT_TRUE(errors.startsWith(QStringLiteral("A database of this name exists already."))) << errors.toStdString();
    EXPECT_EQ(run({QStringLiteral("--select-db"), QStringLiteral("Nope")}), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("Nope.db"))) << errors.toStdString();
    EXPECT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("Third"), QStringLiteral("--admin-password-file"),
                   homePath(QStringLiteral("missing.txt"))}),
              1);
    EXPECT_TRUE(errors.contains(QStringLiteral("missing.txt")));
    // A file holding just a newline counts as an empty password. This call also overwrites the
    // file behind pw, so a command added after it can't use pw for the earlier password.
    EXPECT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("Third"), QStringLiteral("--admin-password-file"),
                   passwordFile("\n")}),
              1);
    EXPECT_TRUE(errors.startsWith(QStringLiteral("Please enter password with confirmation."))) << errors.toStdString();
}

TEST_F(AdminCommandTest, CheckReportsAMissingOrDamagedDatabase)
{
    // The home has no database yet, so the check must fail with a message of its own before
    // anything is created.
    EXPECT_EQ(run({QStringLiteral("--check-db")}), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("No database is selected")));
    ASSERT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("--admin-password-file"), passwordFile("x")}), 0);
    {
        SqliteConnection db;
        db.open(home.filePath(QStringLiteral("Data/NorvantaDB.db")));
        // Dropping a table leaves a file that SQLite itself finds intact, so only a comparison
        // with the expected structure can report the loss by the table's name.
        db.execute(QStringLiteral("DROP TABLE CashTransfer"));
    }
    EXPECT_EQ(run({QStringLiteral("--check-db")}), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("CashTransfer"))) << errors.toStdString();
}

// --set-setting goes through the table of setting definitions: an id or a
// name, a value of the option's type, stored as the stores write it.
TEST(ServerCommandLine, SetSettingChecksIdsAndValuesAgainstTheDefinitions)
{
    const auto parse = [](const QStringList& args) { return ParseServerCommandLine(args); };
    // Each row gives the argument, the id it must resolve to and the text to be stored. Names
    // match in any case, and values are brought to one form by type: "3= FALSE " loses its spaces
    // and becomes "False", "BackupCount= 12" becomes "12". An empty value is allowed for 188, and
    // the path keeps its final slash.
    const struct { const char* arg; int id; const char* stored; } good[] = {
        {"100=مؤسسة النقل المبرد", 100, "مؤسسة النقل المبرد"},
        {"SetupData.FirmInfo.Phone=+966 11 555 0101", 102, "+966 11 555 0101"},
        {"dobackup=true", 3, "True"},
        {"3= FALSE ", 3, "False"},
        {"BackupCount= 12", 6, "12"},
        {"159=12.5", 159, "12.5"},
        {"AdviseFooter[2][5]=", 188, ""},
        {"BackupPath=/srv/backup/", 4, "/srv/backup/"},
    };
    for (const auto& c : good) {
        const TServerOptions o = parse({QStringLiteral("--set-setting"), QString::fromUtf8(c.arg)});
        EXPECT_EQ(o.action, TServerOptions::Action::SetSettings);
        // Must stop the test on a wrong count, since the next lines index the first element.
        ASSERT_EQ(o.settings.size(), 1) << c.arg;
        EXPECT_EQ(o.settings[0].id, c.id) << c.arg;
        EXPECT_EQ(o.settings[0].value, QString::fromUtf8(c.stored)) << c.arg;
    }
    // Both options add to one list in the order given, and --set-firm-name is a short way to write
    // setting 100.
    const TServerOptions both = parse({QStringLiteral("--set-setting=101=Riyadh"), QStringLiteral("--set-firm-name"),
                                       QStringLiteral("Polar"), QStringLiteral("--home"), QStringLiteral("/h")});
    ASSERT_EQ(both.settings.size(), 2);
    EXPECT_EQ(both.settings[1].id, 100);
    EXPECT_EQ(both.settings[1].value, QStringLiteral("Polar"));

    // Each row pairs arguments with a part of the message they must cause. "FirmName" fails
    // because the full dotted name is required, and 129 characters is one more than the limit
    // allows.
    const struct { QStringList args; const char* says; } bad[] = {
        {{"--set-setting", "99999=x"}, "there is no setting \"99999\""},
        {{"--set-setting", "FirmName=x"}, "there is no setting \"FirmName\""},
        {{"--set-setting", "100"}, "needs ID=VALUE"},
        {{"--set-setting", "=x"}, "needs ID=VALUE"},
        {{"--set-setting", "1=9.9.9"}, "kept by the server itself"},
        {{"--set-setting", "5=20240101"}, "kept by the server itself"},
        {{"--set-setting", "3=perhaps"}, "needs True or False"},
        {{"--set-setting", "6=12x"}, "needs a whole number"},
        {{"--set-setting", "110=20241340"}, "needs a date"},
        {{"--set-setting", "111=2460"}, "needs a time"},
        {{"--set-setting", "159=12abc"}, "needs a number"},
        {{"--set-setting", "100=" + QString(129, QLatin1Char('x'))}, "at most 128 characters"},
        {{"--set-firm-name"}, "needs the firm's name"},
        {{"--set-setting", "100=x", "--check-db"}, "cannot be combined"},
    };
    // The exception is caught by hand because its message is checked too. An accepted entry is
    // recorded as a failure and the loop goes on to the next.
    for (const auto& c : bad) {
        try {
            parse(c.args);
            ADD_FAILURE() << c.args.join(u' ').toStdString() << " was accepted";
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << e.message().toStdString();
        }
    }
}

TEST_F(AdminCommandTest, SetSettingWritesTheSystemRowsOfTheSelectedDatabase)
{
    EXPECT_EQ(run({QStringLiteral("--set-firm-name"), QStringLiteral("x")}), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("No database is selected")));
    ASSERT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("--admin-password-file"), passwordFile("x")}), 0);
    // Twice: the second run changes the rows the first wrote, and a row a
    // user keeps for himself is left alone.
    for (const char* name : {"Polar Trucks", "شركة النقل المبرد"}) {
        // One command carries three settings, by option, by id and by name. "DoBackup=true" must
        // arrive in the table as "True".
        ASSERT_EQ(run({QStringLiteral("--set-firm-name"), QString::fromUtf8(name), QStringLiteral("--set-setting"),
                       QStringLiteral("102=011 555 0101"), QStringLiteral("--set-setting"), QStringLiteral("DoBackup=true")}),
                  0) << errors.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("100 SetupData.FirmInfo.FirmName = ") + QString::fromUtf8(name))) << out.toStdString();
        SqliteConnection db;
        db.open(home.filePath(QStringLiteral("Data/NorvantaDB.db")));
        // Gives user 7 a row for the same setting. It is added after the first pass's command, so
        // the second pass is the one that shows the command leaves it alone.
        db.execute(QStringLiteral("INSERT OR IGNORE INTO Settings (Setting_id, User_ID, Dept_ID, Setting_name, Setting_value) "
                                  "VALUES (100, 7, 0, 'SetupData.FirmInfo.FirmName', 'mine')"));
        // Joins the values of all matching rows, so a duplicate shows up: a second system row
        // would give "True|True" instead of "True", where reading a single row could miss it.
        const auto value = [&db](int id, int user) {
            return db.scalar(QStringLiteral("SELECT group_concat(Setting_value, '|') FROM Settings WHERE Setting_id = ? AND User_ID = ?"),
                             {id, user}).toString();
        };
        EXPECT_EQ(value(100, 0), QString::fromUtf8(name));
        EXPECT_EQ(value(100, 7), QStringLiteral("mine"));
        EXPECT_EQ(value(102, 0), QStringLiteral("011 555 0101"));
        EXPECT_EQ(value(3, 0), QStringLiteral("True"));
    }
}

TEST(NorvantaSvrProgram, RunsTheAdministratorsCommands)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString program = QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr");
    ASSERT_TRUE(QFile::exists(program));
    const QString pw = home.filePath(QStringLiteral("pw"));
    {
        // The block closes the file, so its content is written out before the child process reads
        // it.
        QFile f(pw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret\n");
    }
    // Every call is a new process, so what one command leaves for the next must come from the home
    // folder. A child still running after 60 seconds fails the expectation.
    const auto runProgram = [&](const QStringList& args, QString* err = nullptr) {
        QProcess p;
        p.start(program, QStringList{QStringLiteral("--home"), home.path()} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    EXPECT_EQ(runProgram({QStringLiteral("--create-db"), QStringLiteral("Shop"), QStringLiteral("--admin-password-file"), pw}), 0);
    EXPECT_EQ(runProgram({QStringLiteral("--check-db")}), 0);
    EXPECT_EQ(runProgram({QStringLiteral("--select-db"), QStringLiteral("Shop")}), 0);
    QString err;
    // Status 1 means the command was understood but could not be done; status 2, below, means the
    // command line itself was rejected.
    EXPECT_EQ(runProgram({QStringLiteral("--select-db"), QStringLiteral("Other")}, &err), 1);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(runProgram({QStringLiteral("--bogus")}, &err), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("Unknown argument")));
    // The value is checked while the arguments are parsed, so a wrong one gives status 2 even
    // though the option exists and a database is selected.
    EXPECT_EQ(runProgram({QStringLiteral("--set-setting"), QStringLiteral("3=perhaps")}, &err), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("needs True or False"))) << err.toStdString();
    EXPECT_EQ(runProgram({QStringLiteral("--set-firm-name"), QStringLiteral("Polar Trucks")}), 0);
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("NorvantaSvr.ini"))));
}

} // namespace Server_CommandLineTest
