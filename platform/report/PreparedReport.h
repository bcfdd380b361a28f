#pragma once
// A prepared report: pages of positioned primitives in millimetres, independent of any
// device. The preview, the printer and PDF paint it; tests inspect it.

#include "ReportTemplate.h"

#include <QByteArray>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

namespace report {

struct ShapedLine;

struct PreparedItem {
    enum class Kind { Text, Line, Box, Image, Qr };
    Kind kind = Kind::Text;
    QRectF rect;          // mm from the page's top-left corner
    QLineF line;          // Line
    // Text: one laid-out line of an object's text, in logical order; painted unwrapped
    // in `rect` with `alignment`. Qr: the text encoded, exactly.
    QString text;
    FontSpec font;
    QColor color = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignAbsolute;   // Text: absolute horizontal alignment
    bool rightToLeft = false;  // Text: reading direction
    // Text: the glyphs the layout shaped for `text`, painted as they are; null for a
    // text the painter shapes itself.
    std::shared_ptr<const ShapedLine> shaped;
    double width = 0.2;   // Line: pen width in mm
    Frame frame;          // Box
    QColor fill;          // Box: invalid for none
    QImage image;         // Image, already scaled to fit `rect` as the template asks
    int qrWidth = 0;      // Qr: modules per side
    QByteArray qrModules; // Qr: qrWidth × qrWidth bytes, row by row, 1 = dark
    BandKind band = BandKind::Title;
    int sourceLine = 0;   // the template line of the object
};

struct PreparedPage {
    QSizeF size;   // mm
    QList<PreparedItem> items;

    // The text items of the page, in the order they were laid out.
    QStringList texts() const;
    // The first text item whose text equals `text`; nullptr when there is none.
    const PreparedItem* findText(const QString& text) const;
    QList<const PreparedItem*> findAll(const QString& text) const;
};

struct PreparedReport {
    QList<PreparedPage> pages;
    QString printer;     // the printer the template names
    QString title;       // for the print job and the preview's caption
    int passes = 0;      // 2 when the total of pages was printed

    int pageCount() const { return int(pages.size()); }
};

} // namespace report
