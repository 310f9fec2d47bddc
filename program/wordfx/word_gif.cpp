#include "program/wordfx/word_gif.h"

#include "base/log.h"
#include "program/raster/raster_bitmap.h"
#include "program/raster/raster_gif.h"
#include "program/wordfx/word_effects.h"
#include "program/wordfx/word_ops.h"

#include <algorithm>

namespace sd {

namespace {

TBytes still_gif(const QImage& frame) { return write_gif({TGifFrame{frame, kWordFrameDelay}}); }

bool fits(QSize s) {
    return s.width() <= kMaxBitmapSide && s.height() <= kMaxBitmapSide &&
           int64_t(s.width()) * s.height() <= bitmap_pixel_cap();
}

// A black frame of the preview; one pixel for a preview no bitmap can hold.
QImage blank_frame(int w, int h) {
    const QSize s(std::max(1, w), std::max(1, h));
    return fits(s) ? wfx::black_picture(s.width(), s.height()) : wfx::black_picture(1, 1);
}

// The text at rest on a frame of the size the modes outside the list get
// (the text moved down to the middle of the preview height), or nothing when
// that frame would itself be too large.
QImage text_at_rest(const TWordLayout& layout, int preview_h) {
    const QSize text = layout.bitmap.size();
    const QSize size = word_frame_size(-1, text, preview_h);
    if (!fits(size)) return {};
    QImage f = wfx::black_picture(size.width(), size.height());
    wfx::or_draw(f, layout.bitmap.convertToFormat(f.format()), 0, (size.height() - text.height()) / 2);
    return f;
}

}  // namespace

TBytes build_word_gif(const TWordLayout& layout, int mode, int preview_w, int preview_h, uint32_t seed) {
    if (layout.empty()) return still_gif(blank_frame(preview_w, preview_h));
    const TWordFrames made = word_frames(mode, layout, preview_h, seed);
    if (!made.frames.empty()) {
        TBytes gif = write_gif(made.frames, -1);  // -1: the looping block with loop count 0
        if (!gif.empty()) return gif;
        log_write("animated word: the GIF of mode", mode, "could not be written");
    } else if (!made.error.empty()) {
        log_write("animated word: mode", mode, ":", made.error);
    }
    const QImage still = text_at_rest(layout, preview_h);
    return still_gif(still.isNull() ? blank_frame(preview_w, preview_h) : still);
}

}  // namespace sd
