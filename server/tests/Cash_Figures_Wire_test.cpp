// The cash check's figures in the real NorvantaSvr, kept outside the saves:
// after another program's commit (one that writes vouchers, one that writes
// none) the check answers what the vouchers say, at once and once the figures
// were made again; a commit that changed no voucher (a setting, the backup's
// date) leaves them as they are, one that did (or one the file cannot tell
// about) has them made again.

#include "ServerProcess.h"
#include "SqliteConnection.h"
#include "../../bench/attack/Attack_Wire.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

namespace Cash_Figures_Wire_test {

const QString Password = QStringLiteral("Cash-Pass-1");
constexpr int Day = 20250110;

class CashServer {
public:
    ~CashServer()
    {
        if (m_server.Running())
            m_server.Stop();
    }
    void Start()
    {
        ASSERT_TRUE(m_home.isValid());
        const auto created = ServerTestSupport::CreateDatabaseIn(m_home.path(), Password);
        ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
        QFile ini(m_home.filePath(QStringLiteral("NorvantaSvr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("\n[Port]\nTLS=0\n");
        ini.close();
        tcpPort = ServerTestSupport::FreePort();
        ASSERT_NO_FATAL_FAILURE(Serve());
    }
    // Serves the home again (after Stop or Kill), on the same ports.
    void Serve()
    {
        if (httpPort == 0)
            httpPort = ServerTestSupport::FreePort();
        ASSERT_TRUE(m_server.Start({QStringLiteral("--home"), m_home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                                    QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcpPort),
                                    QStringLiteral("--http-port"), QString::number(httpPort)}))
            << qPrintable(m_server.Stderr());
    }
    // What the server said up to its "listening" line, and since.
    QString Said() { return m_server.Stderr(); }
    void Stop() { EXPECT_EQ(m_server.Stop(), 0); }
    void Kill() { EXPECT_TRUE(m_server.Kill()); }
    QString Log() const
    {
        QFile log(m_home.filePath(QStringLiteral("NorvantaSvr.LOG")));
        log.open(QIODevice::ReadOnly);
        return QString::fromUtf8(log.readAll());
    }
    // A commit of another program on the database file.
    void OtherProgram(const QString& sql) const
    {
        SqliteConnection db;
        db.open(m_home.filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadWrite,
                SqliteConnection::Journal::Keep);
        db.execute(sql);
    }
    // Another NorvantaSvr of the same home, run to its end.
    void OtherServerCommand(const QStringList& args) const
    {
        const auto r = ServerTestSupport::RunServerBinary(QStringList{QStringLiteral("--home"), m_home.path()} + args, 300000);
        EXPECT_EQ(r.exitCode, 0) << qPrintable(args.join(u' ')) << ": " << qPrintable(r.err);
    }
    // How often the server said it made the cash figures.
    int Makings() const { return int(Log().count(QLatin1String("The cash figures were made"))); }
    quint16 tcpPort = 0;
    quint16 httpPort = 0;

private:
    QTemporaryDir m_home;
    ServerTestSupport::ServerProcess m_server;
};

QString Voucher(int type, int id, int debits, int credits)
{
    return QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, Cust_id, Debits, Credits, "
                          "Pay_method, User_id, Deleted) VALUES (%1, %2, %3, 900, NULL, %4, %5, 0, 1, 0)")
        .arg(type)
        .arg(id)
        .arg(Day)
        .arg(debits)
        .arg(credits);
}

// A setting of another program's, a new value each time (a row written as it
// was commits nothing).
QString Setting()
{
    return QStringLiteral("INSERT OR REPLACE INTO Settings (Setting_id, Setting_name, Setting_value) "
                          "VALUES (9001, 'Note', hex(randomblob(8)))");
}

TEST(CashFiguresWire, AfterAnotherProgramsCommitTheCheckAnswersWhatTheVouchersSay)
{
    CashServer server;
    ASSERT_NO_FATAL_FAILURE(server.Start());
    auto admin = AttackWire::loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
    // A receipt of 100 into user 1's box.
    ASSERT_TRUE(admin->call(AttackWire::exec(2, Voucher(0, 401, 0, 100))).value(QLatin1String("result")).toBool());
    // Whether an outlay of `amount` the day after is allowed.
    const auto allows = [&](int amount) {
        const QJsonObject r = admin->call(AttackWire::call(3, QStringLiteral("TMethodAdmin.ValidateCashLedger"),
                                                           {1, Day + 1, QString::number(amount), 0, QStringLiteral("0"), 1, false}));
        EXPECT_TRUE(r.value(QLatin1String("result")).isBool()) << QJsonDocument(r).toJson().constData();
        return r.value(QLatin1String("result")).toBool();
    };
    // The figures are made outside any save, as the server starts serving.
    QElapsedTimer waited;
    for (waited.start(); !server.Log().contains(QLatin1String("The cash figures were made")) && waited.elapsed() < 60000;)
        QThread::msleep(50);
    EXPECT_TRUE(server.Log().contains(QLatin1String("The cash figures were made"))) << server.Log().right(2000).toStdString();
    EXPECT_TRUE(allows(100));
    EXPECT_FALSE(allows(101));

    const struct {
        const char* name;
        QString sql;
        int box;  // the box's balance afterwards
    } cases[] = {
        {"an outlay of 30 written by another program", Voucher(1, 402, 30, 0), 70},
        {"a setting written by another program", Setting(), 70},
        {"the receipt deleted by another program", QStringLiteral("UPDATE Vouchers SET Deleted = 1 WHERE Voucher_id = 401"), -30},
        {"a receipt of 50 written by another program", Voucher(0, 403, 0, 50), 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.OtherProgram(c.sql);
        // At once (the check sums the vouchers until the figures are made again) and afterwards.
        for (const int pauseMs : {0, 1500}) {
            SCOPED_TRACE("after " + std::to_string(pauseMs) + " ms");
            QThread::msleep(pauseMs);
            if (c.box >= 0) {
                EXPECT_TRUE(allows(c.box));
            }
            EXPECT_FALSE(allows(std::max(c.box, 0) + 1));
        }
    }
    // The server's own saves keep them too.
    ASSERT_TRUE(admin->call(AttackWire::exec(4, Voucher(0, 404, 0, 15))).value(QLatin1String("result")).toBool());
    EXPECT_TRUE(allows(35));
    EXPECT_FALSE(allows(36));
}

TEST(CashFiguresWire, AnotherProgramsCommitHasThemMadeAgainOnlyWhenItChangedTheVouchers)
{
    CashServer server;
    ASSERT_NO_FATAL_FAILURE(server.Start());
    auto admin = AttackWire::loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
    ASSERT_TRUE(admin->call(AttackWire::exec(2, Voucher(0, 501, 0, 100))).value(QLatin1String("result")).toBool());
    const auto allows = [&](int amount) {
        const QJsonObject r = admin->call(AttackWire::call(3, QStringLiteral("TMethodAdmin.ValidateCashLedger"),
                                                           {1, Day + 1, QString::number(amount), 0, QStringLiteral("0"), 1, false}));
        EXPECT_TRUE(r.value(QLatin1String("result")).isBool()) << QJsonDocument(r).toJson().constData();
        return r.value(QLatin1String("result")).toBool();
    };
    const auto waitForMakings = [&](int n) {
        QElapsedTimer waited;
        for (waited.start(); server.Makings() < n && waited.elapsed() < 60000;)
            QThread::msleep(50);
        return server.Makings();
    };
    ASSERT_EQ(waitForMakings(1), 1) << server.Log().right(2000).toStdString();

    const QString setting = Setting();
    const struct {
        const char* name;
        std::function<void()> commit;
        bool madeAgain;
        int box;  // the box's balance afterwards
    } cases[] = {
        {"--set-setting", [&] { server.OtherServerCommand({QStringLiteral("--set-setting"), QStringLiteral("BackupCount=11")}); },
         false, 100},
        {"--backup-now", [&] { server.OtherServerCommand({QStringLiteral("--backup-now")}); }, false, 100},
        {"a setting's row", [&] { server.OtherProgram(setting); }, false, 100},
        {"an outlay of 30", [&] { server.OtherProgram(Voucher(1, 502, 30, 0)); }, true, 70},
        {"a voucher's time changed", [&] { server.OtherProgram(QStringLiteral("UPDATE Vouchers SET Voucher_time = Voucher_time + 1")); },
         true, 70},
        {"the count set back", [&] { server.OtherProgram(QStringLiteral("UPDATE nv_voucher_changes SET Changes = 0")); }, true, 70},
        {"the server's own save, then a setting's row",
         [&] {
             EXPECT_TRUE(admin->call(AttackWire::exec(4, Voucher(0, 503, 0, 15))).value(QLatin1String("result")).toBool());
             server.OtherProgram(setting);
         },
         false, 85},
        // Once the file no longer counts (an older program dropped a
        // trigger), every commit of another program has them made again.
        {"a count's trigger dropped and an outlay of 5",
         [&] {
             server.OtherProgram(QStringLiteral("DROP TRIGGER nv_voucher_changes_insert"));
             server.OtherProgram(Voucher(1, 504, 5, 0));
         },
         true, 80},
        {"then a setting's row", [&] { server.OtherProgram(setting); }, true, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = server.Makings();
        c.commit();
        if (c.madeAgain) {
            EXPECT_GT(waitForMakings(before + 1), before);
        } else {
            QThread::msleep(2000);  // ten of the keeper's looks
            EXPECT_EQ(server.Makings(), before) << server.Log().right(1500).toStdString();
        }
        EXPECT_TRUE(allows(c.box));
        EXPECT_FALSE(allows(c.box + 1));
    }
}

// However the server last ended, its figures are there before it serves: no
// save of the first clerks back sums the vouchers while they are made.
TEST(CashFiguresWire, TheFiguresAreMadeBeforeTheServerServes)
{
    CashServer server;
    ASSERT_NO_FATAL_FAILURE(server.Start());
    int receipts = 0;
    const struct {
        const char* name;
        std::function<void()> end;
    } starts[] = {
        {"the first start", [] {}},
        {"a start after a clean stop", [&] { server.Stop(); }},
        {"a start after a kill -9", [&] { server.Kill(); }},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        start.end();
        if (receipts > 0) {
            ASSERT_NO_FATAL_FAILURE(server.Serve());
        }
        const QString said = server.Said();
        const qsizetype made = said.indexOf(QLatin1String("The cash figures were made in"));
        const qsizetype listening = said.indexOf(QLatin1String("Norvanta Server listening on"));
        EXPECT_GE(made, 0) << said.toStdString();
        EXPECT_LT(made, listening) << said.toStdString();
        auto admin = AttackWire::loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
        ++receipts;
        ASSERT_TRUE(admin->call(AttackWire::exec(2, Voucher(0, 600 + receipts, 0, 10))).value(QLatin1String("result")).toBool());
        for (const int amount : {10 * receipts, 10 * receipts + 1}) {
            const QJsonObject r = admin->call(AttackWire::call(
                3, QStringLiteral("TMethodAdmin.ValidateCashLedger"), {1, Day + 1, QString::number(amount), 0, QStringLiteral("0"), 1, false}));
            EXPECT_EQ(r.value(QLatin1String("result")).toBool(), amount == 10 * receipts) << QJsonDocument(r).toJson().constData();
        }
    }
}

} // namespace Cash_Figures_Wire_test
