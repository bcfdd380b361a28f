#include "Backup_Container.h"

#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace Backup_ContainerImpl {

// "NVBK": tells our backup files from any other database.
constexpr qint64 ApplicationId = 0x4E56424B;
constexpr int FormatVersion = 1;

// Pages are read from the snapshot in blocks of this many bytes at most.
constexpr qint64 ReadBlock = 1 << 20;

const char* const Schema[] = {
    "CREATE TABLE BackupSet ("
    " Position INTEGER PRIMARY KEY,"
    " BackupType INTEGER NOT NULL,"
    " BasePosition INTEGER,"
    " BackupName TEXT,"
    " DatabaseName TEXT NOT NULL,"
    " ServerName TEXT,"
    " BackupStartDate TEXT,"
    " BackupFinishDate TEXT,"
    " PageSize INTEGER NOT NULL,"
    " PageCount INTEGER NOT NULL,"
    " BackupSize INTEGER NOT NULL,"
    " StoredPages INTEGER NOT NULL,"
    " Sha256 BLOB NOT NULL) STRICT",
    "CREATE TABLE BackupPage ("
    " Position INTEGER NOT NULL,"
    " PageNo INTEGER NOT NULL,"
    " PageHash BLOB NOT NULL,"
    " Data BLOB NOT NULL,"
    " PRIMARY KEY (Position, PageNo)) STRICT",
};

const char* const SetColumns =
    "Position, BackupType, BasePosition, BackupName, DatabaseName, ServerName, BackupStartDate, "
    "BackupFinishDate, PageSize, PageCount, BackupSize, StoredPages, Sha256";

TBackupSetInfo setFromRow(const QVariantList& r)
{
    TBackupSetInfo s;
    s.Position = r.value(0).toInt();
    s.BackupType = r.value(1).toInt();
    s.BasePosition = r.value(2).isNull() ? 0 : r.value(2).toInt();
    s.BackupName = r.value(3).toString();
    s.DatabaseName = r.value(4).toString();
    s.ServerName = r.value(5).toString();
    s.BackupStartDate = r.value(6).toString();
    s.BackupFinishDate = r.value(7).toString();
    s.PageSize = r.value(8).toInt();
    s.PageCount = r.value(9).toLongLong();
    s.BackupSize = r.value(10).toLongLong();
    s.StoredPages = r.value(11).toLongLong();
    s.Sha256 = r.value(12).toByteArray();
    return s;
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

[[noreturn]] void damaged(const QString& file, int position, const QString& what)
{
    throw EBackupFormat(QStringLiteral("The backup set %1 of \"%2\" is damaged: %3").arg(position).arg(file, what));
}

// Reads the next page of a page source: a statement over BackupPage rows
// ordered by PageNo (PageNo, Data).
struct PageCursor {
    explicit PageCursor(SqliteConnection& db, int position)
        : st(db, QStringLiteral("SELECT PageNo, Data FROM BackupPage WHERE Position = ? ORDER BY PageNo"))
    {
        st.bindAll({position});
        advance();
    }
    void advance()
    {
        valid = st.next();
        if (valid) {
            pageNo = st.value(0).toLongLong();
            data = st.value(1).toByteArray();
        }
    }
    SqliteStatement st;
    bool valid = false;
    qint64 pageNo = 0;
    QByteArray data;
};

} // namespace Backup_ContainerImpl

