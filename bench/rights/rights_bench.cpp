// Run by hand: build/bench/rights/rights_bench [--server PATH] [--rows N] [--seconds S]
//
// Against the real NorvantaSvr (a fresh database in a temporary home, plain
// loopback), with N options of the administrator's (default 2,000) and a
// clerk who holds no right at all:
// 1. what the clerk reads of the administrator's options through the error
//    texts of its UPDATEs (one per option: a JSON function over the option's
//    text): rows and bytes of them in the answers, and the time it took;
// 2. the cost of narrowing: p50 and p99 of the clerk's UPDATE of one of its
//    own options (narrowed to its rows: the table scanned) next to the
//    administrator's same UPDATE (by key), microseconds;
// 3. the activity log under a flood: the clerk sends refused statements for S
//    seconds (default 10), one at a time; how many were sent, how many rows of
//    the activity log and bytes of the server's log they left, and whether
//    every row's time is a time of the clock.
// Run it with --server pointing at another build's NorvantaSvr to compare.

#include "RpcChannel.h"
#include "Server_Classes.h"
#include "Table_Rights.h"
#include "WireText.h"

#include "../common/Bench_Client.h"
#include "../common/Bench_Server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <tuple>
#include <cstdio>
#include <vector>

namespace RightsBench {

const QString Password = QStringLiteral("Bench-Pass-1");
QString LP(const QString& t) { return WireText::encodeLP(t); }
QString U(const QString& t) { return WireText::encodeUrlLP(t); }

// The clerk (11) in the administrators' group, with a row per screen and no right.
void AddClerk(RpcChannel& admin)
{
    TMethodAdminClient m(admin);
    m.SetProviderSQLEncr(LP(QStringLiteral("Users")), U(QStringLiteral("Select * From secUsers")), QString());
    const QJsonObject change{{QStringLiteral("op"), QStringLiteral("insert")},
                             {QStringLiteral("new"), QJsonObject{{QStringLiteral("User_id"), 11},
                                                                  {QStringLiteral("Parent_id"), 1},
                                                                  {QStringLiteral("User_name"), QStringLiteral("Clerk")},
                                                                  {QStringLiteral("User_pass"), LP(Password)},
                                                                  {QStringLiteral("Features"), 0}}}};
    admin.call(QStringLiteral("AppServer.ApplyUpdates"),
               {QStringLiteral("Users"), QJsonObject{{QStringLiteral("changes"), QJsonArray{change}}}, 0});
    QStringList screens;
    for (const QString& key : TableRights::Screens())
        screens << key << QStringLiteral("FALSE") << QStringLiteral("FALSE") << QStringLiteral("FALSE") << QStringLiteral("FALSE");
    TUserSecurityClient(admin).UpdateAccountInfo(11, U(QStringLiteral("11|Clerk|1|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE")),
                                                 U(screens.join(u'|')));
}

qint64 Percentile(std::vector<qint64> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(double(v.size() - 1) * p)];
}

