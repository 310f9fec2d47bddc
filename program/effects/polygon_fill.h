#pragma once
// Whole-pixel polygon filling for the sweep effects, row by row: the pixels
// whose centre lies inside (odd-even rule), decided exactly as the raster
// painter without antialiasing decides them, so frames stay the same pixel
// for pixel. An edge covers the rows whose centre line lies in (top, bottom]
// of it; its crossing with a row is followed in 16.16 fixed point from the
// first row down (the slope truncated), plus half a pixel, so a span runs
// from the first crossing rounded to the next whole column up to the next
// crossing rounded alike. Each pixel of a row is written once, from one of
// two pictures, with no intermediate picture and no allocation.

#include <QImage>
#include <QPointF>
#include <array>
#include <cstdint>

namespace sd::fx {

class TPolygonSpans {
public:
    static constexpr int kMaxPolygons = 2;
    static constexpr int kMaxPoints = 8;

    void clear() { FPolygons = 0; }
    // Adds a polygon of up to kMaxPoints points lying on the half-pixel grid
    // (every coordinate a multiple of 0.5, as pivots and rounded ray ends
    // are); false, adding nothing, for one that does not.
    // Rows outside [0, h) are left out (columns are cut at compose).
    bool add(const QPointF* points, int count, int h);
    // dst takes `inner` where a pixel's centre is inside any of the polygons
    // and `outer` elsewhere (dst, outer and inner Format_RGB32 of one size).
    void compose(QImage& dst, const QImage& outer, const QImage& inner) const;

private:
    // An edge: its crossing with row `top` (16.16, half a pixel added), the
    // step per row and the rows it covers.
    struct TEdge {
        int64_t x, step;
        int top, bottom;
    };
    struct TPolygon {
        std::array<TEdge, kMaxPoints> edges;
        int count = 0;
    };
    // The covered columns [a, b) of row y, sorted and merged, into spans;
    // returns their number.
    int row_spans(int y, int w, int* spans) const;

    std::array<TPolygon, kMaxPolygons> FPoly{};
    int FPolygons = 0;
};

}  // namespace sd::fx
