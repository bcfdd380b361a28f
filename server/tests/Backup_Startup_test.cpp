// The start-up backup: once a day, pruning, and the month's file when it
// belongs to another database, is no backup file, or was begun by a clock ahead.

#include "BackupTestSupport.h"

namespace BackupTest {

// The second call on a day must return DoneToday and add no set. What tells the days apart is
// setting (5, 0), which holds the date of the last backup as a number, year first: 2014-03-10 is
// 20140310. The fixture's clock stands at that day until setToday moves it.
TEST_F(BackupTest, TheStartupBackupRunsOnceADay)
{
    enableBackups(10);
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Made);
    EXPECT_EQ(Conn.ReadSetting(5, 0).toInt(), 20140310);
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::DoneToday);
    EXPECT_EQ(ListBackupSets(monthFile(2014, 3)).size(), 1);

    setToday(2014, 3, 11);
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Made);
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::DoneToday);
    const QList<TBackupSetInfo> sets = ListBackupSets(monthFile(2014, 3));
    ASSERT_EQ(sets.size(), 2);
    // Type 5 is a differential set and type 1 a full one. The second day adds to the month's file
    // rather than beginning it again, so its set builds on the full set of the day before.
    EXPECT_EQ(sets[1].BackupType, 5);
    EXPECT_EQ(Conn.ReadSetting(5, 0).toInt(), 20140311);

    // A new month starts a new file with a full set.
    setToday(2014, 4, 1);
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Made);
    ASSERT_EQ(ListBackupSets(monthFile(2014, 4)).size(), 1);
    EXPECT_EQ(ListBackupSets(monthFile(2014, 4))[0].BackupType, 1);
}

// Both refusals must leave no trace: no file in the folder and no date in setting (5, 0). A date
// written here would make a later start on the same day answer DoneToday without a backup.
TEST_F(BackupTest, TheStartupBackupDoesNothingWhenOffOrWithoutADatabase)
{
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Off); // a new database has DoBackup False
    enableBackups(10);
    // Only the ini changes; Conn stays open on its database. The result NoDatabase therefore comes
    // from the configured host, and the setting can still be read below.
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Host"), QStringLiteral("***"));
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::NoDatabase);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(Conn.ReadSetting(5, 0).toInt(), 0);
}

// None of a, b and c exists beforehand, so the run has to make the whole chain before it can write
// 201403.bak.
TEST_F(BackupTest, TheStartupBackupCreatesAMissingFolderWithItsParents)
{
    enableBackups(10);
    const QString deep = homePath(QStringLiteral("a/b/c/"));
    Conn.SaveSetting(4, QStringLiteral("BackupPath"), deep);
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Made);
    EXPECT_TRUE(QFileInfo(deep + QStringLiteral("201403.bak")).isFile());
}

// The files here hold a single byte and no backup sets, so their age can come only from the month
// in their names. Clock, names and counts have to be read together: today is 2014-04-20, which
// makes 201404 the newest month that counts.
TEST_F(BackupTest, PruningKeepsTheNewestMonthlyFilesAndTouchesNothingElse)
{
    setToday(2014, 4, 20);
    const QStringList months = {QStringLiteral("201401"), QStringLiteral("201402"), QStringLiteral("201403"),
                                QStringLiteral("201404")};
    // Near misses of the monthly name: too short, a suffix or prefix too many, the extension in
    // capitals, a letter among the digits. Several of them match *.bak, so the wildcard alone must
    // not decide what is deleted.
    const QStringList others = {QStringLiteral("other.bak"), QStringLiteral("2014.bak"), QStringLiteral("201401.bak.old"),
                                QStringLiteral("x201401.bak"), QStringLiteral("201401.BAK"), QStringLiteral("20140a.bak"),
                                QStringLiteral("notes.txt")};
    // Pruning deletes files, so each case needs the folder built afresh. Making the subfolder with
    // mkpath also makes the backup folder again after its removal.
    auto prepare = [&] {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("201300.bak")); // a folder named like a month
        for (const QString& m : months)
            writeFile(folder + m + QStringLiteral(".bak"), "x");
        writeFile(folder + QStringLiteral("201401.zip"), "z");
        writeFile(folder + QStringLiteral("201402.zip"), "z");
        for (const QString& o : others)
            writeFile(folder + o, "o");
    };
    // The count applies to each extension by itself. With 3, the four .bak files lose 201401 while
    // the two .zip files both stay; with 1, each kind keeps its newest, 201404.bak and 201402.zip.
    // Zero and negative counts act as 1.
    const struct { int count; QStringList keptBak; QStringList keptZip; } cases[] = {
        {3, {"201402.bak", "201403.bak", "201404.bak"}, {"201401.zip", "201402.zip"}},
        {10, {"201401.bak", "201402.bak", "201403.bak", "201404.bak"}, {"201401.zip", "201402.zip"}},
        {1, {"201404.bak"}, {"201402.zip"}},
        {0, {"201404.bak"}, {"201402.zip"}},   // never fewer than one
        {-5, {"201404.bak"}, {"201402.zip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        prepare();
        BackUpRestoreSQLServer::DeleteLocalExtraBackupFiles(c.count, folder, QStringLiteral("*.bak"));
        BackUpRestoreSQLServer::DeleteLocalExtraBackupFiles(c.count, folder, QStringLiteral("*.zip"));
        QStringList expected = c.keptBak + c.keptZip + others + QStringList{QStringLiteral("201300.bak")};
        // Both lists are sorted the same way before they are compared, because the order of
        // entryList need not be that of QStringList::sort, for instance with capitals.
        expected.sort();
        QStringList present = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        present.sort();
        EXPECT_EQ(present, expected);
    }
    // A file named for a month after today (a clock that was ahead) neither
    // counts nor goes: the newest month up to today stays beside it.
    prepare();
    // With a count of 1, a pruning that counted 201412 would keep it alone and delete 201404, the
    // newest real month. Leaving it out keeps both, and 201403 is the newest to go.
    writeFile(folder + QStringLiteral("201412.bak"), "x");
    BackUpRestoreSQLServer::DeleteLocalExtraBackupFiles(1, folder, QStringLiteral("*.bak"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("201404.bak")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("201412.bak")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("201403.bak")));
    // Another folder is never looked at.
    const QString elsewhere = homePath(QStringLiteral("elsewhere/"));
    QDir().mkpath(elsewhere);
    writeFile(elsewhere + QStringLiteral("201401.bak"), "x");
    writeFile(elsewhere + QStringLiteral("201402.bak"), "x");
    BackUpRestoreSQLServer::DeleteLocalExtraBackupFiles(1, folder, QStringLiteral("*.bak"));
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files).size(), 2);
}

