// The check box paints itself: the picture of its style and state at the
// leading edge, the caption beside it in its text style, embossed when
// disabled; the whole box answers the mouse. A picture of every style is
// written to screenshots/checkbox_styles_<ar|en>.png.
#include "T11_Controls_Choice.h"
#include "T11_Gui.h"
#include "TestSupport.h"

#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace CheckBox_Paint_test {

const TxCheckBoxStyles Styles[] = {cbsStyle_1, cbsStyle_2, cbsStyle_3, cbsStyle_4};

// The colours are those of text edges too (antialiased): near enough counts.
bool Near(QRgb px, const QColor& c)
{
    return std::abs(qRed(px) - c.red()) + std::abs(qGreen(px) - c.green()) + std::abs(qBlue(px) - c.blue()) < 60;
}

// How many pixels of the image show the colour.
int PixelsOf(const QImage& img, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += Near(img.pixel(x, y), c);
    return n;
}

// A box on a dark background, its text black, so white, grey and red stand out.
struct Box {
    QWidget parent;
    Tx11CheckBox* box;
    Box()
    {
        parent.setAutoFillBackground(true);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, QColor(0x20, 0x30, 0x40));
        parent.setPalette(pal);
        box = new Tx11CheckBox(QStringLiteral("خصم"), QStringLiteral("Discount"), &parent);
        SetTextColor(box, Qt::black);
        box->setGeometry(0, 0, 140, 20);
        parent.resize(140, 20);
    }
};

TEST(Tx11CheckBoxPaint, EightDistinctPicturesAtTheLeadingEdge)
{
    QSet<QByteArray> seen;
    for (const TxCheckBoxStyles s : Styles)
        for (const bool checked : {false, true}) {
            const QPixmap pm = Tx11CheckBox::Picture(s, checked);
            EXPECT_EQ(pm.size(), QSize(16, 16));
            const QImage img = pm.toImage();
            seen.insert(QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()));
        }
    // Style 4 unchecked is the rounded box of style 3: seven distinct pictures.
    EXPECT_EQ(seen.size(), 7);
    EXPECT_EQ(Tx11CheckBox::Picture(cbsStyle_3, false).toImage(), Tx11CheckBox::Picture(cbsStyle_4, false).toImage());

    Box b;
    b.box->setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(b.box->PictureRect(), QRect(0, 0, 16, 16));
    EXPECT_EQ(b.box->TextRect(), QRect(20, 0, 120, 20));
    b.box->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(b.box->PictureRect(), QRect(124, 0, 16, 16));
    EXPECT_EQ(b.box->TextRect(), QRect(0, 0, 120, 20));
    // The picture on the box is the one of its style and state.
    b.box->set_Style(cbsStyle_4);
    b.box->set_Checked(true);
    const QImage shown = b.box->grab().toImage().copy(b.box->PictureRect());
    const QImage cross = Tx11CheckBox::Picture(cbsStyle_4, true).toImage();
    EXPECT_EQ(shown.pixelColor(8, 8).rgb(), cross.pixelColor(8, 8).rgb());
}

TEST(Tx11CheckBoxPaint, TextStylesShadeAndEmbossing)
{
    Box b;
    const QColor shade(255, 0, 0);
    b.box->set_TextShade(shade);
    const struct {
        const char* name;
        TxTextStyle style;
        bool enabled;
        bool shadePixels, whitePixels;
    } cases[] = {
        {"normal", TxNormal, true, false, false},
        {"shadow", TxShadow, true, true, false},
        {"3D", Tx3D, true, true, true},
        {"disabled: embossed, no shade", TxShadow, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b.box->set_TextStyle(c.style);
        b.box->setEnabled(c.enabled);
        // The caption's area only: the picture has white in it.
        const QImage img = b.box->grab().toImage().copy(b.box->TextRect());
        const QColor lightC = b.box->palette().color(QPalette::Active, QPalette::Light);
        const QColor darkC = b.box->palette().color(QPalette::Active, QPalette::Dark);
        const int red = PixelsOf(img, shade), white = PixelsOf(img, Qt::white);
        const int light = PixelsOf(img, lightC), dark = PixelsOf(img, darkC);
        EXPECT_EQ(red > 0, c.shadePixels);
        EXPECT_EQ(white > 0, c.whitePixels || (!c.enabled && lightC == QColor(Qt::white)));
        if (!c.enabled) {
            EXPECT_GT(light, 0);
            EXPECT_GT(dark, 0);
        }
    }
    // A farther shadow moves the shade.
    b.box->setEnabled(true);
    b.box->set_TextStyle(TxShadow);
    b.box->set_TextShadowPos(1);
    const QImage near = b.box->grab().toImage();
    b.box->set_TextShadowPos(3);
    EXPECT_NE(b.box->grab().toImage(), near);
    EXPECT_GT(PixelsOf(b.box->grab().toImage(), shade), 0);
}

TEST(Tx11CheckBoxPaint, TheCaptionAnswersTheMouseAndStylesAreOnScreen)
{
    Box b;
    b.box->setLayoutDirection(Qt::LeftToRight);
    ASSERT_FALSE(b.box->Checked());
    QTest::mouseClick(b.box, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_TRUE(b.box->Checked());

    // Pictures for a person to look at, in both languages.
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const bool arabic : {true, false}) {
        QWidget sheet;
        sheet.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        sheet.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&sheet);
        int row = 0;
        for (const TxCheckBoxStyles s : Styles)
            for (const bool checked : {false, true}) {
                auto* box = new Tx11CheckBox(QStringLiteral("نمط %1").arg(int(s) + 1), QStringLiteral("Style %1").arg(int(s) + 1), &sheet);
                box->set_Style(s);
                box->set_Checked(checked);
                grid->addWidget(box, row / 2, row % 2);
                ++row;
            }
        const struct {
            const char *a, *e;
            TxTextStyle style;
            bool enabled;
        } texts[] = {{"نص بارز", "3D text", Tx3D, true},
                     {"نص مظلل", "Shadowed text", TxShadow, true},
                     {"معطل", "Disabled", TxNormal, false},
                     {"عادي", "Normal", TxNormal, true}};
        for (const auto& t : texts) {
            auto* box = new Tx11CheckBox(QString::fromUtf8(t.a), QString::fromLatin1(t.e), &sheet);
            box->set_TextStyle(t.style);
            box->set_TextShadowPos(2);
            box->setEnabled(t.enabled);
            box->set_Checked(true);
            grid->addWidget(box, row / 2, row % 2);
            ++row;
        }
        sheet.resize(320, 190);
        sheet.show();
        EXPECT_TRUE(sheet.grab().save(dir + (arabic ? QStringLiteral("/checkbox_styles_ar.png") : QStringLiteral("/checkbox_styles_en.png"))));
    }
}

} // namespace CheckBox_Paint_test
