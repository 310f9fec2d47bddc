#include "program/effects/border_paint.h"

#include "program/effects/effect_pixels.h"
#include "program/effects/program_paint.h"
#include "program/raster/device_bitmap.h"

#include <algorithm>

namespace sd {

using namespace fx;

namespace {

// The built-in 8 x 4 arrow of fixed pattern 49 (rows of an arrow head, red).
QImage arrow_pattern() {
    QImage p(8, 4, kFormat);
    p.fill(kBlack);
    const int from[4] = {5, 4, 3, 2}, to[4] = {5, 6, 7, 7};
    for (int y = 0; y < 4; ++y)
        for (int x = from[y]; x <= to[y]; ++x) line(p, y)[x] = 0xFFFF0000u;
    return p;
}

QImage widened(const QImage& img) {
    QImage rgb = img.convertToFormat(kFormat);
    const int w = (rgb.width() + 7) / 8 * 8;
    if (w == rgb.width()) return rgb;
    QImage out(w, rgb.height(), kFormat);
    out.fill(kBlack);
    place(out, rgb, 0, 0);
    return out;
}

QRgb fixed_color(int p) {
    switch (p % 3) {
    case 1: return 0xFFFF0000u;
    case 2: return 0xFF00FF00u;
    default: return 0xFFFFFF00u;
    }
}

// Positive remainder.
int mod(int64_t a, int m) { return int(((a % m) + m) % m); }

// Calls f(x, y, edge, along, depth) for every pixel of a frame t thick
// inside r: edge 0 top, 1 right, 2 bottom, 3 left; along runs clockwise
// along each edge from its first corner and depth counts inwards from the
// outer edge. The top and bottom edges take the corners.
template <typename F>
void for_frame(const QRect& r, int t, F f) {
    const int w = r.width(), h = r.height();
    t = std::min({t, w, h});
    if (t <= 0) return;
    for (int d = 0; d < t; ++d) {
        for (int i = 0; i < w; ++i) {
            f(r.left() + i, r.top() + d, 0, i, d);
            if (h - 1 - d > d) f(r.right() - i, r.bottom() - d, 2, i, d);
        }
        for (int i = t; i < h - t; ++i) {
            f(r.right() - d, r.top() + i, 1, i, d);
            if (w - 1 - d > d) f(r.left() + d, r.bottom() - i, 3, i, d);
        }
    }
}

// Whether position i of a one-pixel frame of fixed pattern p is lit at tick pos.
bool fixed_lit(int p, int64_t i, int pos) {
    if (p <= 3) return mod(i - pos, 5) < 3;
    if (p <= 6) return mod(i - pos, 2) < 1;
    if (p <= 9) return pos % 2 == 0;
    if (p <= 12) return mod(i - pos, 8) < 4;
    return mod(i + pos, 8) < 4;
}

}  // namespace

QImage border_pattern(const TLEDBorder& border) {
    if (border.style() == TLEDBorderStyle::lbsFixed) return border.fixed_type() == kBorderArrow ? arrow_pattern() : QImage();
    if (border.style() != TLEDBorderStyle::lbsUserCustom) return {};
    if (!border.FCapBmpT.isNull()) return widened(border.FCapBmpT);
    auto img = decode_pattern_text(border.matrix().toStdString());
    return img ? widened(*img) : QImage();
}

bool border_animates(const TLEDBorder& border) {
    if (border.size() <= 0) return false;
    if (border.style() == TLEDBorderStyle::lbsFixed) {
        const int p = border.fixed_type();
        return (p >= 1 && p <= 15) || p == kBorderArrow;
    }
    return border.style() == TLEDBorderStyle::lbsUserCustom;
}

void paint_border(QImage& img, const QRect& r, const TLEDBorder& border, const TColorMask* mask) {
    if (!border_animates(border)) return;
    const QRect clip = r & img.rect();
    if (clip.isEmpty()) return;
    const int pos = border.FLastPos;
    auto put = [&](int x, int y, QRgb c) {
        if (clip.contains(x, y)) line(img, y)[x] = mask ? mask->map(c) : c;
    };
    const int p = border.fixed_type();
    if (border.style() == TLEDBorderStyle::lbsFixed && p != kBorderArrow) {
        const QRgb c = fixed_color(p);
        // One pixel wide: positions count clockwise around the whole frame.
        const int64_t w = r.width(), h = r.height();
        const int64_t start[4] = {0, w - 1, w + h - 2, 2 * w + h - 3};
        for_frame(r, 1, [&](int x, int y, int edge, int along, int) {
            if (fixed_lit(p, start[edge] + along, pos)) put(x, y, c);
        });
        return;
    }
    const QImage pat = border_pattern(border);
    if (pat.isNull()) return;
    int shift = 0;
    switch (border.direct()) {
    case TLEDBorderDirect::lbdClockWise: shift = pos; break;
    case TLEDBorderDirect::lbdAntiClockWise: shift = -pos; break;
    case TLEDBorderDirect::lbdStatic: break;
    case TLEDBorderDirect::lbdFlash:
        if (pos % 2 != 0) return;
        break;
    }
    const int pw = pat.width(), ph = pat.height();
    for_frame(r, std::min(ph, border.size()), [&](int x, int y, int, int along, int depth) {
        put(x, y, line(pat, depth)[mod(int64_t(along) - shift, pw)]);
    });
}

}  // namespace sd
