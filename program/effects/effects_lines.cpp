// Effects that move whole lines: moves and continuous moves, opening from a
// side, laser, close and open from the middle, interlace, shutters, flicker,
// point and zoom.

#include "program/effects/animate.h"
#include "program/effects/effect_pixels.h"

#include <algorithm>
#include <cstring>

namespace sd {

using namespace fx;

namespace {

bool horizontal(TSide side) { return side == sd_left || side == sd_right; }

// One row of a horizontal slide with n pixels of the incoming row entered:
// towards the right the incoming row's last n pixels lead at the left end,
// towards the left its first n pixels at the right end.
void slide_row(QRgb* d, const QRgb* o, const QRgb* c, int w, int n, bool to_right) {
    const size_t px = sizeof(QRgb);
    if (to_right) {
        std::memcpy(d, c + (w - n), size_t(n) * px);
        std::memcpy(d + n, o, size_t(w - n) * px);
    } else {
        std::memcpy(d, o + n, size_t(w - n) * px);
        std::memcpy(d + (w - n), c, size_t(n) * px);
    }
}

// The source row y of a column slide with n rows entered: moving down the
// incoming picture's last n rows lead at the top, moving up its first n rows
// follow at the bottom.
const QRgb* column_slide_source(const QImage& cur, const QImage& old, int y, int n, bool down) {
    const int h = cur.height();
    if (down) return y < n ? line(cur, h - n + y) : line(old, y - n);
    return y < h - n ? line(old, y + n) : line(cur, y - (h - n));
}

}  // namespace

void TAnimateClass::setRes(const QImage& cur) {
    FCur = (cur.isNull() || cur.format() == kFormat) ? cur : cur.convertToFormat(kFormat);
    FCurFit = QImage();
    FCurKey = 0;
}

bool TAnimateClass::animateExe(int step, QImage& dest, const QImage& old) {
    const QSize size = dest.isNull() ? FCur.size() : dest.size();
    if (size.isEmpty()) return true;
    fit_frame(dest, size);
    const QImage* cur = &FCur;
    if (FCur.isNull() || (fits_incoming() && FCur.size() != size)) {
        if (FCurFit.size() != size || FCurKey != FCur.cacheKey()) {
            FCurFit = as_frame(FCur, size);
            FCurKey = FCur.cacheKey();
        }
        cur = &FCurFit;
    }
    const QImage* prev = &old;
    if (old.size() != size || old.format() != kFormat) {
        const qint64 key = old.isNull() ? -1 : old.cacheKey();
        if (FOldFit.size() != size || FOldKey != key) {
            FOldFit = as_frame(old, size);
            FOldKey = key;
        }
        prev = &FOldFit;
    }
    return draw(std::max(0, step), dest, *cur, *prev);
}

bool TAnimateBase::draw(int, QImage& dest, const QImage& cur, const QImage&) {
    copy_all(dest, cur);
    return true;
}

bool TAnimateSlide::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    const int w = dest.width(), h = dest.height();
    const bool horiz = horizontal(FSide);
    // The strip ends its travel when its far end reaches the frame's edge.
    const int len = std::max(1, horiz ? cur.width() : cur.height());
    const int n = std::min(s + 1, len);
    if (cur.width() < w || cur.height() < h) dest.fill(kBlack);
    if (horiz && cur.width() >= w && cur.height() >= h) {
        // The common case row by row, without clipping arithmetic per block.
        const bool to_right = FSide == sd_right;
        for (int y = 0; y < h; ++y) {
            QRgb* d = line(dest, y);
            const QRgb* c = line(cur, y);
            if (n <= w) {
                // Strip rows are longer than the frame: the part entered is at its
                // start (to the left) or its end (to the right).
                slide_row(d, line(old, y), to_right ? c + (cur.width() - w) : c, w, n, to_right);
            } else {
                std::memcpy(d, c + (to_right ? cur.width() - n : n - w), size_t(w) * sizeof(QRgb));
            }
        }
        return n >= len;
    }
    int ox = 0, oy = 0, cx = 0, cy = 0;
    switch (FSide) {
    case sd_left: ox = -n; cx = w - n; break;
    case sd_right: ox = n; cx = n - len; break;
    case sd_top: oy = -n; cy = h - n; break;
    case sd_bottom: oy = n; cy = n - len; break;
    }
    place(dest, old, ox, oy);
    place(dest, cur, cx, cy);
    return n >= len;
}

