#pragma once
// Two keys with self-signed certificates for the TLS tests (made once with
// "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256"; no secret
// of anyone's): the server's, and another server's.

#include "RpcTls.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace RpcTlsFixtures {

inline const char* const ServerPem = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgV/B44QfZyjsDZXTi
+oZlL7N4764gpvUnGdlK3xSQYmWhRANCAASYuKNSM/8KJ9GDGMnPbwB23cDyAhqC
UE7iA7KgEoPSIuaiQpc8U2jdYXS14gXwR+2w1jy2vNw+m9cFYII3Vnf3
-----END PRIVATE KEY-----
-----BEGIN CERTIFICATE-----
MIIBmTCCAT+gAwIBAgIUXuyEgehcv9M4A7gOExl7EwxXHFYwCgYIKoZIzj0EAwIw
ITEfMB0GA1UEAwwWTm9ydmFudGEgdGVzdCBzZXJ2ZXIgYTAgFw0yNjEyMTIyMzM0
MjhaGA8yMTI2MTExODIzMzQyOFowITEfMB0GA1UEAwwWTm9ydmFudGEgdGVzdCBz
ZXJ2ZXIgYTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABJi4o1Iz/won0YMYyc9v
AHbdwPICGoJQTuIDsqASg9Ii5qJClzxTaN1hdLXiBfBH7bDWPLa83D6b1wVggjdW
d/ejUzBRMB0GA1UdDgQWBBSQJTDJuM7tpF0wA6wqSVissJS8xzAfBgNVHSMEGDAW
gBSQJTDJuM7tpF0wA6wqSVissJS8xzAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49
BAMCA0gAMEUCIArj5YVXFkmnNiEr2b/nOKqD0aJy6t78cInypGf0XVmjAiEAhsNU
h4RN8u7taKSiZTQo+t/g2ojrmAoVauhmQwWQgls=
-----END CERTIFICATE-----
)";

inline const char* const OtherServerPem = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg3WQStDdX0UE3uxF6
ZyD3AV54XJ8MSwLEwfyvIYdUFCChRANCAAS7x9XKEmyp3Cshp0TihGLC57kauSpx
9Ee5/cX+okxc252Bz2b/+/kvqllF79IuzvZOTRjVOZTHHfFOEyPfkrXk
-----END PRIVATE KEY-----
-----BEGIN CERTIFICATE-----
MIIBmTCCAT+gAwIBAgIUWnKbqykkB2V3qsg9SyfZC1z/dPswCgYIKoZIzj0EAwIw
ITEfMB0GA1UEAwwWTm9ydmFudGEgdGVzdCBzZXJ2ZXIgYjAgFw0yNjEyMTIyMzM0
MjhaGA8yMTI2MTExODIzMzQyOFowITEfMB0GA1UEAwwWTm9ydmFudGEgdGVzdCBz
ZXJ2ZXIgYjBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABLvH1coSbKncKyGnROKE
YsLnuRq5KnH0R7n9xf6iTFzbnYHPZv/7+S+qWUXv0i7O9k5NGNU5lMcd8U4TI9+S
teSjUzBRMB0GA1UdDgQWBBSIWSjQPhsmRjj+atEHBGXBz+bk4zAfBgNVHSMEGDAW
gBSIWSjQPhsmRjj+atEHBGXBz+bk4zAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49
BAMCA0gAMEUCIBaRVl5F9XqLBlq2Tygobg4wmVI9+jmDKA2lk32wlGTkAiEAmcVL
Hn5cFTXfiqH4+O1HxLGEVoFiI7AdsMY+IwwrkK8=
-----END CERTIFICATE-----
)";

inline QSslConfiguration Configuration(const char* pem)
{
    const QByteArray bytes(pem);
    return RpcTls::serverConfiguration(QSslCertificate(bytes, QSsl::Pem), QSslKey(bytes, QSsl::Ec, QSsl::Pem));
}

inline QByteArray Fingerprint(const char* pem)
{
    return RpcTls::fingerprint(QSslCertificate(QByteArray(pem), QSsl::Pem));
}

} // namespace RpcTlsFixtures
