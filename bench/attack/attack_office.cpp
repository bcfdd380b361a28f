// --part office of the attack bench: how the office's time is shared. A
// server with the default limits (WriteSeconds 5, ClientQuerySeconds 30,
// ReaderThreads one per core up to 8) over an office of --contracts
// contracts (300,000 by default; 0: a fresh database); another session saving
// (an UPDATE through TMethodAdmin.Exec, one at a time, every 10 ms) and
// sixteen more saving every 100 ms (as clerks save), through the phases:
// quiet; eight runaway reads from one clerk's eight sessions at once (a count
// to four billion, each until the query's limit ends it); eight runaway writes
// from eight clerks at once; four from the administrator's sessions at once;
// with an office, the administrator's rebuild of the customers' ledger (the
// ledger empty, as an earlier program left it: every month written), the
// same again (nothing to change) and the rebuild of the cash ledger. For each
// phase the saves' p50, p99 and slowest, how long the attack lasted and the
// machine's load; during the reads also another clerk's fresh login and read;
// and the other session's saves over every attack together.

#include "Attack_Bounds.h"

#include "Attack_Office.h"
#include "Attack_Wire.h"

#include "SqliteConnection.h"
#include "WireText.h"

#include "../common/Bench_Server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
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

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

Savers::Savers(quint16 port, int sessions, int everyMs, const QString& password)
    : m_port(port), m_sessions(sessions), m_everyMs(everyMs), m_password(password)
{
}

void Savers::start()
{
    m_on = true;
    {
        const std::lock_guard lock(m_mutex);
        m_ms.clear();
        m_failed = 0;
    }
    std::atomic<int> ready{0};
    for (int i = 0; i < m_sessions; ++i)
        m_threads.emplace_back([this, &ready] {
            auto session = loggedIn(m_port, QStringLiteral("Admin"), m_password);
            ++ready;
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
                QThread::msleep(quint64(m_everyMs));
            }
        });
    while (ready < m_sessions)
        QThread::msleep(10);
}

void Savers::stop()
{
    m_on = false;
    for (auto& t : m_threads)
        t.join();
    m_threads.clear();
}

void Savers::Print(const char* who, const std::vector<double>& ms, int failed)
{
    std::printf("    %-42s %6zu saves  p50 %8.1f ms  p99 %8.1f ms  slowest %8.1f ms%s\n", who, ms.size(), percentile(ms, 0.5),
                percentile(ms, 0.99), maximum(ms), failed ? qPrintable(QStringLiteral("  %1 failed").arg(failed)) : "");
}

std::vector<double> Savers::times() const
{
    const std::lock_guard lock(m_mutex);
    return m_ms;
}

int Savers::failed() const
{
    const std::lock_guard lock(m_mutex);
    return m_failed;
}

// Sends each request on its own logged-in session at once (then raises
// `sent`), and waits until every one is answered: how long that took, and
// the first reply's error (empty when it answered).
double attack(const Server& server, const std::vector<std::pair<QString, QJsonObject>>& requests, std::atomic<bool>& sent,
              QString* error = nullptr)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (const auto& [user, request] : requests)
        clients.push_back(loggedIn(server.tcpPort, user, user == QLatin1String("Admin") ? Password : ClerkPassword));
    QElapsedTimer t;
    t.start();
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->send(requests[i].second);
    sent = true;
    for (size_t i = 0; i < clients.size(); ++i) {
        const QJsonObject reply = clients[i]->reply(600000);
        if (i == 0 && error)
            *error = errorOf(reply);
    }
    return double(t.elapsed()) / 1000.0;
}

} // namespace AttackOffice

