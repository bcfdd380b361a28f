#pragma once
// The preview window of a prepared report: page navigation (PgUp, PgDn, Home, End), zoom
// (fit width, whole page, 50–200 %), Print, Export PDF and Close (Esc). It is modal;
// timers and sockets keep running while it is open.

#include "PreparedReport.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QToolButton;

namespace report {

class PreviewPage;

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    explicit ReportPreview(const PreparedReport& report, QWidget* parent = nullptr);

    int currentPage() const { return m_page; }   // 0-based
    int pageCount() const { return m_report.pageCount(); }
    void setCurrentPage(int page);
    double zoom() const { return m_zoom; }       // 1.0 = actual size
    void setZoom(double zoom);
    void fitWidth();
    void fitPage();

    // What the Print and Export PDF buttons do after their dialogs; errors go to the
    // library's ShowError and are reported by the result. The captions follow the
    // application's language.
    bool printTo(QPrinter& printer);
    bool exportTo(const QString& path);
    // Where Export PDF proposes to write a report of that title: the user's documents folder (the home
    // folder when there is none).
    static QString SuggestedPdfPath(const QString& title);

public slots:
    void nextPage() { setCurrentPage(m_page + 1); }
    void previousPage() { setCurrentPage(m_page - 1); }
    void firstPage() { setCurrentPage(0); }
    void lastPage() { setCurrentPage(pageCount() - 1); }
    void print();        // the print dialog, then printTo
    void exportPdf();    // the file dialog, then exportTo

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Fit { None, Width, Page };
    void updateView();
    void applyFit();
    void showError(const QString& message);

    PreparedReport m_report;
    int m_page = 0;
    double m_zoom = 1.0;
    Fit m_fit = Fit::Width;
    bool m_arabic = false;
    QScrollArea* m_scroll = nullptr;
    PreviewPage* m_view = nullptr;
    QLabel* m_pageLabel = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QToolButton* m_first = nullptr;
    QToolButton* m_prev = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_last = nullptr;
};

// Shows the preview modally and returns when the user closes it.
void showPreview(const PreparedReport& report, QWidget* parent = nullptr);

} // namespace report
