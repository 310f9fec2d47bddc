/*
 * Encodes frame lists as GIF bytes in memory with giflib, and resizes existing GIFs by decoding
 * them with read_gif_frames, fitting every frame and encoding again. write_gif drives the encoder:
 * write_to_bytes appends each chunk giflib emits to the output vector passed as user data,
 * to_indexed and make_map turn each frame into an 8-bit palette image and a giflib colour map, and
 * put_loop adds the loop block. gif_resize, gif_scale and gif_streams_for_region all go through
 * resized, which checks the pixel budget before fitting any frame.
 */
#include "program/raster/raster_gif.h"

#include "base/log.h"
#include "program/raster/raster_bitmap.h"

#include <QHash>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sd {

namespace {

// giflib output callback: UserData is the TBytes given to EGifOpen, and returning len reports that
// all bytes were taken.
int write_to_bytes(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<TBytes*>(gif->UserData);
    if (len > 0) out->insert(out->end(), data, data + len);
    return len;
}

// Closes the encoder on every early return of write_gif; write_gif clears gif after its own
// EGifCloseFile so the handle is not closed twice.
struct TGifCloser {
    GifFileType* gif = nullptr;
    ~TGifCloser() {
        if (gif) {
            int err = 0;
            EGifCloseFile(gif, &err);
        }
    }
};

struct TMapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using TMap = std::unique_ptr<ColorMapObject, TMapDeleter>;

// A frame as palette indices with its palette (at most 256 colours): the
// exact colours when there are few enough, else Qt's dithered reduction.
bool to_indexed(const QImage& frame, QImage& indexed) {
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
    QList<QRgb> colors;
    QHash<QRgb, int> index;
    bool few = true;
    // The scan stops at the 257th distinct colour; few then turns false and the dithered reduction
    // is used instead.
    for (int y = 0; y < rgb.height() && few; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // Alpha is forced opaque so colours differing only in alpha share one entry; the fill
            // loop below uses the same mask for its lookups.
            const QRgb c = line[x] | 0xFF000000u;
            if (index.contains(c)) continue;
            if (colors.size() == 256) {
                few = false;
                break;
            }
            index.insert(c, int(colors.size()));
            colors.push_back(c);
        }
    }
    if (few) {
        indexed = QImage(rgb.size(), QImage::Format_Indexed8);
        if (indexed.isNull()) return false;
        indexed.setColorTable(colors);
        for (int y = 0; y < rgb.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            uchar* dst = indexed.scanLine(y);
            for (int x = 0; x < rgb.width(); ++x) dst[x] = uchar(index.value(line[x] | 0xFF000000u));
        }
    } else {
        indexed = rgb.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither | Qt::ColorOnly);
    }
    // The palette must be non-empty and hold at most the 256 entries a GIF colour map allows.
    return !indexed.isNull() && indexed.colorCount() > 0 && indexed.colorCount() <= 256;
}

TMap make_map(const QImage& indexed) {
    // giflib colour maps need a power-of-two size of at least 2: e.g. 5 colours give 8 entries,
    // the last 3 black and referenced by no pixel.
    int size = 2;
    while (size < indexed.colorCount()) size *= 2;
    std::vector<GifColorType> colors(size_t(size), GifColorType{0, 0, 0});
    for (int i = 0; i < indexed.colorCount(); ++i) {
        const QRgb c = indexed.color(i);
        colors[size_t(i)] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    // A null map from GifMakeMapObject gives an empty TMap, which write_gif treats as failure.
    return TMap(GifMakeMapObject(size, colors.data()));
}

bool put_loop(GifFileType* gif, int loop_count) {
    if (loop_count == 0) return true;  // play once: no loop block
    // Negative means loop forever, written as 0; counts are capped at the 16-bit maximum, e.g. 300
    // is written as the bytes 0x2C, 0x01, low byte first.
    const int loops = loop_count < 0 ? 0 : std::min(loop_count, 65535);
    const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType sub[] = {1, GifByteType(loops & 0xFF), GifByteType(loops >> 8)};
    // Leader, identifier block, count block and trailer must go out in this order; any failure
    // fails the whole file.
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof app, app) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof sub, sub) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

std::optional<TGifFrames> frames_of(const TBytes& gif) { return read_gif_frames(gif.data(), gif.size()); }

TBytes resized(const TGifFrames& src, int w, int h) {
    // All frames at w x h are counted together, e.g. 10 frames of 1000 x 1000 count as 10,000,000
    // pixels against the cap.
    if (w <= 0 || h <= 0 || int64_t(w) * h * int64_t(src.frames.size()) > bitmap_pixel_cap()) return {};
    std::vector<TGifFrame> out;
    out.reserve(src.frames.size());
    for (const TGifFrame& f : src.frames) {
        TGifFrame g;
        g.delay = f.delay;
        g.image = fit_picture(f.image, w, h, crop_stretch);
        // A single frame that cannot be fitted makes the whole result empty; delays and the loop
        // count carry over unchanged.
        if (g.image.isNull()) return {};
        out.push_back(std::move(g));
    }
    return write_gif(out, src.loop_count);
}

}  // namespace

