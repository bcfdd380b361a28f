/*
 * Turns a method name and its JSON arguments into a numbered request, has a channel exchange it
 * for a reply, checks the reply and rethrows the server's error as a local exception. Connection
 * settings pick the kind of channel; the in-process one runs the request through a dispatcher
 * session. Beside the calls runs a per-thread wait state: while a reply is outstanding a handler
 * may be asked whether to go on, and a second function is told once the outermost call has ended.
 */
#include "RpcChannel.h"

#include "RpcClientChannels.h"
#include "RpcDispatcher.h"
#include "RpcTls.h"

namespace RpcChannelImpl {

QString identityMessage(const QString& where, const QByteArray& expected, const QByteArray& presented)
{
    // An empty expected fingerprint means nothing was pinned for this server, so the text must not
    // speak of a changed certificate.
    if (expected.isEmpty())
        return QStringLiteral("The server at %1 is not known here: its certificate's SHA-256 fingerprint is %2")
            .arg(where, RpcTls::fingerprintText(presented));
    return QStringLiteral("The server at %1 presented another certificate than the one trusted here: "
                          "expected the SHA-256 fingerprint %2, presented %3")
        .arg(where, RpcTls::fingerprintText(expected), RpcTls::fingerprintText(presented));
}

} // namespace RpcChannelImpl

// A message given by the caller replaces the built text; the place and both fingerprints are kept
// either way.
ERpcServerIdentityError::ERpcServerIdentityError(const QString& where, const QByteArray& expected,
                                                 const QByteArray& presented, const QString& message)
    : ERpcNotSentError(message.isEmpty() ? RpcChannelImpl::identityMessage(where, expected, presented) : message,
                       QStringLiteral("ERpcServerIdentityError")),
      m_where(where), m_expected(expected), m_presented(presented)
{
}

