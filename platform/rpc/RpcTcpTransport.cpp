#include "RpcTcpTransport.h"

#include "RpcAllocator.h"
#include "RpcNetwork.h"
#include "RpcServerSocket.h"
#include "RpcTls.h"

#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include <unistd.h>

namespace RpcTcpTransportHook {
QMutex Mutex;
std::function<void()> LargeRequest;
} // namespace RpcTcpTransportHook

void RpcTcpTransport::setLargeRequestHook(std::function<void()> hook)
{
    QMutexLocker lock(&RpcTcpTransportHook::Mutex);
    RpcTcpTransportHook::LargeRequest = std::move(hook);
}

namespace RpcTcpTransportHook {
// Where a large request is decoded, as it begins.
void runLargeRequestHook()
{
    std::function<void()> hook;
    {
        QMutexLocker lock(&RpcTcpTransportHook::Mutex);
        hook = RpcTcpTransportHook::LargeRequest;
    }
    if (hook)
        hook();
}
} // namespace RpcTcpTransportHook

// What the transport and its connections share; the connections may live on
// other threads, and may outlive the transport's listening by a little.
struct RpcTcpShared {
    RpcTcpShared(RpcDispatcher& d, const RpcLimits& l, std::optional<QSslConfiguration> t)
        : dispatcher(d), limits(l), tls(t ? std::make_shared<const RpcServerTls>(*t) : nullptr) {}
    RpcDispatcher& dispatcher;
    const RpcLimits limits;
    const std::shared_ptr<const RpcServerTls> tls;  // none: plain

    QMutex mutex;  // guards everything below
    RpcNetwork::ConnectionTable table;
    RpcNetwork::RefusalLog refusals;
    RpcNetwork::RefusalLog handshakeFailures;  // a peer may fail handshakes as fast as it connects
    QHash<RpcTcpConnection*, QObject*> connections;  // each with an object of its thread
    bool closed = false;
};

// The pieces of a result in parts that a call sends from its own thread (a
// reader): the connection writes them in their place and says what its
// socket passed on, so that the call waits while the client is behind; and
// tells it when the connection closed.
struct RpcTcpPartFlow {
    std::mutex mutex;
    std::condition_variable changed;
    qint64 handed = 0;  // bytes of pieces handed to the connection
    qint64 passed = 0;  // of those, what the socket passed to the system
    bool closed = false;
    void pass(qint64 bytes)
    {
        {
            const std::lock_guard lock(mutex);
            passed += bytes;
        }
        changed.notify_all();
    }
    void close()
    {
        {
            const std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }
};

class RpcTcpConnection;
// What sends the parts of a result on the connection (made on its thread).
std::shared_ptr<RpcPartWriter> makePartWriter(RpcTcpConnection* connection);

// One client connection and its session. Deleted when the peer goes away, which
// ends the session; a reply that arrives after that is dropped.
class RpcTcpConnection : public QObject {
public:
    // On the thread the connection is to live on; begin() starts it. `id`:
    // its place in the shared table.
    RpcTcpConnection(std::shared_ptr<RpcTcpShared> shared, RpcServerSocket* socket, RpcNetwork::ConnectionTable::Id id)
        : m_owner(std::move(shared)), m_socket(socket), m_id(id), m_route(std::make_shared<RpcReplyRoute>(this, true)),
          m_stall(new QTimer(this)), m_login(new QTimer(this))
    {
        m_socket->setParent(this);
        // Beyond the calls being served the rest stays in the kernel: a client
        // cannot queue unbounded work or memory here (a few hundred waiting
        // connections hold a few MiB of the process in all).
        m_socket->setReadBufferSize(ReadBufferSize);
        m_peer = RpcNetwork::peerName(m_socket->peerAddress(), m_socket->peerPort());
        m_session = m_owner->dispatcher.openSession(QStringLiteral("tcp"), m_peer);
        m_stall->setSingleShot(true);
        m_stall->setInterval(m_owner->limits.stallTimeout);
        m_login->setSingleShot(true);
        m_login->setInterval(m_owner->limits.loginTimeout);
        m_memoryRetry = new QTimer(this);
        m_memoryRetry->setSingleShot(true);
        m_memoryRetry->setInterval(20);
        connect(m_memoryRetry, &QTimer::timeout, this, [this] { readFrames(); });
    }

