/*
 * Checks report output end to end: a template is laid out into prepared pages, the pages go to
 * PDF, printer, picture or preview window, and the result is judged from outside. The PDF checks
 * run command-line tools (pdfinfo, pdffonts, pdftotext, pdftoppm) through one helper and read what
 * they print or write, so those tools must be installed. Most tests share one Arabic list template
 * and choose the number of rows to get the page count they need. Files under test go into a
 * temporary folder for each test, while a few pictures are saved in the build folder and stay
 * there. Two tests change state of the whole process, the HOME variable and the application's text
 * direction, and put it back before they end.
 */
#include "ReportError.h"
#include "ReportOutput.h"
#include "ReportPreview.h"
#include "ReportTestUtil.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace reporttest;
using report::Value;

namespace {

// Later tests edit this text with QString::replace, which silently does nothing when the sought
// words are absent. Rewording the footer or the Name_e column here means changing those calls too.
const char* const kArabicList = R"T(norvanta-report 1
page A4 margins=10
language ar
title height=12
  text 0,0,190,10 "قائمة الجنسيات" size=14 bold align=center
table dbx height=6
  column Item_id width=20 title="الرقم|No." align=center
  column Name_a width=85 title="الاسم بالعربي|Arabic name"
  column Name_e width=85 title="الاسم بالإنجليزي|English name"
pagefooter height=8
  text 0,1,190,6 "صفحة [Page] من [TotalPages]" align=center
)T";

// The row count steers the page count: 60 rows of height 6 need 360 mm, more than the 277 mm
// between the margins of an A4 page, so they cannot fit on one. The tests rely on 60 rows making 2
// pages and 100 making 3.
report::PreparedReport arabicList(int rows)
{
    report::MemoryDataSet dbx({QStringLiteral("Item_id"), QStringLiteral("Name_a"), QStringLiteral("Name_e")});
    for (int i = 1; i <= rows; ++i) {
        // The row's number is part of both names, so a test can tell from the text "Saudi 60" that
        // the sixtieth row reached the output.
        dbx.addRow({Value(qint64(i)), Value(QStringLiteral("سعودي %1").arg(i)), Value(QStringLiteral("Saudi %1").arg(i))});
    }
    report::Report rep(parseTemplate(QString::fromUtf8(kArabicList)));
    // The report is given the data set's address, so the data set has to live until prepare() has
    // run. Both are gone when the caller gets the prepared pages.
    rep.setDataSet(QStringLiteral("dbx"), &dbx);
    return rep.prepare();
}

// Runs a program to its end and returns its standard output as UTF-8. It blocks for up to 60
// seconds; the exit code and the error text are handed back only to a caller that passes a pointer
// for them.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr, QString* errors = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        // A killed process still has to be waited for, so that its state is final before the exit
        // status and the output are read. It did not exit normally, so its code is given as -1.
        p.kill();
        p.waitForFinished();
    }
    if (exitCode) {
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    if (errors) {
        *errors = QString::fromUtf8(p.readAllStandardError());
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString& path)
{
    // pdfinfo prints a line such as "Pages:          2"; what follows the six characters of the
    // label is trimmed and read as 2. With no such line, as when the tool gives no output, the
    // result is -1, which matches no expected count.
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    for (const QString& line : info.split(u'\n')) {
        if (line.startsWith(QLatin1String("Pages:"))) {
            return line.mid(6).trimmed().toInt();
        }
    }
    return -1;
}

} // namespace

TEST(ReportOutput, PdfHasEveryPageAndEmbedsTheArabicFont)
{
    const auto prepared = arabicList(60);
    ASSERT_EQ(prepared.pageCount(), 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("411.pdf"));
    report::exportPdf(prepared, path);
    EXPECT_EQ(pdfPages(path), 2);
    // The name with ".part" added is where an unfinished export would show; after a successful one
    // nothing may be left there.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));

    const QString fonts = run(QStringLiteral("pdffonts"), {path});
    bool arabicEmbedded = false;
    for (const QString& line : fonts.split(u'\n')) {
        if (line.contains(QLatin1String("NotoSansArabicUI"))) {
            // pdffonts lists one font a line in padded columns. Dropping the empty parts leaves
            // whole words, so "yes" is matched as a column's value and not as part of a font's
            // name. If several lines name the font, the last one decides.
            arabicEmbedded = line.split(u' ', Qt::SkipEmptyParts).contains(QStringLiteral("yes"));
        }
    }
    EXPECT_TRUE(arabicEmbedded) << fonts.toStdString();

    // "-f 2" starts the text at the second page and "-" sends it to standard output, so finding
    // the last row here also shows that it landed on page 2.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"), path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Saudi 60"))) << text.toStdString();
}

