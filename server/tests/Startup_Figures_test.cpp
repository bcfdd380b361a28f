// The start-up's check of the figures against the real NorvantaSvr: left out
// when the file is as the server left it at a clean stop, done (and set
// right) after anything else, and the log says which and how long it took.

#include "ServerProcess.h"
#include "SqliteConnection.h"
#include "../../bench/attack/Attack_Seed.h"
#include "../../bench/attack/Attack_Wire.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace Startup_Figures_test {

const QString Password = QStringLiteral("Figures-Pass-1");
const char* const Checked = "Database: the contracts' figures and the customers' balances checked in";
const char* const NotChecked = "Database: the contracts' figures and the customers' balances not checked";

class Home {
public:
    Home()
    {
        EXPECT_TRUE(m_home.isValid());
        const auto created = ServerTestSupport::CreateDatabaseIn(m_home.path(), Password);
        EXPECT_EQ(created.exitCode, 0) << qPrintable(created.err);
        AttackSeed::SeedOffice(File(), 300);
        QFile ini(m_home.filePath(QStringLiteral("NorvantaSvr.ini")));
        EXPECT_TRUE(ini.open(QIODevice::Append));
        ini.write("\n[Port]\nTLS=0\n");
        tcpPort = ServerTestSupport::FreePort();
    }
    ~Home()
    {
        if (server.Running())
            server.Stop();
    }
    QString File() const { return m_home.filePath(QStringLiteral("Data/NorvantaDB.db")); }
    // Starts the server; what its start wrote to the log.
    QString Start()
    {
        const qsizetype before = Log().size();
        EXPECT_TRUE(server.Start({QStringLiteral("--home"), m_home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                                  QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcpPort),
                                  QStringLiteral("--http-port"), QString::number(ServerTestSupport::FreePort())}))
            << qPrintable(server.Stderr());
        return Log().mid(before);
    }
    QString Log() const
    {
        QFile log(m_home.filePath(QStringLiteral("NorvantaSvr.LOG")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // Another program's commit on the file.
    void OtherProgram(const QString& sql) const
    {
        SqliteConnection db;
        db.open(File(), SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        db.execute(sql);
    }
    QString TotalCost(int contract) const
    {
        auto admin = AttackWire::loggedIn(tcpPort, QStringLiteral("Admin"), Password);
        return admin->call(AttackWire::lookup(2, QStringLiteral("Contracts_a"), QStringLiteral("TotalCost"),
                                              QStringLiteral("Contract_id = %1").arg(contract)))
            .value(QLatin1String("result"))
            .toVariant()
            .toString();
    }

    ServerTestSupport::ServerProcess server;
    quint16 tcpPort = 0;

private:
    QTemporaryDir m_home;
};

TEST(StartupFigures, CheckedUnlessTheFileIsAsTheServerLeftItAtACleanStop)
{
    Home home;
    // The office as an earlier program left it: every figure unset.
    QString said = home.Start();
    EXPECT_TRUE(said.contains(QLatin1String(Checked))) << said.right(1500).toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("Contracts_a: Contract 4: TotalCost 0")));
    const QString right = home.TotalCost(4);
    ASSERT_NE(right, QStringLiteral("0"));
    const QString wrong = QStringLiteral("UPDATE Contracts_a SET TotalCost = 0 WHERE Contract_id = 4");

    const struct {
        const char* name;
        std::function<void()> between;  // from a serving server to a stopped one
        bool checked;
    } cases[] = {
        {"a clean stop", [&] { EXPECT_EQ(home.server.Stop(), 0); }, false},
        {"a clean stop, its own saves meanwhile",
         [&] {
             auto admin = AttackWire::loggedIn(home.tcpPort, QStringLiteral("Admin"), Password);
             EXPECT_TRUE(admin->call(AttackWire::exec(2, QStringLiteral("UPDATE Contracts_a SET Rate = Rate + 1 WHERE Contract_id = 7")))
                             .value(QLatin1String("result"))
                             .toBool());
             EXPECT_EQ(home.server.Stop(), 0);
         },
         false},
        {"another program's commit while it was stopped",
         [&] {
             EXPECT_EQ(home.server.Stop(), 0);
             home.OtherProgram(wrong);
         },
         true},
        {"another program's commit while it served",
         [&] {
             home.OtherProgram(wrong);
             EXPECT_EQ(home.server.Stop(), 0);
         },
         true},
        {"a kill -9", [&] { EXPECT_TRUE(home.server.Kill()); }, true},
        {"a clean stop after a start that did not check", [&] { EXPECT_EQ(home.server.Stop(), 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.between();
        said = home.Start();
        EXPECT_TRUE(said.contains(QLatin1String(c.checked ? Checked : NotChecked))) << said.right(1500).toStdString();
        EXPECT_EQ(home.TotalCost(4), right);
    }
}

} // namespace Startup_Figures_test
