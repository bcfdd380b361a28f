#include "InProcessServer.h"
#include "ServerProcess.h"

#include "Archive_New.h"
#include "Backup_CommandLine.h"
#include "Server_CommandLine.h"
#include "BackUp_RestoreSQLServer.h"
#include "Backup_Container.h"
#include "SqliteBackup.h"
#include "SqliteTransaction.h"
#include "SqliteStatement.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/time.h>
#include <map>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <zstd.h>

namespace BackupTest {

// Answers every question with a fixed answer and keeps the texts.
class AnswerPresenter : public MessagePresenter {
public:
    explicit AnswerPresenter(bool yes) : answer(yes) {}
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        return request.kind == MessageKind::Question ? answer : true;
    }
    bool answer;
    QStringList texts;
};

QByteArray fileBytes(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every row of every table, in a stable order: what "the database equals
// what it held" compares.
using Dump = std::map<QString, QStringList>;
Dump dumpDatabase(SqliteConnection& db)
{
    Dump dump;
    const SqlResult tables = db.query(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name"));
    for (const QVariantList& t : tables.rows) {
        const QString table = t[0].toString();
        QStringList rows;
        for (const QVariantList& r : db.query(QStringLiteral("SELECT * FROM \"%1\"").arg(table)).rows) {
            QStringList values;
            for (const QVariant& v : r)
                values << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            rows << values.join(QLatin1Char('|'));
        }
        rows.sort();
        dump[table] = rows;
    }
    return dump;
}

class BackupTest : public ServerTestSupport::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        TArchiveNewInput in;
        in.Password1 = in.Password2 = QStringLiteral("pass word");
        CreateNewDatabase(in);
        dbFile = ConfiguredDatabaseFile();
        Conn.SetFileName(dbFile);
        Conn.Open();
        folder = AppPath + QStringLiteral("BackUp/");
        QDir().mkpath(folder);
        setToday(2014, 3, 10);
    }
    void TearDown() override
    {
        SetBackupClock({});
        Conn.Close();
    }
    void setToday(int y, int m, int d)
    {
        now = QDateTime(QDate(y, m, d), QTime(9, 30));
        SetBackupClock([this] { return now; });
    }
    QString monthFile(int y, int m) const { return BackupFileNameOf(folder, QDate(y, m, 1)); }
    Dump dump() { return dumpDatabase(Conn.Db()); }
    void exec(const QString& sql, const QVariantList& values = {}) { Conn.Db().execute(sql, values); }
    // Vouchers of a customer with their ledger row.
    void addVouchers(int cust, int from, int count, double amount)
    {
        for (int i = from; i < from + count; ++i)
            exec(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id, Credits, Remarks) "
                                "VALUES (0, ?, ?, ?, ?)"),
                 {i, cust, amount, QStringLiteral("v%1 %2").arg(i % 1000).arg(QString(80, QLatin1Char('x')))});
    }
    bool backup(int& last)
    {
        BackUpRestoreSQLServer b;
        const bool ok = b.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn);
        lastError = b.ErrorMessage;
        lastSet = b.LastSet;
        return ok;
    }
    // Each set, restored in turn, gives back the database it was taken from.
    void expectEachRestores(const QString& file, const std::vector<std::pair<int, Dump>>& sets)
    {
        for (const auto& [position, expected] : sets) {
            SCOPED_TRACE(position);
            ASSERT_TRUE(restore(file, position)) << lastError.toStdString();
            EXPECT_TRUE(dump() == expected);
            EXPECT_EQ(Conn.Db().scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        }
    }
    bool restore(const QString& file, int position)
    {
        BackUpRestoreSQLServer b;
        // Another connection on the database keeps the restored file from
        // taking its place: the set is copied into it.
        SqliteConnection other;
        if (heldOpenElsewhere)
            other.open(dbFile);
        const TBackupSetInfo set = ListBackupSets(file).at(position - 1);
        const bool ok = b.RestoreSQLDataBase(QStringLiteral("NorvantaDB"), file, position, set.BackupType, Conn);
        lastError = b.ErrorMessage;
        if (ok) {
            EXPECT_EQ(b.Replaced, !heldOpenElsewhere);
        }
        return ok;
    }
    void enableBackups(int count)
    {
        Conn.SaveSetting(3, QStringLiteral("DoBackup"), true);
        Conn.SaveSetting(6, QStringLiteral("BackupCount"), count);
    }

    QString dbFile;
    QString folder;
    QDateTime now;
    Tx11AdoConnection Conn;
    QString lastError;
    TBackupSetInfo lastSet;
    // Whether another connection has the database open during a restore.
    bool heldOpenElsewhere = false;
};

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
            SqliteConnection db;
            db.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
            switch (c.damage) {
            case PageOfFullSet:
            case PageOfDifferential: {
                const int setPos = c.damage == PageOfFullSet ? 1 : 2;
                // A page of set 1 that set 2 does not hold again (set 2 takes it from
                // set 1), or a page of set 2; changed inside a run that still unpacks.
                std::vector<bool> inSet2;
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
                    qint64 index = count - 1;
                    while (setPos == 1 && index >= 0 && size_t(first + index) < inSet2.size() && inSet2[size_t(first + index)])
                        --index;
                    if (index < 0)
                        continue;
                    const QByteArray packed = run[2].toByteArray();
                    QByteArray pages(qsizetype(ZSTD_getFrameContentSize(packed.constData(), size_t(packed.size()))), '\0');
                    ASSERT_EQ(ZSTD_decompress(pages.data(), size_t(pages.size()), packed.constData(), size_t(packed.size())),
                              size_t(pages.size()));
                    const qint64 at = index * (pages.size() / count) + pages.size() / count / 2;
                    pages[at] = char(pages[at] ^ 0x01);
                    QByteArray repacked(qsizetype(ZSTD_compressBound(size_t(pages.size()))), '\0');
                    repacked.truncate(qsizetype(ZSTD_compress(repacked.data(), size_t(repacked.size()), pages.constData(),
                                                              size_t(pages.size()), 3)));
                    db.execute(QStringLiteral("UPDATE BackupRun SET Data = ? WHERE Position = ? AND FirstPage = ?"),
                               {repacked, setPos, first});
                    changed = true;
                    break;
                }
                ASSERT_TRUE(changed);
                break;
            }
            case StoredHash: {
                QByteArray hash = db.scalar(QStringLiteral("SELECT Sha256 FROM BackupSet WHERE Position = ?"), {c.position}).toByteArray();
                hash[0] = char(hash[0] ^ 0x80);
                db.execute(QStringLiteral("UPDATE BackupSet SET Sha256 = ? WHERE Position = ?"), {hash, c.position});
                break;
            }
            case CompressedStream: {
                QByteArray data = db.scalar(QStringLiteral("SELECT Data FROM BackupRun WHERE Position = 1 AND FirstPage = 1")).toByteArray();
                data[data.size() / 2] = char(data[data.size() / 2] ^ 0x10);
                db.execute(QStringLiteral("UPDATE BackupRun SET Data = ? WHERE Position = 1 AND FirstPage = 1"), {data});
                break;
            }
            }
        }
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
    heldOpenElsewhere = false;
    // The hash names the fault.
    writeFile(file, pristine);
    {
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        db.execute(QStringLiteral("UPDATE BackupSet SET Sha256 = zeroblob(32) WHERE Position = 1"));
    }
    EXPECT_FALSE(restore(file, 1));
    EXPECT_TRUE(lastError.contains(QStringLiteral("SHA-256"))) << lastError.toStdString();
    // The undamaged file restores.
    writeFile(file, pristine);
    EXPECT_TRUE(restore(file, 2)) << lastError.toStdString();
}

