/*
 * Pixel operations the word effects build on, working on pictures in the effect format where a
 * pixel with no colour bits counts as empty. squeeze maps a span of source rows or columns onto a
 * span of target ones, keeping the first lit pixel of each source run instead of averaging;
 * resample, scale_tenths and flip are built from it. Pictures are combined by a bitwise OR, so
 * overlapping text merges instead of covering. shear and turn fill their target pictures directly,
 * and new pictures start from black_picture.
 */
#include "program/wordfx/word_ops.h"

#include "program/effects/effect_pixels.h"
#include "program/raster/raster_bitmap.h"

#include <algorithm>
#include <cmath>

namespace sd::wfx {

using fx::kBlack;
using fx::kFormat;

namespace {

// A pixel is lit when any colour bit is set; the alpha byte is ignored.
inline bool lit(QRgb c) { return (c & 0x00FFFFFFu) != 0; }

// Source range [a, b) of target index t when n targets share s sources.
inline void source_span(int t, int n, int s, int& a, int& b) {
    // Example: 4 targets over 10 sources give [0,2), [2,5), [5,7), [7,10). When targets outnumber
    // sources a span would be empty, so it is widened to one source and sources repeat. The
    // products use 64 bits so large pictures do not overflow.
    a = int(int64_t(t) * s / n);
    b = int(int64_t(t + 1) * s / n);
    if (b <= a) b = a + 1;
}

}  // namespace

QImage black_picture(int w, int h) {
    // A zero or negative side gives a null picture, which the routines below treat as nothing to
    // draw.
    if (w < 1 || h < 1) return {};
    QImage img(w, h, kFormat);
    if (!img.isNull()) img.fill(kBlack);
    return img;
}

QImage cell_of(const QImage& src, const QRect& r) {
    QImage cell = black_picture(r.width(), r.height());
    if (cell.isNull()) return cell;
    fx::copy_block(cell, 0, 0, src, r.x(), r.y(), r.width(), r.height());
    return cell;
}

QRect content_rect(const QImage& img) {
    // The box starts inverted so the first lit pixel sets every bound; rows are scanned downwards,
    // so y1 can simply take the latest lit row.
    int x0 = img.width(), x1 = -1, y0 = img.height(), y1 = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = fx::line(img, y);
        for (int x = 0; x < img.width(); ++x)
            if (lit(row[x])) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = y;
            }
    }
    // A QRect built from two corners includes both, so a single lit pixel gives a 1 x 1 rectangle;
    // no lit pixel gives a null rectangle.
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

void or_draw(QImage& dst, const QImage& src, int x, int y) {
    if (dst.isNull() || src.isNull()) return;
    // The source is clipped to the destination. Example: a source 10 wide at x = -3 on a
    // destination 8 wide gives sx = 3 and w = min(10, 11) - 3 = 7.
    const int sx = std::max(0, -x), sy = std::max(0, -y);
    const int w = std::min(src.width(), dst.width() - x) - sx;
    const int h = std::min(src.height(), dst.height() - y) - sy;
    if (w <= 0 || h <= 0) return;
    const fx::TRows out(dst);
    const fx::TConstRows in(src);
    for (int r = 0; r < h; ++r) {
        QRgb* d = out(y + sy + r) + x + sx;
        const QRgb* s = in(sy + r) + sx;
        // OR means a later draw never clears a lit pixel, and overlapping colours mix bitwise.
        for (int c = 0; c < w; ++c) d[c] |= s[c];
    }
}

void or_draw_centred(QImage& dst, const QImage& src, const QRect& cell) {
    if (src.isNull()) return;
    // Integer division puts an odd leftover pixel on the right or bottom; a larger source gets a
    // negative offset and is clipped by or_draw.
    or_draw(dst, src, cell.x() + (cell.width() - src.width()) / 2, cell.y() + (cell.height() - src.height()) / 2);
}

// Maps source rows (rows true) or columns [s0, s1) onto target rows or columns [d0, d1). Each
// target takes the first lit pixel of its source span, or black; targets outside dst are skipped
// and sources outside src read as nothing.
void squeeze(const QImage& src, int s0, int s1, QImage& dst, int d0, int d1, bool rows) {
    const int s = s1 - s0, n = d1 - d0;
    if (s <= 0 || n <= 0 || src.isNull() || dst.isNull()) return;
    const fx::TConstRows in(src);
    const fx::TRows out(dst);
    if (rows) {
        const int w = std::min(src.width(), dst.width());
        // t starts where d0 + t reaches row 0, so a negative d0 drops the targets above dst.
        for (int t = std::max(0, -d0); t < n && d0 + t < dst.height(); ++t) {
            int a, b;
            source_span(t, n, s, a, b);
            QRgb* d = out(d0 + t);
            // The target row is cleared first, so the squeeze replaces the row instead of merging
            // into it.
            std::fill(d, d + w, kBlack);
            // Rows outside src hold nothing.
            for (int r = std::max(s0 + a, 0); r < std::min(s0 + b, src.height()); ++r) {
                const QRgb* p = in(r);
                for (int x = 0; x < w; ++x)
                    if (!lit(d[x])) d[x] = p[x];
            }
        }
        return;
    }
    const int h = std::min(src.height(), dst.height());
    // Column targets are clipped to dst's width in the same way; only rows present in both
    // pictures are written.
    const int t0 = std::max(0, -d0), t1 = std::min(n, dst.width() - d0);
    if (t1 <= t0) return;
    for (int y = 0; y < h; ++y) {
        const QRgb* p = in(y);
        QRgb* d = out(y);
        for (int t = t0; t < t1; ++t) {
            int a, b;
            source_span(t, n, s, a, b);
            QRgb c = kBlack;
            for (int x = std::max(s0 + a, 0); x < std::min(s0 + b, src.width()); ++x)
                if (lit(p[x])) {
                    c = p[x];
                    break;
                }
            d[d0 + t] = c;
        }
    }
}

