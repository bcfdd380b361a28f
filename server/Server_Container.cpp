/*
 * Builds the dispatcher with its registered methods, reader threads and log timer, puts a TCP and
 * an optional HTTP transport in front of it, and takes it all down again. The context reaches the
 * writer through hooks set in the constructor, so code that holds only the context can still queue
 * work there. StartTransports may be called again to change ports, while Shutdown ends the readers
 * for good. Work on the main connection is handed to the dispatcher's worker.
 */
#include "Server_Container.h"

#include "Data_Module.h"
#include "Method_Admin.h"
#include "RpcAllocator.h"
#include "RpcHttpTransport.h"
#include "RpcTcpTransport.h"
#include "Server_Atomic.h"
#include "Server_Restore.h"
#include "T11_Routines.h"
#include "User_Security.h"

#include <QThread>
#include <QTimer>

#include <utility>

TServerContainer::TServerContainer(TDM& dm)
    : m_context(dm), m_server(std::make_unique<RpcDispatcher>())
{
    // The hooks hold the dispatcher's raw pointer, which works because m_server is set once and
    // not replaced afterwards.
    m_context.RunOnWriter = [server = m_server.get()](const std::function<void()>& fn) { server->runOnWorker(fn); };
    m_context.RunOnWriterInBackground = [server = m_server.get()](const std::function<void()>& fn) {
        server->runOnWorkerInBackground(fn);
    };
    // The writer's time is one budget: a call on it stops once another has
    // waited its share (TServedCall).
    m_context.WriterQueue = &m_server->writerWaitingSince();
    m_server->setSessionStateFactory([this](RpcSession& session) {
        return std::make_unique<TServerSession>(m_context, session);
    });
    // Registration comes before the readers start and before a transport exists, so no remote call
    // meets a half-filled method table.
    m_server->setLogger([](const QString& line) { WriteLog(line); });
    TServerMessagePresenter::InstallCallHooks(*m_server);
    RegisterMethodAdminMethods(*m_server);
    RegisterUserSecurityMethods(*m_server);
    RegisterAtomicBatch(*m_server, dm);
    RegisterRestoreMethods(*m_server);
    m_server->startReaders(ReadReaderThreads(), &TServerContext::ReaderThreadStarted,
                           &TServerContext::ReaderThreadStopping);
    StartWalWatch();
}

void TServerContainer::StartWalWatch()
{
    // A long read keeps the writer's commits in the log; once it has ended,
    // the log goes back into the database and is cut to nothing.
    m_server->runOnWorker([this] {
        // The timer is created on the worker because a QTimer fires in the thread it belongs to;
        // its check thus runs where the main connection is used. It has no parent, so Shutdown
        // deletes it.
        m_walTimer = new QTimer;
        m_walTimer->setInterval(WalCheckIntervalMs);
        QObject::connect(m_walTimer, &QTimer::timeout, [this] {
            // An exception must not escape into Qt's event loop. After a logged failure the timer
            // keeps running and tries again at the next interval.
            try {
                m_context.DM.Conn.KeepWalSmall();
            } catch (const Exception& e) {
                WriteLog(QStringLiteral("Truncating the database's log: %1").arg(e.message()));
            }
        });
        m_walTimer->start();
    });
}

TServerContainer::~TServerContainer()
{
    // Must run before the members are destroyed: closing the connection and deleting the timer
    // need a live worker.
    Shutdown();
}

void TServerContainer::StartTransports(const TransportOptions& options)
{
    // The old transports close first, so the same port can be bound again. If the new start then
    // fails, the server is left without transports.
    StopTransports();
    auto tcp = std::make_unique<RpcTcpTransport>(*m_server);
    tcp->setLimits(options.limits);
    if (options.tls)
        tcp->setTls(*options.tls);
    tcp->listen(options.address, options.tcpPort);
    std::unique_ptr<RpcHttpTransport> http;
    if (options.http) {
        http = std::make_unique<RpcHttpTransport>(*m_server);
        http->setLimits(options.limits);
        if (options.tls)
            http->setTls(*options.tls);
        http->listen(options.address, options.httpPort);
    }
    // The members are set only once both listen calls have succeeded. When the HTTP one throws,
    // the local TCP transport is destroyed with its listener.
    m_tcp = std::move(tcp);
    m_http = std::move(http);
}

namespace Server_ContainerImpl {

// A value of the ini's [Limits]; one that is not a whole number in its range
// keeps the default, with a word in the log.
qint64 ReadLimit(const char* key, qint64 fallback, qint64 low, qint64 high)
{
    const QString text = ReadIniValue(QStringLiteral("Limits"), QString::fromLatin1(key), QString()).toString().trimmed();
    // A missing or blank entry takes the default silently; only an unusable one is logged.
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Both bounds are allowed. For ReaderThreads (0 to 64), 0 and 64 are taken, while 65 or "4x"
    // gives the default.
    if (ok && value >= low && value <= high)
        return value;
    WriteLog(QStringLiteral("The ini's [Limits] %1=%2 is not a number from %3 to %4; %5 is used.")
                 .arg(QString::fromLatin1(key), text).arg(low).arg(high).arg(fallback));
    return fallback;
}

} // namespace Server_ContainerImpl

