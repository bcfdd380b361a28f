// What one save costs the server, run by hand:
//
//   save_bench [--saves N] [--rounds R] [--rows N] [--server PATH]... [--only voucher|contract|delete]
//
// Starts the real NorvantaSvr (each --server given: its own home and
// database, made by that program; by default this build's) with a clerk who
// holds the money windows', the contract window's and the colours list's
// rights, and measures in rounds, the servers and the reference alternated:
//  - a cash collect voucher saved as the voucher window saves it: one
//    AppServer.RunAtomic of the cash check, the voucher's number taken in the
//    batch and the data set's new row (AppServer.ApplyUpdates of the window's
//    provider), built by the workstation's own data set and batch;
//  - a new contract saved as the contract window saves it: its number, its
//    row, and the vehicle marked rented;
//  - the clerk's DELETE of N rows (10,000 by default) of the colours list in
//    one Exec (the rows put there by the administrator before, untimed).
// For each, the server process's processor time (user and system, every
// thread's, from /proc) per save, and beside it the reference: the same
// rows' bare statements prepared once and run on SQLite's C API in this
// process, on a copy of the first server's database (the file's own
// permanent triggers, none of the server's temporary ones, the same journal
// mode and the library's default synchronous setting, which the server keeps):
//  - voucher: the next number, the row, its customer's month and the cash
//    box's month (upserts), the customer's balance, in one transaction;
//  - contract: the next number, the row, its figures, its customer's month,
//    the customer's balance and the vehicle, in one transaction;
//  - delete: the same DELETE.
// Prints each round's figures and then, per kind, the median and range over
// the rounds, and the load average before and after.
//
// The server's process id is printed first, for a profiler to attach to.

#include "Atomic_Batch.h"
#include "ClientDataSet.h"
#include "Currency.h"
#include "Remote_Provider.h"
#include "RpcChannel.h"
#include "Server_Classes.h"
#include "Table_Rights.h"
#include "WireText.h"

#include "../common/Bench_Client.h"
#include "../common/Bench_Server.h"
#include "../../server/tests/ScreenRowsText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace SaveBench {

const QString Password = QStringLiteral("Bench-Pass-1");
constexpr int ClerkId = 21;
constexpr int Customers = 4;
constexpr int Vehicles = 4;
const QString ClerkRights = QStringLiteral(
    "Voucher_Collect:Open,Add,Edit,Delete Contract_Edit:Open,Add,Edit,Delete List_Colors:Open,Add,Edit,Delete");

QString LP(const QString& t) { return WireText::encodeLP(t); }
QString U(const QString& t) { return WireText::encodeUrlLP(t); }

// Each thread's time on a processor, nanoseconds, of a process (its tasks' schedstat).
std::map<QString, qint64> ThreadTimes(qint64 pid)
{
    std::map<QString, qint64> times;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            times[tid] = f.readAll().split(' ').value(0).toLongLong();
    }
    return times;
}

// The processor time a process spent between two looks, nanoseconds: each
// thread's own (one that began meanwhile counts whole; one that ended
// meanwhile is missed, and the server's threads live as long as it).
qint64 Spent(const std::map<QString, qint64>& before, const std::map<QString, qint64>& after)
{
    qint64 total = 0;
    for (const auto& [tid, ns] : after) {
        const auto it = before.find(tid);
        total += it == before.end() ? ns : std::max<qint64>(0, ns - it->second);
    }
    return total;
}

qint64 ThreadNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

using ClerksServerTestSupport::ScreenRowsOf;

void Exec(RpcChannel& c, const QString& sql)
{
    TMethodAdminClient m(c);
    if (!m.Exec(U(sql)))
        throw std::runtime_error("refused: " + sql.left(80).toStdString() + ": " + m.ErrorMessage().toStdString());
}

// One server under test: its process, the administrator and the clerk, and
// the clerk's two windows' data sets.
struct Office {
    QString program;
    std::unique_ptr<BenchLoopback::BenchServer> server;
    std::unique_ptr<RpcChannel> admin, clerk;
    std::unique_ptr<ClientDataSet> vouchers, contracts;
    int today = 0;
    int saves = 0;

