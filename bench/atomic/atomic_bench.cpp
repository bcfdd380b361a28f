// Concurrent saves as atomic batches: W workstations (8 by default) over
// loopback TCP, each its own session, save cash vouchers and check-ins for
// the same four customers for S seconds (60 by default), as the windows send
// them: the cash check, the voucher row (its number taken by the server inside
// the batch) and both ledger postings; the contract's row, its extras on the
// customer's ledger and the vehicle freed. Every tenth voucher's batch ends in
// a step the server refuses, so rollbacks run among the commits.
//
// Afterwards every customer's ledger must equal the sum of its documents
// (extras charged less vouchers paid), the cash ledger the sum of the cash
// vouchers, and each Customers row the net of its ledger's latest month.
// Prints the saves, the refusals, saves per second and the checks.
//
//   atomic_bench [seconds] [workstations] [batch|before]
//
// "batch" (the default) takes each voucher's number inside its batch, as the
// voucher dialogs do; "before" takes it with Get_Next_ID just before the
// batch, as they used to: two workstations then take the same number and the
// later one's batch is refused ("UNIQUE constraint failed"), counted apart.
#include "Archive_New.h"
#include "Atomic_Batch.h"
#include "Data_Module.h"
#include "Errors.h"
#include "RpcChannel.h"
#include "RpcNetworkThread.h"
#include "Server_Classes.h"
#include "Server_Container.h"
#include "SqliteConnection.h"
#include "T11_Routines.h"
#include "WireText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace atomic_bench {

const QString Password = QStringLiteral("Bench-Pass-1");
constexpr int Customers = 4;
constexpr int ContractsPerWorkstation = 200000;

struct Counts {
    std::atomic<int> vouchers{0}, checkIns{0}, refused{0}, collided{0}, unexpected{0};
};

QString Sql(const QString& s)
{
    return WireText::encodeUrlLP(s);
}

void Workstation(int k, quint16 port, const QString& user, int seconds, bool numbersBefore, Counts& counts)
{
    RpcConnectionParams p;
    p.hostName = QStringLiteral("127.0.0.1");
    p.port = port;
    auto channel = RpcChannel::create(p);
    if (!TUserSecurityClient(*channel).Login_User(WireText::encodeUrlLP(user), WireText::encodeUrlLP(Password)))
        throw Exception(QStringLiteral("login refused"));
    std::mt19937 rng(unsigned(1000 + k));
    QElapsedTimer t;
    t.start();
    int nextContract = (k + 1) * ContractsPerWorkstation;
    int n = 0;
    while (t.elapsed() < seconds * 1000) {
        ++n;
        const int cust = 1 + int(rng() % Customers);
        const int date = 20240100 + 100 * int(rng() % 6) + 1 + int(rng() % 28);
        const int units = 1 + int(rng() % 500);
        TAtomicBatch b(*channel);
        if (rng() % 2 == 0) {
            // A cash collect voucher.
            const Currency amount = Currency(units);
            b.Add(TMethodAdminClient::ValidateCashLedgerCall(0, date, amount, 0, Currency(), 0, false));
            const QString id = numbersBefore
                                   ? QString::number(TMethodAdminClient(*channel).Get_Next_ID(
                                         WireText::encodeLP(QStringLiteral("Vouchers")),
                                         WireText::encodeLP(QStringLiteral("Voucher_id")),
                                         WireText::encodeLP(QStringLiteral("Voucher_type=0"))))
                                   : b.TakeNumber(QStringLiteral("Voucher_id"), QStringLiteral("Vouchers"),
                                                  QStringLiteral("Voucher_id"), QStringLiteral("Voucher_type=0"));
            b.Add(TMethodAdminClient::ExecCall(Sql(QStringLiteral(
                "Insert into Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method, "
                "User_id, Deleted) Values (0, %4, %1, %2, 0, %3, 0, 2, 0)").arg(date).arg(cust).arg(amount.toString(), id))));
            b.Add(TMethodAdminClient::UpdateCustLedgerCall(Currency(cust), date, Currency(), amount));
            const bool fail = n % 10 == 0;
            // The last step: an invalid date is refused by the server.
            b.Add(TMethodAdminClient::UpdateCashLedgerCall(fail ? 0 : date, amount, Currency()));
            try {
                if (b.Run())
                    ++(fail ? counts.unexpected : counts.vouchers);
                else if (b.FailedCall() == QLatin1String("TMethodAdmin.Exec"))
                    ++counts.collided;  // Exec answers False: another session took the number
                else
                    ++counts.unexpected;
            } catch (const Exception& e) {
                if (e.message().contains(QLatin1String("UNIQUE")))
                    ++counts.collided;
                else
                    ++(fail ? counts.refused : counts.unexpected);
            }
        } else {
            // A check-in of one of this workstation's contracts.
            const int contract = nextContract++;
            const Currency extras = Currency::fromRaw(qint64(units) * 2500);  // a quarter, fractions included
            b.Add(TMethodAdminClient::ExecCall(Sql(QStringLiteral(
                "Insert into Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, Date_In, "
                "Time_In, Special_Cost, Check_in) Values (%1, %2, 0, %3, %4, %2, 900, %5, 1)")
                                                       .arg(contract).arg(date).arg(cust).arg(k + 1).arg(extras.toString()))));
            b.Add(TMethodAdminClient::UpdateCustLedgerCall(Currency(cust), date, extras, Currency()));
            b.Add(TMethodAdminClient::ExecCall(Sql(QStringLiteral(
                "update Vehicles set Status_id = 0 , Contract_id =-1 Where Item_ID = %1").arg(k + 1))));
            try {
                ++(b.Run() ? counts.checkIns : counts.unexpected);
            } catch (const Exception&) {
                ++counts.unexpected;
            }
        }
    }
}

} // namespace atomic_bench

