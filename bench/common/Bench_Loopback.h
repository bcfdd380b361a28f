#pragma once
// What the loopback benchmarks share (rpc_bench, server_bench): a bare TCP
// echo of length-prefixed frames as the floor of a round trip (on a Qt event
// loop, and blocking), latency
// percentiles of a timed call, round trips per second of concurrent clients,
// and the resident memory of a process.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace BenchLoopback {

// A bare echo of length-prefixed frames on an event loop of its own thread.
class EchoServer {
public:
    EchoServer()
    {
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        std::promise<quint16> port;
        QMetaObject::invokeMethod(m_context, [this, &port] {
            auto* server = new QTcpServer(m_context);
            server->listen(QHostAddress(QHostAddress::LocalHost), 0);
            QObject::connect(server, &QTcpServer::newConnection, server, [server] {
                while (QTcpSocket* s = server->nextPendingConnection()) {
                    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                    QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                        for (;;) {
                            if (s->bytesAvailable() < 4)
                                return;
                            uchar h[4];
                            s->peek(reinterpret_cast<char*>(h), 4);
                            const qint64 n = qFromBigEndian<quint32>(h);
                            if (s->bytesAvailable() < 4 + n)
                                return;
                            s->write(s->read(4 + n));
                        }
                    });
                }
            });
            port.set_value(server->serverPort());
        }, Qt::QueuedConnection);
        m_port = port.get_future().get();
    }
    ~EchoServer()
    {
        QMetaObject::invokeMethod(m_context, [this] { delete m_context; m_thread.quit(); }, Qt::QueuedConnection);
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    QObject* m_context = nullptr;
    quint16 m_port = 0;
};

// A socket listening on a free loopback port (into port); `who` names it in
// the error.
inline int ListenOnLoopback(quint16& port, const char* who)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 16) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error(std::string(who) + " could not listen");
    port = ntohs(a.sin_port);
    return listener;
}

// The next connection of a listener, with Nagle's delay off as the echoes
// answer small messages at once; -1 once the listener is closed.
inline int AcceptNoDelay(int listener)
{
    const int c = ::accept(listener, nullptr, nullptr);
    if (c >= 0) {
        const int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return c;
}

// The same echo as blocking C: one thread per connection, recv and send on
// the socket, no event loop; the floor of a round trip through a server
// thread.
class BlockingEchoServer {
public:
    BlockingEchoServer()
    {
        m_listener = ListenOnLoopback(m_port, "the blocking echo");
        m_accept = std::thread([this] {
            for (;;) {
                const int c = AcceptNoDelay(m_listener);
                if (c < 0)
                    return;
                std::thread([c] { serve(c); }).detach();
            }
        });
    }
    ~BlockingEchoServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_accept.join();
    }
    quint16 port() const { return m_port; }

private:
    static bool readAll(int fd, char* p, size_t n)
    {
        while (n > 0) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    static void serve(int fd)
    {
        std::vector<char> buffer;
        for (;;) {
            uchar h[4];
            if (!readAll(fd, reinterpret_cast<char*>(h), 4))
                break;
            const quint32 n = qFromBigEndian<quint32>(h);
            buffer.resize(4 + size_t(n));
            std::memcpy(buffer.data(), h, 4);
            if (!readAll(fd, buffer.data() + 4, n) || ::send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL) < 0)
                break;
        }
        ::close(fd);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_accept;
};

struct Stats {
    double median = 0, p90 = 0, p99 = 0;
};

// Times `calls` round trips of `roundTrip` (given the call's number) after a warm-up.
inline Stats Latency(const std::function<void(int)>& roundTrip, int calls)
{
    for (int i = 0; i < calls / 10; ++i)
        roundTrip(i);
    std::vector<double> us;
    us.reserve(size_t(calls));
    QElapsedTimer t;
    for (int i = 0; i < calls; ++i) {
        t.start();
        roundTrip(i);
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
    return Stats{at(0.5), at(0.9), at(0.99)};
}

// The same for several round trips compared with each other on a loaded
// machine: their calls taken in turns (rounds of a hundred each), so that a
// burst of load weighs on all of them alike. One Stats per round trip.
inline std::vector<Stats> LatencyInTurns(const std::vector<std::function<void(int)>>& roundTrips, int calls)
{
    constexpr int Turn = 100;
    std::vector<std::vector<double>> us(roundTrips.size());
    for (size_t r = 0; r < roundTrips.size(); ++r) {
        for (int i = 0; i < calls / 10; ++i)
            roundTrips[r](i);
        us[r].reserve(size_t(calls));
    }
    QElapsedTimer t;
    for (int done = 0; done < calls; done += Turn)
        for (size_t r = 0; r < roundTrips.size(); ++r)
            for (int i = done; i < std::min(calls, done + Turn); ++i) {
                t.start();
                roundTrips[r](i);
                us[r].push_back(double(t.nsecsElapsed()) / 1000.0);
            }
    std::vector<Stats> out;
    for (std::vector<double>& v : us) {
        std::sort(v.begin(), v.end());
        auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
        out.push_back(Stats{at(0.5), at(0.9), at(0.99)});
    }
    return out;
}

// Round trips per second of `clients` threads. Each thread first calls
// prepare(client) (its own connection, one call made) for its round trip,
// then runs it (given how many it made so far) for `seconds`. A client that
// fails is reported and the figure is 0.
// started: called as the clients begin, after they all connected.
inline double Throughput(int clients, double seconds,
                         const std::function<std::function<void(qint64)>(int)>& prepare,
                         const std::function<void()>& started = {})
{
    std::atomic<bool> go{false};
    std::atomic<int> ready{0};
    std::atomic<qint64> total{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            try {
                const std::function<void(qint64)> roundTrip = prepare(c);
                ++ready;
                while (!go)
                    std::this_thread::yield();
                QElapsedTimer t;
                t.start();
                qint64 n = 0;
                while (t.nsecsElapsed() < qint64(seconds * 1e9)) {
                    roundTrip(n);
                    ++n;
                }
                total += n;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "client failed: %s\n", e.what());
                ++failures;
                ++ready;
            }
        });
    }
    while (ready < clients)
        std::this_thread::yield();
    if (started)
        started();
    go = true;
    for (auto& t : threads)
        t.join();
    return failures ? 0.0 : double(total) / seconds;
}

// The processor time a process has used, user and system, in microseconds (-1 when unknown).
inline qint64 ProcessorMicroseconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The fields after the command's name, which may hold blanks: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000000 / (ticks > 0 ? ticks : 100);
}

// The resident memory of a process in KiB (-1 when unknown).
inline qint64 RssKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace BenchLoopback