// Work folders as a backup or restore leaves them: killed (its lock names a
// process that is gone, or, from before the lock, an old folder without one)
// or still working (a live lock, or a folder made a moment ago).
struct LeftWorkFolders {
    QString folder;
    std::unique_ptr<QLockFile> live;

    explicit LeftWorkFolders(const QString& in) : folder(in)
    {
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        gone.waitForStarted();
        const qint64 deadPid = gone.processId();
        gone.waitForFinished();
        make(QStringLiteral(".nvbackup-killed"));
        {
            QLockFile lock(folder + QStringLiteral(".nvbackup-killed/owner.lock"));
            lock.setStaleLockTime(0);
            lock.tryLock(0);
            QFile file(folder + QStringLiteral(".nvbackup-killed/owner.lock"));
            file.open(QIODevice::ReadOnly);
            QByteArray text = file.readAll();
            file.close();
            lock.unlock();
            text = QByteArray::number(deadPid) + text.mid(text.indexOf('\n'));
            writeFile(file.fileName(), text);
        }
        make(QStringLiteral(".nvbackup-old"));
        const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimes(QFile::encodeName(folder + QStringLiteral(".nvbackup-old")).constData(), old);
        make(QStringLiteral(".nvbackup-working"));
        live = std::make_unique<QLockFile>(folder + QStringLiteral(".nvbackup-working/owner.lock"));
        live->setStaleLockTime(0);
        live->tryLock(0);
        make(QStringLiteral(".nvbackup-starting"));
        writeFile(folder + QStringLiteral(".nvbackup-file"), "not a folder");
    }
    void make(const QString& name)
    {
        QDir().mkpath(folder + name);
        writeFile(folder + name + QStringLiteral("/snapshot.db"), QByteArray(4096, 'x'));
    }
    QStringList left() const
    {
        QStringList names = QDir(folder).entryList({QStringLiteral(".nvbackup-*")}, QDir::AllEntries | QDir::Hidden);
        names.sort();
        return names;
    }
};

TEST_F(BackupTest, WorkFoldersOfKilledRunsAreRemovedAndLiveOnesKept)
{
    const QStringList kept = {QStringLiteral(".nvbackup-file"), QStringLiteral(".nvbackup-starting"),
                              QStringLiteral(".nvbackup-working")};
    // At start-up (whether or not a backup is due): the data and backup folders.
    {
        LeftWorkFolders data(QFileInfo(dbFile).absolutePath() + QLatin1Char('/'));
        LeftWorkFolders backups(folder);
        EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Off);
        EXPECT_EQ(data.left(), kept);
        EXPECT_EQ(backups.left(), kept);
    }
    // At the start of a backup and of a restore.
    for (const QString& f : {QFileInfo(dbFile).absolutePath() + QLatin1Char('/'), folder})
        for (const QString& name : kept)
            QFileInfo(f + name).isDir() ? (void)QDir(f + name).removeRecursively() : (void)QFile::remove(f + name);
    LeftWorkFolders backups(folder);
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    EXPECT_EQ(backups.left(), kept);
    LeftWorkFolders data(QFileInfo(dbFile).absolutePath() + QLatin1Char('/'));
    ASSERT_TRUE(restore(monthFile(2014, 3), 1)) << lastError.toStdString();
    EXPECT_EQ(data.left(), kept);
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
    EXPECT_EQ(sets[1].BackupType, 5);
    EXPECT_EQ(Conn.ReadSetting(5, 0).toInt(), 20140311);

    // A new month starts a new file with a full set.
    setToday(2014, 4, 1);
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Made);
    ASSERT_EQ(ListBackupSets(monthFile(2014, 4)).size(), 1);
    EXPECT_EQ(ListBackupSets(monthFile(2014, 4))[0].BackupType, 1);
}

