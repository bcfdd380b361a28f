#pragma once
// A client data set's provider on the server: the session's provider of that
// name, reached through the RPC channel (the part a provider connection played
// for the original client data sets).
//
//   AppServer.GetRecords   [ProviderName, params]            → data packet
//   AppServer.ApplyUpdates [ProviderName, delta, maxErrors]  → apply result
//
// The provider name travels plain. What the server refuses as a whole (an
// unknown provider, SQL that does not run, a delta it cannot read) raises as
// the channel raises it; changes the database refused come back as errors of
// the result (docs/dataset.md).

#include "Provider.h"

class RpcChannel;

class RemoteDataSetProvider : public DataSetProvider {
public:
    // The channel must outlive the provider (a data set's provider lives as
    // long as the data set: close the windows before the connection).
    RemoteDataSetProvider(RpcChannel& channel, const QString& providerName);

    const QString& providerName() const { return m_providerName; }
    RpcChannel& channel() const { return m_channel; }

    DataPacket getRecords(const Params& params) override;
    ApplyResult applyUpdates(const Delta& delta, int maxErrors) override;

private:
    RpcChannel& m_channel;
    QString m_providerName;
};