// In a right-to-left box a signed amount reads as a number does, its minus in front: the
// line's direction must not carry the sign to the far end ("12,000.50-"). A box with Latin
// words keeps the order it always had.
TEST(ReportOutput, ASignedAmountKeepsItsMinusInFrontInARightToLeftBox)
{
    // The first two boxes reach the same amount by different ways, the Money function inside the
    // text and the money format on a plain number. The rest are literal texts with a sign at the
    // start, inside brackets or after a Latin word.
    const char* const text = R"T(norvanta-report 1
page A5 margins=10
language ar
title height=60
  text 0,0,60,7 "[Money(0 - 12000.5)]" align=right
  text 0,8,60,7 "[0 - 12000.5]" format=money align=left
  text 0,16,60,7 "-7" align=center
  text 0,24,60,7 "-3.25%"
  text 0,32,60,7 "(-1,250.00)"
  text 0,40,60,7 "Total -99.50"
)T";
    report::Report rep(parseTemplate(QString::fromUtf8(text)));
    const auto prepared = rep.prepare();
    ASSERT_EQ(prepared.pageCount(), 1);
    const report::PreparedPage& page = prepared.pages[0];
    // The prepared page keeps the written order; only painting had it wrong.
    const QStringList expected{QStringLiteral("-12,000.50"), QStringLiteral("-12,000.50"), QStringLiteral("-7"),
                               QStringLiteral("-3.25%"), QStringLiteral("(-1,250.00)"), QStringLiteral("Total -99.50")};
    ASSERT_EQ(textsOf(page, report::BandKind::Title), expected) << dump(page).toStdString();
    // Without this the test could pass on left-to-right boxes, where a minus in front proves
    // nothing.
    for (const auto& item : page.items) {
        EXPECT_TRUE(item.rightToLeft) << item.text.toStdString();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("signed.pdf"));
    report::exportPdf(prepared, path);
    EXPECT_TRUE(report::renderPage(page, 150).save(QStringLiteral(NORVANTA_BINARY_DIR "/report-signed-rtl.png")));
    // pdftotext reads Latin glyphs left to right as they stand on the page, one box a line.
    QStringList lines = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
                            .split(u'\n', Qt::SkipEmptyParts);
    // The padding that -layout adds to show the alignment is trimmed away. pdftotext also ends a
    // page with a form feed, which is not empty when the output is split but becomes so once
    // trimmed, hence the second removal of empty lines.
    for (QString& line : lines) {
        line = line.trimmed();
    }
    lines.removeAll(QString());
    EXPECT_EQ(lines, expected);
}

