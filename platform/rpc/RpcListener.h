#pragma once
// What both transports of the server share as listeners: the limits of their
// connections and sessions (RpcLimits), whether they encrypt, both told before
// they listen (connections already open keep what they had), and where they
// listen once they do.

#include "RpcNetwork.h"

#include <QSslConfiguration>

#include <optional>

class QTcpServer;

class RpcListener {
public:
    virtual ~RpcListener() = default;

    // Set before listen().
    void setLimits(const RpcLimits& limits) { m_limits = limits; }
    const RpcLimits& limits() const { return m_limits; }
    // Encrypted with the server's certificate (RpcTls::serverConfiguration), or
    // plain (the default). Set before listen().
    void setTls(const QSslConfiguration& configuration) { m_tls = configuration; }
    void setPlain() { m_tls.reset(); }
    bool isTls() const { return m_tls.has_value(); }

    bool isListening() const;
    // The port it listens on (0 when it does not).
    quint16 port() const;
    // Where it listens (RpcNetwork::addressText), empty when it does not.
    QString listeningText() const;

protected:
    // The socket that holds the port: none before listen() and after close().
    virtual const QTcpServer* listeningSocket() const = 0;

    RpcLimits m_limits;
    std::optional<QSslConfiguration> m_tls;
};
