#include "Remote_Provider.h"

#include "RpcChannel.h"

#include <QJsonArray>

RemoteDataSetProvider::RemoteDataSetProvider(RpcChannel& channel, const QString& providerName)
    : m_channel(channel), m_providerName(providerName)
{
}

DataPacket RemoteDataSetProvider::getRecords(const Params& params)
{
    const RpcReply reply = m_channel.call(QStringLiteral("AppServer.GetRecords"),
                                          {m_providerName, dataset::paramsToJson(params)});
    // The RPC layer hands results over as parsed JSON values; the packet reader
    // takes the object as it is.
    return DataPacket::fromJson(reply.resultValue().toObject());
}

ApplyResult RemoteDataSetProvider::applyUpdates(const Delta& delta, int maxErrors)
{
    const RpcReply reply = m_channel.call(QStringLiteral("AppServer.ApplyUpdates"),
                                          {m_providerName, delta.toJsonObject(), maxErrors});
    return ApplyResult::fromJson(reply.resultValue().toObject());
}
