// The backup commands of the program and the names of the monthly files.

#include "BackupTestSupport.h"

namespace BackupTest {

// Checks the backup commands at three levels: the command functions called inside the test
// process, the parser that turns arguments into TServerOptions, and the real server binary run as
// a child process. The tests on the BackupTest fixture use its database and its clock, which
// stands at 10 March 2014, so file names and stored days can be written as constants. The child
// process test makes its own home and goes by the real date instead. Both follow the same course:
// a month's first set is full, the next one in the same file is differential, and a restore picks
// a set by its position. The last test covers the rules for file and folder names alone.
TEST_F(BackupTest, BackupNowAddsASetEvenWhenOneWasMadeToday)
{
    QString file;
    const TBackupSetInfo first = BackupNow(Conn, {}, &file);
    EXPECT_EQ(first.BackupType, 1);
    EXPECT_EQ(file, monthFile(2014, 3));
    // The clock has not moved since the first call, so this set is made on the same day and must
    // still be appended to the month's file.
    const TBackupSetInfo second = BackupNow(Conn);
    EXPECT_EQ(second.Position, 2);
    EXPECT_EQ(second.BackupType, 5);
    // Setting 5 keeps the day of the last backup as one number: 2014 * 10000 + 3 * 100 + 10 =
    // 20140310.
    EXPECT_EQ(Conn.ReadSetting(5, 0).toInt(), 20140310);
}

TEST_F(BackupTest, TheCommandLineBacksUpListsAndRestores)
{
    // Runs one command on fresh strings and returns its exit status. Both texts are cleared first,
    // so what a check finds comes from this call alone, and the streams are flushed before the
    // return so that out and err are complete.
    auto run = [](const std::function<int(QTextStream&, QTextStream&)>& command, QString& out, QString& err) {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        const int status = command(o, e);
        o.flush();
        e.flush();
        return status;
    };
    QString out, err;
    // Voucher 1 is in both sets and voucher 2 only in the second, so the number of vouchers after
    // a restore tells which set came back.
    exec(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id) VALUES (0, 1, 1)"));
    ASSERT_EQ(run([](QTextStream& o, QTextStream& e) { return RunBackupNowCommand(o, e); }, out, err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("201403.bak: set 1 (full)"))) << out.toStdString();
    exec(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id) VALUES (0, 2, 1)"));
    ASSERT_EQ(run([](QTextStream& o, QTextStream& e) { return RunBackupNowCommand(o, e); }, out, err), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("set 2 (differential)"))) << out.toStdString();

    // The file by its path or by its month.
    for (const QString& file : {monthFile(2014, 3), QStringLiteral("201403")}) {
        ASSERT_EQ(run([&](QTextStream& o, QTextStream& e) { return RunListBackupsCommand(file, o, e); }, out, err), 0)
            << err.toStdString();
        // Trimming drops the newline at the end, which would otherwise count as an empty line: one
        // heading and two sets make three.
        const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Position\tBackupType\tDatabaseName")));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1\t1\tNorvantaDB\t")));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2\t5\tNorvantaDB\t")));
    }

    // The command opens the database itself: the test's connection lets go.
    Conn.Close();
    ASSERT_EQ(run([&](QTextStream& o, QTextStream& e) { return RunRestoreCommand(QStringLiteral("201403"), 1, o, e); }, out, err), 0)
        << err.toStdString();
    Conn.Open();
    // Set 1 was taken before voucher 2 was inserted, so one row is left of the two.
    EXPECT_EQ(Conn.Db().scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt(), 1);
    Conn.Close();

    // Three ways to be refused: a set number the file does not hold, a month without a file, and
    // an existing file that is no backup, here the database itself.
    const struct { QString file; int set; const char* error; } refused[] = {
        {QStringLiteral("201403"), 7, "holds no backup set 7"},
        {QStringLiteral("201312"), 1, "does not exist"},
        {dbFile, 1, "is not a backup file"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(run([&](QTextStream& o, QTextStream& e) { return RunRestoreCommand(c.file, c.set, o, e); }, out, err), 1);
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.error))) << err.toStdString();
    }
    Conn.Open();
    // Still the one voucher of set 1: the refused restores left the database as it was.
    EXPECT_EQ(Conn.Db().scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt(), 1);
}

