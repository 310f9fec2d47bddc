#pragma once
// Pixel work shared by the transition effects and the program painting: whole
// rows and blocks copied between 32-bit pictures (QImage::Format_RGB32) of
// possibly different sizes, always clipped to both, so nothing is ever
// written outside a destination.

#include <QImage>
#include <QRect>

namespace sd::fx {

constexpr QImage::Format kFormat = QImage::Format_RGB32;
constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;

inline QRgb* line(QImage& img, int y) { return reinterpret_cast<QRgb*>(img.scanLine(y)); }
inline const QRgb* line(const QImage& img, int y) { return reinterpret_cast<const QRgb*>(img.constScanLine(y)); }

// The rows of a picture by pointer arithmetic: the picture is detached once,
// not once per row (effects touch every row on every step).
class TRows {
public:
    explicit TRows(QImage& img) : FBits(img.bits()), FStride(img.bytesPerLine()) {}
    QRgb* operator()(int y) const { return reinterpret_cast<QRgb*>(FBits + y * FStride); }

private:
    uchar* FBits;
    qsizetype FStride;
};
class TConstRows {
public:
    explicit TConstRows(const QImage& img) : FBits(img.constBits()), FStride(img.bytesPerLine()) {}
    const QRgb* operator()(int y) const { return reinterpret_cast<const QRgb*>(FBits + y * FStride); }

private:
    const uchar* FBits;
    qsizetype FStride;
};

// The picture as a Format_RGB32 picture of the given size: `img` itself when
// it already is one, otherwise converted or stretched (nearest pixel).
QImage as_frame(const QImage& img, QSize size);
// Makes dest a Format_RGB32 picture of `size`, keeping its buffer when it is one.
void fit_frame(QImage& dest, QSize size);

// Copies the w x h block at (sx, sy) of src to (dx, dy) of dst, clipped to both.
void copy_block(QImage& dst, int dx, int dy, const QImage& src, int sx, int sy, int w, int h);
// Places the whole of src with its top-left corner at (x, y) of dst.
inline void place(QImage& dst, const QImage& src, int x, int y) {
    copy_block(dst, x, y, src, 0, 0, src.width(), src.height());
}
// Copies the rectangle r of src to the same place of dst.
inline void copy_same(QImage& dst, const QImage& src, const QRect& r) {
    copy_block(dst, r.x(), r.y(), src, r.x(), r.y(), r.width(), r.height());
}
// Copies src over dst (same size; otherwise what overlaps).
void copy_all(QImage& dst, const QImage& src);
// A row of w pixels: inner's for columns [a, b) (clipped to the row),
// outer's elsewhere, each written once.
void frame_row(QRgb* d, const QRgb* outer, const QRgb* inner, int w, int a, int b);
// dst takes inner inside r (clipped) and outer everywhere else, each pixel
// written once (dst, outer and inner of the same size).
void copy_framed(QImage& dst, const QImage& outer, const QImage& inner, const QRect& r);
// Fills the rectangle r of dst (clipped) with c.
void fill_block(QImage& dst, const QRect& r, QRgb c);

// d[i] = c for n pixels.
void fill_line(QRgb* d, int n, QRgb c);
// d[i] = s[index[i]] for n pixels (d not s).
void gather_line(QRgb* d, const QRgb* s, const int* index, int n);
// d[i] = s[i] & m for n pixels (d may be s).
void and_line(QRgb* d, const QRgb* s, int n, QRgb m);
// d[i] = pick[i] ? a[i] : b[i] for n pixels, pick holding all ones or zero.
void select_line(QRgb* d, const QRgb* a, const QRgb* b, const uint32_t* pick, int n);

// Columns [a, b) (rows false) or rows [a, b) (rows true) across a w x h
// picture; empty when b <= a.
QRect band_rect(bool rows, int a, int b, int w, int h);
// The first n columns from side 0 (left) or 2 (right), or the first n rows
// from side 1 (top) or 3 (bottom).
QRect side_rect(int side, int n, int w, int h);

// Sine and cosine of whole degrees, from one table of sin k deg for k = 0..90
// (exact 0 and 1 at the quarter turns).
double sin_deg(int deg);
inline double cos_deg(int deg) { return sin_deg(deg + 90); }
// a div b rounded towards minus infinity (b > 0).
inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace sd::fx
