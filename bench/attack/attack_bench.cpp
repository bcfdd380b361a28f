// The real NorvantaSvr under resource attacks, run by hand:
//
//   attack_bench [--server PATH] [--connections N] [--seconds S]
//                [--part all|resources|logins|bounds|wal|writes|memory|runaway|idle|restart|office|jobs]
//                [--contracts N]
//
// Each attack runs against a server of its own (a fresh database in a
// temporary home, headless on free loopback ports), so that one attack's
// memory does not hide in another's. For each it prints the server's resident
// memory (VmRSS) before, at the peak while the attack holds on, and after the
// attacker has gone, and how soon a fresh connection from another address is
// answered GetVersion while the attack holds on (-1: not within 5 s).
//
// 1. TCP before login: N connections each announce a frame of 64 MiB and send
//    8 MiB of it.
// 2. HTTP before login: N connections each post a body of 64 MiB and send
//    8 MiB of it; then the same by 4 connections of a logged-in session (its
//    memory must be given back once they close).
// 3. 3000 connections that send nothing.
// 4. A logged-in TCP client that sends 3000 lookups of 100 kB each and reads
//    no reply.
//
// --part logins (also in the default "all"): another session's saves (an
// UPDATE through TMethodAdmin.Exec, one at a time) timed without an attack and
// while 20 connections from 20 addresses (127.0.0.10 …) send wrong passwords
// without pause: p50 and p99 of each and their ratio. Then 200 connections log
// in at once (every workstation after a restart): how long another session's
// saves meanwhile take (the first and the slowest), and how long until every
// login is answered.
//
// --part bounds (also in "all"; each of its parts alone by its name): what no
// single call's limit stops, each beside its quiet reference of the same run
// (Attack_Bounds.h): wal (the log under overlapping reads, --seconds, 45 by
// default), writes (saves while a clerk loops slow writes, --seconds), memory
// (eight 60 MB lists and eight 60 MB requests at once), runaway (another
// session's saves and GetVersion while the administrator's runaway write and
// eight clerks' 60 MB lookups run at once), idle (a new login
// during 1,000 idle connections), restart (400 workstations after a
// restart) and office (sixteen sessions' saves while one clerk's runaway
// reads, eight clerks' runaway writes and the administrator's run, then the
// ledgers' rebuilds over an office of --contracts contracts, 300,000 by
// default; attack_office.cpp). Some take minutes.
//
// --part jobs (alone): the office's long work over an office of --contracts
// contracts (attack_jobs.cpp): how soon a started server answers, and the
// first cash save after a start and after another program's commit.

#include "RpcMessage.h"
#include "WireText.h"

#include "../common/Bench_Server.h"
#include "Attack_Bounds.h"
#include "Attack_Wire.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace AttackBench {

const QString Password = QStringLiteral("Bench-Pass-1");
constexpr qint64 Chunk = 256 * 1024;

using Server = BenchLoopback::BenchServer;
using namespace AttackWire;

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    s->waitForConnected(2000);
    return s;
}

// Milliseconds until a fresh connection from another address (127.0.0.2: the
// attacker's address may have used its share) is answered GetVersion, or -1.
qint64 versionMs(quint16 port)
{
    QElapsedTimer clock;
    clock.start();
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(QStringLiteral("127.0.0.2")));
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    s->waitForConnected(2000);
    s->write(frameOf(call(1, QStringLiteral("TMethodAdmin.GetVersion"), {})));
    QByteArray got;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && s->state() == QAbstractSocket::ConnectedState) {
        s->waitForReadyRead(50);
        got += s->readAll();
        if (got.size() >= 4 && got.size() >= 4 + qint64(qFromBigEndian<quint32>(got.constData())))
            return clock.elapsed();
    }
    return -1;
}

