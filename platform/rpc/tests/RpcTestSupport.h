#pragma once
// A small server for the tests: a dispatcher with a handful of methods that
// exercise typed arguments, out values, errors, per-session state and the gate.

#include "RpcChannel.h"
#include "RpcClientChannels.h"
#include "RpcDispatcher.h"
#include "RpcNetworkThread.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <future>
#include <mutex>

namespace RpcTest {

struct Counters {
    std::atomic<int> statesAlive{0};
    std::atomic<int> statesMade{0};
    std::atomic<bool> freedOffWorker{false};
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> waiting{0};
};

struct TestState : RpcSessionState {
    TestState(Counters& c, QThread* worker) : counters(c), worker(worker)
    {
        ++counters.statesAlive;
        ++counters.statesMade;
    }
    ~TestState() override
    {
        if (QThread::currentThread() != worker)
            counters.freedOffWorker = true;
        --counters.statesAlive;
    }
    Counters& counters;
    QThread* worker;
    QString note;
    QJsonArray seen;
};

NORVANTA_DECLARE_EXCEPTION(EFancyError, Exception)

// Everything a test needs on the server side.
class Server {
public:
    Server()
    {
        d.setSessionStateFactory([this](RpcSession&) { return std::make_unique<TestState>(counters, d.workerThread()); });
        d.registerMethod(QStringLiteral("Test.Echo"), [](RpcSession&, const RpcValues& args) {
            return RpcResult(args.json().isEmpty() ? QJsonValue() : args.json().at(0));
        }, RpcDispatcher::BeforeLogin);
        d.registerMethod(QStringLiteral("Test.Login"), [](RpcSession& s, const RpcValues& args) {
            args.expectCount(2);
            const bool ok = args.at(0).toString() == QLatin1String("admin") && args.at(1).toString() == QLatin1String("secret");
            s.setAuthenticated(ok);
            return RpcResult(ok);
        }, RpcDispatcher::BeforeLogin);
        // Integer, Boolean, text, amount, stream in; the amount doubled as the
        // result; the others come back as out values, changed.
        d.registerMethod(QStringLiteral("Test.Typed"), [](RpcSession&, const RpcValues& args) {
            args.expectCount(5);
            const int n = args.at(0).toInt();
            const bool b = args.at(1).toBool();
            const QString s = args.at(2).toString();
            const Currency c = args.at(3).toCurrency();
            const QByteArray bytes = args.at(4).toBytes();
            return RpcResult(RpcValue::fromCurrency(c * 2),
                             {n + 1, !b, s + s, RpcValue::fromBytes(bytes + bytes)});
        }, RpcDispatcher::BeforeLogin);
        // Its argument as a result made as JSON text, with an out value.
        d.registerMethod(QStringLiteral("Test.AsText"), [](RpcSession&, const RpcValues& args) {
            return RpcResult::fromJsonText(RpcCodec::encodeValue(args.at(0).json()), {QStringLiteral("out")});
        }, RpcDispatcher::BeforeLogin);
        // A text of n letters, as a value or made as JSON text (the second argument).
        d.registerMethod(QStringLiteral("Test.Sized"), [](RpcSession&, const RpcValues& args) {
            const QString text(args.at(0).toInt(), QLatin1Char('x'));
            if (args.at(1).toBool())
                return RpcResult::fromJsonText(RpcCodec::encodeValue(text));
            return RpcResult(text);
        }, RpcDispatcher::BeforeLogin);
        d.registerMethod(QStringLiteral("Test.Throw"), [](RpcSession&, const RpcValues& args) -> RpcResult {
            const QString kind = args.at(0).toString();
            if (kind == QLatin1String("database"))
                throw EDatabaseError(QStringLiteral("no such table: Nowhere"));
            if (kind == QLatin1String("abort"))
                throw EAbort();
            if (kind == QLatin1String("fancy"))
                throw EFancyError(QStringLiteral("fancy failure"));
            if (kind == QLatin1String("std"))
                throw std::runtime_error("plain failure");
            throw 42;
        }, RpcDispatcher::BeforeLogin);
        d.registerMethod(QStringLiteral("Test.SetNote"), [](RpcSession& s, const RpcValues& args) {
            s.state<TestState>().note = args.at(0).toString();
            return RpcResult();
        });
        d.registerMethod(QStringLiteral("Test.GetNote"), [](RpcSession& s, const RpcValues&) {
            return RpcResult(s.state<TestState>().note);
        });
        // Appends its argument to the session's list and answers the list.
        d.registerMethod(QStringLiteral("Test.Seen"), [](RpcSession& s, const RpcValues& args) {
            auto& seen = s.state<TestState>().seen;
            seen.append(args.at(0).json());
            return RpcResult(QJsonValue(seen));
        }, RpcDispatcher::BeforeLogin);
        // Records how many calls run at once and on which thread.
        d.registerMethod(QStringLiteral("Test.Busy"), [this](RpcSession&, const RpcValues& args) {
            const int now = ++counters.running;
            int seen = counters.maxRunning.load();
            while (now > seen && !counters.maxRunning.compare_exchange_weak(seen, now)) {
            }
            volatile qint64 sink = 0;
            for (int i = 0; i < args.at(0).toInt(); ++i)
                sink = sink + i;
            --counters.running;
            return RpcResult(QThread::currentThread() == d.workerThread());
        }, RpcDispatcher::BeforeLogin);
        // Blocks until the test releases it.
        d.registerMethod(QStringLiteral("Test.Wait"), [this](RpcSession&, const RpcValues&) {
            ++counters.waiting;
            gate.wait();
            return RpcResult(true);
        }, RpcDispatcher::BeforeLogin);
    }

