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
// events, then poll() over the socket notifiers (and the wake-up descriptor),
// then the notifiers that fired, then the timers that are due. Timers are kept
// to the millisecond whatever their type (a coarse timer fires no later than
// Qt's would).

#include <QAbstractEventDispatcher>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include <poll.h>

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
    // How many times it called poll() (for the tests: a call served where its
    // connection lives takes one).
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
    // The notifiers of one descriptor: read, write, exception.
    struct Notifiers {
        QSocketNotifier* of[3] = {nullptr, nullptr, nullptr};
    };

    // Delivers the events of the notifiers that fired; one unregistered
    // meanwhile is skipped.
    int activateNotifiers();
    int activateTimers();
    // ms until the first timer is due (0: one is due now); -1: no timer.
    int timerWait() const;
    void drainWakeUp();

    int m_wakeFd = -1;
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
    std::vector<pollfd> m_fds;  // asked of poll() in the last turn
};