TEST_F(BackupTest, TheStartupBackupDoesNothingWhenOffOrWithoutADatabase)
{
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Off); // a new database has DoBackup False
    enableBackups(10);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Host"), QStringLiteral("***"));
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::NoDatabase);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(Conn.ReadSetting(5, 0).toInt(), 0);
}

TEST_F(BackupTest, TheStartupBackupCreatesAMissingFolderWithItsParents)
{
    enableBackups(10);
    const QString deep = homePath(QStringLiteral("a/b/c/"));
    Conn.SaveSetting(4, QStringLiteral("BackupPath"), deep);
    EXPECT_EQ(RunStartupBackup(Conn), TStartupBackup::Made);
    EXPECT_TRUE(QFileInfo(deep + QStringLiteral("201403.bak")).isFile());
}

TEST_F(BackupTest, PruningKeepsTheNewestMonthlyFilesAndTouchesNothingElse)
{
    setToday(2014, 4, 20);
    const QStringList months = {QStringLiteral("201401"), QStringLiteral("201402"), QStringLiteral("201403"),
                                QStringLiteral("201404")};
    const QStringList others = {QStringLiteral("other.bak"), QStringLiteral("2014.bak"), QStringLiteral("201401.bak.old"),
                                QStringLiteral("x201401.bak"), QStringLiteral("201401.BAK"), QStringLiteral("20140a.bak"),
                                QStringLiteral("notes.txt")};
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
        expected.sort();
        QStringList present = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        present.sort();
        EXPECT_EQ(present, expected);
    }
    // A file named for a month after today (a clock that was ahead) neither
    // counts nor goes: the newest month up to today stays beside it.
    prepare();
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

    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        AnswerPresenter answers(yes);
        ScopedMessagePresenter scoped(&answers);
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
            EXPECT_EQ(sets[0].BackupType, 1);
        }
    }
}

