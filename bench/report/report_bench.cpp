// Benchmark of the report engine, run by hand:
//
//   report_bench [--rows N] [--runs N] [--english] [--keep FILE.pdf]
//   report_bench --pairs N [--rows N] [--english] [--other BUILD]
//   report_bench --first-only FILE.pdf | --save-texts FILE [--rows N] [--english]
//
// A plain tabular report as most master lists and money reports are: a title, a
// table of six columns (two Arabic, one date, two amounts summed) grouped by user with
// group and report totals, and "Page N of M" at the foot of every page, so the layout
// runs twice. Each run times the layout (prepare) and the PDF export separately; the
// first run in the process pays for loading fonts and filling the text caches, and is the
// one a user waits for; the later ones show the steady state. --english lays the same
// report out left to right.
//
// The reference, timed in the same run: a plain QPdfWriter program writing the same
// strings at the same places in the same fonts (QPainter::drawText, no layout of its own),
// from the prepared pages. The goal is the report's prepare and export within 1.1 times it.
// Each run times it in this process (its caches warm from the report's run); the first
// run is also set against the plain program's own first run: this program started again
// with --plain-from, drawing the strings of the first run's pages read from a file, so
// that it too pays for loading its fonts.
//
// The report goes to PDF as a user's export does: each page written as the layout
// finishes it (exportPdf(report, path)), with prepare and PDF timed as one; --whole
// prepares the whole document first and then writes it, each timed on its own. The
// reference draws the pages prepared after the timed run, untimed. The process's peak
// memory is printed after the first run, before anything else is prepared.
//
// The memory's reference is a lean plain program (--plain-from FILE --lean --rows N): the
// same rows held as plain values (numbers and strings), as a program of its own holds what
// it prints, and the first run's texts drawn with QPdfWriter page by page as they are read
// from the file, none kept. Each pair below runs it too, and prints the report's peak memory
// (the whole process) against it; the goal is 1.3 times it at any length.
//
// --pairs N measures the first run only, the one a user waits for, as two programs of
// their own started in turn N times each (report, plain, report, plain, ...): the report's
// export of a freshly started process, and the plain program drawing the first run's
// texts in another. Each times its own part only (not the start of the process, the data
// or the template), as processor time (user + system, all threads) and wall time. Printed:
// each pair's figures and ratios, then the medians and ranges, the load average before
// and after, and the report's peak memory (median). --other names another build of this
// bench (the one before a change): its report's first run joins each turn, and the ratio
// of the two builds is printed beside. On a loaded machine processor time
// too stretches with the neighbours' use of caches and cores (ratios of single pairs
// swing by half): give many pairs. The work itself, free of load, is counted by running
// each side once under callgrind with only the timed part collected:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='report::exportPdf(report::Report const&, QString const&)'
//     report_bench --first-only out.pdf
//   report_bench --save-texts texts.bin
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='ReportBench::plainPdf*'
//     report_bench --plain-from texts.bin --keep plain.pdf

#include "Report.h"
#include "ReportOutput.h"
#include "ReportText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include <sys/resource.h>
#include <vector>

namespace ReportBench {

const char* const kTemplate = R"T(norvanta-report 1
page A4 portrait margins=10
language ar
title height=14
  text 0,0,190,8 "تقرير الحركات المالية" size=14 bold align=center
  text 0,8,190,6 "[FirmName]" align=center
table db height=6 size=9
  group "[db.User_name]" label="المستخدم: [db.User_name]"
  column Voucher_id width=18 title="رقم|No." align=center
  column "[IntDate(db.Voucher_date)]" width=24 title="التاريخ|Date" align=center
  column CustomerNameA width=56 title="العميل|Customer"
  column Remarks width=40 title="البيان|Remarks"
  column Debits width=26 title="مدين|Debits" align=end format=money sum
  column Credits width=26 title="دائن|Credits" align=end format=money sum
pagefooter height=8
  text 0,1,190,6 "صفحة [Page] من [TotalPages]" align=center size=9
)T";

// A row of the report's data as a plain program holds it.
struct PlainRow {
    qint64 id = 0;
    qint64 date = 0;
    QString customer;
    QString remarks;
    qint64 debits = 0;    // raw money, 1/10000
    qint64 credits = 0;
    QString user;
};

