// The board's hover panel under a real X pointer (the workstation of the build on the demo fleet, the
// pointer moved by xdotool): it comes over a tile and goes when the pointer leaves the board, also when
// the pointer jumps off it at once (onto the status bar) without crossing the board's empty area.
#include "XKeyboardTestSupport.h"

#include <gtest/gtest.h>

namespace Board_Hover_test {

using XKeyboardTestSupport::WaitFor;

class BoardHover : public XKeyboardTestSupport::DemoWorkstation {};

TEST_F(BoardHover, ThePanelGoesWhenThePointerLeavesTheBoard)
{
    const struct {
        int gui;
        const char* language;
    } languages[] = {{0, "en"}, {1, "ar"}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        const QString login = StartBuiltClient(l.gui);
        ASSERT_TRUE(login.isEmpty()) << (Shot(QStringLiteral("board_hover_failed")), qPrintable(login));
        // The rented tile of the second row, fourth column (the board keeps its places in Arabic too); its
        // panel opens below it, to its right.
        const int tileX = 335, tileY = 210, panelX = 470, panelY = 320;
        // The board is drawn once its tile is there and its background holds still: while the workstation
        // starts, the area under the board shows another colour for a moment.
        QString background;
        ASSERT_TRUE(WaitFor([&] {
            background = x.Pixel(800, 700);
            if (x.Pixel(panelX, panelY) != background || x.Pixel(tileX, tileY) == background)
                return false;
            XKeyboardTestSupport::Pause(1000);
            return x.Pixel(800, 700) == background && x.Pixel(panelX, panelY) == background;
        }, 30000)) << (Shot(QStringLiteral("board_hover_failed")), "the board was not drawn");
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            x.Run({QStringLiteral("mousemove"), QString::number(tileX - 10), QString::number(tileY)});
            x.Run({QStringLiteral("mousemove"), QString::number(tileX), QString::number(tileY)});
            shown = WaitFor([&] {
                return x.Pixel(panelX, panelY) != background && x.Pixel(800, 700) == background;
            }, 5000);
        }
        ASSERT_TRUE(shown) << (Shot(QStringLiteral("board_hover_failed")), "no hover panel");
        Shot(QStringLiteral("board_hover_%1").arg(QLatin1String(l.language)));

        // Straight onto the status bar.
        x.Run({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("889")});
        EXPECT_TRUE(WaitFor([&] { return x.Pixel(panelX, panelY) == background; }, 5000))
            << (Shot(QStringLiteral("board_hover_failed")), "the panel stayed");
        Shot(QStringLiteral("board_hover_left_%1").arg(QLatin1String(l.language)));
        client.kill();
        client.waitForFinished(5000);
    }
}

} // namespace Board_Hover_test
