// --part office of the attack bench: how the office's time is shared. A
// server with the default limits (WriteSeconds 5, ClientQuerySeconds 30,
// ReaderThreads one per core up to 8), sixteen sessions saving (an UPDATE
// through TMethodAdmin.Exec every 100 ms each, as clerks save) through four
// phases: quiet; eight runaway reads from one clerk's eight sessions at once
// (a count to four billion, each until the query's limit ends it); eight
// runaway writes from eight clerks at once; four from the administrator's
// sessions at once. For each phase the saves' p50, p99 and slowest, how long
// the attack lasted, and the machine's load meanwhile; during the reads also
// another session's reads and a fresh login.

#include "Attack_Bounds.h"

#include "Attack_Wire.h"

#include "SqliteConnection.h"
#include "WireText.h"

#include "../common/Bench_Server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace AttackOffice {

using namespace AttackWire;
using Server = BenchLoopback::BenchServer;

const QString Password = QStringLiteral("Bench-Pass-1");
const QString ClerkPassword = QStringLiteral("Clerk-Pass-1");
constexpr int Clerks = 9;
constexpr int SavingSessions = 16;
// A count to four billion: minutes of work in one statement.
const QString Runaway =
    QStringLiteral("(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 4000000000) SELECT count(*) FROM c)");

// Clerks "Clerk1" … (ids 61 …) without any administration right, each with a
// row of options of its own (and one for the administrator).
void prepare(const QString& databaseFile)
{
    SqliteConnection db;
    db.open(databaseFile, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
    db.execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (60, 0, 'Clerks', 0)"));
    db.execute(QStringLiteral("INSERT INTO Options (User_id, Option_name, Option_Data) VALUES (1, 'Bench', '0')"));
    for (int i = 1; i <= Clerks; ++i) {
        db.execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (?, 60, ?, ?, 0)"),
                   {60 + i, QStringLiteral("Clerk%1").arg(i), WireText::encodeLP(ClerkPassword)});
        db.execute(QStringLiteral("INSERT INTO Options (User_id, Option_name, Option_Data) VALUES (?, 'Bench', '0')"), {60 + i});
    }
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Sixteen sessions saving every 100 ms, one save at a time each, until stopped.
class Savers {
public:
    explicit Savers(quint16 port)
    {
        for (int i = 0; i < SavingSessions; ++i)
            m_sessions.push_back(loggedIn(port, QStringLiteral("Admin"), Password));
    }
    void start()
    {
        m_on = true;
        m_ms.clear();
        m_failed = 0;
        for (auto& s : m_sessions)
            m_threads.emplace_back([this, session = s.get()] {
                const QJsonObject save = exec(1, QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1"));
                while (m_on) {
                    QElapsedTimer t;
                    t.start();
                    const QJsonObject r = session->call(save, 180000);
                    const double ms = double(t.nsecsElapsed()) / 1e6;
                    {
                        const std::lock_guard lock(m_mutex);
                        m_ms.push_back(ms);
                        if (!r.value(QLatin1String("result")).toBool())
                            ++m_failed;
                    }
                    QThread::msleep(100);
                }
            });
    }
    void stop()
    {
        m_on = false;
        for (auto& t : m_threads)
            t.join();
        m_threads.clear();
    }
    void print(const char* phase, double seconds) const
    {
        std::printf("  %-44s %6zu saves  p50 %8.1f ms  p99 %8.1f ms  slowest %8.1f ms%s  (%.1f s, load %s)\n", phase, m_ms.size(),
                    percentile(m_ms, 0.5), percentile(m_ms, 0.99), maximum(m_ms),
                    m_failed ? qPrintable(QStringLiteral("  %1 failed").arg(m_failed)) : "", seconds, qPrintable(loadAverage()));
    }

private:
    std::vector<std::unique_ptr<Client>> m_sessions;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_on{false};
    mutable std::mutex m_mutex;
    std::vector<double> m_ms;
    int m_failed = 0;
};

// Sends each request on its own logged-in session at once, and waits until
// every one is answered: how long that took.
double attack(const Server& server, const std::vector<std::pair<QString, QJsonObject>>& requests)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (const auto& [user, request] : requests)
        clients.push_back(loggedIn(server.tcpPort, user, user == QLatin1String("Admin") ? Password : ClerkPassword));
    QElapsedTimer t;
    t.start();
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->send(requests[i].second);
    for (auto& c : clients)
        c->reply(600000);
    return double(t.elapsed()) / 1000.0;
}

} // namespace AttackOffice

namespace AttackBounds {

void officeTime(const QString& program, double quietSeconds)
{
    using namespace AttackOffice;
    std::printf("The office's time: %d sessions saving every 100 ms while runaway reads and writes run (default limits, %d cores)\n",
                SavingSessions, QThread::idealThreadCount());
    Server::Options options;
    options.prepare = &prepare;
    Server server(program, Password, options);
    Savers savers(server.tcpPort);

    savers.start();
    QThread::msleep(quint64(quietSeconds * 1000));
    savers.stop();
    savers.print("quiet", quietSeconds);

    const auto phase = [&](const char* name, const std::vector<std::pair<QString, QJsonObject>>& requests,
                           const std::function<void()>& meanwhile = {}) {
        savers.start();
        QThread::msleep(1000);
        double lasted = 0;
        std::thread attacker([&] { lasted = attack(server, requests); });
        if (meanwhile) {
            QThread::msleep(1000);
            meanwhile();
        }
        attacker.join();
        QThread::msleep(1000);
        savers.stop();
        savers.print(name, lasted);
    };

    std::vector<std::pair<QString, QJsonObject>> reads;
    for (int i = 0; i < 8; ++i)
        reads.emplace_back(QStringLiteral("Clerk1"), lookup(2, QStringLiteral("(SELECT 1 AS x)"), Runaway, QString()));
    phase("eight runaway reads of one clerk", reads, [&] {
        // Another clerk's read, and a fresh login of the administrator.
        auto other = loggedIn(server.tcpPort, QStringLiteral("Clerk9"), ClerkPassword);
        QElapsedTimer t;
        t.start();
        other->call(lookup(3, QStringLiteral("Options"), QStringLiteral("Option_Data"), QStringLiteral("User_id = 69")), 180000);
        const qint64 readMs = t.elapsed();
        t.restart();
        loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
        std::printf("  %-44s another clerk's read %lld ms, a fresh login %lld ms\n", "meanwhile", static_cast<long long>(readMs),
                    static_cast<long long>(t.elapsed()));
    });

    std::vector<std::pair<QString, QJsonObject>> clerkWrites;
    for (int i = 1; i <= 8; ++i)
        clerkWrites.emplace_back(QStringLiteral("Clerk%1").arg(i),
                                 exec(2, QStringLiteral("UPDATE Options SET Option_Data = %1 WHERE User_id = %2").arg(Runaway).arg(60 + i)));
    phase("eight runaway writes of eight clerks", clerkWrites);

    std::vector<std::pair<QString, QJsonObject>> adminWrites;
    for (int i = 0; i < 4; ++i)
        adminWrites.emplace_back(QStringLiteral("Admin"),
                                 exec(2, QStringLiteral("UPDATE Options SET Option_Data = %1 WHERE User_id = 1").arg(Runaway)));
    phase("four runaway writes of the administrator", adminWrites);
}

} // namespace AttackBounds
