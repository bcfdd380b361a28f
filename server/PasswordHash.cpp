#include "PasswordHash.h"

#include "T11_LetterPairs.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <memory>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace PasswordHashImpl {

constexpr int Iterations = 100000;
constexpr int SaltBytes = 16;
constexpr int KeyBytes = 32;
const QString Scheme = QStringLiteral("pbkdf2-sha256");

// PBKDF2-HMAC-SHA256 (RFC 8018) of the password's UTF-8 bytes. The crypto
// library's SHA-256 is several times faster than a portable one (it uses the
// processor's SHA instructions where there are any): a login's check is
// most of what a login costs the server.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    QByteArray bytes = password.toUtf8();
    QByteArray key(KeyBytes, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(bytes.constData(), int(bytes.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                                     int(salt.size()), iterations, EVP_sha256(), KeyBytes,
                                     reinterpret_cast<unsigned char*>(key.data()));
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    // Fails only where memory runs out; a key of zeros would match a stored key of zeros.
    if (ok != 1)
        throw std::bad_alloc();
    return key;
}

// The threads that check passwords for logins: one per core, so that a crowd
// of logins (every workstation after a restart) is checked on every core, and
// each at a lower priority than the server's other threads, so that the
// writer, the readers and the connections take the processor first whenever
// they have work: another session's save is never queued behind the hashing.
class CheckThreads {
public:
    static constexpr int Nice = 10;

    CheckThreads()
    {
        m_pool.setObjectName(QStringLiteral("Password checks"));
        m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    }
    int count() const { return m_pool.maxThreadCount(); }

    template <class Fn>
    auto run(Fn fn) -> decltype(fn())
    {
        // Shared: the task's state may still be in use as the waiting caller returns.
        auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
        auto result = task->get_future();
        m_pool.start([task] {
            yieldToTheOthers();
            (*task)();
        });
        return result.get();
    }

private:
    // Once per thread (the pool makes new ones after idle ones expire). On
    // Linux a thread's nice value is its own.
    static void yieldToTheOthers()
    {
#ifdef Q_OS_LINUX
        thread_local bool done = false;
        if (done)
            return;
        done = true;
        const auto tid = id_t(::syscall(SYS_gettid));
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, tid);
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, tid, std::min(19, now + Nice));
#endif
    }

    QThreadPool m_pool;
};

CheckThreads& checkThreads()
{
    // Never destroyed: a pool torn down among the static destructors, after
    // the application object and with its idle threads still parked, is
    // Qt objects and threads destroyed in no defined order; at exit the
    // system takes the threads back.
    static CheckThreads* const threads = new CheckThreads;
    return *threads;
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
    return CRYPTO_memcmp(key.constData(), p.key.constData(), size_t(PasswordHashImpl::KeyBytes)) == 0;
}

std::optional<bool> verifyOnCheckThreads(const QString& password, const QString& stored,
                                         const std::atomic<bool>* abandoned)
{
    return PasswordHashImpl::checkThreads().run([&]() -> std::optional<bool> {
        if (abandoned && abandoned->load())
            return std::nullopt;
        return verify(password, stored);
    });
}

QString hashOnCheckThreads(const QString& password)
{
    return PasswordHashImpl::checkThreads().run([&] { return hash(password); });
}

int checkThreadCount()
{
    return PasswordHashImpl::checkThreads().count();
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
