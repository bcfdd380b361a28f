#pragma once
// Runs the TCP and HTTP transports of a dispatcher on a thread of their own, with
// its own event loop. The server runs its network on the main thread; this is for
// tests and benchmarks in which the calling thread is a blocking client of a
// server in the same process.
//
//   RpcDispatcher dispatcher;            // methods registered
//   RpcNetworkThread net(dispatcher);    // listens on 127.0.0.1, ports picked freely
//   RpcConnectionParams p; p.hostName = "127.0.0.1"; p.port = net.tcpPort();
//   auto channel = RpcChannel::create(p);

#include "RpcDispatcher.h"
#include "RpcNetwork.h"

#include <QHostAddress>
#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <optional>

class QThread;
class RpcHttpTransport;
class RpcTcpTransport;

class RpcNetworkThread {
public:
    struct Options {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 tcpPort = 0;
        bool http = true;
        quint16 httpPort = 0;
        QString httpPath;
        std::chrono::milliseconds idleTimeout = std::chrono::minutes(20);
        qint64 maxMessageSize = RpcCodec::DefaultMaxMessageSize;
        // The other limits of both transports (its maxMessageSize is the one above).
        RpcLimits limits;
        // TLS on both transports (RpcTls::serverConfiguration); none: plain.
        std::optional<QSslConfiguration> tls;
    };

    // Throws what listening throws (ERpcError).
    explicit RpcNetworkThread(RpcDispatcher& dispatcher);
    RpcNetworkThread(RpcDispatcher& dispatcher, const Options& options);
    // Closes both transports (their sessions end) and stops the thread.
    ~RpcNetworkThread();

    quint16 tcpPort() const { return m_tcpPort; }
    quint16 httpPort() const { return m_httpPort; }

    // Runs fn on the network thread and waits; an exception of fn is rethrown.
    // The transports may be touched only this way.
    void run(const std::function<void(RpcTcpTransport& tcp, RpcHttpTransport* http)>& fn);

private:
    void stop();

    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    RpcTcpTransport* m_tcp = nullptr;
    RpcHttpTransport* m_http = nullptr;
    quint16 m_tcpPort = 0;
    quint16 m_httpPort = 0;
};
