// The multi-image stream reader: every slice it finds lies inside the input
// and starts where the last one ended; decoding and GIF frame reading never
// run past the bytes or the size caps.

#include "program/raster/image_stream.h"
#include "program/raster/raster_bitmap.h"

#include <QCoreApplication>
#include <cstdlib>

using namespace sd;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Image format plugins are found through the application object.
    static QCoreApplication app(*argc, *argv);
    // Qt's decoders fill whatever size a header declares; a small cap keeps
    // each run quick while every check on the way stays the same.
    set_bitmap_pixel_cap(1 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TBytes stream(data, data + size);
    size_t pos = 0, count = 0;
    while (auto s = next_picture(stream, pos)) {
        if (s->length == 0 || s->offset + s->length != pos || pos > stream.size()) std::abort();
        if (++count > size) std::abort();
        const uint8_t* p = stream.data() + s->offset;
        const QImage img = decode_picture(p, s->length, s->kind);
        if (!img.isNull() && (img.width() > kMaxBitmapSide || img.height() > kMaxBitmapSide)) std::abort();
        if (s->kind == TPictureKind::gif) {
            auto frames = read_gif_frames(p, s->length);
            if (frames && (frames->frames.empty() || int(frames->frames.size()) > kMaxGifFrames)) std::abort();
        }
    }
    return 0;
}