bool TAnimateOpenFrom::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    const int w = dest.width(), h = dest.height();
    const int len = horizontal(FSide) ? w : h;
    if (s >= len - 1) {
        copy_all(dest, cur);
        return true;
    }
    copy_all(dest, old);
    copy_same(dest, cur, side_rect(FSide, s + 1, w, h));
    if (FBar) {
        // Three lines from the moving edge on, cut at the picture's edge.
        const int a = (FSide == sd_left || FSide == sd_top) ? s : len - s - 3;
        fill_block(dest, band_rect(!horizontal(FSide), a, a + 3, w, h), kWhite);
    }
    return false;
}

bool TAnimateLaser::draw(int s, QImage& dest, const QImage& cur, const QImage&) {
    const int w = dest.width(), h = dest.height();
    const int len = horizontal(FSide) ? w : h;
    if (s >= len - 1) {
        copy_all(dest, cur);
        return true;
    }
    const int n = s + 1;
    copy_same(dest, cur, side_rect(FSide, n, w, h));
    switch (FSide) {
    case sd_left:
        for (int y = 0; y < h; ++y) std::fill(line(dest, y) + n, line(dest, y) + w, line(cur, y)[n]);
        break;
    case sd_right:
        for (int y = 0; y < h; ++y) std::fill(line(dest, y), line(dest, y) + (w - n), line(cur, y)[w - n - 1]);
        break;
    case sd_top:
        for (int y = n; y < h; ++y) std::memcpy(line(dest, y), line(cur, n), size_t(w) * sizeof(QRgb));
        break;
    case sd_bottom:
        for (int y = 0; y < h - n; ++y) std::memcpy(line(dest, y), line(cur, h - n - 1), size_t(w) * sizeof(QRgb));
        break;
    }
    return false;
}

bool TAnimateMiddle::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    const int w = dest.width(), h = dest.height();
    const int len = FVertical ? h : w;
    if (s >= len / 2 - 1) {
        copy_all(dest, cur);
        return true;
    }
    auto band = [&](int a, int b) { return band_rect(FVertical, a, b, w, h); };
    if (FOpen) {
        // The incoming picture widens from the middle line, one line each side per step.
        const int m = len / 2;
        copy_all(dest, old);
        copy_same(dest, cur, band(m - s, m + s + 1));
        if (FBars) {
            fill_block(dest, band(m - s - 3, m - s), kWhite);
            fill_block(dest, band(m + s + 1, m + s + 4), kWhite);
        }
    } else {
        // The previous picture narrows to the middle, one line each side per step.
        copy_all(dest, cur);
        copy_same(dest, old, band(s, len - s));
        if (FBars) {
            if (s + 3 < len / 2) {
                fill_block(dest, band(s, s + 3), kWhite);
                fill_block(dest, band(len - s - 3, len - s), kWhite);
            } else {
                fill_block(dest, band(s, len - s), kWhite);
            }
        }
    }
    return false;
}

