// NorvantaSvr: the application server. The administrator's commands (create,
// select or check the database) run and exit; serving (ports, remote calls,
// the tray icon) is the server's start-up.

#include "Errors.h"
#include "Server_CommandLine.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QTextStream err(stderr);
    TServerOptions options;
    try {
        options = ParseServerCommandLine(arguments);
    } catch (const Exception& e) {
        err << "NorvantaSvr: " << e.message() << '\n' << ServerUsage();
        return 2;
    }

    if (IsAdminCommand(options)) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        return RunAdminCommand(options, out, err);
    }

    err << "NorvantaSvr: serving is not available in this build; use --create-db, --select-db or --check-db.\n";
    return 1;
}
