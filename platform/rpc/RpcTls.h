#pragma once
// TLS on the wire. The server has a certificate of its own (self-signed:
// nobody in an office runs a certificate authority), and a workstation knows
// the server by the SHA-256 of that certificate, its fingerprint: the first
// time it is shown to the user and recorded (as SSH does with a host key),
// or it is given in advance; afterwards a server with another certificate is
// refused. No certificate chain or host name is checked: the fingerprint is
// the whole trust.
//
// The transports of the server take a configuration from serverConfiguration
// (RpcTcpTransport::setTls, RpcHttpTransport::setTls); a client channel takes
// RpcConnectionParams::tls.

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

class QSslCertificate;
class QSslConfiguration;
class QSslKey;
class QSslSocket;

namespace RpcTls {

// The SHA-256 of the certificate's DER form (32 bytes).
QByteArray fingerprint(const QSslCertificate& certificate);
// "AB:CD:…:EF", as OpenSSL prints it ("openssl x509 -noout -fingerprint -sha256").
QString fingerprintText(const QByteArray& digest);
// Reads a fingerprint as a person may copy it: hex digits with or without
// colons, spaces or dashes, either case, after an optional "SHA256:" or
// "sha256 Fingerprint=". Nothing when it is not 32 bytes of hex.
std::optional<QByteArray> parseFingerprint(const QString& text);

// The server's side: TLS 1.2 or later with the certificate and key; no
// certificate is asked of the client.
QSslConfiguration serverConfiguration(const QSslCertificate& certificate, const QSslKey& key);
// A Qt client socket's side (the tests' own clients): TLS 1.2 or later; the
// peer's certificate is not checked by a chain.
QSslConfiguration clientConfiguration();

// The client channels (RpcBlockingSocket) make their handshake on OpenSSL
// directly, with the same versions: a server they already trust is checked
// inside the handshake, and a certificate with another fingerprint ends it
// with the TLS alert "bad certificate", so that the server hears that it was
// refused (and logs it) instead of seeing a connection that merely ends. A
// server not known yet is checked after the handshake: the caller shows the
// certificate to its user.

// The server's side of a failed handshake: watchHandshake (before the
// handshake) keeps the alert the client ends it with; handshakeFailure says
// why it failed, for the log: a client that refused this server's
// certificate, or the socket's own error.
void watchHandshake(QSslSocket& socket);
QString handshakeFailure(const QSslSocket& socket);
// The same from what a socket of ours kept: the fatal alert received (its
// number and name), if any, and OpenSSL's error.
QString handshakeFailure(const std::optional<std::pair<int, QString>>& alert, const QString& error);

// Whether TLS can be used here (Qt's TLS plugin and the OpenSSL it loads);
// when not, why.
bool available(QString* why = nullptr);

} // namespace RpcTls
