// The backup file on its own.

#include "BackupTestSupport.h"

namespace BackupTest {

// The container on its own: snapshots of small databases.
class BackupContainerTest : public ServerTestSupport::HomeTest {
protected:
    // The contents depend on the page size and the row count alone: row i holds i and fifty copies
    // of the letter 'a' + i % 26, so row 27 has 'b' like row 1. Snapshots of one page size
    // therefore share their leading rows, which gives a differential unchanged pages to leave out.
    QString snapshot(const QString& name, int pageSize, int rows)
    {
        const QString file = homePath(name);
        SqliteConnection db;
        // A rollback journal leaves the whole database in one file after the commit, and SQLite
        // cannot change the page size of a database in WAL mode.
        db.open(file, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
        // This must come before the table is created and outside the transaction, since SQLite
        // fixes the page size when it writes the first page.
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
    // The comparison is byte for byte, so pages that hold the same rows in another layout would
    // fail. The target name is the same on each call, so later calls rebuild over the file an
    // earlier one left.
    void expectRebuilds(BackupContainer::File& file, int position, const QString& snapshotFile)
    {
        const QString rebuilt = homePath(QStringLiteral("rebuilt.db"));
        file.rebuild(position, rebuilt);
        EXPECT_EQ(fileBytes(rebuilt), fileBytes(snapshotFile)) << "set " << position;
    }
};

// The three sets are appended in an order that matters: the first has no full set before it, the
// second has one of another page size, and the third has one it can use.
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
    // Closing and opening again makes the form come from the file, not from what the object
    // remembers of create().
    file.close();
    file.open(name);
    EXPECT_EQ(file.formatVersion(), form);
    // Type 1 is a full set and 5 a differential; base 0 means the set needs no other. The third
    // set is based on position 1 and not on the nearer position 2, whose pages are 8192 bytes.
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
        // The form is passed in because what the set's hash covers depends on it.
        EXPECT_EQ(set.Sha256, BackupContainer::SetHash(fileBytes(k.snapshot), set.PageSize, form));
    }
    // Rebuilding waits until all three sets are stored, so it also shows that a later append
    // leaves the earlier sets whole.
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
    // Without a page past the end of the full set, the case that leaves out the last page would
    // test nothing.
    ASSERT_GT(count, baseCount);
    // Page p begins at byte (p - 1) * 4096, so page 3 begins at 8192. Pages past the full set
    // count as differing without being compared, and both lists come out in ascending order.
    std::vector<quint32> differing, same;
    for (qint64 p = 1; p <= count; ++p)
        (p > baseCount || now.mid((p - 1) * PageSize, PageSize) != base.mid((p - 1) * PageSize, PageSize) ? differing : same)
            .push_back(quint32(p));
    ASSERT_FALSE(same.empty());
    // Builds the record as a backup would hand it over, with page contents taken from the newer
    // snapshot. The bytes follow the order of the page numbers: the page at index 2 of the list
    // lies at byte 8192 of the buffer.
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
    // The front of the list is page 1: its header holds the database's page count, which differs
    // between the two snapshots.
    std::vector<quint32> withoutOne = differing;  // a page of the full set's range missed
    withoutOne.erase(withoutOne.begin());
    std::vector<quint32> withoutLast = differing;  // a page beyond the full set missed
    withoutLast.pop_back();
    // The page left out in the second case is also its one sample, so the refusal does not depend
    // on chance.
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
        // One bit is flipped in the local copy after the append, so the stored full set stays
        // right and just the hash handed in disagrees with it.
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
        // The sampled pages serve as a check and are not stored, so the count is that of the
        // differing pages alone.
        EXPECT_EQ(set->StoredPages, qint64(differing.size()));
        EXPECT_EQ(set->Sha256, BackupContainer::SetHash(now, PageSize, 3));
        expectRebuilds(file, set->Position, c);
    }
}

TEST_F(BackupContainerTest, OnlyOurFilesOpen)
{
    // Three files to refuse: plain text, a SQLite database that is no container, and a container
    // whose user_version is one past form 3.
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
        // The bytes are taken before the attempt, since refusing a file must not alter it either.
        const QByteArray before = fileBytes(name);
        BackupContainer::File file;
        EXPECT_THROW(file.open(name), EBackupFormat) << name.toStdString();
        EXPECT_FALSE(BackupContainer::IsContainer(name));
        EXPECT_EQ(fileBytes(name), before);
    }
    BackupContainer::File file;
    // A missing file raises another exception than a file of the wrong kind, so callers can tell
    // the two apart.
    EXPECT_THROW(file.open(homePath(QStringLiteral("missing.bak"))), EInOutError);
    EXPECT_THROW(file.create(notes), EInOutError) << "an existing file is never overwritten";
}

} // namespace BackupTest