TEST_F(BackupTest, AFileThatIsNoBackupFileIsNeverTouched)
{
    const QString file = monthFile(2014, 3);
    const struct { const char* name; QByteArray bytes; } cases[] = {
        {"text", QByteArray("these are someone's notes\n")},
        {"another database", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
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
    Conn.SetFileName(homePath(QStringLiteral("missing.db")));
    EXPECT_FALSE(backup(last));
    EXPECT_EQ(last, 20140310);
    EXPECT_EQ(fileBytes(monthFile(2014, 3)), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("201403.bak")});
    Conn.SetFileName(dbFile);
    Conn.Open();
}

TEST_F(BackupTest, AClockThatWasAheadKeepsItsSetsAndAsksNothing)
{
    // The last backup was made on 2014-04-05 by a clock ahead; today reads 2014-03-10.
    setToday(2014, 4, 5);
    int last = 0;
    ASSERT_TRUE(backup(last));
    setToday(2014, 3, 10);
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
    EXPECT_EQ(lastSet.BasePosition, 1);
    EXPECT_TRUE(restore(monthFile(2014, 3), 3)) << lastError.toStdString();
}

// A program that does not record the pages it writes: SQLite's own VFS, as
// any other program opens the file. It makes a table of its own and fills it,
// so that the file grows when its WAL is put into the file.
void writeAsAnotherProgram(const QString& file, bool checkpoint)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const char* sql = "CREATE TABLE IF NOT EXISTS Elsewhere (Data BLOB);"
                      "INSERT INTO Elsewhere SELECT randomblob(3000) FROM (SELECT 1 UNION SELECT 2 UNION SELECT 3);";
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    if (checkpoint) {
        EXPECT_EQ(sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);
}

// Each day's differential reads only the pages written since the month's full
// set while the record of them can be trusted, and compares every page where
// it cannot; either way each set restores the database as it was.
TEST_F(BackupTest, ADifferentialReadsTheWrittenPagesWhereTheyAreKnown)
{
    {
        SqliteTransaction tx(Conn.Db());
        addVouchers(1, 1, 20000, 2);
        tx.commit();
    }
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    const QString file = monthFile(2014, 3);
    int next = 30000;
    auto someWork = [&] {
        exec(QStringLiteral("UPDATE Vouchers SET Credits = Credits + 1 WHERE Voucher_id IN (7, 15000, 19999)"));
        exec(QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id BETWEEN ? AND ?"), {next - 29000, next - 28990});
        addVouchers(2, next, 40, 1.5);
        next += 100;
    };
    const struct {
        const char* what;
        std::function<void()> change;
        bool fromWrittenPages;
    } days[] = {
        {"rows changed, added and deleted", someWork, true},
        {"the database closed and opened again", [&] { Conn.Close(); Conn.Open(); someWork(); }, true},
        {"another connection of the process wrote",
         [&] {
             SqliteConnection other;
             other.open(dbFile);
             other.execute(QStringLiteral("UPDATE Vouchers SET Remarks = 'other' WHERE Voucher_id = 42"));
         },
         true},
        {"another program wrote and put its WAL into the file", [&] { writeAsAnotherProgram(dbFile, true); }, false},
        {"rows changed again", someWork, true},
        {"another program wrote while nothing had the database open",
         [&] {
             Conn.Close();
             writeAsAnotherProgram(dbFile, false);
             Conn.Open();
         },
         false},
        {"the full set restored", [&] { ASSERT_TRUE(restore(file, 1)) << lastError.toStdString(); }, false},
        {"rows changed after the restore", someWork, true},
    };
    std::vector<std::pair<int, Dump>> sets;
    int day = 10;
    for (const auto& d : days) {
        SCOPED_TRACE(d.what);
        d.change();
        setToday(2014, 3, ++day);
        BackUpRestoreSQLServer b;
        ASSERT_TRUE(b.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn)) << b.ErrorMessage.toStdString();
        EXPECT_EQ(b.LastSet.BackupType, 5);
        EXPECT_EQ(b.EveryPageCompared.isEmpty(), d.fromWrittenPages) << b.EveryPageCompared.toStdString();
        EXPECT_LT(b.LastSet.StoredPages * 4, b.LastSet.PageCount);
        sets.emplace_back(b.LastSet.Position, dump());
    }
    expectEachRestores(file, sets);
}


// A differential that compares every page stores exactly the pages that
// differ from the full set, however they lie: alone, side by side, with one
// or more unchanged pages between, and in runs across the blocks the file is
// read and the pages are handed on in (1 MiB each). Rows of a table of their
// own fill a page each (600 rows: past the second 1 MiB block of the file),
// so which pages change is chosen by which rows are written. Each set
// restores the database as it was.
TEST_F(BackupTest, AComparedDifferentialStoresExactlyThePagesThatDiffer)
{
    exec(QStringLiteral("CREATE TABLE Blobs (id INTEGER PRIMARY KEY, b BLOB)"));
    {
        SqliteTransaction tx(Conn.Db());
        for (int id = 1; id <= 600; ++id)
            exec(QStringLiteral("INSERT INTO Blobs (id, b) VALUES (?, randomblob(3000))"), {id});
        tx.commit();
    }
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    const QString file = monthFile(2014, 3);
    const QString fullCopy = homePath(QStringLiteral("full.db"));
    {
        BackupContainer::File f;
        f.open(file);
        f.rebuild(1, fullCopy);
    }
    const QByteArray full = fileBytes(fullCopy);
    const qint64 pageSize = Conn.Db().scalar(QStringLiteral("PRAGMA page_size")).toLongLong();

    QList<int> written;
    auto rowsFrom = [](int first, int last) {
        QList<int> rows;
        for (int id = first; id <= last; ++id)
            rows << id;
        return rows;
    };
    const struct {
        const char* what;
        QList<int> rows;
    } days[] = {
        {"a lone unchanged page between two that differ", {10, 12}},
        {"two unchanged pages between", {20, 23}},
        {"pages side by side", {30, 31}},
        {"a page alone, a run of three, a lone page and one more", {40, 44, 45, 46, 48}},
        {"a run across two blocks of the file as it is read", rowsFrom(100, 130)},
        {"the last row", {600}},
        {"more pages than a block handed on holds", rowsFrom(300, 599)},
    };
    std::vector<std::pair<int, Dump>> sets;
    int day = 10;
    for (const auto& d : days) {
        SCOPED_TRACE(d.what);
        for (int id : d.rows)
            exec(QStringLiteral("UPDATE Blobs SET b = randomblob(3000) WHERE id = ?"), {id});
        written += d.rows;
        WrittenPages::Distrust(dbFile, QStringLiteral("the test asks for every page"));
        setToday(2014, 3, ++day);
        BackUpRestoreSQLServer b;
        ASSERT_TRUE(b.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn)) << b.ErrorMessage.toStdString();
        ASSERT_FALSE(b.EveryPageCompared.isEmpty());

        // The pages that differ from the full set, as the database file holds
        // them after the backup put the whole log into it.
        const QByteArray now = fileBytes(dbFile);
        const qint64 pages = now.size() / pageSize;
        ASSERT_EQ(pages, b.LastSet.PageCount);
        std::vector<quint32> differing;
        for (qint64 p = 1; p <= pages; ++p)
            if (p * pageSize > full.size()
                || std::memcmp(now.constData() + (p - 1) * pageSize, full.constData() + (p - 1) * pageSize,
                               size_t(pageSize)) != 0)
                differing.push_back(quint32(p));
        EXPECT_GE(differing.size(), size_t(written.size())) << "the rows do not lie on pages of their own";
        BackupContainer::File f;
        f.open(file);
        EXPECT_EQ(f.storedPages(b.LastSet.Position), differing);
        EXPECT_EQ(b.LastSet.StoredPages, qint64(differing.size()));
        sets.emplace_back(b.LastSet.Position, dump());
    }
    expectEachRestores(file, sets);
}

