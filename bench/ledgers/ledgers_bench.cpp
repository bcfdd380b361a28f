// Run by hand: build/bench/ledgers/ledgers_bench [--rounds N] [--shape rows|holds] [--sizes 0,20000,100000]
//
// A server in process whose office has 0, 20,000 and 100,000 contracts (with
// legs, damages and two vouchers each, over three years, a fifth of the
// dates in the Hijri calendar; written beside the server, the ledgers then
// rebuilt by it) and, for each, milliseconds per save (min, median and 90th
// percentile of N saves each, amounts and contracts picked by a seeded
// random) of the saves the windows send as one AppServer.RunAtomic:
//  - a customer's cash payment on one of its contracts (the cash check, its
//    number, its row);
//  - a contract's rate changed, in its month and a year back (every later
//    month of its customer's ledger moves);
//  - a damage added to a contract;
//  - a group collect of 20 due contracts (its number, its row, its shares).
// --shape holds sends them as a workstation of an earlier version did, a hold
// before the rows and the posts after them (the one shape an earlier server
// posts); rows (the default) sends the rows alone. A save's cost that does
// not grow with the office's history shows as the same figure in every column.

#include "Archive_New.h"
#include "Batch_Numbers.h"
#include "Data_Module.h"
#include "RpcChannel.h"
#include "Server_Classes.h"
#include "Server_Container.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Dates.h"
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
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace LedgersBench {

// Used both to create the database and to log in to it, so the two always agree.
const QString Password = QStringLiteral("Bench-Pass-1");
// Fill deals contracts out to the customers in turn, so each one's history grows with the office:
// 100 contracts apiece at 20,000 and 500 at 100,000.
constexpr int Customers = 200;

// One entry of a RunAtomic batch: the method to call and its arguments. Nothing is sent until
// runBatch passes the whole array.
QJsonObject Step(const RpcCall& c)
{
    return {{QStringLiteral("call"), c.method}, {QStringLiteral("args"), c.args}};
}
QJsonObject Exec(const QString& sql)
{
    return Step(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(sql)));
}

// The office's history: contracts over three years to today, a fifth dated
// in the Hijri calendar, each with a damage or none and two payments (their
// numbers from the top down, below those the saves take).
void Fill(const QString& file, int contracts, int firstContract)
{
    // Uses a connection of its own, so these rows bypass the server's posting. That is why run()
    // refreshes the server's connection and has both ledgers rebuilt afterwards.
    SqliteConnection db;
    db.open(file);
    SqliteTransaction tx(db);
    // Customers go in with the first contract only; a later call that enlarges the office starts
    // at a higher number and adds contracts, damages and vouchers.
    if (firstContract == 1)
        for (int c = 1; c <= Customers; ++c)
            db.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) VALUES (?, 'ع', ?, 1, ?)"),
                       {c, QStringLiteral("Customer %1").arg(c), QStringLiteral("C-%1").arg(c)});
    SqliteStatement contract(db, QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, "
                                                "Vehicle_id, Rate, Freq, Deleted) VALUES (?, ?, 0, ?, 1, ?, ?, 0)"));
    SqliteStatement damage(db, QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES (?, 1, 1, ?, 1.5)"));
    SqliteStatement voucher(db, QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, "
                                               "Debits, Credits, Pay_method, User_id, Deleted) VALUES (0, ?, ?, ?, ?, 0, ?, ?, 2, 0)"));
    for (int k = 0; k < contracts; ++k) {
        const int id = firstContract + k;
        // Steps of 7 days wrapped at 1090: as 7 and 1090 share no factor, each day of the span is
        // used once in every 1090 contracts. Contract k = 156 lands on day 2.
        int date = IncIntDay(20230101, (k * 7) % 1090);
        // With 200 customers, a multiple of 5, the converted dates always fall to the same ones:
        // 1, 6, 11 and so on. Another number of customers could spread them differently.
        if (k % 5 == 0)
            date = ConvertCalendar(date);
        const int cust = 1 + k % Customers;
        contract.bindAll({id, date, cust, 100 + k % 300, 1 + k % 7});
        contract.execute();
        if (k % 2 == 0) {
            damage.bindAll({id, 10 + k % 50});
            damage.execute();
        }
        for (int v = 0; v < 2; ++v) {
            // Two numbers per contract, counted down so that none repeats: contract 1 takes
            // 1999999998 and 1999999997, contract 2 takes 1999999996 and 1999999995. One voucher
            // in four has pay method 1.
            voucher.bindAll({2000000000 - 2 * id - v, date, cust, id, 20 + k % 80, (k + v) % 4 == 0 ? 1 : 0});
            voucher.execute();
        }
    }
    // All rows go in under one commit; a commit for every insert would make filling a large office
    // very slow.
    tx.commit();
}

