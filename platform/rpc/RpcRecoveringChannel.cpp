#include "RpcRecoveringChannel.h"

#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <type_traits>

RpcRecoveringChannel::RpcRecoveringChannel(std::unique_ptr<RpcChannel> channel, Hooks hooks)
    : m_inner(std::move(channel)), m_hooks(std::move(hooks)), m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { attemptFromTimer(); });
    setTimeout(m_inner->timeout());
    watchInner();
}

void RpcRecoveringChannel::watchInner()
{
    // The server ended while nothing was called: known now, not at the next call.
    m_inner->watchPeerClose([this] {
        if (m_established && !m_busy && !m_forwardOnly && m_state == State::Connected)
            lost();
    });
}

RpcRecoveringChannel::~RpcRecoveringChannel()
{
    m_timer->stop();
}

void RpcRecoveringChannel::close()
{
    m_timer->stop();
    m_inner->close();
}

int RpcRecoveringChannel::msUntilNextAttempt() const
{
    return m_timer->isActive() ? m_timer->remainingTime() : -1;
}

void RpcRecoveringChannel::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (m_hooks.stateChanged)
        m_hooks.stateChanged(state);
}

void RpcRecoveringChannel::lost()
{
    if (m_state == State::Connected) {
        m_failedAttempts = 0;
        m_sinceAttempt.invalidate();
    }
    m_inner->close();
    if (m_state != State::NeedsLogin)
        setState(State::Lost);
    if (!m_timer->isActive())
        schedule();
}

int RpcRecoveringChannel::attemptDelayMs(int failedAttempts, double chance)
{
    // 0.5 s after the loss and after the first failure, then doubling.
    const int base = failedAttempts <= 1 ? FirstDelayMs : std::min(FirstDelayMs << std::min(failedAttempts - 1, 5), MaxDelayMs);
    return int(double(base) * (0.5 + std::clamp(chance, 0.0, 1.0)));
}

int RpcRecoveringChannel::attemptLimitMs(int failedAttempts, int firstMs)
{
    // The first retry keeps the limit (a lost packet, a server that was just
    // starting); from then on a workstation waits longer each time, so that a
    // server answering a crowd of logins late gets each one answered in time.
    if (failedAttempts <= 1 || firstMs <= 0)
        return firstMs;
    const qint64 grown = qint64(firstMs) << std::min(failedAttempts - 1, 8);
    return int(std::max<qint64>(firstMs, std::min<qint64>(grown, MaxAttemptLimitMs)));
}

void RpcRecoveringChannel::schedule()
{
    if (m_state != State::Lost)
        return;
    m_timer->start(attemptDelayMs(m_failedAttempts, QRandomGenerator::global()->generateDouble()));
}

void RpcRecoveringChannel::attemptFromTimer()
{
    if (m_state != State::Lost)
        return;
    // A call in progress owns the channel: the attempt waits for it.
    if (m_busy || RpcWaiting::waiting()) {
        schedule();
        return;
    }
    const RpcWaiting::Quiet nobodyWaits;
    tryRecover();
}

bool RpcRecoveringChannel::tryRecover()
{
    if (m_state == State::Connected)
        return true;
    m_timer->stop();
    m_sinceAttempt.start();
    const bool wasBusy = std::exchange(m_busy, true);
    SetUp result = SetUp::Done;
    bool ok = false;
    try {
        std::unique_ptr<RpcChannel> fresh = m_hooks.connect();
        fresh->setTimeout(attemptLimitMs(m_failedAttempts, fresh->timeout()));
        m_inner->close();
        m_inner = std::move(fresh);
        watchInner();
        m_forwardOnly = true;
        // The login and the restore run under the new channel's limit (a server that takes connections
        // but does not answer must not hold the workstation long); the calls after them under ours.
        result = m_hooks.setUp ? m_hooks.setUp(*this) : SetUp::Done;
        m_inner->setTimeout(timeout());
        ok = true;
    } catch (const ERpcServerIdentityError& e) {
        // Reached, but it is not the server trusted: the calls say so rather
        // than that the connection is lost.
        m_refusal = e.message();
        if (m_hooks.attemptFailed)
            m_hooks.attemptFailed(e.message());
    } catch (const std::exception& e) {
        // Not reached, or the new session failed during its set-up: the next
        // attempt starts from a new connection again.
        m_refusal.clear();
        if (m_hooks.attemptFailed)
            m_hooks.attemptFailed(QString::fromUtf8(e.what()));
    }
    m_forwardOnly = false;
    m_busy = wasBusy;
    if (ok)
        m_refusal.clear();
    if (ok && result == SetUp::Done) {
        m_failedAttempts = 0;
        setState(State::Connected);
        return true;
    }
    if (ok) {
        // The server answers but refuses the kept credentials: trying again in
        // the background would only be refused again.
        setState(State::NeedsLogin);
        return false;
    }
    m_inner->close();
    ++m_failedAttempts;
    if (!m_refusal.isEmpty()) {
        // Every attempt would meet that server again: no more attempts on a timer.
        m_timer->stop();
        setState(State::Untrusted);
        return false;
    }
    if (m_state == State::Connected || m_state == State::Untrusted)
        setState(State::Lost);
    schedule();
    return false;
}

