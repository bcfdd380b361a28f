// The ways a backup set is written (see BackUp_RestoreSQLServer.h): a full
// set into a new backup file or appended to one, and a differential from the
// pages the database recorded as written, from every page compared as it is
// read, or from every page compared in memory or through a snapshot; with the
// reads of the database they stand on. None of them asks anything: the
// questions are backup()'s.

#include "BackUp_RestoreSQLServer.h"

#include "Backup_Compared.h"
#include "Backup_WrittenPages.h"
#include "SqliteBackup.h"
#include "SqliteConnection.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <future>
#include <memory>
#include <optional>

namespace BackUp_RestoreSQLServerImpl {

// Brings the whole WAL into the database file, so that the file holds what a
// read transaction begun now sees. False when readers of older states keep
// part of the log from it for longer than a moment.
bool checkpointWholeLog(sqlite3* db)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        int inLog = -1, copied = -1;
        const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &inLog, &copied);
        if (rc == SQLITE_OK && inLog == copied)
            return true;  // also -1 and -1: no WAL
        if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
            return false;
        QThread::msleep(5);
    }
    return false;
}

// Changes whenever another connection commits. Read before the checkpoint
// and again inside the read transaction that follows it: where they differ,
// a commit came between, so the log holds pages of that transaction's state
// that the file does not.
qint64 dataVersion(SqliteConnection& db)
{
    return db.scalar(QStringLiteral("PRAGMA main.data_version")).toLongLong();
}

} // namespace BackUp_RestoreSQLServerImpl

WrittenPages::Record BackUpRestoreSQLServer::takeSnapshot(Tx11AdoConnection& DBConn, const QString& snapshotFile)
{
    WrittenPages::Record mark;
    RunOnDatabase(m_run, [&] {
        if (!DBConn.Connected())
            DBConn.Open();
        // The WAL into the file first: its pages are then not recorded as
        // written after the mark when a later checkpoint puts them there.
        BackUp_RestoreSQLServerImpl::checkpointWholeLog(DBConn.Db().handle());
        SqliteConnection target;
        target.open(snapshotFile, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
        // A work file, read once and removed: waiting for the disk buys nothing.
        target.execute(QStringLiteral("PRAGMA synchronous = OFF"));
        // One step: the whole copy reads one consistent state of the database,
        // whatever other connections write meanwhile.
        SqliteBackup::copy(DBConn.Db(), target, -1);
        // Nothing is written on this thread between the copy and the mark.
        mark = WrittenPages::Mark(DBConn.Db().handle());
        target.close();
    });
    return mark;
}

BackUpRestoreSQLServer::Comparison BackUpRestoreSQLServer::readForDifferential(
    Tx11AdoConnection& DBConn, const std::optional<TBackupSetInfo>& full, const WrittenPages::Base& base, bool written,
    const BackupContainer::File::Fingerprints* fingerprints,
    const std::function<void(BackUp_RestoreSQLServerImpl::PageStream&)>& store)
{
    using namespace BackUp_RestoreSQLServerImpl;
    Comparison out;
    RunOnDatabase(m_run, [&] {
        if (!DBConn.Connected())
            DBConn.Open();
        SqliteConnection& db = DBConn.Db();
        // With the whole log in the file and one read transaction held, the
        // file's pages are that transaction's state: no checkpoint writes into
        // the file under a reader, and nothing is written on this thread.
        const qint64 version = dataVersion(db);
        bool inFile = checkpointWholeLog(db.handle()) && full;
        ReadTransaction tx(db);
        const qint64 pageCount = db.scalar(QStringLiteral("PRAGMA main.page_count")).toLongLong();
        inFile = inFile && dataVersion(db) == version;
        const int pageSize = int(db.scalar(QStringLiteral("PRAGMA main.page_size")).toLongLong());
        out.mark = WrittenPages::Mark(db.handle());
        const WrittenPages::Record& mark = out.mark;
        if (!written) {
            out.why = QStringLiteral("the backup file is of an earlier form");
        } else if (!mark.trusted) {
            out.why = mark.why;
        } else if (!(mark.base == base)) {
            out.why = QStringLiteral("the record of written pages starts from another set than the file's latest full set");
        } else if (!inFile) {
            out.why = QStringLiteral("readers kept part of the WAL from the database file");
        } else if (qint64(mark.pages.size()) > pageCount / 4) {
            out.why = QStringLiteral("more than a quarter of the pages were written");
        } else {
            BackupContainer::File::WrittenSet set;
            set.basePosition = full->Position;
            set.baseHash = full->Sha256;
            set.pageSize = pageSize;
            set.pageCount = pageCount;
            // Page 1 always: a full set's copy of it may differ from the
            // file's in the header (the journal's mark, the change counter)
            // without the page being written.
            set.pages = mark.pages;
            if (set.pages.empty() || set.pages.front() != 1)
                set.pages.insert(set.pages.begin(), 1);
            std::vector<quint32> inside;
            for (quint32 p : set.pages)
                if (p <= pageCount)
                    inside.push_back(p);
            set.samples = samplePages(set.pages, std::min(pageCount, full->PageCount));
            set.bytes = QByteArray(qsizetype(inside.size()) * set.pageSize, Qt::Uninitialized);
            set.sampleBytes = QByteArray(qsizetype(set.samples.size()) * set.pageSize, Qt::Uninitialized);
            if (WrittenPages::ReadPages(db.handle(), inside, set.pageSize, set.bytes.data())
                && WrittenPages::ReadPages(db.handle(), set.samples, set.pageSize, set.sampleBytes.data()))
                out.written = std::move(set);
            else
                out.why = QStringLiteral("the written pages could not be read from the database file");
        }
        if (!out.written && store && fingerprints && inFile && fingerprints->pageSize() == pageSize) {
            // Every page compared with the full set as it is read from the
            // file, and stored by another thread while the next are read:
            // only those that differ are kept, and a database of few changes
            // costs a read of its file and no more.
            PageStream stream(pageSize, pageCount);
            std::future<void> storing = std::async(std::launch::async, [&] {
                try {
                    store(stream);
                } catch (...) {
                    stream.stop();
                    throw;
                }
                stream.stop();
            });
            try {
                streamPages(db.handle(), *fingerprints, stream);
            } catch (...) {
                stream.close();
                storing.wait();
                throw;
            }
            // Handed on to the caller, which holds the mark by then.
            try {
                storing.get();
            } catch (...) {
                out.failed = std::current_exception();
            }
            out.compared = true;
        } else if (!out.written) {
            // Every page, as this read transaction sees them, compared with the
            // full set in memory.
            sqlite3_int64 size = 0;
            unsigned char* data = sqlite3_serialize(db.handle(), "main", &size, 0);
            if (data) {
                // Read in place; freed with the last reference.
                out.whole = std::shared_ptr<const QByteArray>(
                    new QByteArray(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size))),
                    [data](const QByteArray* b) {
                        delete b;
                        sqlite3_free(data);
                    });
            }
        }
        tx.end();
    });
    return out;
}


