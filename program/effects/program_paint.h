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

class TColorMask;

// Copies pic with its top-left corner at `at` into screen, clipped to clip
// and the screen, combining by mode (replace when `background` is false).
// With a mask, replaced pixels are masked on the way.
void combine_into(QImage& screen, QPoint at, const QRect& clip, const QImage& pic, bool background, int mode,
                  const TColorMask* mask = nullptr);

// The colour depth of the sign: every colour byte keeps its top gray + 1
// bits (red only for single colour, red and green for two colours, all three
// for full colour); at grey depths 0 and 1 the bytes in the top step are
// raised to full brightness. The grey depth is taken within 0..7; a colour
// type other than 0..2 counts as single colour, as the screen stores it.
class TColorMask {
public:
    explicit TColorMask(int color_type = 2, int gray = 7);
    QRgb map(QRgb v) const {
        if (!FRaise) return v & FAnd;
        return 0xFF000000u | (QRgb(FLut[0][(v >> 16) & 0xFF]) << 16) | (QRgb(FLut[1][(v >> 8) & 0xFF]) << 8) |
               FLut[2][v & 0xFF];
    }
    // d[i] = map(s[i]) for n pixels (d may be s).
    void map_line(QRgb* d, const QRgb* s, int n) const;
    void apply(QImage& screen) const;
    // Full colour at grey depth 7 changes nothing.
    bool identity() const { return FAnd == 0xFFFFFFFFu && !FRaise; }

private:
    std::array<std::array<uint8_t, 256>, 3> FLut{};  // red, green, blue (raising depths)
    QRgb FAnd = 0xFFFFFFFFu;                          // the mask of the other depths
    bool FRaise = false;
};

// Paints the program onto screen, which becomes a Format_RGB32 picture of
// the program's screen size. While editing (the program not in preview) the
// current region is painted last, above the others.
void paint_program(const TLEDProgram& program, QImage& screen);

}  // namespace sd