// Later lines win over earlier ones with the same key, keys match in any case, and lines with an
// unknown key or without "=" are skipped.
RpcConnectionParams RpcConnectionParams::fromStrings(const QStringList& lines)
{
    RpcConnectionParams p;
    for (const QString& line : lines) {
        // Only the first "=" splits, so "URLPath=a=b" gives the value "a=b".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key.compare(QLatin1String("CommunicationProtocol"), Qt::CaseInsensitive) == 0) {
            p.communicationProtocol = value;
        } else if (key.compare(QLatin1String("HostName"), Qt::CaseInsensitive) == 0) {
            p.hostName = value;
        } else if (key.compare(QLatin1String("Port"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int port = value.toInt(&ok);
            // Port 0 passes, while an empty value fails the conversion and throws like "70000"
            // does.
            if (!ok || port < 0 || port > 65535)
                throw ERpcConnectionError(QStringLiteral("\"%1\" is not a port number").arg(value));
            p.port = port;
        } else if (key.compare(QLatin1String("URLPath"), Qt::CaseInsensitive) == 0) {
            p.urlPath = value;
        }
    }
    return p;
}

// TLS is not part of the protocol name: it is chosen by tls.enabled, and "https" here would not
// count as HTTP.
bool RpcConnectionParams::isHttp() const
{
    return communicationProtocol.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
}

QString RpcConnectionParams::describe() const
{
    if (isHttp()) {
        // Slashes around the path are dropped so that joining gives exactly one: "/app/" ends as
        // "app/rpc", and "" or "/" as plain "rpc".
        QString path = urlPath.trimmed();
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return QStringLiteral("%1://%2:%3/%4")
            .arg(tls.enabled ? QStringLiteral("https") : QStringLiteral("http"), hostName)
            .arg(port)
            .arg(path.isEmpty() ? QStringLiteral("rpc") : path + QStringLiteral("/rpc"));
    }
    return QStringLiteral("%1://%2:%3").arg(tls.enabled ? QStringLiteral("tls") : QStringLiteral("tcp"), hostName).arg(port);
}

namespace RpcChannelImpl {

struct WaitState {
    RpcWaiting::Handler handler;
    std::function<void()> over;
    int waiting = 0;  // depth of calls asking the handler now
    // Depth of live Quiet objects; above zero the handler is not asked and the wait simply goes
    // on.
    int quiet = 0;
    int calls = 0;     // calls of the thread under way (a reconnection's login inside a call is one more)
    bool asked = false;  // the handler was asked since the wait began
};

WaitState& waitState()
{
    // One state per thread: a handler set on one thread is never asked for calls made on another.
    static thread_local WaitState state;
    return state;
}

// A call asked for while another one waits (from a timer or a queued slot that the wait window's event
// loop ran) is not sent: the connection carries one call at a time.
void refuseNested()
{
    if (waitState().waiting > 0)
        throw EAbort();
}

void tellOver()
{
    WaitState& state = waitState();
    // With a login made inside a call, calls goes 1, 2, 1, 0, and only the last step gets past
    // this test.
    if (!state.asked || state.calls > 0 || state.waiting > 0)
        return;
    // Cleared before over runs, so that a call made from within over does not announce the same
    // wait again.
    state.asked = false;
    if (!state.over)
        return;
    // This also runs from the CallScope destructor, where an escaping exception would terminate
    // the program.
    try {
        state.over();
    } catch (...) {
        // What showed the wait is gone or goes later; the call's own end stands.
    }
}

// One call of the thread, from its start to its end (also by an exception).
class CallScope {
public:
    CallScope() { ++waitState().calls; }
    ~CallScope()
    {
        // Must come before tellOver, which stays silent while calls is above zero.
        --waitState().calls;
        tellOver();
    }
    // A copy would count the call down twice.
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

} // namespace RpcChannelImpl

void RpcWaiting::setHandler(Handler handler, std::function<void()> over)
{
    RpcChannelImpl::waitState().handler = std::move(handler);
    RpcChannelImpl::waitState().over = std::move(over);
    RpcChannelImpl::waitState().asked = false;
}

void RpcWaiting::waitEnded()
{
    // Inside a call the call's end tells it: a reply read in pieces is one wait to the user.
    RpcChannelImpl::tellOver();
}

bool RpcWaiting::waiting()
{
    return RpcChannelImpl::waitState().waiting > 0;
}

// True means keep waiting, which is also the answer when there is no handler. An exception from
// the handler passes through to the waiting call.
bool RpcWaiting::stillWaiting(const QString& call, qint64 waitedMs)
{
    RpcChannelImpl::WaitState& state = RpcChannelImpl::waitState();
    if (!state.handler || state.quiet > 0)
        return true;
    // While this is above zero, refuseNested turns away calls started from inside the handler;
    // both ways out below must bring it down again, or the thread could make no further call.
    ++state.waiting;
    state.asked = true;
    bool go_on = true;
    try {
        go_on = state.handler(call, waitedMs);
    } catch (...) {
        --state.waiting;
        throw;
    }
    --state.waiting;
    return go_on;
}

RpcWaiting::Quiet::Quiet() { ++RpcChannelImpl::waitState().quiet; }
RpcWaiting::Quiet::~Quiet() { --RpcChannelImpl::waitState().quiet; }

RpcChannel::~RpcChannel() = default;

// An empty protocol means TCP; any other unknown name throws instead of falling back.
std::unique_ptr<RpcChannel> RpcChannel::create(const RpcConnectionParams& params)
{
    if (params.isHttp())
        return std::make_unique<RpcHttpChannel>(params);
    if (params.communicationProtocol.compare(QLatin1String("tcp/ip"), Qt::CaseInsensitive) == 0
        || params.communicationProtocol.isEmpty())
        return std::make_unique<RpcTcpChannel>(params);
    throw ERpcConnectionError(QStringLiteral("Unknown communication protocol \"%1\"").arg(params.communicationProtocol));
}

// Each request takes a fresh id, which settle later compares with the reply's. The parts pointer
// is passed on as it is, so the caller keeps its target alive during the call.
RpcRequest RpcChannel::makeRequest(const QString& method, const QJsonArray& args, RpcCodec::ResultForm form,
                                   RpcResultParts* parts)
{
    RpcRequest request;
    request.partSink = parts;
    request.id = m_nextId++;
    request.call = method;
    request.args = args;
    request.resultAsText = form == RpcCodec::ResultForm::Text;
    return request;
}

void RpcChannel::settle(const RpcRequest& request, RpcReply& reply)
{
    reply.call = request.call;
    // An error is let through before the id check, so it reaches the caller even if the reply
    // carries no id.
    if (reply.error)
        return;
    // The caller asked for text but the reply holds a parsed value: it is encoded here and the
    // parsed one dropped. A result delivered in parts has nothing to convert.
    if (request.resultAsText && reply.resultText.isNull() && !reply.resultInParts) {
        reply.resultText = RpcJsonText(RpcCodec::encodeValue(reply.result));
        reply.result = QJsonValue();
    }
    if (!reply.hasId || reply.id != request.id)
        throw ERpcError(QStringLiteral("The reply to %1 carries the id of another call").arg(request.call));
}

RpcReply RpcChannel::call(const QString& method, const QJsonArray& args, RpcCodec::ResultForm form,
                          RpcResultParts* parts)
{
    RpcChannelImpl::refuseNested();
    // Declared before the request and reply, so it ends last; when raise throws, the end of the
    // wait is told during unwinding, before the caller's catch block runs.
    const RpcChannelImpl::CallScope scope;
    const RpcRequest request = makeRequest(method, args, form, parts);
    RpcReply reply = exchange(request);
    settle(request, reply);
    if (reply.error)
        raise(*reply.error);
    return reply;
}

// Server errors are not thrown here: they stay in their replies, and the caller must look at each
// one. An empty list sends nothing and is accepted even during a wait.
std::vector<RpcReply> RpcChannel::callMany(const std::vector<RpcCall>& calls)
{
    if (!calls.empty())
        RpcChannelImpl::refuseNested();
    const RpcChannelImpl::CallScope scope;
    std::vector<RpcRequest> requests;
    requests.reserve(calls.size());
    for (const RpcCall& c : calls)
        requests.push_back(makeRequest(c.method, c.args, c.form, c.parts));
    std::vector<RpcReply> replies = requests.empty() ? std::vector<RpcReply>() : exchangeMany(requests);
    if (replies.size() != requests.size())
        throw ERpcError(QStringLiteral("%1 calls were sent together and %2 replies came back")
                            .arg(requests.size()).arg(replies.size()));
    // Pairing is by position, so replies must come in request order: successful replies with ids
    // 8, 7 to requests 7, 8 throw.
    for (size_t i = 0; i < replies.size(); ++i)
        settle(requests[i], replies[i]);
    return replies;
}

// Sends one request after another; if an exchange throws, the replies gathered so far are lost
// although those calls were already made.
std::vector<RpcReply> RpcChannel::exchangeMany(const std::vector<RpcRequest>& requests)
{
    std::vector<RpcReply> replies;
    replies.reserve(requests.size());
    for (const RpcRequest& r : requests)
        replies.push_back(exchange(r));
    return replies;
}

// Every path throws. Names are compared exactly, and a class without a branch here arrives as a
// plain Exception that keeps its name.
void RpcChannel::raise(const RpcErrorInfo& error)
{
    const QString& c = error.className;
    const QString& m = error.message;
    if (error.abort || c == QLatin1String("EAbort")) {
        // The server aborts silently only when it showed nothing. When it refused with a
        // text (a cash-box refusal, say), the user at the workstation must read it, so it
        // arrives as an ordinary error that the client's handlers show.
        if (m.isEmpty() || m.compare(QLatin1String("Operation aborted"), Qt::CaseInsensitive) == 0)
            throw EAbort();
        throw Exception(m, QStringLiteral("EAbort"));
    }
    if (c == QLatin1String("EConvertError"))
        throw EConvertError(m);
    if (c == QLatin1String("EDatabaseError"))
        throw EDatabaseError(m);
    if (c == QLatin1String("EInOutError"))
        throw EInOutError(m);
    if (c == QLatin1String("ENotAuthenticated"))
        throw ENotAuthenticated(m);
    if (c == QLatin1String("ERpcConnectionError"))
        throw ERpcConnectionError(m);
    if (c == QLatin1String("ERpcError"))
        throw ERpcError(m);
    throw Exception(m, c.isEmpty() ? QStringLiteral("Exception") : c);
}

// The session lasts as long as the channel and is ended in the destructor, so the dispatcher must
// outlive the channel.
RpcInProcessChannel::RpcInProcessChannel(RpcDispatcher& dispatcher)
    : m_dispatcher(dispatcher), m_session(dispatcher.openSession(QStringLiteral("in-process"), QString()))
{
}

RpcInProcessChannel::~RpcInProcessChannel()
{
    m_dispatcher.endSession(m_session);
}

RpcReply RpcInProcessChannel::exchange(const RpcRequest& request)
{
    // Through the codec both ways, so that what works here works on the wire.
    const RpcRequest decoded = RpcCodec::decodeRequest(RpcCodec::encodeRequest(request));
    const RpcReply reply = m_dispatcher.callBlocking(m_session, decoded, timeout());
    QByteArray body = RpcCodec::encodeReply(reply);
    // Measured on the encoded bytes; a body of exactly the limit still passes. The call has
    // already run by now, so a refused result does not undo its effects.
    if (body.size() > m_maxMessageSize) {
        m_dispatcher.log(QStringLiteral("RPC: the result of %1 was not sent: %2 bytes, over the limit of %3 bytes")
                             .arg(request.call).arg(body.size()).arg(m_maxMessageSize));
        body = RpcCodec::encodeReply(RpcCodec::tooLargeReply(reply, request.call, body.size(), m_maxMessageSize));
    }
    return RpcCodec::decodeReply(body, resultForm(request));
}
