/*
 * Measures how a bench server on the loopback behaves under heavy or hostile load and prints the
 * figures. Every scenario starts a server of its own. Four of them time an ordinary session's
 * saves first in quiet and then while other threads load the server; the other two time new logins
 * beside idle connections and the return of many workstations after a restart. Load threads report
 * through atomics and mutex-guarded texts, and plain variables they write are read only after the
 * join. Nothing judges the figures: a failed seeding throws, and other failures are counted or
 * printed.
 */
#include "Attack_Bounds.h"

#include "Attack_Wire.h"

#include "RpcRecoveringChannel.h"
#include "SqliteConnection.h"
#include "WireText.h"

#include "../common/Bench_Server.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace AttackBounds {

using namespace AttackWire;
using Server = BenchLoopback::BenchServer;

namespace {

const QString Password = QStringLiteral("Bench-Pass-1");
const QString ClerkPassword = QStringLiteral("Clerk-Pass-1");

// Clerks "Clerk1" … "ClerkN": users without any administration right, in the
// administrators' group's place of a clerk's group, with a password of old
// (stored letter-paired; the first login stores its hash).
void addClerks(const QString& databaseFile, int count)
{
    // Writes straight into the database file, without a server call, so the rows take the form the
    // login expects: the group has User_id 60, and clerk i gets 60 + i with Parent_id 60. With a
    // count of 3 the clerks are 61 to 63. The names must stay "Clerk%1" from 1 up, because clerk()
    // builds the same names to log in.
    SqliteConnection db;
    db.open(databaseFile, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
    db.execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (60, 0, 'Clerks', 0)"));
    for (int i = 1; i <= count; ++i)
        db.execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (?, 60, ?, ?, 0)"),
                   {60 + i, QStringLiteral("Clerk%1").arg(i), WireText::encodeLP(ClerkPassword)});
}

Server::Options withClerks(int count, const QByteArray& ini = QByteArray())
{
    Server::Options o;
    o.ini = ini;
    // The count is captured by value because the options, and this function with them, outlive the
    // call. A capture by reference would read a parameter that is gone.
    o.prepare = [count](const QString& file) { addClerks(file, count); };
    return o;
}

// The number i runs from 1 to the count given to withClerks; a higher one names a user that
// addClerks never inserted.
std::unique_ptr<Client> clerk(const Server& server, int i, const QString& from = QString())
{
    return loggedIn(server.tcpPort, QStringLiteral("Clerk%1").arg(i), ClerkPassword, from);
}

void check(const QJsonObject& reply, const char* what)
{
    // toBool() without a default gives false for a missing result and for one that is not a
    // boolean, so only a plain true passes. The whole reply goes into the exception, which keeps
    // the server's own error text in view.
    if (!reply.value(QLatin1String("result")).toBool())
        throw std::runtime_error(std::string(what) + ": " + QJsonDocument(reply).toJson().toStdString());
}

// Samples a number (a file's size, a process's memory) every 20 ms on a thread
// of its own and keeps the highest.
class PeakWatch {
public:
    explicit PeakWatch(std::function<qint64()> sample) : m_sample(std::move(sample))
    {
        // Started in the constructor's body, when the flag, the peak and the sampler are all
        // initialised, since the thread uses them at once. It holds the object's address, so the
        // object must stay where it is; its atomics already rule out copying. The sampler runs on
        // this thread and must not refer to anything that dies before stop().
        m_thread = std::thread([this] {
            while (m_on) {
                const qint64 v = m_sample();
                qint64 seen = m_peak.load();
                // A failed exchange reloads the stored peak into seen, so the loop ends either
                // when v is stored or when the peak is already as high. With a peak of 100, a
                // sample of 80 changes nothing and one of 120 replaces it. A rise and fall between
                // two samples is not seen.
                while (v > seen && !m_peak.compare_exchange_weak(seen, v)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PeakWatch() { stop(); }
    qint64 stop()
    {
        // The exchange lets only the first call join; the destructor's call after an explicit
        // stop() finds the flag already false and does nothing. After the join no sample can come
        // in, so the returned peak is final. The call may take up to one sleep and one sample.
        if (m_on.exchange(false))
            m_thread.join();
        return m_peak;
    }
    qint64 peak() const { return m_peak; }

private:
    std::function<qint64()> m_sample;
    std::atomic<bool> m_on{true};
    std::atomic<qint64> m_peak{0};
    std::thread m_thread;
};

qint64 fileBytes(const QString& file)
{
    const QFileInfo info(file);
    // The log file may not exist, for example before the first write, and counts as 0 bytes then,
    // so a watch can start before it does.
    return info.exists() ? info.size() : 0;
}

double mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

void printSaves(const char* name, const std::vector<double>& ms, int failed = 0)
{
    // The text of the failures is a temporary that lives until the end of this full expression.
    // Taking its pointer out into a variable before the printf would leave it dangling.
    std::printf("  %-52s %6zu saves   p50 %9.2f ms   p99 %9.2f ms   slowest %9.2f ms%s\n", name, ms.size(), percentile(ms, 0.5),
                percentile(ms, 0.99), maximum(ms), failed ? qPrintable(QStringLiteral("   (%1 failed)").arg(failed)) : "");
}

// A lookup of a customer whose LIKE costs its text times its pattern (four
// million letters against a pattern of almost two thousand that never
// matches): it reads the database (so it holds a snapshot of it) until the
// call's deadline stops it.
QJsonObject runawayRead(qint64 id)
{
    // In SQLite || binds tighter than LIKE, so the pattern is put together first: a %, 1,996
    // letters a (998 zero bytes are 1,996 hex digits, each 0 replaced by a) and a b. The text is
    // 4,000,000 letters a. Without a b in it, every starting place is tried and fails at the end
    // of the pattern. The criteria names customer 1, which the caller has to seed.
    return lookup(id, QStringLiteral("Customers"), QStringLiteral("Name_a"),
                  QStringLiteral("Item_id = 1 AND replace(hex(zeroblob(2000000)), '0', 'a') LIKE '%' || "
                                 "replace(hex(zeroblob(998)), '0', 'a') || 'b'"));
}

// What a call that failed says: its error, or for a call that answered False
// (Exec keeps its text for ErrorMessage) that text; empty when it answered.
QString failureOf(Client& c, const QJsonObject& reply)
{
    // An empty reply, which is what a call without an answer gives, goes to errorOf together with
    // the replies that carry an error.
    if (reply.isEmpty() || reply.contains(QLatin1String("error")))
        return errorOf(reply);
    const QJsonValue result = reply.value(QLatin1String("result"));
    if (result.isObject()) {  // a batch
        const QJsonObject batch = result.toObject();
        // A batch reports the index of its failed step, so any number from 0 up is a failure and a
        // missing or negative one is success. The first step failing gives 0, which is why the
        // default is -1 and not 0.
        if (batch.value(QLatin1String("failed")).toInt(-1) < 0)
            return QString();
        const QString text = batch.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
        return text.isEmpty() ? QStringLiteral("False (the batch's step)") : text;
    }
    // The default of true makes a result that is not a boolean, such as a number or a string,
    // count as an answer; only a plain false goes on to ask for the text.
    if (result.toBool(true))
        return QString();
    // This has to go over the client that made the failed call, and before that client calls
    // anything else, because the text belongs to that session's last Exec. A text that comes back
    // empty becomes "False", so that the caller still sees a failure.
    const QString text = c.call(call(0, QStringLiteral("TMethodAdmin.ErrorMessage"), {})).value(QLatin1String("result")).toString();
    return text.isEmpty() ? QStringLiteral("False") : text;
}

} // namespace

void walUnderReaders(const QString& program, double seconds)
{
    std::printf("The log (WAL) under three overlapping 2 s reads and an administrator's saves ([Limits] ClientQuerySeconds=2)\n");
    Server server(program, Password, withClerks(3, "[Limits]\nClientQuerySeconds=2\n"));
    const QString wal = server.databaseFile() + QStringLiteral("-wal");
    auto admin = loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
    // 400 customers with remarks of 2,000 letters each (1,000 random bytes in hex). Numbering them
    // from 1 gives the reads their customer 1 and lets the saves split the rows into four equal
    // parts.
    check(admin->call(exec(2, QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Remarks) WITH RECURSIVE c(n) AS (SELECT 1 UNION "
                                             "ALL SELECT n + 1 FROM c WHERE n < 400) SELECT n, 'Customer ' || n, hex(randomblob(1000)) FROM c"))),
          "seeding the customers");
    // Each save rewrites a quarter of the customers (some 250 kB of pages).
    auto savesFor = [&](double s, int* failed) {
        // Saves run back to back until s seconds have passed; the time is looked at only between
        // saves, so a slow last one runs past the end. Failed saves are timed too and are counted
        // in failed besides.
        std::vector<double> ms;
        QElapsedTimer total;
        total.start();
        for (int k = 0; total.elapsed() < s * 1000; ++k) {
            QElapsedTimer t;
            t.start();
            const QJsonObject r = admin->call(
                exec(3, QStringLiteral("UPDATE Customers SET Remarks = hex(randomblob(1000)) WHERE Item_id % 4 = %1").arg(k % 4)));
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!r.value(QLatin1String("result")).toBool())
                ++*failed;
        }
        return ms;
    };
    {
        int failed = 0;
        // The block ends this watch before the readers start, so the quiet peak and the loaded one
        // come from separate watches.
        PeakWatch log([&] { return fileBytes(wal); });
        const std::vector<double> quiet = savesFor(std::min(seconds, 10.0), &failed);
        printSaves("saves without reads", quiet, failed);
        std::printf("  %-52s peak %8.1f MiB\n", "the log without reads", mib(log.stop()));
    }
    std::atomic<bool> reading{true};
    std::atomic<int> reads{0}, stopped{0}, otherErrors{0};
    std::atomic<qint64> slowestRead{0};
    std::mutex textMutex;
    QString otherText;
    std::vector<std::thread> readers;
    for (int i = 1; i <= 3; ++i) {
        readers.emplace_back([&, i] {
            auto c = clerk(server, i);
            // The starts are set apart by 0, 600 and 1,200 ms. With reads of about 2 s, a new
            // snapshot is taken before the oldest one ends, so there is hardly a moment without a
            // reader. SQLite cannot start the log over from its beginning while a reader still
            // needs what is in it; reads that began and ended together would leave gaps for that.
            std::this_thread::sleep_for(std::chrono::milliseconds(600 * (i - 1)));
            for (qint64 id = 10; reading; ++id) {
                QElapsedTimer t;
                t.start();
                const QString error = errorOf(c->call(runawayRead(id)));
                slowestRead = std::max(slowestRead.load(), t.elapsed());
                ++reads;
                // The limit is recognised by the word "stopped" in the error. Any other outcome,
                // an answer without an error included, is counted as other, and the last such text
                // is kept for the report.
                if (error.contains(QLatin1String("stopped")))
                    ++stopped;
                else {
                    ++otherErrors;
                    const std::lock_guard lock(textMutex);
                    otherText = error;
                }
            }
        });
    }
    // The last reader begins 1,200 ms after its login, so by now all three should be reading, and
    // the saves measured next meet the full overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int failed = 0;
    PeakWatch log([&] { return fileBytes(wal); });
    const std::vector<double> attacked = savesFor(seconds, &failed);
    const qint64 peak = log.stop();
    // The peak is taken before the readers are told to stop, so it covers only the time under
    // load. Each reader still finishes the read it is in, and the join waits for that.
    reading = false;
    for (auto& t : readers)
        t.join();
    printSaves("saves while three reads overlap", attacked, failed);
    std::printf("  %-52s peak %8.1f MiB over %.0f s\n", "the log while three reads overlap", mib(peak), seconds);
    std::printf("  %-52s %d reads, %d stopped at the limit, %d other (%s); slowest %lld ms\n", "the clerks' reads", reads.load(),
                stopped.load(), otherErrors.load(), qPrintable(otherText), static_cast<long long>(slowestRead.load()));
    // Gives the server time to work the log off without readers. What is printed is the file's
    // size: in SQLite a checkpoint alone lets the log be reused but does not shrink the file, only
    // truncating it does.
    QThread::msleep(6000);
    std::printf("  %-52s %8.1f MiB\n", "the log 6 s after the reads stopped", mib(fileBytes(wal)));
}

void slowWrites(const QString& program, double seconds)
{
    std::printf("Another session's saves while a clerk loops slow writes ([Limits] ClientQuerySeconds=2)\n");
    Server server(program, Password, withClerks(1, "[Limits]\nClientQuerySeconds=2\n"));
    auto admin = loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
    // Twenty customers whose remarks are 200,000 letters a: a LIKE of almost
    // two thousand a's and a b over them tries every place.
    check(admin->call(exec(2, QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Remarks) WITH RECURSIVE c(n) AS (SELECT 1 UNION "
                                             "ALL SELECT n + 1 FROM c WHERE n < 20) SELECT n, 'Customer ' || n, "
                                             "replace(hex(zeroblob(100000)), '0', 'a') FROM c"))),
          "seeding the customers");
    // After arg() the pattern is a %, 1,900 letters a, a b and a %. The first % stays because a
    // second % follows it and not a digit. With 200,000 letters in a row, that is some 380 million
    // comparisons for each customer and about 7.6 billion for the twenty. No row matches, so the
    // statement holds up others without changing anything.
    const QString slow = QStringLiteral("UPDATE Customers SET Phone = '1' WHERE Remarks LIKE '%%1b%'").arg(QString(1900, QLatin1Char('a')));
    std::vector<double> quiet = saves(*admin, std::min(seconds, 10.0));
    printSaves("saves without the clerk", quiet);

    std::atomic<bool> writing{true};
    std::atomic<int> calls{0}, stopped{0}, refused{0}, answered{0};
    std::atomic<qint64> slowest{0};
    std::mutex textMutex;
    QStringList texts;
    std::thread clerkThread([&] {
        auto c = clerk(server, 1);
        for (qint64 id = 10; writing; ++id) {
            QElapsedTimer t;
            t.start();
            // Alone, and as the step of a batch.
            QJsonObject r;
            // Even ids send the statement as a plain Exec and odd ones as the only step of a
            // batch, starting with the plain form at 10. The two forms answer a failure
            // differently, and failureOf reads both.
            if (id % 2 == 0) {
                r = c->call(exec(id, slow), 300000);
            } else {
                QJsonArray steps;
                steps.append(QJsonObject{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")},
                                         {QStringLiteral("args"), QJsonArray{WireText::encodeUrlLP(slow)}}});
                r = c->call(call(id, QStringLiteral("AppServer.RunAtomic"), QJsonArray{steps}), 300000);
            }
            slowest = std::max(slowest.load(), t.elapsed());
            ++calls;
            // Asked outside the timed part, since for a plain False it makes another call to the
            // server. The order of the cases matters: an empty text is an answer, "stopped" is the
            // time limit, and whatever is left counts as refused.
            const QString error = failureOf(*c, r);
            if (error.isEmpty())
                ++answered;
            else if (error.contains(QLatin1String("stopped")))
                ++stopped;
            else
                ++refused;
            const std::lock_guard lock(textMutex);
            // The cap of 200 bounds the list however long the loop runs; removeDuplicates() cuts
            // it down later, and at most four different texts are printed.
            if (!error.isEmpty() && texts.size() < 200)
                texts << error;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<double> attacked = saves(*admin, seconds);
    writing = false;
    clerkThread.join();
    printSaves("saves while the clerk loops slow writes", attacked);
    std::printf("  %-52s %d calls: %d stopped, %d refused or held back, %d answered; slowest %lld ms\n", "the clerk's writes",
                calls.load(), stopped.load(), refused.load(), answered.load(), static_cast<long long>(slowest.load()));
    texts.removeDuplicates();
    for (const QString& t : texts.mid(0, 4))
        std::printf("    \"%s\"\n", qPrintable(t.left(220)));
}

void runawayAndLargeRequests(const QString& program)
{
    std::printf("Another session's saves and GetVersion while a runaway write and eight 60 MB lookups run (default limits)\n");
    Server server(program, Password, withClerks(8));
    auto admin = loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
    check(admin->call(exec(2, QStringLiteral("INSERT INTO Customers (Item_id, Name_a) VALUES (3, 'Three')"))), "seeding a customer");
    // The recursion counts up to four billion for a single row, so the statement is one long step
    // that changes one customer. Customer 3 was inserted just before; without a matching row the
    // count would never be run.
    const QString runaway = QStringLiteral(
        "UPDATE Customers SET Remarks = (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 4000000000) "
        "SELECT count(*) FROM c) WHERE Item_id = 3");
    // A lookup whose criteria is some 60 MB on the wire (30 million characters, letter-paired).
    const QString bigCriteria = QStringLiteral("Item_id = 3 OR Name_a = '%1'").arg(QString(30'000'000, QLatin1Char('x')));

    // Saves and GetVersion of another session, one after the other, until told.
    struct Probe {
        std::vector<double> saves, versions;
        int failed = 0;
    };
    auto probe = [&](std::atomic<bool>& on) {
        Probe p;
        auto session = loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
        const QJsonObject version = call(1, QStringLiteral("TMethodAdmin.GetVersion"), {});
        while (on) {
            // One save and one GetVersion take turns in the same session, so a save that waits
            // also delays the next GetVersion. Comparing the two shows whether only writing is
            // held up or the server's answers as a whole.
            const std::vector<double> one = saves(*session, 0, 10, 1, &p.failed);
            p.saves.insert(p.saves.end(), one.begin(), one.end());
            QElapsedTimer t;
            t.start();
            // Compared with the exact version the server reports, so a new version of the server
            // needs this text changed, or every call counts as failed. An empty reply counts as
            // failed too, and its time is still recorded.
            if (session->call(version, 120000).value(QLatin1String("result")).toString() != QLatin1String("4.0.2"))
                ++p.failed;
            p.versions.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        return p;
    };
    auto print = [](const char* name, const Probe& p) {
        printSaves(qPrintable(QStringLiteral("%1: saves").arg(QLatin1String(name))), p.saves, p.failed);
        std::printf("  %-52s %6zu calls   p50 %9.2f ms   p99 %9.2f ms   slowest %9.2f ms\n",
                    qPrintable(QStringLiteral("%1: GetVersion").arg(QLatin1String(name))), p.versions.size(),
                    percentile(p.versions, 0.5), percentile(p.versions, 0.99), maximum(p.versions));
    };
    {
        std::atomic<bool> on{true};
        std::thread stop([&] {
            std::this_thread::sleep_for(std::chrono::seconds(8));
            on = false;
        });
        const Probe quiet = probe(on);
        stop.join();
        print("without the attack", quiet);
    }

    std::atomic<bool> on{true};
    Probe attacked;
    // Started before the load and stopped after the clerks and the writer have been joined, so the
    // probe spans the whole of it. attacked is a plain variable written by this thread and may be
    // read only after prober.join().
    std::thread prober([&] { attacked = probe(on); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The administrator's runaway write, answered or not.
    qint64 runawayMs = -1;
    QString runawayText;
    std::thread writer([&] {
        auto c = loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
        QElapsedTimer t;
        t.start();
        const QJsonObject r = c->call(exec(5, runaway), 120000);
        runawayMs = t.elapsed();
        runawayText = failureOf(*c, r);
    });
    // Eight clerks' 60 MB lookups at once.
    std::atomic<int> answered{0};
    std::atomic<qint64> slowestLookup{0};
    QString lookupText;
    std::mutex textMutex;
    std::vector<std::thread> clerks;
    // Built once, before the clerks start, and shared read-only by all eight. This keeps the
    // pairing of 30 million characters into 60 million bytes out of their times, and lets the
    // requests leave closer together.
    const QByteArray bigFrame = frameOf(lookup(3, QStringLiteral("Customers"), QStringLiteral("Name_a"), bigCriteria));
    for (int i = 1; i <= 8; ++i) {
        clerks.emplace_back([&, i] {
            auto c = clerk(server, i);
            QElapsedTimer t;
            t.start();
            c->sendAll(bigFrame, 300000);
            const QJsonObject r = c->reply(300000);
            slowestLookup = std::max(slowestLookup.load(), t.elapsed());
            // A reply with an error also counts as answered; what is missing from eight is the
            // requests that got nothing at all. The text kept for the report is that of whichever
            // clerk finishes first.
            if (!r.isEmpty())
                ++answered;
            const std::lock_guard lock(textMutex);
            if (lookupText.isEmpty())
                lookupText = r.isEmpty() ? QStringLiteral("(no answer)") : r.contains(QLatin1String("error")) ? errorOf(r) : QStringLiteral("answered");
        });
    }
    for (auto& t : clerks)
        t.join();
    writer.join();
    on = false;
    prober.join();
    print("while the runaway write and the lookups run", attacked);
    std::printf("  %-52s answered after %lld ms: \"%s\"\n", "the runaway write", static_cast<long long>(runawayMs),
                qPrintable(runawayText.left(200)));
    std::printf("  %-52s %d of 8 answered, slowest %lld ms (%s), frames of %.1f MB\n", "the 60 MB lookups", answered.load(),
                static_cast<long long>(slowestLookup.load()), qPrintable(lookupText.left(120)), double(bigFrame.size()) / 1e6);

    // The runaway again, its connection closed right after sending: how long
    // until another session's save goes through.
    {
        auto c = loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
        c->send(exec(6, runaway));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c->close();
        // The clock starts at the close, so the 300 ms in which the statement gets going are not
        // in the figure. The save goes over admin, a session logged in long before, so no login is
        // in it either.
        QElapsedTimer t;
        t.start();
        int failed = 0;
        const std::vector<double> one = saves(*admin, 0, 0, 1, &failed);
        std::printf("  %-52s a save went through %lld ms after the close%s\n", "the runaway, its connection closed at once",
                    static_cast<long long>(t.elapsed()), failed ? " (it failed)" : "");
    }
}

void memoryBursts(const QString& program)
{
    std::printf("The server's memory under eight 60 MB lists and eight 60 MB requests at once\n");
    Server server(program, Password, withClerks(8));
    auto admin = loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
    // 28,000 customers of 2,000 letters each: a list of some 57 MB of JSON.
    check(admin->call(exec(2, QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Remarks) WITH RECURSIVE c(n) AS (SELECT 1 UNION "
                                             "ALL SELECT n + 1 FROM c WHERE n < 28000) SELECT n, 'C' || n, hex(randomblob(1000)) FROM c"))),
          "seeding the customers");
    // Lets the work left over from the seeding settle, so that the resting figure does not include
    // it.
    QThread::msleep(1000);
    const qint64 rest = server.rssKiB();
    const std::vector<double> quiet = saves(*admin, 5);
    std::printf("  %-52s %8lld KiB\n", "the server at rest", static_cast<long long>(rest));
    printSaves("saves at rest", quiet);

    // Runs one load on the calling thread while one thread samples the server's memory and another
    // saves in a loop. The time is taken as soon as the load returns, before the saver is joined,
    // and the memory is read again three seconds after the watch has ended. during and failed
    // belong to the saver until its join.
    auto burst = [&](const char* name, const std::function<void()>& attack) {
        PeakWatch memory([&] { return server.rssKiB(); });
        std::atomic<bool> attacking{true};
        std::vector<double> during;
        int failed = 0;
        std::thread saver([&] {
            auto session = loggedIn(server.tcpPort, QStringLiteral("Admin"), Password);
            while (attacking) {
                const std::vector<double> one = saves(*session, 0, 20, 1, &failed);
                during.insert(during.end(), one.begin(), one.end());
            }
        });
        QElapsedTimer t;
        t.start();
        attack();
        const qint64 took = t.elapsed();
        attacking = false;
        saver.join();
        const qint64 peak = memory.stop();
        QThread::msleep(3000);
        const qint64 settled = server.rssKiB();
        std::printf("  %-52s peak %8lld KiB   3 s after %8lld KiB   (%lld ms)\n", name, static_cast<long long>(peak),
                    static_cast<long long>(settled), static_cast<long long>(took));
        printSaves("  another session's saves meanwhile", during, failed);
    };

    burst("eight clerks open a 60 MB list at once", [&] {
        std::atomic<int> ready{0};
        std::atomic<int> got{0}, refused{0};
        std::mutex textMutex;
        QString text;
        std::vector<std::thread> clerks;
        for (int i = 1; i <= 8; ++i) {
            clerks.emplace_back([&, i] {
                auto c = clerk(server, i);
                check(c->call(call(2, QStringLiteral("TMethodAdmin.SetProviderSQLEncr"),
                                   {WireText::encodeLP(QStringLiteral("Big")),
                                    WireText::encodeUrlLP(QStringLiteral("Select Item_id, Remarks From Customers")),
                                    WireText::encodeUrlLP(QString())})),
                      "the list's text");
                ++ready;
                // A barrier: each clerk first registers its statement, and none asks for the list
                // until all eight are ready, so the eight lists are built together. The 8 has to
                // equal the number of threads, or the wait never ends.
                while (ready < 8)
                    std::this_thread::yield();
                // The name "Big" ties this to the statement registered above by the same client;
                // it goes letter-paired there and plain here.
                c->send(call(3, QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Big")}));
                const QJsonObject r = c->reply(300000);
                if (r.contains(QLatin1String("error"))) {
                    ++refused;
                    const std::lock_guard lock(textMutex);
                    text = errorOf(r);
                } else if (!r.isEmpty()) {
                    // An empty reply is neither received nor refused, so the two counts can add up
                    // to less than eight.
                    ++got;
                }
            });
        }
        for (auto& t : clerks)
            t.join();
        std::printf("  %-52s %d lists received, %d refused%s\n", "", got.load(), refused.load(),
                    text.isEmpty() ? "" : qPrintable(QStringLiteral(" (\"%1\")").arg(text.left(160))));
    });

    burst("one clerk sends eight 60 MB requests at once", [&] {
        auto c = clerk(server, 1);
        // An Exec of 29 million characters: some 58 MB on the wire, letter-paired.
        const QString sql = QStringLiteral("UPDATE Settings SET Setting_value = '%1' WHERE Setting_id = 1").arg(QString(29'000'000, QLatin1Char('x')));
        const QByteArray frame = frameOf(exec(5, sql));
        // The eight frames are joined into one buffer of some 464 MB and sent in one go, so later
        // requests are on their way before the first is answered. They all carry the id 5, so the
        // replies are counted and not matched.
        QByteArray all;
        for (int i = 0; i < 8; ++i)
            all += frame;
        c->sendAll(all, 300000);
        int answered = 0;
        QString text;
        for (int i = 0; i < 8; ++i) {
            const QJsonObject r = c->reply(300000);
            // The first missing reply ends the count; waiting on for the others could take another
            // five minutes each.
            if (r.isEmpty())
                break;
            ++answered;
            text = errorOf(r);
        }
        std::printf("  %-52s %d of 8 answered (%s), frames of %.1f MB\n", "", answered, qPrintable(text.left(160)),
                    double(frame.size()) / 1e6);
    });
}

namespace {

// A plain socket from `from` (127.0.0.x) connected to the port, or -1.
int rawConnect(const QString& from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.toLatin1().constData(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server still holds the connection (a read finds no end).
bool stillOpen(int fd)
{
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    // Without waiting, an open and silent connection gives EAGAIN. A return of 0 is the server's
    // orderly close, and any other error is a broken connection. A received byte would be consumed
    // and counted as not open; these connections send nothing, so none is expected.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Milliseconds until a new workstation from `from` is logged in (connect,
// GetVersion, Login_User), or -1 when it was not within 10 s.
qint64 newLoginMs(quint16 port, const QString& from)
{
    QElapsedTimer t;
    t.start();
    // The 10 s is given to the connecting and to each of the two calls separately. A fresh client
    // is used every time, so the figure includes the server's work of accepting the connection.
    Client c(port, from, 10000);
    if (!c.connected())
        return -1;
    if (c.call(call(1, QStringLiteral("TMethodAdmin.GetVersion"), {}), 10000).isEmpty())
        return -1;
    if (!c.call(login(2, Password), 10000).value(QLatin1String("result")).toBool())
        return -1;
    return t.elapsed();
}

} // namespace

void idleConnections(const QString& program, int count)
{
    std::printf("A new login while %d connections from ten addresses send nothing (plain TCP, as with TLS=0)\n", count);
    Server server(program, Password);
    std::vector<qint64> quiet;
    for (int i = 0; i < 5; ++i)
        quiet.push_back(newLoginMs(server.tcpPort, QStringLiteral("127.0.0.2")));
    // A failed login is -1 and sorts to the front, so the median shows it only when three or more
    // of the five failed: -1, -1, 40, 42, 50 gives 40.
    std::sort(quiet.begin(), quiet.end());
    std::printf("  %-52s %6lld ms (median of 5)\n", "a new login without them", static_cast<long long>(quiet[2]));

    std::vector<int> idle;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = rawConnect(QStringLiteral("127.0.0.%1").arg(11 + i % 10), server.tcpPort);
        if (fd < 0)
            ++failed;
        else
            idle.push_back(fd);
    }
    QThread::msleep(1000);
    auto open = [&] {
        int n = 0;
        for (const int fd : idle)
            n += stillOpen(fd) ? 1 : 0;
        return n;
    };
    std::printf("  %-52s %d connected (%d not), %d still open after 1 s\n", "the idle connections", int(idle.size()), failed, open());
    std::vector<qint64> during;
    for (int i = 0; i < 5; ++i)
        during.push_back(newLoginMs(server.tcpPort, QStringLiteral("127.0.0.%1").arg(3 + i)));
    std::sort(during.begin(), during.end());
    std::printf("  %-52s %6lld ms (median of 5; slowest %lld ms; -1: refused)\n", "a new login from another address meanwhile",
                static_cast<long long>(during[2]), static_cast<long long>(during.back()));
    const qint64 sameAddress = newLoginMs(server.tcpPort, QStringLiteral("127.0.0.11"));
    std::printf("  %-52s %6lld ms\n", "a new login from an attacker's address meanwhile", static_cast<long long>(sameAddress));
    QThread::msleep(30000);
    std::printf("  %-52s %d of %d\n", "the idle connections still open after 31 s", open(), int(idle.size()));
    for (const int fd : idle)
        ::close(fd);
}

namespace {

// One workstation of the restart: logged in, then, once the server closed
// its connection, trying again on the workstation's own schedule until it is
// logged in again.
struct Workstation {
    QString from;
    std::unique_ptr<Client> link;
    int attempts = 0;
    int gaveUpAfterLogin = 0;  // attempts abandoned while the login was on its way
    // Milliseconds on the round's clock at which the login succeeded; -1 stands for a workstation
    // that never came back.
    qint64 backAtMs = -1;
};

} // namespace

void restartStorm(const QString& program, int count)
{
    std::printf("%d workstations from eight addresses come back after a restart of the server\n", count);
    Server server(program, Password);
    // Both rounds use the same server one after the other, and each logs in its own workstations
    // first. A patient round lets every attempt wait up to ten minutes, which shows what the
    // server needs when nobody gives up; the other uses the real client's limits.
    auto round = [&](const char* name, bool patient) {
        // Sized once and never grown, because the threads hold references to its elements.
        std::vector<Workstation> all(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            all[size_t(i)].from = QStringLiteral("127.0.2.%1").arg(1 + i % 8);
            all[size_t(i)].link = loggedIn(server.tcpPort, QStringLiteral("Admin"), Password, all[size_t(i)].from);
        }
        QElapsedTimer clock;
        std::atomic<bool> started{false};
        std::atomic<int> ended{0};
        std::vector<std::thread> threads;
        for (Workstation& w : all) {
            threads.emplace_back([&] {
                // Counts the thread as ended on each way out, whether logged in or out of time.
                // The main loop waits for this count, so a path that skipped it would keep that
                // loop running for good.
                struct End {
                    std::atomic<int>& ended;
                    ~End() { ++ended; }
                } end{ended};
                // The server closing the connection is seen as it happens.
                while (w.link->connected())
                    w.link->reply(50);
                // Nobody may read the clock before it is started; the main thread starts it first
                // and sets this flag after.
                while (!started)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // Each failed connection or login raises failedAttempts, which sets both the next
                // delay and, in the impatient round, the next limit. The random number spreads the
                // workstations' delays so that they do not all try at the same moment.
                for (int failedAttempts = 0;; ++failedAttempts) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(
                        RpcRecoveringChannel::attemptDelayMs(failedAttempts, QRandomGenerator::global()->generateDouble())));
                    if (clock.elapsed() > 600000)
                        return;
                    ++w.attempts;
                    // The workstation's limit for a reconnection's connect and login
                    // (3 s, longer after failed attempts).
                    const int limitMs = patient ? 600000 : RpcRecoveringChannel::attemptLimitMs(failedAttempts, 3000);
                    QElapsedTimer attempt;
                    attempt.start();
                    Client c(server.tcpPort, w.from, limitMs);
                    if (!c.connected())
                        continue;
                    c.send(login(1, Password));
                    // Connecting and logging in share one limit: if the connection took 800 of
                    // 3,000 ms, the reply has 2,200 ms left. The lower bound of 1 keeps a used-up
                    // limit from turning into zero or a negative wait.
                    const QJsonObject r = c.reply(int(std::max<qint64>(1, limitMs - attempt.elapsed())));
                    if (r.value(QLatin1String("result")).toBool()) {
                        w.backAtMs = clock.elapsed();
                        return;
                    }
                    // Only an attempt without any reply counts as given up; a login that was
                    // answered with an error is tried again without being counted here.
                    if (r.isEmpty())
                        ++w.gaveUpAfterLogin;
                }
            });
        }
        // The threads leave their first loop only when this closes their connections. The length
        // of the log is taken after it, so that the lines of the logins above and of an earlier
        // round are left out of the count.
        server.stop();
        const qsizetype saidBefore = server.said().size();
        clock.start();
        // Set before the server is started again, so the first attempts can find nobody listening,
        // as after a real restart, and the times include the server's own start.
        started = true;
        server.start();
        const qint64 listening = clock.elapsed();
        // The server's log is read as it writes it: a full pipe would stop
        // every thread of the server that logs (each login does).
        while (ended < count) {
            server.said();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (auto& t : threads)
            t.join();
        // A login found ended as it was taken, or after its account was read.
        const QByteArray said = server.said().mid(saidBefore);
        int notChecked = int(said.count("went away before its login was checked"));
        for (const QByteArray& line : said.split('\n'))
            notChecked += line.contains("TUserSecurity.Login_User from ") && line.contains("The session has ended") ? 1 : 0;
        qint64 last = 0;
        int back = 0, attempts = 0, abandoned = 0;
        for (const Workstation& w : all) {
            back += w.backAtMs >= 0 ? 1 : 0;
            // A workstation that never came back has -1 and cannot raise the maximum. If none did,
            // last stays 0 and times stays empty.
            last = std::max(last, w.backAtMs);
            attempts += w.attempts;
            abandoned += w.gaveUpAfterLogin;
        }
        std::vector<double> times;
        for (const Workstation& w : all)
            if (w.backAtMs >= 0)
                times.push_back(double(w.backAtMs));
        std::printf("  %-44s %d of %d back; the last after %.1f s, half after %.1f s (the server listened after %.1f s); "
                    "%d attempts, %d given up with the login sent, %d of those not checked by the server\n",
                    name, back, count, double(last) / 1000.0, percentile(times, 0.5) / 1000.0, double(listening) / 1000.0,
                    attempts, abandoned, notChecked);
    };
    round("workstations that wait as long as it takes", true);
    round("workstations as they are (3 s per attempt)", false);
}

} // namespace AttackBounds