TBytes write_gif(const std::vector<TGifFrame>& frames, int loop_count) {
    if (frames.empty() || frames.front().image.isNull()) return {};
    const int w = frames.front().image.width(), h = frames.front().image.height();
    // The GIF screen width and height are 16-bit fields.
    if (w > 0xFFFF || h > 0xFFFF) return {};
    for (const TGifFrame& f : frames)
        if (f.image.width() != w || f.image.height() != h) return {};
    TBytes out;
    int err = 0;
    TGifCloser closer;
    // closer is declared after out, so it is destroyed first and any bytes giflib flushes while
    // closing still land in a live out.
    closer.gif = EGifOpen(&out, write_to_bytes, &err);
    GifFileType* gif = closer.gif;
    if (!gif) return {};
    EGifSetGifVersion(gif, true);
    // The screen has no global palette; each frame brings its own.
    if (EGifPutScreenDesc(gif, w, h, 8, 0, nullptr) != GIF_OK) return {};
    // A single frame gets no loop block.
    if (frames.size() > 1 && !put_loop(gif, loop_count)) return {};
    // Each indexed scanline is copied here, w bytes at a time, before being passed to EGifPutLine.
    std::vector<GifPixelType> row(size_t(w), 0);
    for (const TGifFrame& f : frames) {
        QImage indexed;
        if (!to_indexed(f.image, indexed)) return {};
        TMap map = make_map(indexed);
        if (!map) return {};
        GraphicsControlBlock gcb{};
        // Every frame covers the whole screen with no transparent index, so each one fully
        // replaces the last.
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.UserInputFlag = false;
        // Negative delays become 0 and large ones the 16-bit maximum.
        gcb.DelayTime = std::clamp(f.delay, 0, 65535);
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const size_t ext_len = EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(ext_len), ext) != GIF_OK) return {};
        if (EGifPutImageDesc(gif, 0, 0, w, h, false, map.get()) != GIF_OK) return {};
        for (int y = 0; y < h; ++y) {
            std::memcpy(row.data(), indexed.constScanLine(y), size_t(w));
            if (EGifPutLine(gif, row.data(), w) != GIF_OK) return {};
        }
    }
    // Only this close's result decides success; clearing closer.gif keeps the destructor from
    // closing again.
    const int rc = EGifCloseFile(gif, &err);
    closer.gif = nullptr;
    if (rc != GIF_OK) return {};
    return out;
}

TBytes gif_resize(const TBytes& gif, int w, int h) {
    auto frames = frames_of(gif);
    if (!frames) return {};
    return resized(*frames, w, h);
}

TBytes gif_scale(const TBytes& gif, double factor) {
    // Rejects NaN, infinity and non-positive factors; e.g. 100 x 40 by 0.005 rounds to 1 x 0,
    // which is raised to 1 x 1.
    if (!std::isfinite(factor) || factor <= 0) return {};
    auto frames = frames_of(gif);
    if (!frames) return {};
    const double w = std::round(frames->width * factor), h = std::round(frames->height * factor);
    if (w > kMaxBitmapSide || h > kMaxBitmapSide) return {};
    return resized(*frames, std::max(1, int(w)), std::max(1, int(h)));
}

std::optional<TGifStreams> gif_streams_for_region(const TBytes& file, int rw, int rh) {
    auto frames = frames_of(file);
    if (!frames || rw <= 0 || rh <= 0) return std::nullopt;
    TGifStreams s{file, file, file};
    // E.g. a 200 x 100 GIF in a 100 x 100 region gives min(0.5, 1.0) = 0.5, so adapt is 100 x 50
    // and stretch 100 x 100.
    const double factor = std::min(double(rw) / frames->width, double(rh) / frames->height);
    if (factor == 1.0) return s;
    const double aw = std::round(frames->width * factor), ah = std::round(frames->height * factor);
    TBytes adapt = aw <= kMaxBitmapSide && ah <= kMaxBitmapSide
                       ? resized(*frames, std::max(1, int(aw)), std::max(1, int(ah)))
                       : TBytes{};
    TBytes stretch = resized(*frames, rw, rh);
    // Both resizes must succeed; otherwise all three streams stay the file.
    if (adapt.empty() || stretch.empty()) {
        log_write("gif resize failed, the file stays the source");
        return s;
    }
    // source gets a copy of adapt before adapt is moved.
    s.source = adapt;
    s.adapt = std::move(adapt);
    s.stretch = std::move(stretch);
    return s;
}

}  // namespace sd
