// The comeback of an office after a restart of the real NorvantaSvr, run by hand:
//
//   comeback_bench [--server PATH]... [--workstations N] [--runs R] [--save-every MS]
//
// Each round makes a fresh database in a temporary home and starts the server
// headless with TLS (as installed) on free loopback ports. N workstations
// (400 by default), each on a thread of its own with an event loop, connect
// through the workstation's own recovering channel (RpcRecoveringChannel, with
// the connect and login limit the workstation's data module gives it, and the
// same set-up: the login, then the restore stamp) and log in, each keeping
// the login key the server gives and sending it back when it comes back, as
// the workstation does (a server that gives none is sent none). The server is
// stopped (SIGTERM) and started again on the same ports; every workstation
// notices the loss and comes back on the channel's own schedule of attempts.
// Meanwhile a clerk, who logs in as the server listens again, saves (an UPDATE
// through TMethodAdmin.Exec) every --save-every ms until every workstation is
// back. Printed per round: how long after the server listened again the last
// workstation and half of them were back, the attempts, the clerk's login and
// saves (median, p99, slowest), and the server's processor time.
//
// Beside each round, in the same minutes, the floor of the same work: N TLS
// connects to a C echo on OpenSSL with the server's own key and certificate,
// a round trip and one PBKDF2-HMAC-SHA256 of 100,000 rounds each (the
// server's check), on as many threads as the computer has cores.
//
// Every workstation connects from 127.0.0.1, so the server's ini lets one
// address hold them all (an office behind one address does the same);
// the budget of connections that have not logged in yet stays the server's.
// --server may be given more than once (a build before a change and one
// after): the rounds alternate between them and the floor.

#include "RpcChannel.h"
#include "RpcMessage.h"
#include "RpcRecoveringChannel.h"
#include "Server_Classes.h"
#include "WireText.h"

#include "../common/Bench_Client.h"
#include "../common/Bench_Server.h"
#include "../common/Bench_Tls.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QThread>
#include <QTimer>

#include <openssl/evp.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ComebackBench {

const QString Password = QStringLiteral("Comeback-Bench-1");
// As the workstation's data module gives a reconnection's connect and login.
constexpr int ConnectLimitMs = 3000;
constexpr qint64 GiveUpMs = 600000;
const QString Save = QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1");

// One time line for every thread.
QElapsedTimer Clock;

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// As the workstation logs in: coming back, with the key its last login was
// given (a server that gives none is sent none), keeping the new one.
bool Login(RpcChannel& c, QString* key = nullptr)
{
    QJsonArray args{WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password), false};
    if (key && !key->isEmpty())
        args.append(*key);
    const RpcReply reply = c.call(QStringLiteral("TUserSecurity.Login_User"), args);
    const bool in = reply.resultValue().toBool();
    if (key)
        *key = in && !reply.out.isEmpty() ? reply.out.at(0).toString() : QString();
    return in;
}

