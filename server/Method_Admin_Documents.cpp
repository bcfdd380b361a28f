// TMethodAdmin: the document store. Uploaded files (scanned documents) are
// kept in the storage folder (setting 2) under names the server makes up, and
// handed back whole for viewing. Streams travel as base64 in the messages.
//
// The names of files to read come from callers, so each one is confined to
// the storage folder: a name that climbs out of it, is absolute or reaches
// outside through a link is refused, and nothing outside the folder is ever
// read, written or removed.

#include "Method_Admin.h"
#include "Method_Admin_Documents.h"

#include "Common_Types_Shared.h"
#include "Errors.h"
#include "Server_Wire.h"
#include "SqlGuard.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <QtEndian>

namespace Method_Admin_DocumentsImpl {

// The storage folder as set (absolute; relative to the home folder when
// the setting is relative); "" when the setting is empty.
QString StorageSetting(TMethodAdmin& self)
{
    const QString folder = self.Conn().ReadSetting(2, QString()).toString().trimmed();
    if (folder.isEmpty())
        return {};
    // An absolute setting passes through absoluteFilePath unchanged. cleanPath also drops a
    // trailing slash, so callers add their own separator before a file name.
    return QDir::cleanPath(QDir(AppPath).absoluteFilePath(folder));
}

// The name is joined on directly, so AppPath has to end with a separator.
QString FilesFolder()
{
    return AppPath + QStringLiteral("Files");
}

void MakeFolder(const QString& folder)
{
    // mkpath also makes missing parents and succeeds when the folder is already there, so calling
    // this on each check-in does no harm.
    if (!QDir().mkpath(folder))
        throw EInOutError(QStringLiteral("Cannot create the folder \"%1\".").arg(folder));
}

// The folder stored files are read from: the setting, or Files beside the
// program where check-ins put them while the setting is empty.
QString ReadFolder(TMethodAdmin& self)
{
    const QString folder = StorageSetting(self);
    return folder.isEmpty() ? FilesFolder() : folder;
}

// Shared body of both check-ins: writes the upload under a new name and returns that name. On an
// Exception it logs, sets ErrorMsg and returns an empty string, so callers tell failure by the
// empty name.
QString CheckIn(TMethodAdmin& self, const QByteArray& data, const TDBXCallback& callback, bool makeFilesFolder)
{
    // Declared outside the try so that the handler can tell whether a target path had been built
    // when the failure came.
    QString stored;
    try {
        const QString name = NewDocumentFileName();
        QString folder = StorageSetting(self);
        if (folder.isEmpty()) {
            // The folder is made before the setting is saved: if it cannot be created, the
            // exception leaves the setting empty and the next check-in tries again.
            MakeFolder(FilesFolder());
            self.Conn().SaveSetting(2, QStringLiteral("Storage path"), FilesFolder());
            folder = FilesFolder();
        }
        // Asked for by DocCheckIn_2 only. Files is then made even when the setting points to
        // another folder.
        if (makeFilesFolder)
            MakeFolder(FilesFolder());
        stored = folder + QLatin1Char('/') + name;
        QBuffer source;
        source.setData(data);
        source.open(QIODevice::ReadOnly);
        QString error;
        // A name is only handed out for a file that holds the whole upload.
        if (!CopyStreamToFile(source, stored, callback, &error))
            throw EInOutError(error);
        // The bare name is returned, not the path. ResolveStoredFile joins it to the storage
        // folder again when the file is previewed or deleted.
        return name;
    } catch (const Exception& e) {
        // Removes a partly written file, so a failed upload leaves nothing behind. A link at that
        // path is left alone, because CopyStreamToFile refuses to write through one and so the
        // upload did not create it.
        if (!stored.isEmpty() && !QFileInfo(stored).isSymLink())
            QFile::remove(stored);
        AppendLogLine(QStringLiteral("DocCheckIn:") + e.message());
        self.ErrorMsg = e.message();
        return {};
    }
}

// Step 4 of the previews: the stored file as a stream, recorded in FList.
// nullopt when the file is not there (logged; ErrorMsg unchanged).
std::optional<QByteArray> OpenStored(TMethodAdmin& self, int user, const QString& checkPath, int& index)
{
    // A refused name throws from here and ends up in the caller's ErrorMsg, while a file that is
    // merely missing comes back with exists false.
    const DocumentStore::TStoredFile file = DocumentStore::ResolveStoredFile(ReadFolder(self), checkPath);
    if (!file.exists) {
        AppendLogLine(QStringLiteral("DocCopyOutForPreview:File not found ") + checkPath);
        return std::nullopt;
    }
    QFile f(file.path);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open \"%1\": %2").arg(checkPath, f.errorString()));
    // Checked before readAll, so that an oversized file is never loaded into memory.
    if (f.size() > DocumentStore::MaxPreviewBytes)
        throw EInOutError(QStringLiteral("The stored file \"%1\" is %2 bytes long; at most %3 bytes can be sent.")
                              .arg(checkPath)
                              .arg(f.size())
                              .arg(DocumentStore::MaxPreviewBytes));
    QByteArray data = f.readAll();
    // readAll has no failure result of its own; a read that broke off shows only in the file's
    // error state.
    if (f.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read \"%1\": %2").arg(checkPath, f.errorString()));
    // Recorded only after the whole file has been read, so a failed preview adds no entry and
    // index keeps the -1 its caller set. The index is the entry's position, which stays good
    // because FreeFileList blanks entries instead of removing them.
    self.FList.append({0, user, file.path});
    index = int(self.FList.size()) - 1;
    return data;
}

