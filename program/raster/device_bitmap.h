#pragma once
// The device bitmap: a header byte (colour type in the low 4 bits: 0 single,
// 1 two colours, 2 full colour; grey depth g in the high 4 bits), width and
// height (2 bytes each, little-endian), then the bit planes: for brightness
// bit b = 7 down to 7 - g the red plane, then (two colours and up) the green
// and (full colour) the blue plane. A plane holds one bit per pixel, row by
// row, 8 pixels per byte from the least significant bit up, each row padded
// to whole bytes. The user border pattern travels in this form as hexadecimal
// byte text ("02 08 00 01 00 FF 00 00" is an 8 x 1 red line).

#include "base/bytes.h"

#include <QImage>
#include <optional>
#include <string>
#include <string_view>

namespace sd {

constexpr int kDeviceBitmapHeader = 5;

// Bytes of the planes of a w x h bitmap (0 for bad arguments).
size_t device_planes_size(int w, int h, int color_type, int gray);

// The planes alone (what program payloads carry); empty for a null bitmap,
// a colour type above 2 or a grey depth above 7.
TBytes device_bitmap_planes(const QImage& bmp, int color_type, int gray);
// The same planes appended to out; false (out unchanged) for bad arguments.
bool append_device_planes(const QImage& bmp, int color_type, int gray, TBytes& out);

// Header and planes; empty when the bitmap is null, larger than 65535 on a
// side, or the colour type or grey depth is out of range.
TBytes encode_device_bitmap(const QImage& bmp, int color_type, int gray);

// Reads a device bitmap; nullopt (with a reason) for a zero side, a colour
// type above 2, a grey depth above 7 or a body of the wrong length. Every set
// plane bit b sets bit b of that colour byte; the most significant plane also
// sets the bits below the stored depth, so a one-bit pattern is full bright.
std::optional<QImage> decode_device_bitmap(const uint8_t* p, size_t n, std::string* err = nullptr);
inline std::optional<QImage> decode_device_bitmap(const TBytes& b, std::string* err = nullptr) {
    return decode_device_bitmap(b.data(), b.size(), err);
}

// The pattern text form: space-separated hexadecimal bytes.
std::optional<QImage> decode_pattern_text(std::string_view text, std::string* err = nullptr);

}  // namespace sd
