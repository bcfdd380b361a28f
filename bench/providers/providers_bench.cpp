// Opens a customer list of N rows (100,000 by default) the way a list window
// does (OpenQuery through the server's provider, over TCP, into a client data
// set shown by the item model), against a direct SQLite query of the same rows
// in the same run, in this process and in a plain C program (bench/common's
// sqlite_reads): the first open in the process (fresh memory in both
// processes, the server's statement not yet prepared; goal: within twice the C
// program's query) and the later opens, with the processor time of each
// process and of the server's busiest thread (the one that steps the statement
// and sends the pieces); the list made in pieces in this process with the
// pieces dropped (that thread's work apart from sending);
// then the round trip of a one-row GetRecords next to GetVersion, and 1,000
// inserts applied in one delta. The server runs in a process of its own (this
// program with --serve), so the client's memory is the client's.
// Run by hand: build/bench/providers/providers_bench [rows [opens [calls]]]
// (PROVIDERS_BENCH_PAUSE=S: a pause before the first open, to attach a profiler)
// With --guard [calls]: only a session's one-row GetRecords between other
// sessions' guarded calls on the same connection, in the process (see guardBench).
//
// Customers.Item_id is a SmallInt, so the table cannot hold 100,000 customers;
// the list is read from BenchCustomers, the same columns with an Integer key,
// declared with the catalogue's type names (the provider types them from
// those declarations as it types Customers from the catalogue).

#include "Archive_New.h"
#include "RpcMessage.h"
#include "SchemaCatalogue.h"
#include "T11_AdoDB_Providers.h"
#include "ClientDataSet.h"
#include "Common_Types_Shared.h"
#include "DataSetModel.h"
#include "RowPiecePool.h"
#include "Data_Module.h"
#include "Server_Link.h"
#include "Data_Access.h"
#include "Remote_Provider.h"
#include "Server_Classes.h"
#include "RpcAllocator.h"
#include "RpcChannel.h"
#include "RpcNetworkThread.h"
#include "Server_Container.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "WireText.h"

#include "../common/Bench_Loopback.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace providers_bench {

const QString Password = QStringLiteral("Bench-Pass-1");

const char* const Columns =
    "Item_id INTEGER NOT NULL PRIMARY KEY, Name_a VARCHAR(50), Name_e VARCHAR(50), Sponsor_id SMALLINT, "
    "National_id SMALLINT, Birth_Date INTEGER, ID_type SMALLINT, ID_number VARCHAR(30), ID_serial VARCHAR(30), "
    "ID_date INTEGER, ID_Exp_Date INTEGER, ID_source VARCHAR(30), Job_id SMALLINT, Address TEXT, Phone VARCHAR(15), "
    "Mobile VARCHAR(15), License_id VARCHAR(30), License_date INTEGER, License_Exp_Date INTEGER, "
    "Licensesource_id SMALLINT, Debits MONEY DEFAULT 0, Credits MONEY DEFAULT 0, Debits_max MONEY DEFAULT 0, "
    "Is_active BIT DEFAULT 1, Remarks TEXT, User_id INTEGER DEFAULT 0";

// The bytes the allocator has handed out and not taken back (glibc), with the columns'
// pieces held from their own pool.
double heapInUse()
{
    const double pieces = double(dataset::rowPiecePoolState().heldBytes);
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) + pieces;
#else
    return pieces;
#endif
}

