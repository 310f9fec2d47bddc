/*
 * Implements the pixel helpers declared alongside. Block copies clip the requested rectangle first
 * against the source and then against the destination, moving the opposite corner by the same
 * amount, then memcpy row by row using each picture's own stride. The per-row primitives handle
 * eight 32-bit pixels per step through a GCC vector type and finish the remainder one at a time.
 * On x86-64 with GCC they also get an AVX2 version chosen at load time, while gather_line checks
 * the processor once and then uses a hardware gather. sin_deg folds any whole degree into a 0..90
 * table.
 */
#include "program/effects/effect_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace sd::fx {

QImage as_frame(const QImage& img, QSize size) {
    if (img.isNull() || size.isEmpty()) {
        // expandedTo clamps negative sizes to zero. For example, a size of (-5, 10) gives a 0 x 10
        // black picture. A non-null picture with an empty size also lands here.
        QImage black(size.expandedTo(QSize(0, 0)), kFormat);
        black.fill(kBlack);
        return black;
    }
    // When the format already matches, the result shares img's pixels through Qt's implicit
    // sharing instead of copying them.
    QImage out = img.format() == kFormat ? img : img.convertToFormat(kFormat);
    if (out.size() != size) out = out.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return out;
}

void fit_frame(QImage& dest, QSize size) {
    if (dest.size() == size && dest.format() == kFormat) return;
    // The new buffer's contents are uninitialised, so callers must write every pixel.
    dest = QImage(size, kFormat);
}

void copy_block(QImage& dst, int dx, int dy, const QImage& src, int sx, int sy, int w, int h) {
    // Clip the source block to src, moving the destination along.
    if (sx < 0) {
        // For example, sx = -3, dx = 10, w = 20 becomes sx = 0, dx = 13, w = 17, so the columns
        // lying left of src are dropped from both sides.
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, src.width() - sx);
    h = std::min(h, src.height() - sy);
    // Then to dst.
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min(w, dst.width() - dx);
    h = std::min(h, dst.height() - dy);
    // Catches blocks lying wholly outside either picture, as well as negative sizes passed in.
    if (w <= 0 || h <= 0) return;
    const size_t bytes = size_t(w) * sizeof(QRgb);
    const qsizetype dpl = dst.bytesPerLine(), spl = src.bytesPerLine();
    // The offsets are computed in qsizetype, so large pictures do not overflow int.
    uchar* d = dst.bits() + dy * dpl + dx * qsizetype(sizeof(QRgb));
    const uchar* s = src.constBits() + sy * spl + sx * qsizetype(sizeof(QRgb));
    for (int y = 0; y < h; ++y, d += dpl, s += spl) std::memcpy(d, s, bytes);
}

void copy_all(QImage& dst, const QImage& src) { copy_block(dst, 0, 0, src, 0, 0, src.width(), src.height()); }

void copy_framed(QImage& dst, const QImage& outer, const QImage& inner, const QRect& r) {
    const QRect rc = r & dst.rect() & outer.rect() & inner.rect();
    if (rc.isEmpty()) {
        // With no overlap, dst is simply outer.
        copy_all(dst, outer);
        return;
    }
    const int w = std::min(dst.width(), outer.width());
    const int h = std::min(dst.height(), outer.height());
    const TRows D(dst);
    const TConstRows O(outer), I(inner);
    for (int y = 0; y < h; ++y) {
        if (y < rc.top() || y > rc.bottom())
            std::memcpy(D(y), O(y), size_t(w) * sizeof(QRgb));
        else
            frame_row(D(y), O(y), I(y), w, rc.left(), rc.right() + 1);
    }
}

// a is clamped to [0, w] and b to [a, w], so the three spans never overlap and together always
// cover exactly w pixels. For example, w = 10, a = -2, b = 15 becomes a = 0, b = 10, and the whole
// row comes from inner.
void frame_row(QRgb* d, const QRgb* outer, const QRgb* inner, int w, int a, int b) {
    const size_t px = sizeof(QRgb);
    a = std::clamp(a, 0, w);
    b = std::clamp(b, a, w);
    std::memcpy(d, outer, size_t(a) * px);
    std::memcpy(d + a, inner + a, size_t(b - a) * px);
    std::memcpy(d + b, outer + b, size_t(w - b) * px);
}

