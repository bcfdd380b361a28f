#include "Server_Startup.h"

#include "Archive_New.h"
#include "Cash_Figures_Keeper.h"
#include "Server_Startup_Check.h"
#include "Server_Startup_Figures.h"
#include "Common_Types_Shared.h"
#include "Data_Module.h"
#include "Errors.h"
#include "Method_Admin.h"
#include "Server_Container.h"
#include "RpcAllocator.h"
#include "RpcNetwork.h"
#include "RpcTls.h"
#include "Server_Files.h"
#include "Server_Network.h"
#include "Server_Locks.h"
#include "Server_Restore.h"
#include "Server_ServedFile.h"
#include "Setting_Port.h"
#include "SqliteConnection.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <csignal>
#include <QFile>
#include <QFileInfo>
#include <sys/statvfs.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace Server_StartupImpl {

int SignalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(SignalPipe[1], &byte, 1);
    (void)written;
}

// SIGTERM and SIGINT end the event loop (a headless server is stopped that way).
std::unique_ptr<QSocketNotifier> WatchStopSignals()
{
    if (SignalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0) {
        WriteLog(QStringLiteral("SIGTERM and SIGINT cannot be watched: no socket pair."));
        return nullptr;
    }
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char byte = 0;
        const ssize_t got = ::read(SignalPipe[0], &byte, 1);
        (void)got;
        WriteLog(QStringLiteral("Norvanta Server: stop signal received, shutting down."));
        QCoreApplication::quit();
    });
    return notifier;
}

// A number of whole seconds of the ini's [Limits] (0 to 86400) in ms; a
// value that is not one keeps the default (and says so).
qint64 LimitSecondsMs(const QString& key, qint64 defaultMs)
{
    const QString text = ReadIniValue(QStringLiteral("Limits"), key, defaultMs / 1000).toString().trimmed();
    bool ok = false;
    const int seconds = text.toInt(&ok);
    if (ok && seconds >= 0 && seconds <= 86400)
        return qint64(seconds) * 1000;
    WriteLog(QStringLiteral("[Limits] %1 = \"%2\" in %3 is not a number of seconds (0 to 86400); "
                            "the limit stays %4 seconds.")
                 .arg(key, text, IniFileName).arg(defaultMs / 1000));
    return defaultMs;
}

// [Limits] ClientQuerySeconds: the longest a workstation's request may run (0: no limit).
qint64 ClientQueryTimeLimitMs()
{
    return LimitSecondsMs(QStringLiteral("ClientQuerySeconds"), Tx11AdoConnection::DefaultClientTimeLimitMs);
}

// [Limits] WriteSeconds: how long one call may hold the writer, the
// administrator's too (0: as long as a query).
qint64 WriteTimeLimitMs()
{
    return LimitSecondsMs(QStringLiteral("WriteSeconds"), TWriterShare::DefaultWriteLimitMs);
}

bool OpenConfiguredDatabaseAsItStands(TServerContainer& container, const UpgradeNotifier& notify, bool readOnlyIfDamaged);

// Whether the database opened last wants its figures checked once the
// server serves (the main thread's).
bool FiguresToCheck = false;

