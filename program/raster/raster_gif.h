#pragma once
// GIF writing and resizing in-process: frames are read through Qt (with
// their delays, disposal already applied), scaled, reduced to a palette and
// written back with giflib. No outside tool and no command shell.

#include "base/bytes.h"
#include "program/raster/image_stream.h"

#include <QSize>

namespace sd {

// Writes full-size frames as a GIF89a (each frame with its own palette, its
// delay in hundredths of a second, "do not dispose"); loop_count as
// TGifFrames has it. Empty on failure or when the frames differ in size.
TBytes write_gif(const std::vector<TGifFrame>& frames, int loop_count = -1);

// The GIF with every frame resized to w x h; empty on failure.
TBytes gif_resize(const TBytes& gif, int w, int h);

// The GIF scaled by the factor (each side rounded, at least 1); empty on failure.
TBytes gif_scale(const TBytes& gif, double factor);

// The streams a GIF item keeps after loading a GIF file for a region of
// rw x rh: the fit factor is min(rw / width, rh / height); a factor of 1
// keeps the file for both, otherwise the adapted stream is the GIF scaled by
// the factor (it also becomes the source) and the stretched stream the GIF
// resized to the region. When resizing fails the file is kept.
struct TGifStreams {
    TBytes source, adapt, stretch;
};
std::optional<TGifStreams> gif_streams_for_region(const TBytes& file, int rw, int rh);

}  // namespace sd
