/*
 * Shows a prepared report in a modal dialog, one page at a time, and hands the same report to the
 * print and PDF routines. Page changes, zoom changes and, while a fit is active, viewport resizes
 * lead to updateView(), which recomputes a fitting zoom, passes page and zoom to the page widget
 * and refreshes the label and buttons. The widget holds only a pointer into the dialog's own copy
 * of the report, so that copy's pages must stay put while shown. Print and export ask the user
 * first, then run printTo() or exportTo(), which turn an Exception into a message and a false
 * result.
 */
#include "ReportPreview.h"

#include "ReportError.h"
#include "ReportOutput.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace report {

// The widget that shows one page at the preview's zoom.
class PreviewPage : public QWidget {
public:
    explicit PreviewPage(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

    // Keeps the pointer, not a copy: the page must outlive its display. Null stands for a report
    // without pages and leaves only the dark background. The fixed size matters because the scroll
    // area does not resize this widget and takes its scroll range from it.
    void display(const PreparedPage* page, double zoom)
    {
        m_page = page;
        m_zoom = zoom;
        const QSize s = pagePixels();
        setFixedSize(s + QSize(2 * Margin, 2 * Margin));
        update();
    }

    // Pixels per millimetre at zoom 1: the screen's own resolution, so 100 % is life size.
    double dotsPerMm() const { return logicalDpiX() / 25.4; }

    QSize pagePixels() const
    {
        if (!m_page) {
            return QSize(1, 1);
        }
        const double k = dotsPerMm() * m_zoom;
        // At 96 dpi and zoom 1, a page of 210 x 297 mm gives 794 x 1123 pixels, and the widget
        // with its margins 818 x 1147. The lower bound of 1 keeps a tiny page from vanishing.
        return QSize(qMax(1, qRound(m_page->size.width() * k)), qMax(1, qRound(m_page->size.height() * k)));
    }

    // In pixels on each side, whatever the zoom; applyFit() has to subtract it from the room it
    // measures.
    static constexpr int Margin = 12;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        if (!m_page) {
            return;
        }
        const QRect pageRect(QPoint(Margin, Margin), pagePixels());
        // The shadow reaches 3 pixels past the page, well inside the margin.
        p.fillRect(pageRect.translated(3, 3), QColor(0, 0, 0, 80));
        p.fillRect(pageRect, Qt::white);
        p.save();
        // Items that stand out of the page are cut here, as paper would cut them, instead of
        // running over the margin.
        p.setClipRect(pageRect);
        // Move first, then scale: the margin is in pixels, and after scaling it would be taken for
        // millimetres. paintPage() then gets the millimetre coordinates it requires.
        p.translate(pageRect.topLeft());
        const double k = dotsPerMm() * m_zoom;
        p.scale(k, k);
        paintPage(p, *m_page);
        p.restore();
    }

private:
    const PreparedPage* m_page = nullptr;
    double m_zoom = 1.0;
};

namespace detail_preview {

QToolButton* button(QWidget* parent, const QString& text, const QString& tip = QString())
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip.isEmpty() ? text : tip);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Without focus, a click on a button leaves the keyboard where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    return b;
}

} // namespace detail_preview

