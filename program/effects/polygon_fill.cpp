#include "program/effects/polygon_fill.h"

#include "program/effects/effect_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sd::fx {

namespace {

constexpr int64_t kOne = 65536;  // 1.0 in 16.16

// a / b rounded towards minus infinity (b > 0).
int64_t floor_div64(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Sorts a handful of numbers in place.
void sort_small(int* v, int n) {
    for (int i = 1; i < n; ++i) {
        const int x = v[i];
        int j = i;
        for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

}  // namespace

bool TPolygonSpans::add(const QPointF* points, int count, int h) {
    if (FPolygons >= kMaxPolygons || count < 0 || count > kMaxPoints) return false;
    // Points in 1/64 pixel: exact for the half-pixel grid. Beyond a million
    // pixels from the origin the fixed-point sums could overflow.
    constexpr double kLimit = 2.0 * (1 << 20);
    std::array<int64_t, 2 * kMaxPoints> p{};
    for (int i = 0; i < count; ++i) {
        const double x = 2 * points[i].x(), y = 2 * points[i].y();
        if (!(std::abs(x) <= kLimit && std::abs(y) <= kLimit) || x != std::floor(x) || y != std::floor(y)) return false;
        p[size_t(2 * i)] = int64_t(x) * 32;
        p[size_t(2 * i + 1)] = int64_t(y) * 32;
    }
    TPolygon& poly = FPoly[size_t(FPolygons)];
    poly.count = 0;
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        int64_t x0 = p[size_t(2 * i)], y0 = p[size_t(2 * i + 1)];
        int64_t x1 = p[size_t(2 * j)], y1 = p[size_t(2 * j + 1)];
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        // Rows whose centre line y + 0.5 lies in (y0, y1].
        const int top = int(std::max<int64_t>(0, floor_div64(y0 + 32, 64)));
        const int bottom = int(std::min<int64_t>(h - 1, floor_div64(y1 - 32, 64)));
        if (top > bottom) continue;
        TEdge e{kOne / 2 + x0 * 1024, 0, top, bottom};
        if (x1 != x0) {
            e.step = int64_t(double(x1 - x0) / double(y1 - y0) * double(kOne));
            // From the edge's top to the first row's centre line (a wide product:
            // a nearly level edge has a steep step).
            const __int128 along = __int128(e.step) * (int64_t(top) * kOne + kOne / 2 - y0 * 1024);
            e.x += int64_t(along >> 16);
        }
        poly.edges[size_t(poly.count++)] = e;
    }
    ++FPolygons;
    return true;
}

int TPolygonSpans::row_spans(int y, int w, int* spans) const {
    int n = 0;
    for (int p = 0; p < FPolygons; ++p) {
        const TPolygon& poly = FPoly[size_t(p)];
        int cross[kMaxPoints];
        int k = 0;
        for (int e = 0; e < poly.count; ++e) {
            const TEdge& E = poly.edges[size_t(e)];
            if (unsigned(y - E.top) > unsigned(E.bottom - E.top)) continue;
            // 16.16 to whole columns rounding down (an arithmetic shift).
            const int c = int((E.x + int64_t(y - E.top) * E.step) >> 16);
            cross[k++] = std::min(std::max(c, 0), w);
        }
        if (k == 2) {
            // The common row: one span, its ends in either order.
            const int a = cross[0], b = cross[1];
            if (a != b) {
                spans[2 * n] = a < b ? a : b;
                spans[2 * n + 1] = a < b ? b : a;
                ++n;
            }
            continue;
        }
        sort_small(cross, k);
        for (int i = 0; i + 1 < k; i += 2)
            if (cross[i] < cross[i + 1]) {
                spans[2 * n] = cross[i];
                spans[2 * n + 1] = cross[i + 1];
                ++n;
            }
    }
    if (FPolygons < 2 || n < 2) return n;
    // Spans of different polygons may overlap: order them by start and merge.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && spans[2 * (j - 1)] > spans[2 * j]; --j) {
            std::swap(spans[2 * (j - 1)], spans[2 * j]);
            std::swap(spans[2 * (j - 1) + 1], spans[2 * j + 1]);
        }
    int m = 0;
    for (int i = 1; i < n; ++i) {
        if (spans[2 * i] <= spans[2 * m + 1]) {
            spans[2 * m + 1] = std::max(spans[2 * m + 1], spans[2 * i + 1]);
        } else {
            ++m;
            spans[2 * m] = spans[2 * i];
            spans[2 * m + 1] = spans[2 * i + 1];
        }
    }
    return m + 1;
}

void TPolygonSpans::compose(QImage& dst, const QImage& outer, const QImage& inner) const {
    const int w = std::min({dst.width(), outer.width(), inner.width()});
    const int h = std::min({dst.height(), outer.height(), inner.height()});
    if (w <= 0 || h <= 0) return;
    const TRows D(dst);
    const TConstRows O(outer), I(inner);
    constexpr size_t px = sizeof(QRgb);
    int spans[2 * kMaxPolygons * kMaxPoints];
    for (int y = 0; y < h; ++y) {
        QRgb* d = D(y);
        const QRgb* o = O(y);
        const QRgb* in = I(y);
        const int n = row_spans(y, w, spans);
        int at = 0;
        for (int i = 0; i < n; ++i) {
            const int a = spans[2 * i], b = spans[2 * i + 1];
            std::memcpy(d + at, o + at, size_t(a - at) * px);
            std::memcpy(d + a, in + a, size_t(b - a) * px);
            at = b;
        }
        std::memcpy(d + at, o + at, size_t(w - at) * px);
    }
}

}  // namespace sd::fx
