#pragma once
// Painting a prepared report: to any QPainter, to PDF (QPdfWriter, fonts embedded), to a
// printer (QPrinter) and to images.

#include "PreparedReport.h"

#include <QImage>
#include <QString>

class QPainter;
class QPrinter;

namespace report {

class Report;

// Paints one page. The painter's coordinates must be millimetres from the page's
// top-left corner (scale it by the device's dots per millimetre first).
void paintPage(QPainter& painter, const PreparedPage& page);

// The page as an image at `dpi` dots per inch, on white.
QImage renderPage(const PreparedPage& page, double dpi);

// Writes every page to a PDF file. Throws EReportError when the file cannot be written.
void exportPdf(const PreparedReport& report, const QString& path);

// Lays the report out and writes each page to a PDF file as soon as it is laid out, so
// that a long report is never held whole; the file is the one exportPdf(report.prepare(),
// path) writes. Throws EReportError as prepare() does, or when the file cannot be
// written; an existing file of that name is then left as it was. Returns the count of
// pages written.
int exportPdf(const Report& report, const QString& path);

// Prints every page (or the pages of the printer's page range) on the printer, which the
// caller has set up (QPrintDialog). Throws EReportError when printing cannot start.
void printReport(const PreparedReport& report, QPrinter& printer);

// The printer a report asks for: the template's printer when it is installed, else the
// system's default printer ("" when there is none).
QString choosePrinterName(const PreparedReport& report);

} // namespace report