// A line is shaped once, when the report is laid out, and painted from those glyphs. The
// page must look exactly as when the painter shapes the text itself: every alignment in
// both directions, numbers isolated among Arabic letters, a text wider than its box cut
// off at the box, a line that wraps.
TEST(ReportOutput, PaintingTheLayoutsGlyphsLooksAsPaintingTheText)
{
    // The body has no header lines, because the loop below puts them in front with the language
    // filled in. The same nine texts are so laid out once right to left and once left to right.
    const char* const body = R"T(title height=90
  text 0,0,60,7 "يسار 01-03-2024" align=left frame=all
  text 0,8,60,7 "وسط -12,000.50" align=center frame=all
  text 0,16,60,7 "يمين 42 Gulf Foods Co." align=right frame=all
  text 0,24,60,7 "Left (Oasis) 7/3" align=left
  text 0,32,60,7 "Centre 2.5%" align=center size=14 bold
  text 0,40,60,7 "Right شركة الواحة" align=right italic
  text 0,48,25,7 "نص أطول بكثير من مربعه لا يلتف أبدا" nowrap frame=all
  text 0,56,25,7 "A text much wider than its box, never wrapped" nowrap frame=all
  text 0,64,40,20 "نص طويل يلتف على عدة أسطر داخل مربعه 2024-03-01" frame=all
)T";
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        const QString text = QStringLiteral("norvanta-report 1\npage A5 margins=10\nlanguage %1\n").arg(QLatin1String(language))
            + QString::fromUtf8(body);
        report::Report rep(parseTemplate(text));
        const report::PreparedReport prepared = rep.prepare();
        ASSERT_EQ(prepared.pageCount(), 1);
        const report::PreparedPage& shaped = prepared.pages[0];
        // The glyphs are dropped from a copy, so the two pages differ in nothing but how their
        // text gets painted.
        report::PreparedPage plain = shaped;
        int fromGlyphs = 0;
        for (report::PreparedItem& item : plain.items) {
            fromGlyphs += item.shaped ? 1 : 0;
            item.shaped.reset();
        }
        // Guards the comparison itself: if the layout had shaped nothing, both pictures would be
        // painted from text and would match without testing anything.
        EXPECT_GE(fromGlyphs, 8) << dump(shaped).toStdString();
        const QImage expected = report::renderPage(plain, 300);
        const QImage actual = report::renderPage(shaped, 300);
        // The loops below use one pair of coordinates for both pictures, so unequal sizes must
        // stop the test before a row or pixel is read outside one of them.
        ASSERT_EQ(actual.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y) {
            const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
            const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            for (int x = 0; x < expected.width(); ++x) {
                // A pixel counts as different when its grey values, from 0 to 255, are more than
                // 64 apart. Slight differences in edge smoothing pass: 200 against 140 is
                // accepted, 200 against 130 is not.
                differing += qAbs(qGray(a[x]) - qGray(e[x])) > 64 ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// A PDF gets a whole frame as one rectangle with mitred corners, where pictures get its four
// sides. A reader must render it exactly as the same frame drawn side by side: frames of
// several widths and colours, filled or not, touching their neighbours, against each
// frame split into four boxes of one side each.
TEST(ReportOutput, AWholeFrameInAPdfLooksAsItsFourSides)
{
    report::PreparedPage whole;
    whole.size = QSizeF(148, 210);
    for (int i = 0; i < 12; ++i) {
        report::PreparedItem box;
        box.kind = report::PreparedItem::Kind::Box;
        // Twelve boxes in four columns and three rows, set apart by exactly their own size so that
        // neighbours share an edge. Box 5 is in column 1 and row 1, at x = 10 + 31.7 = 41.7 and y
        // = 10 + 9.35 = 19.35.
        box.rect = QRectF(10 + (i % 4) * 31.7, 10 + (i / 4) * 9.35, 31.7, 9.35);
        // Width, colour and fill change with different periods (3, 2 and 5), so they mix: box 0 is
        // thin, blue and filled, box 3 thin and black, box 5 thicker, black and filled.
        box.frame = report::Frame{true, true, true, true, i % 3 == 0 ? 0.2 : 0.5, i % 2 ? QColor(Qt::black) : QColor(30, 60, 150)};
        if (i % 5 == 0) {
            box.fill = QColor(230, 230, 230);
        }
        whole.items.append(box);
    }
    report::PreparedPage sides;
    sides.size = whole.size;
    for (const report::PreparedItem& box : whole.items) {
        for (int side = 0; side < 4; ++side) {
            report::PreparedItem one = box;
            one.frame = report::Frame{side == 0, side == 1, side == 2, side == 3, box.frame.width, box.frame.color};
            // Only the first of the four parts keeps the fill. Repeated in a later part, it could
            // paint over a side that is already drawn.
            if (side > 0) {
                one.fill = QColor();
            }
            sides.items.append(one);
        }
    }
    QTemporaryDir dir;
    QList<QByteArray> pictures;
    for (const auto& [name, page] : {std::pair{QStringLiteral("whole"), whole}, std::pair{QStringLiteral("sides"), sides}}) {
        report::PreparedReport rep;
        rep.pages.append(page);
        const QString pdf = dir.filePath(name + QStringLiteral(".pdf"));
        report::exportPdf(rep, pdf);
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), pdf, dir.filePath(name)});
        // pdftoppm adds the page number to the name it is given, so the single page of "whole"
        // arrives as "whole-1.ppm".
        QFile picture(dir.filePath(name + QStringLiteral("-1.ppm")));
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly)) << name.toStdString();
        pictures.append(picture.readAll());
    }
    // The picture files are compared byte for byte. EXPECT_TRUE around the comparison keeps a
    // failure from printing their whole contents, as EXPECT_EQ would try to.
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the frames render otherwise";
}