    void begin()
    {
        // Not logged in by then: its place goes back (a call being answered
        // finishes first).
        connect(m_login, &QTimer::timeout, this, [this] {
            m_loginOverdue = !m_session->isAuthenticated();
            closeIfLoginOverdue();
        });
        m_login->start();
        connect(m_stall, &QTimer::timeout, this, [this] {
            if (handshaking())
                closeConnection(QStringLiteral("the TLS handshake was not finished within %1 s")
                                    .arg(m_owner->limits.stallTimeout.count() / 1000.0),
                                Log::RateLimited);
            else
                closeConnection(QStringLiteral("a frame begun was not continued for %1 s")
                                    .arg(m_owner->limits.stallTimeout.count() / 1000.0));
        });
        m_socket->readyRead = [this] { readFrames(); };
        // Replies taken by the client make room for its next requests.
        m_socket->bytesWritten = [this](qint64) {
            releaseSentShares();
            readFrames();
        };
        m_socket->disconnected = [this] { deleteLater(); };
        m_socket->encrypted = [this] { readFrames(); };
        m_socket->handshakeFailed = [this](const QString& why) { closeConnection(why, Log::RateLimited); };
        // A client that connects and never finishes the handshake is treated
        // as one that begins a frame and stops.
        if (m_socket->isTls())
            m_stall->start();
        m_socket->startServerEncryption();
        readFrames();
    }

    ~RpcTcpConnection() override
    {
        m_route->detach();
        closeFlows();
        m_owner->dispatcher.endSession(m_session);
        {
            QMutexLocker lock(&m_owner->mutex);
            m_owner->table.release(m_id);
            m_owner->connections.remove(this);
        }
        // The calls still running for it hold their memory a little longer.
        RpcMemoryBudget& budget = RpcMemoryBudget::instance();
        budget.give(m_frameShare);
        for (const qint64 share : m_callShares)
            budget.give(share);
        m_unsentShares.clear();
        // Queued: the socket and the frame begun go with this object, after here.
        if (m_largest >= RpcNetwork::LargeMessage)
            QTimer::singleShot(0, [] { RpcReturnFreedMemory(); });
    }

private:
    static constexpr qint64 ReadBufferSize = 64 * 1024;
    // What a large request holds while it is read and served, in times its
    // size: its bytes until they are parsed, then the parsed message, an
    // argument taken from it as text (two bytes a character) and what is
    // decoded from that. (What SQLite holds for the call is bounded apart.)
    static constexpr qint64 RequestShare = 5;
    // A string of a request refused unread keeps at most this much (the
    // method's name, the id).
    static constexpr qsizetype RefusedStringKept = 256;
    // Requests of the connection queued on the worker at one time. A client may
    // send several before reading the replies; beyond these the rest waits in
    // the kernel, so a client still cannot queue unbounded work. Before login
    // one at a time: the session's state is then known when the next frame's
    // length is judged.
    static constexpr int MaxInFlight = 16;

    int maxInFlight() const { return m_session->isAuthenticated() ? MaxInFlight : 1; }
    bool handshaking() const { return m_socket->isHandshaking(); }
    qint64 frameLimit() const
    {
        const RpcLimits& limits = m_owner->limits;
        return m_session->isAuthenticated() ? limits.maxMessageSize
                                            : qMin(limits.maxMessageSize, limits.maxMessageSizeBeforeLogin);
    }

    void readFrames()
    {
        // A reply handed over while a frame is being handled (the call ran
        // right here) asks for more frames: the loop below is already at it.
        if (m_reading || m_closing || handshaking())
            return;
        m_reading = true;
        readFramesNow();
        m_reading = false;
    }

