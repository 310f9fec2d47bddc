// Effects that move whole lines: moves and continuous moves, opening from a
// side, laser, close and open from the middle, interlace, shutters, flicker,
// point and zoom.

#include "program/effects/animate.h"
#include "program/effects/effect_pixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
const QRgb* column_slide_source(const TConstRows& cur, const TConstRows& old, int h, int y, int n, bool down) {
    if (down) return y < n ? cur(h - n + y) : old(y - n);
    return y < h - n ? old(y + n) : cur(y - (h - n));
}

// count pixels of a point or zoom strip from strip position i on, written to
// d, d + dir, ... The strip is the picture row (c, c + dir, ... from the side
// it enters by) four times as long: position i shows picture pixel i / 4,
// for the point effects (lane 0..3) only where i mod 4 = lane, black
// elsewhere and past the strip's end. Whole groups of four positions take one
// picture pixel each.
template <int dir>
void strip_run_in(QRgb* d, const QRgb* c, int lane, int i, int count, int len) {
    const int inside = std::clamp(4 * len - i, 0, std::max(count, 0));
    auto one = [&](int k, int at) { d[dir * k] = (lane < 0 || (at & 3) == lane) ? c[dir * (at >> 2)] : kBlack; };
    int k = 0;
    for (; k < inside && ((i + k) & 3) != 0; ++k) one(k, i + k);
    for (; k + 4 <= inside; k += 4) {
        const QRgb v = c[dir * ((i + k) >> 2)];
        QRgb* p = d + dir * k;
        for (int j = 0; j < 4; ++j) p[dir * j] = (lane < 0 || j == lane) ? v : kBlack;
    }
    for (; k < inside; ++k) one(k, i + k);
    for (; k < count; ++k) d[dir * k] = kBlack;
}
void strip_run(QRgb* d, const QRgb* c, int dir, int lane, int i, int count, int len) {
    if (dir < 0) {
        strip_run_in<-1>(d, c, lane, i, count, len);
    } else {
        strip_run_in<1>(d, c, lane, i, count, len);
    }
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
    // Every step draws every pixel: a frame shared with another picture (the
    // region keeps the one shown last) is replaced rather than copied first.
    if (!dest.isDetached()) dest = QImage(size, kFormat);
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
    const TRows D(dest);
    const TConstRows C(cur);
    const TConstRows O(old);
    const bool horiz = horizontal(FSide);
    // The strip ends its travel when its far end reaches the frame's edge.
    const int len = std::max(1, horiz ? cur.width() : cur.height());
    const int n = std::min(s + 1, len);
    if (cur.width() < w || cur.height() < h) dest.fill(kBlack);
    if (horiz && cur.width() >= w && cur.height() >= h) {
        // The common case row by row, without clipping arithmetic per block.
        const bool to_right = FSide == sd_right;
        for (int y = 0; y < h; ++y) {
            QRgb* d = D(y);
            const QRgb* c = C(y);
            if (n <= w) {
                // Strip rows are longer than the frame: the part entered is at its
                // start (to the left) or its end (to the right).
                slide_row(d, O(y), to_right ? c + (cur.width() - w) : c, w, n, to_right);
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
    copy_framed(dest, old, cur, side_rect(FSide, s + 1, w, h));
    if (FBar) {
        // Three lines from the moving edge on, cut at the picture's edge.
        const int a = (FSide == sd_left || FSide == sd_top) ? s : len - s - 3;
        fill_block(dest, band_rect(!horizontal(FSide), a, a + 3, w, h), kWhite);
    }
    return false;
}

bool TAnimateLaser::draw(int s, QImage& dest, const QImage& cur, const QImage&) {
    const int w = dest.width(), h = dest.height();
    const TRows D(dest);
    const TConstRows C(cur);
    const int len = horizontal(FSide) ? w : h;
    if (s >= len - 1) {
        copy_all(dest, cur);
        return true;
    }
    const int n = s + 1;
    copy_same(dest, cur, side_rect(FSide, n, w, h));
    switch (FSide) {
    case sd_left:
        for (int y = 0; y < h; ++y) fill_line(D(y) + n, w - n, C(y)[n]);
        break;
    case sd_right:
        for (int y = 0; y < h; ++y) fill_line(D(y), w - n, C(y)[w - n - 1]);
        break;
    case sd_top:
        for (int y = n; y < h; ++y) std::memcpy(D(y), C(n), size_t(w) * sizeof(QRgb));
        break;
    case sd_bottom:
        for (int y = 0; y < h - n; ++y) std::memcpy(D(y), C(h - n - 1), size_t(w) * sizeof(QRgb));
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
        copy_framed(dest, old, cur, band(m - s, m + s + 1));
        if (FBars) {
            fill_block(dest, band(m - s - 3, m - s), kWhite);
            fill_block(dest, band(m + s + 1, m + s + 4), kWhite);
        }
    } else {
        // The previous picture narrows to the middle, one line each side per step.
        copy_framed(dest, cur, old, band(s, len - s));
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
    const TRows D(dest);
    const TConstRows C(cur);
    const TConstRows O(old);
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
            slide_row(D(y), O(y), C(y), w, n, to_right);
        }
        return false;
    }
    for (int y = 0; y < h; ++y) {
        QRgb* d = D(y);
        const QRgb* down = column_slide_source(C, O, h, y, n, true);
        const QRgb* up = column_slide_source(C, O, h, y, n, false);
        if (FKind == TInterlace::vertical) {
            // Even columns move down, odd ones up.
            if (int(FPick.size()) != w) {
                FPick.resize(size_t(w));
                for (int x = 0; x < w; ++x) FPick[size_t(x)] = x % 2 == 0 ? ~0u : 0u;
            }
            select_line(d, down, up, FPick.data(), w);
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
    const TRows D(dest);
    const TConstRows C(cur);
    const TConstRows O(old);
    if (!FVertical) {
        for (int y = 0; y < h; ++y) std::memcpy(D(y), y % 8 <= s ? C(y) : O(y), size_t(w) * sizeof(QRgb));
        return false;
    }
    // Bands of 8 columns, the first s + 1 of each from the incoming picture:
    // the same choice on every row.
    FPick.resize(size_t(w));
    uint32_t* pick = FPick.data();
    for (int x = 0; x < w; ++x) pick[x] = x % 8 <= s ? ~0u : 0u;
    for (int y = 0; y < h; ++y) select_line(D(y), C(y), O(y), pick, w);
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
    const TRows D(dest);
    const TConstRows C(cur);
    for (int y = 0; y < h; ++y) {
        QRgb* d = D(y);
        const QRgb* c = C(y);
        for (int x = 0; x < w; ++x) d[x] = c[x] ^ 0x00FFFFFFu;
    }
    return false;
}

bool TAnimateSpread::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    const int w = dest.width(), h = dest.height();
    const TRows D(dest);
    const TConstRows C(cur);
    const TConstRows O(old);
    const bool horiz = horizontal(FSide);
    const int len = horiz ? w : h;  // along the travel
    if (s >= 4 * len - 1) {
        copy_all(dest, cur);
        return true;
    }
    // Positions p along the travel count from the named side; lanes m run
    // across it. The strip is the picture four times as long: position i of
    // lane m is picture position i / 4 (for the point effects only where
    // i mod 4 = m mod 4, black elsewhere).
    const bool mirrored = FSide == sd_right || FSide == sd_bottom;
    auto real = [&](int p) { return mirrored ? len - 1 - p : p; };
    const int n = s + 1;
    const int t = s - len;
    const int folded = t < 0 ? 0 : 4 * (t / 3) + t % 3;  // strip positions folded back into place
    const int first_open = (folded + 3) / 4;           // first position after the folded ones
    // What frame position p shows: the previous picture at position `from`
    // (old), else strip position `from` (black past the strip), or, folded,
    // picture position p for the lanes whose strip position 4p + m mod 4 is
    // folded already.
    enum Kind { from_old, from_strip, folded_back };
    auto source = [&](int p, int& from) {
        if (t < 0) {
            if (p < len - n) {
                from = p + n;
                return from_old;
            }
            from = p - (len - n);
            return from_strip;
        }
        if (p < first_open) {
            from = p;
            return folded_back;
        }
        from = folded + p - first_open;
        return from_strip;
    };
    if (horiz) {
        // Row by row in runs along p: the previous row shifted, the folded
        // columns, and the strip, whose position i advances one per column.
        // Mirrored sides walk the row from its right end.
        const int dir = mirrored ? -1 : 1;
        const int end = mirrored ? len - 1 : 0;  // real column of position 0
        // Columns [pa, pb) of frame positions as a block of real columns.
        auto real_block = [&](int pa, int pb) { return mirrored ? len - pb : pa; };
        for (int y = 0; y < h; ++y) {
            QRgb* d = D(y);
            const QRgb* c = C(y);
            const int lane = FZoom ? -1 : y % 4;
            if (t < 0) {
                const int keep = len - n;  // positions still showing the previous picture
                std::memcpy(d + real_block(0, keep), O(y) + real_block(n, len), size_t(keep) * sizeof(QRgb));
                strip_run(d + end + dir * keep, c + end, dir, lane, 0, n, len);
                continue;
            }
            const int whole = folded / 4;  // columns folded for every lane
            std::memcpy(d + real_block(0, whole), c + real_block(0, whole), size_t(whole) * sizeof(QRgb));
            if (first_open > whole) d[real(whole)] = 4 * whole + y % 4 < folded ? c[real(whole)] : kBlack;
            strip_run(d + end + dir * first_open, c + end, dir, lane, folded, len - first_open, len);
        }
        return false;
    }
    for (int y = 0; y < h; ++y) {
        QRgb* d = D(y);
        int from = 0;
        switch (source(real(y), from)) {
        case from_old:
            std::memcpy(d, O(real(from)), size_t(w) * sizeof(QRgb));
            break;
        case from_strip: {
            // A strip row is a picture row, for the point effects only every
            // fourth pixel of it (the lanes of its class).
            if (from >= 4 * len) {
                fill_line(d, w, kBlack);
            } else if (FZoom) {
                std::memcpy(d, C(real(from / 4)), size_t(w) * sizeof(QRgb));
            } else {
                const QRgb* c = C(real(from / 4));
                fill_line(d, w, kBlack);
                for (int x = from % 4; x < w; x += 4) d[x] = c[x];
            }
            break;
        }
        case folded_back: {
            // Row `from` is back in place for the lanes whose class is folded.
            const int classes = folded - 4 * from;
            const QRgb* c = C(y);
            if (classes >= 4) {
                std::memcpy(d, c, size_t(w) * sizeof(QRgb));
            } else {
                for (int x = 0; x < w; ++x) d[x] = x % 4 < classes ? c[x] : kBlack;
            }
            break;
        }
        }
    }
    return false;
}

}  // namespace sd