// The new file counts too: after the run there are 201401, 201402 and 201403, and a count of 2
// removes the first. The file keep.bak has no monthly name, so it takes up no place in the count.
TEST_F(BackupTest, TheStartupStepPrunesToTheConfiguredCount)
{
    enableBackups(2);
    // The months before this one (2014-03): a backup in sequence prunes. (One
    // more than a month after the newest, as after a silent February, would
    // delete nothing: Backup_Retention_test.)
    writeFile(folder + QStringLiteral("201401.bak"), "old");
    writeFile(folder + QStringLiteral("201402.bak"), "old");
    writeFile(folder + QStringLiteral("keep.bak"), "mine");
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Made);
    QStringList present = QDir(folder).entryList(QDir::Files);
    present.sort();
    EXPECT_EQ(present, (QStringList{QStringLiteral("201402.bak"), QStringLiteral("201403.bak"), QStringLiteral("keep.bak")}));
}

TEST_F(BackupTest, AFileOfAnotherDatabaseIsReplacedOnlyAfterYes)
{
    // The month's file holds another database's backups.
    const QString file = monthFile(2014, 3);
    {
        const QString snapshot = homePath(QStringLiteral("other.db"));
        SqliteConnection other;
        // The rollback journal and the close below leave the database complete in one file, with
        // no write-ahead log beside it, before append reads it as the snapshot.
        other.open(snapshot, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
        other.execute(QStringLiteral("CREATE TABLE t (x)"));
        other.close();
        BackupContainer::File c;
        c.create(file);
        BackupContainer::File::SetHeader h;
        h.DatabaseName = QStringLiteral("OtherDB");
        h.BackupStartDate = now;
        c.append(snapshot, BackupContainer::SetType::Full, h);
    }
    const QByteArray before = fileBytes(file);

    // The order matters: the refusal comes first and must leave the file byte for byte as it was,
    // so that the second pass meets the same foreign file and asks again.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        AnswerPresenter answers(yes);
        ScopedMessagePresenter scoped(&answers);
        // backup takes the date of the last backup and changes it only on success. A refusal
        // leaves 20140309; the replacement moves it to 20140310.
        int last = 20140309;
        const bool ok = backup(last);
        ASSERT_EQ(answers.texts.size(), 1);
        EXPECT_TRUE(answers.texts[0].startsWith(BackupText(TBackupText::OtherDatabase)));
        EXPECT_EQ(ok, yes);
        if (!yes) {
            EXPECT_EQ(last, 20140309);
            EXPECT_EQ(fileBytes(file), before);
            EXPECT_TRUE(lastError.contains(QStringLiteral("OtherDB")));
        } else {
            EXPECT_EQ(last, 20140310);
            const QList<TBackupSetInfo> sets = ListBackupSets(file);
            ASSERT_EQ(sets.size(), 1);
            EXPECT_EQ(sets[0].DatabaseName, QStringLiteral("NorvantaDB"));
            // The replaced file has no set of this database to build on, so its only set must be a
            // full one.
            EXPECT_EQ(sets[0].BackupType, 1);
        }
    }
}

