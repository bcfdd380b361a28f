/*
 * Reads the listen address and the TLS switch from the ini, and supplies the key and certificate
 * for encrypted connections. EnsureServerCertificate makes a pair with OpenSSL and writes it to
 * disk if the file is absent, or else reads the file and tightens its mode. Both ways meet in
 * checkPair, and the same PEM bytes are then parsed by Qt for the transports. Bad ini values throw
 * EConvertError, and trouble with the pair throws EInOutError.
 */
#include "Server_Network.h"

#include "Errors.h"
#include "RpcTls.h"
#include "T11_Routines.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSysInfo>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Server_NetworkImpl {

const QString FileName = QStringLiteral("NorvantaSvr.pem");

// The free function is part of the type, so the owners below need no stored function pointer, and
// OpenSSL objects are released even when an exception leaves the function.
template <auto Free>
struct Freer {
    template <class T>
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;
using Number = std::unique_ptr<BIGNUM, Freer<BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION_free>>;

// Takes the oldest entry of the thread's OpenSSL error queue as the reason, then empties the queue
// so that leftovers are not reported for a later failure. With an empty queue the text ends in
// "failed".
[[noreturn]] void failed(const QString& what)
{
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    throw EInOutError(QStringLiteral("%1: %2").arg(what, code ? QString::fromLatin1(text) : QStringLiteral("failed")));
}

// Tests for exactly 1, because some OpenSSL calls report failure with 0 and others with a negative
// number. X509_sign returns the signature's length on success, so it cannot go through here.
void check(int ok, const char* what)
{
    if (ok != 1)
        failed(QStringLiteral("The server's certificate could not be made (%1)").arg(QLatin1String(what)));
}

void addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject, as it signs itself. X509_add_ext stores a copy,
    // so the extension made below is still freed by its owner.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension)
        failed(QStringLiteral("The server's certificate could not be made (extension %1)").arg(QLatin1String(value)));
    check(X509_add_ext(certificate, extension.get(), -1), "add extension");
}

// A P-256 key and a certificate of it, signed by itself, for 30 years; in PEM,
// the key first.
QByteArray makeKeyAndCertificate()
{
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        failed(QStringLiteral("The server's key could not be made"));
    Certificate certificate(X509_new());
    if (!certificate)
        failed(QStringLiteral("The server's certificate could not be made"));
    check(X509_set_version(certificate.get(), 2), "version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial), "serial number");
    serial[0] &= 0x7f;  // positive
    Number number(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get())))
        failed(QStringLiteral("The server's certificate could not be made (serial number)"));
    // Starting a day in the past lets a workstation whose clock is a few hours slow accept a new
    // certificate. The end is 30 * 365 = 10950 days from now, leap days not counted.
    if (!X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 3600)
        || !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 30 * 365, 0, nullptr))
        failed(QStringLiteral("The server's certificate could not be made (validity)"));
    check(X509_set_pubkey(certificate.get(), key.get()), "public key");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // Keeps the common name within X.509's limit of 64 characters: the prefix takes 16 and the
    // host at most 40 bytes, 56 together.
    const QByteArray host = QSysInfo::machineHostName().toUtf8().left(40);
    const QByteArray common = "Norvanta Server " + (host.isEmpty() ? QByteArray("(no host name)") : host);
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Norvanta"), -1, -1, 0),
          "organisation");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common.constData()),
                                     -1, -1, 0),
          "common name");
    check(X509_set_issuer_name(certificate.get(), name), "issuer");
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
    const QByteArray names = "DNS:localhost" + (host.isEmpty() ? QByteArray() : ",DNS:" + host);
    addExtension(certificate.get(), NID_subject_alt_name, names.constData());
    // Signing comes last, since the signature covers the fields and extensions set above.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0)
        failed(QStringLiteral("The server's certificate could not be signed"));

    Bio out(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase: the key goes out unencrypted, so the file's mode is what
    // protects it.
    if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(out.get(), certificate.get()) != 1)
        failed(QStringLiteral("The server's key could not be written"));
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    QByteArray pem(data, int(size));
    OPENSSL_cleanse(data, size_t(size));
    return pem;
}

// Written aside with mode 0600 from the start, then renamed into place: the
// key is never readable by others, and no half-written file is ever found.
void writePrivately(const QString& file, QByteArray bytes)
{
    const QByteArray path = QFile::encodeName(file);
    const QByteArray aside = path + ".new";
    ::unlink(aside.constData());
    // O_EXCL refuses an existing file, which is why a leftover from an interrupted run is unlinked
    // just before.
    const int fd = ::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EInOutError(QStringLiteral("Cannot write the server's key and certificate \"%1\": %2")
                              .arg(file, QString::fromLocal8Bit(strerror(errno))));
    qsizetype done = 0;
    bool ok = ::fchmod(fd, 0600) == 0;
    // write may take less than asked: of 1000 bytes it might accept 600, and the next round offers
    // the remaining 400.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        ok = n > 0;
        if (ok)
            done += n;
    }
    // The data must be on disk before the rename, or a power cut could leave the final name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    bytes.fill('\0');
    if (!ok || ::rename(aside.constData(), path.constData()) != 0) {
        // rename is tried only when ok, so errno is its own in that case. Otherwise the value
        // saved before close counts, as close may change errno.
        const int why = ok ? errno : error;
        ::unlink(aside.constData());
        throw EInOutError(QStringLiteral("Cannot write the server's key and certificate \"%1\": %2")
                              .arg(file, QString::fromLocal8Bit(strerror(why))));
    }
}

