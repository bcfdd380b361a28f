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
#include <QRegularExpression>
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

// A disk still full when the server starts (the service's restart after the
// disk filled up), on a file system of 4 MiB of its own (a tmpfs mounted in a
// namespace of the test's): the server says that the data folder's disk is
// full and what to free, quotes no statement and advises no other database;
// its ini keeps its [Connection] although the start could not write its ports
// back; with room again, the same start serves.
TEST(ServerProgram, ADiskStillFullAtTheStartIsSaidToBeFull)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString script = QStringLiteral(R"(
set -u
disk=$(mktemp -d)
mount -t tmpfs -o size=4m tmpfs "$disk" || exit 77
home="$disk/home"
printf 'pw\n' >"$disk/pw"
"$BIN" --home "$home" --create-db --admin-password-file "$disk/pw" >/dev/null || exit 3
serve() { "$BIN" --home "$home" --headless --listen 127.0.0.1 --tcp-port "$PORT" --http-port 0; }
cat /dev/zero >"$disk/filler" 2>/dev/null
serve 2>"$OUT/full.err"
echo $? >"$OUT/full.rc"
cp "$home/NorvantaSvr.ini" "$OUT/ini"
rm "$disk/filler"
"$BIN" --home "$home" --headless --listen 127.0.0.1 --tcp-port "$PORT" --http-port 0 2>"$OUT/again.err" &
server=$!
for i in $(seq 1 600); do
  grep -q "listening on" "$OUT/again.err" && break
  kill -0 $server 2>/dev/null || break
  sleep 0.1
done
kill -TERM $server
wait $server
echo $? >"$OUT/again.rc"
)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BIN"), ServerBinary());
    env.insert(QStringLiteral("OUT"), out.path());
    env.insert(QStringLiteral("PORT"), QString::number(FreePort()));
    // A mount of its own: as root or not, in a user namespace that maps this user to root.
    const ProcessResult r = RunProgram(QStringLiteral("unshare"),
                                       {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                                        QStringLiteral("sh"), QStringLiteral("-c"), script},
                                       env, 180000);
    if (r.exitCode == 77 || (r.exitCode != 0 && r.err.contains(QLatin1String("unshare"))))
        GTEST_SKIP() << "no file system of the test's own can be mounted here: " << qPrintable(r.err);
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const auto text = [&](const char* name) {
        QFile f(out.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    };
    const QString said = text("full.err");
    EXPECT_EQ(text("full.rc"), QStringLiteral("1")) << qPrintable(said);
    EXPECT_TRUE(said.contains(QRegularExpression(QStringLiteral("The disk of the data folder \\S+/home/Data is full"))))
        << qPrintable(said);
    EXPECT_TRUE(said.contains(QLatin1String("old monthly backups")) && said.contains(QLatin1String("NorvantaSvr.LOG")))
        << "what to free: " << qPrintable(said);
    for (const char* notSaid : {"sqlite_schema", "--select-db", "--create-db", "the disk or its file system failed"})
        EXPECT_FALSE(said.contains(QLatin1String(notSaid))) << notSaid << " in: " << qPrintable(said);
    EXPECT_TRUE(text("ini").contains(QLatin1String("Data source=NorvantaDB"))) << qPrintable(text("ini"));
    EXPECT_TRUE(text("again.err").contains(QLatin1String("listening on"))) << qPrintable(text("again.err"));
    EXPECT_EQ(text("again.rc"), QStringLiteral("0"));
}

} // namespace Server_Program_test