std::optional<TBackupSetInfo> BackUpRestoreSQLServer::fullSetFromDatabaseFile(
    Tx11AdoConnection& DBConn, BackupContainer::File& file, BackupContainer::File::SetHeader& header,
    std::optional<WrittenPages::Record>& mark)
{
    using namespace BackUp_RestoreSQLServerImpl;
    std::optional<TBackupSetInfo> set;
    std::exception_ptr failed;
    RunOnDatabase(m_run, [&] {
        if (!DBConn.Connected())
            DBConn.Open();
        SqliteConnection& db = DBConn.Db();
        // With the whole log in the file and one read transaction held, the
        // file's pages are that transaction's state (as for a differential
        // that compares every page).
        const qint64 version = dataVersion(db);
        if (!checkpointWholeLog(db.handle()))
            return;
        ReadTransaction tx(db);
        const qint64 pageCount = db.scalar(QStringLiteral("PRAGMA main.page_count")).toLongLong();
        if (dataVersion(db) != version) {
            tx.end();
            return;  // a commit came between: the snapshot then
        }
        const int pageSize = int(db.scalar(QStringLiteral("PRAGMA main.page_size")).toLongLong());
        mark = WrittenPages::Mark(db.handle());
        sqlite3* handle = db.handle();
        const auto read = [&](qint64 first, int count, char* out) {
            if (!WrittenPages::ReadPageRange(handle, quint32(first), count, pageSize, out))
                return false;
            if (first + count > pageCount)
                header.BackupFinishDate = GetSQLServerDate();   // read by the set as it is stored
            return true;
        };
        // The backup file is this thread's for the while.
        file.bindToCurrentThread();
        try {
            set = file.append(pageSize, pageCount, read, BackupContainer::SetType::Full, header);
        } catch (...) {
            failed = std::current_exception();
        }
        tx.end();
    });
    file.bindToCurrentThread();
    if (failed)
        std::rethrow_exception(failed);
    return set;
}

TBackupSetInfo BackUpRestoreSQLServer::fullSet(Tx11AdoConnection& DBConn, const QString& fileName, bool create,
                                               const std::function<QString()>& snapshotFile,
                                               BackupContainer::File::SetHeader& header,
                                               std::optional<WrittenPages::Record>& mark)
{
    BackupContainer::File file;
    if (create)
        file.create(fileName);
    else
        file.open(fileName);
    if (std::optional<TBackupSetInfo> set = fullSetFromDatabaseFile(DBConn, file, header, mark))
        return *set;
    mark = takeSnapshot(DBConn, snapshotFile());
    header.BackupFinishDate = GetSQLServerDate();
    return file.append(snapshotFile(), BackupContainer::SetType::Full, header);
}

