#include "RpcMessage.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace RpcMessageImpl {

QString jsonTypeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// JSON keeps integers exactly when they were written as integers; a double with
// an integral value (1.0) is accepted as well, a fraction is not.
std::optional<qint64> integralValue(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const qint64 asInt = v.toInteger(std::numeric_limits<qint64>::min());
    if (asInt != std::numeric_limits<qint64>::min())
        return asInt;
    const double d = v.toDouble();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.007199254740992e15)
        return qint64(d);
    return std::nullopt;
}

QJsonObject parseObject(const QByteArray& json, const char* what)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        throw ERpcError(QStringLiteral("Malformed %1: not JSON (%2 at offset %3)")
                            .arg(QLatin1String(what), err.errorString()).arg(err.offset));
    if (!doc.isObject())
        throw ERpcError(QStringLiteral("Malformed %1: not a JSON object").arg(QLatin1String(what)));
    return doc.object();
}

} // namespace RpcMessageImpl

void RpcValue::wrongType(const char* expected) const
{
    throw ERpcError(QStringLiteral("Wrong type of %1: expected %2, got %3")
                        .arg(m_what, QLatin1String(expected), RpcMessageImpl::jsonTypeName(m_value)));
}

int RpcValue::toInt() const
{
    const auto v = RpcMessageImpl::integralValue(m_value);
    if (!v)
        wrongType("an integer");
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        throw ERpcError(QStringLiteral("Wrong value of %1: %2 is out of the range of an integer").arg(m_what).arg(*v));
    return int(*v);
}

qint64 RpcValue::toInt64() const
{
    const auto v = RpcMessageImpl::integralValue(m_value);
    if (!v)
        wrongType("an integer");
    return *v;
}

bool RpcValue::toBool() const
{
    if (!m_value.isBool())
        wrongType("a Boolean");
    return m_value.toBool();
}

double RpcValue::toDouble() const
{
    if (!m_value.isDouble())
        wrongType("a number");
    return m_value.toDouble();
}

QString RpcValue::toString() const
{
    if (!m_value.isString())
        wrongType("a string");
    return m_value.toString();
}

Currency RpcValue::toCurrency() const
{
    if (!m_value.isString())
        wrongType("an amount as a decimal string");
    const auto c = Currency::parse(m_value.toString());
    if (!c)
        throw ERpcError(QStringLiteral("Wrong value of %1: \"%2\" is not an amount").arg(m_what, m_value.toString()));
    return *c;
}

QByteArray RpcValue::toBytes() const
{
    if (!m_value.isString())
        wrongType("base64 text");
    auto decoded = QByteArray::fromBase64Encoding(m_value.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw ERpcError(QStringLiteral("Wrong value of %1: not valid base64").arg(m_what));
    return std::move(*decoded);
}

QJsonObject RpcValue::toObject() const
{
    if (!m_value.isObject())
        wrongType("an object");
    return m_value.toObject();
}

QJsonArray RpcValue::toArray() const
{
    if (!m_value.isArray())
        wrongType("an array");
    return m_value.toArray();
}

RpcValue RpcValues::at(int index) const
{
    const QString what = QStringLiteral("argument %1 of %2").arg(index + 1).arg(m_call);
    if (index < 0 || index >= m_values.size())
        throw ERpcError(QStringLiteral("%1 is missing (%2 given)").arg(what).arg(m_values.size()));
    return RpcValue(m_values.at(index), what);
}

void RpcValues::expectCount(int n) const
{
    if (m_values.size() != n)
        throw ERpcError(QStringLiteral("%1 takes %2 argument(s), %3 given").arg(m_call).arg(n).arg(m_values.size()));
}

RpcReply RpcReply::failure(qint64 id, RpcErrorInfo error)
{
    RpcReply r;
    r.id = id;
    r.error = std::move(error);
    return r;
}

namespace RpcCodec {

QByteArray encodeRequest(const RpcRequest& request)
{
    QJsonObject o;
    o.insert(QLatin1String("id"), request.id);
    o.insert(QLatin1String("call"), request.call);
    o.insert(QLatin1String("args"), request.args);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

RpcRequest decodeRequest(const QByteArray& json, std::optional<qint64>* idOut)
{
    const QJsonObject o = RpcMessageImpl::parseObject(json, "request");
    RpcRequest r;
    const auto id = RpcMessageImpl::integralValue(o.value(QLatin1String("id")));
    if (!id)
        throw ERpcError(QStringLiteral("Malformed request: \"id\" must be an integer"));
    r.id = *id;
    if (idOut)
        *idOut = *id;
    const QJsonValue call = o.value(QLatin1String("call"));
    if (!call.isString() || call.toString().isEmpty())
        throw ERpcError(QStringLiteral("Malformed request: \"call\" must name a method"));
    r.call = call.toString();
    const QJsonValue args = o.value(QLatin1String("args"));
    if (args.isArray())
        r.args = args.toArray();
    else if (!args.isUndefined() && !args.isNull())
        throw ERpcError(QStringLiteral("Malformed request: \"args\" must be an array"));
    return r;
}

QByteArray encodeReply(const RpcReply& reply)
{
    QJsonObject o;
    o.insert(QLatin1String("id"), reply.hasId ? QJsonValue(reply.id) : QJsonValue());
    if (reply.error) {
        QJsonObject e;
        e.insert(QLatin1String("class"), reply.error->className);
        e.insert(QLatin1String("message"), reply.error->message);
        e.insert(QLatin1String("abort"), reply.error->abort);
        o.insert(QLatin1String("error"), e);
    } else {
        o.insert(QLatin1String("result"), reply.result);
        o.insert(QLatin1String("out"), reply.out);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

RpcReply decodeReply(const QByteArray& json)
{
    const QJsonObject o = RpcMessageImpl::parseObject(json, "reply");
    RpcReply r;
    const QJsonValue idValue = o.value(QLatin1String("id"));
    const auto id = RpcMessageImpl::integralValue(idValue);
    if (id)
        r.id = *id;
    else if (idValue.isNull())
        r.hasId = false;
    else
        throw ERpcError(QStringLiteral("Malformed reply: \"id\" must be an integer"));

    const QJsonValue error = o.value(QLatin1String("error"));
    if (!error.isUndefined() && !error.isNull()) {
        if (!error.isObject())
            throw ERpcError(QStringLiteral("Malformed reply: \"error\" must be an object"));
        const QJsonObject e = error.toObject();
        RpcErrorInfo info;
        info.className = e.value(QLatin1String("class")).toString();
        info.message = e.value(QLatin1String("message")).toString();
        info.abort = e.value(QLatin1String("abort")).toBool(false);
        if (info.className.isEmpty())
            info.className = QStringLiteral("Exception");
        r.error = std::move(info);
        return r;
    }
    r.result = o.value(QLatin1String("result"));
    if (r.result.isUndefined())
        r.result = QJsonValue();
    const QJsonValue out = o.value(QLatin1String("out"));
    if (out.isArray())
        r.out = out.toArray();
    else if (!out.isUndefined() && !out.isNull())
        throw ERpcError(QStringLiteral("Malformed reply: \"out\" must be an array"));
    return r;
}

QByteArray frame(const QByteArray& payload)
{
    QByteArray f;
    f.resize(4 + payload.size());
    qToBigEndian(quint32(payload.size()), f.data());
    memcpy(f.data() + 4, payload.constData(), size_t(payload.size()));
    return f;
}

} // namespace RpcCodec
