#include "RpcEventDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace RpcEventDispatcherImpl {

int slot(QSocketNotifier::Type type)
{
    switch (type) {
    case QSocketNotifier::Read: return 0;
    case QSocketNotifier::Write: return 1;
    case QSocketNotifier::Exception: return 2;
    }
    return 0;
}

// What the kernel is asked to watch for each kind of notifier, and what fires
// it (a hang-up or an error fires every kind, as with poll()).
constexpr quint32 Asked[3] = {EPOLLIN, EPOLLOUT, EPOLLPRI};
constexpr quint32 Fires[3] = {EPOLLIN | EPOLLHUP | EPOLLERR, EPOLLOUT | EPOLLHUP | EPOLLERR, EPOLLPRI | EPOLLHUP | EPOLLERR};

// Ready descriptors taken from the kernel in one turn at most; the others
// (level-triggered) are given at the next turn.
constexpr int MaxReady = 64;

} // namespace RpcEventDispatcherImpl

RpcEventDispatcher::RpcEventDispatcher(QObject* parent) : QAbstractEventDispatcher(parent)
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        qFatal("RpcEventDispatcher: no eventfd (%d)", errno);
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epollFd < 0)
        qFatal("RpcEventDispatcher: no epoll (%d)", errno);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = m_wakeFd;
    if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wake) != 0)
        qFatal("RpcEventDispatcher: the wake-up descriptor cannot be watched (%d)", errno);
    m_ready.resize(RpcEventDispatcherImpl::MaxReady);
}

RpcEventDispatcher::~RpcEventDispatcher()
{
    if (m_epollFd >= 0)
        ::close(m_epollFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void RpcEventDispatcher::wakeUp()
{
    m_woken.store(true);
    // Only a thread that sleeps (or is about to) needs the descriptor, and
    // one write per sleep: the first to see it asleep writes (and marks it
    // awake); the thread marks itself asleep anew before each poll(), after
    // which it looks at m_woken again.
    if (m_polling.exchange(false)) {
        const quint64 one = 1;
        ssize_t r;
        do {
            r = ::write(m_wakeFd, &one, sizeof one);
        } while (r < 0 && errno == EINTR);
        m_wakeUpWrites.fetch_add(1, std::memory_order_relaxed);
    }
}

void RpcEventDispatcher::interrupt()
{
    m_interrupted.store(true);
    wakeUp();
}

void RpcEventDispatcher::drainWakeUp()
{
    quint64 count = 0;
    ssize_t r;
    do {
        r = ::read(m_wakeFd, &count, sizeof count);
    } while (r < 0 && errno == EINTR);
}

void RpcEventDispatcher::waitForNotifiers(int timeout)
{
    using namespace RpcEventDispatcherImpl;
    // Kept between turns; a nested loop may use it too, it is not looked at
    // again once the notifiers are being delivered.
    const int ready = ::epoll_wait(m_epollFd, m_ready.data(), int(m_ready.size()), timeout);
    if (ready < 0) {
        if (errno != EINTR)
            qWarning("RpcEventDispatcher: epoll_wait failed (%d)", errno);
        return;
    }
    for (int r = 0; r < ready; ++r) {
        const int fd = m_ready[size_t(r)].data.fd;
        const quint32 fired = m_ready[size_t(r)].events;
        if (fd == m_wakeFd) {
            drainWakeUp();
            continue;
        }
        const auto it = m_notifiers.find(fd);
        if (it == m_notifiers.end())
            continue;
        for (int i = 0; i < 3; ++i) {
            QSocketNotifier* notifier = it->second.of[i];
            if (notifier && (fired & Fires[i])
                && std::find(m_pending.begin(), m_pending.end(), notifier) == m_pending.end())
                m_pending.push_back(notifier);
        }
    }
}

void RpcEventDispatcher::waitForWakeUp(int timeout)
{
    pollfd wake{m_wakeFd, POLLIN, 0};
    const int ready = ::poll(&wake, 1, timeout);
    if (ready > 0 && (wake.revents & POLLIN))
        drainWakeUp();
    else if (ready < 0 && errno != EINTR)
        qWarning("RpcEventDispatcher: poll failed (%d)", errno);
}

bool RpcEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    emit awake();
    // Cleared before the posted events are sent: whatever is posted from
    // here on sets it again, and the loop then does not block.
    m_woken.store(false);
    QCoreApplication::sendPostedEvents();
    // What those events posted (a TLS socket that wrote posts itself a flush
    // it has already done) is sent now rather than after one more poll();
    // a few times at most, so that the sockets are still looked at.
    for (int again = 0; again < 2 && m_woken.load() && !m_interrupted.load(); ++again) {
        m_woken.store(false);
        QCoreApplication::sendPostedEvents();
    }

    const bool includeTimers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool includeNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    const bool canWait = (flags & QEventLoop::WaitForMoreEvents) && !m_woken.load() && !m_interrupted.load();
    if (canWait)
        emit aboutToBlock();
    // The loop that was told to stop returns now (QEventLoop::exit has set
    // its flag before it interrupted).
    if (m_interrupted.exchange(false))
        return false;

    int timeout = canWait ? -1 : 0;
    if (includeTimers && timeout != 0) {
        const int wait = timerWait();
        if (wait >= 0)
            timeout = wait;
    }

    if (timeout != 0) {
        // Told first, then looked again: a wakeUp either sees it and writes
        // to the descriptor, or came before and is seen here.
        m_polling.store(true);
        if (m_woken.load() || m_interrupted.load())
            timeout = 0;
    }
    if (includeNotifiers)
        waitForNotifiers(timeout);
    else
        waitForWakeUp(timeout);
    m_polls.fetch_add(1, std::memory_order_relaxed);
    m_polling.store(false);

    int events = activateNotifiers();
    if (includeTimers)
        events += activateTimers();
    return events > 0;
}

int RpcEventDispatcher::activateNotifiers()
{
    int count = 0;
    while (!m_pending.empty()) {
        QSocketNotifier* notifier = m_pending.front();
        m_pending.erase(m_pending.begin());
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        ++count;
    }
    return count;
}

void RpcEventDispatcher::watch(int fd, Notifiers& n, bool registering)
{
    using namespace RpcEventDispatcherImpl;
    quint32 wanted = 0;
    for (int i = 0; i < 3; ++i)
        if (n.of[i])
            wanted |= Asked[i];
    // A notifier registered is told to the kernel even when ours says the
    // descriptor is watched already: its number may have been closed (which
    // the kernel forgets at once) and given to a new socket since.
    if (wanted == n.watched && !registering)
        return;
    epoll_event e{};
    e.events = wanted;
    e.data.fd = fd;
    if (wanted == 0) {
        // A descriptor closed before its notifier went is gone from epoll
        // already (EBADF, ENOENT): nothing to undo.
        ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, &e);
        n.watched = 0;
        return;
    }
    // The kernel's view wins over ours: a descriptor closed and opened again
    // under the same number without its notifiers going is not registered
    // any more (ENOENT), and one registered is modified (EEXIST).
    int result = ::epoll_ctl(m_epollFd, n.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &e);
    if (result != 0 && errno == ENOENT)
        result = ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &e);
    else if (result != 0 && errno == EEXIST)
        result = ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, fd, &e);
    if (result != 0) {
        // Not a descriptor epoll can watch (a closed one, a regular file):
        // poll() said POLLNVAL of the closed one and its notifiers were
        // disabled; here they never fire.
        qWarning("RpcEventDispatcher: socket %d cannot be watched (%d), its notifiers will not fire", fd, errno);
        n.watched = 0;
        return;
    }
    n.watched = wanted;
}

void RpcEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    Notifiers& n = m_notifiers[fd];
    n.of[RpcEventDispatcherImpl::slot(notifier->type())] = notifier;
    watch(fd, n, true);
}

void RpcEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    const auto it = m_notifiers.find(fd);
    if (it != m_notifiers.end()) {
        QSocketNotifier*& at = it->second.of[RpcEventDispatcherImpl::slot(notifier->type())];
        if (at == notifier)
            at = nullptr;
        watch(fd, it->second, false);
        if (!it->second.of[0] && !it->second.of[1] && !it->second.of[2])
            m_notifiers.erase(it);
    }
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), notifier), m_pending.end());
}

void RpcEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    auto t = std::make_shared<Timer>();
    t->id = timerId;
    t->interval = qMax<qint64>(interval, 0);
    t->type = timerType;
    t->object = object;
    t->due = Clock::now() + std::chrono::milliseconds(t->interval);
    t->order = m_nextOrder++;
    m_timers[timerId] = std::move(t);
}

bool RpcEventDispatcher::unregisterTimer(int timerId)
{
    return m_timers.erase(timerId) > 0;
}

bool RpcEventDispatcher::unregisterTimers(QObject* object)
{
    bool any = false;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second->object == object) {
            it = m_timers.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> RpcEventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> list;
    for (const auto& [id, t] : m_timers)
        if (t->object == object)
            list.append(TimerInfo(id, int(t->interval), t->type));
    return list;
}

int RpcEventDispatcher::remainingTime(int timerId)
{
    const auto it = m_timers.find(timerId);
    if (it == m_timers.end())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(it->second->due - Clock::now()).count();
    return int(qMax<qint64>(left, 0));
}

int RpcEventDispatcher::timerWait() const
{
    const Timer* first = nullptr;
    for (const auto& [id, t] : m_timers)
        if (!t->firing && (!first || t->due < first->due))
            first = t.get();
    if (!first)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first->due - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
}

int RpcEventDispatcher::activateTimers()
{
    if (m_timers.empty())
        return 0;
    const Clock::time_point now = Clock::now();
    // Those due now, earliest first; one registered while these fire waits
    // for the next turn, and none fires twice in one turn.
    std::vector<std::shared_ptr<Timer>> due;
    for (const auto& [id, t] : m_timers)
        if (!t->firing && t->due <= now)
            due.push_back(t);
    // Of two due at the same moment, the one started (or restarted) first.
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a->due != b->due ? a->due < b->due : a->order < b->order;
    });
    int count = 0;
    for (const std::shared_ptr<Timer>& t : due) {
        const auto it = m_timers.find(t->id);
        if (it == m_timers.end() || it->second != t || t->firing)
            continue;  // killed (or killed and its id given again) by an earlier one
        t->due += std::chrono::milliseconds(t->interval);
        if (t->due < now)
            t->due = now + std::chrono::milliseconds(t->interval);
        t->order = m_nextOrder++;
        t->firing = true;
        QTimerEvent event(t->id);
        QCoreApplication::sendEvent(t->object, &event);
        t->firing = false;
        ++count;
    }
    return count;
}