ReportPreview::ReportPreview(const PreparedReport& report, QWidget* parent)
    : QDialog(parent), m_report(report)
{
    using detail_preview::button;
    m_arabic = ApplicationIsRightToLeft();
    auto tr2 = [this](const char* arabic, const char* english) {
        return m_arabic ? QString::fromUtf8(arabic) : QString::fromUtf8(english);
    };
    const QString title = report.title.isEmpty() ? tr2("معاينة التقرير", "Report preview")
                                                 : tr2("معاينة التقرير", "Report preview") + QStringLiteral(" - ") + report.title;
    // A template's name keeps its order in an Arabic title ("403_e", not "e_403").
    setWindowTitle(m_arabic ? IsolateLatinRuns(title) : title);
    setLayoutDirection(m_arabic ? Qt::RightToLeft : Qt::LeftToRight);
    setModal(true);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    auto* printButton = button(this, tr2("طباعة", "Print"));
    auto* exportButton = button(this, tr2("تصدير PDF", "Export PDF"));
    m_first = button(this, tr2("الأولى", "First"), tr2("الصفحة الأولى (Home)", "First page (Home)"));
    m_prev = button(this, tr2("السابقة", "Previous"), tr2("الصفحة السابقة (PgUp)", "Previous page (PgUp)"));
    m_pageLabel = new QLabel(this);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setMinimumWidth(90);
    m_next = button(this, tr2("التالية", "Next"), tr2("الصفحة التالية (PgDn)", "Next page (PgDn)"));
    m_last = button(this, tr2("الأخيرة", "Last"), tr2("الصفحة الأخيرة (End)", "Last page (End)"));
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setFocusPolicy(Qt::NoFocus);
    // Negative data marks a fit mode, positive data is the zoom itself. The two fit entries must
    // stay first, since fitWidth() and fitPage() select them by index 0 and 1; index 0 also
    // matches the initial value of m_fit.
    m_zoomBox->addItem(tr2("ملاءمة العرض", "Fit width"), -1.0);
    m_zoomBox->addItem(tr2("صفحة كاملة", "Whole page"), -2.0);
    for (int percent : {50, 75, 100, 150, 200}) {
        m_zoomBox->addItem(QStringLiteral("%1 %").arg(percent), percent / 100.0);
    }
    auto* closeButton = button(this, tr2("إغلاق", "Close"), tr2("إغلاق (Esc)", "Close (Esc)"));
    bar->addWidget(printButton);
    bar->addWidget(exportButton);
    bar->addSpacing(12);
    bar->addWidget(m_first);
    bar->addWidget(m_prev);
    bar->addWidget(m_pageLabel);
    bar->addWidget(m_next);
    bar->addWidget(m_last);
    bar->addSpacing(12);
    bar->addWidget(m_zoomBox);
    bar->addStretch(1);
    bar->addWidget(closeButton);

    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new PreviewPage(m_scroll);
    m_scroll->setWidget(m_view);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);

    connect(printButton, &QToolButton::clicked, this, &ReportPreview::print);
    connect(exportButton, &QToolButton::clicked, this, &ReportPreview::exportPdf);
    connect(m_first, &QToolButton::clicked, this, &ReportPreview::firstPage);
    connect(m_prev, &QToolButton::clicked, this, &ReportPreview::previousPage);
    connect(m_next, &QToolButton::clicked, this, &ReportPreview::nextPage);
    connect(m_last, &QToolButton::clicked, this, &ReportPreview::lastPage);
    connect(closeButton, &QToolButton::clicked, this, &QDialog::accept);
    // activated comes only from a choice by the user, so the setCurrentIndex() calls in setZoom(),
    // fitWidth() and fitPage() do not come back here.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        const double z = m_zoomBox->itemData(index).toDouble();
        if (z == -1.0) {
            fitWidth();
        } else if (z == -2.0) {
            fitPage();
        } else {
            setZoom(z);
        }
    });
    // The page keys move between pages rather than scroll the view.
    const struct {
        QKeySequence key;
        void (ReportPreview::*slot)();
    } keys[] = {
        {QKeySequence(Qt::Key_PageDown), &ReportPreview::nextPage},
        {QKeySequence(Qt::Key_PageUp), &ReportPreview::previousPage},
        {QKeySequence(Qt::Key_Home), &ReportPreview::firstPage},
        {QKeySequence(Qt::Key_End), &ReportPreview::lastPage},
    };
    for (const auto& k : keys) {
        auto* shortcut = new QShortcut(k.key, this);
        connect(shortcut, &QShortcut::activated, this, k.slot);
    }

    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableSize() : QSize(1024, 768);
    // Nine tenths of the free screen, up to 1000 x 900: a free area of 1366 x 728 gives 1000 x
    // 655.
    resize(qMin(screen.width() * 9 / 10, 1000), qMin(screen.height() * 9 / 10, 900));
    // Needs the widgets created above. The layout has not settled yet, so this first fit is
    // provisional and eventFilter() corrects it when the viewport gets its real size.
    updateView();
}

void ReportPreview::setCurrentPage(int page)
{
    // Must come before the clamp, whose upper bound would be -1 here, below its lower one.
    if (pageCount() == 0) {
        return;
    }
    // The navigation slots rely on this: nextPage() on the last of 5 pages asks for 5, gets 4, the
    // current page, and nothing is redrawn.
    page = std::clamp(page, 0, pageCount() - 1);
    if (page == m_page) {
        return;
    }
    m_page = page;
    updateView();
    // A new page starts at its top; the horizontal position is kept.
    m_scroll->verticalScrollBar()->setValue(0);
}

void ReportPreview::setZoom(double zoom)
{
    // Leaves the fit mode first, or applyFit() inside updateView() would overwrite the zoom set
    // here.
    m_fit = Fit::None;
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    const int index = m_zoomBox->findData(m_zoom);
    if (index >= 0) {
        m_zoomBox->setCurrentIndex(index);
    }
    updateView();
}

void ReportPreview::fitWidth()
{
    m_fit = Fit::Width;
    m_zoomBox->setCurrentIndex(0);
    applyFit();
    updateView();
}

void ReportPreview::fitPage()
{
    m_fit = Fit::Page;
    m_zoomBox->setCurrentIndex(1);
    applyFit();
    updateView();
}

