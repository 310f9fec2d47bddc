#pragma once
// Painting a program onto a screen bitmap of the sign's size: the program
// border, the regions with their current items and item borders, the
// background region's combine mode and the imitation of the sign's colour
// depth.

#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>

namespace sd {

class TLEDProgram;
class TLEDRegion;
class TLEDElement;

// How a background region's picture combines with what is below it. Mode 0
// and every mode without a meaning of its own (4, which the editor writes,
// included) draw only into black pixels.
enum TBackMode : int { bk_black_only = 0, bk_and = 1, bk_or = 2, bk_xor = 3 };

// What an item shows now: its current frame while playing, else its current
// page (null when it has none).
QImage shown_picture(const TLEDElement& item);

// Copies pic with its top-left corner at `at` into screen, clipped to clip
// and the screen, combining by mode (replace when `background` is false).
void combine_into(QImage& screen, QPoint at, const QRect& clip, const QImage& pic, bool background, int mode);

// The colour depth of the sign: every colour byte keeps its top gray + 1
// bits (red only for single colour, red and green for two colours, all three
// for full colour); at grey depths 0 and 1 the bytes in the top step are
// raised to full brightness. The grey depth is taken within 0..7; a colour
// type other than 0..2 counts as single colour, as the screen stores it.
class TColorMask {
public:
    TColorMask(int color_type, int gray);
    void apply(QImage& screen) const;
    uint8_t channel(int c, uint8_t v) const { return FLut[size_t(c)][v]; }
    // Full colour at grey depth 7 changes nothing.
    bool identity() const { return FIdentity; }

private:
    std::array<std::array<uint8_t, 256>, 3> FLut{};  // red, green, blue
    bool FIdentity = false;
};

// Paints the program onto screen, which becomes a Format_RGB32 picture of
// the program's screen size. While editing (the program not in preview) the
// current region is painted last, above the others.
void paint_program(const TLEDProgram& program, QImage& screen);

}  // namespace sd