void RpcRecoveringChannel::fail(Text text, bool maybeRun)
{
    const QString message = text == Text::Lost && !m_refusal.isEmpty()
                                ? m_refusal
                                : (m_hooks.text ? m_hooks.text(text) : QStringLiteral("The connection to the server was lost."));
    // What the caller may conclude: a write whose answer was lost is neither
    // done nor undone; a call that never reached the server is undone.
    if (text == Text::MaybeNotApplied)
        throw ERpcOutcomeUnknownError(message);
    if (!maybeRun)
        throw ERpcNotSentError(message);
    throw ERpcConnectionError(message);
}

void RpcRecoveringChannel::report(const RpcRequest& request, const RpcReply& reply)
{
    if (!reply.error && m_hooks.answered)
        m_hooks.answered(request, reply);
}

bool RpcRecoveringChannel::sessionUnknown(const RpcReply& reply)
{
    return reply.error && reply.error->className == QLatin1String("ENotAuthenticated");
}

template <class Result, class Send>
Result RpcRecoveringChannel::guardedExchange(bool repeatable, Send send)
{
    if (m_state == State::NeedsLogin)
        fail(Text::LoginRefused);
    if (m_state == State::Lost || m_state == State::Untrusted) {
        // The call makes an attempt of its own unless one was made a moment
        // ago (calls in a row must not each wait for the network).
        const bool recent = m_sinceAttempt.isValid() && m_sinceAttempt.elapsed() < 4 * FirstDelayMs;
        if (recent || !tryRecover())
            fail(Text::Lost);
    }
    for (int round = 0;; ++round) {
        bool notRun = false;
        const bool wasBusy = std::exchange(m_busy, true);
        try {
            Result result = send(*m_inner);
            m_busy = wasBusy;
            bool unknown = false;
            if constexpr (std::is_same_v<Result, RpcReply>)
                unknown = sessionUnknown(result);
            else
                for (const RpcReply& r : result)
                    unknown = unknown || sessionUnknown(r);
            if (!unknown)
                return result;
            // Refused by the login gate: the server restarted or ended the
            // session; nothing of the request ran.
            notRun = true;
        } catch (const ERpcNotSentError&) {
            m_busy = wasBusy;
            notRun = true;
        } catch (const ERpcSessionLostError&) {
            m_busy = wasBusy;
            notRun = true;
        } catch (const ERpcGaveUpError&) {
            // The server does not answer: trying again at once would make the user wait again.
            m_busy = wasBusy;
            lost();
            fail(repeatable ? Text::GaveUp : Text::MaybeNotApplied, true);
        } catch (const ERpcConnectionError&) {
            m_busy = wasBusy;
        } catch (...) {
            m_busy = wasBusy;
            throw;
        }
        const Text text = notRun || repeatable ? Text::Lost : Text::MaybeNotApplied;
        lost();
        if (round > 0 || !tryRecover())
            fail(m_state == State::NeedsLogin && text != Text::MaybeNotApplied ? Text::LoginRefused : text, !notRun);
        if (!notRun && !repeatable)
            fail(Text::MaybeNotApplied);
    }
}

RpcReply RpcRecoveringChannel::exchange(const RpcRequest& request)
{
    if (!m_established || m_forwardOnly) {
        RpcReply reply = m_inner->exchange(request);
        report(request, reply);
        return reply;
    }
    const bool repeatable = m_hooks.repeatable && m_hooks.repeatable(request.call);
    RpcReply reply = guardedExchange<RpcReply>(repeatable, [&](RpcChannel& c) { return c.exchange(request); });
    report(request, reply);
    return reply;
}

std::vector<RpcReply> RpcRecoveringChannel::exchangeMany(const std::vector<RpcRequest>& requests)
{
    auto send = [&](RpcChannel& c) { return c.exchangeMany(requests); };
    std::vector<RpcReply> replies;
    if (!m_established || m_forwardOnly) {
        replies = send(*m_inner);
    } else {
        bool repeatable = bool(m_hooks.repeatable);
        for (const RpcRequest& r : requests)
            repeatable = repeatable && m_hooks.repeatable(r.call);
        replies = guardedExchange<std::vector<RpcReply>>(repeatable, send);
    }
    for (size_t i = 0; i < replies.size() && i < requests.size(); ++i)
        report(requests[i], replies[i]);
    return replies;
}
