// The ledgers' rebuilds against the real NorvantaSvr over an office of some
// size, written as an earlier program left it: while another session saves
// (its saves post into the ledger the rebuild is writing), and with the
// rebuild's connection closed part way. What the ledger holds afterwards is
// compared with what a rebuild on a quiet server makes of the same documents.

#include "ServerProcess.h"
#include "WireText.h"
#include "../../bench/attack/Attack_Seed.h"
#include "../../bench/attack/Attack_Wire.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace Ledger_Rebuild_test {

using AttackWire::Client;

const QString Password = QStringLiteral("Rebuild-Pass-1");
// About a thousand customers with thirty months each: a rebuild of many steps.
constexpr int Contracts = 15000;

// A server over the seeded office, with the lines given in its ini's [Limits].
class Office {
public:
    ~Office()
    {
        if (m_server.Running())
            m_server.Stop();
    }

    // `more` runs on the database file after the office was written.
    void Start(const QByteArray& limits, const QString& more = QString())
    {
        ASSERT_TRUE(m_home.isValid());
        const auto created = ServerTestSupport::CreateDatabaseIn(m_home.path(), Password);
        ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
        const QString file = m_home.filePath(QStringLiteral("Data/NorvantaDB.db"));
        AttackSeed::SeedOffice(file, Contracts);
        if (!more.isEmpty()) {
            SqliteConnection db;
            db.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
            db.execute(more);
        }
        QFile ini(m_home.filePath(QStringLiteral("NorvantaSvr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("\n[Port]\nTLS=0\n\n[Limits]\n" + limits + "\n");
        ini.close();
        tcpPort = ServerTestSupport::FreePort();
        ASSERT_TRUE(m_server.Start({QStringLiteral("--home"), m_home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                                    QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcpPort),
                                    QStringLiteral("--http-port"), QString::number(ServerTestSupport::FreePort())},
                                   300000))
            << qPrintable(m_server.Stderr());
        // The office as an earlier program left it: its figures are set right
        // while the server serves; the tests begin from there.
        QElapsedTimer waited;
        waited.start();
        while (!Log().contains(QLatin1String("customers' balances checked in")) && waited.elapsed() < 300000) {
            m_server.Drain();
            QThread::msleep(50);
        }
        ASSERT_TRUE(Log().contains(QLatin1String("customers' balances checked in"))) << qPrintable(Log().right(2000));
    }

    std::unique_ptr<Client> Admin() const { return AttackWire::loggedIn(tcpPort, QStringLiteral("Admin"), Password); }

    QString Log() const
    {
        QFile log(m_home.filePath(QStringLiteral("NorvantaSvr.LOG")));
        log.open(QIODevice::ReadOnly);
        return QString::fromUtf8(log.readAll());
    }
    void Drain() { m_server.Drain(); }

    quint16 tcpPort = 0;

private:
    QTemporaryDir m_home;
    ServerTestSupport::ServerProcess m_server;
};

QJsonObject Exec(Client& c, const QString& sql)
{
    return c.call(AttackWire::exec(7, sql), 300000);
}

bool Succeeded(const QJsonObject& reply)
{
    return reply.contains(QLatin1String("result")) && !reply.contains(QLatin1String("error"))
           && reply.value(QLatin1String("result")).toVariant() != QVariant(false);
}

QString Text(const QJsonObject& reply)
{
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)).left(600);
}

// A DLookup's text.
QString Lookup(Client& c, const QString& table, const QString& field, const QString& criteria)
{
    return c.call(AttackWire::lookup(8, table, field, criteria), 300000).value(QLatin1String("result")).toVariant().toString();
}

// The ledgers and balances by owner (0: the cash box): each owner's rows as
// text in month order, its balance last.
using Figures = std::map<int, QString>;

Figures FiguresOf(Client& c)
{
    std::map<int, QStringList> rows;
    const auto read = [&](const QString& table, const QString& owner, const QString& row) {
        const QString all = Lookup(c, table, QStringLiteral("ifnull(group_concat(%1 || '=' || %2, ';'), '')").arg(owner, row),
                                   QStringLiteral("1 = 1"));
        for (const QString& r : all.split(u';', Qt::SkipEmptyParts))
            rows[r.section(u'=', 0, 0).toInt()] << r.section(u'=', 1);
    };
    const QString months = QStringLiteral("printf('%04d%02d', Year_id, Month_id) || ' ' || Start_debits || '/' || Start_credits "
                                          "|| ' ' || Trans_debits || '/' || Trans_credits || ' ' || End_debits || '/' || End_credits");
    read(QStringLiteral("Cust_ledger"), QStringLiteral("Cust_id"), months);
    read(QStringLiteral("Cash_ledger"), QStringLiteral("0"), months);
    read(QStringLiteral("Customers"), QStringLiteral("Item_id"),
         QStringLiteral("'balance ' || ifnull(Debits, 0) || '/' || ifnull(Credits, 0)"));
    Figures figures;
    for (auto& [owner, list] : rows) {
        std::sort(list.begin(), list.end());  // the balance sorts after the months
        figures[owner] = list.join(QStringLiteral("; "));
    }
    return figures;
}