// Processor time of this process (all its threads), ms.
double processorMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Processor time of another process (user and system, all its threads), ms, from
// /proc/<pid>/stat: in clock ticks, so to 10 ms.
double processorMsOf(const QString& pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// The page faults a process took (minor: memory faulted in fresh, the kernel
// zeroing each page), from /proc/<pid>/stat ("self" for this one).
double minorFaultsOf(const QString& pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // After the command's closing parenthesis: minflt is the 8th field.
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(7).toDouble();
}

// Processor time of each thread of another process, ms by thread id (clock ticks, so to 10 ms).
std::map<QString, double> threadMsOf(const QString& pid)
{
    std::map<QString, double> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out[tid] = processorMsOf(pid + QStringLiteral("/task/") + tid);
    return out;
}

// The most any one thread of another process spent between two readings: the
// server's thread that steps the statement and sends the pieces, which no
// other thread can relieve.
double busiestThreadMs(const std::map<QString, double>& before, const std::map<QString, double>& after)
{
    double most = 0;
    for (const auto& [tid, ms] : after) {
        const auto was = before.find(tid);
        most = std::max(most, ms - (was == before.end() ? 0.0 : was->second));
    }
    return most;
}

// A line of /proc/<pid>/status in KiB ("VmHWM": the peak resident memory).
long statusKiB(const QString& pid, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    return 0;
}

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

double minOf(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(QElapsedTimer& t)
{
    const double v = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return v;
}

void fill(SqliteConnection& db, int rows)
{
    db.execute(QStringLiteral("CREATE TABLE BenchCustomers (%1)").arg(QLatin1String(Columns)));
    SqliteTransaction tx(db);
    SqliteStatement st(db, QStringLiteral("INSERT INTO BenchCustomers VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QString arabic = QStringLiteral("عبد الرحمن بن محمد ");
    for (int i = 1; i <= rows; ++i) {
        st.bindAll({i, arabic + QString::number(i), QStringLiteral("Abdulrahman Mohammed %1").arg(i), i % 100, i % 40,
                    19800101 + i % 28, 1, QString::number(1000000000LL + i), QVariant(), 20200101, 20300101,
                    QStringLiteral("الرياض"), i % 12, QStringLiteral("حي النزهة، شارع %1").arg(i), QStringLiteral("0114567890"),
                    QVariant(), QString::number(2000000000LL + i), 20190101, 20290101, 1, double(i) * 1.2345,
                    double(i) * 0.25, 0.0, 1, QVariant(), 1});
        st.execute();
    }
    tx.commit();
}

// The server: a fresh database with its administrator and the bench rows,
// serving TCP on a free loopback port until stdin closes.
int serve(const QString& home, int rows)
{
    SetAppPaths(home, QStringLiteral("NorvantaSvr"));
    TDM dm;
    TServerContainer container(dm);
    TArchiveNewInput input;
    input.Password1 = input.Password2 = Password;
    container.RunOnDatabaseThread([&] {
        CreateNewDatabase(input, &dm.Conn);
        fill(dm.Conn.Db(), rows);
        // The row of the one-row fetches.
        dm.Conn.Db().execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number, Phone, "
                                            "Debits, Credits) VALUES (1, ?, 'Abdulrahman Mohammed', 1, '1000000001', "
                                            "'0114567890', 1234.5, 0.25)"),
                             {QStringLiteral("عبد الرحمن بن محمد")});
    });
    RpcNetworkThread::Options options;
    options.http = false;
    RpcNetworkThread net(container.Server(), options);
    QString file;
    container.RunOnDatabaseThread([&] { file = dm.Conn.FileName(); });
    std::printf("%u %s\n", unsigned(net.tcpPort()), qPrintable(file));
    std::fflush(stdout);
    char buf[64];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    container.Shutdown();
    return 0;
}

// The same rows straight from SQLite: every column of every row read.
double directQuery(const QString& file, int* rowsRead)
{
    SqliteConnection db;
    db.open(file, SqliteConnection::OpenMode::ReadOnly);
    QElapsedTimer t;
    t.start();
    SqliteStatement st(db, QStringLiteral("Select * From BenchCustomers"));
    sqlite3_stmt* s = st.handle();
    const int n = sqlite3_column_count(s);
    qint64 sink = 0;
    int count = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER: sink += sqlite3_column_int64(s, i); break;
            case SQLITE_FLOAT: sink += qint64(sqlite3_column_double(s, i)); break;
            case SQLITE_TEXT: sink += sqlite3_column_bytes(s, i); (void)sqlite3_column_text(s, i); break;
            default: break;
            }
        }
        ++count;
    }
    const double v = ms(t);
    *rowsRead = count + int(sink & 0);
    return v;
}