    void readFramesNow()
    {
        const RpcLimits& limits = m_owner->limits;
        bool waitingForClient = false;
        while (m_inFlight < maxInFlight() && !m_heldReply && !m_closing && !m_decoding
               && m_socket->bytesToWrite() <= limits.maxUnsentBytes) {
            if (m_expected < 0) {
                if (m_socket->bytesAvailable() < 4) {
                    waitingForClient = m_socket->bytesAvailable() > 0;
                    break;
                }
                uchar header[4];
                m_socket->read(reinterpret_cast<char*>(header), 4);
                const quint32 length = qFromBigEndian<quint32>(header);
                if (qint64(length) > frameLimit()) {
                    // A TLS record's header read as a length: the client wants TLS.
                    if (!m_owner->tls && header[0] == 0x16 && header[1] == 0x03) {
                        closeConnection(QStringLiteral("the client began a TLS handshake, but the server serves plain "
                                                       "connections (its ini asks for them)"));
                        return;
                    }
                    closeConnection(QStringLiteral("a frame of %1 bytes is over the limit of %2 bytes%3")
                                        .arg(length).arg(frameLimit())
                                        .arg(m_session->isAuthenticated() ? QString() : QStringLiteral(" before login")));
                    return;
                }
                m_expected = length;
                m_read = 0;
                m_largest = qMax(m_largest, m_expected);
                m_payload.clear();
            }
            // A large request takes its share of the calls' memory before its
            // body is read; while there is none it stays unread (the client
            // waits, in the kernel), and small ones never wait for it.
            RpcMemoryBudget& budget = RpcMemoryBudget::instance();
            if (m_expected >= RpcMemoryBudget::LargeBytes && m_frameShare == 0 && !m_refusing) {
                const qint64 share = RequestShare * m_expected;
                if (share > budget.limit()) {
                    // It could never be served: read past it, keeping only
                    // what names the call, and answer it with the refusal.
                    m_refusing = true;
                    m_refused = RefusedRequest{};
                } else if (!budget.tryTake(share)) {
                    m_memoryRetry->start();
                    break;
                } else {
                    m_frameShare = share;
                    m_payload.reserve(m_expected);
                }
            }
            if (m_read < m_expected) {
                const qint64 n = qMin(m_expected - m_read, m_socket->bytesAvailable());
                if (n <= 0) {
                    waitingForClient = true;
                    break;
                }
                qint64 got = 0;
                if (m_refusing) {
                    char piece[16 * 1024];
                    got = m_socket->read(piece, qMin<qint64>(n, sizeof piece));
                    m_refused.take(QByteArrayView(piece, qMax<qint64>(got, 0)), m_payload);
                } else {
                    const qsizetype old = m_payload.size();
                    m_payload.resize(old + n);
                    got = m_socket->read(m_payload.data() + old, n);
                    m_payload.resize(old + qMax<qint64>(got, 0));
                }
                m_read += qMax<qint64>(got, 0);
                if (m_read < m_expected)
                    continue;
            }
            QByteArray payload = std::move(m_payload);
            m_payload = QByteArray();
            const qint64 size = std::exchange(m_expected, -1);
            m_read = 0;
            if (std::exchange(m_refusing, false))
                refuseFrame(payload, size);
            else
                handleFrame(std::move(payload));
        }
        if (m_closing)
            return;
        // Only a frame the client began and does not continue times out; the
        // clock starts again with every piece that arrives. A connection that
        // is idle between frames, or waits for its replies, is left alone.
        if (waitingForClient)
            m_stall->start();
        else
            m_stall->stop();
    }

    void handleFrame(QByteArray payload)
    {
        const qint64 share = std::exchange(m_frameShare, 0);
        if (share > 0 && handOffLarge(payload, share))
            return;
        if (share > 0)
            RpcTcpTransportHook::runLargeRequestHook();
        std::optional<qint64> id;
        RpcRequest request;
        try {
            request = RpcCodec::decodeRequest(payload, &id);
        } catch (const Exception& e) {
            RpcMemoryBudget::instance().give(share);
            m_owner->dispatcher.log(QStringLiteral("RPC: bad request from %1: %2").arg(m_peer, e.message()));
            answerUnserved(id, RpcErrorInfo{e.className(), e.message(), false});
            return;
        }
        // The call may run right here; its bytes are parsed and go now.
        payload = QByteArray();
        if (m_inFlight++ == 0)
            markBusy(true);
        m_callShares.push_back(share);
        if (request.parts)
            request.partWriter = makePartWriter(this);
        const QString call = request.call;
        m_owner->dispatcher.submit(m_session, std::move(request), m_route, replyHandler(this, call));
    }

    // What takes a call's reply on the connection's thread (the route hands
    // it over only while the connection lives): sends it in its place and
    // reads on.
    static std::function<void(RpcReply&&)> replyHandler(RpcTcpConnection* self, const QString& call)
    {
        return [self, call](RpcReply&& reply) { self->replied(std::move(reply), call); };
    }
    void replied(RpcReply&& reply, const QString& call)
    {
        --m_inFlight;
        // The replies come in the order of the requests.
        RpcMemoryBudget::instance().give(m_callShares.front());
        m_callShares.pop_front();
        send(reply, call);
        if (m_inFlight == 0 && m_heldReply) {
            send(*m_heldReply, QString());
            m_heldReply.reset();
        }
        if (m_inFlight == 0)
            markBusy(false);
        if (closeIfLoginOverdue())
            return;
        readFrames();
    }

