// The start-up's check of the figures against the real NorvantaSvr: left out
// when the file is as the server left it at a clean stop, done (and set
// right) after anything else, and the log says which and how long it took.

#include "ServerProcess.h"
#include "SqliteConnection.h"
#include "../../bench/attack/Attack_Seed.h"
#include "../../bench/attack/Attack_Wire.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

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
        EXPECT_TRUE(server.Start(Arguments())) << qPrintable(server.Stderr());
        return Log().mid(before);
    }
    QStringList Arguments() const
    {
        return {QStringLiteral("--home"), m_home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcpPort),
                QStringLiteral("--http-port"), QString::number(ServerTestSupport::FreePort())};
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

    // Waits (bounded) until the log holds the text, after `from` of it; what it holds then.
    QString WaitForLog(const QString& text, qsizetype from = 0) const
    {
        QDeadlineTimer deadline(120000);
        QString said;
        while (!(said = Log().mid(from)).contains(text) && !deadline.hasExpired())
            QThread::msleep(50);
        return said;
    }
    QString HoldFile() const { return m_home.filePath(QStringLiteral("release-the-check")); }

    ServerTestSupport::ServerProcess server;
    quint16 tcpPort = 0;

private:
    QTemporaryDir m_home;
};

TEST(StartupFigures, CheckedUnlessTheFileIsAsTheServerLeftItAtACleanStop)
{
    Home home;
    // The office as an earlier program left it: every figure unset.
    home.Start();
    QString said = home.WaitForLog(QLatin1String(Checked));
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
        const qsizetype from = home.Log().size();
        home.Start();
        // The check runs while the server serves: its line comes when it is done.
        said = home.WaitForLog(QLatin1String(c.checked ? Checked : NotChecked), from);
        EXPECT_TRUE(said.contains(QLatin1String(c.checked ? Checked : NotChecked))) << said.right(1500).toStdString();
        EXPECT_EQ(home.TotalCost(4), right);
    }
}

// The check runs while the server serves: held (by the test's hold) after it
// read what is off and before it set anything, the server answers, logs in
// and saves; a contract a save set right meanwhile is not written again; a
// stop, clean or not, while it runs leaves the next start to check again.
TEST(StartupFigures, TheServerServesWhileItChecks)
{
    Home home;
    qputenv("NORVANTA_TEST_HOLD_FIGURES_CHECK", home.HoldFile().toUtf8());
    struct Unset {
        ~Unset() { qunsetenv("NORVANTA_TEST_HOLD_FIGURES_CHECK"); }
    } unset;
    const QString holds = QStringLiteral("Database: the figures' check holds until");
    const auto answers = [&] {
        AttackWire::Client c(home.tcpPort, QString());
        EXPECT_FALSE(c.call(AttackWire::call(1, QStringLiteral("TMethodAdmin.GetVersion"), {}), 30000).isEmpty());
        auto admin = AttackWire::loggedIn(home.tcpPort, QStringLiteral("Admin"), Password);
        const QJsonObject saved =
            admin->call(AttackWire::exec(2, QStringLiteral("UPDATE Contracts_a SET Rate = Rate + 1 WHERE Contract_id = 4")), 30000);
        EXPECT_TRUE(saved.value(QLatin1String("result")).toBool()) << AttackWire::errorOf(saved).toStdString();
    };

    // The first start over figures never set.
    ASSERT_TRUE(home.server.Start(home.Arguments(), 30000))
        << "the server did not listen while its check was held";
    ASSERT_TRUE(home.WaitForLog(holds).contains(holds));
    answers();  // contract 4 set right by its save, while the check holds
    const QString right = home.TotalCost(4);
    EXPECT_NE(right, QStringLiteral("0"));
    EXPECT_FALSE(home.Log().contains(QLatin1String(Checked)));
    QFile release(home.HoldFile());
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    QString said = home.WaitForLog(QLatin1String(Checked));
    ASSERT_TRUE(said.contains(QLatin1String(Checked))) << said.right(1500).toStdString();
    // Every contract but the one its save set right, named once each.
    EXPECT_FALSE(said.contains(QLatin1String("Contracts_a: Contract 4: ")));
    EXPECT_EQ(said.count(QLatin1String("Contracts_a: Contract 7: TotalCost 0 ")), 1);
    EXPECT_GT(said.count(QRegularExpression(QStringLiteral("Contracts_a: Contract \\d+: TotalCost .* set to "))), 250);
    EXPECT_TRUE(said.contains(QRegularExpression(QStringLiteral("checked in \\d+\\.\\d s \\(\\d+ set right or named above\\)"))))
        << said.right(600).toStdString();
    EXPECT_EQ(home.TotalCost(4), right);
    const QString seventh = home.TotalCost(7);
    EXPECT_NE(seventh, QStringLiteral("0"));

    // Stopped while it checks: the next start checks again.
    const struct {
        const char* name;
        std::function<bool()> stop;
    } stops[] = {{"a clean stop", [&] { return home.server.Stop() == 0; }}, {"a kill -9", [&] { return home.server.Kill(); }}};
    for (const auto& s : stops) {
        SCOPED_TRACE(s.name);
        if (home.server.Running()) {
            ASSERT_EQ(home.server.Stop(), 0);
        }
        QFile::remove(home.HoldFile());
        home.OtherProgram(QStringLiteral("UPDATE Contracts_a SET TotalCost = 0 WHERE Contract_id = 7"));
        qsizetype from = home.Log().size();
        home.Start();
        ASSERT_TRUE(home.WaitForLog(holds, from).contains(holds)) << home.Log().mid(from).toStdString();
        answers();
        EXPECT_TRUE(s.stop());
        EXPECT_FALSE(home.Log().mid(from).contains(QLatin1String(Checked)));
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));
        release.close();
        from = home.Log().size();
        home.Start();
        said = home.WaitForLog(QLatin1String(Checked), from);
        EXPECT_TRUE(said.contains(QLatin1String(Checked))) << said.right(1500).toStdString();
        EXPECT_TRUE(said.contains(QLatin1String("Contracts_a: Contract 7: TotalCost 0 ")));
        EXPECT_EQ(home.TotalCost(7), seventh);
    }
}

} // namespace Startup_Figures_test