// The same query in a plain C program (bench/common's sqlite_reads, a process
// of its own): opening the database, every column of every row, closing it; ms
// by its own clock, 0 when it did not run; *cpu: its processor time.
double cProgramQuery(const QString& file, double* cpu)
{
    QTemporaryDir dir;
    QFile sql(dir.filePath(QStringLiteral("query.sql")));
    if (!sql.open(QIODevice::WriteOnly))
        return 0;
    sql.write("Select * From BenchCustomers");
    sql.close();
    QProcess c;
    c.start(QStringLiteral(SQLITE_READS), {file, sql.fileName(), QStringLiteral("1")});
    if (!c.waitForFinished(600000) || c.exitCode() != 0)
        return 0;
    const QList<QByteArray> figures = c.readAllStandardOutput().split(' ');
    *cpu = figures.value(2).toDouble();
    return figures.value(0).toDouble();
}

// A session's provider connection over db, and a provider of it.
TProviderConnection providerConnection(SqliteConnection& db)
{
    TProviderConnection connection;
    connection.Name = QStringLiteral("Conn");
    connection.Db = [&db] { return &db; };
    connection.Policy = SchemaCatalogue::instance().clientSqlPolicy();
    return connection;
}

Tx11ProviderItem& addProvider(Tx11ProviderList& list, TProviderConnection& connection, const QString& name,
                              const QString& sql)
{
    Tx11ProviderItem& item = list.Providers.Add();
    item.SetName(name);
    item.SetCommandText(sql);
    item.Connection = &connection;
    return item;
}

// Where the time of an open goes, without sockets: the server's provider
// (SQL to packet text), the reply frame with the packet spliced in, the
// client's reading of the reply (the result left as text) and of the packet.
// The one-piece packet's way to the client: the reply frame, its decoding and
// the packet read from its text.
void onePieceSteps(QByteArray packet, double firstText, double bestText)
{
    const qsizetype packetSize = packet.size();
    std::printf("  server: SQL to packet text (%.1f MB): first %.1f ms, then min %.1f ms\n", double(packetSize) / 1e6,
                firstText, bestText);
    QElapsedTimer t;
    t.start();
    RpcReply reply;
    reply.id = 1;
    reply.resultText = RpcJsonText(std::move(packet));
    const QList<QByteArray> parts = RpcCodec::encodeReplyFrameParts(reply);
    std::printf("  server: reply frame made (the packet not copied)  %7.1f ms\n", ms(t));
    // What the client's socket reads (not timed).
    const QByteArray payload = parts.join().sliced(4);
    reply = RpcReply();
    if (payload.size() > RpcCodec::DefaultMaxMessageSize) {
        std::printf("  client: the reply (%.1f MB) passes the %.1f MB frame limit; not decoded\n",
                    double(payload.size()) / 1e6, double(RpcCodec::DefaultMaxMessageSize) / 1e6);
        return;
    }
    t.restart();
    const RpcReply back = RpcCodec::decodeReply(payload, RpcCodec::ResultForm::Text);
    std::printf("  client: reply decoded (result left as text)      %8.1f ms\n", ms(t));
    const DataPacket fromText = DataPacket::fromJson(back.resultText.view());
    std::printf("  client: packet read from its text                %8.1f ms\n", ms(t));
    std::printf("  (the reply: %.1f MB of the %.1f MB frame limit)\n", double(payload.size()) / 1e6,
                double(RpcCodec::DefaultMaxMessageSize) / 1e6);
    (void)fromText;
}

