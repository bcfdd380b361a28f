// Run by hand: build/bench/guard/guard_bench [rounds]
// The statement guard on the texts the workstation sends for a board: a
// SELECT whose WHERE holds an IN list of 250, 1,000 and 4,000 ids. In rounds
// that alternate, each timing a batch of calls:
//  - SQLite's own prepare of the text (the reference: what a statement costs
//    without the guard),
//  - the guard's prepareQuery of the same text (authorizer, the check for the
//    server's names, one statement only),
//  - the check for the server's names alone (refuseServerNames),
// printed as microseconds a call (median, min–max of the rounds) and the
// guard's cost over SQLite's, round by round. The guard's share should not
// grow with the length of the list faster than SQLite's own.

#include "SqlGuard.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace GuardBench {

struct Figures {
    std::vector<double> runs;
    void print(const char* what) const
    {
        std::vector<double> s = runs;
        std::sort(s.begin(), s.end());
        std::printf("  %-34s %9.1f us median  (%.1f-%.1f)\n", what, s[s.size() / 2], s.front(), s.back());
    }
};

// Microseconds a call, over a batch.
double timed(int calls, const std::function<void()>& call)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        call();
    return double(t.nsecsElapsed()) / 1e3 / calls;
}

} // namespace GuardBench

int main(int argc, char** argv)
{
    using namespace GuardBench;
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    SqliteConnection db;
    db.openInMemory();
    db.executeScript(QStringLiteral("CREATE TABLE Vehicles (Id INTEGER PRIMARY KEY, Name TEXT, State INT, Secret TEXT);"
                                    "CREATE TABLE Contracts (Id INTEGER PRIMARY KEY, Vehicle_id INT, Customer TEXT, "
                                    "Starts TEXT, Ends TEXT);"));
    SqlGuardPolicy policy;
    policy.protectedColumns = {{QStringLiteral("Vehicles"), QStringLiteral("Secret")}};
    std::printf("guard_bench: %d rounds, alternating\n", rounds);
    for (const int count : {250, 1000, 4000}) {
        QString ids;
        for (int i = 1; i <= count; ++i)
            ids += (i > 1 ? QStringLiteral(",") : QString()) + QString::number(100000 + i * 7);
        const QString sql = QStringLiteral("SELECT c.Id, c.Vehicle_id, c.Customer, c.Starts, c.Ends, v.Name FROM Contracts c "
                                           "JOIN Vehicles v ON v.Id = c.Vehicle_id WHERE c.Vehicle_id IN (%1) "
                                           "ORDER BY c.Vehicle_id, c.Starts")
                                .arg(ids);
        const int calls = std::max(20, 200000 / count);
        Figures plain, guarded, names;
        std::vector<double> ratio;
        for (int r = 0; r < rounds; ++r) {
            const double p = timed(calls, [&] { SqliteStatement st(db, sql); });
            const double g = timed(calls, [&] { SqliteStatement st = SqlGuard::prepareQuery(db, sql, policy); });
            const double n = timed(calls, [&] { SqlGuard::refuseServerNames(sql); });
            plain.runs.push_back(p);
            guarded.runs.push_back(g);
            names.runs.push_back(n);
            ratio.push_back(g / p);
        }
        std::sort(ratio.begin(), ratio.end());
        std::printf("%d ids (%lld characters), %d calls a round:\n", count, static_cast<long long>(sql.size()), calls);
        plain.print("SQLite's prepare (reference)");
        guarded.print("guard's prepareQuery");
        names.print("  of it: the check for names");
        std::printf("  %-34s %9.2f median  (%.2f-%.2f)\n", "guarded / SQLite's", ratio[ratio.size() / 2], ratio.front(),
                    ratio.back());
    }
    return 0;
}
