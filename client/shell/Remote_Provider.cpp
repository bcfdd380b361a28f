#include "Remote_Provider.h"

#include "Atomic_Batch.h"
#include "RpcChannel.h"

#include <QJsonArray>
#include <QJsonObject>

RemoteDataSetProvider::RemoteDataSetProvider(RpcChannel& channel, const QString& providerName)
    : m_channel(channel), m_providerName(providerName)
{
    static quint64 serials = 0;
    m_serial = ++serials;
}

void RemoteDataSetProvider::sendBeforeNextFetch(RpcCall call, std::function<void(const RpcReply&)> check)
{
    m_before = std::move(call);
    m_beforeCheck = std::move(check);
}

namespace Remote_ProviderImpl {

// The packet's pieces read as they arrive (a list sent in parts): the rows
// are in the data set's columns by the time the last piece is in.
class PacketParts final : public RpcResultParts {
public:
    void start() override { m_reader = PacketStreamReader(); }
    void add(QByteArray piece) override { m_reader.add(piece); }
    DataPacket packet(const RpcReply& reply)
    {
        return reply.resultInParts ? m_reader.finish() : DataPacket::fromJson(reply.resultText.view());
    }

private:
    PacketStreamReader m_reader;
};

} // namespace Remote_ProviderImpl

DataPacket RemoteDataSetProvider::getRecords(const Params& params)
{
    // The packet comes as its text and the packet reader reads it in place: a
    // large list is never built as a tree of JSON values first. Over TCP it
    // comes in parts, read while the server reads the rows that follow.
    Remote_ProviderImpl::PacketParts parts;
    RpcCall fetch{QStringLiteral("AppServer.GetRecords"), {m_providerName, dataset::paramsToJson(params)},
                  RpcCodec::ResultForm::Text, &parts};
    if (!m_before) {
        const RpcReply reply = m_channel.call(fetch.method, fetch.args, fetch.form, fetch.parts);
        return parts.packet(reply);
    }
    const RpcCall before = std::move(*m_before);
    m_before.reset();
    const auto check = std::exchange(m_beforeCheck, nullptr);
    const std::vector<RpcReply> replies = m_channel.callMany({before, std::move(fetch)});
    if (replies[0].error)
        RpcChannel::raise(*replies[0].error);
    if (check)
        check(replies[0]);
    if (replies[1].error)
        RpcChannel::raise(*replies[1].error);
    return parts.packet(replies[1]);
}

ApplyResult RemoteDataSetProvider::applyUpdates(const Delta& delta, int maxErrors)
{
    const QJsonObject changes = delta.toJsonObject();
    if (maxErrors != 0) {
        const RpcReply reply = m_channel.call(QStringLiteral("AppServer.ApplyUpdates"), {m_providerName, changes, maxErrors});
        return ApplyResult::fromJson(reply.resultValue().toObject());
    }
    const QJsonArray steps{QJsonObject{{QStringLiteral("call"), QStringLiteral("AppServer.ApplyUpdates")},
                                       {QStringLiteral("args"), QJsonArray{m_providerName, changes, 0}}}};
    TSaveKey key;
    key.provider = m_providerName + u'#' + QString::number(m_serial);
    const QJsonObject o = SendSave(m_channel, steps, key, QJsonArray{changes});
    // A step that raised raises here as the single call would have.
    const QJsonObject error = o.value(QLatin1String("error")).toObject();
    if (!error.isEmpty())
        RpcChannel::raise(RpcErrorInfo{error.value(QLatin1String("class")).toString(),
                                       error.value(QLatin1String("message")).toString(),
                                       error.value(QLatin1String("abort")).toBool()});
    const QJsonObject step = o.value(QLatin1String("results")).toArray().at(0).toObject();
    return ApplyResult::fromJson(step.value(QLatin1String("result")).toObject());
}
