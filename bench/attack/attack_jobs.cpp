// --part jobs of the attack bench: the office's long work over a large
// office (--contracts, 300,000 by default, written as an earlier program
// left it: no ledger posted, no contract's figures set).
//  - Starts: how soon the server answers a GetVersion, a login, a read and a
//    small save, when it says it listens and when its check of the figures
//    ends (with another session's small saves meanwhile: p50, p99, slowest),
//    after its first start over the office,
//    after a start that follows other programs' commits, one with nothing
//    changed since its clean stop, and one after a kill -9 (the saves under
//    way when it was killed); with the start-up's lines of the log.
//  - Cash saves (a collection of the administrator's: the cash check, the
//    voucher's row, as the voucher window sends them in one batch): the first
//    after a start, after another program's commit (NorvantaSvr --backup-now,
//    --set-setting) and the twenty after each, p50 and slowest.

#include "Attack_Bounds.h"

#include "Attack_Office.h"
#include "Attack_Wire.h"

#include "../common/Bench_Server.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace AttackJobs {

using namespace AttackWire;
using Server = BenchLoopback::BenchServer;

const QString Password = QStringLiteral("Bench-Pass-1");

// When a server being started first answered, in ms from `clock`'s start
// (-1: not yet): a GetVersion on a fresh connection, then a login and a read.
struct Answered {
    std::atomic<qint64> version{-1};
    std::atomic<qint64> login{-1};
    std::atomic<qint64> read{-1};
    std::atomic<qint64> save{-1};
};

// A small save (the first setting written as it is), as a clerk's.
QJsonObject smallSave(qint64 id)
{
    return exec(id, QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1"));
}

void pollStart(quint16 port, const QElapsedTimer& clock, Answered& answered, const std::atomic<bool>& stop)
{
    while (!stop && answered.version < 0) {
        Client c(port, QString(), 200);
        if (!c.connected()) {
            QThread::msleep(20);
            continue;
        }
        if (c.call(call(1, QStringLiteral("TMethodAdmin.GetVersion"), {}), 600000).isEmpty())
            continue;
        answered.version = clock.elapsed();
        if (c.call(login(2, Password), 600000).value(QLatin1String("result")).toBool())
            answered.login = clock.elapsed();
        if (!c.call(lookup(3, QStringLiteral("Customers"), QStringLiteral("count(*)"), QString()), 600000).isEmpty())
            answered.read = clock.elapsed();
        if (c.call(smallSave(4), 600000).value(QLatin1String("result")).toBool())
            answered.save = clock.elapsed();
    }
}

// Starts the server (stopped) again and says how soon it answered.
void timedStart(Server& server, const char* name)
{
    const qsizetype before = server.said().size();
    QElapsedTimer clock;
    Answered answered;
    std::atomic<bool> stop{false};
    clock.start();
    std::thread poller([&] { pollStart(server.tcpPort, clock, answered, stop); });
    server.start(600000);
    const qint64 listening = clock.elapsed();
    while (answered.version < 0 && clock.elapsed() < 600000)
        QThread::msleep(20);
    // Another session's small saves while the start-up's check of the
    // figures runs (the server serving meanwhile), until the log says it ended.
    std::vector<double> during;
    std::atomic<bool> checked{false};
    std::thread saver([&] {
        try {
            auto session = loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
            while (!checked) {
                QElapsedTimer t;
                t.start();
                session->call(smallSave(1), 600000);
                during.push_back(double(t.nsecsElapsed()) / 1e6);
                QThread::msleep(10);
            }
        } catch (const std::exception& e) {
            std::printf("    the saving session: %s\n", e.what());
        }
    });
    qint64 checkEnded = -1;
    while (clock.elapsed() < 1800000) {
        const QByteArray said = server.said().mid(before);
        if (said.contains("balances checked in") || said.contains("balances not checked") || said.contains("stopped after")) {
            checkEnded = clock.elapsed();
            break;
        }
        QThread::msleep(20);
    }
    while (answered.save < 0 && clock.elapsed() < 1800000)
        QThread::msleep(20);
    checked = true;
    saver.join();
    stop = true;
    poller.join();
    std::printf("  %s: GetVersion answered after %.2f s, a login %.2f s, a read %.2f s, a save %.2f s; \"listening\" logged "
                "after %.2f s; the figures' check ended after %.2f s (load %s)\n",
                name, double(answered.version) / 1000.0, double(answered.login) / 1000.0, double(answered.read) / 1000.0,
                double(answered.save) / 1000.0, double(listening) / 1000.0, double(checkEnded) / 1000.0,
                qPrintable(AttackOffice::LoadAverage()));
    std::printf("    another session's small saves while the check ran: %zu, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                during.size(), percentile(during, 0.5), percentile(during, 0.99), maximum(during));
    QThread::msleep(1000);  // what the start-up does after it listens is logged too
    // A line per contract or customer set right is counted, not shown.
    const QByteArray said = server.said().mid(before);
    int set = 0;
    for (const QByteArray& line : said.split('\n')) {
        if ((line.contains("Contracts_a: Contract ") || line.contains("Customers: Customer ")) && line.contains(" set to ")) {
            ++set;
            continue;
        }
        if (line.contains("figures") || line.contains("Contracts_a") || line.contains("Customers") || line.contains("ledger")
            || line.contains("backup") || line.contains("cash"))
            std::printf("    log: %s\n", line.right(220).constData());
    }
    if (set > 0)
        std::printf("    log: %d lines of a contract's or customer's figures set right\n", set);
}

// A collection of 10 into the administrator's box today, as the voucher
// window saves it: the cash check and the voucher's row in one batch.
QJsonObject cashSave(int voucher)
{
    const int today = QDate::currentDate().year() * 10000 + QDate::currentDate().month() * 100 + QDate::currentDate().day();
    const QJsonObject check{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.ValidateCashLedger")},
                            {QStringLiteral("args"), QJsonArray{1, today, QStringLiteral("10"), 0, QStringLiteral("0"), 3, true}}};
    const QJsonObject row{
        {QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")},
        {QStringLiteral("args"),
         QJsonArray{WireText::encodeUrlLP(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, "
                                                         "Debits, Credits, Pay_method, User_id, Deleted) VALUES (3, %1, %2, NULL, "
                                                         "0, 10, 0, 1, 0)")
                                              .arg(voucher)
                                              .arg(today))}}};
    return call(1, QStringLiteral("AppServer.RunAtomic"), {QJsonValue(QJsonArray{check, row})});
}

int nextVoucher = 50000000;

// The first cash save of a session, then twenty more.
void cashSaves(quint16 port, const char* after)
{
    auto session = loggedIn(port, QStringLiteral("Admin"), Password);
    std::vector<double> ms;
    QString failed;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer t;
        t.start();
        const QJsonObject r = session->call(cashSave(++nextVoucher), 600000);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r.value(QLatin1String("result")).toObject().value(QLatin1String("failed")).toInt() != -1 && failed.isEmpty())
            failed = QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact)).left(300);
        QThread::msleep(20);
    }
    const std::vector<double> rest(ms.begin() + 1, ms.end());
    std::printf("    the first cash save after %-28s %8.1f ms; the next 20: p50 %6.1f ms, slowest %6.1f ms%s\n", after, ms.front(),
                percentile(rest, 0.5), maximum(rest), failed.isEmpty() ? "" : qPrintable(QStringLiteral("  FAILED: ") + failed));
}

