/*
 * Narrows the permission bits on the server's files and reports which site settings are
 * overridden. The umask governs what the process creates later, while the chmod pass corrects what
 * is already on disk. RestrictServerFiles ignores the individual results, so one failed chmod is
 * logged and the remaining paths are still handled.
 */
#include "Server_Files.h"

#include "BackUp_RestoreSQLServer.h"
#include "IniFile.h"
#include "T11_Routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

void UseRestrictiveUmask()
{
    // The mask can only be read by setting it, hence two calls. Between them it is 0, so no other
    // thread may be creating files yet. Bits are only added: 022 becomes 027, and 077 stays 077.
    const mode_t previous = ::umask(0);
    ::umask(previous | S_IWGRP | S_IRWXO);
}

bool RestrictFileMode(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // chmod follows symbolic links, so a link is left alone rather than changing its target. A
    // failed lstat also counts as success.
    if (::lstat(name.constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return true;
    const mode_t mode = info.st_mode & 07777;
    // Only clears bits: 0664 becomes 0640, 0755 becomes 0750, and 0600 stays unchanged.
    const mode_t wanted = mode & ~mode_t(S_IWGRP | S_IRWXO);
    if (mode == wanted)
        return true;
    if (::chmod(name.constData(), wanted) != 0) {
        WriteLog(QStringLiteral("Cannot take the other users' rights from \"%1\": %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    WriteLog(QStringLiteral("\"%1\" was readable by other users (mode %2); it is now %3.")
                 .arg(path, QString::number(mode, 8), QString::number(wanted, 8)));
    return true;
}

void RestrictServerFiles(const QString& databaseFile, const QString& backupFolder)
{
    RestrictFileMode(LogFileName);
    if (!databaseFile.isEmpty()) {
        RestrictFileMode(QFileInfo(databaseFile).absolutePath());
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            RestrictFileMode(databaseFile + suffix);
    }
    if (!backupFolder.isEmpty() && QFileInfo(backupFolder).isDir()) {
        RestrictFileMode(backupFolder);
        const QDir dir(backupFolder);
        for (const QString& name : dir.entryList(QDir::Files | QDir::NoSymLinks))
            if (IsMonthlyBackupName(name, QStringLiteral("bak")) || IsMonthlyBackupName(name, QStringLiteral("zip")))
                RestrictFileMode(dir.filePath(name));
    }
}

QStringList OverriddenSiteSettings()
{
    QStringList lines;
    if (SiteIniFileName.isEmpty() || IniFileName.isEmpty())
        return lines;
    const IniFile site(SiteIniFileName);
    const IniFile own(IniFileName);
    // A key present in both files is listed even when the two values are equal.
    for (const QString& section : site.readSections())
        for (const QString& key : site.readSection(section))
            if (own.valueExists(section, key))
                lines << QStringLiteral("[%1] %2=%3 of %4 stands over %2=%5 of %6.")
                             .arg(section, key, own.readString(section, key), IniFileName, site.readString(section, key),
                                  SiteIniFileName);
    return lines;
}