int TServerContainer::DefaultReaderThreads()
{
    // One processor gives 2 threads, six give 6 and sixteen give 8.
    return qBound(2, QThread::idealThreadCount(), 8);
}

int TServerContainer::ReadReaderThreads()
{
    return int(Server_ContainerImpl::ReadLimit("ReaderThreads", DefaultReaderThreads(), 0, 64));
}

qint64 TServerContainer::ReadCallMemoryBytes()
{
    constexpr qint64 MiB = 1024 * 1024;
    // The ini value and its range are in MiB, so the default is divided before the call and the
    // result multiplied after it: 256 becomes 268435456 bytes.
    return Server_ContainerImpl::ReadLimit("CallMemoryMB", RpcMemoryBudget::DefaultLimitBytes / MiB, 64, 1024 * 1024) * MiB;
}

RpcLimits TServerContainer::ReadTransportLimits()
{
    RpcLimits limits;
    const auto read = Server_ContainerImpl::ReadLimit;
    // Each fallback is the value RpcLimits starts with, so the defaults are kept in one place. The
    // upper bound of 100000 keeps the cast to int lossless.
    limits.maxConnections = int(read("MaxConnections", limits.maxConnections, 1, 100000));
    limits.maxConnectionsPerAddress = int(read("MaxConnectionsPerAddress", limits.maxConnectionsPerAddress, 1, 100000));
    limits.maxConnectionsBeforeLogin = int(read("MaxConnectionsBeforeLogin", limits.maxConnectionsBeforeLogin, 1, 100000));
    limits.maxConnectionsBeforeLoginPerAddress =
        int(read("MaxConnectionsBeforeLoginPerAddress", limits.maxConnectionsBeforeLoginPerAddress, 1, 100000));
    limits.loginTimeout = std::chrono::seconds(read("LoginSeconds",
        std::chrono::duration_cast<std::chrono::seconds>(limits.loginTimeout).count(), 1, 3600));
    limits.stallTimeout = std::chrono::seconds(read("StallTimeoutSeconds",
        std::chrono::duration_cast<std::chrono::seconds>(limits.stallTimeout).count(), 1, 3600));
    limits.maxUnsentBytes = read("MaxUnsentMB", limits.maxUnsentBytes / (1024 * 1024), 1, 4096) * 1024 * 1024;
    return limits;
}

void TServerContainer::StopTransports()
{
    if (m_http)
        m_http->close();
    if (m_tcp)
        m_tcp->close();
    m_http.reset();
    m_tcp.reset();
}

bool TServerContainer::TransportsRunning() const
{
    // TCP alone decides, since HTTP is never started without it.
    return m_tcp && m_tcp->isListening();
}

quint16 TServerContainer::TcpPort() const
{
    return m_tcp ? m_tcp->port() : 0;
}

quint16 TServerContainer::HttpPort() const
{
    return m_http ? m_http->port() : 0;
}

QString TServerContainer::ListeningText() const
{
    if (!m_tcp)
        return QStringLiteral("nothing");
    QString text = QStringLiteral("%1 on %2").arg(m_tcp->isTls() ? QStringLiteral("TCP with TLS") : QStringLiteral("TCP (plain)"),
                                                 m_tcp->listeningText());
    if (m_http)
        text += QStringLiteral(", %1 on %2 (POST %3)")
                    .arg(m_http->isTls() ? QStringLiteral("HTTPS") : QStringLiteral("HTTP (plain)"), m_http->listeningText(),
                         m_http->route());
    else
        text += QStringLiteral(", HTTP off");
    return text;
}

bool TServerContainer::FollowMainConnectionNow(int timeoutMs)
{
    return m_server->runOnEachReader([this] { m_context.FollowMainConnection(); }, timeoutMs);
}

void TServerContainer::Shutdown()
{
    StopTransports();
    if (!m_server)
        return;
    // The ended sessions' states are freed on the worker before this runs
    // (its queue is in order), so no module outlives the connection.
    m_server->stopReaders();
    TDM& dm = m_context.DM;
    try {
        // Deleting the timer first means no log check can follow the close. The exchange leaves a
        // null pointer, so a second call deletes nothing. A failure is only logged, because the
        // destructor also comes through here.
        m_server->runOnWorker([this, &dm] {
            delete std::exchange(m_walTimer, nullptr);
            dm.Conn.Close();
        });
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("Closing the database: %1").arg(e.message()));
    }
}