void fill_block(QImage& dst, const QRect& r, QRgb c) {
    const QRect rc = r & dst.rect();
    if (rc.isEmpty()) return;
    const TRows D(dst);
    for (int y = rc.top(); y <= rc.bottom(); ++y) fill_line(D(y) + rc.left(), rc.width(), c);
}

namespace {
// Eight pixels at a time (the compiler's vector extension, lowered to the
// machine's vector instructions); on x86-64 a second version for AVX2 is
// picked at load time where the processor has it (not under ThreadSanitizer,
// whose instrumented resolver would run before the sanitizer is set up).
using TPixels8 = uint32_t __attribute__((vector_size(32)));
inline void load8(TPixels8& v, const void* p) { std::memcpy(&v, p, sizeof v); }
}  // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define SD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SD_VECTOR_CLONES
#endif

SD_VECTOR_CLONES void fill_line(QRgb* d, int n, QRgb c) {
    const TPixels8 v = {c, c, c, c, c, c, c, c};
    int x = 0;
    // Copying through memcpy means d needs no 32-byte alignment.
    for (; x + 8 <= n; x += 8) std::memcpy(d + x, &v, sizeof v);
    for (; x < n; ++x) d[x] = c;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels per gather instruction where the processor has AVX2.
__attribute__((target("avx2"))) static void gather_line_avx2(QRgb* d, const QRgb* s, const int* index, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + x));
        const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s), at, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), v);
    }
    for (; x < n; ++x) d[x] = s[index[x]];
}
#endif

void gather_line(QRgb* d, const QRgb* s, const int* index, int n) {
#if defined(__x86_64__) && defined(__GNUC__)
    // Evaluated once, on the first call.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        gather_line_avx2(d, s, index, n);
        return;
    }
#endif
    int x = 0;
    // Reads four pixels before writing any of them. This relies on d not overlapping s.
    for (; x + 4 <= n; x += 4) {
        const QRgb a = s[index[x]], b = s[index[x + 1]], c = s[index[x + 2]], e = s[index[x + 3]];
        d[x] = a;
        d[x + 1] = b;
        d[x + 2] = c;
        d[x + 3] = e;
    }
    for (; x < n; ++x) d[x] = s[index[x]];
}

SD_VECTOR_CLONES void and_line(QRgb* d, const QRgb* s, int n, QRgb m) {
    const TPixels8 mask = {m, m, m, m, m, m, m, m};
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        TPixels8 v;
        load8(v, s + x);
        v &= mask;
        std::memcpy(d + x, &v, sizeof v);
    }
    for (; x < n; ++x) d[x] = s[x] & m;
}

SD_VECTOR_CLONES void select_line(QRgb* d, const QRgb* a, const QRgb* b, const uint32_t* pick, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        TPixels8 m, va, vb;
        load8(m, pick + x);
        load8(va, a + x);
        load8(vb, b + x);
        // Because each pick lane is all ones or zero, this bit blend picks exactly what the scalar
        // ternary at the end picks.
        va = (va & m) | (vb & ~m);
        std::memcpy(d + x, &va, sizeof va);
    }
    for (; x < n; ++x) d[x] = pick[x] ? a[x] : b[x];
}

QRect band_rect(bool rows, int a, int b, int w, int h) {
    if (b <= a) return {};
    return rows ? QRect(0, a, w, b - a) : QRect(a, 0, b - a, h);
}

QRect side_rect(int side, int n, int w, int h) {
    if (n <= 0) return {};
    switch (side) {
    case 0:
        return QRect(0, 0, n, h);
    case 1:
        return QRect(0, 0, w, n);
    case 2:
        return QRect(w - n, 0, n, h);
    // Any side other than 0, 1 or 2 gives the bottom rows.
    default:
        return QRect(0, h - n, w, n);
    }
}

double sin_deg(int deg) {
    static const std::array<double, 91> table = [] {
        std::array<double, 91> t{};
        for (int k = 0; k <= 90; ++k) t[size_t(k)] = std::sin(k * M_PI / 180.0);
        // Pins the quarter-turn ends exactly.
        t[0] = 0.0;
        t[90] = 1.0;
        return t;
    }();
    int a = deg % 360;
    // In C++, % keeps the sign of a negative operand, hence the correction. For example, -30
    // becomes 330, which returns -table[30] = -0.5.
    if (a < 0) a += 360;
    if (a <= 90) return table[size_t(a)];
    if (a <= 180) return table[size_t(180 - a)];
    if (a <= 270) return -table[size_t(a - 180)];
    return -table[size_t(360 - a)];
}

}  // namespace sd::fx
