// Backup sets round trips: each set restores the database it was taken from,
// whichever form its file is of; a restore refuses a set it cannot restore.

#include "BackupTestSupport.h"

namespace BackupTest {

TEST_F(BackupTest, RoundTripThroughAFullAndTwoDifferentialSets)
{
    addVouchers(1, 1, 300, 10.5);
    const Dump atFirst = dump();
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    EXPECT_EQ(last, 20140310);
    EXPECT_EQ(lastSet.BackupType, 1);
    EXPECT_EQ(lastSet.StoredPages, lastSet.PageCount);

    setToday(2014, 3, 11);
    exec(QStringLiteral("UPDATE Vouchers SET Credits = 99 WHERE Voucher_id = 7"));
    exec(QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id BETWEEN 100 AND 120"));
    addVouchers(2, 1000, 5, 1.25);
    const Dump atSecond = dump();
    ASSERT_NE(atFirst, atSecond);
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    EXPECT_EQ(lastSet.BackupType, 5);
    EXPECT_EQ(lastSet.BasePosition, 1);
    EXPECT_LT(lastSet.StoredPages * 4, lastSet.PageCount) << "a differential holds only the changed pages";

    setToday(2014, 3, 12);
    exec(QStringLiteral("UPDATE LNational SET Name_e = 'changed' WHERE rowid = 3"));
    const Dump atThird = dump();
    ASSERT_TRUE(backup(last));

    const QString file = monthFile(2014, 3);
    const QList<TBackupSetInfo> sets = ListBackupSets(file);
    ASSERT_EQ(sets.size(), 3);
    const int types[] = {1, 5, 5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sets[i].Position, i + 1);
        EXPECT_EQ(sets[i].BackupType, types[i]);
        EXPECT_EQ(sets[i].DatabaseName, QStringLiteral("NorvantaDB"));
        EXPECT_EQ(sets[i].Sha256.size(), 32);
    }
    EXPECT_EQ(sets[2].BasePosition, 1) << "every differential is against the month's full set";
    EXPECT_TRUE(sets[1].BackupFinishDate.startsWith(QStringLiteral("2014-03-11")));

    exec(QStringLiteral("DELETE FROM Vouchers"));
    const struct { int position; const Dump* expected; } cases[] = {{1, &atFirst}, {2, &atSecond}, {3, &atThird}, {1, &atFirst}};
    for (const bool elsewhere : {false, true}) {
        heldOpenElsewhere = elsewhere;
        for (const auto& c : cases) {
            SCOPED_TRACE(elsewhere ? "copied into the database open elsewhere" : "the file takes the database's place");
            ASSERT_TRUE(restore(file, c.position)) << c.position << ": " << lastError.toStdString();
            EXPECT_TRUE(dump() == *c.expected) << "set " << c.position;
            EXPECT_TRUE(CheckDatabaseStructure(Conn.Db()));
            // The live database stays in WAL mode, in its file's header too.
            exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            const QByteArray header = fileBytes(dbFile).left(20);
            EXPECT_EQ(int(header[18]), 2);
            EXPECT_EQ(int(header[19]), 2);
        }
    }
    // The work files are gone, from the backup folder and the data folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("201403.bak")});
    EXPECT_TRUE(QDir(QFileInfo(dbFile).absolutePath()).entryList({QStringLiteral(".nvbackup*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST_F(BackupTest, RebuildingASetGivesTheSnapshotByteForByte)
{
    addVouchers(1, 1, 50, 3);
    int last = 0;
    ASSERT_TRUE(backup(last));
    setToday(2014, 3, 11);
    addVouchers(1, 51, 50, 3);
    ASSERT_TRUE(backup(last));
    BackupContainer::File file;
    file.open(monthFile(2014, 3));
    const QString rebuilt = homePath(QStringLiteral("rebuilt.db"));
    file.rebuild(2, rebuilt);
    const QByteArray bytes = fileBytes(rebuilt);
    EXPECT_EQ(BackupContainer::SetHash(bytes, file.set(2).PageSize, file.formatVersion()), file.set(2).Sha256);
    EXPECT_EQ(bytes.size(), file.set(2).BackupSize);
    SqliteConnection db;
    db.open(rebuilt, SqliteConnection::OpenMode::ReadOnly);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt(), 100);
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// A month's file made by an earlier version (every page stored alone, or runs
// of pages with the SHA-256 of the whole database) takes the next
// differentials in its own form, comparing every page, and restores each of
// its sets.
TEST_F(BackupTest, FilesOfTheEarlierFormsTakeDifferentialsAndRestore)
{
    addVouchers(1, 1, 120, 2);
    const QString file = monthFile(2014, 3);
    const QString snapshotFile = homePath(QStringLiteral("earlier.db"));
    {
        SqliteConnection target;
        target.open(snapshotFile, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
        SqliteBackup::copy(Conn.Db(), target, -1);
        target.close();
    }
    const Dump atFull = dump();
    int day = 10;
    for (const int form : {1, 2}) {
        SCOPED_TRACE(form);
        QFile::remove(file);
        {
            BackupContainer::File earlier;
            earlier.create(file, form);
            BackupContainer::File::SetHeader h;
            h.DatabaseName = QStringLiteral("NorvantaDB");
            h.BackupStartDate = QDateTime(QDate(2014, 3, day), QTime(9, 0));
            earlier.append(snapshotFile, BackupContainer::SetType::Full, h);
        }
        ASSERT_TRUE(restore(file, 1)) << lastError.toStdString();
        int last = 20140300 + day;
        setToday(2014, 3, ++day);
        addVouchers(2, 1000 * form, 30, 5);
        exec(QStringLiteral("UPDATE Vouchers SET Remarks = 'changed' WHERE Voucher_id = 7"));
        BackUpRestoreSQLServer b;
        ASSERT_TRUE(b.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn)) << b.ErrorMessage.toStdString();
        EXPECT_EQ(b.LastSet.BackupType, 5);
        EXPECT_LT(b.LastSet.StoredPages, b.LastSet.PageCount);
        EXPECT_FALSE(b.EveryPageCompared.isEmpty()) << "the set carries the SHA-256 of the whole database";
        const Dump atDifferential = dump();
        {
            BackupContainer::File f;
            f.open(file);
            EXPECT_EQ(f.formatVersion(), form);
        }

        exec(QStringLiteral("DELETE FROM Vouchers"));
        ASSERT_TRUE(restore(file, 2)) << lastError.toStdString();
        EXPECT_TRUE(dump() == atDifferential);
        ASSERT_TRUE(restore(file, 1)) << lastError.toStdString();
        EXPECT_TRUE(dump() == atFull);
        heldOpenElsewhere = true;
        ASSERT_TRUE(restore(file, 2)) << lastError.toStdString();
        EXPECT_TRUE(dump() == atDifferential);
        heldOpenElsewhere = false;
    }
}

TEST_F(BackupTest, RestoreRefusesAWrongTypeOrPosition)
{
    int last = 0;
    ASSERT_TRUE(backup(last));
    const QString file = monthFile(2014, 3);
    const Dump live = dump();
    const struct { int position; int type; } cases[] = {{1, 5}, {2, 5}, {1, 0}, {0, 1}};
    for (const auto& c : cases) {
        BackUpRestoreSQLServer b;
        EXPECT_FALSE(b.RestoreSQLDataBase(QStringLiteral("NorvantaDB"), file, c.position, c.type, Conn))
            << c.position << "/" << c.type;
        EXPECT_FALSE(b.ErrorMessage.isEmpty());
    }
    BackUpRestoreSQLServer b;
    EXPECT_FALSE(b.RestoreSQLDataBase(QStringLiteral("NorvantaDB"), folder + QStringLiteral("209901.bak"), 1, 1, Conn));
    EXPECT_TRUE(dump() == live);
}

// A full set holds what a read begun at the backup sees, every committed row
// and nothing else: read straight from the database file when the whole log
// can be put into it, or from a snapshot when a reader of an older state
// keeps part of the log from the file. Each restores the database as it was.
TEST_F(BackupTest, AFullSetHoldsTheStateItWasTakenAt)
{
    const struct {
        const char* what;
        bool olderReader;
    } cases[] = {
        {"the whole log put into the file", false},
        {"a reader of an older state holds part of the log", true},
    };
    int month = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setToday(2014, month, 10);
        addVouchers(1, month * 10000, 3000, 2);
        // Another connection reads an older state while more rows come.
        SqliteConnection reader;
        reader.open(dbFile);
        if (c.olderReader) {
            reader.execute(QStringLiteral("BEGIN"));
            reader.scalar(QStringLiteral("SELECT count(*) FROM Vouchers"));
        }
        {
            SqliteTransaction tx(Conn.Db());
            addVouchers(2, month * 10000 + 5000, 2000, 3);
            tx.commit();
        }
        const Dump atBackup = dump();
        int last = 0;
        ASSERT_TRUE(backup(last)) << lastError.toStdString();
        EXPECT_EQ(lastSet.BackupType, 1);
        EXPECT_EQ(lastSet.StoredPages, lastSet.PageCount);
        if (c.olderReader)
            reader.execute(QStringLiteral("COMMIT"));
        reader.close();
        exec(QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id % 3 = 0"));
        ASSERT_TRUE(restore(monthFile(2014, month), 1)) << lastError.toStdString();
        EXPECT_TRUE(dump() == atBackup);
        EXPECT_EQ(Conn.Db().scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        ++month;
    }
}

} // namespace BackupTest
