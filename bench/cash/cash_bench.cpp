// Run by hand: build/bench/cash/cash_bench [--calls N]
//
// A server in process with 0, 50,000 and 150,000 vouchers (five users, cash
// and cheque vouchers over three years) and, for each, microseconds per call
// (min and median of rounds of N calls) of:
//  - the sum over the vouchers of a user's cash up to today, straight in SQLite
//    (what the check read for every save when it summed the vouchers: the
//    reference that grows with the vouchers);
//  - TMethodAdmin.ValidateCashLedger for a new receipt today, through a session
//    in process (the first call apart: it may make what it reads);
//  - the same for a receipt of a year ago deleted (every later day read);
//  - a cash voucher's save as the windows send it, one AppServer.RunAtomic:
//    the check and the row, which the server posts to the cash ledger as it
//    writes it, in one transaction;
//  - the same save in the shape of a workstation of an earlier version: the
//    check, the hold of what the voucher as stored posts, the row, and the
//    posting steps (which post nothing more), against the row above.
// The vouchers are written beside the server (a connection of the bench's
// own), then the cash ledger is rebuilt by the server.
// A cost that does not grow with the vouchers shows as the same figure in
// every column.

#include "Archive_New.h"
#include "Data_Module.h"
#include "RpcChannel.h"
#include "Server_Classes.h"
#include "Server_Container.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"
#include "WireText.h"

#include "../common/Bench_Client.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace CashBench {

const QString Password = QStringLiteral("Bench-Pass-1");
constexpr int Today = 20151230;
constexpr int User = 3;

struct Figure {
    double min = 0;
    double median = 0;
};

// Rounds of `calls` calls; microseconds per call.
Figure measure(int calls, int rounds, const std::function<void(int)>& call)
{
    std::vector<double> us;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls; ++i)
            call(r * calls + i);
        us.push_back(double(t.nsecsElapsed()) / 1e3 / calls);
    }
    std::sort(us.begin(), us.end());
    return {us.front(), us[us.size() / 2]};
}

// Vouchers 1..count: five users, days over three years, mostly cash receipts
// and outlays, some cheques, leveling and deleted ones; every box stays well
// above zero.
void fill(const QString& file, int count)
{
    SqliteConnection db;
    db.open(file);
    db.execute(QStringLiteral("DELETE FROM Vouchers"));
    SqliteTransaction tx(db);
    SqliteStatement st(db, QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Debits, Credits, "
                                          "Pay_method, User_id, Deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 1; i <= count; ++i) {
        const int day = i % 1080;
        const int date = (2013 + day / 360) * 10000 + (day % 360 / 30 + 1) * 100 + day % 30 + 1;
        const int kind = (i / 5) % 10;
        const int type = kind < 6 ? 0 : kind < 8 ? 1 : kind == 8 ? 3 : 2;
        const double amount = 10 + i % 97;
        st.bindAll({type, i, date, type == 1 ? amount : 0.0, type == 1 ? 0.0 : amount, i % 13 == 0 ? 1 : 0, 1 + i % 5,
                    i % 17 == 0 ? 1 : 0});
        st.execute();
    }
    tx.commit();
}

