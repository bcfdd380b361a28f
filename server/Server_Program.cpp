#include "Server_Program.h"

#include "Errors.h"
#include "RowPiecePool.h"
#include "RpcAllocator.h"
#include "Server_CommandLine.h"
#include "Server_Files.h"
#include "SqliteConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Server_ProgramImpl {

// Each client holds a descriptor; the usual soft limit of 1024 would be
// reached before the server's own connection limits.
void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

QString OwnFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

// Replaces this process by the desktop program with the same arguments;
// returns only when that failed.
void ExecDesktopProgram(const QString& program, int argc, char** argv, QTextStream& err)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>(path.constData()));
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(path.constData(), arguments.data());
    err << "NorvantaSvr: cannot start " << program << ": " << QString::fromLocal8Bit(std::strerror(errno)) << '\n';
    err.flush();
}

} // namespace Server_ProgramImpl

QString ServerDesktopProgramName()
{
    return QStringLiteral("NorvantaSvrDesktop");
}

QString ServerDesktopProgram(const QString& programDir)
{
    const QDir dir(programDir);
    QStringList candidates{dir.filePath(ServerDesktopProgramName())};
    if (dir.dirName() == QLatin1String("bin"))
        candidates << QDir::cleanPath(dir.filePath(QStringLiteral("../lib/norvanta/") + ServerDesktopProgramName()));
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

int ServerProgramMain(int argc, char** argv, const TServerWindowsFactory& windows)
{
    using namespace Server_ProgramImpl;
    RpcTuneAllocatorForServer();
    // The server holds rows only while a call reads a delta or a packet: like its large buffers,
    // their pieces go back to the system once free instead of being kept for the next list.
    dataset::setRowPiecePoolKeep(size_t(1) << 20);
    // Before anything can touch SQLite (a command's backup registers its file
    // layer first): the allocator that bounds each call's memory goes in now.
    SqliteConnection::prepareLibrary();
    RaiseOpenFileLimit();
    UseRestrictiveUmask();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QTextStream err(stderr);
    QTextStream out(stdout);
    TServerOptions options;
    try {
        options = ParseServerCommandLine(arguments);
    } catch (const Exception& e) {
        err << "NorvantaSvr: " << e.message() << '\n' << ServerUsage();
        return 2;
    }
    switch (options.action) {
    case TServerOptions::Action::Help:
        out << ServerUsage();
        return 0;
    case TServerOptions::Action::Version:
        out << "NorvantaSvr " << QStringLiteral(NORVANTA_VERSION) << '\n';
        return 0;
    default:
        break;
    }

    const bool optionsWindow = options.action == TServerOptions::Action::Options;
    const bool desktop = options.action == TServerOptions::Action::Serve && ServerHasDesktop(options);
    if ((optionsWindow || desktop) && !windows) {
        const QString program = ServerDesktopProgram(OwnFolder());
        if (!program.isEmpty())
            ExecDesktopProgram(program, argc, argv, err);
        if (optionsWindow) {
            err << "NorvantaSvr: the \"General Options\" window belongs to the desktop program ("
                << ServerDesktopProgramName() << ", package norvanta-server-desktop), which is not installed. "
                << "The options can be set without it: NorvantaSvr --set-setting DoBackup=True "
                << "--set-setting BackupPath=FOLDER --set-setting BackupCount=N, --set-firm-name TEXT.\n";
            return 1;
        }
        err << "NorvantaSvr: no windows without the desktop program (" << ServerDesktopProgramName()
            << ", package norvanta-server-desktop): serving headless.\n";
        err.flush();
    }

    if (optionsWindow)
        return windows()->RunGeneralOptions(argc, argv, options);
    if (IsAdminCommand(options)) {
        QCoreApplication app(argc, argv);
        return RunAdminCommand(options, out, err);
    }
    TServerStartupHooks hooks = ServerStartupHooks();
    if (desktop && windows)
        hooks.Desktop = windows();
    return RunServer(options, argc, argv, hooks);
}