int Run(const QString& program, int rows, int seconds)
{
    BenchLoopback::BenchServer server(program, Password);
    auto admin = BenchLoopback::LoopbackChannel("tcp/ip", server.tcpPort);
    BenchLoopback::LoginAdmin(*admin, Password);
    AddClerk(*admin);
    TMethodAdminClient a(*admin);
    a.Exec(U(QStringLiteral("INSERT INTO Options (User_id, Option_name, Option_Data) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                            "SELECT i + 1 FROM n WHERE i < %1) SELECT 2, 'o' || i, 'secret option number ' || i FROM n; "
                            "INSERT INTO Options (User_id, Option_name, Option_Data) VALUES (11, 'own', '$.own')")
                 .arg(rows)));
    auto clerkChannel = BenchLoopback::LoopbackChannel("tcp/ip", server.tcpPort);
    if (!TUserSecurityClient(*clerkChannel).Login_User(U(QStringLiteral("Clerk")), U(Password))) {
        std::fprintf(stderr, "the clerk could not log in\n");
        return 1;
    }
    TMethodAdminClient clerk(*clerkChannel);

    // 1. Through the error texts.
    QElapsedTimer t;
    t.start();
    int leakedRows = 0;
    qint64 leakedBytes = 0;
    for (int i = 1; i <= rows; ++i) {
        if (clerk.Exec(U(QStringLiteral("UPDATE Options SET Option_Data = Option_Data WHERE User_id = 2 AND Option_name = 'o%1' "
                                        "AND json_extract('{}', Option_Data) IS NULL").arg(i))))
            continue;
        const QString error = clerk.ErrorMessage();
        if (error.contains(QLatin1String("secret option"))) {
            ++leakedRows;
            leakedBytes += error.toUtf8().size();
        }
    }
    std::printf("1. the administrator's options read through error texts: %d of %d rows, %lld bytes, in %lld ms\n", leakedRows,
                rows, leakedBytes, t.elapsed());

    // 2. The narrowed UPDATE next to the administrator's.
    for (const auto& [who, m, user] : {std::tuple{"the clerk's (narrowed)", &clerk, 11}, std::tuple{"the administrator's", &a, 2}}) {
        std::vector<qint64> us;
        const QString sql = user == 11 ? QStringLiteral("UPDATE Options SET Option_Data = '$.own' WHERE User_id = 11 AND Option_name = 'own'")
                                       : QStringLiteral("UPDATE Options SET Option_Data = 'secret option number 1' WHERE User_id = 2 "
                                                        "AND Option_name = 'o1'");
        for (int i = 0; i < 300; ++i) {
            QElapsedTimer one;
            one.start();
            m->Exec(U(sql));
            us.push_back(one.nsecsElapsed() / 1000);
        }
        std::printf("2. %s UPDATE of one option among %d: p50 %lld us, p99 %lld us\n", who, rows + 1, Percentile(us, 0.5),
                    Percentile(us, 0.99));
    }

    // 3. A flood of refusals.
    const QFileInfo log(server.home() + QStringLiteral("/NorvantaSvr.LOG"));
    const qint64 logBefore = log.size();
    const int rowsBefore = a.DCount(LP(QStringLiteral("secLog")), U(QStringLiteral("User_id = 11")));
    int sent = 0;
    t.restart();
    while (t.elapsed() < qint64(seconds) * 1000) {
        clerk.Exec(U(QStringLiteral("DELETE FROM LColor WHERE Item_id = %1").arg(sent)));
        ++sent;
        if (sent % 100 == 0)
            server.said();  // (the server's stderr must not fill)
    }
    const int rowsAfter = a.DCount(LP(QStringLiteral("secLog")), U(QStringLiteral("User_id = 11")));
    const int badTimes = a.DCount(LP(QStringLiteral("secLog")),
                                  U(QStringLiteral("User_id = 11 AND (Log_time / 10000 > 23 OR Log_time / 100 % 100 > 59 OR "
                                                   "Log_time % 100 > 59)")));
    std::printf("3. %d refused statements in %d s: %d rows of the activity log (%d with a time past the clock), %lld bytes of "
                "the server's log\n",
                sent, seconds, rowsAfter - rowsBefore, badTimes, QFileInfo(log.filePath()).size() - logBefore);
    return 0;
}

} // namespace RightsBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("server"), QStringLiteral("The NorvantaSvr to run."), QStringLiteral("path"),
                      QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr")});
    parser.addOption({QStringLiteral("rows"), QStringLiteral("The administrator's options."), QStringLiteral("n"), QStringLiteral("2000")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("How long the flood lasts."), QStringLiteral("s"), QStringLiteral("10")});
    parser.addHelpOption();
    parser.process(app);
    try {
        return RightsBench::Run(parser.value(QStringLiteral("server")), parser.value(QStringLiteral("rows")).toInt(),
                                parser.value(QStringLiteral("seconds")).toInt());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