int run(int calls)
{
    QTemporaryDir home;
    if (!home.isValid())
        throw std::runtime_error("no temporary folder");
    SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
    TDM dm;
    TServerContainer container(dm);
    TArchiveNewInput input;
    input.ArchiveName = QStringLiteral("CashBench");
    input.UserName = QStringLiteral("Admin");
    input.Password1 = input.Password2 = Password;
    container.RunOnDatabaseThread([&] { CreateNewDatabase(input, &dm.Conn); });
    RpcInProcessChannel channel(container.Server());
    BenchLoopback::LoginAdmin(channel, Password);
    TMethodAdminClient admin(channel);
    const int rounds = 7;

    const int counts[] = {0, 50000, 150000};
    std::map<std::string, std::vector<std::string>> table;
    std::vector<std::string> order;
    auto put = [&](const std::string& row, const std::string& cell) {
        if (!table.count(row))
            order.push_back(row);
        table[row].push_back(cell);
    };
    auto cell = [](const Figure& f) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%8.1f %8.1f", f.min, f.median);
        return std::string(buf);
    };
    int nextId = 1000000;
    for (const int count : counts) {
        container.RunOnDatabaseThread([&] { fill(dm.Conn.Db().fileName(), count); });
        container.RunOnDatabaseThread([&] { dm.Conn.Refresh(); });
        admin.RecalcCashLedger();
        if (qEnvironmentVariableIsSet("CASH_BENCH_DEBUG"))
            std::printf("%d: box %s, check %d\n", count, qPrintable(admin.UntilDayCashAmount(User, Today).toString()),
                        int(admin.ValidateCashLedger(User, Today, Currency(1), 0, Currency(), 0, false)));
        put("sum over the vouchers to today (SQLite, reference)", cell(measure(calls, rounds, [&](int) {
            container.RunOnDatabaseThread([&] {
                dm.Conn.Db().scalar(QStringLiteral("SELECT Sum(CAST(round(Credits * 10000) AS INTEGER)) - "
                                                   "Sum(CAST(round(Debits * 10000) AS INTEGER)) FROM Vouchers WHERE "
                                                   "Voucher_date <= ? AND Pay_method = 0 AND Deleted = 0 AND "
                                                   "Voucher_type IN (0, 1, 3, 4) AND User_id = ?"),
                                    {Today, User});
            });
        })));
        QElapsedTimer first;
        first.start();
        admin.ValidateCashLedger(User, Today, Currency(5), 0, Currency(), 0, false);
        put("first check after the vouchers were written beside it", cell({first.nsecsElapsed() / 1e3, first.nsecsElapsed() / 1e3}));
        container.RunOnDatabaseThread([&] { dm.Conn.Refresh(); });
        first.restart();
        admin.ValidateCashLedger(User, Today, Currency(5), 0, Currency(), 0, false);
        put("first check after a restore (what it reads made anew)",
            cell({first.nsecsElapsed() / 1e3, first.nsecsElapsed() / 1e3}));
        put("ValidateCashLedger, a new receipt today", cell(measure(calls, rounds, [&](int) {
            admin.ValidateCashLedger(User, Today, Currency(5), 0, Currency(), 0, false);
        })));
        put("ValidateCashLedger, a receipt of a year ago deleted", cell(measure(std::max(1, calls / 10), rounds, [&](int) {
            admin.ValidateCashLedger(User, 0, Currency(), Today - 10000, Currency(1), 0, false);
        })));
        // A cash receipt of 1 today by the user, and a batch that must be written whole.
        const auto newVoucher = [](int id) {
            return QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Debits, Credits, "
                                  "Pay_method, User_id, Deleted) VALUES (0, %1, %2, 0, 1, 0, %3, 0)")
                .arg(id)
                .arg(Today)
                .arg(User);
        };
        const auto runBatch = [&](const QJsonArray& steps) {
            QJsonArray args;
            args.append(steps);
            const RpcReply r = channel.call(QStringLiteral("AppServer.RunAtomic"), args);
            if (r.resultValue().toObject().value(QStringLiteral("failed")).toInt() != -1)
                throw std::runtime_error("the batch failed: "
                                         + QJsonDocument(r.resultValue().toObject()).toJson(QJsonDocument::Compact).toStdString());
        };
        const auto step = [](const RpcCall& c) {
            return QJsonObject{{QStringLiteral("call"), c.method}, {QStringLiteral("args"), c.args}};
        };
        put("a cash voucher saved as the windows send it (check, row)", cell(measure(std::max(1, calls / 4), rounds, [&](int) {
            const int id = ++nextId;
            runBatch({step(TMethodAdminClient::ValidateCashLedgerCall(User, Today, Currency(1), 0, Currency(), 0, true)),
                      step(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(newVoucher(id))))});
        })));
        put("the same save as an earlier workstation sent it", cell(measure(std::max(1, calls / 4), rounds, [&](int) {
            const int id = ++nextId;
            runBatch({step(TMethodAdminClient::ValidateCashLedgerCall(User, Today, Currency(1), 0, Currency(), 0, true)),
                      step(TMethodAdminClient::HoldVoucherPostingsCall(0, id)),
                      step(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(newVoucher(id)))),
                      step(TMethodAdminClient::PostVoucherChangeCall(0, id)),
                      step(TMethodAdminClient::PostVoucherCashChangeCall(0, id))});
        })));
    }
    std::printf("cash check, microseconds per call (min, median of %d rounds)\n", rounds);
    std::printf("  %-58s", "vouchers:");
    for (const int count : counts)
        std::printf(" %17d", count);
    std::printf("\n");
    for (const std::string& row : order) {
        std::printf("  %-58s", row.c_str());
        for (const std::string& c : table[row])
            std::printf(" %s", c.c_str());
        std::printf("\n");
    }
    container.Shutdown();
    return 0;
}

} // namespace CashBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption callsOption(QStringLiteral("calls"), QStringLiteral("Calls per round."), QStringLiteral("N"),
                                   QStringLiteral("200"));
    parser.addOption(callsOption);
    parser.process(app);
    try {
        return CashBench::run(std::max(1, parser.value(callsOption).toInt()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cash_bench: %s\n", e.what());
        return 1;
    }
}