PlainRow plainRow(int i, int rows)
{
    static const char* const customers[] = {"شركة الخليج للأغذية", "مؤسسة النور للتبريد", "محمد عبد الله السالم",
                                            "Gulf Foods Co.", "شركة الواحة (Oasis)", "عبد الرحمن بن خالد"};
    static const char* const users[] = {"أحمد", "بدر", "سالم", "Admin"};
    const int user = int(qint64(i) * 4 / rows);   // ordered by user, as the report's query orders it
    return {qint64(1000 + i), qint64(20240101 + (i % 28) + 100 * ((i / 28) % 12)),
            QString::fromUtf8(customers[i % 6]) + QStringLiteral(" %1").arg(i % 97), QStringLiteral("سند قبض %1").arg(i),
            qint64(i % 7) * 125000, qint64(i) * 10025 + 5000, QString::fromUtf8(users[user])};
}

std::unique_ptr<report::MemoryDataSet> makeData(int rows)
{
    auto set = std::make_unique<report::MemoryDataSet>(
        QStringList{QStringLiteral("Voucher_id"), QStringLiteral("Voucher_date"), QStringLiteral("CustomerNameA"),
                    QStringLiteral("Remarks"), QStringLiteral("Debits"), QStringLiteral("Credits"),
                    QStringLiteral("User_name")});
    for (int i = 0; i < rows; ++i) {
        const PlainRow r = plainRow(i, rows);
        set->addRow({report::Value(r.id), report::Value(r.date), report::Value(r.customer), report::Value(r.remarks),
                     report::Value(Currency::fromRaw(r.debits)), report::Value(Currency::fromRaw(r.credits)),
                     report::Value(r.user)});
    }
    return set;
}

// The reference: the prepared pages' strings written with QPainter::drawText to a
// QPdfWriter, each from its rectangle's corner on its first line, in its font and colour
// (the font and the pen set only when they change).
class PlainWriter {
public:
    PlainWriter(const QString& path, const QSizeF& size) : m_writer(path)
    {
        m_writer.setResolution(1200);
        m_writer.setPageSize(QPageSize(size, QPageSize::Millimeter));
        m_writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        m_painter.begin(&m_writer);
        m_scale = m_writer.resolution() / 25.4 / report::UnitsPerMm;
    }
    void page(const report::PreparedPage& page)
    {
        if (m_pages++ > 0)
            m_writer.newPage();
        m_painter.resetTransform();
        m_painter.scale(m_scale, m_scale);
        for (const report::PreparedItem& item : page.items) {
            if (item.kind != report::PreparedItem::Kind::Text)
                continue;
            const QString key = item.font.families.join(QLatin1Char(',')) + QString::number(item.font.size)
                + QLatin1Char(item.font.bold ? 'b' : '-') + QLatin1Char(item.font.italic ? 'i' : '-');
            if (key != m_current) {
                auto font = m_fonts.find(key);
                if (font == m_fonts.end()) {
                    const QFont f = report::makeFont(item.font);
                    font = m_fonts.insert(key, {f, QFontMetricsF(f).ascent()});
                }
                m_painter.setFont(font->font);
                m_ascent = font->ascent;
                m_current = key;
            }
            if (item.color != m_pen) {
                m_painter.setPen(item.color);
                m_pen = item.color;
            }
            m_painter.drawText(QPointF(item.rect.left() * report::UnitsPerMm, item.rect.top() * report::UnitsPerMm + m_ascent),
                               item.text);
        }
    }
    void finish() { m_painter.end(); }

private:
    struct Font {
        QFont font;
        double ascent;
    };
    QPdfWriter m_writer;
    QPainter m_painter;
    double m_scale = 1;
    int m_pages = 0;
    QHash<QString, Font> m_fonts;
    QString m_current;
    QColor m_pen;
    double m_ascent = 0;
};

void plainPdf(const report::PreparedReport& prepared, const QString& path)
{
    PlainWriter writer(path, prepared.pages.isEmpty() ? QSizeF(210, 297) : prepared.pages.first().size);
    for (const report::PreparedPage& page : prepared.pages)
        writer.page(page);
    writer.finish();
}

// The text items of the pages, all the plain program draws, written for another process.
bool saveTexts(const report::PreparedReport& prepared, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out << qint32(prepared.pages.size());
    for (const report::PreparedPage& page : prepared.pages) {
        qint32 texts = 0;
        for (const report::PreparedItem& item : page.items)
            texts += item.kind == report::PreparedItem::Kind::Text ? 1 : 0;
        out << page.size << texts;
        for (const report::PreparedItem& item : page.items) {
            if (item.kind != report::PreparedItem::Kind::Text)
                continue;
            out << item.rect << item.text << item.font.families << item.font.size << item.font.bold << item.font.italic
                << item.font.underline << item.color;
        }
    }
    return out.status() == QDataStream::Ok;
}

