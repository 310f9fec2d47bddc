/*
 * Turns a picture item's source stream into region-sized pages, and prepares a loaded picture file
 * as the item's stored source. picture_pages walks the stream with next_picture, decodes each
 * slice (a GIF frame by frame), fits it into the client area and frames it; a running pixel total
 * against bitmap_pixel_cap ends the walk early, keeping the pages made so far.
 */
#include "program/raster/raster_picture.h"

#include "base/log.h"
#include "program/raster/bmp_pages.h"
#include "program/raster/image_stream.h"
#include "program/raster/raster_bitmap.h"

#include <cmath>

namespace sd {

namespace {

QImage framed(const QImage& fitted, int rw, int rh, int border) {
    // Without a border the fitted image is the page; with one it is placed at (border, border) on
    // a new region-sized bitmap.
    if (border <= 0) return fitted;
    QImage page = new_bitmap(rw, rh);
    blit(fitted, page, border, border);
    return page;
}

}  // namespace

std::vector<QImage> picture_pages(const TBytes& source, int rw, int rh, int border, int crop) {
    std::vector<QImage> pages;
    const int cw = rw - 2 * border, ch = rh - 2 * border;
    if (border < 0 || cw <= 0 || ch <= 0 || int64_t(rw) * rh > bitmap_pixel_cap()) return pages;
    int64_t total = 0;
    size_t pos = 0;
    while (auto slice = next_picture(source, pos)) {
        const uint8_t* p = source.data() + slice->offset;
        if (slice->kind == TPictureKind::gif) {
            auto frames = read_gif_frames(p, slice->length);
            // An unreadable slice ends the walk but keeps the pages already made.
            if (!frames) break;
            for (const TGifFrame& f : frames->frames) {
                if ((total += int64_t(rw) * rh) > bitmap_pixel_cap()) return pages;
                pages.push_back(framed(fit_picture(f.image, cw, ch, crop), rw, rh, border));
            }
        } else {
            const QImage img = decode_picture(p, slice->length, slice->kind);
            if (img.isNull()) break;
            if ((total += int64_t(rw) * rh) > bitmap_pixel_cap()) return pages;
            pages.push_back(framed(fit_picture(img, cw, ch, crop), rw, rh, border));
        }
    }
    return pages;
}

TBytes prepare_pic_source(const TBytes& file, double scale_r, double scale_g, double scale_b, double gamma,
                          int rw, int rh) {
    size_t pos = 0;
    const QImage pic = read_one_picture(file, pos);
    if (pic.isNull()) return {};
    const bool scaled = scale_r != 1.0 || scale_g != 1.0 || scale_b != 1.0;
    QImage bmp = picture_to_bitmap(pic);
    if (scaled) scale_colors(bmp, scale_b, scale_g, scale_r);
    const int64_t pw = bmp.width(), ph = bmp.height();
    const int64_t area = int64_t(std::max(rw, 0)) * std::max(rh, 0);
    // E.g. a 400 x 300 picture for an 80 x 60 region has 120,000 pixels against 4 x 4,800, so it
    // is reduced; 400 * 60 is not less than 300 * 80, so nh = 60 and nw = round(400 * 60 / 300) =
    // 80, covering the region.
    if (pw * ph > 4096 && pw * ph > 4 * area && area > 0) {
        int nw, nh;
        if (pw * rh < ph * rw) {
            nw = rw;
            nh = int(std::lround(double(ph) * rw / pw));
        } else {
            nh = rh;
            nw = int(std::lround(double(pw) * rh / ph));
        }
        QImage reduced = fit_picture(bmp, std::max(1, nw), std::max(1, nh), 0);
        // If the reduction fails the loaded file is kept as it is.
        if (reduced.isNull()) return file;
        if (gamma != 1.0) apply_gamma(reduced, gamma);
        return encode_bmp_pages({reduced});
    }
    if (scaled) {
        if (gamma != 1.0) apply_gamma(bmp, gamma);
        return encode_bmp_pages({bmp});
    }
    // A picture neither scaled nor reduced keeps the file, so the gamma is not applied to it.
    return file;
}

}  // namespace sd
