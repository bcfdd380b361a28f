#pragma once
// The event loop of the threads where the server's connections live (the
// dispatcher's readers and its threads of large requests).
//
// Qt's own loop writes to the thread's wake-up descriptor for every event
// posted to the thread, even by the thread itself while it is busy: and a TLS
// socket posts one to itself on every write (to flush later what it was just
// told to flush now). Each reply then cost a write to the wake-up descriptor,
// one more turn of poll() and a read of the descriptor, on top of the
// reply's own write. This loop wakes a thread only when it sleeps in poll():
// an event posted while it is awake (by itself or by another thread) is seen
// at its next turn without any system call.
//
// Otherwise it does what Qt's loop on Unix does, in the same order: posted
// events, then a wait for the socket notifiers (and the wake-up descriptor),
// then the notifiers that fired, then the timers that are due. Timers are kept
// to the millisecond whatever their type (a coarse timer fires no later than
// Qt's would).
//
// The wait is epoll's, not poll()'s: the descriptors stay registered with the
// kernel while their notifiers are enabled (a change of a notifier is one
// epoll_ctl), so a turn costs the same whatever the number of connections on
// the thread; poll() handed the kernel the whole list at every turn, and the
// kernel looked at every descriptor and hooked itself onto each one's queue
// and off again. Level-triggered, as poll(): what is still unread fires again
// at the next turn. A turn that leaves the notifiers out
// (ExcludeSocketNotifiers) waits with poll() on the wake-up descriptor alone.

#include <QAbstractEventDispatcher>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include <sys/epoll.h>

class QSocketNotifier;


class RpcEventDispatcher final : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit RpcEventDispatcher(QObject* parent = nullptr);
    ~RpcEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    // From any thread.
    void wakeUp() override;
    void interrupt() override;

    // How many times another thread had to write to the wake-up descriptor
    // (for the tests: a thread that posts to itself never does).
    quint64 wakeUpWrites() const { return m_wakeUpWrites.load(std::memory_order_relaxed); }
    // How many times it waited for its descriptors (epoll_wait, or poll()
    // when the notifiers are left out); for the tests: a call served where
    // its connection lives takes one.
    quint64 polls() const { return m_polls.load(std::memory_order_relaxed); }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        int id = 0;
        qint64 interval = 0;  // ms
        Qt::TimerType type = Qt::CoarseTimer;
        QObject* object = nullptr;
        Clock::time_point due;
        quint64 order = 0;    // of two due at once, the one (re)started first fires first
        bool firing = false;  // its event is being delivered (not fired again meanwhile)
    };
    // The notifiers of one descriptor: read, write, exception; and what the
    // kernel was last told to watch of it (0: not registered).
    struct Notifiers {
        QSocketNotifier* of[3] = {nullptr, nullptr, nullptr};
        quint32 watched = 0;
    };

    // Delivers the events of the notifiers that fired; one unregistered
    // meanwhile is skipped.
    int activateNotifiers();
    int activateTimers();
    // ms until the first timer is due (0: one is due now); -1: no timer.
    int timerWait() const;
    void drainWakeUp();
    // Tells the kernel what to watch of fd now (its notifiers changed; one
    // was registered).
    void watch(int fd, Notifiers& n, bool registering);
    // Waits for the descriptors up to timeout ms and puts the notifiers that
    // fired in m_pending.
    void waitForNotifiers(int timeout);
    // Waits for the wake-up descriptor only.
    void waitForWakeUp(int timeout);

    int m_wakeFd = -1;
    int m_epollFd = -1;
    // Set by wakeUp, cleared as the posted events are sent: while set the
    // loop does not block.
    std::atomic<bool> m_woken{false};
    // The thread is in, or about to enter, poll() and nobody has written to
    // the descriptor since: a wakeUp then writes to it.
    std::atomic<bool> m_polling{false};
    std::atomic<bool> m_interrupted{false};
    std::atomic<quint64> m_wakeUpWrites{0};
    std::atomic<quint64> m_polls{0};

    std::map<int, Notifiers> m_notifiers;         // by descriptor
    std::vector<QSocketNotifier*> m_pending;      // fired, not yet delivered
    std::map<int, std::shared_ptr<Timer>> m_timers;  // by id
    quint64 m_nextOrder = 0;
    std::vector<epoll_event> m_ready;  // what the last epoll_wait gave
};
