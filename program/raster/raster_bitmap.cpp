/*
 * Creates and edits 24-bit RGB bitmaps. Sizes are gated by a process-wide atomic pixel cap, and
 * inputs in other formats are converted with picture_to_bitmap. Blit, fitting, paging, rotation
 * and the colour and gamma passes all work on 3-byte pixels row by row. The gamma curve is
 * computed once per exponent into a mutex-guarded cache shared by every caller.
 */
#include "program/raster/raster_bitmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace sd {

namespace {

// Relaxed atomics are enough because the cap is a standalone limit, read without ordering against
// other data.
std::atomic<int64_t> g_pixel_cap{kMaxBitmapPixels};

bool size_ok(int w, int h) {
    return w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide && int64_t(w) * h <= bitmap_pixel_cap();
}

QImage as_rgb888(const QImage& img) {
    if (img.format() == QImage::Format_RGB888) return img;
    return picture_to_bitmap(img);
}

}  // namespace

int64_t bitmap_pixel_cap() { return g_pixel_cap.load(std::memory_order_relaxed); }

void set_bitmap_pixel_cap(int64_t pixels) {
    g_pixel_cap.store(std::clamp<int64_t>(pixels, 1, kMaxBitmapPixels), std::memory_order_relaxed);
}

QImage new_bitmap(int w, int h, QRgb color) {
    if (!size_ok(w, h)) return {};
    QImage img(w, h, QImage::Format_RGB888);
    if (img.isNull()) return {};
    img.fill(QColor::fromRgb(color));
    return img;
}

QImage picture_to_bitmap(const QImage& picture) {
    if (picture.isNull()) return {};
    if (picture.format() == QImage::Format_RGB888) return picture;
    // Premultiplied colours are the picture drawn over black.
    if (picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_RGB888);
    return picture.convertToFormat(QImage::Format_RGB888);
}

void rotate_bitmap(QImage& bmp, int angle) {
    if (bmp.isNull()) return;
    if (angle == 180) {
        // Mirroring both ways is a 180-degree turn and keeps the format.
        bmp = bmp.mirrored(true, true);
        return;
    }
    if (angle != 90 && angle != 270) return;
    const QImage src = as_rgb888(bmp);
    const int w = src.width(), h = src.height();
    // Width and height swap; e.g. a 3 x 2 source turned 90 degrees sends (2, 0) to (1, 2) in a 2 x
    // 3 result.
    QImage dst(h, w, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        const uchar* s = src.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            // Clockwise: (x, y) goes to (h - 1 - y, x); counter-clockwise: (y, w - 1 - x).
            const int nx = angle == 90 ? h - 1 - y : y;
            const int ny = angle == 90 ? x : w - 1 - x;
            std::memcpy(dst.scanLine(ny) + 3 * nx, s + 3 * x, 3);
        }
    }
    bmp = dst;
}

