#include "PasswordHash.h"

#include "T11_LetterPairs.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace PasswordHashImpl {

constexpr int Iterations = 100000;
constexpr int SaltBytes = 16;
constexpr int KeyBytes = 32;
const QString Scheme = QStringLiteral("pbkdf2-sha256");

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, KeyBytes);
}

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString& stored, Parsed& out)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != Scheme)
        return false;
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    if (!ok || out.iterations < 1 || out.iterations > 10000000)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != KeyBytes)
        return false;
    out.salt = salt.decoded;
    out.key = key.decoded;
    return true;
}

} // namespace PasswordHashImpl

namespace PasswordHash {

QString hash(const QString& password)
{
    QByteArray salt(PasswordHashImpl::SaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / int(sizeof(quint32)));
    const QByteArray key = PasswordHashImpl::derive(password, salt, PasswordHashImpl::Iterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(PasswordHashImpl::Scheme)
        .arg(PasswordHashImpl::Iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool verify(const QString& password, const QString& stored)
{
    PasswordHashImpl::Parsed p;
    if (!PasswordHashImpl::parse(stored, p))
        return false;
    const QByteArray key = PasswordHashImpl::derive(password, p.salt, p.iterations);
    // Compare every byte, so the time taken does not tell how much matched.
    unsigned char diff = 0;
    for (int i = 0; i < key.size(); ++i)
        diff |= static_cast<unsigned char>(key[i] ^ p.key[i]);
    return diff == 0;
}

bool isHash(const QString& stored)
{
    PasswordHashImpl::Parsed p;
    return PasswordHashImpl::parse(stored, p);
}

const QString Placeholder = QStringLiteral("**********");

QString PlaceholderLP()
{
    return EncodeLetterPairs(Placeholder.toUtf8());
}

std::optional<QString> StoredValueFor(const QString& passwordLP)
{
    if (passwordLP == PlaceholderLP())
        return std::nullopt;
    const QByteArray bytes = DecodeLetterPairs(passwordLP);
    return hash(QString::fromUtf8(bytes));
}

} // namespace PasswordHash