    // A large request (it took a share of the calls' memory) is decoded on a
    // thread of the large requests and submitted from there, so that it holds
    // none of the other connections living on this thread; when it only reads
    // it is served there too. Meanwhile this connection reads no further
    // frame (its calls stay in order). False without such threads.
    bool handOffLarge(QByteArray& payload, qint64 share)
    {
        if (!m_owner->dispatcher.runsOffNetwork())
            return false;
        if (m_inFlight++ == 0)
            markBusy(true);
        m_callShares.push_back(share);
        m_decoding = true;
        auto writer = makePartWriter(this);
        auto work = [owner = m_owner, session = m_session, route = m_route, peer = m_peer, writer, raw = this,
                     bytes = std::move(payload), self = QPointer<RpcTcpConnection>(this)]() mutable {
            RpcTcpTransportHook::runLargeRequestHook();
            std::optional<qint64> id;
            RpcRequest request;
            std::optional<RpcErrorInfo> bad;
            try {
                request = RpcCodec::decodeRequest(bytes, &id);
            } catch (const Exception& e) {
                bad = RpcErrorInfo{e.className(), e.message(), false};
            }
            bytes = QByteArray();
            if (bad) {
                owner->dispatcher.log(QStringLiteral("RPC: bad request from %1: %2").arg(peer, bad->message));
                route->post([self, id, error = *bad] {
                    if (self)
                        self->largeNotServed(id, error);
                });
                return;
            }
            request.large = true;
            if (request.parts)
                request.partWriter = writer;
            const QString call = request.call;
            owner->dispatcher.submit(session, std::move(request), route, replyHandler(raw, call));
            // Its place among the session's calls is taken: the next frames may come.
            route->post([self] {
                if (self)
                    self->largeSubmitted();
            });
        };
        // Gone meanwhile (the server stops): the connection closes with it.
        m_owner->dispatcher.runOffNetwork(std::move(work));
        return true;
    }

    // On this thread, after handOffLarge: the request was submitted (its
    // place among the session's calls is taken), or could not be read.
    void largeSubmitted()
    {
        m_decoding = false;
        readFrames();
    }
    void largeNotServed(const std::optional<qint64>& id, const RpcErrorInfo& error)
    {
        m_decoding = false;
        --m_inFlight;
        // The last taken: no frame is read while one is decoded.
        RpcMemoryBudget::instance().give(m_callShares.back());
        m_callShares.pop_back();
        if (m_inFlight == 0)
            markBusy(false);
        answerUnserved(id, error);
        if (closeIfLoginOverdue())
            return;
        readFrames();
    }

    // A request whose share of the calls' memory is more than the server
    // gives all calls together: what was kept of it names its id.
    void refuseFrame(const QByteArray& kept, qint64 size)
    {
        std::optional<qint64> id;
        try {
            RpcCodec::decodeRequest(kept, &id);
        } catch (const Exception&) {
            // Without an id the refusal still answers, in its place.
        }
        const RpcMemoryBudget& budget = RpcMemoryBudget::instance();
        const QString text = budget.tooLargeText(RequestShare * size);
        m_owner->dispatcher.log(QStringLiteral("RPC: refused a request of %1 bytes from %2: %3").arg(size).arg(m_peer, text));
        answerUnserved(id, RpcErrorInfo{QStringLiteral("ERpcError"), text, false});
    }

    // The answer to a request that was not served, in its place among the
    // replies: behind the answers still owed.
    void answerUnserved(const std::optional<qint64>& id, const RpcErrorInfo& error)
    {
        RpcReply reply = RpcReply::failure(id.value_or(0), error);
        reply.hasId = id.has_value();
        if (m_inFlight == 0)
            send(reply, QString());
        else
            m_heldReply = std::move(reply);
    }

    // What the shared table knows of a connection that has not logged in:
    // whether it waits for an answer (then it does not give way), and once it
    // has logged in, that it never gives way.
    void markBusy(bool busy)
    {
        if (m_loggedIn)
            return;
        const bool loggedIn = m_session->isAuthenticated();
        QMutexLocker lock(&m_owner->mutex);
        if (loggedIn) {
            m_owner->table.loggedIn(m_id);
            m_loggedIn = true;
            m_login->stop();
        } else {
            m_owner->table.setBusy(m_id, busy);
        }
    }

    bool closeIfLoginOverdue()
    {
        if (!m_loginOverdue || m_inFlight > 0 || m_session->isAuthenticated())
            return false;
        closeConnection(QStringLiteral("it did not log in within %1 s of connecting")
                            .arg(double(m_owner->limits.loginTimeout.count()) / 1000.0),
                        Log::Flood);
        return true;
    }

