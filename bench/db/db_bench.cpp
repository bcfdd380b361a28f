// Run by hand: build/bench/db/db_bench [customers]
// Creates databases in a temporary home folder and times:
//  - creating a database (tables, indexes, rows, administrators, settings),
//    with the share of it spent on hashing the administrator's password;
//  - 10,000 DLookups by key and by name through Tx11AdoConnection on a table
//    of customers (1,000 unless given), and by name on a table without an
//    index on that column (LNational, 184 rows); each without and with the
//    time limit of client queries (what the progress handler costs).

#include "Archive_New.h"
#include "PasswordHash.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace DbBench {

// Leaves the timer running, so the caller has to restart it before the next step.
double millis(QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The last column is the average in microseconds: 10,000 lookups in 50 ms give 5.00 us each. The
// count must not be 0.
void report(const char* what, int count, double ms)
{
    std::printf("%-46s %8d  %10.1f ms  %9.2f us each\n", what, count, ms, ms * 1000.0 / count);
}

} // namespace DbBench

// Returns 1 when the temporary folder cannot be made or when an Exception stops the run. The
// databases have to be created first, because the lookups run on the first of them.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Also the divisor that picks the customer in the lookups below, so it must be at least 1.
    const int customers = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Has to come before the first database is created, so that the files land in the temporary
    // folder. home is declared outside the try block and therefore outlives the connection, which
    // is gone by the time the folder is removed.
    SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));

    try {
        // Creation, a few times.
        constexpr int creations = 5;
        QElapsedTimer t;
        t.start();
        // The number in the name keeps the databases apart; Bench0 is opened again below.
        for (int i = 0; i < creations; ++i) {
            TArchiveNewInput in;
            in.ArchiveName = QStringLiteral("Bench%1").arg(i);
            in.Password1 = in.Password2 = QStringLiteral("secret");
            CreateNewDatabase(in);
        }
        DbBench::report("create a database", creations, DbBench::millis(t));
        // Hashes as many times as databases were created, so the two lines can be compared
        // directly.
        t.restart();
        for (int i = 0; i < creations; ++i)
            PasswordHash::hash(QStringLiteral("secret"));
        DbBench::report("  of which: hash the password (PBKDF2)", creations, DbBench::millis(t));

        Tx11AdoConnection conn;
        conn.SetFileName(DatabaseFileName(DataFolderOf(QString()), QStringLiteral("Bench0")));
        conn.Open();
        {
            // One transaction holds all the inserts; without it SQLite would commit after each
            // row. The block ends the statement and the transaction before any lookup is timed.
            SqliteTransaction tx(conn.Db());
            // Prepared once and bound again for each row. ID_type is fixed at 1 in the text, so
            // four values fill the five columns.
            SqliteStatement insert(conn.Db(), QStringLiteral(
                "INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) VALUES (?, ?, ?, 1, ?)"));
            for (int i = 1; i <= customers; ++i) {
                insert.bindAll({i, QStringLiteral("عميل رقم %1").arg(i), QStringLiteral("Customer %1").arg(i),
                                QString::number(100000 + i)});
                insert.execute();
            }
            tx.commit();
        }

        constexpr int lookups = 10000;
        // The row wanted is i % customers + 1, which stays within the ids inserted above: with
        // 1,000 customers, i = 999 asks for 1000 and i = 1000 for 1 again. The English names are
        // asked for in another letter case than they were stored in, so those lookups find a row
        // only if the comparison ignores case. The lambdas hold conn by reference and so run under
        // whatever time limit is set at that moment.
        const struct {
            const char* what;
            std::function<QVariant(int)> run;
        } cases[] = {
            {"DLookup by key (Customers.Item_id)",
             [&](int i) { return conn.DLookup(QStringLiteral("Customers"), QStringLiteral("Name_e"),
                                              QStringLiteral("Item_id = %1").arg(i % customers + 1)); }},
            {"DLookup by Arabic name (indexed, collation)",
             [&](int i) { return conn.DLookup(QStringLiteral("Customers"), QStringLiteral("Item_id"),
                                              QStringLiteral("Name_a = 'عميل رقم %1'").arg(i % customers + 1)); }},
            {"DLookup by English name (Customers, no index)",
             [&](int i) { return conn.DLookup(QStringLiteral("Customers"), QStringLiteral("Item_id"),
                                              QStringLiteral("Name_e = 'CUSTOMER %1'").arg(i % customers + 1)); }},
            {"DLookup by name (LNational, 184 rows)",
             [&](int i) { return conn.DLookup(QStringLiteral("LNational"), QStringLiteral("Item_id"),
                                              i % 2 ? QStringLiteral("Name_e = 'germany'") : QStringLiteral("Name_a = 'مصر'")); }},
            {"ReadSetting (cached)",
             [&](int) { return conn.ReadSetting(1, QStringLiteral("4.0.2")); }},
        };
        // The same cases run twice on the same connection, first with 0 for no limit, so the
        // difference between the two blocks is the cost of the limit.
        for (const qint64 limit : {qint64(0), Tx11AdoConnection::DefaultClientTimeLimitMs}) {
            conn.Db().setClientTimeLimit(limit);
            std::printf("client query time limit: %s\n", limit ? "30 s" : "none");
            for (const auto& c : cases) {
                // Counts the answers whose text is not 0, the sign of a lookup that found nothing
                // here.
                qint64 found = 0;
                t.restart();
                for (int i = 0; i < lookups; ++i)
                    found += LookupText(c.run(i)) != QLatin1String("0") ? 1 : 0;
                DbBench::report(c.what, lookups, DbBench::millis(t));
                // A miss may take a different time from a hit, so the line warns when the average
                // above is not made of hits alone.
                if (found != lookups)
                    std::printf("  (only %lld of %d found)\n", static_cast<long long>(found), lookups);
            }
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "db_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
