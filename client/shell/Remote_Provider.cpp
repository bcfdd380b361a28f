#include "Remote_Provider.h"

#include "RpcChannel.h"

#include <QJsonArray>

RemoteDataSetProvider::RemoteDataSetProvider(RpcChannel& channel, const QString& providerName)
    : m_channel(channel), m_providerName(providerName)
{
}

DataPacket RemoteDataSetProvider::getRecords(const Params& params)
{
    // The packet comes as its text and the packet reader reads it in place: a
    // large list is never built as a tree of JSON values first.
    const RpcReply reply = m_channel.call(QStringLiteral("AppServer.GetRecords"),
                                          {m_providerName, dataset::paramsToJson(params)}, RpcCodec::ResultForm::Text);
    return DataPacket::fromJson(reply.resultText.view());
}

ApplyResult RemoteDataSetProvider::applyUpdates(const Delta& delta, int maxErrors)
{
    const RpcReply reply = m_channel.call(QStringLiteral("AppServer.ApplyUpdates"),
                                          {m_providerName, delta.toJsonObject(), maxErrors});
    return ApplyResult::fromJson(reply.resultValue().toObject());
}