    void send(const RpcReply& reply, const QString& call)
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        // A large result goes out as the handler made it, without a copy.
        QList<QByteArray> parts = RpcCodec::encodeReplyFrameParts(reply);
        qint64 size = -4;
        for (const QByteArray& part : parts)
            size += part.size();
        // The client refuses a frame over the limit and drops the connection; the
        // caller is better served by an error it can show, on a session that lives on.
        const qint64 limit = m_owner->limits.maxMessageSize;
        if (size > limit) {
            m_owner->dispatcher.log(QStringLiteral("RPC: the result of %1 for %2 was not sent: %3 bytes, over the limit of %4 bytes")
                                        .arg(call, m_peer).arg(size).arg(limit));
            parts = RpcCodec::encodeReplyFrameParts(RpcCodec::tooLargeReply(reply, call, size, limit));
        }
        for (const QByteArray& part : parts) {
            m_socket->write(part);
            m_queued += part.size();
        }
        // The socket holds the reply's text until the client has taken it:
        // its share of the calls' memory stays as long.
        if (reply.memory)
            m_unsentShares.push_back({m_queued, reply.memory});
        // Out now rather than at the next turn of the event loop: the caller
        // is waiting for it. (What the flush reports written asks for more
        // frames; whoever called this reads them next.)
        const bool reading = std::exchange(m_reading, true);
        m_socket->flush();
        m_reading = reading;
        releaseSentShares();
    }

    // Gives back the shares of the replies the socket has passed on, and
    // tells the calls whose pieces it passed on.
    void releaseSentShares()
    {
        const qint64 sent = m_queued - m_socket->bytesToWrite();
        while (!m_unsentShares.empty() && m_unsentShares.front().end <= sent)
            m_unsentShares.pop_front();
        while (!m_unsentPieces.empty() && m_unsentPieces.front().end <= sent) {
            m_unsentPieces.front().flow->pass(m_unsentPieces.front().size);
            m_unsentPieces.pop_front();
        }
    }

    void closeFlows()
    {
        for (const std::weak_ptr<RpcTcpPartFlow>& f : std::exchange(m_flows, {}))
            if (const auto flow = f.lock())
                flow->close();
        m_unsentPieces.clear();
    }

public:
    // A piece of a result in parts, while its handler runs on this thread:
    // out at once, and while the client is more than maxUnsentBytes behind,
    // the handler waits for it (at most the stall limit, then the connection closes).
    void sendPart(QByteArrayView lead, const QByteArray& piece, qint64& total)
    {
        if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
            throw ERpcConnectionError(QStringLiteral("The connection of %1 closed while a result was being sent").arg(m_peer));
        total += lead.size() + piece.size();
        if (total > RpcCodec::MaxResultInParts)
            throw ERpcError(QStringLiteral("The result is too large to send: over %1 bytes").arg(RpcCodec::MaxResultInParts));
        // The socket keeps each buffer written whole as it is (shared) until it
        // has gone out: the piece's text is not copied on its way.
        for (const QByteArray& f : RpcCodec::partFrames(lead, piece, m_owner->limits.maxMessageSize)) {
            m_socket->write(f);
            m_queued += f.size();
        }
        const bool reading = std::exchange(m_reading, true);
        m_socket->flush();
        const qint64 limit = m_owner->limits.maxUnsentBytes;
        while (m_socket->bytesToWrite() > limit && m_socket->state() == QAbstractSocket::ConnectedState) {
            if (!m_socket->waitForBytesWritten(int(m_owner->limits.stallTimeout.count()))) {
                m_reading = reading;
                closeConnection(QStringLiteral("it did not read a result for %1 s").arg(m_owner->limits.stallTimeout.count() / 1000.0));
                throw ERpcConnectionError(QStringLiteral("The connection of %1 stopped reading its result").arg(m_peer));
            }
        }
        m_reading = reading;
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            throw ERpcConnectionError(QStringLiteral("The connection of %1 closed while a result was being sent").arg(m_peer));
    }