// Unlike a backup file of another database, these files must not even lead to a question. The
// presenter would answer yes, so a question asked by mistake would show in its texts.
TEST_F(BackupTest, AFileThatIsNoBackupFileIsNeverTouched)
{
    const QString file = monthFile(2014, 3);
    const struct { const char* name; QByteArray bytes; } cases[] = {
        {"text", QByteArray("these are someone's notes\n")},
        {"another database", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text of the first case has to go first: SQLite would not accept that file as a
        // database when the second case opens the same path.
        QFile::remove(file);
        // Empty bytes mark the case whose file is a plain SQLite database, made here instead of
        // written from the table.
        if (c.bytes.isEmpty()) {
            SqliteConnection db;
            db.open(file, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
            db.execute(QStringLiteral("CREATE TABLE notes (x)"));
        } else {
            writeFile(file, c.bytes);
        }
        const QByteArray before = fileBytes(file);
        AnswerPresenter answers(true);
        ScopedMessagePresenter scoped(&answers);
        int last = 20140309;
        EXPECT_FALSE(backup(last));
        EXPECT_EQ(last, 20140309);
        EXPECT_EQ(fileBytes(file), before);
        EXPECT_TRUE(answers.texts.isEmpty()) << "nothing to ask: the file is not ours";
        EXPECT_FALSE(lastError.isEmpty());
    }
}

// A file of no bytes holds nothing to lose, so it is neither refused like a text file nor asked
// about; the backup begins it with one set.
TEST_F(BackupTest, AnEmptyFileOfTheMonthIsReplacedLikeAMissingOne)
{
    writeFile(monthFile(2014, 3), QByteArray());
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    EXPECT_EQ(ListBackupSets(monthFile(2014, 3)).size(), 1);
}

TEST_F(BackupTest, AFailedBackupKeepsTheMonthsFile)
{
    int last = 0;
    ASSERT_TRUE(backup(last));
    const QByteArray before = fileBytes(monthFile(2014, 3));
    setToday(2014, 3, 11);
    // The live database has gone away under the connection.
    Conn.Close();
    // Setting a file that does not exist makes the backup fail after a good one, so there is a
    // date and a month's file that could be damaged.
    Conn.SetFileName(homePath(QStringLiteral("missing.db")));
    EXPECT_FALSE(backup(last));
    EXPECT_EQ(last, 20140310);
    EXPECT_EQ(fileBytes(monthFile(2014, 3)), before);
    // Hidden entries are listed as well, so a temporary file left behind by the failed run would
    // be found.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("201403.bak")});
    Conn.SetFileName(dbFile);
    Conn.Open();
}

// The date of the last backup may lie after today. That must neither stop the backup nor touch
// April's file: the date goes back from 20140405 to 20140310 and the set joins March's file.
TEST_F(BackupTest, AClockThatWasAheadKeepsItsSetsAndAsksNothing)
{
    // The last backup was made on 2014-04-05 by a clock ahead; today reads 2014-03-10.
    setToday(2014, 4, 5);
    int last = 0;
    ASSERT_TRUE(backup(last));
    setToday(2014, 3, 10);
    // This run starts from 0 instead of April's date, so March's file gets its full set at
    // position 1 before the date ahead comes into play.
    int marchLast = 0;
    ASSERT_TRUE(backup(marchLast)); // an older file of this month
    const QByteArray april = fileBytes(monthFile(2014, 4));
    {
        AnswerPresenter yes(true);
        ScopedMessagePresenter scoped(&yes);
        int l = 20140405;
        EXPECT_TRUE(backup(l)) << lastError.toStdString();
        EXPECT_EQ(l, 20140310);
        EXPECT_TRUE(yes.texts.isEmpty()) << "nothing is asked, and nothing is deleted";
        EXPECT_EQ(fileBytes(monthFile(2014, 4)), april);
        const QList<TBackupSetInfo> sets = ListBackupSets(monthFile(2014, 3));
        ASSERT_EQ(sets.size(), 2);
        EXPECT_EQ(sets[1].BackupType, 5) << "today's set goes into the month's file as on any other day";
    }
    setToday(2014, 3, 11);
    int l = 20140310;
    ASSERT_TRUE(backup(l));
    // The third set builds on the full set at position 1, not on the differential at position 2,
    // so restoring position 3 needs sets 1 and 3.
    EXPECT_EQ(lastSet.BasePosition, 1);
    EXPECT_TRUE(restore(monthFile(2014, 3), 3)) << lastError.toStdString();
}

} // namespace BackupTest
