#pragma once
// Where and how the server serves, beside its ports (Setting_Port.h): keys of
// the ini's section [Port]
//
//   Listen   the address to listen on; missing or empty: every IPv4 and IPv6
//            address. "127.0.0.1" serves this computer only. The command
//            line's --listen wins for that run.
//   TLS      1 (the default): both transports are encrypted (TCP with TLS,
//            HTTP as HTTPS); 0: plain connections, for a workstation whose
//            ini asks for them too.
//
// and the server's key and certificate: NorvantaSvr.pem in the home folder
// (mode 0600; the private key and the certificate in PEM), made on the first
// start that needs it, in one piece (written aside and renamed into place):
// a P-256 key and a self-signed certificate. Workstations trust it by its
// SHA-256 fingerprint, which the server logs at every start and
// `NorvantaSvr --show-fingerprint` prints ("openssl x509 -noout -fingerprint
// -sha256 -in NorvantaSvr.pem" gives the same); so it is made once and never
// renewed. An office may put its own key and certificate there instead.

#include <QByteArray>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>

struct TServerNetwork {
    QHostAddress Address = QHostAddress(QHostAddress::Any);
    bool TLS = true;
};

// Reads Listen and TLS of section [Port]; throws EConvertError naming the key
// for a value that is not an address, or not 0 or 1.
TServerNetwork ReadServerNetwork();
// "127.0.0.1", "::1", "0.0.0.0" (IPv4 only), "::" (IPv6 only), "" or "*"
// (every address); throws EConvertError naming `source` otherwise.
QHostAddress ParseListenAddress(const QString& text, const QString& source);

struct TServerCertificate {
    QString File;
    QByteArray Fingerprint;  // SHA-256 of the certificate
    bool Made = false;       // made by this call
    QSslConfiguration Configuration;  // for the transports
};

// The key and certificate of the home folder (AppPath), made when the file
// does not exist. A file readable by others than its owner is made 0600.
// Throws EInOutError with the file and the reason when it cannot be read or
// written, or its key and certificate do not belong together.
TServerCertificate EnsureServerCertificate();