    // The pieces of a result whose call runs on another thread (a reader),
    // written here in their place; the flow learns what the socket passed on.
    void writePieces(const QList<QByteArray>& frames, const std::shared_ptr<RpcTcpPartFlow>& flow)
    {
        if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState) {
            flow->close();
            return;
        }
        qint64 size = 0;
        for (const QByteArray& f : frames) {
            m_socket->write(f);
            m_queued += f.size();
            size += f.size();
        }
        m_unsentPieces.push_back({m_queued, size, flow});
        const bool reading = std::exchange(m_reading, true);
        m_socket->flush();
        m_reading = reading;
        releaseSentShares();
    }
    // A call's flow, told when the connection closes (on this thread).
    void watchFlow(const std::shared_ptr<RpcTcpPartFlow>& flow)
    {
        std::erase_if(m_flows, [](const std::weak_ptr<RpcTcpPartFlow>& f) { return f.expired(); });
        m_flows.push_back(flow);
    }
    // The client of a call that sends its result from another thread did not
    // read it for the stall limit.
    void stoppedReading()
    {
        closeConnection(QStringLiteral("it did not read a result for %1 s").arg(m_owner->limits.stallTimeout.count() / 1000.0));
    }
    const RpcLimits& limits() const { return m_owner->limits; }
    RpcDispatcher& dispatcher() const { return m_owner->dispatcher; }
    const std::shared_ptr<RpcReplyRoute>& route() const { return m_route; }

    // Another connection takes its place (it has not logged in).
    void giveWay(const QString& why) { closeConnection(why, Log::Flood); }

private:
    // RateLimited: a handshake that failed (a peer may fail them as fast as it
    // connects); Flood: a close that comes by the thousand under a flood (a
    // stranger's). Both are logged one line a second.
    enum class Log { Always, RateLimited, Flood };
    void closeConnection(const QString& why, Log how = Log::Always)
    {
        if (std::exchange(m_closing, true))
            return;
        m_stall->stop();
        m_login->stop();
        const QString line = QStringLiteral("RPC: closed the connection of %1: %2").arg(m_peer, why);
        if (how != Log::Always) {
            QMutexLocker lock(&m_owner->mutex);
            RpcNetwork::RefusalLog& lines = how == Log::Flood ? m_owner->refusals : m_owner->handshakeFailures;
            lines.refused(line, [this](const QString& l) { m_owner->dispatcher.log(l); });
        } else {
            m_owner->dispatcher.log(line);
        }
        m_socket->abort();
        closeFlows();
        // The frame begun is freed now, not when the event loop gets round to it.
        m_payload = QByteArray();
        deleteLater();
    }

    std::shared_ptr<RpcTcpShared> m_owner;
    RpcServerSocket* m_socket;
    RpcNetwork::ConnectionTable::Id m_id;
    std::shared_ptr<RpcReplyRoute> m_route;
    std::shared_ptr<RpcSession> m_session;
    QTimer* m_stall;
    QTimer* m_login;
    QTimer* m_memoryRetry;        // a large request waits for its share
    qint64 m_frameShare = 0;      // of the frame being read
    std::deque<qint64> m_callShares;  // of the calls taken, in their order (0: small)
    // A reply's share, held until the socket has sent what was queued up to `end`.
    struct UnsentShare {
        qint64 end;
        std::shared_ptr<void> share;
    };
    std::deque<UnsentShare> m_unsentShares;
    // The pieces of results sent from other threads, until the socket has
    // passed them on (up to `end`), and the flows of those calls.
    struct UnsentPiece {
        qint64 end;
        qint64 size;
        std::shared_ptr<RpcTcpPartFlow> flow;
    };
    std::deque<UnsentPiece> m_unsentPieces;
    std::vector<std::weak_ptr<RpcTcpPartFlow>> m_flows;
    qint64 m_queued = 0;  // bytes handed to the socket since it opened
    // What is kept of a request refused unread: its text with every long
    // string emptied (still a valid message, that names its id).
    struct RefusedRequest {
        bool inString = false;
        bool escaped = false;
        QByteArray string;  // the string underway, while short
        bool longString = false;
        void take(QByteArrayView piece, QByteArray& kept)
        {
            // A message of numbers alone keeps no more than this either (then
            // its id is not known).
            if (kept.size() > 64 * RefusedStringKept)
                return;
            for (const char c : piece) {
                if (!inString) {
                    kept += c;
                    inString = c == '"';
                    continue;
                }
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    if (!longString)
                        kept += string;
                    kept += c;
                    string.clear();
                    inString = longString = false;
                    continue;
                }
                if (longString)
                    continue;
                string += c;
                if (string.size() > RefusedStringKept) {
                    longString = true;
                    string.clear();
                }
            }
        }
    };
    RefusedRequest m_refused;
    bool m_refusing = false;  // the frame being read is refused; only m_refused's text is kept
    qint64 m_read = 0;        // bytes of the frame being read
    bool m_loggedIn = false;      // told to the table
    bool m_loginOverdue = false;  // closes once no call is answered
    QString m_peer;
    QByteArray m_payload;
    qint64 m_expected = -1;
    qint64 m_largest = 0;  // the longest frame announced
    int m_inFlight = 0;
    bool m_decoding = false;  // a large request is decoded elsewhere (handOffLarge)
    bool m_reading = false;
    std::optional<RpcReply> m_heldReply;  // a bad request's answer, waiting for those before it
    bool m_closing = false;
};