TEST(BackupCommandLine, ParsesTheBackupCommands)
{
    // A value may follow its option or be joined to it with '=', and --set may come before
    // --restore. The file stays as typed, so a month such as 201403 is not yet turned into a path
    // here. A command without --set leaves the set number at 0.
    const struct { QStringList args; TServerOptions::Action action; const char* file; int set; } good[] = {
        {{"--backup-now"}, TServerOptions::Action::BackupNow, "", 0},
        {{"--list-backups", "/b/201403.bak"}, TServerOptions::Action::ListBackups, "/b/201403.bak", 0},
        {{"--home", "/h", "--list-backups=201403"}, TServerOptions::Action::ListBackups, "201403", 0},
        {{"--restore", "201403", "--set", "2"}, TServerOptions::Action::Restore, "201403", 2},
        {{"--set=3", "--restore", "x.bak"}, TServerOptions::Action::Restore, "x.bak", 3},
    };
    for (const auto& c : good) {
        const TServerOptions o = ParseServerCommandLine(c.args);
        EXPECT_EQ(o.action, c.action) << c.args.join(' ').toStdString();
        EXPECT_EQ(o.backupFile, QString::fromLatin1(c.file));
        EXPECT_EQ(o.backupSet, c.set);
        EXPECT_TRUE(IsAdminCommand(o));
    }
    // A restore needs both a file and a set number of at least 1. The other rows are a missing
    // value, --set with a command that takes none, and two commands at once.
    const QStringList bad[] = {
        {"--restore", "201403"},             {"--restore", "201403", "--set", "0"}, {"--restore", "201403", "--set", "two"},
        {"--list-backups"},                  {"--backup-now", "--set", "1"},        {"--backup-now", "--list-backups", "x"},
        {"--restore", "--set", "1"},         {"--check-db", "--set", "1"},
    };
    for (const QStringList& args : bad)
        EXPECT_THROW(ParseServerCommandLine(args), EConvertError) << args.join(' ').toStdString();
    EXPECT_TRUE(ServerUsage().contains(QStringLiteral("--restore FILE --set N")));
}

