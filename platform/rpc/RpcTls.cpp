/*
 * Builds the TLS settings for both ends of a connection, turns certificates into fingerprints and
 * back from typed text, and words the reason a server-side handshake failed. The failure text
 * depends on order: watchHandshake has to be attached before the handshake starts, because it
 * stores the client's fatal alert on the socket as a dynamic property, and handshakeFailure later
 * reads that property from the same socket. Without a stored alert the reason is taken from the
 * socket's error string alone. The remaining functions keep no state between calls.
 */
#include "RpcTls.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QVariant>

namespace RpcTls {

QByteArray fingerprint(const QSslCertificate& certificate)
{
    // A null certificate gives an empty array, which can't equal anything parseFingerprint
    // returns, since that is 32 bytes or nothing.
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
    // The prefix goes before the separators: its pattern needs the space in "sha256 Fingerprint=",
    // which the next removal would take away. "sha256 Fingerprint=ab:cd..." becomes "ab:cd..."
    // here and "abcd..." below.
    t.remove(prefix);
    static const QRegularExpression separators(QStringLiteral("[\\s:\\-]"));
    t.remove(separators);
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    // Checked before decoding because fromHex skips characters that are not hex, so a mistyped
    // digit would otherwise give a shorter digest instead of a refusal.
    if (!hex.match(t).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(t.toLatin1());
}

QSslConfiguration serverConfiguration(const QSslCertificate& certificate, const QSslKey& key)
{
    // A copy of the process's default configuration: what is set there carries over, and the
    // changes below reach no other socket.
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

namespace {

// What a socket keeps of its handshake (dynamic properties: the socket lives on and is
// deleted with them).
constexpr const char* AlertProperty = "norvantaAlertReceived";

bool refusesCertificate(QSsl::AlertType type)
{
    switch (type) {
    case QSsl::AlertType::BadCertificate:
    case QSsl::AlertType::UnsupportedCertificate:
    case QSsl::AlertType::CertificateRevoked:
    case QSsl::AlertType::CertificateExpired:
    case QSsl::AlertType::CertificateUnknown:
    // A client that checks chains typically sends this one for a self-signed certificate, as it
    // finds no issuer it knows.
    case QSsl::AlertType::UnknownCa:
        return true;
    default:
        return false;
    }
}

} // namespace

void watchHandshake(QSslSocket& socket)
{
    QSslSocket* s = &socket;
    QObject::connect(s, &QSslSocket::alertReceived, s, [s](QSsl::AlertLevel level, QSsl::AlertType type, const QString& description) {
        // Warnings and alerts after encryption began say nothing about a failed handshake, so they
        // are not kept.
        if (level == QSsl::AlertLevel::Fatal && !s->isEncrypted())
            s->setProperty(AlertProperty, QVariantList{int(type), description});
    }, Qt::DirectConnection);
}

QString handshakeFailure(const QSslSocket& socket)
{
    const QVariantList alert = socket.property(AlertProperty).toList();
    std::optional<std::pair<int, QString>> received;
    // An unset property reads as an empty list, so `received` stays empty when no alert came.
    if (alert.size() == 2)
        received = std::pair<int, QString>(alert[0].toInt(), alert[1].toString());
    return handshakeFailure(received, socket.errorString());
}

QString handshakeFailure(const std::optional<std::pair<int, QString>>& alert, const QString& error)
{
    // The alert is looked at before the error text, as it is the client's own statement of why it
    // stopped.
    if (alert && refusesCertificate(QSsl::AlertType(alert->first)))
        return QStringLiteral("the TLS handshake failed: the client refused this server's certificate (TLS alert \"%1\"). "
                              "A workstation that trusts another certificate (this server's from before its key was "
                              "made anew, or another server's) connects only once it is given the fingerprint this "
                              "server logs at its start")
            .arg(alert->second);
    if (alert)
        return QStringLiteral("the TLS handshake failed: the client ended it (TLS alert \"%1\")").arg(alert->second);
    // What OpenSSL says of the client's first bytes tells a client that speaks an older TLS from one that
    // speaks none at all.
    if (error.contains(QLatin1String("unsupported protocol"), Qt::CaseInsensitive)
        || error.contains(QLatin1String("version too low"), Qt::CaseInsensitive))
        return QStringLiteral("the TLS handshake failed: the client's TLS version is too old (this server accepts TLS 1.2 "
                              "and later): %1").arg(error);
    // A plain frame starts with its length, for example 00 00 00 2A for 42 bytes, where TLS
    // expects a record type and version. The match is on wording only, hence the question mark in
    // the message.
    if (error.contains(QLatin1String("wrong version number"), Qt::CaseInsensitive)
        || error.contains(QLatin1String("http request"), Qt::CaseInsensitive)
        || error.contains(QLatin1String("packet length too long"), Qt::CaseInsensitive)
        || error.contains(QLatin1String("record layer failure"), Qt::CaseInsensitive))
        return QStringLiteral("the TLS handshake failed (a client set for plain connections?): %1").arg(error);
    return QStringLiteral("the TLS handshake failed: %1").arg(error);
}

bool available(QString* why)
{
    if (QSslSocket::supportsSsl())
        return true;
    // `why` is written only on failure; on success the caller's string keeps its content.
    if (why)
        *why = QStringLiteral("TLS is not available: Qt's TLS plugin could not load OpenSSL (libssl3) (%1)")
                   .arg(QSslSocket::activeBackend().isEmpty() ? QStringLiteral("no TLS backend")
                                                              : QSslSocket::activeBackend());
    return false;
}

} // namespace RpcTls
