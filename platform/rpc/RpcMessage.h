#pragma once
// The messages of the wire and their JSON form.
//
//   request  {"id":1,"call":"TMethodAdmin.DLookup","args":[...]}
//   reply    {"id":1,"result":...,"out":[...]}
//         or {"id":1,"error":{"class":"EDatabaseError","message":"...","abort":false}}
//
// `args` are the input and var parameters in declaration order, `out` the out and
// var parameters. Integers and Booleans travel as JSON numbers and Booleans,
// Currency as a decimal string ("-12.5", never through double), streams as base64.

#include "Currency.h"
#include "RpcErrors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// One value of a message with typed access. A value of the wrong JSON type, or
// out of range for the asked type, throws ERpcError naming `what` ("argument 2
// of TMethodAdmin.DLookup"), so that a handler never works on a guessed value.
class RpcValue {
public:
    RpcValue(QJsonValue value, QString what) : m_value(std::move(value)), m_what(std::move(what)) {}

    int toInt() const;               // a JSON number with an integral value in 32-bit range
    qint64 toInt64() const;          // a JSON number with an integral value
    bool toBool() const;             // a JSON Boolean
    double toDouble() const;         // a JSON number
    QString toString() const;        // a JSON string
    Currency toCurrency() const;     // a decimal string ("-12.5")
    QByteArray toBytes() const;      // a base64 string
    QJsonObject toObject() const;
    QJsonArray toArray() const;
    bool isNull() const { return m_value.isNull() || m_value.isUndefined(); }

    const QJsonValue& json() const { return m_value; }
    const QString& what() const { return m_what; }

    // The wire forms of the types that JSON has no type for.
    static QJsonValue fromCurrency(Currency value) { return QJsonValue(value.toString()); }
    static QJsonValue fromBytes(const QByteArray& bytes) { return QJsonValue(QString::fromLatin1(bytes.toBase64())); }

private:
    [[noreturn]] void wrongType(const char* expected) const;

    QJsonValue m_value;
    QString m_what;
};

// The argument list of a call (or the out list of a reply) with typed access by
// position (0-based; messages count from 1, as people do).
class RpcValues {
public:
    RpcValues() = default;
    RpcValues(QJsonArray values, QString call) : m_values(std::move(values)), m_call(std::move(call)) {}

    int count() const { return int(m_values.size()); }
    // Throws ERpcError "argument N of <call> is missing" past the end.
    RpcValue at(int index) const;
    // Throws ERpcError unless exactly `n` values are present.
    void expectCount(int n) const;

    const QJsonArray& json() const { return m_values; }
    const QString& call() const { return m_call; }

private:
    QJsonArray m_values;
    QString m_call;
};

// The JSON text of one value, held with the buffer it lies in (a reply's payload,
// or the text a handler made), so that a large result is neither copied nor
// built as a tree of JSON values on its way through the RPC layer.
class RpcJsonText {
public:
    RpcJsonText() = default;
    explicit RpcJsonText(QByteArray text) : m_buffer(std::move(text)), m_size(m_buffer.size()) {}
    // The part [offset, offset + size) of `buffer`.
    RpcJsonText(QByteArray buffer, qsizetype offset, qsizetype size)
        : m_buffer(std::move(buffer)), m_offset(offset), m_size(size) {}

    bool isNull() const { return m_buffer.isNull(); }   // no text at all (not the JSON null)
    qsizetype size() const { return m_size; }
    QByteArrayView view() const { return QByteArrayView(m_buffer.constData() + m_offset, m_size); }
    // The text as a byte array of its own: the buffer itself (shared, not
    // copied) when the text is the whole of it.
    QByteArray bytes() const
    {
        return m_offset == 0 && m_size == m_buffer.size() ? m_buffer : view().toByteArray();
    }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    qsizetype m_size = 0;
};

class RpcResultParts;
class RpcPartWriter;

struct RpcRequest {
    qint64 id = 0;
    QString call;       // "TMethodAdmin.DLookup"
    QJsonArray args;
    // "parts": true: the client takes the result in parts as they are made
    // (a TCP client; see RpcCodec::PartFrame). A server that cannot, or a
    // method that does not, answers in one piece as always.
    bool parts = false;

