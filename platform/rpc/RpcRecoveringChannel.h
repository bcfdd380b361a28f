#pragma once
// A client channel that survives the loss of its connection or of its session
// on the server. It stands in front of the real channel (TCP or HTTP) for the
// whole run, so that everything holding a reference to it (proxies, data set
// providers) keeps working across reconnections.
//
//   Connected ──(transport fails / session unknown)──► Lost ──(attempt succeeds)──► Connected
//                                                       │  ▲
//                                   (set-up refused)    ▼  │ (tryRecover() with new credentials)
//                                                    NeedsLogin
//
//   Lost ──(an attempt reaches a server that is not the one trusted)──► Untrusted
//   Untrusted ──(a call's attempt reaches the trusted server)──► Connected
//             ──(a call's attempt reaches no server)──► Lost
//
// Until established() the channel only forwards (the start-up sequence and the
// first login handle their failures themselves). Once established, a call that
// finds the connection gone, or a session the server no longer knows:
//  - makes one attempt at once: a new channel (Hooks::connect) on which
//    Hooks::setUp logs in again and restores what the old session held;
//  - when it succeeds, repeats the call when that is safe: a call the server
//    cannot have run (not sent, or refused by the login gate or the session
//    check), or a call Hooks::repeatable names (reads); otherwise it throws
//    with the text of Text::MaybeNotApplied (the caller checks and sends again);
//  - when it fails, throws with the text of Text::Lost and keeps trying in the
//    background, with a timer on the owning thread (0.5 s, then doubling up to
//    15 s, each spread by half either way). A call made while Lost makes an
//    attempt of its own unless one was made within the last 2 s, and
//    otherwise throws at once.
// An attempt that failed lengthens the next one's limit (see attemptLimitMs):
// a server that every workstation of an office reaches at once after a
// restart answers each login late, and a workstation that kept giving up just
// before its answer came would never get back in.
// A call the user stopped waiting for (ERpcGaveUpError) makes no attempt of its
// own (the server did not answer): it throws with Text::GaveUp (a read) or
// Text::MaybeNotApplied (a write) and the attempts go on in the background. An
// attempt's connection and set-up (the login) run under the new channel's own
// limit, as Hooks::connect gave it; the calls after it under this channel's.
// Background attempts make the user wait for nothing (RpcWaiting::Quiet). On
// TCP, a server that closes the connection while nothing is called (it ended)
// makes the channel Lost at once, so that the state says what is known.
// The errors it throws carry the hook's text (when the last attempt reached a
// server that is not the one trusted, ERpcServerIdentityError over TLS, that
// error's text instead of Text::Lost): ERpcOutcomeUnknownError for a write
// whose answer was lost (Text::MaybeNotApplied), ERpcNotSentError for a call
// that never reached the server, ERpcConnectionError for a read that may have.
// A server that is not the one trusted is met again at every attempt, so the
// channel is then Untrusted and stops trying in the background: the owner
// tells the user (the refusal's text is refusal()), and only calls try again
// (the trusted server may be back), each as a call while Lost does.
// No event loop runs inside a call; hooks run on the owning thread.

#include "RpcChannel.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>

class QTimer;

class RpcRecoveringChannel : public RpcChannel {
public:
    enum class State { Connected, Lost, NeedsLogin, Untrusted };
    enum class Text { Lost, MaybeNotApplied, LoginRefused, GaveUp };
    enum class SetUp { Done, LoginRefused };

    struct Hooks {
        // A new, open channel to the server; throws when it cannot be reached.
        std::function<std::unique_ptr<RpcChannel>()> connect;
        // Logs in again and restores the session on the new channel, which is
        // already current (calls through this channel reach it directly).
        // LoginRefused: the server refused the kept credentials.
        std::function<SetUp(RpcChannel& channel)> setUp;
        // True for a call that may run twice (it changes nothing).
        std::function<bool(const QString& call)> repeatable;
        // The user's texts.
        std::function<QString(Text)> text;
        // Every change of state (also from inside a call: do no server call or
        // dialog there; post them).
        std::function<void(State)> stateChanged;
        // Why an attempt failed (for the log).
        std::function<void(const QString& reason)> attemptFailed;
        // Every reply that came back without an error, with its request.
        std::function<void(const RpcRequest&, const RpcReply&)> answered;
    };

    static constexpr int FirstDelayMs = 500;
    static constexpr int MaxDelayMs = 15000;
    // The pause before the next background attempt, after failedAttempts
    // failed attempts since the connection was lost: 0.5 s, then doubling up
    // to 15 s, each drawn between half and one and a half times that
    // (`chance` in [0, 1)), so that the workstations of an office that lost
    // their server at the same moment do not all come back at the same one.
    static int attemptDelayMs(int failedAttempts, double chance);
    // The limit of an attempt's set-up (the login and what follows it) after
    // failedAttempts failed attempts, when Hooks::connect gave the new channel
    // firstMs: firstMs for the first two attempts, then doubling, at most
    // MaxAttemptLimitMs (never below firstMs).
    static constexpr int MaxAttemptLimitMs = 30000;
    static int attemptLimitMs(int failedAttempts, int firstMs);

    RpcRecoveringChannel(std::unique_ptr<RpcChannel> channel, Hooks hooks);
    ~RpcRecoveringChannel() override;

    // From now on a lost connection or session is recovered.
    void setEstablished(bool on) { m_established = on; }
    bool established() const { return m_established; }

    State state() const { return m_state; }
    // One attempt now (when not Connected); True when connected afterwards.
    // In NeedsLogin nothing is tried in the background: the owner asks the
    // user, changes what setUp logs in with and calls this.
    bool tryRecover();
    // How many attempts failed since the connection was lost.
    int failedAttempts() const { return m_failedAttempts; }
    // Milliseconds until the background attempt (-1: none planned).
    int msUntilNextAttempt() const;

    RpcChannel& inner() const { return *m_inner; }
    // Why the last attempt refused the server it reached (Untrusted), else empty.
    const QString& refusal() const { return m_refusal; }

    void open() override { m_inner->open(); }
    void close() override;
    bool isOpen() const override { return m_state == State::Connected && m_inner->isOpen(); }

protected:
    RpcReply exchange(const RpcRequest& request) override;
    std::vector<RpcReply> exchangeMany(const std::vector<RpcRequest>& requests) override;

private:
    template <class Result, class Send>
    Result guardedExchange(bool repeatable, Send send);
    void setState(State state);
    void lost();
    void schedule();
    void attemptFromTimer();
    void watchInner();
    // Throws the text as ERpcOutcomeUnknownError (MaybeNotApplied),
    // ERpcConnectionError (a call that may have run) or ERpcNotSentError.
    [[noreturn]] void fail(Text text, bool maybeRun = false);
    void report(const RpcRequest& request, const RpcReply& reply);
    static bool sessionUnknown(const RpcReply& reply);

    std::unique_ptr<RpcChannel> m_inner;
    Hooks m_hooks;
    State m_state = State::Connected;
    bool m_established = false;
    bool m_forwardOnly = false;  // during set-up
    bool m_busy = false;
    int m_failedAttempts = 0;
    QString m_refusal;  // the last attempt's identity refusal
    QElapsedTimer m_sinceAttempt;
    std::unique_ptr<QTimer> m_timer;
};
