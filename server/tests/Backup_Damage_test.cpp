// Damaged sets and runs killed before their end: the live database and the
// backup files stay as they were.

#include "BackupTestSupport.h"

namespace BackupTest {

// Set 1 is a full set and set 2 a differential on it. Each case damages a fresh copy of the file,
// then tries the restore in both ways it can put the database back.
TEST_F(BackupTest, ADamagedSetIsRefusedAndTheLiveDatabaseIsUntouched)
{
    addVouchers(1, 1, 200, 2);
    int last = 0;
    ASSERT_TRUE(backup(last));
    setToday(2014, 3, 11);
    addVouchers(1, 201, 20, 2);
    ASSERT_TRUE(backup(last));
    const QString file = monthFile(2014, 3);
    const QByteArray pristine = fileBytes(file);

    // One byte changed, in different places of the file.
    enum Damage { PageOfFullSet, PageOfDifferential, StoredHash, CompressedStream };
    // The position is the set to restore, which need not be the damaged one: the first case
    // changes a page of set 1 and restores set 2, which depends on it.
    const struct { Damage damage; int position; const char* name; } cases[] = {
        {PageOfFullSet, 2, "a page the differential takes from the full set"},
        {PageOfFullSet, 1, "a page of the full set"},
        {PageOfDifferential, 2, "a page of the differential"},
        {StoredHash, 1, "the hash of the set"},
        {CompressedStream, 1, "the compressed data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, pristine);
        {
            // The connection lives in a block of its own, so it is closed before the restore opens
            // the file.
            SqliteConnection db;
            db.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
            switch (c.damage) {
            case PageOfFullSet:
            case PageOfDifferential: {
                const int setPos = c.damage == PageOfFullSet ? 1 : 2;
                // A page of set 1 that set 2 does not hold again (set 2 takes it from
                // set 1), or a page of set 2; changed inside a run that still unpacks.
                std::vector<bool> inSet2;
                // A run covers PageCount pages from FirstPage on: 5 and 3 mean pages 5, 6 and 7.
                // The vector grows as needed, so a page past its end is one that set 2 does not
                // hold.
                for (const QVariantList& run : db.query(QStringLiteral("SELECT FirstPage, PageCount FROM BackupRun WHERE Position = 2")).rows)
                    for (qint64 no = run[0].toLongLong(); no < run[0].toLongLong() + run[1].toLongLong(); ++no) {
                        if (inSet2.size() <= size_t(no))
                            inSet2.resize(size_t(no) + 1);
                        inSet2[size_t(no)] = true;
                    }
                const SqlResult runs = db.query(QStringLiteral("SELECT FirstPage, PageCount, Data FROM BackupRun WHERE Position = ? "
                                                               "ORDER BY FirstPage DESC"), {setPos});
                bool changed = false;
                for (const QVariantList& run : runs.rows) {
                    const qint64 first = run[0].toLongLong();
                    const qint64 count = run[1].toLongLong();
                    // The search goes from the run's last page downwards. If a run of set 1 holds
                    // pages 1 to 10 and set 2 holds 9 and 10 again, the index goes from 9 to 7,
                    // which is page 8. For set 2 the last page is taken at once.
                    qint64 index = count - 1;
                    while (setPos == 1 && index >= 0 && size_t(first + index) < inSet2.size() && inSet2[size_t(first + index)])
                        --index;
                    // Set 2 holds all pages of this run again, so damage here would not reach a
                    // restore of set 2; the next run is tried.
                    if (index < 0)
                        continue;
                    const QByteArray packed = run[2].toByteArray();
                    QByteArray pages(qsizetype(ZSTD_getFrameContentSize(packed.constData(), size_t(packed.size()))), '\0');
                    ASSERT_EQ(ZSTD_decompress(pages.data(), size_t(pages.size()), packed.constData(), size_t(packed.size())),
                              size_t(pages.size()));
                    // The unpacked size divided by the page count is the page size. With pages of
                    // 4096 bytes and index 2 the changed byte is 8192 + 2048 = 10240, the middle
                    // of the third page.
                    const qint64 at = index * (pages.size() / count) + pages.size() / count / 2;
                    pages[at] = char(pages[at] ^ 0x01);
                    // The buffer starts at the largest size the compressed data can need and is
                    // cut to what was written. Packing the pages again keeps the stream valid, so
                    // the damage shows in the page's contents and not in unpacking.
                    QByteArray repacked(qsizetype(ZSTD_compressBound(size_t(pages.size()))), '\0');
                    repacked.truncate(qsizetype(ZSTD_compress(repacked.data(), size_t(repacked.size()), pages.constData(),
                                                              size_t(pages.size()), 3)));
                    db.execute(QStringLiteral("UPDATE BackupRun SET Data = ? WHERE Position = ? AND FirstPage = ?"),
                               {repacked, setPos, first});
                    changed = true;
                    break;
                }
                // If no run had a suitable page, the file would be undamaged and the case would
                // say nothing about damage.
                ASSERT_TRUE(changed);
                break;
            }
            case StoredHash: {
                // Here the pages stay intact and the recorded hash is wrong, so the set fails
                // although its contents could be unpacked.
                QByteArray hash = db.scalar(QStringLiteral("SELECT Sha256 FROM BackupSet WHERE Position = ?"), {c.position}).toByteArray();
                hash[0] = char(hash[0] ^ 0x80);
                db.execute(QStringLiteral("UPDATE BackupSet SET Sha256 = ? WHERE Position = ?"), {hash, c.position});
                break;
            }
            case CompressedStream: {
                // The packed bytes are changed directly, without unpacking, in the middle of the
                // run that begins at page 1.
                QByteArray data = db.scalar(QStringLiteral("SELECT Data FROM BackupRun WHERE Position = 1 AND FirstPage = 1")).toByteArray();
                data[data.size() / 2] = char(data[data.size() / 2] ^ 0x10);
                db.execute(QStringLiteral("UPDATE BackupRun SET Data = ? WHERE Position = 1 AND FirstPage = 1"), {data});
                break;
            }
            }
        }
        // A change made after both backups sets the live database apart from the stored sets, so a
        // restore that went through in part would show in the dump.
        exec(QStringLiteral("UPDATE Vouchers SET Remarks = 'live' WHERE Voucher_id = 1"));
        const Dump live = dump();
        for (const bool elsewhere : {false, true}) {
            SCOPED_TRACE(elsewhere ? "copied into the database open elsewhere" : "the file takes the database's place");
            heldOpenElsewhere = elsewhere;
            EXPECT_FALSE(restore(file, c.position));
            EXPECT_FALSE(lastError.isEmpty());
            EXPECT_TRUE(dump() == live) << "the live database changed";
        }
    }
    // The flag belongs to the fixture and would otherwise still hold for the restores below.
    heldOpenElsewhere = false;
    // The hash names the fault.
    writeFile(file, pristine);
    {
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        // The value has the 32 bytes of a SHA-256, so it is refused for not matching and not for
        // its length.
        db.execute(QStringLiteral("UPDATE BackupSet SET Sha256 = zeroblob(32) WHERE Position = 1"));
    }
    EXPECT_FALSE(restore(file, 1));
    EXPECT_TRUE(lastError.contains(QStringLiteral("SHA-256"))) << lastError.toStdString();
    // The undamaged file restores.
    writeFile(file, pristine);
    // Restoring set 2 needs pages of both sets, so this shows that the refusals above came from
    // the damage.
    EXPECT_TRUE(restore(file, 2)) << lastError.toStdString();
}

// A fault of a set of many pages found late (the whole set's hash, a page near
// the end) must still leave the live database as it was.
TEST_F(BackupTest, ALargeSetFoundDamagedLateChangesNothing)
{
    {
        SqliteTransaction tx(Conn.Db());
        addVouchers(1, 1, 12000, 2);
        tx.commit();
    }
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    // More than 512 pages take at least three steps of 256, so a fault near the end comes after
    // earlier steps are done.
    ASSERT_GT(lastSet.PageCount, 512) << "several steps of the copy (256 pages each)";
    const Dump atBackup = dump();
    const QString file = monthFile(2014, 3);
    const QByteArray pristine = fileBytes(file);
    // The deletion makes the live database differ widely from the set, so pages copied before the
    // fault was found could not go unnoticed.
    exec(QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id > 100"));
    const Dump live = dump();

    // Both statements keep the length of what they overwrite, so the values fail and not the
    // layout. The file holds a single set, so the highest FirstPage is the start of that set's
    // last run.
    const struct { const char* name; const char* damage; } cases[] = {
        {"the whole set's hash", "UPDATE BackupSet SET Sha256 = zeroblob(32) WHERE Position = 1"},
        {"a page of the last run", "UPDATE BackupRun SET PageHashes = zeroblob(length(PageHashes)) "
                                   "WHERE FirstPage = (SELECT max(FirstPage) FROM BackupRun)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, pristine);
        {
            SqliteConnection db;
            db.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
            db.execute(QString::fromUtf8(c.damage));
        }
        EXPECT_FALSE(restore(file, 1));
        EXPECT_FALSE(lastError.isEmpty());
        EXPECT_TRUE(dump() == live) << "the live database changed";
        // A refused restore must not leave a transaction open on the live connection, or later
        // work would run inside it.
        EXPECT_FALSE(Conn.Db().inTransaction());
    }
    writeFile(file, pristine);
    ASSERT_TRUE(restore(file, 1)) << lastError.toStdString();
    EXPECT_TRUE(dump() == atBackup);
    EXPECT_EQ(Conn.Db().scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// The runs of a set are unpacked ahead of the one being written: whatever is
// wrong with a later run, the fault reported is the first one in page order,
// and nothing of the live database changes.
TEST_F(BackupTest, TheFirstFaultOfASetOfManyRunsIsTheOneReported)
{
    {
        SqliteTransaction tx(Conn.Db());
        addVouchers(1, 1, 12000, 2);
        tx.commit();
    }
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    const Dump atBackup = dump();
    const QString file = monthFile(2014, 3);
    const QByteArray pristine = fileBytes(file);
    qint64 runs = 0, lastRun = 0, middleRun = 0;
    {
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadOnly);
        const SqlResult firsts = db.query(QStringLiteral("SELECT FirstPage FROM BackupRun WHERE Position = 1 ORDER BY FirstPage"));
        runs = firsts.rows.size();
        // Three runs are the least that give a first, a middle and a last one: with 3 rows the
        // middle is index 1 and the last index 2.
        ASSERT_GE(runs, 3) << "a set of several runs";
        middleRun = firsts.rows[runs / 2][0].toLongLong();
        lastRun = firsts.rows.back()[0].toLongLong();
    }
    exec(QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id > 100"));
    const Dump live = dump();
    // The four kinds of damage fail at different checks: a stream cut to 20 bytes cannot be
    // unpacked, a single byte is too short for the run's hashes, page 1000000 is past the end, and
    // hashes of the right length do not match.
    const QString broken = QStringLiteral("UPDATE BackupRun SET Data = substr(Data, 1, 20) WHERE FirstPage = %1");
    const QString badHashes = QStringLiteral("UPDATE BackupRun SET PageHashes = x'00' WHERE FirstPage = %1");
    const QString beyond = QStringLiteral("UPDATE BackupRun SET FirstPage = 1000000 WHERE FirstPage = %1");
    const QString wrongHash = QStringLiteral("UPDATE BackupRun SET PageHashes = zeroblob(length(PageHashes)) WHERE FirstPage = %1");
    // In the first three cases two runs are damaged and the text expected is that of the lower
    // page, though the later fault may be met first while unpacking ahead. The last case shows
    // that the fault of the last run is reported when it stands alone.
    const struct {
        const char* name;
        QStringList damage;
        QString reported;
    } cases[] = {
        {"the first run cannot be unpacked, the last is not valid",
         {broken.arg(1), badHashes.arg(lastRun)},
         QStringLiteral("the pages from 1 cannot be read")},
        {"a middle run is not valid, the last cannot be unpacked",
         {badHashes.arg(middleRun), broken.arg(lastRun)},
         QStringLiteral("the run at page %1 is not valid").arg(middleRun)},
        {"a middle page does not match, the last run lies beyond the end",
         {wrongHash.arg(middleRun), beyond.arg(lastRun)},
         QStringLiteral("page %1 does not match its hash").arg(middleRun)},
        {"the last run lies beyond the end", {beyond.arg(lastRun)}, QStringLiteral("the run at page 1000000 lies beyond the end")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, pristine);
        {
            SqliteConnection db;
            db.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
            for (const QString& sql : c.damage)
                db.execute(sql);
        }
        EXPECT_FALSE(restore(file, 1));
        EXPECT_TRUE(lastError.contains(c.reported)) << lastError.toStdString();
        EXPECT_TRUE(dump() == live) << "the live database changed";
    }
    writeFile(file, pristine);
    ASSERT_TRUE(restore(file, 1)) << lastError.toStdString();
    EXPECT_TRUE(dump() == atBackup);
}

// Work folders as a backup or restore leaves them: killed (its lock names a
// process that is gone, or, from before the lock, an old folder without one)
// or still working (a live lock, or a folder made a moment ago).
struct LeftWorkFolders {
    // Names are appended to this path directly, so it must end in a slash.
    QString folder;
    // QLockFile gives up its lock when destroyed, so the working folder counts as in use just as
    // long as this object lives.
    std::unique_ptr<QLockFile> live;

    explicit LeftWorkFolders(const QString& in) : folder(in)
    {
        // A short process is run to its end to get the number of a process that is gone. The
        // number is read before waiting for the end, because QProcess reports 0 once the process
        // has finished.
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        gone.waitForStarted();
        const qint64 deadPid = gone.processId();
        gone.waitForFinished();
        make(QStringLiteral(".nvbackup-killed"));
        {
            // A real lock is taken first so that the file has the layout QLockFile expects. Its
            // text is read while the lock is held, since unlocking removes the file.
            QLockFile lock(folder + QStringLiteral(".nvbackup-killed/owner.lock"));
            lock.setStaleLockTime(0);
            lock.tryLock(0);
            QFile file(folder + QStringLiteral(".nvbackup-killed/owner.lock"));
            file.open(QIODevice::ReadOnly);
            QByteArray text = file.readAll();
            file.close();
            lock.unlock();
            // The first line is the process number. The rest is kept from its line break on, so
            // "4711\nprogram\nhost" becomes "812\nprogram\nhost" when the dead process was 812.
            text = QByteArray::number(deadPid) + text.mid(text.indexOf('\n'));
            writeFile(file.fileName(), text);
        }
        make(QStringLiteral(".nvbackup-old"));
        // The time is set after the folder is filled, because creating a file in it would make the
        // folder new again. 1000000000 seconds is a moment in September 2001.
        const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimes(QFile::encodeName(folder + QStringLiteral(".nvbackup-old")).constData(), old);
        make(QStringLiteral(".nvbackup-working"));
        live = std::make_unique<QLockFile>(folder + QStringLiteral(".nvbackup-working/owner.lock"));
        // A stale time of 0 turns off ageing, so the lock does not lapse while its process is
        // alive.
        live->setStaleLockTime(0);
        live->tryLock(0);
        // This folder has no lock, like the old one, and is told from it by its recent time alone.
        make(QStringLiteral(".nvbackup-starting"));
        writeFile(folder + QStringLiteral(".nvbackup-file"), "not a folder");
    }
    void make(const QString& name)
    {
        QDir().mkpath(folder + name);
        writeFile(folder + name + QStringLiteral("/snapshot.db"), QByteArray(4096, 'x'));
    }
    // The names begin with a dot, so the listing needs the Hidden flag, and it takes in files as
    // well as folders. Sorting allows a direct comparison with a sorted list.
    QStringList left() const
    {
        QStringList names = QDir(folder).entryList({QStringLiteral(".nvbackup-*")}, QDir::AllEntries | QDir::Hidden);
        names.sort();
        return names;
    }
};

// The same leftovers are laid out anew for start-up, backup and restore, so that each is seen to
// clear them by itself.
TEST_F(BackupTest, WorkFoldersOfKilledRunsAreRemovedAndLiveOnesKept)
{
    // The names are in sorted order because left() returns them so.
    const QStringList kept = {QStringLiteral(".nvbackup-file"), QStringLiteral(".nvbackup-starting"),
                              QStringLiteral(".nvbackup-working")};
    // At start-up (whether or not a backup is due): the data and backup folders.
    {
        LeftWorkFolders data(QFileInfo(dbFile).absolutePath() + QLatin1Char('/'));
        LeftWorkFolders backups(folder);
        // The result Off means that no backup was made, yet the leftovers must be gone from both
        // folders.
        EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Off);
        EXPECT_EQ(data.left(), kept);
        EXPECT_EQ(backups.left(), kept);
    }
    // At the start of a backup and of a restore.
    for (const QString& f : {QFileInfo(dbFile).absolutePath() + QLatin1Char('/'), folder})
        for (const QString& name : kept)
            QFileInfo(f + name).isDir() ? (void)QDir(f + name).removeRecursively() : (void)QFile::remove(f + name);
    // The first pair of objects is gone and what they left has been removed, so the backup meets a
    // fresh set of leftovers.
    LeftWorkFolders backups(folder);
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    EXPECT_EQ(backups.left(), kept);
    // These are made after the backup has ended, so it is the restore that must remove them.
    LeftWorkFolders data(QFileInfo(dbFile).absolutePath() + QLatin1Char('/'));
    ASSERT_TRUE(restore(monthFile(2014, 3), 1)) << lastError.toStdString();
    EXPECT_EQ(data.left(), kept);
}

} // namespace BackupTest
