// The window's background texture: where the picture goes, and what the
// window shows once painted, stretched and tiled.
#include "T11_Controls_Form.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace Form_Texture_test {

// Checks the texture in two steps: first the rectangles computed from picture size, client size
// and tile flag, without a window, then the pixels of a real window painted with a two-coloured
// picture. The second test switches between stretching and tiling on the same component and
// finally removes the picture.
TEST(Tx11FormTexture, TheRectanglesOfStretchedAndTiledPictures)
{
    // Tiles start at multiples of the picture size until a start lies past the edge. With 40 on a
    // width of 70 they start at 0 and 40, as 80 is past it; with 50 on 100, the start at 100 is
    // not past it, so a tile is still placed there.
    const struct {
        const char* name;
        QSize picture, client;
        bool tile;
        QList<QRect> rects;
    } cases[] = {
        {"stretched over the client area", {10, 20}, {95, 40}, false, {QRect(0, 0, 95, 40)}},
        {"no picture: nothing", {0, 20}, {95, 40}, true, {}},
        {"tiles in rows, the row ends once past the width, rows end once past the height",
         {40, 30},
         {70, 40},
         true,
         {QRect(0, 0, 40, 30), QRect(40, 0, 40, 30), QRect(0, 30, 40, 30), QRect(40, 30, 40, 30)}},
        {"exactly the width: one more tile before the row ends",
         {50, 50},
         {100, 20},
         true,
         {QRect(0, 0, 50, 50), QRect(50, 0, 50, 50), QRect(100, 0, 50, 50)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Tx11Form::TextureRects(c.picture, c.client, c.tile), c.rects);
    }
}

TEST(Tx11FormTexture, TheWindowShowsItsTexture)
{
    QWidget window;
    window.resize(60, 40);
    auto* fx = new Tx11Form(&window, QStringLiteral("Fx"), Tx11Form::Normal);
    // A 20 × 20 picture: red left half, blue right half.
    QPixmap picture(20, 20);
    {
        // The block ends the painter before the pixmap is handed on.
        QPainter p(&picture);
        p.fillRect(0, 0, 10, 20, Qt::red);
        p.fillRect(10, 0, 10, 20, Qt::blue);
    }
    fx->set_Texture(picture);
    // Stretched to 60 wide, the colours meet at x = 30, between the probes at 25 and 35. Tiled, x
    // = 45 is 5 within its tile, so red, where stretching would give blue.
    const struct {
        bool tile;
        QPoint at;
        QColor color;
    } cases[] = {
        {false, {5, 5}, Qt::red},     // stretched: the left half of the window is red
        {false, {25, 35}, Qt::red},
        {false, {35, 5}, Qt::blue},
        {true, {5, 5}, Qt::red},      // tiled: red and blue every 10 pixels
        {true, {15, 25}, Qt::blue},
        {true, {45, 35}, Qt::red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.tile ? "tiled " : "stretched ") << c.at.x() << "," << c.at.y());
        fx->Tile = c.tile;
        const QImage shown = window.grab().toImage();
        EXPECT_EQ(shown.pixelColor(c.at), c.color);
    }
    // A null pixmap takes the texture away; this point was red in both modes.
    fx->set_Texture(QPixmap());
    EXPECT_NE(window.grab().toImage().pixelColor(5, 5), QColor(Qt::red));
}

} // namespace Form_Texture_test