namespace {

// Takes the pages as the layout hands them on: those of the last pass that began.
class KeptPages : public report::PageSink {
public:
    void begin(const report::PreparedReport& report) override
    {
        ++begun;
        title = report.title;
        // Pages of an abandoned pass must go, or they would stand in front of those of the pass
        // that replaces it. The count in begun is not reset, so a test can see how many passes
        // were handed on.
        pages.clear();
    }
    void page(const report::PreparedPage& page) override { pages.append(page); }
    int begun = 0;
    QString title;
    QList<report::PreparedPage> pages;
};

// The pages of a PDF as pictures, with its text.
QList<QByteArray> pdfPictures(const QString& pdf, QString* text)
{
    // The pictures are written beside the PDF under its own name, so two PDFs in one folder do not
    // mix their pages. The text pointer is written without a check and must not be null.
    const QString stem = pdf + QStringLiteral("-page");
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), pdf, stem});
    QList<QByteArray> pictures;
    const QFileInfo info(pdf);
    // pdftoppm pads page numbers to one width, so sorting by name gives the order of the pages. A
    // picture that cannot be opened is left out, which is why the caller compares the count.
    const QStringList names =
        QDir(info.path()).entryList({info.fileName() + QStringLiteral("-page-*.ppm")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile f(QDir(info.path()).filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            pictures.append(f.readAll());
        }
    }
    *text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    return pictures;
}

} // namespace