struct Figure {
    double min = 0, median = 0, p90 = 0;
};

// Times each save by itself and picks the figures by index from the sorted times: 60 rounds give
// entries 0, 30 and 54. At least one round is required, since an empty list has no front; the
// callers ensure it. A save that throws ends the measurement, so a failed batch never counts as a
// fast one.
Figure Measure(int rounds, const std::function<void(int)>& save)
{
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        save(r);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)]};
}

// One server and one database serve all sizes, and the office only grows. The sizes must therefore
// ascend: one that is not above what is already filled adds nothing and is measured on the larger
// office.
int run(int rounds, bool holds, const std::vector<int>& sizes)
{
    // Declared first so that it is destroyed last: the folder goes only after the server and the
    // data module that use it.
    QTemporaryDir home;
    if (!home.isValid())
        throw std::runtime_error("no temporary folder");
    SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
    TDM dm;
    TServerContainer container(dm);
    TArchiveNewInput input;
    input.ArchiveName = QStringLiteral("LedgersBench");
    input.UserName = QStringLiteral("Admin");
    input.Password1 = input.Password2 = Password;
    container.RunOnDatabaseThread([&] { CreateNewDatabase(input, &dm.Conn); });
    QString file;
    // The name is written through a reference and read later on this thread, so the code relies on
    // the call returning only after the lambda has run.
    container.RunOnDatabaseThread([&] { file = dm.Conn.Db().fileName(); });
    RpcInProcessChannel channel(container.Server());
    // The admin client and runBatch share this channel, so the login has to come before either is
    // used.
    BenchLoopback::LoginAdmin(channel, Password);
    TMethodAdminClient admin(channel);
    int today = 0, now = 0;
    admin.GetServerDateAndTime(today, now);

    // A fixed seed repeats the same draws for the same rounds and sizes. Neither shape draws more
    // than the other, so rows and holds are compared on the same amounts.
    std::mt19937 random(62);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    // The second part is padded to two digits, so 12 and 7 give 12.07 and not 12.7. Amounts run
    // from 1.00 to 500.99.
    const auto amount = [&] { return QStringLiteral("%1.%2").arg(pick(1, 500)).arg(pick(0, 99), 2, 10, QLatin1Char('0')); };
    const auto runBatch = [&](const QJsonArray& steps) {
        const RpcReply r = channel.call(QStringLiteral("AppServer.RunAtomic"), {QJsonValue(steps)});
        const QJsonObject o = r.resultValue().toObject();
        // Success is exactly -1. A reply without the field reads as 0 and so also counts as a
        // failure, which keeps an unexpected answer out of the figures.
        if (o.value(QStringLiteral("failed")).toInt() != -1)
            throw std::runtime_error("the batch failed: " + QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
    };
    // A step that fetches the next number of a table and labels it under "as". Later steps refer
    // to it with BatchNumbers::Marker, which must be given the same name.
    const auto number = [](const char* name, const char* table, const char* field, const char* criteria) {
        QJsonObject s = Step(RpcCall{QStringLiteral("TMethodAdmin.Get_Next_ID"),
                                     {WireText::encodeLP(QLatin1String(table)), WireText::encodeLP(QLatin1String(field)),
                                      WireText::encodeLP(QLatin1String(criteria))}});
        s.insert(QStringLiteral("as"), QLatin1String(name));
        return s;
    };

    std::map<std::string, std::vector<std::string>> table;
    std::vector<std::string> order;
    // Adds one cell to a row of the printed table. The order list keeps the rows as first
    // measured, since the map would sort them by name. Cells carry no size, so columns line up
    // only while every kind of save is measured once for every size.
    const auto put = [&](const std::string& row, const Figure& f) {
        if (!table.count(row))
            order.push_back(row);
        char buf[64];
        // Three figures of width 7 and two spaces make 23 characters, the width of the size
        // headings printed at the end.
        std::snprintf(buf, sizeof buf, "%7.2f %7.2f %7.2f", f.min, f.median, f.p90);
        table[row].push_back(buf);
    };
    int filled = 0;
    // The bench's own contracts start at 5000001, above those Fill makes as long as the office
    // stays below five million. Damage numbers start at 3 and rise across all contracts, clear of
    // the 1 that Fill uses.
    int nextContract = 5000000, nextDamage = 2;
    for (const int size : sizes) {
        // Only the difference is added: going from 20,000 to 100,000 fills 80,000 contracts from
        // number 20001. The refresh and both ledger rebuilds come before the saves and outside
        // their timing.
        if (size > filled) {
            container.RunOnDatabaseThread([&] { Fill(file, size - filled, filled + 1); });
            filled = size;
            container.RunOnDatabaseThread([&] { dm.Conn.Refresh(); });
            admin.RecalcCustLedger();
            admin.RecalcCashLedger();
        }
        // Contracts of the saves: the bench's own, made now, so that every
        // size has them and a payment always has dues to pay; customer 1's,
        // so that a group collect of customer 1 pays them.
        std::vector<int> own;
        // The rate of 100000 dwarfs the payments: with 60 rounds each contract gets two, about
        // 1000 together at most. There must be at least 20 contracts here, or a group collect
        // would pay the same one twice in one batch.
        for (int k = 0; k < 30; ++k) {
            const int id = ++nextContract;
            QJsonArray steps;
            if (holds)
                steps << Step(TMethodAdminClient::HoldContractPostingsCall(id));
            steps << Exec(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, "
                                         "Rate, Freq, Deleted) VALUES (%1, %2, 0, %3, 1, 100000, 1, 0)")
                              .arg(id).arg(today).arg(1));
            if (holds)
                steps << Step(TMethodAdminClient::PostContractChangeCall(id));
            runBatch(steps);
            own.push_back(id);
        }
        put("a cash payment on a contract", Measure(rounds, [&](int r) {
                // The rounds walk through the contracts in turn, so rounds 0 and 30 use the same
                // one.
                const int contract = own[size_t(r) % own.size()];
                QJsonArray steps{Step(TMethodAdminClient::ValidateCashLedgerCall(2, today, Currency::fromString(amount()), 0,
                                                                               Currency(), 0, true)),
                                 number("Voucher_id", "Vouchers", "Voucher_id", "Voucher_type=0")};
                // This is text standing for a number that is drawn only when the batch runs, so it
                // goes into the SQL and the posting calls alike. Fetching the real number first
                // would take a separate call outside the atomic batch.
                const QString id = BatchNumbers::Marker(QStringLiteral("Voucher_id"));
                if (holds)
                    steps << Step(TMethodAdminClient::HoldVoucherPostingsCall(0, QJsonValue(id)));
                // The customer is taken from the contract's row, so the two cannot disagree; for a
                // contract that does not exist, no voucher would be inserted.
                steps << Exec(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, "
                                             "Debits, Credits, Pay_method, User_id, Deleted) SELECT 0, %1, %2, Cust_id, %3, 0, %4, 0, 2, 0 "
                                             "FROM Contracts_a WHERE Contract_id = %3")
                                  .arg(id).arg(today).arg(contract).arg(amount()));
                if (holds)
                    steps << Step(TMethodAdminClient::PostVoucherChangeCall(0, QJsonValue(id)))
                          << Step(TMethodAdminClient::PostVoucherCashChangeCall(0, QJsonValue(id)));
                runBatch(steps);
            }));
        // The order of the two passes matters. The first keeps the date at today. In the second, a
        // contract's first save moves it back a year and a repeat finds it there, so with 60
        // rounds the first 30 saves move the date and the rest change only the rate. The damages
        // and group collects below then work on these older contracts.
        for (const int back : {0, 365}) {
            put(back == 0 ? "a contract's rate changed, in its month" : "a contract's rate changed, a year back",
                Measure(rounds, [&](int r) {
                    const int contract = own[size_t(r) % own.size()];
                    QJsonArray steps;
                    if (holds)
                        steps << Step(TMethodAdminClient::HoldContractPostingsCall(contract));
                    steps << Exec(QStringLiteral("UPDATE Contracts_a SET Rate = %1, Contract_date = %2 WHERE Contract_id = %3")
                                      .arg(100000 + pick(0, 999))
                                      .arg(IncIntDay(today, -back))
                                      .arg(contract));
                    if (holds)
                        steps << Step(TMethodAdminClient::PostContractChangeCall(contract));
                    runBatch(steps);
                }));
        }
        put("a damage added to a contract", Measure(rounds, [&](int r) {
                const int contract = own[size_t(r) % own.size()];
                QJsonArray steps;
                if (holds)
                    steps << Step(TMethodAdminClient::HoldContractPostingsCall(contract));
                steps << Exec(QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES (%1, %2, 1, %3, 1.5)")
                                  .arg(contract).arg(++nextDamage).arg(amount()));
                if (holds)
                    steps << Step(TMethodAdminClient::PostContractChangeCall(contract));
                runBatch(steps);
            }));
        // Runs a quarter of the rounds, 15 for 60, but at least one, as each of these saves writes
        // 21 rows.
        put("a group collect of 20 due contracts", Measure(std::max(1, rounds / 4), [&](int) {
                // The 20 checked here, the Credits of the group row and the 20 shares of 1 belong
                // together; changing one means changing the others.
                QJsonArray steps{Step(TMethodAdminClient::ValidateCashLedgerCall(2, today, Currency(20), 0, Currency(), 0, true)),
                                 number("GrVoucher_id", "GrVouchers", "GrVoucher_id", "")};
                const QString group = BatchNumbers::Marker(QStringLiteral("GrVoucher_id"));
                steps << Exec(QStringLiteral("INSERT INTO GrVouchers (GrVoucher_id, Voucher_date, Cust_id, Credits, Pay_method, User_id) "
                                             "VALUES (%1, %2, 1, 20, 0, 2)")
                                  .arg(group).arg(today));
                if (holds) {
                    // Every share needs its own number, so each gets its own name, Share_0 to
                    // Share_19, and five steps. The batch grows to 103 steps, against 4 when the
                    // rows are sent alone.
                    for (int k = 0; k < 20; ++k) {
                        const QString name = QStringLiteral("Share_%1").arg(k);
                        const QString id = BatchNumbers::Marker(name);
                        steps << number(qPrintable(name), "Vouchers", "Voucher_id", "Voucher_type=0")
                              << Step(TMethodAdminClient::HoldVoucherPostingsCall(0, QJsonValue(id)))
                              << Exec(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, "
                                                     "Debits, Credits, Pay_method, User_id, Deleted, Parent_Voucher_id) VALUES (0, %1, "
                                                     "%2, 1, %3, 0, 1, 0, 2, 0, %4)")
                                          .arg(id).arg(today).arg(own[size_t(k) % own.size()]).arg(group))
                              << Step(TMethodAdminClient::PostVoucherChangeCall(0, QJsonValue(id)))
                              << Step(TMethodAdminClient::PostVoucherCashChangeCall(0, QJsonValue(id)));
                    }
                } else {
                    QStringList shares;
                    // Each triple is a running number from 1, the contract and the amount, which
                    // SQLite names column1 to column3. The statement adds the running number to
                    // the highest voucher number, so a maximum of 500 gives 501 to 520. With no
                    // voucher of the type, ifnull makes them start at 1.
                    for (int k = 0; k < 20; ++k)
                        shares << QStringLiteral("(%1, %2, 1)").arg(k + 1).arg(own[size_t(k) % own.size()]);
                    steps << Exec(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, "
                                                 "Debits, Credits, Pay_method, User_id, Deleted, Is_Transfer, Parent_Voucher_id) SELECT 0, "
                                                 "(SELECT ifnull(max(Voucher_id), 0) FROM Vouchers WHERE Voucher_type = 0) + s.column1, %1, "
                                                 "1, s.column2, 0, s.column3, 0, 2, 0, 0, %2 FROM (VALUES %3) AS s")
                                      .arg(today).arg(group).arg(shares.join(QStringLiteral(", "))));
                }
                runBatch(steps);
            }));
    }
    std::printf("the windows' saves (%s), milliseconds per save (min, median, 90th percentile of %d)\n",
                holds ? "with the holds and posts of an earlier workstation" : "their rows alone", rounds);
    std::printf("  %-44s", "contracts in the office:");
    for (const int size : sizes)
        std::printf(" %23d", size);
    std::printf("\n");
    for (const std::string& row : order) {
        std::printf("  %-44s", row.c_str());
        for (const std::string& c : table[row])
            std::printf(" %s", c.c_str());
        std::printf("\n");
    }
    // Stops the server while the data module, the channel and the folder still exist.
    container.Shutdown();
    return 0;
}

} // namespace LedgersBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Saves of each kind."), QStringLiteral("N"),
                                    QStringLiteral("60"));
    QCommandLineOption shapeOption(QStringLiteral("shape"), QStringLiteral("rows, or holds (an earlier workstation's)."),
                                   QStringLiteral("shape"), QStringLiteral("rows"));
    QCommandLineOption sizesOption(QStringLiteral("sizes"), QStringLiteral("Contracts in the office, ascending."),
                                   QStringLiteral("list"), QStringLiteral("0,20000,100000"));
    parser.addOption(roundsOption);
    parser.addOption(shapeOption);
    parser.addOption(sizesOption);
    // Handles --help and unknown options itself by ending the program, so the code below sees only
    // options that parsed.
    parser.process(app);
    std::vector<int> sizes;
    // An entry that is not a number becomes 0, which adds no contracts.
    for (const QString& s : parser.value(sizesOption).split(u','))
        sizes.push_back(s.toInt());
    try {
        // Only the exact word holds selects that shape; any other value sends the rows alone.
        // Rounds are raised to at least 1 because Measure needs one.
        return LedgersBench::run(std::max(1, parser.value(roundsOption).toInt()), parser.value(shapeOption) == QLatin1String("holds"),
                                 sizes);
    } catch (const std::exception& e) {
        // The table is printed only after the last size, so a failure midway leaves this message
        // and exit code 1 but no partial figures.
        std::fprintf(stderr, "ledgers_bench: %s\n", e.what());
        return 1;
    }
}
