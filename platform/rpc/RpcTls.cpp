#include "RpcTls.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace RpcTls {

QByteArray fingerprint(const QSslCertificate& certificate)
{
    return certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
}

QString fingerprintText(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

std::optional<QByteArray> parseFingerprint(const QString& text)
{
    QString t = text.trimmed();
    static const QRegularExpression prefix(QStringLiteral("^(sha-?256(\\s+fingerprint)?\\s*[:=]?)\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    t.remove(prefix);
    static const QRegularExpression separators(QStringLiteral("[\\s:\\-]"));
    t.remove(separators);
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hex.match(t).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(t.toLatin1());
}

QSslConfiguration serverConfiguration(const QSslCertificate& certificate, const QSslKey& key)
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(certificate);
    c.setPrivateKey(key);
    c.setProtocol(QSsl::TlsV1_2OrLater);
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    return c;
}

QSslConfiguration clientConfiguration()
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setProtocol(QSsl::TlsV1_2OrLater);
    // The certificate is self-signed; the channel compares its fingerprint.
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    return c;
}

bool available(QString* why)
{
    if (QSslSocket::supportsSsl())
        return true;
    if (why)
        *why = QStringLiteral("TLS is not available: Qt's TLS plugin could not load OpenSSL (libssl3) (%1)")
                   .arg(QSslSocket::activeBackend().isEmpty() ? QStringLiteral("no TLS backend")
                                                              : QSslSocket::activeBackend());
    return false;
}

} // namespace RpcTls
