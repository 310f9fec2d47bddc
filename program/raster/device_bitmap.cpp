/*
 * Converts between page bitmaps and the device bitmap format: a header holding the colour type,
 * grey depth, width and height, then one bit plane per brightness bit and colour channel. Planes
 * run from the most significant bit down, and within a bit by channel in the order red, green,
 * blue. Each plane is h rows of (w+7)/8 bytes, with pixel x at bit x&7 of byte x/8. color_type
 * 0..2 selects one to three channels and gray 0..7 one to eight bits; encoding keeps the top
 * gray+1 bits of each channel, and decoding checks the body length exactly before allocating.
 */
#include "program/raster/device_bitmap.h"

#include "program/raster/raster_bitmap.h"

#include <algorithm>

namespace sd {

namespace {

void set_err(std::string* err, const char* text) {
    if (err) *err = text;
}

// The limits match the header: two bytes each for width and height, and four bits each for colour
// type and grey depth.
bool args_ok(int w, int h, int color_type, int gray) {
    return w > 0 && h > 0 && w <= 0xFFFF && h <= 0xFFFF && color_type >= 0 && color_type <= 2 && gray >= 0 &&
           gray <= 7;
}

// Channel offsets in an RGB888 pixel for the planes of one brightness bit.
constexpr int kChannel[3] = {0, 1, 2};  // red, green, blue

}  // namespace

size_t device_planes_size(int w, int h, int color_type, int gray) {
    if (!args_ok(w, h, color_type, gray)) return 0;
    // For example, w = 10, h = 2, color_type = 2 and gray = 1 give 2 * 2 * 2 * 3 = 24 bytes;
    // invalid arguments give 0.
    return size_t((w + 7) / 8) * size_t(h) * size_t(gray + 1) * size_t(color_type + 1);
}

namespace {

// Transposes x as an 8 x 8 bit matrix, bytes as rows: afterwards bit i of
// byte b is what bit b of byte i was.
inline uint64_t transpose8(uint64_t x) {
    // Three swap rounds exchange 1-bit, 2-bit and then 4-bit blocks between bytes, which together
    // transpose the 8 x 8 matrix.
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

}  // namespace

bool append_device_planes(const QImage& bmp, int color_type, int gray, TBytes& out) {
    if (bmp.isNull() || !args_ok(bmp.width(), bmp.height(), color_type, gray)) return false;
    // Normalised to picture_to_bitmap's layout, which the loop reads as three bytes per pixel.
    const QImage img = picture_to_bitmap(bmp);
    const int w = img.width(), h = img.height();
    const size_t row_bytes = size_t((w + 7) / 8);
    const size_t plane = row_bytes * size_t(h);
    const int colours = color_type + 1, bits = gray + 1;
    const size_t base = out.size();
    // Appends after whatever out already holds; planes points at the new tail.
    out.resize(base + device_planes_size(w, h, color_type, gray));
    uint8_t* planes = out.data() + base;
    // Eight pixels of one channel at a time: their bytes side by side in one
    // word, transposed, give one byte of every brightness plane.
    for (int y = 0; y < h; ++y) {
        const uchar* p = img.constScanLine(y);
        for (int c = 0; c < colours; ++c) {
            uint8_t* row[8];
            // Plane index k * colours + c, so all the channels of one bit lie next to each other.
            for (int k = 0; k < bits; ++k) row[k] = planes + size_t(k * colours + c) * plane + size_t(y) * row_bytes;
            for (size_t g = 0; g < row_bytes; ++g) {
                // 24 is the byte length of 8 pixels at 3 bytes each.
                const uchar* q = p + 24 * g + size_t(kChannel[c]);
                // The last group may be partial: w = 10 leaves 2 pixels for g = 1, and the missing
                // bytes stay 0, so the padding bits are 0.
                const int n = std::min(8, w - int(g * 8));
                uint64_t x = 0;
                for (int i = 0; i < n; ++i) x |= uint64_t(q[3 * i]) << (8 * i);
                x = transpose8(x);
                // Byte 7-k holds bit 7-k of every pixel, with pixel i in bit i, so k = 0 is the
                // top bit.
                for (int k = 0; k < bits; ++k) row[k][g] = uint8_t(x >> (8 * (7 - k)));
            }
        }
    }
    return true;
}

TBytes device_bitmap_planes(const QImage& bmp, int color_type, int gray) {
    TBytes out;
    append_device_planes(bmp, color_type, gray, out);
    return out;
}

TBytes encode_device_bitmap(const QImage& bmp, int color_type, int gray) {
    TBytes planes = device_bitmap_planes(bmp, color_type, gray);
    // Invalid arguments or a null bitmap produce no planes, and therefore an empty result without
    // a header.
    if (planes.empty()) return {};
    TBytes out(kDeviceBitmapHeader);
    // The grey depth goes in the high nibble and the colour type in the low one, as the decoder
    // splits them.
    out[0] = uint8_t(color_type | gray << 4);
    put_uint(out, 1, 2, uint64_t(bmp.width()));
    put_uint(out, 3, 2, uint64_t(bmp.height()));
    out.insert(out.end(), planes.begin(), planes.end());
    return out;
}

std::optional<QImage> decode_device_bitmap(const uint8_t* p, size_t n, std::string* err) {
    if (!p || n < size_t(kDeviceBitmapHeader)) {
        set_err(err, "bitmap header is truncated");
        return std::nullopt;
    }
    const int color_type = p[0] & 0x0F;
    const int gray = p[0] >> 4;
    const int w = int(get_uint(p, n, 1, 2));
    const int h = int(get_uint(p, n, 3, 2));
    // Rejected here because a zero side gives a planes size of 0, which a header-only input would
    // otherwise match.
    if (w == 0 || h == 0) {
        set_err(err, "bitmap has no pixels");
        return std::nullopt;
    }
    if (color_type > 2 || gray > 7) {
        set_err(err, "bitmap colour type or grey depth is out of range");
        return std::nullopt;
    }
    // Checked against the bytes present before anything is allocated.
    if (n - kDeviceBitmapHeader != device_planes_size(w, h, color_type, gray)) {
        set_err(err, "bitmap body length does not match its size");
        return std::nullopt;
    }
    QImage img = new_bitmap(w, h);
    if (img.isNull()) {
        set_err(err, "bitmap is too large");
        return std::nullopt;
    }
    const size_t row_bytes = size_t((w + 7) / 8);
    // Worked cases: with gray = 2 the planes are bits 7, 6 and 5, and below is 0x1F, so the top
    // plane sets 0x9F and all three set give 0xFF; with gray = 0 the single plane sets 0xFF.
    const uint8_t below = uint8_t((1u << (7 - gray)) - 1);  // bits under the stored depth
    size_t at = kDeviceBitmapHeader;
    for (int b = 7; b >= 7 - gray; --b) {
        const uint8_t set = b == 7 ? uint8_t(0x80 | below) : uint8_t(1u << b);
        for (int c = 0; c <= color_type; ++c) {
            const int ch = kChannel[c];
            for (int y = 0; y < h; ++y, at += row_bytes) {
                uchar* q = img.scanLine(y);
                // Bits are only ORed into the channel byte, and each plane adds its own bit of
                // brightness.
                for (int x = 0; x < w; ++x)
                    if (p[at + size_t(x >> 3)] >> (x & 7) & 1) q[3 * x + ch] |= set;
            }
        }
    }
    return img;
}

std::optional<QImage> decode_pattern_text(std::string_view text, std::string* err) {
    TBytes b;
    if (!parse_hex_tokens(text, b)) {
        set_err(err, "pattern is not hexadecimal byte text");
        return std::nullopt;
    }
    // The hex bytes have to form a whole device bitmap, header included.
    return decode_device_bitmap(b, err);
}

}  // namespace sd