    explicit Office(const QString& path) : program(path)
    {
        server = std::make_unique<BenchLoopback::BenchServer>(program, Password);
        admin = BenchLoopback::LoopbackChannel("tcp/ip", server->tcpPort);
        BenchLoopback::LoginAdmin(*admin, Password);
        TMethodAdminClient a(*admin);
        if (!a.SetProviderSQLEncr(LP(QStringLiteral("Users")), U(QStringLiteral("Select * From secUsers")), QString()))
            throw std::runtime_error("the users' provider was refused");
        const QJsonObject user{{QStringLiteral("User_id"), ClerkId}, {QStringLiteral("Parent_id"), 1},
                               {QStringLiteral("User_name"), QStringLiteral("Clerk")},
                               {QStringLiteral("User_pass"), LP(Password)}, {QStringLiteral("Features"), 0}};
        const QJsonObject applied =
            admin->call(QStringLiteral("AppServer.ApplyUpdates"),
                        {QStringLiteral("Users"),
                         QJsonObject{{QStringLiteral("changes"),
                                      QJsonArray{QJsonObject{{QStringLiteral("op"), QStringLiteral("insert")}, {QStringLiteral("new"), user}}}}},
                         0})
                .resultValue()
                .toObject();
        if (applied.value(QLatin1String("errorCount")).toInt() != 0)
            throw std::runtime_error("the clerk could not be made");
        if (!TUserSecurityClient(*admin).UpdateAccountInfo(ClerkId, U(QStringLiteral("%1|Clerk|1|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE").arg(ClerkId)),
                                                          U(ScreenRowsOf(ClerkRights))))
            throw std::runtime_error("the clerk's rights were refused");
        for (int c = 1; c <= Customers; ++c)
            Exec(*admin, QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) VALUES (%1, 'ع', "
                                        "'Customer %1', 1, 'C-%1')")
                             .arg(c));
        for (int v = 1; v <= Vehicles; ++v)
            Exec(*admin, QStringLiteral("INSERT INTO Vehicles (Item_id, Plate_id, Status_id, Contract_id) VALUES (%1, 'P-%1', 0, 0)").arg(v));
        int now = 0;
        a.GetServerDateAndTime(today, now);

        clerk = BenchLoopback::LoopbackChannel("tcp/ip", server->tcpPort);
        if (!TUserSecurityClient(*clerk).Login_User(U(QStringLiteral("Clerk")), U(Password)))
            throw std::runtime_error("the clerk could not log in");
        vouchers = openWindow(QStringLiteral("Voucher_Collect"),
                              QStringLiteral("Select * From Vouchers Where (Voucher_type=0) And (Voucher_id = -1);"));
        contracts = openWindow(QStringLiteral("Contract_Editdb"), QStringLiteral("Select * From Contracts_a Where Contract_id = -1;"));
    }

    std::unique_ptr<ClientDataSet> openWindow(const QString& provider, const QString& sql)
    {
        if (!TMethodAdminClient(*clerk).SetProviderSQLEncr(LP(provider), U(sql), QString()))
            throw std::runtime_error("the window's provider was refused");
        auto ds = std::make_unique<ClientDataSet>();
        ds->setProvider(std::make_shared<RemoteDataSetProvider>(*clerk, provider));
        ds->open();
        return ds;
    }

    void set(ClientDataSet& ds, const QList<std::pair<const char*, QVariant>>& values)
    {
        ds.append();
        for (const auto& [name, value] : values)
            ds.fieldByName(QString::fromLatin1(name))->setValue(value);
        ds.post();
    }

    void run(TAtomicBatch& b)
    {
        if (!b.Run())
            throw std::runtime_error("a save was refused: " + b.RefusedText().toStdString());
        ++saves;
    }

    void saveVoucher(int n)
    {
        const Currency amount = Currency::fromString(QStringLiteral("%1.25").arg(1 + n % 400));
        set(*vouchers, {{"Voucher_type", 0}, {"Voucher_id", -1}, {"Voucher_date", today}, {"Cust_id", 1 + n % Customers},
                        {"Credits", QVariant::fromValue(amount)}, {"Debits", QVariant::fromValue(Currency())},
                        {"Pay_method", 0}, {"User_id", ClerkId}, {"Deleted", false}});
        TAtomicBatch b(*clerk);
        b.Add(TMethodAdminClient::ValidateCashLedgerCall(ClerkId, today, amount, 0, Currency(), 0, true));
        b.TakeNumber(QStringLiteral("Voucher_id"), QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"),
                     QStringLiteral("Voucher_type=0"));
        b.ApplyUpdates(*vouchers, {{QStringLiteral("Voucher_id"), QStringLiteral("Voucher_id")}});
        run(b);
    }

    void saveContract(int n)
    {
        const int vehicle = 1 + n % Vehicles;
        set(*contracts, {{"Contract_id", -1}, {"Contract_date", today}, {"Contract_Type", 0}, {"Cust_id", 1 + n % Customers},
                         {"Vehicle_id", vehicle}, {"Date_Out", today}, {"Time_Out", 900}, {"Km_Out", 1000 + n},
                         {"Rate", QVariant::fromValue(Currency(100 + n % 50))}, {"Freq", 1}, {"Deleted", false},
                         {"Check_in", false}, {"User_id", ClerkId}});
        TAtomicBatch b(*clerk);
        const QString id = b.TakeNumber(QStringLiteral("Contract_id"), QStringLiteral("Contracts_a"),
                                        QStringLiteral("Contract_id"), QString());
        b.ApplyUpdates(*contracts, {{QStringLiteral("Contract_id"), QStringLiteral("Contract_id")}});
        b.Add(TMethodAdminClient::ExecCall(U(QStringLiteral("update Vehicles set Status_id = 3 , Contract_id =%1  , Current_km =%2 Where Item_ID = %3")
                                                 .arg(id).arg(1000 + n).arg(vehicle))));
        run(b);
    }

    void fillColours(int rows)
    {
        Exec(*admin, QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) WITH RECURSIVE k(n) AS (SELECT 1001 UNION ALL "
                                    "SELECT n + 1 FROM k WHERE n < %1) SELECT n, 'لون ' || n, 'Colour ' || n FROM k")
                         .arg(1000 + rows));
    }
    void deleteColours() { Exec(*clerk, QStringLiteral("DELETE FROM LColor WHERE Item_id > 1000")); }
};