// Writes what the sockets will take, round after round, for about `seconds`,
// and answers the highest resident memory seen.
qint64 feed(const Server& server, std::vector<std::unique_ptr<QTcpSocket>>& sockets, std::vector<qint64>& left, double seconds)
{
    const QByteArray chunk(Chunk, 'x');
    qint64 peak = server.rssKiB();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        for (size_t i = 0; i < sockets.size(); ++i) {
            QTcpSocket& s = *sockets[i];
            if (left[i] > 0 && s.state() == QAbstractSocket::ConnectedState && s.bytesToWrite() < Chunk) {
                const qint64 n = qMin(left[i], Chunk);
                s.write(chunk.constData(), n);
                left[i] -= n;
            }
            s.waitForBytesWritten(0);
            s.readAll();
        }
        QThread::msleep(5);
        peak = qMax(peak, server.rssKiB());
    }
    return peak;
}

void report(const char* name, qint64 before, qint64 peak, qint64 after, qint64 version, const QString& note)
{
    std::printf("  %-40s %8lld %8lld %8lld KiB   GetVersion %5lld ms   %s\n", name, static_cast<long long>(before),
                static_cast<long long>(peak), static_cast<long long>(after), static_cast<long long>(version), qPrintable(note));
}

// The connections the server has not closed: a read finds the end of those it has.
int openCount(const std::vector<std::unique_ptr<QTcpSocket>>& sockets)
{
    int open = 0;
    for (const auto& s : sockets) {
        if (s->state() == QAbstractSocket::ConnectedState)
            s->waitForReadyRead(1);
        s->readAll();
        open += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    return open;
}

// The X-Session of a logged-in HTTP session.
QByteArray httpLogin(quint16 port)
{
    auto s = connectTo(port);
    const QByteArray body = QJsonDocument(call(1, QStringLiteral("TUserSecurity.Login_User"),
                                               {WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password)}))
                                .toJson(QJsonDocument::Compact);
    s->write("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
             + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    QDeadlineTimer deadline(5000);
    while (!answer.contains("\r\n\r\n") && !deadline.hasExpired()) {
        s->waitForReadyRead(50);
        answer += s->readAll();
    }
    const qsizetype at = answer.toLower().indexOf("x-session:");
    return at < 0 ? QByteArray() : answer.mid(at + 10, answer.indexOf('\r', at) - at - 10).trimmed();
}

void partialMessages(const QString& program, int count, bool http, bool loggedIn = false)
{
    Server server(program, Password);
    const QByteArray token = loggedIn ? httpLogin(server.httpPort) : QByteArray();
    const qint64 before = server.rssKiB();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<qint64> left;
    const qint64 announced = 64 * 1024 * 1024 - 64;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(connectTo(http ? server.httpPort : server.tcpPort));
        if (http) {
            sockets.back()->write("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(announced) + "\r\n"
                                  + (token.isEmpty() ? QByteArray() : "X-Session: " + token + "\r\n") + "\r\n");
        } else {
            uchar header[4];
            qToBigEndian<quint32>(quint32(announced), header);
            sockets.back()->write(reinterpret_cast<const char*>(header), 4);
        }
        left.push_back(8 * 1024 * 1024);
    }
    const qint64 peak = feed(server, sockets, left, 4);
    const qint64 version = versionMs(server.tcpPort);
    const int open = openCount(sockets);
    sockets.clear();
    QThread::msleep(1000);
    report(!http ? "TCP: frames of 64 MiB before login" : loggedIn ? "HTTP: bodies of 64 MiB, logged in" : "HTTP: bodies of 64 MiB before login",
           before, peak, server.rssKiB(),
           version, QStringLiteral("%1 of %2 connections still open at the peak").arg(open).arg(count));
}

