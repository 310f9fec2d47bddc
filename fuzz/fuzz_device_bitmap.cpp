// The device bitmap decoder accepts exactly what the encoder writes: any
// input it takes encodes back to as many bytes (the same but for row padding
// bits) that decode to the same picture. The text form goes through the same
// decoder.

#include "program/raster/device_bitmap.h"

#include <cstdlib>
#include <string_view>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto img = decode_device_bitmap(data, size);
    if (img) {
        const TBytes again = encode_device_bitmap(*img, data[0] & 0x0F, data[0] >> 4);
        if (again.size() != size || again[0] != data[0]) std::abort();
        auto back = decode_device_bitmap(again);
        if (!back || *back != *img) std::abort();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto pattern = decode_pattern_text(text);
    if (pattern && (pattern->width() == 0 || pattern->height() == 0)) std::abort();
    return 0;
}
