// Loads a 100,000-row customer list the way a list window receives it (packet text → parsed
// packet → open data set), walks it, reads it through the item model, and reports the time of
// each step and the memory per row. Run by hand: build/bench/dataset/dataset_bench [rows]
// [--parse-only N | --stream N]

#include "ClientDataSet.h"
#include "DataPacket.h"
#include "DataSetModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace dataset_bench {

// Takes the second number of statm, the resident pages, and turns it into KiB through the page
// size: with 4096-byte pages, 2500 pages give 10000. Returns 0 when the file cannot be opened or
// has fewer than two numbers.
long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The order of this list is a contract. makePacket adds its values by position, one for each of
// the 26 fields, and main reads model columns 1 and 19, which are Name_a and Debits when counted
// from 0. A field added, removed or moved here needs the same change in both places.
QList<FieldDef> customerFields()
{
    // The key flag sets required as well, so Item_id is the one field marked both ways; size stays
    // 0 for the types that are given none.
    auto def = [](const char* name, DataType type, int size = 0, bool key = false) {
        FieldDef d;
        d.name = QString::fromLatin1(name);
        d.type = type;
        d.size = size;
        d.key = key;
        d.required = key;
        d.origin = QStringLiteral("Customers.") + d.name;
        return d;
    };
    return {def("Item_id", DataType::Integer, 0, true), def("Name_a", DataType::String, 50),
            def("Name_e", DataType::String, 50),        def("National_id", DataType::SmallInt),
            def("Birth_Date", DataType::Integer),        def("ID_type", DataType::SmallInt),
            def("ID_number", DataType::String, 30),      def("ID_serial", DataType::String, 30),
            def("ID_date", DataType::Integer),           def("ID_Exp_Date", DataType::Integer),
            def("ID_source", DataType::String, 30),      def("Sponsor_id", DataType::SmallInt),
            def("Job_id", DataType::SmallInt),           def("Address", DataType::Memo),
            def("Phone", DataType::String, 15),          def("Mobile", DataType::String, 15),
            def("License_id", DataType::String, 30),     def("License_date", DataType::Integer),
            def("License_Exp_Date", DataType::Integer),  def("Debits", DataType::Currency),
            def("Credits", DataType::Currency),          def("Debits_max", DataType::Currency),
            def("Is_active", DataType::Boolean),         def("Remarks", DataType::Memo),
            def("Licensesource_id", DataType::SmallInt), def("User_id", DataType::SmallInt)};
}

// The packet's text, whole; with `pieces`, also cut every 1,000 rows as a
// server sends a large list in parts (the return value is then the last part).
QByteArray makePacket(int rows, QList<QByteArray>* pieces = nullptr)
{
    // The values below follow the order of customerFields, with a null where a field is left
    // empty, so that a row has the same number of values as the field list.
    PacketWriter w(QStringLiteral("Customers"), customerFields());
    const QString arabic = QStringLiteral("عبد الرحمن بن محمد");
    for (int i = 1; i <= rows; ++i) {
        w.beginRow();
        w.addInteger(i);
        w.addString(arabic + QString::number(i));
        w.addString(QStringLiteral("Abdulrahman Mohammed %1").arg(i));
        w.addInteger(i % 40);
        // The remainder keeps the last two digits between 01 and 28, so the number still reads as
        // a day: row 27 gives 19800128 and row 28 is back at 19800101.
        w.addInteger(19800101 + i % 28);
        w.addInteger(1);
        w.addString(QString::number(1000000000LL + i));
        w.addNull();
        w.addInteger(20200101);
        w.addInteger(20300101);
        w.addString(QStringLiteral("الرياض"));
        w.addInteger(i % 100);
        w.addInteger(i % 12);
        w.addString(QStringLiteral("حي النزهة، شارع %1").arg(i));
        w.addString(QStringLiteral("0114567890"));
        w.addNull();
        w.addString(QString::number(2000000000LL + i));
        w.addInteger(20190101);
        w.addInteger(20290101);
        // The cast makes the product 64 bits wide: from row 173,956 on, i * 12345 no longer fits
        // in an int.
        w.addCurrency(Currency::fromRaw(qint64(i) * 12345));
        w.addCurrency(Currency::fromRaw(qint64(i) * 2500));
        w.addCurrency(Currency(0));
        w.addBoolean(true);
        w.addNull();
        w.addInteger(1);
        w.addInteger(1);
        w.endRow();
        // With 2,500 rows there are cuts after rows 1000 and 2000, and the remaining 500 rows go
        // out with the text of finish below.
        if (pieces && i % 1000 == 0)
            pieces->append(w.takeText());
    }
    // The pieces make up the packet only together and in this order. When the rows are a multiple
    // of 1,000, the last piece has no rows left to carry.
    if (pieces) {
        pieces->append(w.finish());
        return pieces->last();
    }
    return w.finish();
}