    // Not on the wire: the caller wants the reply's result as JSON text
    // (RpcReply::resultText) rather than as a parsed value.
    bool resultAsText = false;
    // Not on the wire: on the client, where the parts of the result go (a
    // channel that carries parts asks for them); on the server, what sends
    // them (the transport's, for a request that asked).
    RpcResultParts* partSink = nullptr;
    std::shared_ptr<RpcPartWriter> partWriter;
    // Not on the wire: on the server, a large request (the transport decoded
    // it off the thread its connection lives on): when it only reads, it is
    // served off that thread too (RpcDispatcher::runOffNetwork).
    bool large = false;
    // Not on the wire: on the server, set once the connection that carried
    // the request closed, where that does not end its session (HTTP): the
    // call's client has gone (RpcSession::callGoneFlag).
    std::shared_ptr<const std::atomic<bool>> connectionClosed;
};

struct RpcErrorInfo {
    QString className;  // "EDatabaseError"; the client raises an exception of this class
    QString message;
    bool abort = false; // the silent abort: the client raises EAbort and shows nothing
};

// What a method handler gives back: the function result and the out parameters.
struct RpcResult {
    RpcResult() = default;
    RpcResult(QJsonValue result, QJsonArray out = {}) : result(std::move(result)), out(std::move(out)) {}
    RpcResult(const QString& text) : result(text) {}
    RpcResult(const char*) = delete;  // say QStringLiteral(...): no silent Latin-1
    RpcResult(int value) : result(value) {}
    RpcResult(qint64 value) : result(value) {}
    RpcResult(bool value) : result(value) {}
    RpcResult(Currency value) : result(RpcValue::fromCurrency(value)) {}
    RpcResult(const QJsonObject& object) : result(object) {}

    // A result that is JSON text already: one value written as QJsonDocument
    // writes it in compact form (object keys in order, no blanks), so that the
    // reply on the wire is the same as for the parsed value. The reply encoder
    // copies it in as it stands and never parses it: the handler vouches for it.
    static RpcResult fromJsonText(QByteArray json, QJsonArray out = {})
    {
        RpcResult r;
        r.resultText = RpcJsonText(std::move(json));
        r.out = std::move(out);
        return r;
    }

    // The handler sent its result in parts through RpcPartWriter::current().
    static RpcResult sentInParts(QJsonArray out = {})
    {
        RpcResult r;
        r.inParts = true;
        r.out = std::move(out);
        return r;
    }

    QJsonValue result;
    QJsonArray out;
    RpcJsonText resultText;  // when not null, the result (and `result` is unused)
    bool inParts = false;
};

// A result sent in parts, on the server: the handler hands its pieces here in
// order, each as soon as it is made, and returns RpcResult::sentInParts(). The
// client receives the same pieces in order (RpcResultParts); the result is
// their concatenation. An error thrown after some pieces went is the call's
// reply as ever: the client drops what it received.
class RpcPartWriter {
public:
    virtual ~RpcPartWriter() = default;
    // The writer of the call running on this thread, when its client takes
    // parts and they can be sent from here; nullptr otherwise (answer in one piece).
    static RpcPartWriter* current();
    // Sends a piece; waits while the client is behind in reading. Throws when
    // the client is gone or stopped reading, or the result grew past the limit.
    void send(QByteArray piece) { send({}, std::move(piece)); }
    // Sends the piece `lead` then `piece` (a separator before rows written
    // apart), without joining the two.
    virtual void send(QByteArrayView lead, QByteArray piece) = 0;
    // Whether a piece went.
    virtual bool sentAny() const = 0;
    // Whether send() may be called on this thread.
    virtual bool usableHere() const = 0;

    // The dispatcher makes the writer of the running call current.
    class Scope {
    public:
        explicit Scope(RpcPartWriter* writer);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        RpcPartWriter* m_previous;
    };
};

// Where a client puts the parts of a result, in order, as they arrive.
class RpcResultParts {
public:
    virtual ~RpcResultParts() = default;
    // A reply's first part is on its way (also when a call is sent again).
    virtual void start() = 0;
    // The next piece as the server's handler made it.
    virtual void add(QByteArray piece) = 0;
};

