// Run by hand: build/bench/exec/exec_bench [--runs N] [--server PATH]
//
// Times Exec of a text of N INSERT statements (N = 100, 1,000, 3,000; Arabic
// text in every row) and prints microseconds per statement, min and median of
// the runs, for:
//  - sqlite3_exec of the same text in one transaction (the floor: SQLite's own
//    splitting, no guard);
//  - Tx11AdoConnection::Exec on the server's main connection (the guard: the
//    authorizer, the client time limit, one transaction);
//  - TMethodAdmin.Exec through a session in process (the text URL-encoded and
//    letter-paired as a workstation sends it, the JSON codec, the database
//    thread);
//  - TMethodAdmin.Exec over TCP to the real NorvantaSvr (--server, "none" to skip).
// Linear cost shows as the same figure for every N. The table is emptied
// before every run, outside the time.

#include "Archive_New.h"
#include "Data_Module.h"
#include "RpcChannel.h"
#include "RpcClientChannels.h"
#include "Server_Classes.h"
#include "Server_Container.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"
#include "WireText.h"

#include "../common/Bench_Client.h"
#include "../common/Bench_Server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ExecBench {

const QString Password = QStringLiteral("Bench-Pass-1");

QString script(int statements)
{
    QString sql;
    for (int k = 1; k <= statements; ++k)
        sql += QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (%1, 'لون رقم %1', 'Colour %1');\n").arg(k);
    return sql;
}

// Times run() `runs` times (clear() before each, untimed); prints the
// microseconds per statement, min and median.
void measure(const char* what, int statements, int runs, const std::function<void()>& clear,
             const std::function<void()>& run)
{
    std::vector<double> us;
    for (int r = 0; r < runs; ++r) {
        clear();
        QElapsedTimer t;
        t.start();
        run();
        us.push_back(double(t.nsecsElapsed()) / 1e3 / statements);
    }
    std::sort(us.begin(), us.end());
    std::printf("  %-40s %6d  %9.2f %9.2f\n", what, statements, us.front(), us[us.size() / 2]);
}

std::unique_ptr<RpcChannel> tcpChannel(quint16 port)
{
    return BenchLoopback::LoopbackChannel("tcp/ip", port);
}

void login(RpcChannel& c)
{
    BenchLoopback::LoginAdmin(c, Password);
}

void execOrThrow(TMethodAdminClient& admin, const QString& encoded)
{
    if (!admin.Exec(encoded))
        throw std::runtime_error("Exec failed: " + admin.ErrorMessage().toStdString());
}

int run(int runs, const QString& serverPath)
{
    QTemporaryDir home;
    if (!home.isValid())
        throw std::runtime_error("no temporary folder");
    SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));

    TDM dm;
    TServerContainer container(dm);
    TArchiveNewInput input;
    input.ArchiveName = QStringLiteral("ExecBench");
    input.UserName = QStringLiteral("Admin");
    input.Password1 = input.Password2 = Password;
    container.RunOnDatabaseThread([&] { CreateNewDatabase(input, &dm.Conn); });
    auto onDb = [&](const std::function<void()>& fn) { container.RunOnDatabaseThread(fn); };
    const auto clearInProcess = [&] { onDb([&] { dm.Conn.Db().execute(QStringLiteral("DELETE FROM LColor")); }); };

    std::unique_ptr<BenchLoopback::BenchServer> server;
    if (serverPath != QLatin1String("none"))
        server = std::make_unique<BenchLoopback::BenchServer>(serverPath, Password);

    std::printf("Exec of N INSERTs, microseconds per statement (%d runs)\n", runs);
    std::printf("  %-40s %6s  %9s %9s\n", "", "N", "min", "median");
    for (const int n : {100, 1000, 3000}) {
        const QString sql = script(n);
        const QByteArray utf8 = sql.toUtf8();
        const QString encoded = WireText::encodeUrlLP(sql);

        measure("sqlite3_exec, one transaction", n, runs, clearInProcess, [&] {
            onDb([&] {
                const QByteArray wrapped = "BEGIN;" + utf8 + "COMMIT;";
                char* error = nullptr;
                if (sqlite3_exec(dm.Conn.Db().handle(), wrapped.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
                    const std::string text = error ? error : "";
                    sqlite3_free(error);
                    throw std::runtime_error("sqlite3_exec: " + text);
                }
            });
        });
        measure("Tx11AdoConnection::Exec", n, runs, clearInProcess, [&] {
            onDb([&] {
                if (!dm.Conn.Exec(sql))
                    throw std::runtime_error("Exec: " + dm.Conn.ErrorMessage.toStdString());
            });
        });
        {
            RpcInProcessChannel channel(container.Server());
            login(channel);
            TMethodAdminClient admin(channel);
            measure("TMethodAdmin.Exec in process", n, runs, clearInProcess, [&] { execOrThrow(admin, encoded); });
        }
        if (server) {
            auto channel = tcpChannel(server->tcpPort);
            login(*channel);
            TMethodAdminClient admin(*channel);
            const QString clear = WireText::encodeUrlLP(QStringLiteral("DELETE FROM LColor"));
            measure("TMethodAdmin.Exec over TCP (NorvantaSvr)", n, runs, [&] { execOrThrow(admin, clear); },
                    [&] { execOrThrow(admin, encoded); });
        }
    }
    container.Shutdown();
    return 0;
}

} // namespace ExecBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per figure."), QStringLiteral("N"),
                                  QStringLiteral("7"));
    QCommandLineOption serverOption(QStringLiteral("server"), QStringLiteral("The NorvantaSvr program, or none."),
                                    QStringLiteral("PATH"), QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr"));
    parser.addOptions({runsOption, serverOption});
    parser.process(app);
    try {
        return ExecBench::run(std::max(1, parser.value(runsOption).toInt()), parser.value(serverOption));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exec_bench: %s\n", e.what());
        return 1;
    }
}