namespace AttackBounds {

void officeTime(const QString& program, double quietSeconds, int contracts)
{
    using namespace AttackWire;
    using AttackOffice::Savers;
    using Server = BenchLoopback::BenchServer;
    using AttackOffice::SavingSessions;
    using AttackOffice::Runaway;
    std::printf("The office's time: another session saving every 10 ms, and %d sessions every 100 ms, while runaway reads and "
                "writes run (default limits, %d cores)%s\n",
                SavingSessions, QThread::idealThreadCount(),
                contracts > 0 ? qPrintable(QStringLiteral(", then the ledgers are rebuilt; an office of %1 contracts").arg(contracts))
                              : "");
    Server::Options options;
    options.prepare = [contracts](const QString& file) {
        AttackOffice::prepare(file);
        if (contracts > 0) {
            QElapsedTimer t;
            t.start();
            AttackOffice::SeedOffice(file, contracts);
            std::printf("  the office written in %.1f s (%.0f MB)\n", double(t.elapsed()) / 1000.0,
                        double(QFileInfo(file).size()) / 1e6);
        }
    };
    // The first start of an office an earlier program wrote sets every contract's figures.
    options.startWaitMs = 600000;
    Server server(program, AttackOffice::Password, options);
    Savers measured(server.tcpPort, 1, 10, AttackOffice::Password);
    Savers office(server.tcpPort, SavingSessions, 100, AttackOffice::Password);
    std::vector<double> attacked;  // the measured session's, over every attack
    int attackedFailed = 0;

    const auto phase = [&](const char* name, const std::vector<std::pair<QString, QJsonObject>>& requests,
                           const std::function<void()>& meanwhile = {}) {
        measured.start();
        office.start();
        double lasted = quietSeconds;
        QString error;
        if (requests.empty()) {
            QThread::msleep(quint64(quietSeconds * 1000));
        } else {
            QThread::msleep(1000);
            std::atomic<bool> sent{false};
            std::thread attacker([&] { lasted = AttackOffice::attack(server, requests, sent, &error); });
            while (!sent)
                QThread::msleep(10);
            if (meanwhile) {
                QThread::msleep(500);
                meanwhile();
            }
            attacker.join();
            QThread::msleep(1000);
        }
        measured.stop();
        office.stop();
        std::printf("  %s (%.1f s, load %s)%s\n", name, lasted, qPrintable(AttackOffice::LoadAverage()),
                    error.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + error.left(300)));
        measured.print("another session");
        office.print(qPrintable(QStringLiteral("%1 sessions").arg(SavingSessions)));
        if (!requests.empty()) {
            const std::vector<double> times = measured.times();
            attacked.insert(attacked.end(), times.begin(), times.end());
            attackedFailed += measured.failed();
        }
        server.said();  // a full pipe would stop the server's threads that log
    };

    phase("quiet", {});
    std::vector<std::pair<QString, QJsonObject>> reads;
    for (int i = 0; i < 8; ++i)
        reads.emplace_back(QStringLiteral("Clerk1"), lookup(2, QStringLiteral("(SELECT 1 AS x)"), Runaway, QString()));
    phase("eight runaway reads of one clerk", reads, [&] {
        // Another clerk's read, and a fresh login of the administrator.
        QElapsedTimer t;
        t.start();
        auto other = loggedIn(server.tcpPort, QStringLiteral("Clerk9"), AttackOffice::ClerkPassword);
        const qint64 loginMs = t.elapsed();
        t.restart();
        other->call(lookup(3, QStringLiteral("Options"), QStringLiteral("Option_Data"), QStringLiteral("User_id = 69")), 180000);
        std::printf("    meanwhile: a fresh login of another clerk %lld ms, its read %lld ms\n", static_cast<long long>(loginMs),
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

    if (contracts > 0) {
        const auto rebuild = [](const char* method) {
            return std::vector<std::pair<QString, QJsonObject>>{
                {QStringLiteral("Admin"), call(2, QStringLiteral("TMethodAdmin.") + QLatin1String(method), {})}};
        };
        phase("the customers' ledger rebuilt (RecalcCustLedger), every month written", rebuild("RecalcCustLedger"));
        phase("the customers' ledger rebuilt again, nothing to change", rebuild("RecalcCustLedger"));
        phase("the cash ledger rebuilt (RecalcCashLedger)", rebuild("RecalcCashLedger"));
        const QByteArray said = server.said();
        for (const QByteArray& line : said.split('\n'))
            if (line.contains("RecalcCustLedger") || line.contains("RecalcCashLedger") || line.contains("rebuil"))
                std::printf("    log: %s\n", line.right(240).constData());
    }
    std::printf("  every attack together (goal: p99 <= 1 s, slowest <= WriteSeconds + 1 s = 6 s)\n");
    Savers::Print("another session", attacked, attackedFailed);
}

} // namespace AttackBounds