int main(int argc, char** argv)
{
    using namespace atomic_bench;
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    const int workstations = argc > 2 ? QByteArray(argv[2]).toInt() : 8;
    const bool numbersBefore = argc > 3 && QByteArray(argv[3]) == "before";
    QTemporaryDir home;
    SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
    TDM dm;
    TServerContainer container(dm);
    TArchiveNewInput input;
    input.Password1 = input.Password2 = Password;
    QString user;
    container.RunOnDatabaseThread([&] {
        CreateNewDatabase(input, &dm.Conn);
        auto& db = dm.Conn.Db();
        user = db.scalar(QStringLiteral("SELECT User_name FROM secUsers WHERE Parent_id > 0")).toString();
        for (int c = 1; c <= Customers; ++c)
            db.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) VALUES (%1, "
                                      "'ع', 'C', 1, 'ID-%1')").arg(c));
        for (int v = 1; v <= workstations; ++v)
            db.execute(QStringLiteral("INSERT INTO Vehicles (Item_id, Plate_id, Status_id, Contract_id) VALUES (%1, "
                                      "'P-%1', 3, 0)").arg(v));
    });
    RpcNetworkThread::Options options;
    options.http = false;
    RpcNetworkThread net(container.Server(), options);

    Counts counts;
    std::vector<std::thread> threads;
    std::vector<QString> failures(static_cast<size_t>(workstations));
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < workstations; ++k)
        threads.emplace_back([&, k] {
            try {
                Workstation(k, net.tcpPort(), user, seconds, numbersBefore, counts);
            } catch (const Exception& e) {
                failures[size_t(k)] = e.message();
            }
        });
    for (auto& th : threads)
        th.join();
    const double elapsed = t.elapsed() / 1000.0;
    for (const QString& f : failures)
        if (!f.isEmpty())
            std::printf("workstation failed: %s\n", qPrintable(f));

    // The checks, in 1/10000 units on the server's own connection.
    bool ok = true;
    container.RunOnDatabaseThread([&] {
        auto& db = dm.Conn.Db();
        const auto units = [&](const QString& sql) { return Currency::fromDouble(db.scalar(sql).toDouble()); };
        for (int c = 1; c <= Customers; ++c) {
            const Currency ledger = units(QStringLiteral(
                "SELECT ifnull(MoneySum(Trans_debits - Trans_credits), 0) FROM Cust_ledger WHERE Cust_id = %1").arg(c));
            const Currency documents =
                units(QStringLiteral("SELECT ifnull(MoneySum(Special_Cost), 0) FROM Contracts_a WHERE Cust_id = %1").arg(c)) -
                units(QStringLiteral("SELECT ifnull(MoneySum(Credits - Debits), 0) FROM Vouchers WHERE Cust_id = %1").arg(c));
            const Currency row = units(QStringLiteral("SELECT Debits - Credits FROM Customers WHERE Item_id = %1").arg(c));
            std::printf("customer %d: ledger %s, documents %s, customer row %s  %s\n", c, qPrintable(ledger.toString()),
                        qPrintable(documents.toString()), qPrintable(row.toString()),
                        ledger == documents && row == ledger ? "equal" : "DIFFERENT");
            ok = ok && ledger == documents && row == ledger;
        }
        const Currency cash = units(QStringLiteral("SELECT ifnull(MoneySum(Trans_debits - Trans_credits), 0) FROM Cash_ledger"));
        const Currency vouchers =
            units(QStringLiteral("SELECT ifnull(MoneySum(Credits - Debits), 0) FROM Vouchers WHERE Pay_method = 0"));
        std::printf("cash ledger %s, cash vouchers %s  %s\n", qPrintable(cash.toString()), qPrintable(vouchers.toString()),
                    cash == vouchers ? "equal" : "DIFFERENT");
        ok = ok && cash == vouchers;
        const int rows = db.scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt();
        std::printf("voucher rows %d (saved %d)\n", rows, counts.vouchers.load());
        ok = ok && rows == counts.vouchers.load();
    });
    const int saves = counts.vouchers + counts.checkIns;
    const int tried = counts.vouchers + counts.collided;
    std::printf("%d workstations, %.1f s, numbers taken %s: %d vouchers, %d check-ins saved, %d batches refused on "
                "their last step (nothing kept), %d voucher saves refused for a number another session took (%.0f %% "
                "of %d), %d unexpected answers; %.0f saves per second\n",
                workstations, elapsed, numbersBefore ? "before the batch" : "inside the batch", counts.vouchers.load(),
                counts.checkIns.load(), counts.refused.load(), counts.collided.load(),
                tried > 0 ? 100.0 * counts.collided / tried : 0.0, tried, counts.unexpected.load(), saves / elapsed);
    ok = ok && counts.unexpected == 0;
    std::printf("%s\n", ok ? "every ledger equals its documents" : "MISMATCH");
    container.Shutdown();
    return ok ? 0 : 1;
}
