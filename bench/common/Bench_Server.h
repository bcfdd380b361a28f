#pragma once
// The real NorvantaSvr for a benchmark: a fresh database (administrator
// "Admin" with the given password) in a temporary home, the server headless on
// free loopback ports, stopped with SIGTERM when this goes. Plain connections
// unless asked for TLS (then `fingerprint` is the server's, for the channels).
// Throws std::runtime_error when the database cannot be made or the server
// does not start. A bench may add lines to the server's ini, prepare the
// database file before the first start, and stop and start the server again
// on the same ports (a restart the workstations live through).

#include "Bench_Loopback.h"
#include "RpcTls.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <stdexcept>

namespace BenchLoopback {

inline quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class BenchServer {
public:
    struct Options {
        bool tls = false;
        QByteArray ini;  // lines added to the server's ini ("[Limits]\nClientQuerySeconds=2\n")
        // Runs on the database file after it was made, before the server starts.
        std::function<void(const QString& databaseFile)> prepare;
        // How long the first start may take before it counts as failed.
        int startWaitMs = 60000;
    };
    BenchServer(const QString& program, const QString& password, bool tls = false)
        : BenchServer(program, password, Options{tls, QByteArray(), {}})
    {
    }
    BenchServer(const QString& program, const QString& password, const Options& options)
        : m_program(program)
    {
        const bool tls = options.tls;
        QFile pw(m_home.filePath(QStringLiteral("pw")));
        if (!pw.open(QIODevice::WriteOnly))
            throw std::runtime_error("no temporary folder");
        pw.write(password.toUtf8());
        pw.close();
        QProcess create;
        create.start(program, {QStringLiteral("--home"), m_home.path(), QStringLiteral("--create-db"),
                               QStringLiteral("--admin-password-file"), pw.fileName()});
        if (!create.waitForFinished(120000) || create.exitCode() != 0)
            throw std::runtime_error("the database could not be created: " + create.readAllStandardError().toStdString());
        if (!tls) {
            // Asked for explicitly, as an office would in the server's ini.
            QFile ini(m_home.filePath(QStringLiteral("NorvantaSvr.ini")));
            if (!ini.open(QIODevice::Append) || ini.write("\n[Port]\nTLS=0\n") < 0)
                throw std::runtime_error("the server's ini could not be written");
        }
        if (!options.ini.isEmpty()) {
            QFile ini(m_home.filePath(QStringLiteral("NorvantaSvr.ini")));
            if (!ini.open(QIODevice::Append) || ini.write("\n" + options.ini + "\n") < 0)
                throw std::runtime_error("the server's ini could not be written");
        }
        if (options.prepare)
            options.prepare(databaseFile());
        tcpPort = FreePort();
        httpPort = FreePort();
        start(options.startWaitMs);
        if (tls) {
            QFile pem(pemFile());
            if (!pem.open(QIODevice::ReadOnly))
                throw std::runtime_error("the server made no certificate");
            fingerprint = RpcTls::fingerprint(QSslCertificate(pem.readAll(), QSsl::Pem));
        }
    }
    ~BenchServer() { stop(); }

    // Stops the server (SIGTERM, as systemd does) and waits for it to end.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_said += m_process.readAllStandardError();
    }
    // Starts it again on the same home and ports; returns once it listens
    // (a runtime_error when it does not within waitMs).
    void start(int waitMs = 60000)
    {
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start(m_program, {QStringLiteral("--home"), m_home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                                    QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcpPort),
                                    QStringLiteral("--http-port"), QString::number(httpPort)});
        QByteArray said;
        QDeadlineTimer deadline(waitMs);
        while (!said.contains("listening on")) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                throw std::runtime_error("the server did not start: " + said.toStdString());
            m_process.waitForReadyRead(200);
            said += m_process.readAllStandardError();
        }
        m_said += said;
    }
    // What the server wrote to stderr (its log) so far.
    QByteArray said()
    {
        // What the pipe holds is taken first: a server whose log fills the
        // pipe waits in every thread that logs.
        while (m_process.waitForReadyRead(0))
            m_said += m_process.readAllStandardError();
        m_said += m_process.readAllStandardError();
        return m_said;
    }
    QString home() const { return m_home.path(); }
    QString databaseFile() const { return m_home.filePath(QStringLiteral("Data/NorvantaDB.db")); }
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    qint64 pid() const { return m_process.processId(); }
    // The server's key and certificate (with TLS).
    QString pemFile() const { return m_home.filePath(QStringLiteral("NorvantaSvr.pem")); }
    qint64 rssKiB() const { return RssKiB(pid()); }

    quint16 tcpPort = 0;
    quint16 httpPort = 0;
    QByteArray fingerprint;  // with TLS

private:
    QString m_program;
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_said;
};

} // namespace BenchLoopback
