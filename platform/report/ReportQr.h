#pragma once
// QR codes through libqrencode. The text is encoded as its UTF-8 bytes, exactly, in
// 8-bit mode, so that a reader gets back the very characters that were printed.

#include <QByteArray>
#include <QString>

namespace report {

struct QrMatrix {
    int width = 0;        // modules per side
    QByteArray modules;   // width × width, row by row, 1 = dark
    bool dark(int x, int y) const { return modules[y * width + x] != 0; }
};

// level: "L", "M", "Q" or "H". Throws EReportError when the text is too long for a QR
// code or cannot be encoded. An empty text gives an empty matrix.
QrMatrix encodeQr(const QString& text, const QString& level = QStringLiteral("M"));

} // namespace report
