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
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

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

struct RpcRequest {
    qint64 id = 0;
    QString call;       // "TMethodAdmin.DLookup"
    QJsonArray args;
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

    QJsonValue result;
    QJsonArray out;
};

struct RpcReply {
    qint64 id = 0;       // null on the wire when the request had no readable id (sent as 0 then)
    bool hasId = true;
    QJsonValue result;
    QJsonArray out;
    std::optional<RpcErrorInfo> error;

    // Filled in by the client from its request (not on the wire), for messages.
    QString call;

    // Typed access for the client side.
    RpcValue resultValue() const { return RpcValue(result, QStringLiteral("the result of %1").arg(call)); }
    RpcValues outValues() const { return RpcValues(out, call); }
    RpcValue outValue(int index) const { return outValues().at(index); }

    static RpcReply failure(qint64 id, RpcErrorInfo error);
};

namespace RpcCodec {

// The default limit of one message (TCP frame or HTTP body).
constexpr qint64 DefaultMaxMessageSize = 64 * 1024 * 1024;

QByteArray encodeRequest(const RpcRequest& request);
// Throws ERpcError naming what is wrong; `id` receives the request's id when it
// could be read, so that the error reply can carry it.
RpcRequest decodeRequest(const QByteArray& json, std::optional<qint64>* id = nullptr);

QByteArray encodeReply(const RpcReply& reply);
// Throws ERpcError on anything that is not a well-formed reply.
RpcReply decodeReply(const QByteArray& json);

// The TCP frame: 4-byte big-endian length, then the payload.
QByteArray frame(const QByteArray& payload);

} // namespace RpcCodec