// A preview's result: the stream, or null.
RpcResult PreviewResult(const std::optional<QByteArray>& data, int index)
{
    // An empty stored file still yields a stream of zero bytes; only nullopt becomes null, and
    // then index is -1.
    return RpcResult(data ? RpcValue::fromBytes(*data) : QJsonValue(), {index});
}

} // namespace Method_Admin_DocumentsImpl

// Copies Source from its current position to its end into FileName, replacing what was there.
// Returns false on failure, with the message in Error if the caller passed one. It does not remove
// a partial file; that is left to the caller, as CheckIn does.
bool CopyStreamToFile(QIODevice& Source, const QString& FileName, const TDBXCallback& Callback, QString* Error)
{
    // Returns false so that a failing path can log, report and leave in one statement. The prefix
    // goes to the log only and tells the two failing paths apart.
    const auto fail = [&](const QString& prefix, const QString& message) {
        AppendLogLine(prefix + message);
        if (Error)
            *Error = message;
        return false;
    };
    try {
        // Must come before the open, since Truncate would already empty the file the link points
        // to.
        if (QFileInfo(FileName).isSymLink())
            throw EInOutError(QStringLiteral("\"%1\" is a link; it is not written through.").arg(FileName));
        QFile file(FileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EInOutError(QStringLiteral("Cannot create \"%1\": %2").arg(FileName, file.errorString()));
        // Copies one block and returns its size; 0 at the end of the source stops the loop below.
        // A short write throws.
        auto copyBlock = [&]() -> qint64 {
            const QByteArray block = Source.read(DocumentStore::BlockSize);
            if (file.write(block) != block.size())
                throw EInOutError(QStringLiteral("Cannot write \"%1\": %2").arg(FileName, file.errorString()));
            return block.size();
        };
        // The first block is copied outside the loop, so the callback hears from the second block
        // on and gets the size of that block, not a running total. An upload of two full blocks
        // and a half reports a full block, the half and then 0. An empty upload reports nothing
        // and makes an empty file.
        qint64 written = copyBlock();
        while (written > 0) {
            written = copyBlock();
            if (Callback)
                Callback(QJsonValue(written));
        }
        // QFile buffers its writes, so a full disk may show only at this flush. The message is
        // built before close, which may reset the error text.
        if (!file.flush()) {
            const QString message = QStringLiteral("Cannot write \"%1\": %2").arg(FileName, file.errorString());
            file.close();
            return fail(QStringLiteral("CopyStreamToFile1:"), message);
        }
        file.close();
        return true;
    } catch (const Exception& e) {
        return fail(QStringLiteral("CopyStreamToFile2:"), e.message());
    }
}

QString NewDocumentFileName()
{
    // A random GUID, so names do not repeat in practice and CheckIn does not look for an existing
    // file first.
    return DocumentStore::FileNameOfGuid(QUuid::createUuid());
}

namespace DocumentStore {

// Gives 32 upper-case hex digits without dashes or extension, the form IsStoredName accepts. For
// example {00112233-4455-6677-8899-AABBCCDDEEFF} becomes 33221100554477668899AABBCCDDEEFF.
QString FileNameOfGuid(const QUuid& id)
{
    // The GUID as it lies in memory: its first three fields little-endian.
    QByteArray bytes(16, '\0');
    qToLittleEndian<quint32>(id.data1, bytes.data());
    qToLittleEndian<quint16>(id.data2, bytes.data() + 4);
    qToLittleEndian<quint16>(id.data3, bytes.data() + 6);
    // The last eight bytes are a plain byte array in the GUID, so they keep their order.
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = char(id.data4[i]);
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Tests the form only, not whether such a file exists. Both letter cases pass; a name with an
// extension, a folder or dashes does not.
bool IsStoredName(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return form.match(text).hasMatch();
}

// Turns a caller's name into a path inside folder. The text is checked first, then the place it
// really leads to on disk. Throws when the name is refused, and returns exists false when nothing
// is there.
TStoredFile ResolveStoredFile(const QString& folder, const QString& name)
{
    // This always throws, so the checks below need no return after calling it.
    const auto refuse = [&](const QString& why) {
        throw EInOutError(QStringLiteral("\"%1\" is refused: %2").arg(name, why));
    };
    QString n = name;
    // Backslashes become slashes first, so that the checks below see the same parts on every
    // platform.
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.trimmed().isEmpty())
        refuse(QStringLiteral("no file name."));
    // The colon test catches drive forms such as C:x, which is not an absolute path to Qt.
    if (n.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(n) || (n.size() >= 2 && n[1] == QLatin1Char(':')))
        refuse(QStringLiteral("a stored file is named relative to the storage folder."));
    // Only a whole part equal to ".." is refused, so "a..b" passes, while "a/../b" is refused
    // although it would stay inside. This has to run before cleanPath, which would fold such parts
    // away.
    for (const QString& part : n.split(QLatin1Char('/')))
        if (part.trimmed() == QLatin1String(".."))
            refuse(QStringLiteral("the name leads out of the storage folder."));
    TStoredFile file;
    file.path = QDir::cleanPath(folder + QLatin1Char('/') + n);
    const QFileInfo info(file.path);
    if (!info.exists())
        return file;  // missing, or a link to nothing
    // Both sides are resolved through links, so a link inside the folder is judged by its target,
    // and a storage folder that is itself a link still works.
    const QString target = info.canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps a sibling out: with the root /data/store, a target /data/store2/x does
    // not match. An empty root means that the folder itself does not exist.
    if (root.isEmpty() || !target.startsWith(root + QLatin1Char('/')))
        refuse(QStringLiteral("the name leads out of the storage folder."));
    if (!QFileInfo(target).isFile())
        refuse(QStringLiteral("it is not a stored file."));
    // file.path stays the path as named, not the resolved target, so removing it takes away a link
    // inside the folder and not the file behind it.
    file.exists = true;
    return file;
}

} // namespace DocumentStore

QString TMethodAdmin::DocCheckIn(int pUser_ID, const QString& pTableName, const QString& pFieldName,
                                 const QString& FCRI, const QByteArray& pFileData, const TDBXCallback& pCallBack,
                                 const QString& ProvName)
{
    Q_UNUSED(pUser_ID);
    Q_UNUSED(pTableName);
    Q_UNUSED(pFieldName);
    Q_UNUSED(FCRI);
    Q_UNUSED(ProvName);
    // Only the data and the callback matter here; the table, field and criteria are accepted but
    // no row is read or written.
    return Method_Admin_DocumentsImpl::CheckIn(*this, pFileData, pCallBack, false);
}

QString TMethodAdmin::DocCheckIn_2(int pUser_ID, const QString& pTableName, const QByteArray& pFileData,
                                   const TDBXCallback& pCallBack)
{
    Q_UNUSED(pUser_ID);
    // pTableName carries an access text here, not a table. On a mismatch nothing is stored.
    if (pTableName != DocumentStore::AccessText) {
        ErrorMsg = QStringLiteral("Incorrect Login");
        return {};
    }
    return Method_Admin_DocumentsImpl::CheckIn(*this, pFileData, pCallBack, true);
}

// Returns the stored file only if FCRI finds a row in pTableName. An empty CheckPath gives nullopt
// without a message; a missing row, a refused name or a failed read also sets ErrorMsg.
std::optional<QByteArray> TMethodAdmin::DocCopyOutForPreview(int pUser_ID, const QString& pTableName,
                                                             const QString& pFieldName, const QString& FCRI,
                                                             const QString& CheckPath, int& FIndex)
{
    Q_UNUSED(pFieldName);
    // Set first, so that each early return leaves an index that FreeFileList refuses.
    FIndex = -1;
    if (CheckPath.isEmpty())
        return std::nullopt;
    try {
        // The document's row only has to exist; the file is the one CheckPath names.
        bool found = false;
        // A query that fails is logged and then counts as no row, so the caller gets the "not
        // found" message below rather than the SQL error.
        try {
            SqliteStatement row = SqlGuard::prepareQuery(
                Conn().Db(), QStringLiteral("Select * From ") + pTableName + QStringLiteral("  where ") + FCRI,
                Conn().ClientPolicy());
            found = row.next();
        } catch (const Exception& e) {
            AppendLogLine(QStringLiteral("DocCopyOutForPreview:") + e.message());
        }
        if (!found) {
            ErrorMsg = QStringLiteral("The required document (@) not found in database!.");
            // Puts the criteria in place of the @: with ID=7 the text reads "The required document
            // (ID=7) not found in database!.". Only that one position is replaced, so an @ within
            // the criteria stays as it is.
            ErrorMsg.replace(ErrorMsg.indexOf(QLatin1Char('@')), 1, FCRI);
            return std::nullopt;
        }
        return Method_Admin_DocumentsImpl::OpenStored(*this, pUser_ID, CheckPath, FIndex);
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        AppendLogLine(QStringLiteral("DocCopyOutForPreview:") + e.message());
        return std::nullopt;
    }
}

// The same preview without the row check: CheckPath alone decides which file is read.
std::optional<QByteArray> TMethodAdmin::DocCopyOutForPreview_2(int pUser_ID, const QString& CheckPath, int& FIndex)
{
    FIndex = -1;
    if (CheckPath.isEmpty())
        return std::nullopt;
    try {
        return Method_Admin_DocumentsImpl::OpenStored(*this, pUser_ID, CheckPath, FIndex);
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        AppendLogLine(QStringLiteral("DocCopyOutForPreview:") + e.message());
        return std::nullopt;
    }
}

// Blanks the entry but keeps its place, so the indexes of other streams do not shift. Freeing the
// same index twice succeeds both times. With three entries, 0 to 2 are valid.
bool TMethodAdmin::FreeFileList(int Index)
{
    if (Index < 0 || Index >= FList.size()) {
        ErrorMsg = QStringLiteral("FreeFileList: %1 is not the index of a stream handed out (%2 so far).")
                       .arg(Index)
                       .arg(FList.size());
        return false;
    }
    FList[Index].FileN.clear();
    FList[Index].User_Id = -1;
    return true;
}

// Deletes the rows matching FCRI, then the stored files they named. The order matters: names are
// collected while the rows exist, and files go only once the rows are gone, so a failed delete
// leaves the files in place.
bool TMethodAdmin::DocDelete(int pUser_ID, const QString& pTableName, const QString& pFieldName, const QString& FCRI,
                             const QByteArray& pFileData, const TDBXCallback& pCallBack, const QString& ProvName)
{
    Q_UNUSED(pUser_ID);
    Q_UNUSED(pFieldName);
    Q_UNUSED(pFileData);
    Q_UNUSED(pCallBack);
    try {
        SqliteConnection& db = Conn().Db();
        // The rows to delete, and the stored files they name (a column whose
        // value has the form of a stored name).
        SqlResult rows;
        {
            // The inner scope ends this statement before the Delete runs on the same connection.
            SqliteStatement st = SqlGuard::prepareQuery(
                db, QStringLiteral(" Select * from ") + pTableName + QStringLiteral(" where ") + FCRI,
                Conn().ClientPolicy());
            rows = st.readAll();
        }
        struct Named {
            QString path;
            QString column;
            QString name;
        };
        QList<Named> files;
        const QString folder = Method_Admin_DocumentsImpl::ReadFolder(*this);
        for (const QVariantList& row : rows.rows)
            for (int c = 0; c < row.size(); ++c) {
                const QString value = row[c].toString().trimmed();
                if (row[c].isNull() || !DocumentStore::IsStoredName(value))
                    continue;
                // A refused name throws here, before the Delete, so neither rows nor files are
                // touched.
                const DocumentStore::TStoredFile file = DocumentStore::ResolveStoredFile(folder, value);
                if (file.exists)
                    files.append({file.path, rows.columns[c].originColumn, value});
            }

        // Exec reports failure by its result; throwing skips the refresh and the file removal
        // below.
        if (!Conn().Exec(QStringLiteral("Delete from ") + pTableName + QStringLiteral(" where ") + FCRI))
            throw EDatabaseError(Conn().ErrorMessage);
        Provs.Refresh(ProvName);

        // A file another row still names stays.
        for (const Named& f : files) {
            bool stillUsed = false;
            if (!f.column.isEmpty()) {
                // Runs after the Delete, so the deleted rows no longer count as users of the file.
                // It looks in the same column of the same table. The column name is quoted as an
                // identifier with inner quotes doubled, and the file name is bound as a value.
                SqliteStatement st = SqlGuard::prepareQuery(
                    db, QStringLiteral("Select 1 From ") + pTableName + QStringLiteral(" Where \"")
                            + QString(f.column).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                            + QStringLiteral("\" = ? Limit 1"),
                    Conn().ClientPolicy());
                st.bind(1, f.name);
                stillUsed = st.next();
            }
            // A file that cannot be removed is only logged: the rows are already gone, so the call
            // still returns true.
            if (!stillUsed && !QFile::remove(f.path))
                AppendLogLine(QStringLiteral("DocDelete: the stored file %1 could not be removed.").arg(f.path));
        }
        return true;
    } catch (const Exception& e) {
        AppendLogLine(QStringLiteral("DocDelete:") + e.message());
        ErrorMsg = e.message();
        return false;
    }
}

void RegisterMethodAdminDocuments(RpcDispatcher& d)
{
    using Method_Admin_DocumentsImpl::PreviewResult;
    RegisterMethodAdmin(d, QStringLiteral("DocCheckIn"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(7);
        TCallbackReports reports(a.at(5));
        const QString name = self.DocCheckIn(a.at(0).toInt(), ServerWire::Plain(a, 1), ServerWire::Plain(a, 2),
                                             ServerWire::Plain(a, 3), a.at(4).toBytes(), reports.Callback(),
                                             ServerWire::Plain(a, 6));
        QJsonArray out;
        // Has to follow the call, because the callback runs during the copy.
        reports.AppendTo(out);
        return RpcResult(name, out);
    });
    RegisterMethodAdmin(d, QStringLiteral("DocCheckIn_2"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(4);
        TCallbackReports reports(a.at(3));
        // The second argument is decoded from letter pairs here, while DocCheckIn takes its texts
        // plain.
        const QString name =
            self.DocCheckIn_2(a.at(0).toInt(), ServerWire::LP(a, 1), a.at(2).toBytes(), reports.Callback());
        QJsonArray out;
        reports.AppendTo(out);
        return RpcResult(name, out);
    });
    RegisterMethodAdmin(d, QStringLiteral("DocCopyOutForPreview"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(5);
        int index = -1;
        // The table, field and criteria are URL-encoded letter pairs, but the file path travels
        // plain.
        const auto data = self.DocCopyOutForPreview(a.at(0).toInt(), ServerWire::UrlLP(a, 1), ServerWire::UrlLP(a, 2),
                                                    ServerWire::UrlLP(a, 3), ServerWire::Plain(a, 4), index);
        return PreviewResult(data, index);
    });
    RegisterMethodAdmin(d, QStringLiteral("DocCopyOutForPreview_2"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(2);
        int index = -1;
        const auto data = self.DocCopyOutForPreview_2(a.at(0).toInt(), ServerWire::Plain(a, 1), index);
        return PreviewResult(data, index);
    });
    RegisterMethodAdmin(d, QStringLiteral("FreeFileList"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(1);
        return RpcResult(self.FreeFileList(a.at(0).toInt()));
    });
    // The stream and the callback of DocDelete are not used: null or anything.
    RegisterMethodAdmin(d, QStringLiteral("DocDelete"), [](TMethodAdmin& self, const RpcValues& a) {
        // All seven arguments must be present, although those at positions 4 and 5 are never
        // decoded.
        a.expectCount(7);
        return RpcResult(self.DocDelete(a.at(0).toInt(), ServerWire::UrlLP(a, 1), ServerWire::UrlLP(a, 2),
                                        ServerWire::UrlLP(a, 3), QByteArray(), TDBXCallback(),
                                        ServerWire::UrlLP(a, 6)));
    });
}