QImage resample(const QImage& src, int w, int h) {
    // Null for an empty size or one over the pixel cap; the product is taken in 64 bits so it
    // cannot overflow.
    if (src.isNull() || w < 1 || h < 1 || int64_t(w) * h > bitmap_pixel_cap()) return {};
    if (w == src.width() && h == src.height()) return src;
    // Columns first, then rows. Example: 6 x 4 to 3 x 8 first squeezes each pair of columns into
    // one, then repeats each of the 4 rows twice.
    QImage cols = black_picture(w, src.height());
    squeeze(src, 0, src.width(), cols, 0, w, false);
    QImage out = black_picture(w, h);
    squeeze(cols, 0, src.height(), out, 0, h, true);
    return out;
}

QImage scale_tenths(const QImage& src, int tenths) {
    if (src.isNull() || tenths <= 0) return {};
    // Example: a 7 x 5 cell at 15 tenths becomes 11 x 8, since lround takes 10.5 and 7.5 away from
    // zero.
    return resample(src, int(std::lround(src.width() * tenths / 10.0)), int(std::lround(src.height() * tenths / 10.0)));
}

int shear_widening(int h, int deg) {
    // The width h x tan(deg) that a slope of deg from upright covers. Example: h = 20 at 30
    // degrees gives lround(11.547) = 12.
    return int(std::lround(h * fx::sin_deg(deg) / fx::cos_deg(deg)));
}

TSheared shear(const QImage& src, int deg, bool lean_right) {
    TSheared out;
    if (src.isNull()) return out;
    const int w = src.width(), h = src.height();
    out.widening = shear_widening(h, std::clamp(deg, 0, 30));
    const int s = out.widening;
    out.img = black_picture(w + s, h);
    if (out.img.isNull()) return out;
    for (int d = 0; d < h; ++d) {
        // Leaning right, row d moves right by s x (h - d) / h, so the top moves most; otherwise by
        // s x d / h, so the bottom does. Example: s = 12, h = 20 shifts row 10 by 6.
        const int shift = lean_right ? s * (h - d) / h : s * d / h;
        std::copy_n(fx::line(src, d), w, fx::line(out.img, d) + shift);
    }
    return out;
}

QImage flip(const QImage& src, int deg, bool vertical_axis) {
    if (src.isNull()) return src;
    const int a = wrap_degrees(deg);
    // fold is the angle's distance from the nearer of 0 and 180 degrees, so cos(fold) is the
    // visible fraction; from 91 to 270 the back shows, mirrored.
    const int fold = a <= 90 ? a : a <= 180 ? 180 - a : a <= 270 ? a - 180 : 360 - a;
    const QImage face = a >= 91 && a <= 270 ? src.mirrored(vertical_axis, !vertical_axis) : src;
    const int len = vertical_axis ? src.width() : src.height();
    // The picture shrinks towards its middle by m on each side; m is kept at
    // least 1 so the top (left) band starts at row m - 1 >= 0 and the two
    // bands together fill the picture exactly when it faces the viewer.
    const int m = std::max(1, int(std::lround((len - len * fx::cos_deg(fold)) / 2.0)));
    const int mid = len / 2;
    QImage out = black_picture(src.width(), src.height());
    // Example: len 20 at fold 60 gives m = 5, so rows 0 .. 9 go into rows 4 .. 9 and rows 10 .. 19
    // into rows 10 .. 15; the rest stay black.
    squeeze(face, 0, mid, out, m - 1, mid, !vertical_axis);
    squeeze(face, mid, len, out, mid, len - m + 1, !vertical_axis);
    return out;
}

QImage turn(const QImage& src, int deg) {
    if (src.isNull()) return src;
    const int a = wrap_degrees(deg);
    if (a == 0) return src;
    // Right angles are handed to rotate_bitmap and converted back to the effect format; other
    // angles are sampled below.
    if (a % 90 == 0) {
        QImage q = src;
        rotate_bitmap(q, a);
        return q.convertToFormat(kFormat);
    }
    const double c = fx::cos_deg(a), s = fx::sin_deg(a);
    const int w = src.width(), h = src.height();
    // The target is the bounding box of the turned picture. Example: 10 x 4 at 30 degrees gives
    // lround(8.66 + 2) = 11 wide and lround(5 + 3.46) = 8 high.
    const int tw = int(std::lround(std::abs(w * c) + std::abs(h * s)));
    const int th = int(std::lround(std::abs(w * s) + std::abs(h * c)));
    QImage out = black_picture(tw, th);
    if (out.isNull()) return out;
    const fx::TConstRows in(src);
    const fx::TRows dst(out);
    // Each target pixel's centre turned back into the source (clockwise on
    // screen is x' = x cos - y sin, y' = x sin + y cos about the centres),
    // stepping along the row: one pixel right is (cos, -sin) in the source.
    for (int y = 0; y < th; ++y) {
        const double dy = y + 0.5 - th / 2.0, dx0 = 0.5 - tw / 2.0;
        double sx = dx0 * c + dy * s + w / 2.0;
        double sy = -dx0 * s + dy * c + h / 2.0;
        QRgb* d = dst(y);
        for (int x = 0; x < tw; ++x, sx += c, sy -= s)
            // Inside the source both are >= 0, so truncating is flooring.
            if (sx >= 0 && sy >= 0 && sx < w && sy < h) d[x] = in(int(sy))[int(sx)];
    }
    return out;
}

}  // namespace sd::wfx
