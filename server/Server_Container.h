#pragma once
// TServerContainer: the RPC server of NorvantaSvr. One dispatcher serves the
// TCP and the HTTP transport; each client session gets its own TMethodAdmin
// and TUserSecurity (TServerSession), created on first use and freed when the
// session ends. A session that has not logged in may call only
// TMethodAdmin.GetVersion, TMethodAdmin.ErrorMessage,
// TMethodAdmin.ErrorMessageCode, TUserSecurity.ErrorMessage and
// TUserSecurity.Login_User; every other call answers ENotAuthenticated.
//
// Remote calls run on the dispatcher's worker thread, which is the database
// thread (the writer): the data module's main connection must be opened there
// (RunOnDatabaseThread). The methods registered read-only run on a few reader
// threads instead, each with a read-only connection of its own that follows
// the main one (ini [Limits] ReaderThreads, default DefaultReaderThreads(); 0
// keeps every call on the writer). The connections live on as many network
// threads, which run no call. The transports live on the thread that starts
// them and need its event loop.
//
// While it lives the container installs the server's message presenter
// (Server_Presenter.h).

#include "RpcDispatcher.h"
#include "RpcNetwork.h"
#include "Server_Presenter.h"
#include "Server_Session.h"

#include <QHostAddress>
#include <QSslConfiguration>

#include <functional>
#include <memory>
#include <optional>

class RpcHttpTransport;
class QTimer;
class RpcTcpTransport;
class TDM;

class TServerContainer {
public:
    explicit TServerContainer(TDM& dm);
    // Stops the transports, frees the sessions and closes the main connection
    // on the database thread. In-process channels must be gone by then.
    ~TServerContainer();
    TServerContainer(const TServerContainer&) = delete;
    TServerContainer& operator=(const TServerContainer&) = delete;

    TServerContext& Context() { return m_context; }
    TDM& DM() { return m_context.DM; }
    RpcDispatcher& Server() { return *m_server; }
    TServerMessagePresenter& Presenter() { return m_presenter; }

    struct TransportOptions {
        QHostAddress address = QHostAddress(QHostAddress::Any);
        quint16 tcpPort = 0;   // 0 picks a free port (tests)
        bool http = true;      // "POST /rpc"
        quint16 httpPort = 0;  // 0 picks a free port (tests)
        RpcLimits limits;      // ReadTransportLimits() for the ini's
        // TLS on both transports (the server's certificate); none: plain
        // connections (tests, and an ini that asks for them).
        std::optional<QSslConfiguration> tls;
    };
    // The limits of the ini's section [Limits]: MaxConnections,
    // MaxConnectionsPerAddress, MaxConnectionsBeforeLogin,
    // MaxConnectionsBeforeLoginPerAddress, LoginSeconds, StallTimeoutSeconds,
    // MaxUnsentMB; a missing or unusable value keeps the default of RpcLimits.
    static RpcLimits ReadTransportLimits();
    // One per processor, from 2 to 8.
    static int DefaultReaderThreads();
    // The ini's [Limits] ReaderThreads (0 to 64); unusable: the default.
    static int ReadReaderThreads();
    // The ini's [Limits] CallMemoryMB: what the requests and replies being
    // served may hold together (RpcMemoryBudget), in bytes.
    static qint64 ReadCallMemoryBytes();
    // Listens on the options' address. Throws ERpcError ("Could not bind
    // socket. Address and port are already in use"), leaving nothing open.
    void StartTransports(const TransportOptions& options);
    void StopTransports();
    bool TransportsRunning() const;
    quint16 TcpPort() const;
    quint16 HttpPort() const;  // 0 when HTTP is off
    // What really listens, for the log: "TCP with TLS on [::]:2013 (every IPv4
    // and IPv6 address), HTTPS on …" (or "HTTP off").
    QString ListeningText() const;

    // Runs fn on the database thread and waits; an exception of fn is rethrown.
    void RunOnDatabaseThread(const std::function<void()>& fn) { m_server->runOnWorker(fn); }
    // The readers' connections follow the main one at once (a restore that
    // closed it needs them closed too); false when a reader did not within
    // timeoutMs (busy with a long read). Not from the database thread.
    bool FollowMainConnectionNow(int timeoutMs);

    // Stops the transports, lets the ended sessions go, ends the readers (and
    // their connections) and closes the main connection, on the database
    // thread. Safe to call twice.
    void Shutdown();

    // How often the writer looks whether the database's log has grown past
    // its bound (SqliteWal::BoundBytes) and, once no read holds it, truncates
    // it: often, since the new reads wait for that meanwhile (a stat of the
    // log's size each time, and a try that never waits).
    static constexpr int WalCheckIntervalMs = 100;

private:
    void StartWalWatch();

    TServerContext m_context;
    TServerMessagePresenter m_presenter;
    ScopedMessagePresenter m_installed{&m_presenter};
    std::unique_ptr<RpcDispatcher> m_server;
    std::unique_ptr<RpcTcpTransport> m_tcp;
    std::unique_ptr<RpcHttpTransport> m_http;
    QTimer* m_walTimer = nullptr;  // lives on the database thread
};