void breakdown(const QString& file)
{
    SqliteConnection db;
    db.open(file, SqliteConnection::OpenMode::ReadOnly);
    TProviderConnection connection = providerConnection(db);
    Tx11ProviderList list{[](Tx11ProviderItem&) {}};
    Tx11ProviderItem& item = addProvider(list, connection, QStringLiteral("Bench"), QStringLiteral("Select * From BenchCustomers"));
    QElapsedTimer t;
    t.start();
    // The whole list in one packet is what a reply may hold at most: a list
    // whose text passes that (the server's own limit, found by the fetch as it
    // reads the rows) has no one-piece step to time, and the rest goes on.
    // Each fetch is judged anew (what the server holds meanwhile counts as well),
    // so a list near the limit may pass once and not the next time: whichever
    // fetch is refused ends the step, and the bench goes on.
    QByteArray packet;
    double firstText = 0;
    double bestText = 1e9;
    for (int run = 0; run < 4; ++run) {
        packet = QByteArray();
        t.restart();
        try {
            packet = item.GetRecords(Params());
        } catch (const Exception& e) {
            std::printf("  server: SQL to packet text in one piece refused after %.1f ms (fetch %d of 4): %s\n", ms(t),
                        run + 1, qPrintable(e.message()));
            break;
        }
        const double v = ms(t);
        if (run == 0)
            firstText = v;
        else
            bestText = std::min(bestText, v);
    }
    if (!packet.isEmpty()) {
        try {
            onePieceSteps(std::move(packet), firstText, bestText);
        } catch (const Exception& e) {
            std::printf("  the one-piece packet's way to the client stopped: %s\n", qPrintable(e.message()));
        }
    }

    // The list in pieces as a TCP client takes it, the pieces dropped: the
    // processor time of the thread that steps the statement (which copies
    // each batch and would send every piece) and of the whole process.
    try {
        std::vector<double> stepping, all;
        qsizetype bytes = 0;
        for (int run = 0; run < 5; ++run) {
            timespec t0{}, t1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            const double allBefore = processorMs();
            bytes = 0;
            const QByteArray rest = item.GetRecords(Params(), [&bytes](QByteArrayView lead, QByteArray piece) {
                bytes += lead.size() + piece.size();
            });
            bytes += rest.size();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            all.push_back(processorMs() - allBefore);
            stepping.push_back(double(t1.tv_sec - t0.tv_sec) * 1e3 + double(t1.tv_nsec - t0.tv_nsec) / 1e6);
        }
        std::printf("  server: SQL to pieces (%.1f MB, not sent), processor ms: the stepping thread first %.1f, then "
                    "min %.1f median %.1f; all threads first %.1f, then min %.1f\n",
                    double(bytes) / 1e6, stepping[0], minOf({stepping.begin() + 1, stepping.end()}),
                    medianOf({stepping.begin() + 1, stepping.end()}), all[0], minOf({all.begin() + 1, all.end()}));
    } catch (const Exception& e) {
        std::printf("  server: SQL to pieces stopped: %s\n", qPrintable(e.message()));
    }

    // The server's own part of a one-row fetch (no sockets, no threads).
    Tx11ProviderItem& one =
        addProvider(list, connection, QStringLiteral("One"), QStringLiteral("Select * From BenchCustomers Where Item_id = :Id"));
    Params id;
    id.setValue(QStringLiteral("Id"), 1);
    const int calls = 20000;
    qsizetype bytes = 0;
    for (int i = 0; i < calls / 10; ++i)
        bytes += one.GetRecords(id).size();
    t.restart();
    for (int i = 0; i < calls; ++i)
        bytes += one.GetRecords(id).size();
    std::printf("  server: GetRecords of one row, in the process     %8.1f us per call\n", ms(t) * 1000.0 / calls);
    (void)bytes;
}