// "12.5 MiB"
QString SizeText(qint64 bytes)
{
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

// Below this, the disk of the data folder is full for the server: opening a
// database makes its log and the log's index (32 KiB) beside it, and the
// first commit writes a page or more.
constexpr qint64 FullDiskBytes = 1024 * 1024;

// The start-up's message when the database could not be opened because the
// disk of its folder is full (empty when it is not): which disk, what to
// free. Nothing else (another database, a new one) would help.
QString FullDataFolderMessage(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return QString();
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    if (free >= FullDiskBytes && fs.f_favail != 0)
        return QString();
    return QStringLiteral("The disk of the data folder %1 is full (%2 free of %3): the server cannot open the database %4, "
                          "since SQLite needs room beside it for its log (%4-wal and %4-shm). Free space on that disk: "
                          "old monthly backups (*.bak in the backup folder, %5BackUp/ unless the setting BackupPath "
                          "names another), the server's log %6, what is in %5Temp/, or other files on it that are not "
                          "the office's data. Then start the server again (the service tries again by itself).")
        .arg(folder, SizeText(free), SizeText(qint64(fs.f_blocks) * qint64(fs.f_frsize)), file, AppPath, LogFileName);
}

bool OpenConfiguredDatabase(TServerContainer& container, const UpgradeNotifier& notify, bool readOnlyIfDamaged)
{
    try {
        return OpenConfiguredDatabaseAsItStands(container, notify, readOnlyIfDamaged);
    } catch (const EDatabaseInUse&) {
        throw;
    } catch (const Exception& e) {
        const QString full = FullDataFolderMessage(ConfiguredDatabaseFile());
        if (full.isEmpty())
            throw;
        WriteLog(QStringLiteral("Opening the database failed: ") + e.message());
        throw EInOutError(full);
    }
}

bool OpenConfiguredDatabaseAsItStands(TServerContainer& container, const UpgradeNotifier& notify, bool readOnlyIfDamaged)
{
    // User name and Password of section Connection named a database login;
    // a database file has none, so they are left as they are.
    const QString file = ConfiguredDatabaseFile();
    if (file.isEmpty())
        throw EDatabaseError(NoDatabaseMessage());
    TDM& dm = container.DM();
    container.RunOnDatabaseThread([&] { dm.Conn.Close(); });
    // The database is this server's alone from before it is opened: another
    // server (of another home whose ini names the same folder, or a link of
    // the file) or a restore that has it refuses this start. Opened again, it
    // stays locked throughout (the new lock takes over the old one's file).
    auto lock = std::make_unique<TDatabaseLock>(file, TDatabaseLock::Role::Serving);
    // Before anything writes to it: a file that is not a database of the
    // system is refused as it stands, and a damaged one is not served (or,
    // when asked for, served read-only, so that nothing is added to it).
    const QString damage = InspectDatabaseFile(file);
    if (!damage.isEmpty() && !readOnlyIfDamaged)
        throw EDatabaseError(DamagedDatabaseMessage(file, damage));
    FiguresCheck figures = FiguresCheck::LeftOut;
    container.RunOnDatabaseThread([&] {
        dm.Conn.SetFileName(file);
        if (!damage.isEmpty()) {
            dm.Conn.Open(SqliteConnection::OpenMode::ReadOnly, SqliteConnection::Journal::Keep);
            figures = FiguresCheck::LeftOut;
            return;
        }
        // The stamp works over a connection of its own, before the main one
        // opens; the figures are checked once the server serves (RunServer).
        figures = StartupFigures::TakeUnchanged(file) ? FiguresCheck::LeftOut : FiguresCheck::WhileServing;
        RunDatabaseUpgrade(file, notify, figures);
        dm.Conn.Open();
        StartupFigures::Opened(dm.Conn.Db());
        // Before anyone is served: a save that came while the keeper made
        // them would sum the vouchers, and its keeper's turn give way to it.
        TCashFiguresKeeper::MakeBeforeServing(dm.Conn);
    });
    dm.ConnLock = std::move(lock);
    // The figures are checked once the server serves (RunServer).
    FiguresToCheck = figures == FiguresCheck::WhileServing;
    container.RunOnDatabaseThread([&] { dm.Conn.Db().setClientTimeLimit(ClientQueryTimeLimitMs()); });
    container.Context().Writer.WriteLimitMs = WriteTimeLimitMs();
    RpcMemoryBudget::instance().setLimit(TServerContainer::ReadCallMemoryBytes());
    if (!damage.isEmpty())
        ShowError(QStringLiteral("The database %1 is damaged and is served READ-ONLY (--read-only-if-damaged): every "
                                 "change is refused. SQLite's check found:\n%2")
                      .arg(file, damage));
    WriteLog(QStringLiteral("Database: %1").arg(file));
    // Workstations that reconnect compare it with what they saw before.
    const TRestoreStamp stamp = ReadRestoreStamp(file);
    container.Context().SetRestoreStamp(stamp.toJson());
    if (!stamp.isNull())
        WriteLog(QStringLiteral("Database: restored at %1 from set %2 (%3) of \"%4\" by %5.")
                     .arg(stamp.RestoredAt)
                     .arg(stamp.Set)
                     .arg(stamp.SetFinished, stamp.File, stamp.By));
    return true;
}

// Starts the TCP (and HTTP) transports, with TLS unless the ini turns it off.
// False when the server cannot serve: the reason was shown and logged.
bool StartTransports(TServerContainer& container, const TServerNetwork& network, const TServerPorts& ports,
                     bool portsGiven)
{
    bool failed = false;
    TServerContainer::TransportOptions transport;
    transport.address = network.Address;
    transport.tcpPort = quint16(ports.TCP);
    transport.http = ports.HTTP != 0;
    transport.httpPort = quint16(ports.HTTP);
    transport.limits = TServerContainer::ReadTransportLimits();
    if (network.TLS) {
        try {
            QString why;
            if (!RpcTls::available(&why))
                throw EInOutError(why + QStringLiteral(". Install libssl3, or let the server serve plain connections "
                                                       "([Port] TLS=0 in %1; the workstations' ini then needs "
                                                       "[Connection] TLS=0).").arg(IniFileName));
            const TServerCertificate certificate = EnsureServerCertificate();
            transport.tls = certificate.Configuration;
            WriteLog(QStringLiteral("TLS: %1 the server's certificate \"%2\"; its SHA-256 fingerprint, which "
                                    "workstations trust, is %3")
                         .arg(certificate.Made ? QStringLiteral("made") : QStringLiteral("using"), certificate.File,
                              RpcTls::fingerprintText(certificate.Fingerprint)));
        } catch (const Exception& e) {
            ShowError(e.message());
            failed = true;
        }
    } else {
        WriteLog(QStringLiteral("TLS is off ([Port] TLS=0 in %1): connections are plain, and passwords cross "
                                "the network readable.").arg(IniFileName));
    }
    try {
        if (!failed)
            container.StartTransports(transport);
        if (!failed && !transport.http)
            WriteLog(QStringLiteral("HTTP is off: the HTTP port is 0."));
        // Ports from the command line are kept for the next start only once
        // the server listens on them: a port that could not be bound would
        // otherwise be taken again silently by a start without them.
        if (!failed && portsGiven) {
            try {
                WritePortSection(ports);
            } catch (const Exception& e) {
                WriteLog(QStringLiteral("The ports could not be written to %1: %2").arg(IniFileName, e.message()));
            }
        }
    } catch (const ERpcPortInUse& e) {
        // One line says it all: a shown message is logged (and, headless, goes to the journal) as well,
        // as the error it is: the server ends without serving.
        ShowError(PortInUseMessage() + QStringLiteral(": %1 port %2 (%3)")
                                         .arg(e.transport())
                                         .arg(e.port())
                                         .arg(RpcNetwork::addressText(transport.address, e.port())));
        failed = true;
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("The server could not listen on %1 (TCP %2, HTTP %3): %4")
                     .arg(RpcNetwork::addressText(transport.address, quint16(ports.TCP))).arg(ports.TCP).arg(ports.HTTP)
                     .arg(e.message()));
        ShowError(PortInUseMessage());
        failed = true;
    }
    return !failed;
}

} // namespace Server_StartupImpl

