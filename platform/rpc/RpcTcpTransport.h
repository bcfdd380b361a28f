#pragma once
// The TCP transport of the server: each message is a 4-byte big-endian length
// and that many bytes of UTF-8 JSON. One connection is one session; its calls are
// served one after another (the next frame is read once the previous call was
// answered). A reply over the limit is replaced by an error reply; a request
// frame over the limit closes the connection (its length cannot be
// trusted, so the stream cannot be resynchronised); a frame that is not a valid
// request gets an error reply and the connection stays open, as the framing is
// still intact.
//
// Lives on the thread whose event loop runs the network (normally the main thread).

#include "RpcDispatcher.h"

#include <QHostAddress>
#include <QObject>

class QTcpServer;
class RpcTcpConnection;

class RpcTcpTransport : public QObject {
    Q_OBJECT
public:
    explicit RpcTcpTransport(RpcDispatcher& dispatcher, QObject* parent = nullptr);
    ~RpcTcpTransport() override;

    // The largest frame (default RpcCodec::DefaultMaxMessageSize). A larger reply
    // is not sent: the caller gets an error reply naming its size instead.
    void setMaxFrameSize(qint64 bytes) { m_maxFrameSize = bytes; }
    qint64 maxFrameSize() const { return m_maxFrameSize; }

    // Throws ERpcError; a taken port gives "Could not bind socket. Address and
    // port are already in use". Port 0 picks a free port (see port()).
    void listen(const QHostAddress& address, quint16 port);
    // Stops listening and closes every connection; their sessions end.
    void close();

    bool isListening() const;
    quint16 port() const;
    int connectionCount() const { return m_connections; }

private:
    friend class RpcTcpConnection;
    void acceptConnections();

    RpcDispatcher& m_dispatcher;
    QTcpServer* m_server = nullptr;
    qint64 m_maxFrameSize;
    int m_connections = 0;
};
