/*
 * Encodes a text's UTF-8 bytes with libqrencode and returns the symbol as a square of modules,
 * stored row by row as 0 or 1.
 */
#include "ReportQr.h"

#include "ReportError.h"

#include <qrencode.h>

#include <cerrno>
#include <memory>

namespace report {

QrMatrix encodeQr(const QString& text, const QString& level)
{
    QrMatrix m;
    if (text.isEmpty()) {
        return m;
    }
    // Stays in force for an unknown level, lower case included.
    QRecLevel rec = QR_ECLEVEL_M;
    if (level == QLatin1String("L")) {
        rec = QR_ECLEVEL_L;
    } else if (level == QLatin1String("Q")) {
        rec = QR_ECLEVEL_Q;
    } else if (level == QLatin1String("H")) {
        rec = QR_ECLEVEL_H;
    }
    const QByteArray bytes = text.toUtf8();
    // Cleared so that an older ERANGE is not mistaken for this call's failure.
    errno = 0;
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, rec),
        &QRcode_free);
    if (!code) {
        if (errno == ERANGE) {
            throw EReportError(QStringLiteral("The text is too long for a QR code (%1 bytes)").arg(bytes.size()));
        }
        throw EReportError(QStringLiteral("The QR code could not be made"));
    }
    m.width = code->width;
    m.modules.resize(qsizetype(m.width) * m.width);
    for (int i = 0; i < m.width * m.width; ++i) {
        // Only the lowest bit tells dark from light; the others describe the module's role.
        m.modules[i] = char(code->data[i] & 1);
    }
    return m;
}

} // namespace report