// A report written to PDF page by page, each page as the layout finishes it, is the
// file of the whole report prepared first: one pass; two, for the total of pages; and
// three, where the total changes the rows' heights and so the count. The pages the
// layout hands on are those prepare() keeps, item for item, and a pass done again
// starts the pages anew.
TEST(ReportOutput, AReportWrittenPageByPageIsTheWholeReportsFile)
{
    report::MemoryDataSet dbx({QStringLiteral("Item_id"), QStringLiteral("Name_a"), QStringLiteral("Name_e")});
    for (int i = 1; i <= 150; ++i) {
        dbx.addRow({Value(qint64(i)), Value(QStringLiteral("سعودي %1").arg(i)), Value(QStringLiteral("Saudi %1").arg(i))});
    }
    const QString twoPasses = QString::fromUtf8(kArabicList);
    QString onePass = twoPasses;
    onePass.replace(QStringLiteral(" من [TotalPages]"), QString());
    QString threePasses = twoPasses;
    // Once the total is above 2, each cell gets a text too long for one line, so the rows grow and
    // the total just found no longer holds. That forces the third pass.
    threePasses.replace(QStringLiteral("column Name_e width=85"),
                        QStringLiteral("column \"[IIf(TotalPages > 2, 'Saudi, a name long enough to take two lines or more "
                                       "in its cell', dbx.Name_e)]\" width=85"));
    const struct {
        const char* what;
        QString tpl;
        int passes;
    } cases[] = {
        {"one pass", onePass, 1},
        {"two passes", twoPasses, 2},
        {"three passes", threePasses, 3},
    };
    QTemporaryDir dir;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        report::Report rep(parseTemplate(k.tpl));
        rep.setDataSet(QStringLiteral("dbx"), &dbx);
        const report::PreparedReport whole = rep.prepare();
        ASSERT_EQ(whole.passes, k.passes);
        // The three-pass template changes its rows only for a total above 2, so a shorter list
        // would not exercise it.
        ASSERT_GE(whole.pageCount(), 3);

        KeptPages kept;
        const report::PreparedReport handedOn = rep.prepare(kept);
        // When there are several passes, one of them is not handed to the sink: one pass begins
        // once, two begin once, three begin twice.
        EXPECT_EQ(kept.begun, k.passes == 1 ? 1 : k.passes - 1);
        EXPECT_EQ(kept.title, whole.title);
        EXPECT_EQ(handedOn.passes, whole.passes);
        ASSERT_EQ(handedOn.pageCount(), whole.pageCount());
        ASSERT_EQ(kept.pages.size(), whole.pages.size());
        for (int p = 0; p < whole.pageCount(); ++p) {
            SCOPED_TRACE(p + 1);
            // The returned report still has an entry with its size for every page, so pages can be
            // counted, but the items went to the sink alone.
            EXPECT_TRUE(handedOn.pages[p].items.isEmpty()) << "a page handed on is not kept";
            EXPECT_EQ(handedOn.pages[p].size, whole.pages[p].size);
            EXPECT_EQ(kept.pages[p].texts(), whole.pages[p].texts());
            ASSERT_EQ(kept.pages[p].items.size(), whole.pages[p].items.size());
            for (qsizetype i = 0; i < whole.pages[p].items.size(); ++i) {
                EXPECT_EQ(kept.pages[p].items[i].rect, whole.pages[p].items[i].rect);
            }
        }

        const QString name = QString::number(k.passes);
        const QString wholePdf = dir.filePath(name + QStringLiteral("-whole.pdf"));
        const QString streamedPdf = dir.filePath(name + QStringLiteral("-streamed.pdf"));
        report::exportPdf(whole, wholePdf);
        // This overload takes the report itself and lays it out while writing; the one above takes
        // pages already prepared. The same report object has by now been prepared twice and must
        // give the same result again.
        report::exportPdf(rep, streamedPdf);
        EXPECT_FALSE(QFile::exists(streamedPdf + QStringLiteral(".part")));
        EXPECT_EQ(pdfPages(streamedPdf), whole.pageCount());
        QString wholeText, streamedText;
        const QList<QByteArray> a = pdfPictures(wholePdf, &wholeText);
        const QList<QByteArray> b = pdfPictures(streamedPdf, &streamedText);
        // Comes before the comparison because two empty lists are equal: if pdftoppm wrote
        // nothing, the pages would seem to match.
        ASSERT_EQ(a.size(), whole.pageCount());
        EXPECT_TRUE(a == b) << "the pages look otherwise";
        EXPECT_EQ(streamedText, wholeText);
    }
}

// A report that cannot be laid out to its end (a field its data set lacks, met on a
// later page) writes no PDF: an existing file of that name stays as it was, and no
// part of the new one is left beside it.
TEST(ReportOutput, AReportThatFailsHalfwayLeavesTheEarlierPdf)
{
    report::MemoryDataSet dbx({QStringLiteral("Item_id"), QStringLiteral("Name_a"), QStringLiteral("Name_e")});
    for (int i = 1; i <= 150; ++i) {
        dbx.addRow({Value(qint64(i)), Value(QStringLiteral("سعودي %1").arg(i)), Value(QStringLiteral("Saudi %1").arg(i))});
    }
    QString tpl = QString::fromUtf8(kArabicList);
    tpl.replace(QStringLiteral(" من [TotalPages]"), QString());   // one pass: pages are written before the fault
    // Rows 1 to 99 are sound and row 100 asks for the missing field. The 99 rows before it take
    // 594 mm at height 6, more than two A4 pages hold, so the failure comes after finished pages.
    tpl.replace(QStringLiteral("column Name_e width=85"),
                QStringLiteral("column \"[IIf(dbx.Item_id < 100, dbx.Name_e, dbx.Missing)]\" width=85"));
    report::Report rep(parseTemplate(tpl));
    rep.setDataSet(QStringLiteral("dbx"), &dbx);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    {
        // The inner block closes the file, which puts its bytes on disk before the export meets
        // it.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier file");
    }
    EXPECT_THROW(report::exportPdf(rep, path), EReportError);
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("the earlier file"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));
}