bool TAnimateInterlace::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    const int w = dest.width(), h = dest.height();
    const bool rows = FKind == TInterlace::horizontal || FKind == TInterlace::up_down;
    const int len = rows ? w : h;
    if (s >= len - 1) {
        copy_all(dest, cur);
        return true;
    }
    const int n = s + 1;
    if (rows) {
        for (int y = 0; y < h; ++y) {
            const bool to_right = FKind == TInterlace::horizontal ? (y % 2 == 0) : (y < h / 2);
            slide_row(line(dest, y), line(old, y), line(cur, y), w, n, to_right);
        }
        return false;
    }
    for (int y = 0; y < h; ++y) {
        QRgb* d = line(dest, y);
        const QRgb* down = column_slide_source(cur, old, y, n, true);
        const QRgb* up = column_slide_source(cur, old, y, n, false);
        if (FKind == TInterlace::vertical) {
            for (int x = 0; x < w; ++x) d[x] = (x % 2 == 0 ? down : up)[x];
        } else {
            const int half = w / 2;
            std::memcpy(d, down, size_t(half) * sizeof(QRgb));
            std::memcpy(d + half, up + half, size_t(w - half) * sizeof(QRgb));
        }
    }
    return false;
}

bool TAnimateShutter::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    if (s >= 7) {
        copy_all(dest, cur);
        return true;
    }
    const int w = dest.width(), h = dest.height();
    for (int y = 0; y < h; ++y) {
        QRgb* d = line(dest, y);
        if (!FVertical) {
            std::memcpy(d, line(y % 8 <= s ? cur : old, y), size_t(w) * sizeof(QRgb));
            continue;
        }
        const QRgb* c = line(cur, y);
        const QRgb* o = line(old, y);
        for (int x = 0; x < w; ++x) d[x] = (x % 8 <= s ? c : o)[x];
    }
    return false;
}

bool TAnimateFlicker::draw(int s, QImage& dest, const QImage& cur, const QImage&) {
    const bool last = s >= 10;
    if (last || s % 2 == 0) {
        copy_all(dest, cur);
        return last;
    }
    if (!FLight) {
        dest.fill(kBlack);
        return false;
    }
    const int w = dest.width(), h = dest.height();
    for (int y = 0; y < h; ++y) {
        QRgb* d = line(dest, y);
        const QRgb* c = line(cur, y);
        for (int x = 0; x < w; ++x) d[x] = c[x] ^ 0x00FFFFFFu;
    }
    return false;
}

bool TAnimateSpread::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    const int w = dest.width(), h = dest.height();
    const bool horiz = horizontal(FSide);
    const int len = horiz ? w : h;  // along the travel
    if (s >= 4 * len - 1) {
        copy_all(dest, cur);
        return true;
    }
    // Frame coordinates: p along the travel counted from the named side, m
    // across it (the lane).
    const bool mirrored = FSide == sd_right || FSide == sd_bottom;
    auto at = [&](const QImage& img, int p, int m) {
        if (mirrored) p = len - 1 - p;
        return horiz ? line(img, m)[p] : line(img, p)[m];
    };
    // Strip position i of lane m: the picture four times as long, every
    // picture pixel once at 4p + (m mod 4) for the point effects.
    auto strip = [&](int i, int m) -> QRgb {
        if (i < 0 || i >= 4 * len) return kBlack;
        if (!FZoom && i % 4 != m % 4) return kBlack;
        return at(cur, i / 4, m);
    };
    const int t = s - len;
    const int folded = t < 0 ? 0 : 4 * (t / 3) + t % 3;   // strip positions folded back
    const int first_open = (folded + 3) / 4;            // first frame position after the fold
    const int n = s + 1;
    auto pixel = [&](int p, int m) -> QRgb {
        if (t < 0) return p < len - n ? at(old, p + n, m) : strip(p - (len - n), m);
        if (p < first_open) {
            const int i = 4 * p + m % 4;
            return i < folded ? strip(i, m) : kBlack;
        }
        return strip(folded + p - first_open, m);
    };
    for (int y = 0; y < h; ++y) {
        QRgb* d = line(dest, y);
        for (int x = 0; x < w; ++x) {
            int p = horiz ? x : y;
            const int m = horiz ? y : x;
            if (mirrored) p = len - 1 - p;
            d[x] = pixel(p, m);
        }
    }
    return false;
}

}  // namespace sd