// Reads the text items written by saveTexts page by page, handing each page on.
bool readTexts(const QString& path, const std::function<void(const report::PreparedPage&)>& each)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    qint32 pages = 0;
    in >> pages;
    for (qint32 p = 0; p < pages && in.status() == QDataStream::Ok; ++p) {
        report::PreparedPage page;
        qint32 texts = 0;
        in >> page.size >> texts;
        for (qint32 t = 0; t < texts && in.status() == QDataStream::Ok; ++t) {
            report::PreparedItem item;
            in >> item.rect >> item.text >> item.font.families >> item.font.size >> item.font.bold >> item.font.italic
                >> item.font.underline >> item.color;
            page.items.append(item);
        }
        if (in.status() == QDataStream::Ok)
            each(page);
    }
    return in.status() == QDataStream::Ok;
}

bool loadTexts(const QString& path, report::PreparedReport* prepared)
{
    return readTexts(path, [prepared](const report::PreparedPage& page) { prepared->pages.append(page); });
}

// The lean plain program: its rows held as plain values, as a program of its own holds
// what it prints, and the pages drawn as they are read, none kept.
bool plainLean(const QString& texts, const QString& path, int rows)
{
    std::vector<PlainRow> data;
    data.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i)
        data.push_back(plainRow(i, rows));
    std::unique_ptr<PlainWriter> writer;
    const bool ok = readTexts(texts, [&](const report::PreparedPage& page) {
        if (!writer)
            writer = std::make_unique<PlainWriter>(path, page.size);
        writer->page(page);
    });
    if (writer)
        writer->finish();
    return ok && !data.empty();
}