// A workstation: logged in once, then recovering on its channel's schedule.
class Workstation {
public:
    Workstation(quint16 port, QByteArray fingerprint) : m_port(port), m_fingerprint(std::move(fingerprint)) {}
    ~Workstation()
    {
        m_stop = true;
        if (m_thread)
            m_thread->wait();
    }
    void Run()
    {
        m_thread.reset(QThread::create([this] { Live(); }));
        m_thread->start();
    }
    bool LoggedIn() const { return m_loggedIn; }
    bool Ended() const { return m_ended; }
    qint64 BackAtMs() const { return m_backAtMs; }
    int Attempts() const { return m_attempts; }

private:
    void Live()
    {
        RpcConnectionParams p;
        p.hostName = QStringLiteral("127.0.0.1");
        p.port = m_port;
        p.tls.enabled = true;
        p.tls.fingerprint = m_fingerprint;
        RpcRecoveringChannel::Hooks h;
        h.connect = [p] {
            std::unique_ptr<RpcChannel> c = RpcChannel::create(p);
            c->setTimeout(ConnectLimitMs);
            c->open();
            return c;
        };
        h.setUp = [this](RpcChannel& c) {
            ++m_attempts;
            if (!Login(c, &m_key))
                return RpcRecoveringChannel::SetUp::LoginRefused;
            TMethodAdminClient(c).GetRestoreStamp();
            return RpcRecoveringChannel::SetUp::Done;
        };
        QEventLoop loop;
        h.stateChanged = [this, &loop](RpcRecoveringChannel::State st) {
            if (st == RpcRecoveringChannel::State::Lost)
                m_lost = true;
            else if (st == RpcRecoveringChannel::State::Connected && m_lost && m_backAtMs < 0) {
                m_backAtMs = Clock.elapsed();
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
            }
        };
        try {
            // The first login is the user's, who waits for it, and tries
            // again when it fails.
            std::unique_ptr<RpcChannel> first;
            for (QDeadlineTimer patience(GiveUpMs); !first && !patience.hasExpired() && !m_stop;) {
                try {
                    std::unique_ptr<RpcChannel> c = h.connect();
                    c->setTimeout(int(GiveUpMs));
                    if (Login(*c, &m_key))
                        first = std::move(c);
                } catch (const std::exception&) {
                }
            }
            if (!first)
                throw std::runtime_error("the first login failed");
            RpcRecoveringChannel channel(std::move(first), h);
            channel.setTimeout(60000);
            m_loggedIn = true;
            channel.setEstablished(true);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (m_stop)
                    loop.quit();
            });
            poll.start(200);
            if (m_backAtMs < 0)
                loop.exec();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "a workstation stopped: %s\n", e.what());
        }
        m_ended = true;
    }

    const quint16 m_port;
    const QByteArray m_fingerprint;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false}, m_loggedIn{false}, m_lost{false}, m_ended{false};
    std::atomic<qint64> m_backAtMs{-1};
    std::atomic<int> m_attempts{0};
    QString m_key;  // the workstation's thread only
};

// Another session's saves, one every everyMs, from its login on until told to stop.
struct Clerk {
    double loginMs = -1;
    int loginAttemptsFailed = 0;
    std::vector<double> savesMs;
    int failed = 0;

