#pragma once
// The real NorvantaSvr program for tests: run an administrator's command to
// its end, or start the server headless on loopback ports and stop it with
// SIGTERM (or end it with SIGKILL). Waits are bounded; nothing sleeps.

#include "RpcChannel.h"
#include "RpcTls.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace ServerTestSupport {

inline QString ServerBinary()
{
    return QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr");
}

// A copy of the server program that every user can run: a test that runs it
// as another user (nobody) cannot reach the build's own in a private tree,
// such as a clone in root's home (0700). Empty when the temporary folder
// itself is out of other users' reach.
inline QString ServerBinaryForAnyUser()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/norvanta-program-XXXXXX"));
    static const QString program = [] {
        for (QString dir = QDir::tempPath(); !dir.isEmpty() && dir != QStringLiteral("/");
             dir = QFileInfo(dir).absolutePath()) {
            struct stat st {};
            if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
                return QString();
        }
        const QString copy = folder.filePath(QStringLiteral("NorvantaSvr"));
        if (!folder.isValid() || ::chmod(QFile::encodeName(folder.path()).constData(), 0755) != 0
            || !QFile::copy(ServerBinary(), copy) || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0)
            return QString();
        return copy;
    }();
    return program;
}

// The user nobody, as which a test runs a program: an office user, or the
// service's user in a home it owns.
constexpr uid_t NobodyId = 65534;

// Turns the child process into nobody before it runs the program; it exits
// with 99 when it cannot (a test that is not run as root).
inline void BecomeNobody()
{
    if (::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)
        ::_exit(99);
}

// A port that was free a moment ago (the system picks it).
// A port for a server the test starts. Below the kernel's range for ports it
// hands out itself (32768 and up), so that no other test's connection or
// port-0 listener takes it between this probe and the server's bind; spread
// by process so that test programs running side by side rarely try the same
// ones, and free on every address (some servers listen on all of them).
inline quint16 FreePort()
{
    static quint32 next = quint32(::getpid()) * 7919u;
    for (int tries = 0; tries < 2000; ++tries) {
        const quint16 port = quint16(20000 + (next++ * 37u) % 12000u);
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end (at most timeoutMs) in the environment given,
// as the user the child modifier makes it (BecomeNobody).
inline ProcessResult RunProgram(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                                int timeoutMs = 60000, const std::function<void()>& childModifier = {})
{
    QProcess p;
    p.setProcessEnvironment(environment);
    if (childModifier)
        p.setChildProcessModifier(childModifier);
    p.start(program, arguments);
    ProcessResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("(timed out)");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs the server program to its end (at most timeoutMs).
inline ProcessResult RunServerBinary(const QStringList& arguments, int timeoutMs = 60000)
{
    return RunProgram(ServerBinary(), arguments, QProcessEnvironment::systemEnvironment(), timeoutMs);
}

// Creates the database of a server home with its administrator's password
// (--create-db with a password file in the home).
inline ProcessResult CreateDatabaseIn(const QString& home, const QString& password)
{
    const QString file = home + QStringLiteral("/pw");
    QFile pw(file);
    if (!pw.open(QIODevice::WriteOnly) || pw.write(password.toUtf8() + '\n') < 0)
        return ProcessResult{-1, QString(), QStringLiteral("cannot write ") + file};
    pw.close();
    return RunServerBinary({QStringLiteral("--home"), home, QStringLiteral("--create-db"),
                            QStringLiteral("--admin-password-file"), file});
}

// The fingerprint of the certificate a server made in its home (at its first
// start, or with --show-fingerprint); empty when there is none.
inline QByteArray ServerFingerprint(const QString& home)
{
    QFile f(home + QStringLiteral("/NorvantaSvr.pem"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return RpcTls::fingerprint(QSslCertificate(f.readAll(), QSsl::Pem));
}

// A client's parameters for the server of that home on this computer: TLS,
// trusting the server's certificate, as the server serves unless its ini asks
// for plain connections.
inline RpcConnectionParams ServerParams(const QString& home, quint16 port, bool http = false)
{
    RpcConnectionParams p;
    p.communicationProtocol = http ? QStringLiteral("http") : QStringLiteral("tcp/ip");
    p.hostName = QStringLiteral("127.0.0.1");
    p.port = port;
    p.tls.enabled = true;
    p.tls.fingerprint = ServerFingerprint(home);
    return p;
}

class ServerProcess {
public:
    ~ServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Another copy of the program, run as the user the modifier makes it
    // (ServerBinaryForAnyUser, BecomeNobody).
    void RunAs(const QString& program, const std::function<void()>& childModifier)
    {
        m_program = program;
        m_process.setChildProcessModifier(childModifier);
    }

    // Starts the server and waits until it says it listens (or ends).
    bool Start(const QStringList& arguments, int timeoutMs = 60000)
    {
        m_err.clear();  // a second start waits for its own line
        m_process.setReadChannel(QProcess::StandardError);  // the server speaks on stderr
        m_process.start(m_program.isEmpty() ? ServerBinary() : m_program, arguments);
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        QDeadlineTimer deadline(timeoutMs);
        while (!m_err.contains(QLatin1String("Norvanta Server listening on"))) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            m_err += QString::fromUtf8(m_process.readAllStandardError());
        }
        return true;
    }

    // SIGTERM, then the exit status (-1 when it did not end in time).
    int Stop(int timeoutMs = 30000)
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(timeoutMs))
            return -1;
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // SIGKILL, as a power cut or kill -9 ends it: no shut-down of any kind.
    bool Kill(int timeoutMs = 30000)
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        return m_process.waitForFinished(timeoutMs);
    }

    bool Running() const { return m_process.state() == QProcess::Running; }
    qint64 ProcessId() const { return m_process.processId(); }
    QString Stderr()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }

private:
    QProcess m_process;
    QString m_program;
    QString m_err;
};

} // namespace ServerTestSupport