// The peak resident memory of this process so far, in KiB (VmHWM); -1 when unknown.
qint64 peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray status = f.readAll();
        const qsizetype at = status.indexOf("VmHWM:");
        if (at >= 0)
            return status.mid(at + 6, status.indexOf('\n', at) - at - 6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The plain program's first run in a process of its own, in ms; negative when it failed.
double plainFirstRun(const report::PreparedReport& prepared, const QString& dir)
{
    const QString texts = dir + QStringLiteral("/texts.bin");
    if (!saveTexts(prepared, texts))
        return -1;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--plain-from"), texts, QStringLiteral("--keep"), dir + QStringLiteral("/plain-own.pdf")});
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const double ms = child.readAllStandardOutput().split('\n').value(0).trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

// What the whole process (every thread) has used so far: processor time in ms, split
// into user and system, and the minor page faults (memory taken from the system anew).
struct Usage {
    double user = 0;
    double system = 0;
    double faults = 0;

    static Usage now()
    {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        return {double(r.ru_utime.tv_sec) * 1e3 + double(r.ru_utime.tv_usec) / 1e3,
                double(r.ru_stime.tv_sec) * 1e3 + double(r.ru_stime.tv_usec) / 1e3, double(r.ru_minflt)};
    }
};

// Times a part of this process and prints what a pair's parent reads: processor ms, wall
// ms, peak KiB, system ms and minor faults.
template <class Part> void timeAndPrint(Part part)
{
    QElapsedTimer timer;
    timer.start();
    const Usage before = Usage::now();
    part();
    const double wall = timer.nsecsElapsed() / 1e6;
    const Usage after = Usage::now();
    std::printf("%.2f %.2f %lld %.2f %.0f\n", after.user + after.system - before.user - before.system, wall, peakKiB(),
                after.system - before.system, after.faults - before.faults);
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '));
}

// What a timed child printed on its last line (timeAndPrint).
struct Timing {
    double cpu = -1;
    double wall = -1;
    double peakKiB = -1;
    double system = -1;
    double faults = -1;
};

Timing runChild(const QStringList& arguments, const QString& program = QString())
{
    QProcess child;
    child.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program, arguments);
    Timing t;
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return t;
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> f = lines.last().simplified().split(' ');
    if (f.size() >= 5) {
        t.cpu = f[0].toDouble();
        t.wall = f[1].toDouble();
        t.peakKiB = f[2].toDouble();
        t.system = f[3].toDouble();
        t.faults = f[4].toDouble();
    }
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int pairs(const report::Report& rep, int count, const QStringList& reportArguments, const QString& other)
{
    QTemporaryDir dir;
    const QString texts = dir.filePath(QStringLiteral("texts.bin"));
    if (!saveTexts(rep.prepare(), texts)) {
        std::printf("cannot write the texts for the plain program\n");
        return 1;
    }
    std::printf("load average before: %s\n", qPrintable(loadAverage()));
    std::printf("%4s %9s %9s %9s %9s %8s %8s %8s %8s %6s %6s %7s\n", "pair", "rep cpu", "plain cpu", "rep wall", "plain wall",
                "rep sys", "pl sys", "rep flt", "pl flt", "cpu x", "wall x", "peak MB");
    std::vector<double> cpuRatios, wallRatios, reportCpu, plainCpu, reportWall, plainWall, reportSys, plainSys, reportFaults,
        plainFaults, peaks, otherCpuRatios, otherWallRatios, otherCpu, leanPeaks, memoryRatios;
    for (int i = 1; i <= count; ++i) {
        const Timing r = runChild(reportArguments + QStringList{QStringLiteral("--first-only"), dir.filePath(QStringLiteral("r.pdf"))});
        const Timing p = runChild({QStringLiteral("--plain-from"), texts, QStringLiteral("--keep"), dir.filePath(QStringLiteral("p.pdf"))});
        // The memory's reference: the lean plain program (its rows held, its pages drawn as read).
        const Timing lean = runChild(reportArguments + QStringList{QStringLiteral("--plain-from"), texts, QStringLiteral("--lean"),
                                                                   QStringLiteral("--keep"), dir.filePath(QStringLiteral("l.pdf"))});
        if (lean.peakKiB > 0) {
            leanPeaks.push_back(lean.peakKiB / 1024.0);
            memoryRatios.push_back(r.peakKiB / lean.peakKiB);
            std::printf("     peak memory: report %.1f MB, lean plain program %.1f MB, ratio %.3f\n", r.peakKiB / 1024.0,
                        lean.peakKiB / 1024.0, r.peakKiB / lean.peakKiB);
        }
        if (!other.isEmpty()) {
            const Timing o = runChild(reportArguments + QStringList{QStringLiteral("--first-only"), dir.filePath(QStringLiteral("o.pdf"))},
                                      other);
            if (o.cpu <= 0) {
                std::printf("pair %d: the other build failed\n", i);
                return 1;
            }
            otherCpu.push_back(o.cpu);
            otherCpuRatios.push_back(r.cpu / o.cpu);
            otherWallRatios.push_back(r.wall / o.wall);
            std::printf("     other build: cpu %.1f, wall %.1f, sys %.1f, faults %.0f; this / other: cpu %.3f, wall %.3f\n", o.cpu,
                        o.wall, o.system, o.faults, r.cpu / o.cpu, r.wall / o.wall);
        }
        if (r.cpu <= 0 || p.cpu <= 0) {
            std::printf("pair %d failed\n", i);
            return 1;
        }
        cpuRatios.push_back(r.cpu / p.cpu);
        wallRatios.push_back(r.wall / p.wall);
        reportCpu.push_back(r.cpu);
        plainCpu.push_back(p.cpu);
        reportWall.push_back(r.wall);
        plainWall.push_back(p.wall);
        peaks.push_back(r.peakKiB / 1024.0);
        reportSys.push_back(r.system);
        plainSys.push_back(p.system);
        reportFaults.push_back(r.faults);
        plainFaults.push_back(p.faults);
        std::printf("%4d %9.1f %9.1f %9.1f %9.1f %8.1f %8.1f %8.0f %8.0f %6.3f %6.3f %7.1f\n", i, r.cpu, p.cpu, r.wall, p.wall,
                    r.system, p.system, r.faults, p.faults, r.cpu / p.cpu, r.wall / p.wall, r.peakKiB / 1024.0);
        std::fflush(stdout);
    }
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    auto range = [](const std::vector<double>& v, int decimals) {
        if (v.empty())
            return QStringLiteral("-");
        return QStringLiteral("%1 (%2-%3)")
            .arg(median(v), 0, 'f', decimals)
            .arg(*std::min_element(v.begin(), v.end()), 0, 'f', decimals)
            .arg(*std::max_element(v.begin(), v.end()), 0, 'f', decimals);
    };
    std::printf("median (range) of %d pairs:\n", count);
    std::printf("  processor ms: report %s, plain %s\n", qPrintable(range(reportCpu, 1)), qPrintable(range(plainCpu, 1)));
    std::printf("  wall ms: report %s, plain %s\n", qPrintable(range(reportWall, 1)), qPrintable(range(plainWall, 1)));
    std::printf("  of it system ms: report %s, plain %s\n", qPrintable(range(reportSys, 1)), qPrintable(range(plainSys, 1)));
    std::printf("  minor page faults: report %s, plain %s\n", qPrintable(range(reportFaults, 0)),
                qPrintable(range(plainFaults, 0)));
    std::printf("first run, report / plain QPdfWriter (goal 1.1): processor %s, wall %s\n", qPrintable(range(cpuRatios, 3)),
                qPrintable(range(wallRatios, 3)));
    std::printf("report peak memory %.1f MB (median)\n", median(peaks));
    if (!memoryRatios.empty())
        std::printf("peak memory, report / lean plain QPdfWriter program (goal 1.3): report %s MB, plain %s MB, ratio %s\n",
                    qPrintable(range(peaks, 1)), qPrintable(range(leanPeaks, 1)), qPrintable(range(memoryRatios, 3)));
    if (!other.isEmpty()) {
        std::printf("the other build's processor ms %s; this build / the other: processor %s, wall %s\n",
                    qPrintable(range(otherCpu, 1)), qPrintable(range(otherCpuRatios, 3)), qPrintable(range(otherWallRatios, 3)));
    }
    return 0;
}

} // namespace ReportBench

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows of the report."), QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs."), QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Keep the PDF of the last run."), QStringLiteral("file"));
    const QCommandLineOption englishOption(QStringLiteral("english"), QStringLiteral("Lay the report out left to right."));
    const QCommandLineOption plainFromOption(QStringLiteral("plain-from"),
                                             QStringLiteral("Only the plain QPdfWriter program, on the texts in the file; prints its ms."),
                                             QStringLiteral("file"));
    const QCommandLineOption wholeOption(QStringLiteral("whole"),
                                         QStringLiteral("Prepare the whole document, then write it (each timed on its own)."));
    const QCommandLineOption pairsOption(QStringLiteral("pairs"),
                                         QStringLiteral("The first run only, report and plain program in processes of their own, alternated n times."),
                                         QStringLiteral("n"));
    const QCommandLineOption firstOnlyOption(QStringLiteral("first-only"),
                                             QStringLiteral("Only the report's first run to the file; prints its processor ms, wall ms and peak KiB."),
                                             QStringLiteral("file"));
    const QCommandLineOption saveTextsOption(QStringLiteral("save-texts"),
                                             QStringLiteral("Only write the texts the plain program draws to the file (for profiling it)."),
                                             QStringLiteral("file"));
    const QCommandLineOption otherOption(QStringLiteral("other"),
                                         QStringLiteral("With --pairs: another build of this bench, its report's first run timed in each pair too."),
                                         QStringLiteral("program"));
    const QCommandLineOption leanOption(QStringLiteral("lean"),
                                        QStringLiteral("With --plain-from: hold the --rows rows as plain values and draw each page as it is read "
                                                       "(the reference of the report's memory)."));
    parser.addOption(leanOption);
    parser.addOptions({rowsOption, runsOption, keepOption, englishOption, plainFromOption, wholeOption, pairsOption, firstOnlyOption,
                       saveTextsOption, otherOption});
    parser.process(app);
    if (parser.isSet(plainFromOption) && parser.isSet(leanOption)) {
        bool ok = false;
        ReportBench::timeAndPrint([&] {
            ok = ReportBench::plainLean(parser.value(plainFromOption), parser.value(keepOption), parser.value(rowsOption).toInt());
        });
        return ok ? 0 : 1;
    }
    if (parser.isSet(plainFromOption)) {
        report::PreparedReport prepared;
        if (!ReportBench::loadTexts(parser.value(plainFromOption), &prepared))
            return 1;
        // The wall ms first, alone on its line (plainFirstRun reads it), then the figures of a pair.
        QElapsedTimer timer;
        timer.start();
        ReportBench::timeAndPrint([&] {
            ReportBench::plainPdf(prepared, parser.value(keepOption));
            std::printf("%.1f\n", timer.nsecsElapsed() / 1e6);
        });
        return 0;
    }
    const int rows = parser.value(rowsOption).toInt();
    const int runs = std::max(1, parser.value(runsOption).toInt());

    const auto data = ReportBench::makeData(rows);
    QString templateText = QString::fromUtf8(ReportBench::kTemplate);
    if (parser.isSet(englishOption)) {
        templateText.replace(QStringLiteral("language ar"), QStringLiteral("language en"));
    }
    report::Report rep(report::Template::parse(templateText, QStringLiteral("bench.nrt")));
    rep.setDataSet(QStringLiteral("db"), data.get());
    rep.setVariable(QStringLiteral("FirmName"), report::Value(QStringLiteral("مؤسسة النور لتأجير الشاحنات المبردة")));

    if (parser.isSet(firstOnlyOption)) {
        ReportBench::timeAndPrint([&] { report::exportPdf(rep, parser.value(firstOnlyOption)); });
        return 0;
    }
    if (parser.isSet(saveTextsOption)) {
        return ReportBench::saveTexts(rep.prepare(), parser.value(saveTextsOption)) ? 0 : 1;
    }
    if (parser.isSet(pairsOption)) {
        QStringList arguments{QStringLiteral("--rows"), QString::number(rows)};
        if (parser.isSet(englishOption))
            arguments << QStringLiteral("--english");
        return ReportBench::pairs(rep, std::max(1, parser.value(pairsOption).toInt()), arguments, parser.value(otherOption));
    }

    QTemporaryDir dir;
    const QString pdf = parser.isSet(keepOption) ? parser.value(keepOption) : dir.filePath(QStringLiteral("bench.pdf"));
    std::printf("report_bench: %d rows, %d runs\n", rows, runs);
    std::printf("%5s %7s %12s %10s %10s %10s %12s %7s\n", "run", "pages", "prepare ms", "pdf ms", "total ms", "pdf KiB",
                "plain ms", "ratio");
    std::vector<double> totals, plains;
    double firstTotal = 0, firstOwn = -1;
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        double prepareMs = 0, pdfMs = 0;
        report::PreparedReport prepared;
        if (parser.isSet(wholeOption)) {
            prepared = rep.prepare();
            prepareMs = timer.nsecsElapsed() / 1e6;
            timer.restart();
            report::exportPdf(prepared, pdf);
            pdfMs = timer.nsecsElapsed() / 1e6;
        } else {
            report::exportPdf(rep, pdf);
            pdfMs = timer.nsecsElapsed() / 1e6;
        }
        if (run == 1)
            std::printf("peak memory after the first run: %.1f MB\n", ReportBench::peakKiB() / 1024.0);
        if (!parser.isSet(wholeOption))
            prepared = rep.prepare();   // for the reference, untimed
        timer.restart();
        ReportBench::plainPdf(prepared, dir.filePath(QStringLiteral("plain.pdf")));
        const double plainMs = timer.nsecsElapsed() / 1e6;
        std::printf("%4d%s %7d %12.1f %10.1f %10.1f %10.0f %12.1f %7.2f\n", run, run == 1 ? "*" : " ", prepared.pageCount(),
                    prepareMs, pdfMs, prepareMs + pdfMs, QFile(pdf).size() / 1024.0, plainMs, (prepareMs + pdfMs) / plainMs);
        if (run == 1) {
            firstTotal = prepareMs + pdfMs;
            firstOwn = ReportBench::plainFirstRun(prepared, dir.path());
        }
        if (run > 1 || runs == 1) {
            totals.push_back(prepareMs + pdfMs);
            plains.push_back(plainMs);
        }
    }
    std::sort(totals.begin(), totals.end());
    std::sort(plains.begin(), plains.end());
    std::printf("* the first run in the process\n");
    if (firstOwn > 0)
        std::printf("first run: report %.1f ms; the plain QPdfWriter program's first run in its own process %.1f ms; ratio %.2f (goal 1.1)\n",
                    firstTotal, firstOwn, firstTotal / firstOwn);
    else
        std::printf("first run: the plain QPdfWriter program in its own process failed\n");
    std::printf("later runs: report %.1f ms min, %.1f median; plain QPdfWriter %.1f min, %.1f median; "
                "min / min %.2f, median / median %.2f (goal 1.1)\n",
                totals.front(), totals[totals.size() / 2], plains.front(), plains[plains.size() / 2], totals.front() / plains.front(),
                totals[totals.size() / 2] / plains[plains.size() / 2]);
    return 0;
}
