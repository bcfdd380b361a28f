/*
 * Checks QR items from template to pixels. The first test prepares a one-item page per input,
 * renders it at 300 dpi, lets zbar read the image back, and then compares the drawn modules with
 * the encoder's own matrix. Reading back proves the content, while the matrix comparison pins the
 * exact drawing, which a reader's error correction would otherwise hide. The second test covers
 * the two ends of the input range, an empty text and one beyond a QR code's capacity.
 */
#include "ReportError.h"
#include "ReportOutput.h"
#include "ReportQr.h"
#include "ReportTestUtil.h"

#include <zbar.h>

#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// Reads every QR code of the image back with zbar, as the raw bytes it holds.
QList<QByteArray> decode(const QImage& source)
{
    using namespace zbar;
    const QImage gray = source.convertToFormat(QImage::Format_Grayscale8);
    // Rows are copied one by one because QImage pads each scan line to a multiple of 4 bytes,
    // while zbar's Y800 expects them packed: 1181 pixels take 1184 bytes in the image.
    QByteArray pixels;
    pixels.reserve(gray.width() * gray.height());
    for (int y = 0; y < gray.height(); ++y) {
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
    }
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // ZBAR_NONE addresses every symbology, so all are switched off first and QR alone is switched
    // on after; the other order would disable QR too.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    // Binary mode returns the bytes as stored, without zbar guessing a character set and
    // converting them.
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(gray.width()), unsigned(gray.height()));
    // With no cleanup handler zbar does not own the data, so `pixels` must stay alive and
    // unchanged until the image is destroyed.
    zbar_image_set_data(image, pixels.constData(), unsigned(pixels.size()), nullptr);
    zbar_scan_image(scanner, image);
    QList<QByteArray> out;
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
        out.append(QByteArray(zbar_symbol_get_data(s), int(zbar_symbol_get_data_length(s))));
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return out;
}

} // namespace

// The printed code holds exactly the UTF-8 of its text: Arabic, Latin, digits, line breaks.
TEST(ReportQr, PrintedCodeDecodesToItsInputAndMatchesTheEncoderMatrix)
{
    const QStringList inputs = {
        QStringLiteral("Norvanta 1045"),
        QStringLiteral("مؤسسة النور - فاتورة رقم 1045 - المبلغ 12,500.00 ريال"),
        QStringLiteral("ABC-123\nشاحنة مبردة ✓ 2024-03-01"),
    };
    const auto tpl = parseTemplate(QStringLiteral(R"T(norvanta-report 1
page 100x100 margins=10
language ar
title height=60
  qr 10,5,50,50 "[Code]" level=Q
)T"));
    for (const QString& input : inputs) {
        report::Report rep(tpl);
        rep.setVariable(QStringLiteral("Code"), report::Value(input));
        const auto page = rep.prepare().pages[0];
        ASSERT_EQ(page.items.size(), 1);
        const report::PreparedItem& qr = page.items[0];
        ASSERT_EQ(qr.kind, report::PreparedItem::Kind::Qr);
        EXPECT_EQ(qr.text, input);

        const double dpi = 300;
        const QImage image = report::renderPage(page, dpi);
        const QList<QByteArray> found = decode(image);
        ASSERT_EQ(found.size(), 1) << input.toStdString();
        EXPECT_EQ(found[0], input.toUtf8()) << QString::fromUtf8(found[0]).toStdString();

        // What is drawn is the encoder's matrix, module by module.
        const report::QrMatrix expected = report::encodeQr(input, QStringLiteral("Q"));
        // Must stop here on a mismatch, since the loops below index `expected` by the drawn width.
        ASSERT_EQ(qr.qrWidth, expected.width);
        const double dpmm = dpi / 25.4;
        const double module = qr.rect.width() / qr.qrWidth;
        int wrong = 0;
        for (int y = 0; y < qr.qrWidth; ++y) {
            for (int x = 0; x < qr.qrWidth; ++x) {
                // Samples the middle of a module, away from its blurred edges. The rect is in
                // millimetres from the page's corner, and 300 dpi gives about 11.81 pixels per
                // millimetre.
                const int px = int((qr.rect.left() + (x + 0.5) * module) * dpmm);
                const int py = int((qr.rect.top() + (y + 0.5) * module) * dpmm);
                const bool dark = qGray(image.pixel(px, py)) < 128;
                wrong += dark != expected.dark(x, y);
            }
        }
        EXPECT_EQ(wrong, 0) << input.toStdString();
    }
}

TEST(ReportQr, EmptyTextPrintsNothingAndTooLongTextIsAnError)
{
    const auto tpl = parseTemplate(QStringLiteral(R"T(norvanta-report 1
title height=60
  qr 10,5,50,50 "[Code]"
)T"));
    report::Report rep(tpl);
    rep.setVariable(QStringLiteral("Code"), report::Value(QString()));
    EXPECT_TRUE(rep.prepare().pages[0].items.isEmpty());

    rep.setVariable(QStringLiteral("Code"), report::Value(QString(4000, u'ش')));
    try {
        rep.prepare();
        ADD_FAILURE();
    } catch (const EReportError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("test.nrt:3: The text is too long for a QR code"))) << e.message().toStdString();
    }
}