// The processor time of this thread and the minor page faults of the process so far.
struct Usage {
    double cpuMs = 0;
    long faults = 0;
    // A snapshot of running totals, so a cost is the difference of two of them. Work done on
    // another thread would show in the faults but not in cpuMs.
    static Usage now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        return {double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6, ru.ru_minflt};
    }
};

// Reads and restarts in one go, so successive calls time adjoining steps. Whatever runs between
// two calls, printing included, counts towards the second one unless the caller restarts the timer
// first.
double ms(QElapsedTimer& t)
{
    const double v = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return v;
}

} // namespace dataset_bench

// Chooses one of three runs: --stream is looked at first and wins over --parse-only, and without
// either the full series of steps is timed on a single data set. The later steps depend on the
// earlier ones, since the walk, the model, the sum, the search and the index all use the same ds.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using namespace dataset_bench;
    // dataset_bench [rows] [--parse-only N]: the second form parses N times (for profiling).
    const int rows = argc > 1 && argv[1][0] != '-' ? QByteArray(argv[1]).toInt() : 100000;
    int parseOnly = 0;
    // The bound leaves room for the value after the option, so an option given last, without its
    // number, is ignored. A value that is no number becomes 0, which leaves the mode off.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--parse-only") {
            parseOnly = QByteArray(argv[i + 1]).toInt();
        }
    }
    QElapsedTimer t;
    // dataset_bench [rows] --stream N: the packet read N times as it arrives, in
    // parts of 1,000 rows, the way a list window's first open reads it; the
    // first read is the process's first, on fresh memory.
    int streams = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--stream")
            streams = QByteArray(argv[i + 1]).toInt();
    }
    if (streams > 0) {
        QList<QByteArray> pieces;
        // The return value is just the last part, so it is dropped; the reads below need the whole
        // list of pieces.
        makePacket(rows, &pieces);
        for (int i = 0; i < streams; ++i) {
            // The snapshots lie outside the wall clock: this one is taken before the restart, and
            // the other after the wall time has been read.
            const Usage before = Usage::now();
            t.restart();
            PacketStreamReader reader;
            for (const QByteArray& piece : std::as_const(pieces))
                reader.add(piece);
            // Reader and data set are new in each pass and are destroyed after the figures are
            // taken, so freeing them is not in the measured time.
            ClientDataSet ds;
            ds.loadPacket(reader.finish());
            const double wall = ms(t);
            const Usage after = Usage::now();
            std::printf("read as it arrives %8.1f ms, processor %8.1f ms, %7ld page faults (%d rows%s)\n", wall,
                        after.cpuMs - before.cpuMs, after.faults - before.faults, ds.recordCount(),
                        i == 0 ? ", the first in the process" : "");
        }
        return 0;
    }
    t.start();
    const QByteArray text = makePacket(rows);
    if (parseOnly > 0) {
        // Drops the time spent making the packet, which would otherwise count as part of the first
        // parse.
        ms(t);
        // The timer restarts while the line is being printed, so from the second parse on the
        // figure also holds the printing and the freeing of the packet before it.
        for (int i = 0; i < parseOnly; ++i) {
            const DataPacket p = DataPacket::fromJson(text);
            std::printf("parse %8.1f ms (%d rows)\n", ms(t), p.rowCount());
        }
        return 0;
    }
    std::printf("write packet (PacketWriter)   %8.1f ms  %.1f MB, %d rows x %lld fields\n", ms(t),
                double(text.size()) / 1e6, rows, qlonglong(customerFields().size()));

    // Measured once the packet text exists, so that the growth up to the second reading comes from
    // parsing and opening, not from the text.
    const long before = residentKiB();
    t.restart();
    DataPacket packet = DataPacket::fromJson(text);
    const double parse = ms(t);
    ClientDataSet ds;
    // The rows are handed over by the move; packet must not be read after this.
    ds.loadPacket(std::move(packet));
    const double build = ms(t);
    const long after = residentKiB();
    std::printf("parse packet                  %8.1f ms\n", parse);
    std::printf("open data set on it           %8.1f ms\n", build);
    std::printf("parse + open                  %8.1f ms\n", parse + build);
    // The first figure is the data set's own count, the second the growth of the whole process,
    // which can include memory freed after the parse but kept by the allocator. A growth of 50,000
    // KiB over 100,000 rows comes to 512 bytes per row.
    std::printf("memory per row: %.0f bytes held by the rows, %.0f bytes resident growth (packet text %.0f bytes/row)\n",
                double(ds.rowMemoryUsage()) / rows, double(after - before) * 1024.0 / rows, double(text.size()) / rows);

    // Looked up once, before the clock starts, so that the walk times reading values and not
    // finding fields by name.
    Field* id = ds.fieldByName(QStringLiteral("Item_id"));
    Field* name = ds.fieldByName(QStringLiteral("Name_a"));
    Field* debits = ds.fieldByName(QStringLiteral("Debits"));
    // The totals give the reads a visible result to check: ids 1 to 100,000 add up to
    // 5,000,050,000, which needs 64 bits.
    qint64 idSum = 0;
    qsizetype chars = 0;
    Currency money;
    t.restart();
    ds.first();
    while (!ds.eof()) {
        idSum += id->asInteger();
        chars += name->asString().size();
        money += debits->asCurrency();
        ds.next();
    }
    std::printf("walk first..eof, 3 fields     %8.1f ms  (sum %lld, %lld chars, %s)\n", ms(t), idSum,
                qlonglong(chars), qPrintable(money.toString()));

    DataSetModel model(&ds);
    t.restart();
    qsizetype shown = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        shown += model.data(model.index(r, 1)).toString().size();
        shown += model.data(model.index(r, 19)).toString().size();
    }
    const double modelAll = ms(t);
    std::printf("model: every row, 2 columns   %8.1f ms  (%.2f us per row)\n", modelAll, modelAll * 1000.0 / rows);
    t.restart();
    // Reads the last 40 rows from the end upwards, 99,999 down to 99,960 in a list of 100,000, so
    // it counts on a list of at least 40 rows.
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < model.columnCount(); ++c) {
            shown += model.data(model.index(rows - 1 - r, c)).toString().size();
        }
    }
    std::printf("model: one screen (40 rows)   %8.3f ms\n", ms(t));

    t.restart();
    const QVariant total = ds.aggregate(QStringLiteral("Debits"), ClientDataSet::Aggregate::Sum);
    std::printf("aggregate sum of Debits       %8.1f ms  (%s)\n", ms(t), qPrintable(total.value<Currency>().toString()));
    t.restart();
    // Ids run from 1 to rows, so the value rows is the id of the last row.
    ds.locate(QStringLiteral("Item_id"), rows);
    std::printf("locate last Item_id           %8.1f ms\n", ms(t));
    t.restart();
    // In plain text order the name ending in 10 comes before the one ending in 2, so the rows are
    // not already in the order asked for.
    ds.setIndexFieldNames(QStringLiteral("Name_e"));
    std::printf("index by Name_e               %8.1f ms\n", ms(t));
    (void)shown;

    t.restart();
    const QJsonDocument reference = QJsonDocument::fromJson(text);
    std::printf("reference: QJsonDocument::fromJson of the same text %8.1f ms\n", ms(t));
    // The parsed reference doubles as a check: the exit code is 1 when the packet text is not a
    // JSON object.
    return reference.isObject() ? 0 : 1;
}
