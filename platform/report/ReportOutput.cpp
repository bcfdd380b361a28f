#include "ReportOutput.h"

#include "Report.h"
#include "ReportError.h"
#include "ReportText.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextOption>

#include <memory>

namespace report {

namespace detail_output {

// The item's rectangle in 1/100 mm, the unit a page is painted in.
QRectF inUnits(const QRectF& r)
{
    return QRectF(r.left() * UnitsPerMm, r.top() * UnitsPerMm, r.width() * UnitsPerMm, r.height() * UnitsPerMm);
}

void paintBox(QPainter& p, const PreparedItem& item)
{
    const QRectF r = inUnits(item.rect);
    if (item.fill.isValid()) {
        p.fillRect(r, item.fill);
    }
    if (!item.frame.any()) {
        return;
    }
    // Mitred corners: a whole frame covers exactly what its four sides with square ends cover.
    p.setPen(QPen(item.frame.color, item.frame.width * UnitsPerMm, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    if (item.frame.top && item.frame.bottom && item.frame.left && item.frame.right
        && p.paintEngine()->type() == QPaintEngine::Pdf) {
        // A PDF gets one rectangle, four numbers, where four lines take sixteen and a path
        // of their own; a reader renders it as the four sides. Qt's raster engine does not
        // blend a closed frame's edges exactly as four lines', so pictures keep the lines.
        p.drawRect(r);
        return;
    }
    QLineF sides[4];
    int n = 0;
    if (item.frame.top) {
        sides[n++] = QLineF(r.topLeft(), r.topRight());
    }
    if (item.frame.bottom) {
        sides[n++] = QLineF(r.bottomLeft(), r.bottomRight());
    }
    if (item.frame.left) {
        sides[n++] = QLineF(r.topLeft(), r.bottomLeft());
    }
    if (item.frame.right) {
        sides[n++] = QLineF(r.topRight(), r.bottomRight());
    }
    p.drawLines(sides, n);
}

// The alignment a rectangle's text takes on the page: leading and trailing turned into
// left and right by the reading direction.
Qt::Alignment visualAlignment(Qt::Alignment a, bool rightToLeft)
{
    if (!(a & Qt::AlignHorizontal_Mask)) {
        a |= Qt::AlignLeft;
    }
    if (!(a & Qt::AlignAbsolute) && (a & (Qt::AlignLeft | Qt::AlignRight))) {
        if (rightToLeft) {
            a ^= (Qt::AlignLeft | Qt::AlignRight);
        }
        a |= Qt::AlignAbsolute;
    }
    return a;
}

// Paints the glyphs the layout shaped, placed in the rectangle as QPainter::drawText
// places an unwrapped line, and cut off at the rectangle only where they stand out of it.
void paintShaped(QPainter& p, const ShapedLine& line, const QRectF& r, Qt::Alignment alignment, bool rightToLeft)
{
    const Qt::Alignment a = visualAlignment(alignment | Qt::AlignTop, rightToLeft);
    double yoff = 0;
    if (a & Qt::AlignBottom) {
        yoff = r.height() - line.height;
    } else if (a & Qt::AlignVCenter) {
        yoff = (r.height() - line.height) / 2;
    }
    double boundsX = 0;
    double xoff = 0;
    if (a & Qt::AlignRight) {
        boundsX = r.width() - line.width;
        xoff = r.width() - line.advance;
    } else if (a & Qt::AlignHCenter) {
        boundsX = (r.width() - line.width) / 2;
        xoff = (r.width() - line.advance) / 2;
    }
    const bool clip = !r.contains(QRectF(r.x() + boundsX, r.y() + yoff, line.width, line.height));
    if (clip) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
    }
    const QPointF origin(r.x() + xoff, r.y() + yoff);
    for (const QGlyphRun& run : line.runs) {
        p.drawGlyphRun(origin, run);
    }
    if (clip) {
        p.restore();
    }
}

// The painter is in 1/100 mm.
void paintText(QPainter& p, const PreparedItem& item)
{
    const QRectF r = inUnits(item.rect);
    if (item.shaped && !item.font.underline) {
        // Glyphs take only the pen's colour: a frame's pen of that colour is kept, so that a
        // PDF gets no change of state between a cell's frame and its text.
        const QPen& pen = p.pen();
        if (pen.style() == Qt::NoPen || pen.brush().style() != Qt::SolidPattern || pen.color() != item.color) {
            p.setPen(item.color);
        }
        paintShaped(p, *item.shaped, r, item.alignment, item.rightToLeft);
        return;
    }
    p.setPen(item.color);
    if (item.shaped) {
        paintShaped(p, *item.shaped, r, item.alignment, item.rightToLeft);
        return;
    }
    p.setFont(makeFont(item.font));
    QTextOption option(item.alignment | Qt::AlignTop);
    option.setTextDirection(item.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    p.drawText(r, paintedText(item.text, item.rightToLeft), option);
}

void paintQr(QPainter& p, const PreparedItem& item)
{
    const int w = item.qrWidth;
    if (w <= 0 || item.qrModules.size() < qsizetype(w) * w) {
        return;
    }
    const double module = item.rect.width() / w;
    p.save();
    // Neighbouring modules must meet without hairline seams.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < w; ++y) {
        int x = 0;
        while (x < w) {
            if (!item.qrModules[y * w + x]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < w && item.qrModules[y * w + end]) {
                ++end;
            }
            p.fillRect(QRectF(item.rect.left() + x * module, item.rect.top() + y * module, (end - x) * module, module),
                       item.color);
            x = end;
        }
    }
    p.restore();
}

QPageLayout pageLayout(const PreparedPage& page)
{
    const QSizeF s = page.size;
    const bool landscape = s.width() > s.height();
    const QSizeF portrait = landscape ? s.transposed() : s;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace detail_output

void paintPage(QPainter& painter, const PreparedPage& page)
{
    using namespace detail_output;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setBrush(Qt::NoBrush);   // frames are drawn as rectangles, never filled
    // Texts, frames and lines are painted in 1/100 mm, the unit the fonts are sized in, so
    // that the whole page is painted under one transformation: every change of it costs a
    // PDF a restore and a new graphics state. Pictures and codes keep millimetres.
    const QTransform mm = painter.transform();
    painter.scale(1.0 / UnitsPerMm, 1.0 / UnitsPerMm);
    const QTransform units = painter.transform();
    for (const PreparedItem& item : page.items) {
        switch (item.kind) {
        case PreparedItem::Kind::Box:
            paintBox(painter, item);
            break;
        case PreparedItem::Kind::Text:
            paintText(painter, item);
            break;
        case PreparedItem::Kind::Line: {
            QPen pen(item.color, item.width * UnitsPerMm);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            painter.drawLine(QLineF(item.line.p1() * UnitsPerMm, item.line.p2() * UnitsPerMm));
            break;
        }
        case PreparedItem::Kind::Image:
            painter.setTransform(mm);
            painter.drawImage(item.rect, item.image);
            painter.setTransform(units);
            break;
        case PreparedItem::Kind::Qr:
            painter.setTransform(mm);
            paintQr(painter, item);
            painter.setTransform(units);
            break;
        }
    }
    painter.restore();
}

QImage renderPage(const PreparedPage& page, double dpi)
{
    const double dpmm = dpi / 25.4;
    QImage image(qMax(1, qRound(page.size.width() * dpmm)), qMax(1, qRound(page.size.height() * dpmm)),
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpmm * 1000));
    image.setDotsPerMeterY(qRound(dpmm * 1000));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(dpmm, dpmm);
    paintPage(painter, page);
    painter.end();
    return image;
}

namespace detail_output {

// A PDF file written page by page: under a temporary name until finish(), which puts
// it in place, so that a failed export leaves no half file behind and an existing
// file is replaced only by a complete one.
class PdfFile : public PageSink {
public:
    explicit PdfFile(const QString& path) : m_path(path), m_temp(path + QStringLiteral(".part")) {}
    ~PdfFile() override
    {
        if (m_writer) {
            close();
            QFile::remove(m_temp);
        }
    }
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    void begin(const PreparedReport& report) override
    {
        // A pass that starts again writes the file again from its first page.
        if (m_writer) {
            close();
        }
        m_title = report.title;
    }

    void page(const PreparedPage& page) override
    {
        if (!m_writer) {
            open(page);
        } else {
            m_writer->setPageLayout(pageLayout(page));
            m_writer->newPage();
        }
        const double dpmm = m_writer->resolution() / 25.4;
        m_painter.save();
        m_painter.scale(dpmm, dpmm);
        paintPage(m_painter, page);
        m_painter.restore();
    }

    void finish()
    {
        if (!m_writer) {
            open(PreparedPage());
        }
        close();
        QFile::remove(m_path);
        if (!QFile::rename(m_temp, m_path)) {
            QFile::remove(m_temp);
            throw EReportError(QStringLiteral("Cannot write the PDF file %1").arg(m_path));
        }
    }

private:
    // The first page's layout is the document's; a report without pages gets the
    // writer's own.
    void open(const PreparedPage& first)
    {
        m_writer = std::make_unique<QPdfWriter>(m_temp);
        m_writer->setCreator(QStringLiteral("Norvanta"));
        m_writer->setTitle(m_title);
        m_writer->setResolution(1200);
        if (!first.size.isEmpty()) {
            m_writer->setPageLayout(pageLayout(first));
        }
        if (!m_painter.begin(m_writer.get())) {
            m_writer.reset();
            QFile::remove(m_temp);
            throw EReportError(QStringLiteral("Cannot write the PDF file %1").arg(m_path));
        }
    }
    void close()
    {
        m_painter.end();
        m_writer.reset();
    }

    const QString m_path;
    const QString m_temp;
    QString m_title;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
};

} // namespace detail_output

void exportPdf(const PreparedReport& report, const QString& path)
{
    detail_output::PdfFile file(path);
    file.begin(report);
    for (const PreparedPage& page : report.pages) {
        file.page(page);
    }
    file.finish();
}

int exportPdf(const Report& report, const QString& path)
{
    detail_output::PdfFile file(path);
    const int pages = report.prepare(file).pageCount();
    file.finish();
    return pages;
}

void printReport(const PreparedReport& report, QPrinter& printer)
{
    if (report.pages.isEmpty()) {
        return;
    }
    printer.setFullPage(true);
    if (printer.docName().isEmpty()) {
        printer.setDocName(report.title);
    }
    const QPageRanges ranges = printer.pageRanges();
    QList<int> pages;
    for (int i = 0; i < report.pages.size(); ++i) {
        if (ranges.isEmpty() || ranges.contains(i + 1)) {
            pages.append(i);
        }
    }
    if (pages.isEmpty()) {
        return;
    }
    printer.setPageLayout(detail_output::pageLayout(report.pages[pages.first()]));
    QPainter painter;
    if (!painter.begin(&printer)) {
        throw EReportError(QStringLiteral("Printing could not start on %1").arg(printer.printerName()));
    }
    for (int n = 0; n < pages.size(); ++n) {
        const PreparedPage& page = report.pages[pages[n]];
        if (n > 0) {
            printer.setPageLayout(detail_output::pageLayout(page));
            printer.newPage();
        }
        const double dpmm = printer.resolution() / 25.4;
        painter.save();
        painter.scale(dpmm, dpmm);
        paintPage(painter, page);
        painter.restore();
    }
    painter.end();
}

QString choosePrinterName(const PreparedReport& report)
{
    if (!report.printer.isEmpty() && !QPrinterInfo::printerInfo(report.printer).isNull()) {
        return report.printer;
    }
    return QPrinterInfo::defaultPrinterName();
}

} // namespace report
