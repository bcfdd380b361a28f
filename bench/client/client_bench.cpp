// client_bench: how long the workstation program takes from its start to the
// main window ready for work, against NorvantaSvr on loopback.
//
//   client_bench [--runs N] [--http] [--tls]   (plain connections without --tls)
//
// The bench creates a database in a temporary home, starts NorvantaSvr
// headless on free loopback ports, and then starts itself N times as the
// client ("--client"): the real program entry (Client_Program.h) with the
// login typed by a script. Each client prints the milliseconds from its
// main() to the end of the start-up sequence and exits; the parent measures
// the wall clock from starting the process to that line. The start-up timer's
// fixed second (the sequence starts 1000 ms after the window is created) is
// part of the figure; the bench prints the time without it as well.

#include "Client_Main_Form.h"
#include "Client_Program.h"
#include "Sec_Login.h"
#include "RpcTls.h"
#include "T11_Guard.h"

#include "../common/Bench_Server.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace client_bench {

const QString Password = QStringLiteral("Bench-Pass-1");

QElapsedTimer& sinceMain()
{
    static QElapsedTimer t;
    return t;
}

class ScriptedLogin : public TClientStartupInteraction {
public:
    int SetupConnection(QWidget*) override
    {
        std::fprintf(stderr, "client: cannot connect\n");
        return mrCancel;
    }
    bool Login() override
    {
        TSecLogin dialog;
        dialog.XUserName->setText(QStringLiteral("Admin"));
        dialog.XPassword->setText(Password);
        guarded([&] { dialog.btnOkClick(); });
        return dialog.result() == mrOk;
    }
    void Terminate() override { QCoreApplication::exit(3); }
    void Halt() override { QCoreApplication::exit(4); }
};

int runClient(int argc, char** argv)
{
    sinceMain().start();
    QApplication app(argc, argv);
    ScriptedLogin script;
    TClientProgramOptions options;
    options.Interaction = &script;
    options.ShowMaximized = false;
    options.OnMainWindow = [](TClientMainForm& form) {
        form.resize(1100, 700);
        QObject::connect(&form, &TClientMainForm::StartupFinished, [] {
            std::printf("ready %lld\n", static_cast<long long>(sinceMain().elapsed()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    };
    return RunNorvantaClient(argc, argv, options);
}

int fail(const QString& what)
{
    QTextStream(stderr) << "client_bench: " << what << '\n';
    return 1;
}

int runBench(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 10;
    bool http = false;
    bool tls = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--http"))
            http = true;
        else if (args[i] == QLatin1String("--tls"))
            tls = true;
    }
    const QString server = QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr");
    QTemporaryDir clientHome;
    std::unique_ptr<BenchLoopback::BenchServer> svr;
    try {
        svr = std::make_unique<BenchLoopback::BenchServer>(server, Password, tls);
    } catch (const std::exception& e) {
        return fail(QString::fromStdString(e.what()));
    }
    const quint16 tcp = svr->tcpPort, httpPort = svr->httpPort;

    {
        QFile ini(clientHome.filePath(QStringLiteral("client_bench.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write the client's ini file"));
        QTextStream out(&ini);
        out << "[Connection]\n";
        if (http)
            out << "Type=2\nHost=127.0.0.1\nHTTP=" << httpPort << "\nTCP=" << tcp << "\n";
        else
            out << "Type=0\nTCP=" << tcp << "\n";
        // Plain connections, asked for as the server's ini asks; or the
        // server's fingerprint, given in advance.
        if (tls)
            out << "Fingerprint=" << RpcTls::fingerprintText(svr->fingerprint) << "\n";
        else
            out << "TLS=0\n";
    }

    QList<double> wall, inside;
    for (int i = 0; i < runs; ++i) {
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        client.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--client"), QStringLiteral("--home"), clientHome.path()});
        QString line;
        while (!line.startsWith(QLatin1String("ready"))) {
            if (!client.waitForReadyRead(30000)) {
                client.kill();
                client.waitForFinished();
                return fail(QStringLiteral("the client did not get ready: ") + QString::fromUtf8(client.readAllStandardError()));
            }
            line += QString::fromUtf8(client.readAllStandardOutput());
        }
        wall << double(t.elapsed());
        inside << line.section(QLatin1Char(' '), 1, 1).trimmed().toDouble();
        client.waitForFinished(30000);
    }

    auto report = [](const char* what, QList<double> ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-44s median %7.1f ms  min %7.1f  max %7.1f  (without the 1000 ms start-up timer: median %6.1f ms)\n",
                    what, ms[ms.size() / 2], ms.first(), ms.last(), ms[ms.size() / 2] - 1000.0);
    };
    std::printf("client_bench: %d starts of the workstation over %s on loopback\n", runs, http ? "HTTP" : "TCP");
    report("process start to main window ready (wall)", wall);
    report("main() to main window ready (inside)", inside);
    return 0;
}

}  // namespace client_bench

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--client") == 0)
            return client_bench::runClient(argc, argv);
    return client_bench::runBench(argc, argv);
}