QString PortInUseMessage()
{
    return ArabicOrEnglish(QStringLiteral("المنفذ الخاص بالخادم مستخدم بالفعل"),
                           QStringLiteral("Could not bind socket. Address and port are already in use"));
}

QString NoTcpPortMessage()
{
    return QStringLiteral("No TCP port is configured. Set the keys TCP (and HTTP, 0 for none) of section [Port] in %1, "
                          "or start the server with --tcp-port N (and --http-port N).")
        .arg(IniFileName);
}

QString NoDatabaseMessage()
{
    return QStringLiteral("No database is configured (section [Connection] of %1 names none). Create one with "
                          "--create-db NAME --admin-password-file FILE, or select an existing one with --select-db NAME.")
        .arg(IniFileName);
}

QString DatabaseUnusableMessage()
{
    return QStringLiteral("The database named in section [Connection] of %1 cannot be used. Select a working one with "
                          "--select-db NAME, or create one with --create-db NAME --admin-password-file FILE.")
        .arg(IniFileName);
}

TServerStartupHooks ServerStartupHooks()
{
    TServerStartupHooks hooks;
    hooks.StartupBackup = [](TServerContainer& container) {
        QString error;
        if (RunStartupBackup(container.DM().Conn, DatabaseRunnerOf(container), &error) == TStartupBackup::Failed)
            WriteLog(QStringLiteral("The backup at start-up was not made: ") + error);
    };
    return hooks;
}