// Plain sockets: thousands of QTcpSockets without an event loop are more
// trouble than the figure is worth.
void connectionFlood(const QString& program)
{
    Server server(program, Password);
    const qint64 before = server.rssKiB();
    std::vector<int> sockets;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.tcpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 3000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            continue;
        }
        sockets.push_back(fd);
    }
    QThread::msleep(1000);
    const qint64 peak = server.rssKiB();
    const qint64 version = versionMs(server.tcpPort);
    int open = 0;
    for (const int fd : sockets) {
        char c;
        const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        open += n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 1 : 0;
        ::close(fd);
    }
    QThread::msleep(1000);
    report("3000 idle connections", before, peak, server.rssKiB(), version,
           QStringLiteral("%1 connected, %2 still open after a second").arg(sockets.size()).arg(open));
}

void unreadReplies(const QString& program)
{
    Server server(program, Password);
    auto s = connectTo(server.tcpPort);
    s->setReadBufferSize(64 * 1024);
    s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    s->write(frameOf(call(1, QStringLiteral("TUserSecurity.Login_User"),
                          {WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password)})));
    s->waitForBytesWritten(2000);
    s->waitForReadyRead(5000);
    s->readAll();
    const qint64 before = server.rssKiB();
    QByteArray requests;
    for (int i = 0; i < 3000; ++i)
        requests += frameOf(call(i + 2, QStringLiteral("TMethodAdmin.DLookup"),
                                 {WireText::encodeLP(QStringLiteral("secUsers")), WireText::encodeLP(QStringLiteral("hex(zeroblob(50000))")),
                                  WireText::encodeUrlLP(QStringLiteral("User_id = 2"))}));
    s->write(requests);
    qint64 peak = before;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 8000) {
        s->waitForBytesWritten(10);
        peak = qMax(peak, server.rssKiB());
        QThread::msleep(10);
    }
    const qint64 version = versionMs(server.tcpPort);
    s.reset();
    QThread::msleep(1000);
    report("3000 lookups of 100 kB, never read", before, peak, server.rssKiB(), version, QString());
}

void loginFloods(const QString& program)
{
    Server server(program, Password);
    Client session(server.tcpPort, QString());
    if (!session.call(login(1, Password)).value(QLatin1String("result")).toBool())
        throw std::runtime_error("the bench's session could not log in");
    saves(session, 1);  // warm-up
    const std::vector<double> quiet = saves(session, 10);

    std::atomic<bool> attacking{true};
    std::atomic<int> attempts{0};
    std::vector<std::thread> attackers;
    for (int a = 0; a < 20; ++a) {
        attackers.emplace_back([&, a] {
            const QString from = QStringLiteral("127.0.0.%1").arg(10 + a);
            auto c = std::make_unique<Client>(server.tcpPort, from);
            for (qint64 id = 1; attacking; ++id) {
                if (!c->connected())
                    c = std::make_unique<Client>(server.tcpPort, from);
                c->send(login(id, QStringLiteral("wrong password %1").arg(id)));
                // Waits for the reply in slices, so that the end of the bench is not held.
                QJsonObject r;
                while (attacking && r.isEmpty() && c->connected())
                    r = c->reply(200);
                ++attempts;
            }
        });
    }
    QThread::msleep(2000);
    const int startAttempts = attempts;
    QElapsedTimer attackClock;
    attackClock.start();
    const std::vector<double> flooded = saves(session, 10);
    const double rate = double(attempts - startAttempts) / (double(attackClock.elapsed()) / 1000.0);
    attacking = false;
    for (auto& t : attackers)
        t.join();
    std::printf("  saves of another session (ms)              p50 %8.2f   p99 %8.2f\n", percentile(quiet, 0.5), percentile(quiet, 0.99));
    std::printf("  the same with 20 wrong-password logins      p50 %8.2f   p99 %8.2f   (%.1f failed logins/s)\n",
                percentile(flooded, 0.5), percentile(flooded, 0.99), rate);
    std::printf("  ratio under the flood                       p50 %8.2fx  p99 %8.2fx\n",
                percentile(flooded, 0.5) / percentile(quiet, 0.5), percentile(flooded, 0.99) / percentile(quiet, 0.99));

    // 200 at once, with the right password.
    std::vector<std::unique_ptr<Client>> workstations;
    for (int i = 0; i < 200; ++i)
        workstations.push_back(std::make_unique<Client>(server.tcpPort, QStringLiteral("127.0.1.%1").arg(1 + i / 50)));
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < 200; ++i)
        workstations[size_t(i)]->send(login(i, Password));
    const std::vector<double> during = saves(session, 0, 0, 20);
    int answered = 0;
    for (auto& w : workstations)
        answered += w->reply().value(QLatin1String("result")).toBool() ? 1 : 0;
    std::printf("  200 logins at once: first save %8.2f ms, slowest of 20 %8.2f ms; %d logged in after %lld ms\n",
                during.front(), *std::max_element(during.begin(), during.end()), answered,
                static_cast<long long>(all.elapsed()));
}