// What a rebuild on a quiet server makes of the documents as they are now.
Figures RebuiltQuietly(Client& admin)
{
    EXPECT_TRUE(Succeeded(Exec(admin, QStringLiteral("DELETE FROM Cust_ledger; DELETE FROM Cash_ledger"))));
    for (const char* method : {"TMethodAdmin.RecalcCustLedger", "TMethodAdmin.RecalcCashLedger"}) {
        const QJsonObject r = admin.call(AttackWire::call(9, QLatin1String(method), {}), 600000);
        EXPECT_FALSE(r.contains(QLatin1String("error"))) << method << ": " << Text(r).toStdString();
    }
    return FiguresOf(admin);
}

void ExpectSame(const Figures& is, const Figures& shouldBe)
{
    int differing = 0;
    for (const auto& [owner, text] : shouldBe) {
        const auto it = is.find(owner);
        const QString stored = it == is.end() ? QString() : it->second;
        if (stored != text && ++differing <= 3)
            ADD_FAILURE() << "owner " << owner << " holds\n  " << stored.left(400).toStdString() << "\nthe documents give\n  "
                          << text.left(400).toStdString();
    }
    for (const auto& [owner, text] : is)
        if (!shouldBe.count(owner) && ++differing <= 3)
            ADD_FAILURE() << "owner " << owner << " holds " << text.left(400).toStdString() << ", the documents nothing";
    EXPECT_EQ(differing, 0);
}

// A session's saves while `running` holds, each a document that posts into
// the ledgers (a collection of a customer, a change of a contract's rate),
// the customers spread over the office; how long each took.
struct Saver {
    // On the thread that saves: its connection lives there.
    void Run(quint16 port, const std::atomic<bool>& running)
    {
        const auto session = AttackWire::loggedIn(port, QStringLiteral("Admin"), Password);
        const QDate d = QDate::currentDate();
        const int today = d.year() * 10000 + d.month() * 100 + d.day();
        for (int i = 0; running; ++i) {
            const QString sql =
                i % 2 == 0 ? QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, Cust_id, Debits, "
                                            "Credits, Pay_method, User_id, Deleted) VALUES (0, %1, %2, 900, %3, 0, 25, 0, 1, 0)")
                                 .arg(90000000 + i)
                                 .arg(today)
                                 .arg(1 + i * 397 % (Contracts / 15))
                           : QStringLiteral("UPDATE Contracts_a SET Rate = Rate + 1 WHERE Contract_id = %1").arg(1 + i * 7919 % Contracts);
            QElapsedTimer t;
            t.start();
            const QJsonObject r = Exec(*session, sql);
            ms.push_back(t.elapsed());
            ++saves;
            if (!Succeeded(r) && failed.isEmpty())
                failed = Text(r);
            QThread::msleep(10);
        }
    }
    std::vector<qint64> ms;
    std::atomic<size_t> saves{0};
    QString failed;
};

// Both rebuilds while another session saves, with a writer's limit of one
// second: each finishes (in one transaction they were stopped at that limit,
// or held every save for as long as they took), no save waits long, and the
// ledgers are the documents, the saves made meanwhile included.
TEST(LedgerRebuildWhileServing, WhileAnotherSessionSavesItFinishesHoldsNoSaveAndTheLedgerIsTheDocuments)
{
    Office office;
    ASSERT_NO_FATAL_FAILURE(office.Start("WriteSeconds=1\n"));
    auto admin = office.Admin();
    Saver saver;
    std::atomic<bool> running{true};
    std::thread saving([&] { saver.Run(office.tcpPort, running); });
    for (const char* method : {"TMethodAdmin.RecalcCustLedger", "TMethodAdmin.RecalcCashLedger"}) {
        const size_t before = saver.saves;
        const QJsonObject r = admin->call(AttackWire::call(3, QLatin1String(method), {}), 600000);
        EXPECT_FALSE(r.contains(QLatin1String("error"))) << method << ": " << Text(r).toStdString();
        QThread::msleep(200);
        EXPECT_GT(saver.saves.load(), before) << method << " ran while nothing was saved";
    }
    running = false;
    saving.join();
    EXPECT_TRUE(saver.failed.isEmpty()) << saver.failed.toStdString();
    ASSERT_FALSE(saver.ms.empty());
    // Far less than either rebuild took in one transaction; a step gives way
    // to a save that waited a quarter of a second.
    EXPECT_LT(*std::max_element(saver.ms.begin(), saver.ms.end()), 5000);
    const QString log = office.Log();
    EXPECT_TRUE(log.contains(QLatin1String("RecalcCustLedger: ")) && log.contains(QLatin1String(" steps over ")))
        << log.right(2000).toStdString();

    const Figures rebuilt = FiguresOf(*admin);
    ASSERT_GT(rebuilt.size(), size_t(Contracts / 15 / 2));
    ExpectSame(rebuilt, RebuiltQuietly(*admin));
}