TEST(ReportOutput, PdfToAFolderThatDoesNotExistIsAnError)
{
    const auto prepared = arabicList(1);
    EXPECT_THROW(report::exportPdf(prepared, QStringLiteral("/nonexistent-folder/x.pdf")), EReportError);
}

// Physical printing cannot be tried here; a PDF-mode printer takes the same path.
TEST(ReportOutput, PrinterGetsEveryPageOrTheChosenRange)
{
    const auto prepared = arabicList(60);
    QTemporaryDir dir;
    {
        // Each printer lives in its own block, so it is destroyed and done with its file before
        // pdfinfo opens it.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("all.pdf")));
        report::printReport(prepared, printer);
    }
    EXPECT_EQ(pdfPages(dir.filePath(QStringLiteral("all.pdf"))), 2);
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("second.pdf")));
        QPageRanges second;
        // Page ranges count from 1, so this is the last of the two pages, the one that holds row
        // 60.
        second.addPage(2);
        printer.setPageRanges(second);
        report::printReport(prepared, printer);
    }
    EXPECT_EQ(pdfPages(dir.filePath(QStringLiteral("second.pdf"))), 1);
    const QString text = run(QStringLiteral("pdftotext"), {dir.filePath(QStringLiteral("second.pdf")), QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Saudi 60")));
}

TEST(ReportOutput, CommandLineRendersTheSampleInvoiceAndReportsBadInput)
{
    const QString cli = QStringLiteral(NORVANTA_REPORT_CLI);
    const QString samples = QStringLiteral(NORVANTA_SOURCE_DIR "/platform/report/samples");
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
    // Starts at a value that is not success, so the check for 0 below can pass only if run() has
    // set it.
    int code = -1;
    QString errors;
    const QString out = run(cli, {samples + QStringLiteral("/invoice.nrt"), QStringLiteral("--data"),
                                  samples + QStringLiteral("/invoice.json"), QStringLiteral("-o"), pdf},
                            &code, &errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("2 page(s)"))) << out.toStdString();
    EXPECT_EQ(pdfPages(pdf), 2);

    // Wrong arguments end with code 2, and files or data that cannot be used with code 1. The
    // table only names bad.json; the file is written below, before the loop runs the cases.
    struct Case {
        QStringList args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{samples + QStringLiteral("/invoice.nrt")}, 2, "usage:"},
        {{dir.filePath(QStringLiteral("missing.nrt")), QStringLiteral("-o"), pdf}, 1, "Cannot read the report template"},
        {{samples + QStringLiteral("/invoice.nrt"), QStringLiteral("-d"), dir.filePath(QStringLiteral("bad.json")), QStringLiteral("-o"), pdf},
         1, "data set \"db2\", row 2, field \"Cost\""},
        {{samples + QStringLiteral("/invoice.nrt"), QStringLiteral("--var"), QStringLiteral("=x"), QStringLiteral("-o"), pdf}, 2, "--var needs NAME=TEXT"},
    };
    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The first row is a valid amount and the second is not, so the expected "row 2" also fixes
    // that rows are counted from 1 in the message.
    bad.write(R"({"datasets":{"db2":{"fields":[{"name":"Cost","type":"currency"}],"rows":[["1.5"],["abc"]]}}})");
    // Closing writes out what is still buffered; the program started below would otherwise find
    // the file empty or cut short.
    bad.close();
    for (const Case& c : cases) {
        run(cli, c.args, &code, &errors);
        EXPECT_EQ(code, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.message))) << errors.toStdString();
    }
}

