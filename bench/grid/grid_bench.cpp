// Opens a list window's grid over 100,000 records and scrolls it to the end, the way a user does: page
// by page with the scroll bar, record by record with the Down key, and at once with Ctrl+End. Reports
// the time of each step, the time of every repaint (the worst one included) and the memory the grid adds
// to the data set's own. Run by hand: QT_QPA_PLATFORM=offscreen build/bench/grid/grid_bench [rows]

#include "ClientDataSet.h"
#include "DataPacket.h"
#include "DataSetModel.h"
#include "T11_Gui.h"
#include "T11_dbGrid.h"
#include "T60_dbGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace grid_bench {

// Resident memory comes from the second field of statm, a count of pages, times the page size in
// KiB: 500 pages of 4096 bytes give 2000. The result is 0 when the file cannot be opened, so
// without /proc the memory figures lose their meaning while the times stay valid.
long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

FieldDef def(const char* name, DataType type, int size = 0, bool key = false)
{
    FieldDef d;
    d.name = QString::fromLatin1(name);
    d.type = type;
    d.size = size;
    d.key = key;
    d.origin = QStringLiteral("Vouchers.") + d.name;
    return d;
}

// Each value depends only on the row number, so two runs with the same count work on the same
// data. The add calls name no field: they must come one per field and in the order of the list
// above. Row 7, for example, gets the date 20240108, raw credits of 86415 and raw debits of 17500.
DataPacket makePacket(int rows)
{
    const QList<FieldDef> fields{def("Voucher_id", DataType::Integer, 0, true), def("Voucher_date", DataType::Integer),
                                 def("Name_a", DataType::String, 50),           def("Name_e", DataType::String, 50),
                                 def("Credits", DataType::Currency),            def("Debits", DataType::Currency),
                                 def("Remarks", DataType::String, 60),          def("Deleted", DataType::Boolean)};
    PacketWriter w(QStringLiteral("Vouchers"), fields);
    const QString arabic = QStringLiteral("عبد الرحمن بن محمد ");
    for (int i = 1; i <= rows; ++i) {
        w.beginRow();
        w.addInteger(i);
        // The remainder runs from 0 to 27, so the dates stay within 20240101 to 20240128 and are
        // all real days.
        w.addInteger(20240101 + i % 28);
        w.addString(arabic + QString::number(i));
        w.addString(QStringLiteral("Abdulrahman Mohammed %1").arg(i));
        w.addCurrency(Currency::fromRaw(qint64(i % 1000) * 12345));
        w.addCurrency(i % 7 == 0 ? Currency::fromRaw(qint64(i % 300) * 2500) : Currency(0));
        w.addString(QStringLiteral("دفعة رقم %1").arg(i));
        // Every 50th record is marked deleted, which gives the cell colour handler in main
        // something to grey.
        w.addBoolean(i % 50 == 0);
        w.endRow();
    }
    return DataPacket::fromJson(w.finish());
}

// Reading also restarts the timer, so successive calls cut the run into laps. A call whose result
// is dropped throws away the lap up to that point.
double ms(QElapsedTimer& t)
{
    const double v = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return v;
}

struct Frames {
    std::vector<double> times;
    void report(const char* what) const
    {
        if (times.empty())
            return;
        // Sorts a copy, which leaves the recorded times in step order and lets the method be
        // const.
        std::vector<double> s = times;
        std::sort(s.begin(), s.end());
        double sum = 0;
        for (double v : s)
            sum += v;
        // Percentiles are picked by index without interpolation: 2000 steps take entries 1000 and
        // 1980 of the sorted times. Up to 100 steps the 99th percentile is the last entry, the
        // same as the worst.
        std::printf("%-34s %6zu steps, mean %6.2f ms, median %6.2f ms, 99th %6.2f ms, worst %6.2f ms, total %7.1f ms\n",
                    what, s.size(), sum / double(s.size()), s[s.size() / 2], s[s.size() * 99 / 100], s.back(), sum);
    }
};

}  // namespace grid_bench