    void Run(quint16 port, const QByteArray& fingerprint, int everyMs, const std::atomic<bool>& stop)
    {
        try {
            // The clerk logs in as the server listens again, and tries again
            // until in (a connection that has not logged in may have to give
            // way to the crowd's).
            QElapsedTimer t;
            t.start();
            std::unique_ptr<RpcChannel> c;
            while (!c && !stop) {
                try {
                    c = BenchLoopback::LoopbackChannel("tcp/ip", port, fingerprint);
                    c->setTimeout(int(GiveUpMs));
                    c->open();
                    BenchLoopback::LoginAdmin(*c, Password);
                } catch (const std::exception&) {
                    c.reset();
                    ++loginAttemptsFailed;
                }
            }
            if (!c)
                return;
            loginMs = double(t.nsecsElapsed()) / 1e6;
            while (!stop) {
                QElapsedTimer s;
                s.start();
                try {
                    if (!c->call(QStringLiteral("TMethodAdmin.Exec"), {WireText::encodeUrlLP(Save)}).resultValue().toBool())
                        ++failed;
                } catch (const std::exception&) {
                    ++failed;
                }
                savesMs.push_back(double(s.nsecsElapsed()) / 1e6);
                std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the clerk stopped: %s\n", e.what());
            ++failed;
        }
    }
};

struct Round {
    double firstLoginsS = 0;  // the office's logins before the restart, in waves
    double restartS = 0;      // from the stop until the server listened again
    double lastBackS = -1, halfBackS = -1;  // after it listened again
    int back = 0, attempts = 0;
    int keyed = 0, keyNotTaken = 0;  // comeback logins let in on their key; with a key not taken
    Clerk clerk;
    double serverCpuS = 0;    // the server's processor time from listening until all were back
};

Round ServerRound(const QString& program, int count, int saveEveryMs)
{
    BenchLoopback::BenchServer::Options options;
    options.tls = true;
    options.ini = "[Limits]\nMaxConnectionsPerAddress=100000\nMaxConnectionsBeforeLoginPerAddress=100000\n";
    BenchLoopback::BenchServer server(program, Password, options);
    Round r;
    std::vector<std::unique_ptr<Workstation>> office;
    const qint64 begun = Clock.elapsed();
    // The office arrives in the morning a few dozen at a time, not all at once.
    constexpr int Wave = 50;
    QDeadlineTimer deadline(GiveUpMs);
    for (int i = 0; i < count; ++i) {
        office.push_back(std::make_unique<Workstation>(server.tcpPort, server.fingerprint));
        office.back()->Run();
        if ((i + 1) % Wave != 0 && i + 1 != count)
            continue;
        for (auto& w : office)
            while (!w->LoggedIn() && !w->Ended() && !deadline.hasExpired()) {
                server.said();
                QThread::msleep(20);
            }
    }
    r.firstLoginsS = double(Clock.elapsed() - begun) / 1000.0;
    const qint64 stopped = Clock.elapsed();
    server.stop();
    server.start();
    const qint64 listening = Clock.elapsed();
    r.restartS = double(listening - stopped) / 1000.0;
    const qint64 cpu = BenchLoopback::ProcessorMicroseconds(server.pid());
    std::atomic<bool> stopClerk{false};
    std::thread clerk([&] { r.clerk.Run(server.tcpPort, server.fingerprint, saveEveryMs, stopClerk); });
    deadline.setRemainingTime(GiveUpMs);
    for (;;) {
        int ended = 0;
        for (auto& w : office)
            ended += w->Ended() ? 1 : 0;
        if (ended == count || deadline.hasExpired())
            break;
        server.said();
        QThread::msleep(50);
    }
    r.serverCpuS = double(BenchLoopback::ProcessorMicroseconds(server.pid()) - cpu) / 1e6;
    stopClerk = true;
    clerk.join();
    std::vector<double> backS;
    for (auto& w : office) {
        r.attempts += w->Attempts();
        if (w->BackAtMs() >= 0)
            backS.push_back(double(w->BackAtMs() - listening) / 1000.0);
    }
    const QByteArray said = server.said();
    r.keyed = int(said.count("coming back with its login key"));
    r.keyNotTaken = int(said.count("its login key was not taken"));
    r.back = int(backS.size());
    r.lastBackS = backS.empty() ? -1 : *std::max_element(backS.begin(), backS.end());
    r.halfBackS = Percentile(backS, 0.5);
    return r;
}

struct Floor {
    double wallS = 0;
    double cpuS = 0;  // of this process: the clients, the echo and the hashes
};

double ProcessCpuS()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Floor FloorRound(const QString& pemFile, int count)
{
    BenchLoopback::TlsEchoServer echo(pemFile);
    const QByteArray frame = RpcCodec::frame(QByteArrayLiteral("{\"id\":1,\"call\":\"TUserSecurity.Login_User\",\"args\":[\"\",\"\"]}"));
    const QByteArray salt("0123456789abcdef");
    std::atomic<int> next{0}, failed{0};
    const double cpu = ProcessCpuS();
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < std::max(2, QThread::idealThreadCount()); ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                try {
                    BenchLoopback::TlsClient c(echo.port());
                    c.roundTrip(frame);
                    unsigned char key[32];
                    const QByteArray password = Password.toUtf8();
                    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                                          int(salt.size()), 100000, EVP_sha256(), sizeof key, key) != 1)
                        ++failed;
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    if (failed > 0)
        std::fprintf(stderr, "the floor: %d of %d failed\n", failed.load(), count);
    return Floor{double(wall.nsecsElapsed()) / 1e9, ProcessCpuS() - cpu};
}

QString Load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QStringLiteral("?");
}

