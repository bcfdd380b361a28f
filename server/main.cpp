// NorvantaSvr: the application server. The administrator's commands (create,
// select or check the database) run and exit; otherwise the server starts
// (Server_Startup.h) and serves until it is shut down.

#include "Errors.h"
#include "RpcAllocator.h"
#include "Server_CommandLine.h"
#include "Server_Startup.h"
#include "Server_Windows.h"

#include <QCoreApplication>
#include <QTextStream>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

namespace {

// Each client holds a descriptor; the usual soft limit of 1024 would be
// reached before the server's own connection limits.
void RaiseOpenFileLimit()
{
#if defined(Q_OS_UNIX)
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

} // namespace

int main(int argc, char** argv)
{
    RpcTuneAllocatorForLargeMessages();
    RaiseOpenFileLimit();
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
    return RunServer(options, argc, argv, ServerWindowHooks(ServerHasDesktop(options)));
}