// The reference: the same rows' statements prepared once on SQLite's C API.
class Reference {
public:
    explicit Reference(const QString& file)
    {
        if (sqlite3_open(file.toUtf8().constData(), &m_db) != SQLITE_OK)
            throw std::runtime_error("the reference database does not open");
        // The schema's text columns name the server's collation; the rows
        // written here compare no text.
        sqlite3_create_collation(m_db, "ARABIC_CI_AI", SQLITE_UTF8, nullptr,
                                 [](void*, int n1, const void* a, int n2, const void* b) {
                                     const int c = std::memcmp(a, b, size_t(std::min(n1, n2)));
                                     return c != 0 ? c : n1 - n2;
                                 });
        exec("PRAGMA journal_mode=wal");
    }
    ~Reference()
    {
        for (sqlite3_stmt* s : m_statements)
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void voucher(int n, int today)
    {
        static const char* const sql[] = {
            "BEGIN IMMEDIATE",
            "SELECT ifnull(max(Voucher_id), 0) + 1 FROM Vouchers WHERE Voucher_type = 0",
            "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method, User_id, Deleted) "
            "VALUES (0, ?1, ?2, ?3, 0, ?4, 0, 21, 0)",
            "INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, Trans_credits, End_credits) VALUES (?3, ?5, ?6, ?4, ?4) "
            "ON CONFLICT DO UPDATE SET Trans_credits = Trans_credits + excluded.Trans_credits, End_credits = End_credits + excluded.End_credits",
            "INSERT INTO Cash_ledger (Year_id, Month_id, Trans_debits, End_debits) VALUES (?5, ?6, ?4, ?4) "
            "ON CONFLICT DO UPDATE SET Trans_debits = Trans_debits + excluded.Trans_debits, End_debits = End_debits + excluded.End_debits",
            "UPDATE Customers SET Credits = Credits + ?4 WHERE Item_id = ?3",
            "COMMIT"};
        runAll(sql, 7, m_voucher, n, today, 1.25 + n % 400);
    }
    void contract(int n, int today)
    {
        static const char* const sql[] = {
            "BEGIN IMMEDIATE",
            "SELECT ifnull(max(Contract_id), 0) + 1 FROM Contracts_a",
            "INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, Date_Out, Time_Out, Km_Out, "
            "Rate, Freq, Deleted, Check_in, User_id) VALUES (?1, ?2, 0, ?3, ?7, ?2, 900, 1000, ?4, 1, 0, 0, 21)",
            "UPDATE Contracts_a SET TotalCost = ?4, Credits = 0, Dues = ?4 WHERE Contract_id = ?1",
            "INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, Trans_debits, End_debits) VALUES (?3, ?5, ?6, ?4, ?4) "
            "ON CONFLICT DO UPDATE SET Trans_debits = Trans_debits + excluded.Trans_debits, End_debits = End_debits + excluded.End_debits",
            "UPDATE Customers SET Debits = Debits + ?4 WHERE Item_id = ?3",
            "UPDATE Vehicles SET Status_id = 3, Contract_id = ?1, Current_km = 1000 WHERE Item_id = ?7",
            "COMMIT"};
        runAll(sql, 8, m_contract, n, today, 100 + n % 50);
    }
    void fillColours(int rows)
    {
        exec(("INSERT INTO LColor (Item_id, Name_a, Name_e) WITH RECURSIVE k(n) AS (SELECT 1001 UNION ALL SELECT n + 1 FROM k "
              "WHERE n < " + std::to_string(1000 + rows) + ") SELECT n, 'لون ' || n, 'Colour ' || n FROM k").c_str());
    }
    void deleteColours() { exec("DELETE FROM LColor WHERE Item_id > 1000"); }

private:
    void exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(std::string("reference: ") + sql + ": " + text);
        }
    }
    void runAll(const char* const* sql, int count, std::vector<sqlite3_stmt*>& prepared, int n, int today, double amount)
    {
        if (prepared.empty())
            for (int k = 0; k < count; ++k) {
                sqlite3_stmt* s = nullptr;
                if (sqlite3_prepare_v2(m_db, sql[k], -1, &s, nullptr) != SQLITE_OK)
                    throw std::runtime_error(std::string("reference: ") + sql[k] + ": " + sqlite3_errmsg(m_db));
                prepared.push_back(s);
                m_statements.push_back(s);
            }
        sqlite3_int64 id = 0;
        for (sqlite3_stmt* s : prepared) {
            const auto bind = [&](int i, auto value) {
                if (sqlite3_bind_parameter_name(s, i) != nullptr) {
                    if constexpr (std::is_same_v<decltype(value), double>)
                        sqlite3_bind_double(s, i, value);
                    else
                        sqlite3_bind_int64(s, i, value);
                }
            };
            const int count = sqlite3_bind_parameter_count(s);
            if (count >= 1) bind(1, sqlite3_int64(id));
            if (count >= 2) bind(2, sqlite3_int64(today));
            if (count >= 3) bind(3, sqlite3_int64(1 + n % Customers));
            if (count >= 4) bind(4, amount);
            if (count >= 5) bind(5, sqlite3_int64(today / 10000));
            if (count >= 6) bind(6, sqlite3_int64(today / 100 % 100));
            if (count >= 7) bind(7, sqlite3_int64(1 + n % Vehicles));
            int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                id = sqlite3_column_int64(s, 0);
                rc = sqlite3_step(s);
            }
            if (rc != SQLITE_DONE)
                throw std::runtime_error(std::string("reference: ") + sqlite3_sql(s) + ": " + sqlite3_errmsg(m_db));
            sqlite3_reset(s);
        }
    }

    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_voucher, m_contract, m_statements;
};

