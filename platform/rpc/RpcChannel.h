#pragma once
// The client side: a channel makes one blocking call at a time and raises the
// remote error as an exception of the same class where the class is known here
// (EAbort for the abort flag, the classes of Errors.h and RpcErrors.h), or as an
// Exception that carries the remote class name otherwise.
//
//   auto channel = RpcChannel::create(RpcConnectionParams::fromStrings(params));
//   channel->open();                                   // ERpcConnectionError when unreachable
//   RpcReply r = channel->call("TMethodAdmin.DLookup", {table, field, criteria});
//   QString value = r.resultValue().toString();
//   RpcReply t = channel->call("TMethodAdmin.GetServerDateAndTime");
//   int date = t.outValue(0).toInt(), time = t.outValue(1).toInt();
//
// No event loop runs during a call (sockets are waited on directly); each call
// has a timeout. A channel belongs to the thread that created it.

#include "RpcMessage.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class RpcDispatcher;
class RpcSession;

// Two failures after which the server cannot have run the request, so that a
// caller may send it again on a new connection: the transport failed before
// any byte of the request left (the server unreachable, the connection found
// closed), or the server no longer knows the session (an HTTP session that
// expired or a server that restarted).
NORVANTA_DECLARE_EXCEPTION(ERpcNotSentError, ERpcConnectionError)
NORVANTA_DECLARE_EXCEPTION(ERpcSessionLostError, ERpcConnectionError)
// The user stopped waiting for an answer (RpcWaiting): the connection is
// closed, since the answer may still come; whether the server ran the call is
// not known.
NORVANTA_DECLARE_EXCEPTION(ERpcGaveUpError, ERpcConnectionError)
// A request that was sent and whose answer was lost with the connection: the
// server may have run it or not (a write is then found out, not guessed: see
// AppServer.AtomicOutcome).
NORVANTA_DECLARE_EXCEPTION(ERpcOutcomeUnknownError, ERpcConnectionError)

// While a call of this thread waits for the server (to connect, to take the
// request, to answer), the thread's wait handler is asked every moment (about
// 100 ms) with the call's name and how long it has waited; it may show that
// the call waits (and run the event loop for that window alone) and answers
// false when the user gives up, which fails the call with ERpcGaveUpError.
// Meanwhile the thread makes no other call: one asked for then (a timer's, a
// queued slot's) is refused with a silent EAbort. Quiet scopes (a background
// reconnection) wait without asking.
//
// When the wait is over (the outermost call of the thread returned or threw,
// or a wait outside any call ended) the thread's "over" function runs, once
// per wait that asked the handler: what showed the wait goes at once, before
// the caller shows anything else (a message over a window that is about to go
// would go with it).
class RpcWaiting {
public:
    using Handler = std::function<bool(const QString& call, qint64 waitedMs)>;
    static void setHandler(Handler handler, std::function<void()> over = {});
    // Told by the channels when one wait of theirs ended (whatever its end).
    static void waitEnded();
    // True while a call of this thread waits and its handler may be running.
    static bool waiting();
    // Asked by the channels between two moments of a wait: false to give up.
    static bool stillWaiting(const QString& call, qint64 waitedMs);

    class Quiet {
    public:
        Quiet();
        ~Quiet();
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;
    };
};

// The server's certificate is not the one trusted (RpcClientTls): nothing was
// sent to it. expected() is empty for a server not known yet; presented() is
// the fingerprint it showed, for the user to compare.
class ERpcServerIdentityError : public ERpcNotSentError {
public:
    ERpcServerIdentityError(const QString& where, const QByteArray& expected, const QByteArray& presented,
                            const QString& message = QString());
    const QString& where() const { return m_where; }
    const QByteArray& expected() const { return m_expected; }
    const QByteArray& presented() const { return m_presented; }
    bool unknownServer() const { return m_expected.isEmpty(); }

private:
    QString m_where;
    QByteArray m_expected;
    QByteArray m_presented;
};

// TLS of a client channel (RpcTls.h). Off unless asked for: the programs ask
// for it unless their ini says otherwise.
struct RpcClientTls {
    bool enabled = false;
    // The SHA-256 of the server's certificate that is trusted; empty: none is
    // known yet, and any server is refused with ERpcServerIdentityError (whose
    // presented() the caller may show, record and try again with).
    QByteArray fingerprint;
};

// Where the server is, as the client's connection parameters name it:
// "CommunicationProtocol=tcp/ip" or "=http", "HostName=", "Port=", "URLPath=".
struct RpcConnectionParams {
    // What applies when the parameter list leaves a value out.
    static constexpr int DefaultPort = 211;

    QString communicationProtocol = QStringLiteral("tcp/ip");
    QString hostName = QStringLiteral("localhost");
    int port = DefaultPort;
    QString urlPath;
    RpcClientTls tls;