TDatabaseRunner DatabaseRunnerOf(TServerContainer& container)
{
    return [&container](const std::function<void()>& work) { container.RunOnDatabaseThread(work); };
}

bool ServerHasDesktop(const TServerOptions& options)
{
    if (options.headless)
        return false;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

bool ConnectToDatabase(TServerContainer& container, const std::function<bool()>& databaseDialog,
                       const UpgradeNotifier& notify, bool readOnlyIfDamaged)
{
    TConnectionSection section;
    try {
        section = ReadConnectionSection();
    } catch (const Exception& e) {
        ShowError(e.message());
        return false;
    }
    bool saidWhatToDo = false;
    if (section.configured) {
        try {
            return Server_StartupImpl::OpenConfiguredDatabase(container, notify, readOnlyIfDamaged);
        } catch (const Exception& e) {
            ShowError(e.message());
            // A database another server serves, or one this user may not
            // reach: the message says what to do, and creating or selecting
            // another database is not it.
            saidWhatToDo = dynamic_cast<const EDatabaseInUse*>(&e) || dynamic_cast<const EInOutError*>(&e);
        }
    }
    if (!databaseDialog) {
        if (!saidWhatToDo)
            ShowError(section.configured ? DatabaseUnusableMessage() : NoDatabaseMessage());
        return false;
    }
    if (!databaseDialog())
        return false;
    // Whatever the dialog did, the server works on the database the ini names.
    try {
        return Server_StartupImpl::OpenConfiguredDatabase(container, notify, readOnlyIfDamaged);
    } catch (const Exception& e) {
        ShowError(e.message());
        return false;
    }
}

int RunServer(const TServerOptions& options, int& argc, char** argv, const TServerStartupHooks& hooks)
{
    // 1. The application. Headless, its threads' event loops are Qt's own
    // (poll), not GLib's: GLib's main loop costs a short call served on a
    // reader about a sixth of the server's processor time it takes, and
    // nothing here needs it. (Set QT_NO_GLIB to empty to have GLib's.)
    TServerDesktop* const desktop = hooks.Desktop.get();
    if (!desktop && !qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    std::unique_ptr<QCoreApplication> app =
        desktop ? desktop->CreateApplication(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Norvanta Server"));
    try {
        SetUpServerHome(options.home);
    } catch (const Exception& e) {
        fprintf(stderr, "NorvantaSvr: %s\n", qPrintable(e.message()));
        return 1;
    }
    SetLogToStderr(!desktop);
    // A database file found broken under the server at a commit is logged once.
    SqliteConnection::setFileTroubleReporter([](const QString& text) { WriteLog(text); });
    WriteLog(QStringLiteral("Norvanta Server 4.0.2 starting in %1 (%2).")
                 .arg(AppPath, desktop ? QStringLiteral("desktop") : QStringLiteral("headless")));
    if (!SiteIniFileName.isEmpty())
        WriteLog(QStringLiteral("Settings: %1, under them the office's %2.").arg(IniFileName, SiteIniFileName));
    for (const QString& line : OverriddenSiteSettings())
        WriteLog(line);

    // 2. Data module, container, main window; 3. hints and the Temp folder.
    TDM dm;
    TServerContainer container(dm);
    struct WindowsCloser {
        TServerDesktop* desktop;
        ~WindowsCloser()
        {
            if (desktop)
                desktop->CloseMainWindow();
        }
    } windows{desktop};
    if (desktop)
        desktop->CreateMainWindow(container);
    else
        ClearTempFolder();

    // One server to a home, and none while a restore runs there.
    std::unique_ptr<TServingLock> servingLock;
    try {
        servingLock = std::make_unique<TServingLock>(TServingLock::Role::Serving);
    } catch (const Exception& e) {
        ShowError(e.message());
        return 1;
    }

    // 4. Ports, the address and TLS.
    TServerNetwork network;
    try {
        network = ReadServerNetwork();
        if (!options.listenAddress.isEmpty())
            network.Address = ParseListenAddress(options.listenAddress, QStringLiteral("--listen"));
    } catch (const Exception& e) {
        ShowError(e.message());
        return 1;
    }
    TServerPorts ports = ReadPortSection();
    const bool portsGiven = options.tcpPort >= 0 || options.httpPort >= 0;
    if (options.tcpPort >= 0)
        ports.TCP = options.tcpPort;
    if (options.httpPort >= 0)
        ports.HTTP = options.httpPort;
    if (ports.TCP == 0) {
        if (!desktop) {
            ShowError(NoTcpPortMessage());
            return 1;
        }
        if (!desktop->AskPorts(ports))
            return 0;  // cancelled: nothing was started
    }

    // 5. The transports.
    const bool failed = !Server_StartupImpl::StartTransports(container, network, ports, portsGiven);

    // 6. The database.
    UpgradeNotifier notify;
    std::function<bool()> databaseDialog;
    if (desktop) {
        notify = [desktop](const QString& message) { desktop->Notify(message); };
        databaseDialog = [desktop] { return desktop->DatabaseDialog(); };
    }
    const bool connected = ConnectToDatabase(container, databaseDialog, notify, options.readOnlyIfDamaged);
    if (!connected)
        container.StopTransports();
    else
        RestrictServerFiles(ConfiguredDatabaseFile(), QString());

    // 7. The backup at start-up.
    if (hooks.StartupBackup) {
        try {
            hooks.StartupBackup(container);
        } catch (const Exception& e) {
            ShowError(e.message());
        }
    }
    if (failed || !connected) {
        container.Shutdown();
        return 1;
    }

    // 8. Serve, watching the file served: one replaced under the server is
    // rescued (Server_ServedFile.h), also at the last look as it stops.
    auto stopSignals = Server_StartupImpl::WatchStopSignals();
    auto fileWatch = std::make_unique<TServedFileWatch>(container);
    WriteLog(QStringLiteral("Norvanta Server listening on %1.").arg(container.ListeningText()));
    auto cashFigures = std::make_unique<TCashFiguresKeeper>(container.Context());
    // The figures' check, where the start left it (Server_Startup_Check.h).
    std::unique_ptr<TStartupFiguresCheck> figuresCheck;
    if (Server_StartupImpl::FiguresToCheck) {
        QString file;
        container.RunOnDatabaseThread([&] { file = container.DM().Conn.FileName(); });
        figuresCheck = std::make_unique<TStartupFiguresCheck>(container.Context(), file);
    }
    const int status = QCoreApplication::exec();
    // A check stopped half way leaves the next start to check again.
    const bool figuresChecked = !figuresCheck || figuresCheck->Finished();
    figuresCheck.reset();
    fileWatch->CheckNow();
    fileWatch.reset();
    cashFigures.reset();
    // A clean stop after which the next start need not check the figures
    // again: not when the file under the name is no longer the one served.
    bool remember = false;
    container.RunOnDatabaseThread([&] {
        SqliteConnection& db = container.DM().Conn.Db();
        remember = figuresChecked && db.checkFile().isEmpty() && StartupFigures::NoneOtherCommitted(db);
    });
    container.Shutdown();
    if (remember)
        StartupFigures::Remember(ConfiguredDatabaseFile());
    WriteLog(QStringLiteral("Norvanta Server stopped."));
    return status;
}