TEST(ReportOutput, PreviewNavigatesZoomsAndExports)
{
    const auto prepared = arabicList(100);
    ASSERT_EQ(prepared.pageCount(), 3);
    report::ReportPreview preview(prepared);
    preview.resize(900, 700);
    preview.show();
    // Key presses and the fit functions below work on the shown window at its real size, so the
    // test waits until it is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_EQ(preview.currentPage(), 0);
    QTest::keyClick(&preview, Qt::Key_PageDown);
    EXPECT_EQ(preview.currentPage(), 1);
    QTest::keyClick(&preview, Qt::Key_End);
    EXPECT_EQ(preview.currentPage(), 2);
    // Paging past the last page stays there, and the same holds before the first page further
    // down. Pages are counted from 0, so 2 is the last of three.
    QTest::keyClick(&preview, Qt::Key_PageDown);
    EXPECT_EQ(preview.currentPage(), 2);
    QTest::keyClick(&preview, Qt::Key_Home);
    EXPECT_EQ(preview.currentPage(), 0);
    QTest::keyClick(&preview, Qt::Key_PageUp);
    EXPECT_EQ(preview.currentPage(), 0);

    preview.setZoom(1.0);
    EXPECT_DOUBLE_EQ(preview.zoom(), 1.0);
    preview.fitPage();
    const double wholePage = preview.zoom();
    EXPECT_LT(wholePage, 1.0);
    preview.fitWidth();
    // Fitting the whole page is bound by the height, fitting the width is not. Leaving out bars
    // and margins, 900/210 is about 4.3 and 700/297 about 2.4, a ratio near 1.8, so 1.2 leaves
    // room for what the window's own parts take.
    EXPECT_GT(preview.zoom(), wholePage * 1.2) << "a portrait page in a wide window";

    const QString shot = QStringLiteral(NORVANTA_BINARY_DIR "/report-preview.png");
    EXPECT_TRUE(preview.grab().save(shot));

    QTemporaryDir dir;
    EXPECT_TRUE(preview.exportTo(dir.filePath(QStringLiteral("p.pdf"))));
    EXPECT_EQ(pdfPages(dir.filePath(QStringLiteral("p.pdf"))), 3);

    // A failed export is shown through the library's message routines and reported.
    struct Recorder : MessagePresenter {
        QStringList errors;
        bool present(const MessageRequest& request) override
        {
            errors.append(request.text);
            return false;
        }
    } recorder;
    {
        ScopedMessagePresenter scope(&recorder);
        EXPECT_FALSE(preview.exportTo(QStringLiteral("/nonexistent-folder/p.pdf")));
    }
    // Exactly one message is expected, and the check must stop the test here because the next line
    // reads the first entry.
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(recorder.errors[0].contains(QStringLiteral("/nonexistent-folder/p.pdf")));

    QTest::keyClick(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible());
}

// Export PDF proposes the user's documents folder, not the program's working folder, with a name a file
// can have.
TEST(ReportOutput, ExportProposesTheDocumentsFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    const QByteArray before = qgetenv("HOME");
    // HOME belongs to the whole process, so other tests would see the temporary folder. From here
    // to the restore there are only EXPECT checks, because a failing ASSERT would return and leave
    // it changed.
    qputenv("HOME", home.path().toUtf8());
    const QString path = report::ReportPreview::SuggestedPdfPath(QStringLiteral("Invoice 12/2024: Cooling Co."));
    // The slash and the colon each become an underscore, while the dot that ends the title stays,
    // hence the two dots before "pdf". An empty title falls back to "report.pdf".
    EXPECT_EQ(path, home.filePath(QStringLiteral("Documents/Invoice 12_2024_ Cooling Co..pdf")));
    EXPECT_NE(QFileInfo(path).absolutePath(), QDir::currentPath());
    EXPECT_TRUE(report::ReportPreview::SuggestedPdfPath(QString()).endsWith(QStringLiteral("/report.pdf")));
    qputenv("HOME", before);
}

TEST(ReportOutput, PreviewSpeaksTheApplicationsLanguage)
{
    const TBiDiMode saved = ApplicationBiDiMode();
    SetApplicationBiDiMode(bdRightToLeft);
    const auto prepared = arabicList(3);
    report::ReportPreview preview(prepared);
    // The mode is put back as soon as the preview is built and before it is shown. The checks
    // below therefore also require that the preview takes its direction and language when it is
    // constructed.
    SetApplicationBiDiMode(saved);
    preview.resize(700, 500);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_EQ(preview.layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(preview.windowTitle().startsWith(QStringLiteral("معاينة التقرير")));
    EXPECT_TRUE(preview.grab().save(QStringLiteral(NORVANTA_BINARY_DIR "/report-preview-ar.png")));
}