// The key and the certificate of the file, checked to belong together.
void checkPair(const QString& file, const QByteArray& pem)
{
    // Two readers over the same bytes, each from the start, so key and certificate may stand in
    // either order. BIO_new_mem_buf does not copy: pem must outlive both.
    Bio in(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    Bio again(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Certificate certificate(PEM_read_bio_X509(again.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    if (!key || !certificate)
        throw EInOutError(QStringLiteral("\"%1\" must hold the server's private key and its certificate (PEM); %2 "
                                         "is missing. Delete the file to have the server make a new pair (the "
                                         "workstations must then trust its new fingerprint).")
                              .arg(file, !key ? QStringLiteral("the key") : QStringLiteral("the certificate")));
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        ERR_clear_error();
        throw EInOutError(QStringLiteral("The key and the certificate in \"%1\" do not belong together.").arg(file));
    }
}

} // namespace Server_NetworkImpl

// Accepts literal addresses only: a host name such as "localhost" throws, as setAddress does no
// lookup. Surrounding blanks are ignored.
QHostAddress ParseListenAddress(const QString& text, const QString& source)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("*"))
        return QHostAddress(QHostAddress::Any);
    if (t == QLatin1String("::"))
        return QHostAddress(QHostAddress::AnyIPv6);
    if (t == QLatin1String("0.0.0.0"))
        return QHostAddress(QHostAddress::AnyIPv4);
    QHostAddress address;
    if (!address.setAddress(t))
        throw EConvertError(QStringLiteral("%1: \"%2\" is not an IP address (for example 127.0.0.1, ::1, or empty for "
                                           "every address).")
                                .arg(source, t));
    return address;
}

TServerNetwork ReadServerNetwork()
{
    TServerNetwork n;
    n.Address = ParseListenAddress(ReadIniValue(QStringLiteral("Port"), QStringLiteral("Listen"), QString()).toString(),
                                   QStringLiteral("[Port] Listen of %1").arg(IniFileName));
    // The default 1 becomes the text "1", so a missing key means TLS. Any text but 0 or 1, such as
    // "true", throws rather than falling back to plain connections.
    const QString tls = ReadIniValue(QStringLiteral("Port"), QStringLiteral("TLS"), 1).toString().trimmed();
    if (tls == QLatin1String("0"))
        n.TLS = false;
    else if (tls != QLatin1String("1"))
        throw EConvertError(QStringLiteral("[Port] TLS of %1: \"%2\" is neither 1 (encrypted connections) nor 0 (plain "
                                           "connections).")
                                .arg(IniFileName, tls));
    return n;
}

TServerCertificate EnsureServerCertificate()
{
    using namespace Server_NetworkImpl;
    TServerCertificate c;
    c.File = AppPath + FileName;
    QByteArray pem;
    if (!QFileInfo::exists(c.File)) {
        pem = makeKeyAndCertificate();
        writePrivately(c.File, pem);
        c.Made = true;
    } else {
        QFile f(c.File);
        if (!f.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Cannot read the server's key and certificate \"%1\": %2").arg(c.File, f.errorString()));
        pem = f.readAll();
        // The key is the server's alone.
        struct stat st {};
        // 077 covers the bits of the group and of others: 0640 leaves 040 and is changed, 0400
        // leaves 0 and stays. A failed chmod is only logged and the start goes on.
        if (::stat(QFile::encodeName(c.File).constData(), &st) == 0 && (st.st_mode & 077) != 0) {
            if (::chmod(QFile::encodeName(c.File).constData(), 0600) == 0)
                WriteLog(QStringLiteral("TLS: \"%1\" was readable by others; it is now 0600.").arg(c.File));
            else
                WriteLog(QStringLiteral("TLS: \"%1\" is readable by others and could not be made 0600: %2")
                             .arg(c.File, QString::fromLocal8Bit(strerror(errno))));
        }
    }
    // Runs for a fresh pair as well. It comes before Qt's parsing because its errors say which
    // half is missing, or that the two do not match.
    checkPair(c.File, pem);
    const QSslCertificate certificate(pem, QSsl::Pem);
    // QSslKey has to be told the algorithm: EC is tried first, as in a pair made here, then RSA
    // for an office's own key.
    QSslKey key(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Rsa, QSsl::Pem);
    pem.fill('\0');
    if (certificate.isNull() || key.isNull())
        throw EInOutError(QStringLiteral("The key or the certificate in \"%1\" cannot be used (an EC or RSA key and "
                                         "its certificate in PEM are).")
                              .arg(c.File));
    c.Fingerprint = RpcTls::fingerprint(certificate);
    c.Configuration = RpcTls::serverConfiguration(certificate, key);
    return c;
}