    // Reads "Key=Value" lines; keys are case-insensitive, unknown keys are
    // ignored. Throws ERpcConnectionError on a port that is not a number in 0..65535.
    static RpcConnectionParams fromStrings(const QStringList& lines);
    bool isHttp() const;
    // "tls://host:port" or "https://host:port/path/rpc" with TLS, else
    // "tcp://host:port" or "http://host:port/path/rpc", for messages.
    QString describe() const;
};

// One call of a sequence sent together (RpcChannel::callMany).
struct RpcCall {
    QString method;
    QJsonArray args;
    RpcCodec::ResultForm form = RpcCodec::ResultForm::Value;
    // Takes the result in parts as they arrive where the channel and the
    // method can send it so (see RpcChannel::call).
    RpcResultParts* parts = nullptr;
};

class RpcChannel {
public:
    static constexpr int DefaultTimeoutMs = 60000;

    virtual ~RpcChannel();

    // A TCP or HTTP channel for the parameters; throws ERpcConnectionError on an
    // unknown protocol. Nothing is connected yet.
    static std::unique_ptr<RpcChannel> create(const RpcConnectionParams& params);

    // Connects now (otherwise the first call does). Throws ERpcConnectionError.
    virtual void open() {}
    // Where the connection is the session (TCP): `closed` runs when the server closes it while no call
    // is made (seen when the thread's event loop runs). Other channels ignore it.
    virtual void watchPeerClose(std::function<void()> closed) { (void)closed; }
    virtual void close() {}
    virtual bool isOpen() const { return true; }

    // One round trip. Throws the remote error (see above), ERpcConnectionError
    // when the transport fails or the call times out, ERpcError on a reply that
    // makes no sense. With ResultForm::Text the result comes as its JSON text
    // (RpcReply::resultText), for a large result read by a reader of its own.
    //
    // With parts, a result the server sends in parts (over TCP, for the methods
    // that do) goes to parts piece by piece as it arrives and the reply says
    // resultInParts; otherwise the result is in the reply as usual. A piece
    // that parts refuses (throws) makes its error the call's.
    RpcReply call(const QString& method, const QJsonArray& args = {},
                  RpcCodec::ResultForm form = RpcCodec::ResultForm::Value, RpcResultParts* parts = nullptr);

    // Several calls in one round trip where the channel can (over TCP the
    // requests go out together and the server answers them in order); one
    // after another otherwise. Every call runs whatever the ones before it
    // answered, so send together only what the caller would send anyway. The
    // replies come back in order with their errors as they are, not raised
    // (see raise()); a failing transport throws as call() does.
    std::vector<RpcReply> callMany(const std::vector<RpcCall>& calls);

    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }

    // Raises the exception that a remote error stands for.
    [[noreturn]] static void raise(const RpcErrorInfo& error);

protected:
    // Sends the request and waits for its reply within timeout(). The result
    // comes as text when request.resultAsText asks for it and the channel can
    // (a channel that gives it as a value anyway is served by call()).
    virtual RpcReply exchange(const RpcRequest& request) = 0;
    // The requests in order, answered in order; by default one exchange each.
    virtual std::vector<RpcReply> exchangeMany(const std::vector<RpcRequest>& requests);

    static RpcCodec::ResultForm resultForm(const RpcRequest& request)
    {
        return request.resultAsText ? RpcCodec::ResultForm::Text : RpcCodec::ResultForm::Value;
    }

private:
    // Forwards requests to the channel it wraps.
    friend class RpcRecoveringChannel;

    RpcRequest makeRequest(const QString& method, const QJsonArray& args, RpcCodec::ResultForm form,
                           RpcResultParts* parts = nullptr);
    // Names the reply after its request, checks its id and gives the result in the
    // asked form; an error reply is left for the caller to raise.
    static void settle(const RpcRequest& request, RpcReply& reply);

    qint64 m_nextId = 1;
    int m_timeoutMs = DefaultTimeoutMs;
};

// Calls the dispatcher directly, through its worker thread, without a socket;
// the messages still pass through the JSON codec, as on the wire. For tests and
// in-process use. Opens its own session, which ends with the channel; must be
// destroyed before the dispatcher.
class RpcInProcessChannel : public RpcChannel {
public:
    explicit RpcInProcessChannel(RpcDispatcher& dispatcher);
    ~RpcInProcessChannel() override;

    const std::shared_ptr<RpcSession>& session() const { return m_session; }

    // The largest reply, as on the wire (default RpcCodec::DefaultMaxMessageSize):
    // a larger one arrives as the server's error reply naming its size.
    void setMaxMessageSize(qint64 bytes) { m_maxMessageSize = bytes; }

protected:
    RpcReply exchange(const RpcRequest& request) override;

private:
    RpcDispatcher& m_dispatcher;
    std::shared_ptr<RpcSession> m_session;
    qint64 m_maxMessageSize = RpcCodec::DefaultMaxMessageSize;
};
