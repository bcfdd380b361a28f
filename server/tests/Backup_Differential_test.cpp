// Differential sets: from the pages written since the full set where the
// record of them holds, else from every page compared.

#include "BackupTestSupport.h"

namespace BackupTest {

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

} // namespace BackupTest