int run(const QString& program, int connections, const QString& part, double seconds, int contracts)
{
    std::printf("NorvantaSvr %s\n", qPrintable(program));
    if (part == QLatin1String("all") || part == QLatin1String("resources")) {
        std::printf("  %-40s %8s %8s %8s\n", "attack", "before", "peak", "after");
        partialMessages(program, connections, false);
        partialMessages(program, connections, true);
        partialMessages(program, 4, true, true);
        connectionFlood(program);
        unreadReplies(program);
    }
    if (part == QLatin1String("all") || part == QLatin1String("logins"))
        loginFloods(program);
    const bool bounds = part == QLatin1String("all") || part == QLatin1String("bounds");
    if (bounds || part == QLatin1String("wal"))
        AttackBounds::walUnderReaders(program, seconds);
    if (bounds || part == QLatin1String("writes"))
        AttackBounds::slowWrites(program, std::min(seconds, 30.0));
    if (bounds || part == QLatin1String("memory"))
        AttackBounds::memoryBursts(program);
    if (bounds || part == QLatin1String("runaway"))
        AttackBounds::runawayAndLargeRequests(program);
    if (bounds || part == QLatin1String("idle"))
        AttackBounds::idleConnections(program, 1000);
    if (bounds || part == QLatin1String("restart"))
        AttackBounds::restartStorm(program, 400);
    if (bounds || part == QLatin1String("office"))
        AttackBounds::officeTime(program, std::min(seconds, 20.0), contracts);
    if (part == QLatin1String("jobs"))
        AttackBounds::officeJobs(program, contracts);
    return 0;
}

} // namespace AttackBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption serverOption(QStringLiteral("server"), QStringLiteral("The NorvantaSvr program."), QStringLiteral("PATH"),
                                    QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr"));
    QCommandLineOption connectionsOption(QStringLiteral("connections"), QStringLiteral("Attacking connections of 1 and 2."),
                                         QStringLiteral("N"), QStringLiteral("20"));
    QCommandLineOption partOption(QStringLiteral("part"),
                                  QStringLiteral("all, resources, logins, bounds, wal, writes, memory, runaway, idle, restart, office or jobs."),
                                  QStringLiteral("PART"), QStringLiteral("all"));
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("How long the wal and writes parts attack."),
                                     QStringLiteral("S"), QStringLiteral("45"));
    QCommandLineOption contractsOption(QStringLiteral("contracts"),
                                       QStringLiteral("The contracts of the office the office and jobs parts work on (0: none)."),
                                       QStringLiteral("N"), QStringLiteral("300000"));
    parser.addOptions({serverOption, connectionsOption, partOption, secondsOption, contractsOption});
    parser.process(app);
    try {
        return AttackBench::run(parser.value(serverOption), parser.value(connectionsOption).toInt(), parser.value(partOption),
                                 parser.value(secondsOption).toDouble(), parser.value(contractsOption).toInt());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "attack_bench: %s\n", e.what());
        return 1;
    }
}