// The real program: the start-up backup of a headless server, once a day,
// and the backup commands.
TEST(BackupProgram, StartsWithTheDaysBackupAndRunsTheCommands)
{
    using namespace ServerTestSupport;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString h = home.path();
    // The child process does not see a clock set in this one, so the expected file name comes from
    // the real date, read once before the first start.
    const QDate today = QDate::currentDate();
    const QString month = today.toString(QStringLiteral("yyyyMM"));
    const QString file = h + QStringLiteral("/BackUp/") + month + QStringLiteral(".bak");
    const QString pw = home.filePath(QStringLiteral("pw"));
    writeFile(pw, "Admin-Pass-1\n");
    ASSERT_EQ(RunServerBinary({QStringLiteral("--home"), h, QStringLiteral("--create-db"), QStringLiteral("Shop"),
                               QStringLiteral("--admin-password-file"), pw}).exitCode, 0);
    {
        // Setting 3 is the one enableBackups() saves as DoBackup. The inner block ends this
        // connection before the server starts on the same database.
        SqliteConnection db;
        db.open(h + QStringLiteral("/Data/Shop.db"));
        db.execute(QStringLiteral("UPDATE Settings SET Setting_value = 'True' WHERE Setting_id = 3"));
    }
    // The first start makes the day's set and the second must find it and add none, so the file
    // holds one set after either start.
    for (int start = 1; start <= 2; ++start) {
        ServerProcess server;
        ASSERT_TRUE(server.Start({QStringLiteral("--home"), h, QStringLiteral("--headless"), QStringLiteral("--listen"),
                                  QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(FreePort()),
                                  QStringLiteral("--http-port"), QStringLiteral("0")}))
            << server.Stderr().toStdString();
        EXPECT_EQ(server.Stop(), 0);
        // Past midnight the second start would rightly make another backup, perhaps in another
        // month's file, so the counts below would no longer hold.
        if (QDate::currentDate() != today)
            GTEST_SKIP() << "the date changed during the test";
        ASSERT_TRUE(QFileInfo(file).isFile()) << server.Stderr().toStdString();
        EXPECT_EQ(ListBackupSets(file).size(), 1) << "start " << start << ": one backup a day";
    }

    // Unlike a start, the command adds a set although the day already has one.
    ProcessResult r = RunServerBinary({QStringLiteral("--home"), h, QStringLiteral("--backup-now")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("set 2 (differential)"))) << r.out.toStdString();
    r = RunServerBinary({QStringLiteral("--home"), h, QStringLiteral("--list-backups"), month});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed().split(QLatin1Char('\n')).size(), 3) << r.out.toStdString();
    r = RunServerBinary({QStringLiteral("--home"), h, QStringLiteral("--restore"), file, QStringLiteral("--set"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunServerBinary({QStringLiteral("--home"), h, QStringLiteral("--restore"), file, QStringLiteral("--set"), QStringLiteral("9")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no backup set 9"))) << r.err.toStdString();
    // Without --set the command line itself is wrong, which gives exit status 2. A valid command
    // that cannot be carried out, like set 9 above, gives 1.
    r = RunServerBinary({QStringLiteral("--home"), h, QStringLiteral("--restore"), file});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(RunServerBinary({QStringLiteral("--home"), h, QStringLiteral("--check-db")}).exitCode, 0);
}

TEST(BackupNames, MonthlyFileNames)
{
    // A name matches only as a whole: six digits, a dot and the given extension in the same case,
    // with nothing before or after. So 201403.zip is monthly for zip but not for bak.
    const struct { const char* name; const char* ext; bool monthly; } cases[] = {
        {"201403.bak", "bak", true},   {"201403.zip", "zip", true},   {"201403.zip", "bak", false},
        {"201403.BAK", "bak", false},  {"20140.bak", "bak", false},   {"2014033.bak", "bak", false},
        {"2014a3.bak", "bak", false},  {".201403.bak", "bak", false}, {"201403.bak.tmp", "bak", false},
        {"201403.bakk", "bak", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMonthlyBackupName(QString::fromLatin1(c.name), QString::fromLatin1(c.ext)), c.monthly) << c.name;
    // Sets the home that relative folders are placed under. An empty name gives BackUp in that
    // home, an absolute path stays where it is, backslashes become slashes, and the result ends in
    // one slash.
    SetAppPaths(QStringLiteral("/srv/nv"), QStringLiteral("NorvantaSvr"));
    EXPECT_EQ(BackupFolderOf(QString()), QStringLiteral("/srv/nv/BackUp/"));
    EXPECT_EQ(BackupFolderOf(QStringLiteral("Saves")), QStringLiteral("/srv/nv/Saves/"));
    EXPECT_EQ(BackupFolderOf(QStringLiteral("/mnt/b")), QStringLiteral("/mnt/b/"));
    EXPECT_EQ(BackupFolderOf(QStringLiteral("Saves\\Daily\\")), QStringLiteral("/srv/nv/Saves/Daily/"));
    // What earlier versions stored for their home, in a database copied from
    // a home since deleted: this home's folder. A folder BackUp of a folder
    // that is no server's home is the administrator's.
    EXPECT_EQ(BackupFolderOf(QStringLiteral("/srv/gone-home/BackUp/")), QStringLiteral("/srv/nv/BackUp/"));
    EXPECT_EQ(BackupFolderOf(QStringLiteral("/srv/nv/BackUp/")), QStringLiteral("/srv/nv/BackUp/"));
    EXPECT_EQ(BackupFolderOf(QStringLiteral("/tmp/BackUp/")), QStringLiteral("/tmp/BackUp/"));
    // The day does not count: 31 March gives the same file as any other day of that month.
    EXPECT_EQ(BackupFileNameOf(QStringLiteral("/b/"), QDate(2014, 3, 31)), QStringLiteral("/b/201403.bak"));
}

} // namespace BackupTest
