#pragma once
// The picture operations the word effects are made of: cutting cells out of
// the text, combining them into frames by a bitwise OR of pixel colours, and
// shearing, scaling, squeezing, flipping and turning a cell. Pictures are
// Format_RGB32 with black as the background. Nothing here blends colours: a
// pixel of a result is black or a pixel of the source, so a sign that knows
// only the text's colours gets no others.

#include <QImage>
#include <QRect>

namespace sd::wfx {

// A black picture of w x h (a null picture when either side is below 1).
QImage black_picture(int w, int h);

// The pixels of r in src, black where r leaves src.
QImage cell_of(const QImage& src, const QRect& r);

// The smallest rectangle that holds every non-black pixel; empty when there is none.
QRect content_rect(const QImage& img);

// dst |= src with src's top-left corner at (x, y), clipped to dst.
void or_draw(QImage& dst, const QImage& src, int x, int y);
// src's centre put on the centre of cell (offsets rounded towards zero, as
// the layout rounds its own centring).
void or_draw_centred(QImage& dst, const QImage& src, const QRect& cell);

// Squeezes rows [s0, s1) of src into rows [d0, d1) of dst (rows false:
// columns): each target row takes, column by column, the first non-black
// pixel among the source rows that map onto it (a band larger than its
// source repeats the nearest row). Both pictures span the other axis alike;
// what falls outside dst is left out.
void squeeze(const QImage& src, int s0, int s1, QImage& dst, int d0, int d1, bool rows);

// src squeezed (or stretched) to w x h both ways; null when either side is below 1.
QImage resample(const QImage& src, int w, int h);

// Scaled by tenths/10 (sides rounded); null when a side comes out 0.
QImage scale_tenths(const QImage& src, int tenths);

// Shear by deg (0..30) degrees: the picture is widened by s = round(h tan deg)
// and row d moves right by s (h - d) div h when leaning right, s d div h
// when leaning left.
struct TSheared {
    QImage img;
    int widening = 0;
};
int shear_widening(int h, int deg);
TSheared shear(const QImage& src, int deg, bool lean_right);

// Flip about the horizontal axis (vertical_axis false) or the vertical one at
// deg degrees, any whole number: the picture keeps its size and is folded
// towards the axis as a card seen edge-on at 90; between 91 and 270 its back
// (mirrored) side shows.
QImage flip(const QImage& src, int deg, bool vertical_axis);

// Turned clockwise by deg degrees: quarter turns exactly, other angles by
// nearest-pixel sampling into the bounding box of the turned picture.
QImage turn(const QImage& src, int deg);

// deg folded into 0..359.
inline int wrap_degrees(int deg) {
    const int a = deg % 360;
    return a < 0 ? a + 360 : a;
}

}  // namespace sd::wfx
