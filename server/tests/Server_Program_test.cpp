// The program itself: its usage, and where its windows come from. NorvantaSvr
// links no GUI library; --options (and serving on a desktop) hand over to the
// desktop program beside it, and without that program it says what to do.

#include "ServerProcess.h"

#include "Server_CommandLine.h"
#include "Server_Files.h"
#include "T11_Routines.h"

#include <QDir>
#include <QDirIterator>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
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
    const QString program = ServerBinaryForAnyUser();
    if (program.isEmpty())
        GTEST_SKIP() << "this test needs a temporary folder that other users can reach";
    const ProcessResult r = RunProgram(program, {QStringLiteral("--home"), home.path(), QStringLiteral("--list-backups"),
                                                 QStringLiteral("202601")},
                                       QProcessEnvironment::systemEnvironment(), 60000, BecomeNobody);
    if (r.exitCode == 99)
        GTEST_SKIP() << "this test needs to start a program as another user";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot be read by this user"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("No database is selected"))) << r.err.toStdString();
}

// Gives a folder and everything in it to a user, as chown -R does.
void GiveTo(const QString& folder, uid_t uid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(folder).constData(), uid, uid), 0);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), uid, uid), 0);
}

// Every entry of a folder with its owner: what a refused command must leave as it was.
QStringList Listing(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        entries << QStringLiteral("%1 %2:%3").arg(path).arg(st.st_uid).arg(st.st_gid);
    }
    entries.sort();
    return entries;
}

// The service's home, here owned by nobody, with its database; the program
// staged where nobody can run it. Needs root, as CI runs the tests.
class NobodysHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "this test gives files to another user and runs commands as root";
        program = ServerBinaryForAnyUser();
        if (program.isEmpty())
            GTEST_SKIP() << "this test needs a temporary folder that other users can reach";
        ASSERT_TRUE(home.isValid());
        ASSERT_EQ(CreateDatabaseIn(home.path(), QStringLiteral("pw")).exitCode, 0);
        QFile::remove(home.filePath(QStringLiteral("NorvantaSvr.pem")));
        GiveTo(home.path(), NobodyId);
    }
    QStringList Serve() const
    {
        return {QStringLiteral("--headless"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
                QString::number(port), QStringLiteral("--http-port"), QStringLiteral("0")};
    }
    ProcessResult RunAsNobody(const QStringList& command) const
    {
        return RunProgram(program, QStringList{QStringLiteral("--home"), home.path()} + command,
                          QProcessEnvironment::systemEnvironment(), 60000, BecomeNobody);
    }

    QString program;
    QTemporaryDir home;
    quint16 port = FreePort();
};

// An administrator who runs a command on the service's home as root: refused,
// naming the command to run instead, and nothing in the home changes; the
// service's user then backs up and serves.
TEST_F(NobodysHome, RootIsRefusedAndTheServiceGoesOn)
{
    const QStringList before = Listing(home.path());
    const QStringList commands[] = {
        {QStringLiteral("--backup-now")},
        {QStringLiteral("--show-fingerprint")},
        {QStringLiteral("--set-setting"), QStringLiteral("DoBackup=True")},
        {QStringLiteral("--select-db"), QStringLiteral("NorvantaDB")},
        Serve(),
    };
    for (const QStringList& command : commands) {
        const QStringList arguments = QStringList{QStringLiteral("--home"), home.path()} + command;
        const ProcessResult r = RunProgram(program, arguments);
        const std::string at = command.join(u' ').toStdString() + ": " + r.err.toStdString();
        EXPECT_EQ(r.exitCode, 1) << at;
        EXPECT_TRUE(r.err.contains(QStringLiteral("belongs to the user nobody"))) << at;
        EXPECT_TRUE(r.err.contains(QStringLiteral("sudo -u nobody %1 %2").arg(program, arguments.join(u' ')))) << at;
        EXPECT_EQ(Listing(home.path()), before) << at;
    }

    const ProcessResult backup = RunAsNobody({QStringLiteral("--backup-now")});
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    ServerProcess server;
    server.RunAs(program, BecomeNobody);
    ASSERT_TRUE(server.Start(QStringList{QStringLiteral("--home"), home.path()} + Serve())) << server.Stderr().toStdString();
    EXPECT_EQ(server.Stop(), 0);
    for (const QString& entry : Listing(home.path()))
        EXPECT_TRUE(entry.endsWith(QStringLiteral(" %1:%1").arg(NobodyId))) << entry.toStdString();
}

// A data folder the home's user may not read is said so; it is not taken for
// a missing database with advice to create one.
TEST_F(NobodysHome, ADataFolderThatCannotBeReadIsNamed)
{
    const QString data = home.filePath(QStringLiteral("Data"));
    GiveTo(data, 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0700), 0);
    const QStringList commands[] = {
        {QStringLiteral("--check-db")},
        {QStringLiteral("--backup-now")},
        {QStringLiteral("--select-db"), QStringLiteral("NorvantaDB")},
        Serve(),
    };
    for (const QStringList& command : commands) {
        const ProcessResult r = RunAsNobody(command);
        const std::string at = command.join(u' ').toStdString() + ": " + r.err.toStdString();
        EXPECT_EQ(r.exitCode, 1) << at;
        EXPECT_TRUE(r.err.contains(QStringLiteral("The data folder \"%1/\" cannot be read by this user").arg(data))) << at;
        EXPECT_FALSE(r.err.contains(QLatin1String("does not exist"))) << at;
        EXPECT_FALSE(r.err.contains(QLatin1String("--create-db"))) << at;
    }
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