void Summary(const char* what, const std::vector<double>& v, const char* unit)
{
    if (v.empty())
        return;
    std::printf("  %-52s median %8.2f %s, range %.2f .. %.2f\n", what, Percentile(v, 0.5), unit,
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

int Run(const QStringList& programs, int count, int runs, int saveEveryMs)
{
    Clock.start();
    std::printf("%d workstations come back after a restart; %d cores; load %s\n", count, QThread::idealThreadCount(),
                qPrintable(Load()));
    // A key and certificate of the server's kind for the floor's echo.
    BenchLoopback::BenchServer keys(programs.front(), Password, true);
    keys.stop();
    struct Figures {
        std::vector<double> last, half, saveP50, saveP99, saveMax, cpu, firstLogins, clerkLogin;
    };
    std::vector<Figures> figures(size_t(programs.size()));
    Figures floor;
    for (int run = 1; run <= runs; ++run) {
        for (qsizetype p = 0; p < programs.size(); ++p) {
            const Round r = ServerRound(programs[p], count, saveEveryMs);
            const std::vector<double>& s = r.clerk.savesMs;
            std::printf("run %d, %s (load %s)\n  first logins of the office %.1f s; restart %.1f s; back %d of %d, the last after "
                        "%.1f s, half after %.1f s; %d attempts (%d let in on their login key, %d with a key not taken); server "
                        "processor %.1f s\n"
                        "  the clerk: login %.0f ms (%d attempts failed); %d saves, median %.1f ms, p99 %.1f ms, slowest %.1f ms, %d failed\n",
                        run, qPrintable(programs[p]), qPrintable(Load()), r.firstLoginsS, r.restartS, r.back, count, r.lastBackS,
                        r.halfBackS, r.attempts, r.keyed, r.keyNotTaken, r.serverCpuS, r.clerk.loginMs, r.clerk.loginAttemptsFailed, int(s.size()), Percentile(s, 0.5),
                        Percentile(s, 0.99), s.empty() ? -1.0 : *std::max_element(s.begin(), s.end()), r.clerk.failed);
            std::fflush(stdout);
            Figures& f = figures[size_t(p)];
            f.last.push_back(r.lastBackS);
            f.half.push_back(r.halfBackS);
            f.saveP50.push_back(Percentile(s, 0.5));
            f.saveP99.push_back(Percentile(s, 0.99));
            f.saveMax.push_back(s.empty() ? -1.0 : *std::max_element(s.begin(), s.end()));
            f.cpu.push_back(r.serverCpuS);
            f.firstLogins.push_back(r.firstLoginsS);
            f.clerkLogin.push_back(r.clerk.loginMs);

            const Floor fl = FloorRound(keys.pemFile(), count);
            std::printf("run %d, the floor (load %s): %d TLS connects and hashes on every core %.2f s wall, %.2f s processor\n",
                        run, qPrintable(Load()), count, fl.wallS, fl.cpuS);
            std::fflush(stdout);
            floor.last.push_back(fl.wallS);
            floor.cpu.push_back(fl.cpuS);
        }
    }
    std::printf("\nsummary over %d runs (load now %s)\n", runs, qPrintable(Load()));
    for (qsizetype p = 0; p < programs.size(); ++p) {
        const Figures& f = figures[size_t(p)];
        std::printf("%s\n", qPrintable(programs[p]));
        Summary("the clerk's login as the server listened again", f.clerkLogin, "ms");
        Summary("the last workstation back after the restart", f.last, "s");
        Summary("half of them back", f.half, "s");
        Summary("the clerk's saves meanwhile, median", f.saveP50, "ms");
        Summary("the clerk's saves meanwhile, p99", f.saveP99, "ms");
        Summary("the clerk's slowest save", f.saveMax, "ms");
        Summary("the server's processor time for the comeback", f.cpu, "s");
        Summary("the office's first logins, 50 at a time", f.firstLogins, "s");
        std::printf("  ratio to the floor: the last back / the floor's wall %.1fx; processor %.1fx\n",
                    Percentile(f.last, 0.5) / Percentile(floor.last, 0.5), Percentile(f.cpu, 0.5) / Percentile(floor.cpu, 0.5));
    }
    std::printf("the floor\n");
    Summary("TLS connects and hashes, wall", floor.last, "s");
    Summary("TLS connects and hashes, processor", floor.cpu, "s");
    return 0;
}

} // namespace ComebackBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption serverOption(QStringLiteral("server"), QStringLiteral("A NorvantaSvr program (more than one: the rounds alternate)."),
                                    QStringLiteral("PATH"));
    QCommandLineOption countOption(QStringLiteral("workstations"), QStringLiteral("Workstations of the office."), QStringLiteral("N"),
                                   QStringLiteral("400"));
    QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Rounds of each server and of the floor."), QStringLiteral("R"),
                                  QStringLiteral("3"));
    QCommandLineOption everyOption(QStringLiteral("save-every"), QStringLiteral("Milliseconds between the clerk's saves."),
                                   QStringLiteral("MS"), QStringLiteral("20"));
    parser.addOptions({serverOption, countOption, runsOption, everyOption});
    parser.process(app);
    QStringList programs = parser.values(serverOption);
    if (programs.isEmpty())
        programs << QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr");
    try {
        return ComebackBench::Run(programs, std::max(1, parser.value(countOption).toInt()),
                                  std::max(1, parser.value(runsOption).toInt()), std::max(1, parser.value(everyOption).toInt()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "comeback_bench: %s\n", e.what());
        return 1;
    }
}
