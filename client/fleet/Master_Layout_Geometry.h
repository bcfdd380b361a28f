#pragma once
// The board's geometry, shared by the units of the board (Master_Layout*.cpp):
// the snapping grid of a dragged tile, the frame around the selected and the
// hovered tile, and the hover panel's width.

#include <cmath>

namespace Master_Layout {

constexpr int Grid = 24;
constexpr int FrameWidth = 56;
constexpr int FrameHeight = 72;
constexpr int HintWidth = 217;

// round(value / 2), halves to even.
inline int RoundHalf(int value)
{
    return int(std::nearbyint(value / 2.0));
}

} // namespace Master_Layout