    void releaseWaiters() { release.set_value(); }

    Counters counters;
    RpcDispatcher d;

private:
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
};

inline RpcConnectionParams tcpParams(quint16 port)
{
    RpcConnectionParams p;
    p.hostName = QStringLiteral("127.0.0.1");
    p.port = port;
    return p;
}

inline RpcConnectionParams httpParams(quint16 port, const QString& path = QString())
{
    RpcConnectionParams p = tcpParams(port);
    p.communicationProtocol = QStringLiteral("http");
    p.urlPath = path;
    return p;
}

// Waits, through a bounded event loop, for a condition that another thread makes true.
template <class F>
bool eventually(F condition, int timeoutMs = 5000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// A raw client socket, for what the channels never send.
class RawSocket {
public:
    // from: the loopback address to connect from (127.0.0.x stands for
    // another computer); empty: any.
    explicit RawSocket(quint16 port, const QString& from = QString())
    {
        if (!from.isEmpty())
            m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        m_connected = m_socket.waitForConnected(5000);
    }
    bool connected() const { return m_connected; }
    QTcpSocket& socket() { return m_socket; }

    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0 && m_socket.waitForBytesWritten(5000)) {
        }
    }
    void sendFrame(const QByteArray& payload) { send(RpcCodec::frame(payload)); }

    // The next frame, or nothing when the server closed the connection (or
    // `ms` passed: a test that queues much work on a loaded machine waits longer).
    std::optional<QByteArray> readFrame(int ms = 5000)
    {
        const QByteArray header = readExactly(4, ms);
        if (header.size() < 4)
            return std::nullopt;
        const QByteArray payload = readExactly(qFromBigEndian<quint32>(header.constData()), ms);
        return payload;
    }

    // Everything up to the end of stream (an HTTP answer with Connection: close, a closed socket).
    QByteArray readSome()
    {
        QDeadlineTimer deadline(5000);
        while (m_socket.bytesAvailable() == 0 && !deadline.hasExpired())
            if (!m_socket.waitForReadyRead(int(deadline.remainingTime())))
                break;
        return m_socket.readAll();
    }

    bool closedByPeer()
    {
        QDeadlineTimer deadline(5000);
        while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            m_socket.readAll();
            m_socket.waitForReadyRead(int(deadline.remainingTime()));
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

private:
    QByteArray readExactly(qint64 n, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        QByteArray out;
        while (out.size() < n && !deadline.hasExpired()) {
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(int(deadline.remainingTime())))
                break;
            out += m_socket.read(n - out.size());
        }
        return out;
    }

    QTcpSocket m_socket;
    bool m_connected = false;
};

} // namespace RpcTest