// Sessions share the server's database connection, so other sessions' guarded
// calls (a lookup, an Exec) come between two fetches of one session's kept
// statement. Reports the server's time of a one-row GetRecords (the guarded calls
// between are not timed) and how many statements of the connection SQLite
// compiled again per fetch, with nothing between and with each kind of call.
int guardBench(int calls)
{
    QTemporaryDir home;
    SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
    TDM dm;
    TServerContainer container(dm);
    container.RunOnDatabaseThread([&] {
        TArchiveNewInput input;
        input.Password1 = input.Password2 = Password;
        CreateNewDatabase(input, &dm.Conn);
        SqliteConnection& db = dm.Conn.Db();
        fill(db, 1000);
        TProviderConnection connection = providerConnection(db);
        Tx11ProviderList list{[](Tx11ProviderItem&) {}};
        Tx11ProviderItem& one = addProvider(list, connection, QStringLiteral("One"),
                                            QStringLiteral("Select * From BenchCustomers Where Item_id = :Id"));
        Params id;
        id.setValue(QStringLiteral("Id"), 1);
        auto compilations = [&db] {
            qint64 n = 0;
            for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s))
                n += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
            return n;
        };
        struct Between {
            const char* name;
            std::function<void()> call;
        } const between[] = {
            {"nothing", [] {}},
            {"another session's lookup (DLookup)",
             [&] { dm.Conn.DLookup(QStringLiteral("BenchCustomers"), QStringLiteral("Name_e"), QStringLiteral("Item_id = 2")); }},
            {"another session's Exec (one UPDATE)",
             [&] { dm.Conn.Exec(QStringLiteral("UPDATE BenchCustomers SET Remarks = 'seen' WHERE Item_id = 2")); }},
        };
        const int rounds = 7;
        std::printf("one-row GetRecords of a kept statement on a connection shared with other sessions, %d calls x %d "
                    "rounds\n  %-40s %10s %10s %14s\n",
                    calls, rounds, "between two fetches", "us min", "us median", "compiled/call");
        for (const Between& b : between) {
            std::vector<double> perCall;
            double compiledPerCall = 0;
            for (int round = 0; round < rounds; ++round) {
                for (int i = 0; i < 50; ++i) {
                    b.call();
                    one.GetRecords(id);
                }
                const qint64 before = compilations();
                qint64 ns = 0;
                QElapsedTimer t;
                for (int i = 0; i < calls; ++i) {
                    b.call();
                    t.start();
                    one.GetRecords(id);
                    ns += t.nsecsElapsed();
                }
                perCall.push_back(double(ns) / 1000.0 / calls);
                compiledPerCall = double(compilations() - before) / calls;
            }
            std::printf("  %-40s %10.1f %10.1f %14.2f\n", b.name, minOf(perCall), medianOf(perCall), compiledPerCall);
        }
    });
    container.Shutdown();
    return 0;
}

} // namespace providers_bench

