#pragma once
// What the backup file's two halves share: its forms, the size of a run and
// of a page's fingerprint, and the hashes a set is checked by. The sets are
// written in Backup_Container.cpp and rebuilt in Backup_Container_Rebuild.cpp.

#include "Backup_Container.h"

#include <QtEndian>

#include <openssl/evp.h>
#include <xxhash.h>

#include <cstring>

namespace Backup_ContainerImpl {

// 1: every page compressed alone with zlib, with its SHA-256 (BackupPage).
// 2: runs of consecutive pages compressed together with zstd, with a 128-bit
//    XXH3 of each page (BackupRun). A file keeps the form it was made in.
constexpr int SinglePagesVersion = 1;
constexpr int PageRunsVersion = 2;
// 3: as 2, but a set's Sha256 is that of its pages' XXH3s (pageDigest), not of
//    the whole database file: a differential made from the pages the database
//    wrote reads those pages only, and still carries a hash of the whole.
constexpr int PageDigestVersion = 3;
constexpr int FormatVersion = PageDigestVersion;

// A run holds at most this many bytes of pages: large enough for the compressor
// to find the repeats between pages, small enough to keep memory low.
constexpr qint64 RunBytes = 1 << 20;
constexpr int RunHashSize = 16;

// Pages are read from the snapshot in blocks of this many bytes at most.
constexpr qint64 ReadBlock = 1 << 20;

// SHA-256 from the system's crypto library, which uses the processor's SHA
// instructions where there are any.
class Sha256 {
public:
    Sha256()
        : m_ctx(EVP_MD_CTX_new())
    {
        if (!m_ctx || EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1)
            throw Exception(QStringLiteral("SHA-256 is not available."));
    }
    ~Sha256() { EVP_MD_CTX_free(m_ctx); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* data, qint64 size) { EVP_DigestUpdate(m_ctx, data, size_t(size)); }
    void add(const QByteArray& data) { add(data.constData(), data.size()); }
    QByteArray result()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_ctx, digest, &length);
        return QByteArray(reinterpret_cast<const char*>(digest), int(length));
    }
    static QByteArray of(const char* data, qint64 size)
    {
        Sha256 h;
        h.add(data, size);
        return h.result();
    }

private:
    EVP_MD_CTX* m_ctx;
};

// The fingerprint of a page in a run: tells a changed page from its base page.
// Every restored byte is still checked against the set's SHA-256.
inline void runHash(const char* page, qint64 size, char* out)
{
    const XXH128_hash_t h = XXH3_128bits(page, size_t(size));
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, h);
    std::memcpy(out, c.digest, RunHashSize);
}

// The hash of a set of format 3: SHA-256 of the page size, the page count and
// the XXH3 of every page in page order (hashes: pageCount * RunHashSize bytes).
inline QByteArray pageDigest(qint64 pageSize, qint64 pageCount, const QByteArray& hashes)
{
    char head[16];
    std::memcpy(head, "NVPD", 4);
    qToBigEndian(quint32(pageSize), head + 4);
    qToBigEndian(quint64(pageCount), head + 8);
    Sha256 h;
    h.add(head, sizeof head);
    h.add(hashes);
    return h.result();
}

[[noreturn]] inline void damaged(const QString& file, int position, const QString& what)
{
    throw EBackupFormat(QStringLiteral("The backup set %1 of \"%2\" is damaged: %3").arg(position).arg(file, what));
}

} // namespace Backup_ContainerImpl