// Sends a call's result in parts. On the connection's thread the pieces go
// out at once; from a reader (where the calls run) they are handed to the
// connection's thread in their place among its replies, and the call waits
// while the client is more than the unsent limit behind (at most the stall
// limit without progress, then the connection closes). Never from the writer:
// a slow client would hold every save.
class RpcTcpPartWriter final : public RpcPartWriter {
public:
    explicit RpcTcpPartWriter(RpcTcpConnection* connection)
        : m_connection(connection), m_raw(connection), m_home(connection->thread()), m_route(connection->route()),
          m_dispatcher(connection->dispatcher()), m_limits(connection->limits()), m_flow(std::make_shared<RpcTcpPartFlow>())
    {
        connection->watchFlow(m_flow);
    }
    void send(QByteArrayView lead, QByteArray piece) override
    {
        if (QThread::currentThread() == m_home) {
            // What goes out cannot be taken back, and a slow client would
            // hold this thread: a read on its turn here goes to a reader.
            if (RpcDispatcher::handOffNetworkTurn())
                throw ERpcError(QStringLiteral("This read is handed to a reader"));
            if (!m_connection)
                throw ERpcConnectionError(QStringLiteral("The client's connection closed while its result was being sent"));
            m_connection->sendPart(lead, piece, m_total);
            m_sent = true;
            return;
        }
        m_total += lead.size() + piece.size();
        if (m_total > RpcCodec::MaxResultInParts)
            throw ERpcError(QStringLiteral("The result is too large to send: over %1 bytes").arg(RpcCodec::MaxResultInParts));
        QList<QByteArray> frames = RpcCodec::partFrames(lead, piece, m_limits.maxMessageSize);
        qint64 size = 0;
        for (const QByteArray& f : frames)
            size += f.size();
        {
            const std::lock_guard lock(m_flow->mutex);
            if (m_flow->closed)
                throw closedError();
            m_flow->handed += size;
        }
        m_route->post([raw = m_raw, frames = std::move(frames), flow = m_flow] { raw->writePieces(frames, flow); });
        m_sent = true;
        waitForClient();
    }
    bool sentAny() const override { return m_sent; }
    bool usableHere() const override { return QThread::currentThread() == m_home || !m_dispatcher.isWorkerThread(); }

private:
    static ERpcConnectionError closedError()
    {
        return ERpcConnectionError(QStringLiteral("The client's connection closed while its result was being sent"));
    }
    void waitForClient()
    {
        std::unique_lock lock(m_flow->mutex);
        for (;;) {
            if (m_flow->closed)
                throw closedError();
            if (m_flow->handed - m_flow->passed <= m_limits.maxUnsentBytes)
                return;
            const qint64 passed = m_flow->passed;
            if (!m_flow->changed.wait_for(lock, m_limits.stallTimeout,
                                          [&] { return m_flow->closed || m_flow->passed != passed; })) {
                lock.unlock();
                m_route->post([raw = m_raw] { raw->stoppedReading(); });
                throw ERpcConnectionError(QStringLiteral("The client stopped reading its result"));
            }
        }
    }

    QPointer<RpcTcpConnection> m_connection;  // on its own thread only
    RpcTcpConnection* m_raw;                  // reached only through the route
    QThread* m_home;
    std::shared_ptr<RpcReplyRoute> m_route;
    RpcDispatcher& m_dispatcher;
    const RpcLimits m_limits;
    std::shared_ptr<RpcTcpPartFlow> m_flow;
    qint64 m_total = 0;
    bool m_sent = false;
};

std::shared_ptr<RpcPartWriter> makePartWriter(RpcTcpConnection* connection)
{
    return std::make_shared<RpcTcpPartWriter>(connection);
}