struct RpcReply {
    qint64 id = 0;       // null on the wire when the request had no readable id (sent as 0 then)
    bool hasId = true;
    QJsonValue result;
    QJsonArray out;
    std::optional<RpcErrorInfo> error;
    // The result as JSON text. On the server: a handler's pre-encoded result,
    // written out in place of `result`. On the client: the result of a call that
    // asked for text (RpcRequest::resultAsText), a view into the reply's payload,
    // with `result` left null; its content is checked by whoever reads it.
    RpcJsonText resultText;

    // The result went before this reply, in parts (RpcCodec::PartFrame): the
    // reply carries no result of its own. On the server the handler sent them
    // (RpcResult::sentInParts); on the client the request's partSink took them.
    bool resultInParts = false;

    // Filled in by the client from its request (not on the wire), for messages.
    QString call;
    // On the server: what the reply holds of the calls' memory budget
    // (RpcMemoryBudget), given back when the reply has gone.
    std::shared_ptr<void> memory;

    // Typed access for the client side.
    RpcValue resultValue() const { return RpcValue(result, QStringLiteral("the result of %1").arg(call)); }
    RpcValues outValues() const { return RpcValues(out, call); }
    RpcValue outValue(int index) const { return outValues().at(index); }

    static RpcReply failure(qint64 id, RpcErrorInfo error);
};

namespace RpcCodec {

// The default limit of one message (TCP frame or HTTP body).
constexpr qint64 DefaultMaxMessageSize = 64 * 1024 * 1024;

// A result in parts (TCP): frames whose length has PartFrame set carry the
// pieces of the result before its reply, which is an ordinary frame without a
// result (or the call's error). A piece larger than a frame goes in several
// frames, all but its last marked PieceContinues; the client joins them. Each
// frame keeps to the message limit; the whole result to MaxResultInParts,
// which both ends apply. These limits of results in parts are said here only.
constexpr quint32 PartFrame = 0x80000000u;
constexpr quint32 PieceContinues = 0x40000000u;
constexpr quint32 FrameLengthMask = 0x3fffffffu;
constexpr qint64 MaxResultInParts = qint64(2) * 1024 * 1024 * 1024;
// The frames of one piece, `lead` and then `piece` (the piece the client gets
// is the two joined), each frame at most maxFrame bytes of it, as buffers to
// be written one after the other: each frame's length goes in a small buffer
// of its own with the lead, and a piece that fits one frame follows as it
// stands, shared, not copied (a list's rows go out from the buffer they were
// written in).
QList<QByteArray> partFrames(QByteArrayView lead, const QByteArray& piece, qint64 maxFrame);

QByteArray encodeRequest(const RpcRequest& request);
// Throws ERpcError naming what is wrong; `id` receives the request's id when it
// could be read, so that the error reply can carry it.
RpcRequest decodeRequest(const QByteArray& json, std::optional<qint64>* id = nullptr);

QByteArray encodeReply(const RpcReply& reply);
// The TCP frame of a reply, built in one buffer (a large reply is not copied
// again to put the length in front).
QByteArray encodeReplyFrame(const RpcReply& reply);
// The same frame in pieces to be sent one after the other: a result given as
// text is a piece of its own, shared rather than copied.
QList<QByteArray> encodeReplyFrameParts(const RpcReply& reply);

enum class ResultForm {
    Value,  // RpcReply::result holds the parsed result
    Text,   // RpcReply::resultText holds the result's JSON text, unparsed
};
// Throws ERpcError on anything that is not a well-formed reply. With
// ResultForm::Text the result's text is found without parsing it (strings,
// escapes and brackets are followed, its content is left to its reader); a
// reply without a result gives the text "null". Everything else of the reply is
// parsed and checked as with ResultForm::Value.
RpcReply decodeReply(const QByteArray& json, ResultForm form = ResultForm::Value);

// The compact JSON text of any value (the form RpcResult::fromJsonText expects).
QByteArray encodeValue(const QJsonValue& value);

// What the server sends in place of a reply whose message (`size` bytes) is over
// the message limit, which the client would refuse: an ERpcError that names the
// call, the size and the limit, under the request's id. The session goes on.
RpcReply tooLargeReply(const RpcReply& reply, const QString& call, qint64 size, qint64 limit);

// The TCP frame: 4-byte big-endian length, then the payload.
QByteArray frame(const QByteArray& payload);

} // namespace RpcCodec
