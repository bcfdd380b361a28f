// The program itself: its usage, and where its windows come from. NorvantaSvr
// links no GUI library; --options (and serving on a desktop) hand over to the
// desktop program beside it, and without that program it says what to do.

#include "ServerProcess.h"

#include "Server_CommandLine.h"
#include "Server_Files.h"
#include "T11_Routines.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace Server_Program_test {

using namespace ServerTestSupport;

TEST(ServerProgram, HelpAndVersionNeedNothing)
{
    const ProcessResult help = RunServerBinary({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--backup-now", "--options", "--set-setting", "--restore", "--version"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
    const ProcessResult version = RunServerBinary({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("NorvantaSvr 4.0.2"));
    EXPECT_EQ(RunServerBinary({QStringLiteral("--help"), QStringLiteral("--check-db")}).exitCode, 2);
}

// The window opens in the desktop program: here it finds no database and
// says so, with its exit status.
TEST(ServerProgram, OptionsHandOverToTheDesktopProgram)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const ProcessResult r = RunProgram(ServerBinary(), {QStringLiteral("--home"), home.path(), QStringLiteral("--options")}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("No database is selected"))) << r.err.toStdString();
}

// Without the desktop program: --options names the command-line ways, and a
// server on a desktop serves headless.
TEST(ServerProgram, WithoutTheDesktopProgramTheCommandLineServes)
{
    QTemporaryDir alone;
    ASSERT_TRUE(alone.isValid());
    const QString program = alone.filePath(QStringLiteral("NorvantaSvr"));
    ASSERT_TRUE(QFile::copy(ServerBinary(), program));
    const QString home = alone.filePath(QStringLiteral("home"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));

    ProcessResult r = RunProgram(program, {QStringLiteral("--home"), home, QStringLiteral("--options")}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("norvanta-server-desktop"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("--set-setting BackupCount="))) << r.err.toStdString();

    // No TCP port: the headless start-up's error, after saying it has no windows.
    r = RunProgram(program, {QStringLiteral("--home"), home}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("serving headless"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("No TCP port is configured"))) << r.err.toStdString();
}

// A home this user may not enter (the service's, 0750, for an office user)
// is said to be unreadable, not taken for one without a database.
TEST(ServerProgram, AHomeThatCannotBeReadIsNamed)
{
    QTemporaryDir home;  // 0700, root's
    ASSERT_TRUE(home.isValid());
    ASSERT_EQ(CreateDatabaseIn(home.path(), QStringLiteral("pw")).exitCode, 0);
    QProcess p;
    p.setChildProcessModifier([] {
        // The user nobody, as an office user without the service's group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    });
    p.start(ServerBinary(), {QStringLiteral("--home"), home.path(), QStringLiteral("--list-backups"), QStringLiteral("202601")});
    ASSERT_TRUE(p.waitForFinished(60000));
    if (p.exitCode() == 99)
        GTEST_SKIP() << "this test needs to start a program as another user";
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("cannot be read by this user"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("No database is selected"))) << err.toStdString();
}

// An installed program reads the office's settings under its own ini file;
// one in the build tree reads only its own.
TEST(ServerProgram, TheOfficesSettingsFileOfAnInstalledProgram)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    QDir().mkpath(r + QStringLiteral("/pkg/usr/bin"));
    QDir().mkpath(r + QStringLiteral("/pkg/etc/norvanta"));
    QDir().mkpath(r + QStringLiteral("/opt/bin"));
    QDir().mkpath(r + QStringLiteral("/opt/share/norvanta"));
    QDir().mkpath(r + QStringLiteral("/build/server"));
    QDir().mkpath(r + QStringLiteral("/bare/bin"));
    const struct { QString dir; QString site; bool installed; } cases[] = {
        {r + QStringLiteral("/pkg/usr/bin"), r + QStringLiteral("/pkg/etc/norvanta/NorvantaSvr.ini"), true},
        {r + QStringLiteral("/opt/bin"), r + QStringLiteral("/opt/etc/norvanta/NorvantaSvr.ini"), true},
        {r + QStringLiteral("/build/server"), QString(), false},
        {r + QStringLiteral("/bare/bin"), QString(), false},
    };
    // The desktop program beside the installed server finds the same files.
    EXPECT_EQ(ServerProgramFolder(r + QStringLiteral("/pkg/usr/lib/norvanta")), r + QStringLiteral("/pkg/usr/bin"));
    EXPECT_EQ(ServerProgramFolder(r + QStringLiteral("/build/server")), r + QStringLiteral("/build/server"));
    for (const auto& c : cases) {
        EXPECT_EQ(ServerSiteIniFile(c.dir), c.site) << c.dir.toStdString();
        EXPECT_EQ(DefaultServerHome(c.dir), c.installed ? QStringLiteral("/var/lib/norvanta") : c.dir) << c.dir.toStdString();
    }

    // A key of the home's own file stands over the office's, and is named.
    const QString site = r + QStringLiteral("/pkg/etc/norvanta/NorvantaSvr.ini");
    QFile f(site);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("; the office's\n[Port]\nTCP=2013\nHTTP=8080\n[Limits]\nClientQuerySeconds=45\n");
    f.close();
    SetAppPaths(r + QStringLiteral("/home"), QStringLiteral("NorvantaSvr"));
    QDir().mkpath(AppPath);
    SiteIniFileName = site;
    WriteIniValue(QStringLiteral("Port"), QStringLiteral("TCP"), 3000);
    EXPECT_EQ(ReadIniValue(QStringLiteral("Port"), QStringLiteral("TCP"), 0).toString(), QStringLiteral("3000"));
    EXPECT_EQ(ReadIniValue(QStringLiteral("Port"), QStringLiteral("HTTP"), 0).toString(), QStringLiteral("8080"));
    EXPECT_EQ(ReadIniValue(QStringLiteral("Limits"), QStringLiteral("ClientQuerySeconds"), 30).toString(), QStringLiteral("45"));
    EXPECT_EQ(ReadIniValue(QStringLiteral("Limits"), QStringLiteral("Other"), 7).toString(), QStringLiteral("7"));
    const QStringList overridden = OverriddenSiteSettings();
    ASSERT_EQ(overridden.size(), 1);
    EXPECT_TRUE(overridden[0].startsWith(QStringLiteral("[Port] TCP=3000 of "))) << overridden[0].toStdString();
    SiteIniFileName.clear();
    EXPECT_EQ(ReadIniValue(QStringLiteral("Port"), QStringLiteral("HTTP"), 0).toString(), QStringLiteral("0"));
}

} // namespace Server_Program_test
