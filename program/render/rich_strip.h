#pragma once
// Bitmap steps of the rich item rendering: canvases, trimming to the
// content, the single-line strip of page mode and the finishing of the
// strips that continuous moves travel over. Black is the background: every
// black pixel counts as empty.

#include <QImage>
#include <QRect>
#include <QTextDocument>
#include <cstdint>

namespace sd {

// Longest side of a rendering canvas: a strip of a long text is far wider
// than any page; the pixel cap of the raster helpers bounds the area.
constexpr int kRichMaxSide = 1 << 18;

// A black 24-bit canvas; null when a side is not positive, longer than
// kRichMaxSide, or the area is beyond bitmap_pixel_cap().
QImage rich_canvas(int w, int h);

// Smallest rectangle holding every non-black pixel; empty when none.
QRect content_rect(const QImage& bmp);
// The bitmap cut to content_rect(); one without content stays as it is.
QImage trim_bitmap(const QImage& bmp);

// The single-line strip of page mode: every top-level text run drawn whole in
// its font with its character spacing, bottom-aligned, left to right (right
// to left from the right end for a right-to-left document); trimmed and
// centred vertically on height h; narrower than w it is centred both ways
// on a w x h canvas. Null when the text is empty or only spaces.
QImage single_line_strip(const QTextDocument& doc, int w, int h);

enum TStripTravel : int { st_horizontal = 0, st_vertical = 1 };

// Finishing a strip for a continuous move: trimmed, centred across the
// travel on the client height (horizontal) or width (vertical), followed by
// a black gap of insert_percent of the client length along the travel
// (halves rounded to even), and repeated whole until it is at least that
// length. A null strip stays null.
QImage finish_strip(const QImage& strip, TStripTravel travel, int w, int h, int insert_percent);

}  // namespace sd
