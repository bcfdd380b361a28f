#include "Remote_Provider.h"

#include "RpcChannel.h"

#include <QJsonArray>

RemoteDataSetProvider::RemoteDataSetProvider(RpcChannel& channel, const QString& providerName)
    : m_channel(channel), m_providerName(providerName)
{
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
    const RpcReply reply = m_channel.call(QStringLiteral("AppServer.ApplyUpdates"),
                                          {m_providerName, delta.toJsonObject(), maxErrors});
    return ApplyResult::fromJson(reply.resultValue().toObject());
}