// Where the written pages cannot be used (most pages changed, the record
// distrusted while the database grew past the full set or after a few
// changes, the database shrunk below the full set) the differential compares
// every page and holds only those that differ; each set restores the
// database as it was.
TEST_F(BackupTest, ADifferentialComparingEveryPageHoldsOnlyThoseThatDifferAndRestores)
{
    {
        SqliteTransaction tx(Conn.Db());
        addVouchers(1, 1, 20000, 2);
        tx.commit();
    }
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    const QString file = monthFile(2014, 3);
    const struct {
        const char* what;
        std::function<void()> change;
    } days[] = {
        {"every row changed", [&] { exec(QStringLiteral("UPDATE Vouchers SET Remarks = 'changed ' || Voucher_id")); }},
        {"the database grew past the full set, the record distrusted",
         [&] {
             SqliteTransaction tx(Conn.Db());
             addVouchers(3, 30000, 1000, 4);
             tx.commit();
             WrittenPages::Distrust(dbFile, QStringLiteral("the test asks for every page"));
         }},
        {"the database shrank below the full set",
         [&] {
             exec(QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id >= 10000"));
             exec(QStringLiteral("VACUUM"));
         }},
        {"the record of written pages distrusted",
         [&] {
             exec(QStringLiteral("UPDATE Vouchers SET Credits = Credits + 1 WHERE Voucher_id IN (3, 5000)"));
             WrittenPages::Distrust(dbFile, QStringLiteral("the test asks for every page"));
         }},
    };
    std::vector<std::pair<int, Dump>> sets;
    int day = 10;
    for (const auto& d : days) {
        SCOPED_TRACE(d.what);
        d.change();
        setToday(2014, 3, ++day);
        BackUpRestoreSQLServer b;
        ASSERT_TRUE(b.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn)) << b.ErrorMessage.toStdString();
        EXPECT_EQ(b.LastSet.BackupType, 5);
        EXPECT_FALSE(b.EveryPageCompared.isEmpty());
        EXPECT_GT(b.LastSet.StoredPages, 0);
        EXPECT_LE(b.LastSet.StoredPages, b.LastSet.PageCount);
        BackupContainer::File f;
        f.open(file);
        EXPECT_EQ(qint64(f.storedPages(b.LastSet.Position).size()), b.LastSet.StoredPages);
        sets.emplace_back(b.LastSet.Position, dump());
    }
    expectEachRestores(file, sets);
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
    ASSERT_GT(lastSet.PageCount, 512) << "several steps of the copy (256 pages each)";
    const Dump atBackup = dump();
    const QString file = monthFile(2014, 3);
    const QByteArray pristine = fileBytes(file);
    exec(QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id > 100"));
    const Dump live = dump();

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
        EXPECT_FALSE(Conn.Db().inTransaction());
    }
    writeFile(file, pristine);
    ASSERT_TRUE(restore(file, 1)) << lastError.toStdString();
    EXPECT_TRUE(dump() == atBackup);
    EXPECT_EQ(Conn.Db().scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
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

TEST_F(BackupTest, BackupNowAddsASetEvenWhenOneWasMadeToday)
{
    QString file;
    const TBackupSetInfo first = BackupNow(Conn, {}, &file);
    EXPECT_EQ(first.BackupType, 1);
    EXPECT_EQ(file, monthFile(2014, 3));
    const TBackupSetInfo second = BackupNow(Conn);
    EXPECT_EQ(second.Position, 2);
    EXPECT_EQ(second.BackupType, 5);
    EXPECT_EQ(Conn.ReadSetting(5, 0).toInt(), 20140310);
}

TEST_F(BackupTest, TheCommandLineBacksUpListsAndRestores)
{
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
    EXPECT_EQ(Conn.Db().scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt(), 1);
    Conn.Close();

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
    EXPECT_EQ(Conn.Db().scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt(), 1);
}

// Until the writers have written count rows, one of them failed, or a minute passed.
void waitForWrites(const std::atomic<int>& written, const std::atomic<int>& failures, int count)
{
    QDeadlineTimer deadline(60000);
    while (written.load() < count && !deadline.hasExpired() && failures.load() == 0)
        QThread::yieldCurrentThread();
}

// The same through the real server: four clients call Exec (a voucher and its
// ledger row in one transaction) while the backup takes its snapshot on the
// database thread.
class BackupThroughServerTest : public ServerTestSupport::ServerTest {
protected:
    void TearDown() override
    {
        SetBackupClock({});
        ServerTest::TearDown();
    }
};

TEST_F(BackupThroughServerTest, ABackupTakenWhileFourClientsCallTheServerIsConsistent)
{
    const TDatabaseRunner run = [this](const std::function<void()>& work) { server->container.RunOnDatabaseThread(work); };
    Tx11AdoConnection& Conn = server->dm.Conn;
    const QString folder = AppPath + QStringLiteral("BackUp/");
    QDir().mkpath(folder);
    QDateTime now;
    SetBackupClock([&now] { return now; });
    for (int w = 1; w <= 4; ++w)
        server->Execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id) VALUES (?, 2014, 3)"), {w});

    // Each month a full set, then a differential: from the pages the server
    // wrote, or, with that record distrusted, every page compared on the
    // database thread while another thread stores the set.
    const struct {
        const char* what;
        int month;
        bool distrust;
    } months[] = {
        {"the record of written pages as the server keeps it", 3, false},
        {"every page compared", 4, true},
    };
    for (const auto& m : months) {
        SCOPED_TRACE(m.what);
        std::vector<std::unique_ptr<RpcInProcessChannel>> channels;
        for (int w = 1; w <= 4; ++w)
            channels.push_back(server->NewChannel());
        now = QDateTime(QDate(2014, m.month, 10), QTime(9, 0));
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> clients;
        for (int w = 1; w <= 4; ++w) {
            clients.emplace_back([&, w] {
                try {
                    TMethodAdminClient client(*channels[w - 1]);
                    TUserSecurityClient security(*channels[w - 1]);
                    if (!security.Login_User(U(AdminUser), U(AdminPassword))) {
                        ++failures;
                        return;
                    }
                    for (int i = 1; !stop.load(); ++i) {
                        const int amount = i % 7 + 1;
                        const QString sql = QStringLiteral(
                            "INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id, Credits) VALUES (0, %1, %2, %3); "
                            "UPDATE Cust_ledger SET Trans_credits = Trans_credits + %3 WHERE Cust_id = %2 AND Year_id = 2014 AND Month_id = 3")
                                                .arg(m.month * 10000000 + w * 1000000 + i)
                                                .arg(w)
                                                .arg(amount);
                        if (!client.Exec(U(sql)))
                            ++failures;
                        ++written;
                    }
                } catch (const Exception&) {
                    ++failures;
                }
            });
        }
        auto waitFor = [&](int count) { waitForWrites(written, failures, count); };
        int last = 0;
        waitFor(100);
        BackUpRestoreSQLServer first(run);
        ASSERT_TRUE(first.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn)) << first.ErrorMessage.toStdString();
        EXPECT_EQ(first.LastSet.BackupType, 1);
        waitFor(written.load() + 200);
        if (m.distrust)
            WrittenPages::Distrust(Conn.FileName(), QStringLiteral("the test asks for every page"));
        now = now.addDays(1);
        BackUpRestoreSQLServer second(run);
        ASSERT_TRUE(second.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn)) << second.ErrorMessage.toStdString();
        EXPECT_EQ(second.LastSet.BackupType, 5);
        if (m.distrust) {
            EXPECT_FALSE(second.EveryPageCompared.isEmpty());
        }
        stop = true;
        for (std::thread& t : clients)
            t.join();
        ASSERT_EQ(failures.load(), 0);

        int previous = 0;
        for (int position : {1, 2}) {
            SCOPED_TRACE(position);
            BackUpRestoreSQLServer restore(run);
            ASSERT_TRUE(restore.RestoreSQLDataBase(QStringLiteral("NorvantaDB"),
                                                   folder + QStringLiteral("2014%1.bak").arg(m.month, 2, 10, QLatin1Char('0')),
                                                   position, position == 1 ? 1 : 5, Conn))
                << restore.ErrorMessage.toStdString();
            bool structure = false;
            server->container.RunOnDatabaseThread([&] { structure = SchemaCatalogue::instance().checkStructure(Conn.Db()).ok(); });
            EXPECT_TRUE(structure);
            EXPECT_EQ(server->Scalar(QStringLiteral(
                                         "SELECT count(*) FROM Cust_ledger l WHERE l.Trans_credits <> "
                                         "(SELECT ifnull(sum(Credits), 0) FROM Vouchers v WHERE v.Cust_id = l.Cust_id)"))
                          .toInt(),
                      0)
                << "the ledgers balance";
            const int vouchers = server->Scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt();
            EXPECT_GT(vouchers, previous);
            previous = vouchers;
        }
        // A session goes on being served after the restore.
        TMethodAdminClient client(*channels[0]);
        EXPECT_EQ(client.DCount(LP(QStringLiteral("Vouchers")), U(QString())), previous);
        channels.clear();
    }
}