// A copy of a database file another process serves (SQLite's online backup).
void CopyDatabase(const QString& from, const QString& to)
{
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    sqlite3_open_v2(from.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(to.toUtf8().constData(), &dst);
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    const int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
    sqlite3_backup_finish(b);
    sqlite3_close(src);
    sqlite3_close(dst);
    if (rc != SQLITE_DONE)
        throw std::runtime_error("the database could not be copied for the reference");
}

struct Series {
    std::string name;
    std::vector<double> values;
};

void Print(const Series& s, const char* unit)
{
    std::vector<double> v = s.values;
    std::sort(v.begin(), v.end());
    std::printf("  %-34s median %8.3f %s  range %8.3f – %8.3f  (%zu rounds)\n", s.name.c_str(), v[v.size() / 2], unit, v.front(),
                v.back(), v.size());
}

double Load()
{
    double l[3] = {0, 0, 0};
    return getloadavg(l, 3) > 0 ? l[0] : -1;
}

int Run(const QStringList& programs, int saves, int rounds, int rows, const QString& only)
{
    std::vector<std::unique_ptr<Office>> offices;
    for (const QString& p : programs) {
        offices.push_back(std::make_unique<Office>(p));
        std::printf("server %zu: %s, pid %lld\n", offices.size(), qPrintable(p), offices.back()->server->pid());
    }
    std::fflush(stdout);
    QTemporaryDir refHome;
    const QString refFile = refHome.filePath(QStringLiteral("reference.db"));
    CopyDatabase(offices.front()->server->databaseFile(), refFile);
    Reference reference(refFile);
    const int today = offices.front()->today;
    const double loadBefore = Load();

    std::vector<Series> voucher, contract, removal;
    for (size_t k = 0; k < offices.size(); ++k) {
        const std::string who = "server " + std::to_string(k + 1);
        voucher.push_back({who + ", a voucher", {}});
        contract.push_back({who + ", a contract", {}});
        removal.push_back({who + ", the DELETE", {}});
    }
    voucher.push_back({"SQLite alone, a voucher", {}});
    contract.push_back({"SQLite alone, a contract", {}});
    removal.push_back({"SQLite alone, the DELETE", {}});

    int n = 0;
    const auto serverLoop = [&](Office& o, const std::function<void(Office&, int)>& save) {
        const auto before = ThreadTimes(o.server->pid());
        for (int i = 0; i < saves; ++i)
            save(o, n++);
        return double(Spent(before, ThreadTimes(o.server->pid()))) / 1e6 / saves;
    };
    const auto referenceLoop = [&](const std::function<void(int)>& save) {
        const qint64 before = ThreadNanoseconds();
        for (int i = 0; i < saves; ++i)
            save(n++);
        return double(ThreadNanoseconds() - before) / 1e6 / saves;
    };
    for (int r = 0; r < rounds; ++r) {
        // The order turns each round, so that no one runs always first.
        const size_t parties = offices.size() + 1;
        for (size_t t = 0; t < parties; ++t) {
            const size_t k = (t + size_t(r)) % parties;
            const bool ref = k == offices.size();
            if (only.isEmpty() || only == QLatin1String("voucher"))
                voucher[k].values.push_back(ref ? referenceLoop([&](int i) { reference.voucher(i, today); })
                                                : serverLoop(*offices[k], [](Office& o, int i) { o.saveVoucher(i); }));
            if (only.isEmpty() || only == QLatin1String("contract"))
                contract[k].values.push_back(ref ? referenceLoop([&](int i) { reference.contract(i, today); })
                                                 : serverLoop(*offices[k], [](Office& o, int i) { o.saveContract(i); }));
            if (only.isEmpty() || only == QLatin1String("delete")) {
                if (ref) {
                    reference.fillColours(rows);
                    const qint64 before = ThreadNanoseconds();
                    reference.deleteColours();
                    removal[k].values.push_back(double(ThreadNanoseconds() - before) / 1e6);
                } else {
                    Office& o = *offices[k];
                    o.fillColours(rows);
                    const auto before = ThreadTimes(o.server->pid());
                    o.deleteColours();
                    removal[k].values.push_back(double(Spent(before, ThreadTimes(o.server->pid()))) / 1e6);
                }
            }
        }
        std::printf("round %d:", r + 1);
        for (const auto* series : {&voucher, &contract, &removal})
            for (const Series& s : *series)
                if (!s.values.empty())
                    std::printf(" %.3f", s.values.back());
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("processor per save, ms (%d saves a round; the DELETE of %d rows once a round); load %.1f before, %.1f after\n",
                saves, rows, loadBefore, Load());
    for (const auto* series : {&voucher, &contract, &removal})
        for (const Series& s : *series)
            if (!s.values.empty())
                Print(s, "ms");
    return 0;
}

} // namespace SaveBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption savesOption(QStringLiteral("saves"), QStringLiteral("Saves of each kind a round."), QStringLiteral("N"),
                                         QStringLiteral("200"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds."), QStringLiteral("N"), QStringLiteral("7"));
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows the DELETE takes."), QStringLiteral("N"),
                                        QStringLiteral("10000"));
    const QCommandLineOption serverOption(QStringLiteral("server"), QStringLiteral("A NorvantaSvr to measure (repeatable)."),
                                          QStringLiteral("path"));
    const QCommandLineOption onlyOption(QStringLiteral("only"), QStringLiteral("voucher, contract or delete."), QStringLiteral("kind"));
    parser.addOptions({savesOption, roundsOption, rowsOption, serverOption, onlyOption});
    parser.process(app);
    QStringList servers = parser.values(serverOption);
    if (servers.isEmpty())
        servers << QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr");
    try {
        return SaveBench::Run(servers, std::max(1, parser.value(savesOption).toInt()), std::max(1, parser.value(roundsOption).toInt()),
                              std::max(1, parser.value(rowsOption).toInt()), parser.value(onlyOption));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "save_bench: %s\n", e.what());
        return 1;
    }
}
