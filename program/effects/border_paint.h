#pragma once
// Borders in the preview: the fixed patterns, user patterns and the arrow
// pattern drawn inside a rectangle, moved on by one tick every 150 ms.

#include "program/model/led_border.h"

#include <QImage>
#include <QRect>

namespace sd {

class TColorMask;

constexpr int kBorderTickMs = 150;

// The pattern of the top edge of a user border or of fixed pattern 49, as a
// Format_RGB32 picture whose width is a multiple of 8 (null when there is
// none). Takes the edge copy the model keeps when it has one, else decodes
// the pattern text itself.
QImage border_pattern(const TLEDBorder& border);

// Paints the border inside r of img (clipped to img) at its animation
// position FLastPos. Fixed patterns 1..15 are one pixel wide: 1-3 dotted
// (period 5), 4-6 dotted (period 2), both moving clockwise; 7-9 solid,
// shown every other tick; 10-12 runs of 4 moving clockwise, 13-15 the same
// anticlockwise; red, green or yellow for the pattern number mod 3 = 1, 2,
// 0. Pattern 49 and user patterns repeat their pattern along the edges (the
// top copy turned a quarter for each edge clockwise), moving one pixel per
// tick clockwise or anticlockwise, standing still or flashing.
// With a mask the colours are masked as they are drawn.
void paint_border(QImage& img, const QRect& r, const TLEDBorder& border, const TColorMask* mask = nullptr);

// One animation tick.
inline void border_tick(TLEDBorder& border) { border.FLastPos = (border.FLastPos + 1) % 0x40000000; }

// Whether a border draws anything (and so ticks in the preview).
bool border_animates(const TLEDBorder& border);

}  // namespace sd