namespace RpcTcpTransportImpl {

// A socket accepted and not yet taken by its connection: closed if it never is.
struct PendingSocket {
    explicit PendingSocket(qintptr d) : descriptor(d) {}
    PendingSocket(const PendingSocket&) = delete;
    PendingSocket& operator=(const PendingSocket&) = delete;
    qintptr descriptor;
    ~PendingSocket()
    {
        if (descriptor >= 0)
            ::close(int(descriptor));
    }
};

// On the thread the connection is to live on.
void adopt(const std::shared_ptr<RpcTcpShared>& shared, QObject* home, PendingSocket& pending)
{
    auto* socket = new RpcServerSocket(pending.descriptor, shared->tls);
    pending.descriptor = -1;
    const QString address = RpcNetwork::peerAddress(socket->peerAddress());
    RpcTcpConnection* connection = nullptr;
    RpcNetwork::ConnectionTable::Admission admission;
    {
        QMutexLocker lock(&shared->mutex);
        if (shared->closed)
            admission.why = QStringLiteral("the server stops listening");
        else
            admission = shared->table.admit(address, shared->limits);
        if (admission.id != 0) {
            connection = new RpcTcpConnection(shared, socket, admission.id);
            shared->connections.insert(connection, home);
            // Closed on its own thread, if it is still there by then.
            shared->table.setCloser(admission.id, [owner = shared.get(), connection](const QString& why) {
                QMutexLocker lock(&owner->mutex);
                if (owner->connections.contains(connection))
                    QMetaObject::invokeMethod(connection, [connection, why] { connection->giveWay(why); }, Qt::QueuedConnection);
            });
        } else {
            shared->refusals.refused(QStringLiteral("RPC: refused the connection of %1: %2").arg(RpcNetwork::peerName(socket->peerAddress(), socket->peerPort()), admission.why),
                                     [&shared](const QString& line) { shared->dispatcher.log(line); });
        }
    }
    for (const auto& close : admission.giveWay)
        close(QStringLiteral("a new connection from %1 took its place (it had not logged in)").arg(address));
    if (!connection) {
        delete socket;
        return;
    }
    connection->begin();
}

} // namespace RpcTcpTransportImpl

// Hands each accepted socket to the transport before Qt makes a socket object
// of it here: the connection's socket is made on the thread it is to live on.
class RpcTcpListener : public QTcpServer {
public:
    explicit RpcTcpListener(RpcTcpTransport* owner) : QTcpServer(owner), m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_owner->incoming(descriptor); }

private:
    RpcTcpTransport* m_owner;
};

RpcTcpTransport::RpcTcpTransport(RpcDispatcher& dispatcher, QObject* parent)
    : QObject(parent), m_dispatcher(dispatcher)
{
    m_limits.maxMessageSize = RpcCodec::DefaultMaxMessageSize;
}

RpcTcpTransport::~RpcTcpTransport()
{
    close();
}

void RpcTcpTransport::listen(const QHostAddress& address, quint16 port)
{
    close();
    QString why;
    if (m_tls && !RpcTls::available(&why))
        throw ERpcError(why);
    m_shared = std::make_shared<RpcTcpShared>(m_dispatcher, m_limits, m_tls);
    m_server = new RpcTcpListener(this);
    try {
        RpcNetwork::listen(*m_server, address, port, QStringLiteral("TCP"));
    } catch (...) {
        delete m_server;
        m_server = nullptr;
        throw;
    }
}

void RpcTcpTransport::incoming(qintptr descriptor)
{
    using namespace RpcTcpTransportImpl;
    auto pending = std::make_shared<PendingSocket>(descriptor);
    QObject* home = m_dispatcher.networkHome();
    if (!home) {
        adopt(m_shared, this, *pending);
        return;
    }
    QMetaObject::invokeMethod(home, [shared = m_shared, home, pending] { adopt(shared, home, *pending); },
                              Qt::QueuedConnection);
}

void RpcTcpTransport::close()
{
    delete m_server;
    m_server = nullptr;
    const std::shared_ptr<RpcTcpShared> shared = std::exchange(m_shared, nullptr);
    if (!shared)
        return;
    // Connections end their sessions in their destructors; each is deleted on
    // its own thread, and this waits for it.
    QSet<QObject*> homes;
    {
        QMutexLocker lock(&shared->mutex);
        shared->closed = true;
        for (QObject* home : std::as_const(shared->connections))
            homes.insert(home);
    }
    for (QObject* home : std::as_const(homes)) {
        auto closeThere = [shared, home] {
            QList<RpcTcpConnection*> mine;
            {
                QMutexLocker lock(&shared->mutex);
                for (auto it = shared->connections.cbegin(); it != shared->connections.cend(); ++it)
                    if (it.value() == home)
                        mine.append(it.key());
            }
            qDeleteAll(mine);
        };
        if (home->thread() == QThread::currentThread())
            closeThere();
        else
            QMetaObject::invokeMethod(home, closeThere, Qt::BlockingQueuedConnection);
    }
}

int RpcTcpTransport::connectionCount() const
{
    if (!m_shared)
        return 0;
    QMutexLocker lock(&m_shared->mutex);
    return int(m_shared->connections.size());
}