// The container on its own: snapshots of small databases.
class BackupContainerTest : public ServerTestSupport::HomeTest {
protected:
    QString snapshot(const QString& name, int pageSize, int rows)
    {
        const QString file = homePath(name);
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
        db.execute(QStringLiteral("PRAGMA page_size = %1").arg(pageSize));
        SqliteTransaction tx(db);
        db.execute(QStringLiteral("CREATE TABLE t (x INTEGER, y TEXT)"));
        for (int i = 0; i < rows; ++i)
            db.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {i, QString(50, QLatin1Char('a' + i % 26))});
        tx.commit();
        db.close();
        return file;
    }
    BackupContainer::File::SetHeader header() const
    {
        BackupContainer::File::SetHeader h;
        h.DatabaseName = QStringLiteral("NorvantaDB");
        h.BackupStartDate = QDateTime(QDate(2014, 3, 10), QTime(9, 0));
        return h;
    }
    void expectRebuilds(BackupContainer::File& file, int position, const QString& snapshotFile)
    {
        const QString rebuilt = homePath(QStringLiteral("rebuilt.db"));
        file.rebuild(position, rebuilt);
        EXPECT_EQ(fileBytes(rebuilt), fileBytes(snapshotFile)) << "set " << position;
    }
};

TEST_F(BackupContainerTest, SetsStandAloneWhenThereIsNothingToBuildOn)
{
    const QString a = snapshot(QStringLiteral("a.db"), 4096, 200);
    const QString b = snapshot(QStringLiteral("b.db"), 8192, 220);
    const QString c = snapshot(QStringLiteral("c.db"), 4096, 230);
    // In the form new files take, and in the forms of earlier versions (pages
    // stored alone; runs with the whole database's SHA-256), which existing
    // files have and keep.
    for (const int form : {3, 2, 1}) {
    SCOPED_TRACE(form);
    BackupContainer::File file;
    const QString name = homePath(QStringLiteral("20140%1.bak").arg(form));
    file.create(name, form);
    file.close();
    file.open(name);
    EXPECT_EQ(file.formatVersion(), form);
    const struct { QString snapshot; BackupContainer::SetType asked; int type; int base; bool allPages; } cases[] = {
        {a, BackupContainer::SetType::Differential, 1, 0, true},  // no full set yet: stored as one
        {b, BackupContainer::SetType::Differential, 5, 0, true},  // another page size: stands alone
        {c, BackupContainer::SetType::Differential, 5, 1, false}, // on the full set
    };
    int position = 0;
    for (const auto& k : cases) {
        const TBackupSetInfo set = file.append(k.snapshot, k.asked, header());
        EXPECT_EQ(set.Position, ++position);
        EXPECT_EQ(set.BackupType, k.type);
        EXPECT_EQ(set.BasePosition, k.base);
        EXPECT_EQ(set.StoredPages == set.PageCount, k.allPages) << set.StoredPages << "/" << set.PageCount;
        EXPECT_EQ(set.Sha256, BackupContainer::SetHash(fileBytes(k.snapshot), set.PageSize, form));
    }
    expectRebuilds(file, 1, a);
    expectRebuilds(file, 2, b);
    expectRebuilds(file, 3, c);
    }
}