void blit(const QImage& src, QRect sr, QImage& dst, int dx, int dy) {
    if (src.isNull() || dst.isNull()) return;
    sr = sr.intersected(src.rect());
    if (sr.isEmpty()) return;
    // Clip the destination, moving the source rectangle along.
    int sx = sr.x(), sy = sr.y(), w = sr.width(), h = sr.height();
    // Clipping on the left shifts the source: dx = -5 with width 10 copies 5 columns from sx + 5
    // onward, placed at 0.
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    w = std::min(w, dst.width() - dx);
    h = std::min(h, dst.height() - dy);
    if (w <= 0 || h <= 0) return;
    // Other formats: the clipped part is converted, dst itself is replaced by a 24-bit version,
    // and the recursive call then takes the memcpy path.
    if (src.format() != QImage::Format_RGB888 || dst.format() != QImage::Format_RGB888) {
        const QImage s = as_rgb888(src.copy(sx, sy, w, h));
        if (dst.format() != QImage::Format_RGB888) dst = as_rgb888(dst);
        blit(s, s.rect(), dst, dx, dy);
        return;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(dst.scanLine(dy + y) + 3 * dx, src.constScanLine(sy + y) + 3 * sx, size_t(w) * 3);
}

namespace {

// Scales with the smooth resampler, or the plain one when that fails.
QImage scaled_to(const QImage& pic, int w, int h) {
    QImage s = pic.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (s.isNull()) s = pic.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return picture_to_bitmap(s);
}

}  // namespace

QImage fit_picture(const QImage& picture, int w, int h, int crop, QImage* target) {
    QImage out;
    // The target is reused only when it already has the requested size and format; otherwise a
    // fresh black bitmap is made.
    if (target && target->width() == w && target->height() == h && target->format() == QImage::Format_RGB888) {
        out = *target;
        out.fill(Qt::black);
    } else {
        out = new_bitmap(w, h);
    }
    if (out.isNull()) return out;
    const int pw = picture.width(), ph = picture.height();
    if (!picture.isNull() && pw > 0 && ph > 0) {
        // Tiling happens only for a smaller picture; a type-3 picture that is not smaller falls
        // through to the own-size branch below.
        if (crop > 2 && (pw < w || ph < h)) {
            const QImage tile = picture_to_bitmap(picture);
            // Tiles step by the picture size, and blit clips the last row and column of tiles.
            for (int y = 0; y < h; y += ph)
                for (int x = 0; x < w; x += pw) blit(tile, out, x, y);
        } else if (crop == crop_keep_ratio) {
            // Compares aspect ratios without dividing: true when the picture is relatively wider,
            // so it fills the width; 200 x 100 into 100 x 100 gives height 50 at y = 25.
            if (int64_t(ph) * w < int64_t(pw) * h) {
                const int dh = std::max<int>(1, int(std::lround(double(ph) * w / pw)));
                blit(scaled_to(picture, w, dh), out, 0, (h - dh) / 2);
            } else {
                const int dw = std::max<int>(1, int(std::lround(double(pw) * h / ph)));
                blit(scaled_to(picture, dw, h), out, (w - dw) / 2, 0);
            }
        } else if (crop >= 2) {
            blit(picture_to_bitmap(picture.copy(0, 0, std::min(pw, w), std::min(ph, h))), out, 0, 0);
        } else {
            // Crop types below 1 are stretched to the full size.
            blit(scaled_to(picture, w, h), out, 0, 0);
        }
    }
    if (target) *target = out;
    return out;
}

std::vector<QImage> cut_pages(const QImage& picture, int w, int h) {
    std::vector<QImage> pages;
    if (picture.isNull() || w <= 0 || h <= 0) return pages;
    const QImage src = picture_to_bitmap(picture);
    // A 250 x 100 picture cut into 100 x 100 pages gives three pages, the last with 50 black
    // columns.
    for (int y = 0; y < src.height(); y += h) {
        for (int x = 0; x < src.width(); x += w) {
            QImage page = new_bitmap(w, h);
            // One failed page allocation discards all the pages made so far.
            if (page.isNull()) return {};
            blit(src, QRect(x, y, w, h), page, 0, 0);
            pages.push_back(std::move(page));
        }
    }
    return pages;
}

void scale_colors(QImage& bmp, double blue, double green, double red) {
    if (bmp.isNull()) return;
    bmp = as_rgb888(bmp);
    // Non-finite or negative factors become 0; a factor of 1.5 maps 100 to 150 and 200 to 255.
    auto table = [](double f, uint8_t t[256]) {
        if (!std::isfinite(f) || f < 0) f = 0;
        for (int i = 0; i < 256; ++i) t[i] = uint8_t(std::min(255.0, std::floor(i * f)));
    };
    uint8_t tr[256], tg[256], tb[256];
    table(red, tr);
    table(green, tg);
    table(blue, tb);
    for (int y = 0; y < bmp.height(); ++y) {
        uchar* p = bmp.scanLine(y);
        for (int x = 0; x < bmp.width(); ++x, p += 3) {
            p[0] = tr[p[0]];
            p[1] = tg[p[1]];
            p[2] = tb[p[2]];
        }
    }
}

namespace {

// Pictures are corrected pixel by pixel with the same exponent, so the last
// curve is kept.
struct TGammaCache {
    std::mutex m;
    bool valid = false;
    double gamma = 0;
    uint8_t curve[256] = {};
};

TGammaCache& gamma_cache() {
    static TGammaCache c;
    return c;
}

}  // namespace

void gamma_curve(double gamma, uint8_t out[256]) {
    // A non-finite exponent is treated as 1, which gives the identity curve because v = i.
    if (!std::isfinite(gamma)) gamma = 1;
    TGammaCache& cache = gamma_cache();
    std::lock_guard<std::mutex> lk(cache.m);
    // The lock is held while the curve is built, so concurrent callers with different exponents
    // take turns.
    if (!cache.valid || cache.gamma != gamma) {
        for (int i = 0; i < 256; ++i) {
            const double v = std::pow((i + 0.5) / 256.0, gamma) * 256.0 - 0.5;
            // !(v > 0) also sends NaN to 0; e.g. gamma 2 at i = 128 gives (128.5 / 256)^2 x 256 -
            // 0.5 ≈ 64.0, so 64.
            cache.curve[i] = !(v > 0) ? 0 : (v >= 255 ? 255 : uint8_t(std::lround(v)));
        }
        cache.gamma = gamma;
        cache.valid = true;
    }
    std::memcpy(out, cache.curve, 256);
}

void apply_gamma(QImage& bmp, double gamma) {
    if (bmp.isNull()) return;
    bmp = as_rgb888(bmp);
    uint8_t curve[256];
    gamma_curve(gamma, curve);
    // Only the w x 3 pixel bytes of each row are changed; any scanline padding is left alone.
    const size_t row = size_t(bmp.width()) * 3;
    for (int y = 0; y < bmp.height(); ++y) {
        uchar* p = bmp.scanLine(y);
        for (size_t i = 0; i < row; ++i) p[i] = curve[p[i]];
    }
}

}  // namespace sd
