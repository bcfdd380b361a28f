/*
 * Makes and checks the keys that let a user log in again without a password check. Issue packs
 * version, user id, time and random bytes, appends a MAC that also covers the stored password
 * hash, and returns the whole as text; Check unpacks the same layout and computes the MAC again.
 * Both get the secret from Secret, which keeps it in memory by file name under KeysMutex and reads
 * or makes the file when it has none. No list of issued keys is kept, so a key is judged by its
 * own bytes, the secret and the hash passed in.
 */
#include "User_Security_Token.h"

#include "T11_Routines.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QtEndian>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserSecurityTokenImpl {

constexpr char Version = 1;
constexpr int SecretBytes = 32;
constexpr int NonceBytes = 16;
constexpr int MacBytes = 32;
// version, user id, issue time, nonce; then the MAC.
constexpr int SignedBytes = 1 + 4 + 8 + NonceBytes;
// 29 signed bytes and 32 of MAC make 61, which is 82 characters of base64url without padding.
constexpr int TokenBytes = SignedBytes + MacBytes;

QMutex KeysMutex;
// Callers must hold KeysMutex. The file name is the key, so after a change of AppPath the other
// folder's secret is looked up, not the one kept before.
QHash<QString, QByteArray>& Keys()
{
    static QHash<QString, QByteArray> keys;
    return keys;
}

// The secret of the file as it stands: nullopt when it is missing or not a secret.
std::optional<QByteArray> ReadSecret(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than a secret is asked for, so that a longer file is seen as wrong (33 bytes
    // read) and not cut to its first 32.
    const QByteArray bytes = f.read(SecretBytes + 1);
    if (bytes.size() != SecretBytes)
        return std::nullopt;
    // Readable by others (copied in by hand): made the owner's alone.
    const QByteArray path = QFile::encodeName(file);
    struct stat st{};
    if (::stat(path.constData(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(path.constData(), 0600) != 0)
        WriteLog(QStringLiteral("The login keys' secret \"%1\" is readable by others and could not be made 0600: %2")
                     .arg(file, QString::fromLocal8Bit(strerror(errno))));
    return bytes;
}

// A new secret written aside with mode 0600 from the start and renamed into
// place, so that no half-written file is ever read; empty when it cannot be.
QByteArray MakeSecret(const QString& file)
{
    QByteArray secret(SecretBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()), SecretBytes / 4);
    const QByteArray path = QFile::encodeName(file);
    const QByteArray aside = path + ".new";
    ::unlink(aside.constData());
    const int fd = ::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The umask can take bits from the mode given to open, so fchmod sets it exactly. fsync comes
    // before the rename, so that the final name does not point to unsaved contents after a crash.
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 && ::write(fd, secret.constData(), size_t(SecretBytes)) == SecretBytes
              && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    ok = ok && ::rename(aside.constData(), path.constData()) == 0;
    if (!ok) {
        ::unlink(aside.constData());
        // Said once: every login tries again.
        static QSet<QString> told;
        if (told.contains(file))
            return {};
        told.insert(file);
        WriteLog(QStringLiteral("The login keys' secret \"%1\" could not be written (%2): every login checks its password.")
                     .arg(file, QString::fromLocal8Bit(strerror(ok ? errno : error))));
        return {};
    }
    return secret;
}

// This server's secret, read or made at first need; empty when neither can be.
QByteArray Secret()
{
    const QString file = UserSecurityToken::KeyFile();
    const QMutexLocker lock(&KeysMutex);
    auto kept = Keys().constFind(file);
    if (kept != Keys().constEnd())
        return *kept;
    // Still under the lock: two first logins at once would otherwise each make a secret, and the
    // keys signed with the replaced one would be void.
    std::optional<QByteArray> secret = ReadSecret(file);
    if (!secret)
        secret = MakeSecret(file);
    // One that could not be made is tried again at the next login.
    if (!secret->isEmpty())
        Keys().insert(file, *secret);
    return *secret;
}

// The hash goes in as a 32-byte digest and is not part of the key, so Check must be given the
// user's current one.
QByteArray Mac(const QByteArray& secret, const QByteArray& signedPart, const QString& storedHash)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, secret);
    mac.addData(signedPart);
    mac.addData(QCryptographicHash::hash(storedHash.toUtf8(), QCryptographicHash::Sha256));
    return mac.result();
}

} // namespace UserSecurityTokenImpl

namespace UserSecurityToken {

QString KeyFile()
{
    return AppPath + QStringLiteral("NorvantaSvr.loginkeys");
}

QString Issue(int userId, const QString& storedHash, qint64 nowMs)
{
    using namespace UserSecurityTokenImpl;
    const QByteArray secret = Secret();
    if (secret.isEmpty() || userId <= 0)
        return {};
    QByteArray token(SignedBytes, Qt::Uninitialized);
    char* p = token.data();
    *p++ = Version;
    // Offsets after the version byte: id at 0, time at 4, random bytes at 12. Check reads the same
    // places, so a changed layout needs a new Version.
    qToBigEndian<quint32>(quint32(userId), p);
    qToBigEndian<qint64>(nowMs, p + 4);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(p + 12), NonceBytes / 4);
    // The MAC is computed over the 29 bytes before it is appended to them.
    token += Mac(secret, token, storedHash);
    return QString::fromLatin1(token.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

Verdict Check(const QString& tokenText, int userId, const QString& storedHash, qint64 nowMs)
{
    using namespace UserSecurityTokenImpl;
    // Text over 122 characters is turned away before any decoding.
    if (tokenText.size() > 2 * TokenBytes)
        return Verdict::Malformed;
    const auto decoded = QByteArray::fromBase64Encoding(tokenText.toLatin1(), QByteArray::Base64UrlEncoding
                                                                                  | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != TokenBytes || decoded.decoded.at(0) != Version)
        return Verdict::Malformed;
    const QByteArray& token = *decoded;
    const char* p = token.constData() + 1;
    if (qFromBigEndian<quint32>(p) != quint32(userId) || userId <= 0)
        return Verdict::OtherUser;
    const qint64 issued = qFromBigEndian<qint64>(p + 4);
    if (issued > nowMs + ClockSlackMs || nowMs - issued > LifetimeMs)
        return Verdict::Expired;
    const QByteArray secret = Secret();
    if (secret.isEmpty())
        return Verdict::Void;
    const QByteArray mac = Mac(secret, token.left(SignedBytes), storedHash);
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    return CRYPTO_memcmp(mac.constData(), token.constData() + SignedBytes, size_t(MacBytes)) == 0 ? Verdict::Valid
                                                                                                 : Verdict::Void;
}

// Clears the secrets of all files, but not the record of failures already logged.
void ForgetKeys()
{
    const QMutexLocker lock(&UserSecurityTokenImpl::KeysMutex);
    UserSecurityTokenImpl::Keys().clear();
}

} // namespace UserSecurityToken