void runCommand(const QString& program, const Server& server, const QStringList& args)
{
    QProcess p;
    p.start(program, QStringList{QStringLiteral("--home"), server.home()} + args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        std::printf("    NorvantaSvr %s failed: %s\n", qPrintable(args.join(u' ')), p.readAllStandardError().constData());
}

} // namespace AttackJobs

namespace AttackBounds {

void officeJobs(const QString& program, int contracts)
{
    using namespace AttackJobs;
    std::printf("The office's long work over an office of %d contracts (%d cores, load %s)\n", contracts,
                QThread::idealThreadCount(), qPrintable(AttackOffice::LoadAverage()));
    Server server(program, Password);
    server.stop();
    {
        QElapsedTimer t;
        t.start();
        AttackOffice::SeedOffice(server.databaseFile(), contracts);
        std::printf("  the office written in %.1f s (%.0f MB)\n", double(t.elapsed()) / 1000.0,
                    double(QFileInfo(server.databaseFile()).size()) / 1e6);
    }
    timedStart(server, "first start over the office");
    cashSaves(server.tcpPort, "the first start");
    runCommand(program, server, {QStringLiteral("--backup-now")});
    cashSaves(server.tcpPort, "a backup (--backup-now)");
    runCommand(program, server, {QStringLiteral("--set-setting"), QStringLiteral("BackupCount=11")});
    cashSaves(server.tcpPort, "a setting (--set-setting)");

    server.stop();
    timedStart(server, "started again after other programs' commits");
    cashSaves(server.tcpPort, "a start");
    server.stop();
    timedStart(server, "started again, nothing changed since its clean stop");
    cashSaves(server.tcpPort, "a start with nothing changed");

    // Killed while sessions save.
    {
        AttackOffice::Savers savers(server.tcpPort, 4, 5, Password);
        savers.start();
        QThread::msleep(1000);
        ::kill(pid_t(server.pid()), SIGKILL);
        savers.stop();
    }
    server.stop();
    timedStart(server, "started after a kill -9");
    cashSaves(server.tcpPort, "a start after a kill -9");
}

} // namespace AttackBounds
