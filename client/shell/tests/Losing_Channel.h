#pragma once
// A channel that loses the answer of a batch, for the tests of saves whose
// connection broke.

#include "RpcChannel.h"
#include "RpcErrors.h"

#include <utility>

namespace BatchTestSupport {

// Stands between the workstation and the server and loses the answer of the next batch: after the server
// ran it, or before it reached the server. Away, nothing reaches the server and the connection is not open.
class LosingChannel : public RpcChannel {
public:
    enum class Lose { Nothing, AfterRun, BeforeRun };
    explicit LosingChannel(RpcChannel& inner) : m_inner(inner) {}
    Lose lose = Lose::Nothing;
    bool awayAfterLoss = false;
    bool away = false;
    bool isOpen() const override { return !away; }

protected:
    RpcReply exchange(const RpcRequest& request) override
    {
        if (away)
            throw ERpcNotSentError(QStringLiteral("away"));
        // A save goes as a batch; a data set's changes applied on their own are a save too.
        const bool save = request.call == QLatin1String("AppServer.RunAtomic") || request.call == QLatin1String("AppServer.ApplyUpdates");
        if (save && lose != Lose::Nothing) {
            if (std::exchange(lose, Lose::Nothing) == Lose::AfterRun)
                m_inner.call(request.call, request.args);
            away = awayAfterLoss;
            throw ERpcOutcomeUnknownError(QStringLiteral("the answer was lost"));
        }
        RpcReply reply;
        try {
            reply = m_inner.call(request.call, request.args);
        } catch (const Exception& e) {
            reply.error = RpcErrorInfo{e.className(), e.message(), false};
        }
        reply.id = request.id;
        reply.hasId = true;
        return reply;
    }

private:
    RpcChannel& m_inner;
};

}  // namespace BatchTestSupport