namespace BackupContainer {

QString DateText(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

int SnapshotPageSize(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = f.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return 0;
    const int raw = (quint8(header[16]) << 8) | quint8(header[17]);
    const int pageSize = raw == 1 ? 65536 : raw;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return 0;
    if (f.size() == 0 || f.size() % pageSize != 0)
        return 0;
    return pageSize;
}

bool IsContainer(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    try {
        File file;
        file.open(fileName);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

File::File() = default;

File::~File()
{
    close();
}

void File::close()
{
    if (m_db)
        m_db->close();
    m_db.reset();
}

QString File::fileName() const
{
    return m_db ? m_db->fileName() : QString();
}

void File::open(const QString& fileName)
{
    close();
    if (!QFileInfo(fileName).isFile())
        throw EInOutError(QStringLiteral("The backup file \"%1\" does not exist.").arg(fileName));
    auto db = std::make_unique<SqliteConnection>();
    try {
        // Keep: a foreign database of that name must not be converted to our journal mode.
        db->open(fileName, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
    } catch (const SqliteError& e) {
        if (e.primaryCode() == 26) // SQLITE_NOTADB
            throw EBackupFormat(QStringLiteral("\"%1\" is not a backup file.").arg(fileName));
        throw;
    }
    m_db = std::move(db);
    try {
        checkFormat();
    } catch (...) {
        close();
        throw;
    }
}

void File::checkFormat()
{
    const QString name = m_db->fileName();
    if (m_db->scalar(QStringLiteral("PRAGMA application_id")).toLongLong() != Backup_ContainerImpl::ApplicationId)
        throw EBackupFormat(QStringLiteral("\"%1\" is not a backup file.").arg(name));
    const qint64 version = m_db->scalar(QStringLiteral("PRAGMA user_version")).toLongLong();
    if (version != Backup_ContainerImpl::FormatVersion)
        throw EBackupFormat(QStringLiteral("The backup file \"%1\" has the format %2, which this program cannot read.")
                                .arg(name)
                                .arg(version));
    try {
        m_db->query(QStringLiteral("SELECT %1 FROM BackupSet LIMIT 0").arg(QLatin1String(Backup_ContainerImpl::SetColumns)));
        m_db->query(QStringLiteral("SELECT Position, PageNo, PageHash, Data FROM BackupPage LIMIT 0"));
    } catch (const EDatabaseError& e) {
        throw EBackupFormat(QStringLiteral("The backup file \"%1\" is damaged: %2").arg(name, e.message()));
    }
}

void File::create(const QString& fileName)
{
    close();
    if (QFileInfo::exists(fileName))
        throw EInOutError(QStringLiteral("The file \"%1\" exists already.").arg(fileName));
    auto db = std::make_unique<SqliteConnection>();
    db->open(fileName, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
    SqliteTransaction tx(*db);
    db->execute(QStringLiteral("PRAGMA application_id = %1").arg(Backup_ContainerImpl::ApplicationId));
    db->execute(QStringLiteral("PRAGMA user_version = %1").arg(Backup_ContainerImpl::FormatVersion));
    for (const char* sql : Backup_ContainerImpl::Schema)
        db->execute(QString::fromLatin1(sql));
    tx.commit();
    m_db = std::move(db);
}

QList<TBackupSetInfo> File::sets()
{
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    QList<TBackupSetInfo> result;
    const SqlResult rows = m_db->query(
        QStringLiteral("SELECT %1 FROM BackupSet ORDER BY Position").arg(QLatin1String(Backup_ContainerImpl::SetColumns)));
    for (const QVariantList& r : rows.rows)
        result << Backup_ContainerImpl::setFromRow(r);
    return result;
}

TBackupSetInfo File::set(int position)
{
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    const SqlResult rows = m_db->query(QStringLiteral("SELECT %1 FROM BackupSet WHERE Position = ?")
                                           .arg(QLatin1String(Backup_ContainerImpl::SetColumns)),
                                       {position});
    if (rows.isEmpty())
        throw EBackupFormat(QStringLiteral("The backup file \"%1\" holds no set %2.").arg(m_db->fileName()).arg(position));
    return Backup_ContainerImpl::setFromRow(rows.rows.first());
}

QString File::databaseName()
{
    const QList<TBackupSetInfo> all = sets();
    return all.isEmpty() ? QString() : all.first().DatabaseName;
}

TBackupSetInfo File::append(const QString& snapshotFile, SetType type, const SetHeader& header, int compressionLevel)
{
    using namespace Backup_ContainerImpl;
    if (!m_db)
        throw EBackupFormat(QStringLiteral("No backup file is open."));
    const int pageSize = SnapshotPageSize(snapshotFile);
    if (pageSize == 0)
        throw EBackupFormat(QStringLiteral("The snapshot \"%1\" is not a database file.").arg(snapshotFile));
    QFile in(snapshotFile);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the snapshot \"%1\": %2").arg(snapshotFile, in.errorString()));
    const qint64 pageCount = in.size() / pageSize;

    SqliteTransaction tx(*m_db);
    TBackupSetInfo info;
    info.Position = m_db->scalar(QStringLiteral("SELECT ifnull(max(Position), 0) + 1 FROM BackupSet")).toInt();
    info.BackupType = int(type);
    info.DatabaseName = header.DatabaseName;
    info.BackupName = header.BackupName;
    info.ServerName = header.ServerName;
    info.BackupStartDate = DateText(header.BackupStartDate);
    info.PageSize = pageSize;
    info.PageCount = pageCount;
    info.BackupSize = in.size();

    // The pages of the base set, by their hashes; a page equal to its base
    // page is not stored again.
    std::vector<QByteArray> baseHashes;
    if (type == SetType::Differential) {
        const SqlResult base = m_db->query(QStringLiteral("SELECT Position, PageSize FROM BackupSet "
                                                          "WHERE BackupType = 1 ORDER BY Position DESC LIMIT 1"));
        if (base.isEmpty()) {
            info.BackupType = int(SetType::Full);
        } else if (base.rows.first().value(1).toInt() == pageSize) {
            info.BasePosition = base.rows.first().value(0).toInt();
            SqliteStatement st(*m_db, QStringLiteral("SELECT PageNo, PageHash FROM BackupPage WHERE Position = ?"));
            st.bindAll({info.BasePosition});
            while (st.next()) {
                const qint64 no = st.value(0).toLongLong();
                if (no < 1 || no > pageCount)
                    continue;
                if (baseHashes.size() < size_t(no))
                    baseHashes.resize(size_t(no));
                baseHashes[size_t(no - 1)] = st.value(1).toByteArray();
            }
        }
        // else: a page size that changed since the full set; the set stands alone.
    }

    SqliteStatement insert(*m_db, QStringLiteral("INSERT INTO BackupPage (Position, PageNo, PageHash, Data) VALUES (?, ?, ?, ?)"));
    QCryptographicHash whole(QCryptographicHash::Sha256);
    qint64 pageNo = 0;
    while (pageNo < pageCount) {
        const qint64 pagesInBlock = qMin<qint64>(ReadBlock / pageSize, pageCount - pageNo);
        const QByteArray block = in.read(pagesInBlock * pageSize);
        if (block.size() != pagesInBlock * pageSize)
            throw EInOutError(QStringLiteral("Cannot read the snapshot \"%1\": %2").arg(snapshotFile, in.errorString()));
        whole.addData(block);
        for (qint64 i = 0; i < pagesInBlock; ++i) {
            ++pageNo;
            const QByteArray page = QByteArray::fromRawData(block.constData() + i * pageSize, pageSize);
            const QByteArray hash = sha256(page);
            if (size_t(pageNo) <= baseHashes.size() && baseHashes[size_t(pageNo - 1)] == hash)
                continue;
            insert.bindAll({info.Position, pageNo, hash, qCompress(page, compressionLevel)});
            insert.execute();
            ++info.StoredPages;
        }
    }
    info.Sha256 = whole.result();
    info.BackupFinishDate = DateText(header.BackupFinishDate.isValid() ? header.BackupFinishDate : header.BackupStartDate);
    m_db->execute(QStringLiteral("INSERT INTO BackupSet (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(QLatin1String(SetColumns)),
                  {info.Position, info.BackupType, info.BasePosition ? QVariant(info.BasePosition) : QVariant(),
                   info.BackupName, info.DatabaseName, info.ServerName, info.BackupStartDate, info.BackupFinishDate,
                   info.PageSize, info.PageCount, info.BackupSize, info.StoredPages, info.Sha256});
    tx.commit();
    return info;
}

void File::rebuild(int position, const QString& targetFile)
{
    using namespace Backup_ContainerImpl;
    const TBackupSetInfo info = set(position);
    const QString file = m_db->fileName();
    if (info.PageSize < 512 || info.PageCount < 1 || info.BackupSize != info.PageCount * info.PageSize)
        damaged(file, position, QStringLiteral("its page size or count is not valid"));
    std::optional<TBackupSetInfo> base;
    if (info.BasePosition) {
        if (info.BasePosition >= position)
            damaged(file, position, QStringLiteral("it names a later set as its base"));
        base = set(info.BasePosition);
        if (base->PageSize != info.PageSize)
            damaged(file, position, QStringLiteral("its base set has another page size"));
    }

    QFile out(targetFile);
    if (out.exists() && !out.remove())
        throw EInOutError(QStringLiteral("Cannot replace the file \"%1\": %2").arg(targetFile, out.errorString()));
    if (!out.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(targetFile, out.errorString()));
    try {
        QCryptographicHash whole(QCryptographicHash::Sha256);
        PageCursor own(*m_db, position);
        std::optional<PageCursor> inBase;
        if (base)
            inBase.emplace(*m_db, base->Position);
        for (qint64 pageNo = 1; pageNo <= info.PageCount; ++pageNo) {
            while (own.valid && own.pageNo < pageNo)
                own.advance();
            if (inBase)
                while (inBase->valid && inBase->pageNo < pageNo)
                    inBase->advance();
            QByteArray compressed;
            if (own.valid && own.pageNo == pageNo)
                compressed = own.data;
            else if (inBase && inBase->valid && inBase->pageNo == pageNo)
                compressed = inBase->data;
            else
                damaged(file, position, QStringLiteral("page %1 is missing").arg(pageNo));
            const QByteArray page = qUncompress(compressed);
            if (page.size() != info.PageSize)
                damaged(file, position, QStringLiteral("page %1 cannot be read").arg(pageNo));
            whole.addData(page);
            if (out.write(page) != page.size())
                throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(targetFile, out.errorString()));
        }
        if (!out.flush())
            throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(targetFile, out.errorString()));
        if (whole.result() != info.Sha256)
            damaged(file, position, QStringLiteral("its SHA-256 does not match"));
        out.close();
    } catch (...) {
        out.close();
        QFile::remove(targetFile);
        throw;
    }
}

} // namespace BackupContainer