std::function<void(BackUp_RestoreSQLServerImpl::PageStream&)> BackUpRestoreSQLServer::comparedStore(
    BackupContainer::File& file, const TBackupSetInfo& full, BackupContainer::File::SetHeader& header,
    std::optional<TBackupSetInfo>& compared, QString& whyNot)
{
    using BackUp_RestoreSQLServerImpl::PageStream;
    return [&file, full, &header, &compared, &whyNot](PageStream& stream) {
        file.bindToCurrentThread();
        compared = file.appendCompared(
            full.Position, full.Sha256, stream.pageSize(), stream.pageCount(),
            [&](BackupContainer::File::ComparedBlock& block) {
                if (!stream.next(block))
                    return false;
                if (block.end)
                    header.BackupFinishDate = GetSQLServerDate();   // read by the set as it is stored
                return true;
            },
            header, &whyNot);
    };
}

std::optional<TBackupSetInfo> BackUpRestoreSQLServer::recordedSet(BackupContainer::File& file, const Comparison& read,
                                                                  const BackupContainer::File::SetHeader& header,
                                                                  QString& whyNot)
{
    if (!read.written)
        return std::nullopt;
    return file.appendWritten(*read.written, header, &whyNot);
}

TBackupSetInfo BackUpRestoreSQLServer::wholeDifferential(Tx11AdoConnection& DBConn, BackupContainer::File& file,
                                                         const std::optional<TBackupSetInfo>& full,
                                                         const WrittenPages::Base& base, Comparison& read,
                                                         const std::function<QString()>& snapshotFile,
                                                         BackupContainer::File::SetHeader& header,
                                                         std::optional<WrittenPages::Record>& mark)
{
    if (read.written || !read.whole) {
        // Read again, all of it, at a new mark.
        WrittenPages::Continue(*mark, mark->base, mark->pages, mark->trusted);
        mark.reset();
        read = readForDifferential(DBConn, full, base, false, nullptr, {});
        mark = read.mark;
        header.BackupFinishDate = GetSQLServerDate();
    }
    if (read.whole)
        return file.append(*read.whole, BackupContainer::SetType::Differential, header);
    WrittenPages::Continue(*mark, mark->base, mark->pages, mark->trusted);
    mark = takeSnapshot(DBConn, snapshotFile());
    header.BackupFinishDate = GetSQLServerDate();
    return file.append(snapshotFile(), BackupContainer::SetType::Differential, header);
}

TBackupSetInfo BackUpRestoreSQLServer::differentialSet(Tx11AdoConnection& DBConn, const QString& fileName,
                                                       const std::function<QString()>& snapshotFile,
                                                       BackupContainer::File::SetHeader& header,
                                                       std::optional<WrittenPages::Record>& mark)
{
    BackupContainer::File file;
    file.open(fileName);
    const std::optional<TBackupSetInfo> full = file.latestFullSet();
    const WrittenPages::Base base{QFileInfo(fileName).absoluteFilePath(), full ? full->Position : 0,
                                  full ? full->Sha256 : QByteArray()};
    const bool fromPages = file.formatVersion() >= 3;
    std::optional<BackupContainer::File::Fingerprints> fingerprints;
    if (full && fromPages)
        fingerprints = file.fingerprints(*full);
    // Where every page is compared, the set is stored on a thread of its own
    // as the database thread reads them.
    std::optional<TBackupSetInfo> compared;
    QString whyNot;
    const auto store = full ? comparedStore(file, *full, header, compared, whyNot)
                            : std::function<void(BackUp_RestoreSQLServerImpl::PageStream&)>();
    Comparison read;
    try {
        read = readForDifferential(DBConn, full, base, fromPages, fingerprints ? &*fingerprints : nullptr, store);
    } catch (...) {
        file.bindToCurrentThread();
        throw;
    }
    file.bindToCurrentThread();
    mark = read.mark;
    if (read.failed)
        std::rethrow_exception(read.failed);
    if (!read.compared) {
        header.BackupFinishDate = GetSQLServerDate();
        whyNot = read.why;
    }
    if (compared) {
        EveryPageCompared = read.why;
        WriteLog(QStringLiteral("Backup: every page is compared with the full set: %1.").arg(read.why));
        return *compared;
    }
    if (std::optional<TBackupSetInfo> set = recordedSet(file, read, header, whyNot)) {
        WriteLog(QStringLiteral("Backup: the differential read the %1 pages written since set %2.")
                     .arg(read.written->pages.size())
                     .arg(full->Position));
        return *set;
    }
    EveryPageCompared = whyNot;
    WriteLog(QStringLiteral("Backup: every page is compared with the full set: %1.").arg(whyNot));
    return wholeDifferential(DBConn, file, full, base, read, snapshotFile, header, mark);
}
