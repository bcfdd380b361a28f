#include "Server_Container.h"

#include "Data_Module.h"
#include "Method_Admin.h"
#include "RpcHttpTransport.h"
#include "RpcTcpTransport.h"
#include "Server_Atomic.h"
#include "T11_Routines.h"
#include "User_Security.h"

TServerContainer::TServerContainer(TDM& dm)
    : m_context(dm), m_server(std::make_unique<RpcDispatcher>())
{
    m_server->setSessionStateFactory([this](RpcSession& session) {
        return std::make_unique<TServerSession>(m_context, session);
    });
    m_server->setLogger([](const QString& line) { WriteLog(line); });
    TServerMessagePresenter::InstallCallHooks(*m_server);
    RegisterMethodAdminMethods(*m_server);
    RegisterUserSecurityMethods(*m_server);
    RegisterAtomicBatch(*m_server, dm);
}

TServerContainer::~TServerContainer()
{
    Shutdown();
}

void TServerContainer::StartTransports(const TransportOptions& options)
{
    StopTransports();
    auto tcp = std::make_unique<RpcTcpTransport>(*m_server);
    tcp->listen(options.address, options.tcpPort);
    std::unique_ptr<RpcHttpTransport> http;
    if (options.http) {
        http = std::make_unique<RpcHttpTransport>(*m_server);
        http->listen(options.address, options.httpPort);
    }
    m_tcp = std::move(tcp);
    m_http = std::move(http);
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

void TServerContainer::Shutdown()
{
    StopTransports();
    if (!m_server)
        return;
    // The ended sessions' states are freed on the worker before this runs
    // (its queue is in order), so no module outlives the connection.
    TDM& dm = m_context.DM;
    try {
        m_server->runOnWorker([&dm] { dm.Conn.Close(); });
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("Closing the database: %1").arg(e.message()));
    }
}
