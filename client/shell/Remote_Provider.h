#pragma once
// A client data set's provider on the server: the session's provider of that
// name, reached through the RPC channel.
//
//   AppServer.GetRecords   [ProviderName, params]            → data packet
//   AppServer.ApplyUpdates [ProviderName, delta, maxErrors]  → apply result
//
// The provider name travels plain. What the server refuses as a whole (an
// unknown provider, SQL that does not run, a delta it cannot read) raises as
// the channel raises it; changes the database refused come back as errors of
// the result (docs/dataset.md).

#include "Provider.h"
#include "RpcChannel.h"

#include <functional>
#include <optional>

class RemoteDataSetProvider : public DataSetProvider {
public:
    // The channel must outlive the provider (a data set's provider lives as
    // long as the data set: close the windows before the connection).
    RemoteDataSetProvider(RpcChannel& channel, const QString& providerName);

    const QString& providerName() const { return m_providerName; }
    RpcChannel& channel() const { return m_channel; }

    // A call that goes out in the same round trip as the next fetch, ahead of
    // it (OpenQuery's text for the provider). `check` sees its reply before the
    // fetch's packet is read and may throw; the packet is then not used. A
    // failed call raises as call() raises it, without reaching `check`.
    void sendBeforeNextFetch(RpcCall call, std::function<void(const RpcReply&)> check);

    DataPacket getRecords(const Params& params) override;
    ApplyResult applyUpdates(const Delta& delta, int maxErrors) override;

private:
    RpcChannel& m_channel;
    QString m_providerName;
    std::optional<RpcCall> m_before;
    std::function<void(const RpcReply&)> m_beforeCheck;
};
