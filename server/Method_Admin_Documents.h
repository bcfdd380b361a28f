#pragma once
// The routines of the document store (Method_Admin_Documents.cpp): copying an
// upload into a file, the names of stored files, and keeping every name a
// caller gives inside the storage folder.

#include "Server_Callback.h"

#include <QString>

class QIODevice;
class QUuid;

// Copies Source, from its current position, into the file FileName (created,
// or replaced when it exists) in blocks of 16384 bytes. Callback receives the
// size of every block after the first, ending with 0 for the empty read at
// the end. A link at FileName is refused rather than followed. Nothing is
// raised: a failure is logged ("CopyStreamToFile1:" when closing the file,
// "CopyStreamToFile2:" otherwise), its text put in *Error, and False returned.
bool CopyStreamToFile(QIODevice& Source, const QString& FileName, const TDBXCallback& Callback,
                      QString* Error = nullptr);

// A new name for a stored file: the 16 bytes of a new GUID in memory order
// (its first three fields lowest byte first) as 32 upper-case hexadecimal
// digits. Stored files have no extension.
QString NewDocumentFileName();

namespace DocumentStore {

// The block size of CopyStreamToFile.
constexpr int BlockSize = 16384;
// The largest stored file a preview hands out: its base64 form must fit in
// one message of the wire (64 MiB).
constexpr qint64 MaxPreviewBytes = 47 * 1024 * 1024;
// The text a caller of DocCheckIn_2 must give (letter pairs on the wire).
inline const QString AccessText = QStringLiteral("NvDocStore;Access2012");

// The stored name of a GUID (NewDocumentFileName takes a new one).
QString FileNameOfGuid(const QUuid& id);

// Whether a text has the form of a stored name (32 hexadecimal digits).
bool IsStoredName(const QString& text);

struct TStoredFile {
    QString path;        // the file's path in the folder
    bool exists = false; // a regular file is there
};
// The file a caller's name stands for inside the folder. Refused with
// EInOutError: an empty name, an absolute path (also "C:…" and "\…"), a ".."
// step, and a name whose file (through links) lies outside the folder or is
// not a regular file. "\" counts as a folder separator, as it did for the
// workstations that stored the names.
TStoredFile ResolveStoredFile(const QString& folder, const QString& name);

} // namespace DocumentStore