// A differential made from the pages a database wrote holds what a
// comparison of every page would; it is refused where the record cannot be
// right: a page not recorded that differs from the full set (among the pages
// checked at random), a page beyond the full set not recorded, another full
// set, a file of an earlier form.
TEST_F(BackupContainerTest, ASetFromTheWrittenPagesIsRefusedWhereTheRecordIsWrong)
{
    const QString a = snapshot(QStringLiteral("a.db"), 4096, 200);
    const QString c = snapshot(QStringLiteral("c.db"), 4096, 260);
    const QByteArray base = fileBytes(a);
    const QByteArray now = fileBytes(c);
    constexpr int PageSize = 4096;
    const qint64 baseCount = base.size() / PageSize;
    const qint64 count = now.size() / PageSize;
    ASSERT_GT(count, baseCount);
    std::vector<quint32> differing, same;
    for (qint64 p = 1; p <= count; ++p)
        (p > baseCount || now.mid((p - 1) * PageSize, PageSize) != base.mid((p - 1) * PageSize, PageSize) ? differing : same)
            .push_back(quint32(p));
    ASSERT_FALSE(same.empty());
    auto setOf = [&](const std::vector<quint32>& written, const std::vector<quint32>& samples, const TBackupSetInfo& full) {
        BackupContainer::File::WrittenSet w;
        w.basePosition = full.Position;
        w.baseHash = full.Sha256;
        w.pageSize = PageSize;
        w.pageCount = count;
        w.pages = written;
        for (quint32 p : written)
            w.bytes += now.mid((qint64(p) - 1) * PageSize, PageSize);
        w.samples = samples;
        for (quint32 p : samples)
            w.sampleBytes += now.mid((qint64(p) - 1) * PageSize, PageSize);
        return w;
    };
    const std::vector<quint32> someSame(same.begin(), same.begin() + std::min<size_t>(3, same.size()));
    std::vector<quint32> withoutOne = differing;  // a page of the full set's range missed
    withoutOne.erase(withoutOne.begin());
    std::vector<quint32> withoutLast = differing;  // a page beyond the full set missed
    withoutLast.pop_back();
    const struct { const char* what; std::vector<quint32> written; std::vector<quint32> samples; bool otherBase; int form; const char* refusal; } cases[] = {
        {"the pages written", differing, someSame, false, 3, nullptr},
        {"a page missed, checked", withoutOne, {differing.front()}, false, 3, "differs from the full set"},
        {"a page beyond the full set missed", withoutLast, someSame, false, 3, "beyond the full set"},
        {"another full set", differing, someSame, true, 3, "another full set"},
        {"a file of an earlier form", differing, someSame, false, 2, "earlier form"},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const QString name = homePath(QStringLiteral("written%1.bak").arg(++n));
        BackupContainer::File file;
        file.create(name, k.form);
        TBackupSetInfo full = file.append(a, BackupContainer::SetType::Full, header());
        if (k.otherBase)
            full.Sha256[0] = char(full.Sha256[0] ^ 1);
        QString why;
        const std::optional<TBackupSetInfo> set = file.appendWritten(setOf(k.written, k.samples, full), header(), &why);
        if (k.refusal) {
            EXPECT_FALSE(set);
            EXPECT_TRUE(why.contains(QLatin1String(k.refusal))) << why.toStdString();
            EXPECT_EQ(file.sets().size(), 1) << "nothing stored";
            continue;
        }
        ASSERT_TRUE(set) << why.toStdString();
        EXPECT_EQ(set->BackupType, 5);
        EXPECT_EQ(set->BasePosition, 1);
        EXPECT_EQ(set->StoredPages, qint64(differing.size()));
        EXPECT_EQ(set->Sha256, BackupContainer::SetHash(now, PageSize, 3));
        expectRebuilds(file, set->Position, c);
    }
}