// Computes m_zoom from the viewport and the current page's size, so in a report of mixed sizes
// each page turn fits anew. A fixed zoom is left alone.
void ReportPreview::applyFit()
{
    if (m_fit == Fit::None || pageCount() == 0) {
        return;
    }
    const QSizeF mm = m_report.pages[m_page].size;
    const double k = m_view->dotsPerMm();
    // Both margins and 4 spare pixels come off: a viewport of 840 x 700 leaves 812 x 672.
    const QSize room = m_scroll->viewport()->size() - QSize(2 * PreviewPage::Margin + 4, 2 * PreviewPage::Margin + 4);
    const double byWidth = room.width() / (mm.width() * k);
    const double byHeight = room.height() / (mm.height() * k);
    // With that room, a page of 210 x 297 mm at 96 dpi gives about 1.02 by width and 0.60 by
    // height; the whole page takes the smaller. A viewport smaller than the margins gives a
    // negative value, which the clamp raises to 0.1.
    m_zoom = std::clamp(m_fit == Fit::Width ? byWidth : std::min(byWidth, byHeight), 0.1, 8.0);
}

void ReportPreview::updateView()
{
    const int n = pageCount();
    // Before display(), which uses the zoom computed here.
    applyFit();
    m_view->display(n > 0 ? &m_report.pages[m_page] : nullptr, m_zoom);
    m_pageLabel->setText(n > 0 ? QStringLiteral("%1 / %2").arg(m_page + 1).arg(n) : QStringLiteral("0 / 0"));
    // Without pages m_page is 0 and n is 0, so these four conditions are false and the buttons are
    // disabled.
    m_first->setEnabled(m_page > 0);
    m_prev->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < n);
    m_last->setEnabled(m_page + 1 < n);
}

// A fitting zoom follows the room the view has, which the layout settles only after the
// dialog itself was resized.
bool ReportPreview::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and still goes on to the viewport. A fixed zoom does not depend
    // on the room, so it needs no update.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_fit != Fit::None) {
        updateView();
    }
    return QDialog::eventFilter(watched, event);
}

void ReportPreview::showError(const QString& message)
{
    ShowError(message);
}

// True means that no Exception was thrown, which includes a report or page range with nothing to
// print.
bool ReportPreview::printTo(QPrinter& printer)
{
    try {
        printReport(m_report, printer);
        return true;
    } catch (const Exception& e) {
        showError(e.message());
    }
    return false;
}

bool ReportPreview::exportTo(const QString& path)
{
    try {
        // The qualifier is needed: the slot exportPdf() of this class hides the namespace's
        // function of that name.
        report::exportPdf(m_report, path);
        return true;
    } catch (const Exception& e) {
        showError(e.message());
    }
    return false;
}

void ReportPreview::print()
{
    QPrinter printer(QPrinter::HighResolution);
    const QString name = choosePrinterName(m_report);
    // An empty name would switch QPrinter to PDF output, so without a printer to propose the
    // object stays as constructed.
    if (!name.isEmpty()) {
        printer.setPrinterName(name);
    }
    printer.setDocName(m_report.title);
    QPrintDialog dialog(&printer, this);
    // The upper limit is at least 1, so that an empty report still gives a valid range. The range
    // chosen in the dialog is stored in the printer, where printReport() reads it.
    dialog.setMinMax(1, qMax(1, pageCount()));
    if (dialog.exec() == QDialog::Accepted) {
        printTo(printer);
    }
}

QString ReportPreview::SuggestedPdfPath(const QString& title)
{
    // In the user's documents folder (the program's working folder is no place for a clerk's files), named
    // after the report without the characters a file name cannot hold.
    QString name = title.trimmed().isEmpty() ? QStringLiteral("report") : title.trimmed();
    static const QRegularExpression unfit(QStringLiteral("[\\\\/:*?\"<>|]"));
    // The title "A/B: sales" becomes "A_B_ sales.pdf".
    name.replace(unfit, QStringLiteral("_"));
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system may name a documents folder that does not exist, hence the check on disk.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(name + QStringLiteral(".pdf"));
}

void ReportPreview::exportPdf()
{
    QString path = QFileDialog::getSaveFileName(this, m_arabic ? QStringLiteral("تصدير PDF") : QStringLiteral("Export PDF"),
                                                SuggestedPdfPath(m_report.title), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    // "sales" becomes "sales.pdf" and "sales.v2" becomes "sales.v2.pdf", while "Sales.PDF" stays.
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".pdf");
    }
    exportTo(path);
}

void showPreview(const PreparedReport& report, QWidget* parent)
{
    ReportPreview preview(report, parent);
    preview.exec();
}

} // namespace report