int main(int argc, char** argv)
{
    using namespace grid_bench;
    QApplication app(argc, argv);
    ApplyApplicationFont();
    SetApplicationLanguage(true);
    // An argument that is not a number turns into 0 rows.
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QElapsedTimer t;
    t.start();

    // The baseline is read before the packet exists, so the growth printed for the data set also
    // covers what building the packet left resident.
    const long start = residentKiB();
    DataPacket packet = makePacket(rows);
    std::printf("packet of %d rows made           %8.1f ms\n", rows, ms(t));
    ClientDataSet db;
    db.loadPacket(std::move(packet));
    // The formats are set before the lap is read, so they count towards the time of opening.
    db.fieldByName(QStringLiteral("Credits"))->setDisplayFormat(QStringLiteral("#,##0.00"));
    db.fieldByName(QStringLiteral("Debits"))->setDisplayFormat(QStringLiteral("#,##0.00"));
    const double openData = ms(t);
    const long withData = residentKiB();
    std::printf("data set opened                  %8.1f ms  rows hold %.1f MB (resident +%.1f MB)\n", openData,
                double(db.rowMemoryUsage()) / 1e6, double(withData - start) / 1024.0);

    // The cash book's grid: record numbers, alternating rows, a cell colour, two totals.
    QWidget window;
    window.setObjectName(QStringLiteral("CashBook"));
    auto* layout = new QVBoxLayout(&window);
    DataSource ds(&db);
    auto* grid = new Tx11dbGrid(&window);
    auto* footer = new Tx11dbGridFooter(&window);
    layout->addWidget(grid, 1);
    layout->addWidget(footer);
    grid->AddColumn(QStringLiteral("Voucher_id"), QStringLiteral("Voucher_id"), QStringLiteral("رقم"), QStringLiteral("No."), 70);
    grid->AddColumn(QStringLiteral("Voucher_date"), QStringLiteral("Voucher_date"), QStringLiteral("التاريخ"), QStringLiteral("Date"), 80);
    grid->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), QStringLiteral("العميل"), QStringLiteral("Customer"), 220);
    grid->AddColumn(QStringLiteral("Credits"), QStringLiteral("Credits"), QStringLiteral("وارد"), QStringLiteral("Credits"), 100);
    grid->AddColumn(QStringLiteral("Debits"), QStringLiteral("Debits"), QStringLiteral("منصرف"), QStringLiteral("Debits"), 100);
    grid->AddColumn(QStringLiteral("Remarks"), QStringLiteral("Remarks"), QStringLiteral("ملاحظات"), QStringLiteral("Remarks"))
        ->set_AutoSize(true);
    grid->set_ViewRecordNo(true);
    grid->set_RowBiColor(true);
    // Adds to the options the grid already has; assigning the two flags alone would drop the
    // others.
    grid->set_Options(grid->Options() | dgRowSelect | dgAlwaysShowSelection);
    // Reads Deleted through RowValue although no column shows that field. Only the font colour is
    // changed; the second colour is left as it came.
    grid->OnCellColor = [grid](QObject*, int, QColor& font, QColor&) {
        if (grid->RowValue(QStringLiteral("Deleted")).toBool())
            font = QColor(0x80, 0x80, 0x80);
    };
    grid->set_Footer(footer);
    window.resize(900, 640);
    // The window first, empty: what the grid then adds is what the records cost it.
    window.show();
    // Showing, layout and the first empty paint are finished here, so that their memory is in
    // withWindow and not charged to the records.
    QCoreApplication::processEvents();
    grid->viewport()->repaint();
    const long withWindow = residentKiB();
    // Drops the time spent building the window, so the next lap holds only the binding.
    ms(t);
    grid->set_DataSource(&ds);
    // Columns count from 0, so 3 and 4 are Credits and Debits, and the footer labels printed below
    // use the same numbers. Moving a column means changing all of these. The totals are switched
    // on after binding so that they fall within the bind lap.
    grid->Columns()[3]->set_TotalValue(true);
    grid->Columns()[4]->set_TotalValue(true);
    const double bind = ms(t);
    QCoreApplication::processEvents();
    grid->viewport()->repaint();
    const double shown = ms(t);
    const long withGrid = residentKiB();
    std::printf("grid bound to the data set       %8.1f ms  (columns, totals %s / %s)\n", bind,
                qPrintable(footer->Label(3)->text()), qPrintable(footer->Label(4)->text()));
    std::printf("first screen painted             %8.1f ms\n", shown);
    std::printf("open: data set + grid + paint    %8.1f ms\n", openData + bind + shown);
    std::printf("memory: window %.1f MB, the records add %.2f MB to the grid (the rows are not copied)\n",
                double(withWindow - withData) / 1024.0, double(withGrid - withWindow) / 1024.0);

    // Page by page with the scroll bar, to the end; every step painted at once.
    QScrollBar* bar = grid->verticalScrollBar();
    Frames pages;
    QElapsedTimer frame;
    frame.start();
    t.restart();
    // The repaint is direct because an update request would only be queued, and several steps
    // could then merge into one paint. Each time therefore covers one scroll and one full paint.
    for (int v = 0; v <= bar->maximum(); v += bar->pageStep()) {
        frame.restart();
        bar->setValue(v);
        grid->viewport()->repaint();
        pages.times.push_back(double(frame.nsecsElapsed()) / 1e6);
    }
    // The loop can stop short of the end: with a maximum of 100 and a page of 30 it visits 0, 30,
    // 60 and 90. This last move is not among the recorded times.
    bar->setValue(bar->maximum());
    grid->viewport()->repaint();
    pages.report("scroll bar, page by page to end");
    // Adding 1 turns the row index into a record number; where no row lies at that height rowAt
    // gives -1 and 0 is printed.
    std::printf("  last row on screen: %d of %d\n", grid->rowAt(grid->viewport()->height() - 1) + 1, rows);

    // Back to the first record, then record by record with the Down key (the cursor moves each time).
    grid->setFocus();
    // sendEvent delivers the key straight to the grid and returns once it is handled, so no window
    // system or event loop takes part in the timing.
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
    QApplication::sendEvent(grid, &home);
    Frames keys;
    for (int i = 0; i < 2000; ++i) {
        frame.restart();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(grid, &down);
        grid->viewport()->repaint();
        keys.times.push_back(double(frame.nsecsElapsed()) / 1e6);
    }
    keys.report("Down key, record by record");
    // Printed as a check that the keys really moved the data set's cursor and not just the view.
    std::printf("  data set on record %d\n", db.recNo());

    // At once to the end.
    t.restart();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(grid, &end);
    grid->viewport()->repaint();
    std::printf("Ctrl+End to the last record      %8.2f ms  (record %d, row %d)\n", ms(t), db.recNo(),
                grid->currentIndex().row() + 1);

    // Editing the last record and posting it: the totals are computed again over every record.
    t.restart();
    // Works on the record where Ctrl+End left the cursor, so this step has to follow that one.
    db.edit();
    db.fieldByName(QStringLiteral("Credits"))->setAsCurrency(Currency(1));
    db.post();
    std::printf("post with the footer's totals    %8.2f ms  (%s)\n", ms(t), qPrintable(footer->Label(3)->text()));
    std::printf("resident at the end              %8.1f MB\n", double(residentKiB()) / 1024.0);
    return 0;
}