TEST_F(BackupContainerTest, OnlyOurFilesOpen)
{
    const QString notes = homePath(QStringLiteral("notes.bak"));
    writeFile(notes, "some notes");
    const QString other = snapshot(QStringLiteral("other.db"), 4096, 3);
    const QString future = homePath(QStringLiteral("future.bak"));
    {
        BackupContainer::File file;
        file.create(future);
    }
    {
        SqliteConnection db;
        db.open(future, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        db.execute(QStringLiteral("PRAGMA user_version = 4"));
    }
    for (const QString& name : {notes, other, future}) {
        const QByteArray before = fileBytes(name);
        BackupContainer::File file;
        EXPECT_THROW(file.open(name), EBackupFormat) << name.toStdString();
        EXPECT_FALSE(BackupContainer::IsContainer(name));
        EXPECT_EQ(fileBytes(name), before);
    }
    BackupContainer::File file;
    EXPECT_THROW(file.open(homePath(QStringLiteral("missing.bak"))), EInOutError);
    EXPECT_THROW(file.create(notes), EInOutError) << "an existing file is never overwritten";
}

TEST(BackupCommandLine, ParsesTheBackupCommands)
{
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
    const QDate today = QDate::currentDate();
    const QString month = today.toString(QStringLiteral("yyyyMM"));
    const QString file = h + QStringLiteral("/BackUp/") + month + QStringLiteral(".bak");
    const QString pw = home.filePath(QStringLiteral("pw"));
    writeFile(pw, "Admin-Pass-1\n");
    ASSERT_EQ(RunServerBinary({QStringLiteral("--home"), h, QStringLiteral("--create-db"), QStringLiteral("Shop"),
                               QStringLiteral("--admin-password-file"), pw}).exitCode, 0);
    {
        SqliteConnection db;
        db.open(h + QStringLiteral("/Data/Shop.db"));
        db.execute(QStringLiteral("UPDATE Settings SET Setting_value = 'True' WHERE Setting_id = 3"));
    }
    for (int start = 1; start <= 2; ++start) {
        ServerProcess server;
        ASSERT_TRUE(server.Start({QStringLiteral("--home"), h, QStringLiteral("--headless"), QStringLiteral("--listen"),
                                  QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(FreePort()),
                                  QStringLiteral("--http-port"), QStringLiteral("0")}))
            << server.Stderr().toStdString();
        EXPECT_EQ(server.Stop(), 0);
        if (QDate::currentDate() != today)
            GTEST_SKIP() << "the date changed during the test";
        ASSERT_TRUE(QFileInfo(file).isFile()) << server.Stderr().toStdString();
        EXPECT_EQ(ListBackupSets(file).size(), 1) << "start " << start << ": one backup a day";
    }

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
    r = RunServerBinary({QStringLiteral("--home"), h, QStringLiteral("--restore"), file});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(RunServerBinary({QStringLiteral("--home"), h, QStringLiteral("--check-db")}).exitCode, 0);
}

TEST(BackupNames, MonthlyFileNames)
{
    const struct { const char* name; const char* ext; bool monthly; } cases[] = {
        {"201403.bak", "bak", true},   {"201403.zip", "zip", true},   {"201403.zip", "bak", false},
        {"201403.BAK", "bak", false},  {"20140.bak", "bak", false},   {"2014033.bak", "bak", false},
        {"2014a3.bak", "bak", false},  {".201403.bak", "bak", false}, {"201403.bak.tmp", "bak", false},
        {"201403.bakk", "bak", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMonthlyBackupName(QString::fromLatin1(c.name), QString::fromLatin1(c.ext)), c.monthly) << c.name;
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
    EXPECT_EQ(BackupFileNameOf(QStringLiteral("/b/"), QDate(2014, 3, 31)), QStringLiteral("/b/201403.bak"));
}

// A backup taken while four clients write is one consistent state: every
// voucher's amount is in its customer's ledger row, in both directions.
TEST_F(BackupTest, ABackupTakenWhileFourClientsWriteIsConsistent)
{
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 1; w <= 4; ++w) {
        writers.emplace_back([&, w] {
            try {
                SqliteConnection db;
                db.open(dbFile);
                db.execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id) VALUES (?, 2014, 3)"), {w});
                for (int i = 1; !stop.load(); ++i) {
                    SqliteTransaction tx(db);
                    db.execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id, Credits, Remarks) "
                                              "VALUES (0, ?, ?, ?, ?)"),
                               {w * 1000000 + i, w, i % 7 + 1, QString(90, QLatin1Char('r'))});
                    db.execute(QStringLiteral("UPDATE Cust_ledger SET Trans_credits = Trans_credits + ? "
                                              "WHERE Cust_id = ? AND Year_id = 2014 AND Month_id = 3"),
                               {i % 7 + 1, w});
                    tx.commit();
                    ++written;
                }
            } catch (const Exception&) {
                ++failures;
            }
        });
    }
    auto waitFor = [&](int count) { waitForWrites(written, failures, count); };
    waitFor(200);
    int last = 0;
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    const int afterFirst = written.load();
    waitFor(afterFirst + 400);
    setToday(2014, 3, 11);
    ASSERT_TRUE(backup(last)) << lastError.toStdString();
    stop = true;
    for (std::thread& t : writers)
        t.join();
    ASSERT_EQ(failures.load(), 0);

    const QString file = monthFile(2014, 3);
    int previous = -1;
    for (int position : {1, 2}) {
        SCOPED_TRACE(position);
        ASSERT_TRUE(restore(file, position)) << lastError.toStdString();
        EXPECT_TRUE(SchemaCatalogue::instance().checkStructure(Conn.Db()).ok());
        EXPECT_EQ(Conn.Db().scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        const SqlResult unbalanced = Conn.Db().query(QStringLiteral(
            "SELECT l.Cust_id, l.Trans_credits, (SELECT ifnull(sum(Credits), 0) FROM Vouchers v WHERE v.Cust_id = l.Cust_id) "
            "FROM Cust_ledger l WHERE l.Trans_credits <> (SELECT ifnull(sum(Credits), 0) FROM Vouchers v WHERE v.Cust_id = l.Cust_id)"));
        EXPECT_TRUE(unbalanced.isEmpty()) << unbalanced.rows.size() << " ledgers do not balance";
        const int vouchers = Conn.Db().scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt();
        EXPECT_GT(vouchers, previous) << "the later set holds more vouchers";
        previous = vouchers;
    }
}

} // namespace BackupTest