int main(int argc, char** argv)
{
    using namespace providers_bench;
    // As both programs do (the bench is the server with --serve, the client otherwise).
    const bool serving = argc > 3 && QByteArray(argv[1]) == "--serve";
    if (serving) {
        RpcTuneAllocatorForServer();
        dataset::setRowPiecePoolKeep(size_t(1) << 20);
    } else
        RpcTuneAllocatorForLargeMessages();
    QApplication app(argc, argv);
    if (serving)
        return serve(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    if (argc > 1 && QByteArray(argv[1]) == "--guard")
        return guardBench(std::max(10, argc > 2 ? QByteArray(argv[2]).toInt() : 2000));
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int openCount = std::max(2, argc > 2 ? QByteArray(argv[2]).toInt() : 5);
    const int calls = std::max(10, argc > 3 ? QByteArray(argv[3]).toInt() : 3000);

    QTemporaryDir serverHome, clientHome;
    SetAppPaths(clientHome.path(), QStringLiteral("NorvantaClient"));
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Whichever way the bench ends, the server ends first: it stops when its
    // standard input closes (a process left running would be killed by
    // QProcess's destructor, its work cut off).
    struct ServerStop {
        QProcess& server;
        ~ServerStop()
        {
            if (server.state() == QProcess::NotRunning)
                return;
            server.closeWriteChannel();
            if (!server.waitForFinished(60000)) {
                server.kill();
                server.waitForFinished(10000);
            }
        }
    } serverStop{server};
    QElapsedTimer t;
    t.start();
    server.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--serve"), serverHome.path(), QString::number(rows)});
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(600000)) {
        std::printf("the server process did not start\n");
        return 1;
    }
    const QList<QByteArray> line = server.readLine().trimmed().split(' ');
    const quint16 port = quint16(line.value(0).toUInt());
    const QString file = QString::fromLocal8Bit(line.value(1));
    std::printf("server: database with %d bench customers in %.0f ms, TCP port %u\n", rows, ms(t), unsigned(port));

    RpcConnectionParams params;
    params.hostName = QStringLiteral("127.0.0.1");
    params.port = port;
    auto channel = RpcChannel::create(params);
    channel->open();
    TUserSecurityClient security(*channel);
    if (!security.Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password))) {
        std::printf("login refused\n");
        return 1;
    }
    ConnectServerLink(*channel);
    // The link goes before the channel it names (declared after it, ended before it).
    struct LinkEnd {
        ~LinkEnd() { DisconnectServerLink(); }
    } linkEnd;

    // The direct query once first, so that both read the file from the page
    // cache; the server's own connection and memory stay cold until the first open.
    int direct = 0;
    directQuery(file, &direct);
    // PROVIDERS_BENCH_PAUSE=S: both processes' ids, then S seconds' pause before the
    // first open, time to attach a profiler to them (perf record -p).
    if (const int pause = qEnvironmentVariableIntValue("PROVIDERS_BENCH_PAUSE"); pause > 0) {
        std::printf("client pid %lld, server pid %lld: the first open in %d s\n", qlonglong(QCoreApplication::applicationPid()),
                    qlonglong(server.processId()), pause);
        std::fflush(stdout);
        sleep(unsigned(pause));
    }

    std::vector<double> directs, cQueries, cCpus, opens, firstRows, clientCpu, serverCpu, serverThread, clientFaults,
        serverFaults;
    double perRowHeld = 0, perRowInUse = 0, perRowResident = 0;
    const QString serverPid = QString::number(server.processId());
    const long clientBefore = residentKiB(), serverBefore = statusKiB(serverPid, "VmRSS:");
    double heldBytes = 0;
    auto peaks = [&] {
        std::printf("peak memory (VmHWM): client %.0f MiB (%.0f MiB resident before the first open), server %.0f MiB "
                    "(%.0f MiB before); the data set holds %.0f MiB: client peak growth %.2fx of it\n",
                    statusKiB(QStringLiteral("self"), "VmHWM:") / 1024.0, clientBefore / 1024.0,
                    statusKiB(serverPid, "VmHWM:") / 1024.0, serverBefore / 1024.0, heldBytes / 1048576.0,
                    heldBytes > 0 ? (statusKiB(QStringLiteral("self"), "VmHWM:") - clientBefore) * 1024.0 / heldBytes : 0.0);
    };
    for (int run = 0; run < openCount; ++run) {
        directs.push_back(directQuery(file, &direct));
        double cCpu = 0;
        cQueries.push_back(cProgramQuery(file, &cCpu));
        cCpus.push_back(cCpu);
        const long before = residentKiB();
        const double inUseBefore = heapInUse();
        auto cds = std::make_unique<ClientDataSet>();
        DataSetModel grid(cds.get());
        const double clientCpuBefore = processorMs(), serverCpuBefore = processorMsOf(serverPid);
        const double clientFaultsBefore = minorFaultsOf(QStringLiteral("self")),
                     serverFaultsBefore = minorFaultsOf(serverPid);
        const std::map<QString, double> serverThreadsBefore = threadMsOf(serverPid);
        t.restart();
        try {
            OpenQuery(*cds, QStringLiteral("Customers_List"), QStringLiteral("Select * From BenchCustomers"));
            clientCpu.push_back(processorMs() - clientCpuBefore);
            serverCpu.push_back(processorMsOf(serverPid) - serverCpuBefore);
            clientFaults.push_back(minorFaultsOf(QStringLiteral("self")) - clientFaultsBefore);
            serverFaults.push_back(minorFaultsOf(serverPid) - serverFaultsBefore);
            serverThread.push_back(busiestThreadMs(serverThreadsBefore, threadMsOf(serverPid)));
        } catch (const Exception& e) {
            std::printf("the list did not open after %.0f ms: %s\n", ms(t), qPrintable(e.message()));
            peaks();
            return 1;
        }
        // The first row as a grid shows it.
        const QString first = grid.data(grid.index(0, 1)).toString();
        const double firstRow = ms(t);
        qsizetype chars = 0;
        for (int r = 0; r < 40; ++r)
            chars += grid.data(grid.index(r, 2)).toString().size();
        const double total = firstRow + ms(t);
        const long after = residentKiB();
        const double inUseAfter = heapInUse();
        if (first.isEmpty() || cds->recordCount() != rows) {
            std::printf("the list did not open (%lld records)\n", qlonglong(cds->recordCount()));
            peaks();
            return 1;
        }
        firstRows.push_back(firstRow);
        heldBytes = double(cds->rowMemoryUsage());
        opens.push_back(total);
        perRowHeld = double(cds->rowMemoryUsage()) / rows;
        perRowInUse = (inUseAfter - inUseBefore) / rows;
        // The first open grows the process; later ones reuse what the one before freed.
        perRowResident = std::max(perRowResident, double(after - before) * 1024.0 / rows);
        (void)chars;
    }
    const std::vector<double> later(opens.begin() + 1, opens.end());
    const double directMin = minOf(directs), directMedian = medianOf(directs);
    const double cMin = minOf(cQueries), cMedian = medianOf(cQueries);
    std::printf("direct SQLite query, every column of %d rows: min %.1f ms, median %.1f ms (%d runs)\n", direct,
                directMin, directMedian, int(directs.size()));
    std::printf("the same query in a C program (open, every column of every row, close): min %.1f ms, median %.1f ms "
                "(%d processes)\n",
                cMin, cMedian, int(cQueries.size()));
    std::printf("OpenQuery over TCP, to the first screen (40 rows) shown:\n");
    std::printf("  the first open in the process     %8.1f ms  (%.2fx the C program's median, goal 2x; %.2fx the direct "
                "median)\n",
                opens[0], cMedian > 0 ? opens[0] / cMedian : 0.0, opens[0] / directMedian);
    if (!later.empty())
        std::printf("  later opens (%d): min %.1f ms (%.2fx the direct min), median %.1f ms (%.2fx the direct median; "
                    "goal 2x)\n",
                    int(later.size()), minOf(later), minOf(later) / directMin, medianOf(later),
                    medianOf(later) / directMedian);
    std::printf("  to the first row shown: first open %.1f ms, later min %.1f ms\n", firstRows[0],
                minOf(std::vector<double>(firstRows.begin() + (firstRows.size() > 1 ? 1 : 0), firstRows.end())));
    // Where an open waits: the client reads the reply while the server writes it, so an open
    // cannot end before the server has written the whole packet.
    std::printf("  processor time in an open (all threads): client first %.0f ms, later median %.0f ms; "
                "server first %.0f ms, later median %.0f ms\n",
                clientCpu[0], medianOf(std::vector<double>(clientCpu.begin() + 1, clientCpu.end())), serverCpu[0],
                medianOf(std::vector<double>(serverCpu.begin() + 1, serverCpu.end())));
    if (medianOf(cCpus) > 0)
        std::printf("  processor time, client and server, x the C program's (median %.0f ms): first open %.2fx (goal 2x), "
                    "later median %.2fx\n",
                    medianOf(cCpus), (clientCpu[0] + serverCpu[0]) / medianOf(cCpus),
                    clientCpu.size() > 1 ? (medianOf(std::vector<double>(clientCpu.begin() + 1, clientCpu.end()))
                                            + medianOf(std::vector<double>(serverCpu.begin() + 1, serverCpu.end())))
                                               / medianOf(cCpus)
                                         : 0.0);
    std::printf("  page faults in an open: client first %.0f, later median %.0f; server first %.0f, later median %.0f\n",
                clientFaults[0], medianOf(std::vector<double>(clientFaults.begin() + 1, clientFaults.end())),
                serverFaults[0], medianOf(std::vector<double>(serverFaults.begin() + 1, serverFaults.end())));
    std::printf("  the server's busiest thread in an open: first %.0f ms, later median %.0f ms\n", serverThread[0],
                medianOf(std::vector<double>(serverThread.begin() + 1, serverThread.end())));
    std::printf("client memory per row: %.0f bytes held by the data set, %.0f bytes in use after the open, "
                "%.0f bytes resident growth (first open)\n",
                perRowHeld, perRowInUse, perRowResident);
    peaks();
    std::printf("where the time of the open goes:\n");
    breakdown(file);

    // One row of the catalogue's Customers (26 columns) against GetVersion, each many times.
    {
        TMethodAdminClient admin(*channel);
        if (!admin.SetProviderSQLEncr(WireText::encodeLP(QStringLiteral("OneRow")),
                                      WireText::encodeUrlLP(QStringLiteral("Select * From Customers Where Item_id = 1")),
                                      QString())) {
            std::printf("the one-row provider was refused\n");
            return 1;
        }
        RemoteDataSetProvider oneRow(*channel, QStringLiteral("OneRow"));
        if (oneRow.getRecords(Params()).rowCount() != 1) {
            std::printf("the one-row provider did not give one row\n");
            return 1;
        }
        const QJsonObject noParams = dataset::paramsToJson(Params());
        // The three calls take turns, so that each meets the machine as the others do.
        std::vector<double> version, raw, fetch;
        QElapsedTimer clock;
        auto timed = [&clock](std::vector<double>& into, const std::function<void()>& call) {
            clock.start();
            call();
            into.push_back(double(clock.nsecsElapsed()) / 1000.0);
        };
        for (int i = 0; i < calls + calls / 10; ++i) {
            if (i == calls / 10) {
                version.clear();
                raw.clear();
                fetch.clear();
            }
            timed(version, [&] { admin.GetVersion(); });
            timed(raw, [&] {
                channel->call(QStringLiteral("AppServer.GetRecords"), {QStringLiteral("OneRow"), noParams},
                              RpcCodec::ResultForm::Text);
            });
            timed(fetch, [&] { oneRow.getRecords(Params()); });
        }
        auto stats = [](std::vector<double> us) {
            std::sort(us.begin(), us.end());
            auto at = [&us](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
            return BenchLoopback::Stats{at(0.5), at(0.9), at(0.99)};
        };
        std::printf("one-row round trips over TCP, %d calls each (taking turns), microseconds   median     p90     p99\n",
                    calls);
        auto show = [](const char* name, const BenchLoopback::Stats& st) {
            std::printf("  %-52s %7.1f %7.1f %7.1f\n", name, st.median, st.p90, st.p99);
        };
        const BenchLoopback::Stats v = stats(version), r = stats(raw), f = stats(fetch);
        show("GetVersion", v);
        show("GetRecords of one Customers row (reply as text)", r);
        show("GetRecords of one row read into a packet", f);
        std::printf("  GetRecords / GetVersion (medians): %.2fx as text, %.2fx into a packet (goal 2x)\n",
                    r.median / v.median, f.median / v.median);
    }

    // 1,000 inserts in one delta.
    ClientDataSet ins;
    OpenQuery(ins, QStringLiteral("Customers_New"), QStringLiteral("Select * From BenchCustomers Where Item_id < 0"));
    for (int i = 1; i <= 1000; ++i) {
        ins.append();
        ins.fieldByName(QStringLiteral("Item_id"))->setValue(rows + i);
        ins.fieldByName(QStringLiteral("Name_a"))->setValue(QStringLiteral("عميل جديد %1").arg(i));
        ins.fieldByName(QStringLiteral("Name_e"))->setValue(QStringLiteral("New customer %1").arg(i));
        ins.fieldByName(QStringLiteral("Phone"))->setValue(QStringLiteral("0500000000"));
        ins.fieldByName(QStringLiteral("Debits"))->setValue(QVariant::fromValue(Currency::fromRaw(i * 12345)));
        ins.post();
    }
    t.restart();
    const int errors = ins.applyUpdates(0);
    const double apply = ms(t);
    const int count = ServerDCount(QStringLiteral("BenchCustomers"), QStringLiteral("Item_id > %1").arg(rows));
    std::printf("apply 1,000 inserts in one delta                   %8.1f ms  (%d errors, %d rows written)\n", apply,
                errors, count);

    return 0;
}