// A rebuild whose workstation goes part way stops between two steps: each
// customer's months and balance are either rebuilt or as they were (a wrong
// month an earlier program left), and the next rebuild finishes.
TEST(LedgerRebuildWhileServing, StoppedPartWayEachCustomerIsRebuiltOrAsItWasAndTheNextRunFinishes)
{
    // Each customer holds a month no document posts.
    const QString wrong = QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, Start_debits, Start_credits, "
                                         "Trans_debits, Trans_credits, End_debits, End_credits) "
                                         "SELECT Item_id, 2001, 1, 0, 0, 7, 0, 7, 0 FROM Customers");
    // The close may come after the last step on a fast machine: then again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        Office office;
        ASSERT_NO_FATAL_FAILURE(office.Start("", wrong));
        auto admin = office.Admin();
        const Figures before = FiguresOf(*admin);
        ASSERT_GE(before.size(), size_t(Contracts / 15));

        auto rebuilding = office.Admin();
        rebuilding->send(AttackWire::call(3, QStringLiteral("TMethodAdmin.RecalcCustLedger"), {}));
        // Closed as soon as its first step shows.
        QElapsedTimer waited;
        waited.start();
        while (Lookup(*admin, QStringLiteral("Cust_ledger"), QStringLiteral("count(*)"), QStringLiteral("Year_id <> 2001")).toInt() == 0
               && waited.elapsed() < 300000)
            QThread::msleep(5);
        rebuilding->close();
        QString log;
        for (waited.restart(); waited.elapsed() < 300000; QThread::msleep(50)) {
            office.Drain();
            log = office.Log();
            if (log.contains(QLatin1String("RecalcCustLedger was stopped before its end"))
                || log.contains(QLatin1String("customer months posted from the documents")))
                break;
        }
        const bool stopped = log.contains(QLatin1String("RecalcCustLedger was stopped before its end: its workstation closed"));
        ASSERT_TRUE(stopped || log.contains(QLatin1String("customer months posted from the documents"))) << log.right(2000).toStdString();
        if (!stopped && attempt < 3)
            continue;
        ASSERT_TRUE(stopped) << "each rebuild ended before its connection closed";

        const Figures partway = FiguresOf(*admin);
        const QJsonObject again = admin->call(AttackWire::call(4, QStringLiteral("TMethodAdmin.RecalcCustLedger"), {}), 600000);
        ASSERT_FALSE(again.contains(QLatin1String("error"))) << Text(again).toStdString();
        const Figures after = FiguresOf(*admin);
        int rebuilt = 0, asTheyWere = 0, neither = 0;
        for (const auto& [owner, text] : before) {
            if (owner == 0)
                continue;  // the cash ledger is not this rebuild's
            const QString now = partway.count(owner) ? partway.at(owner) : QString();
            const QString done = after.count(owner) ? after.at(owner) : QString();
            if (now == done)
                ++rebuilt;
            else if (now == text)
                ++asTheyWere;
            else if (++neither <= 3)
                ADD_FAILURE() << "customer " << owner << " holds\n  " << now.left(400).toStdString() << "\nwas\n  "
                              << text.left(400).toStdString() << "\nrebuilt\n  " << done.left(400).toStdString();
        }
        EXPECT_EQ(neither, 0);
        EXPECT_GT(rebuilt, 0);
        EXPECT_GT(asTheyWere, 0);
        // The second run finished: no customer keeps the month no document posts.
        EXPECT_EQ(Lookup(*admin, QStringLiteral("Cust_ledger"), QStringLiteral("count(*)"), QStringLiteral("Year_id = 2001")).toInt(), 0);
        // The cash ledger is not this rebuild's.
        Figures quietly = RebuiltQuietly(*admin), customers = after;
        quietly.erase(0);
        customers.erase(0);
        ExpectSame(customers, quietly);
        return;
    }
}

} // namespace Ledger_Rebuild_test
