/*
 * Splits a byte stream of back-to-back GIF, JPEG, PNG and BMP pictures and decodes them.
 * picture_kind guesses the format from the first byte. A per-format walker then follows that
 * format's block structure to find where the picture ends, bounding every read by the bytes left
 * and rejecting sizes that fail dims_ok. Decoding runs a QImageReader over one slice through
 * open_reader, which fixes the format, sets an allocation limit from the pixel cap and checks the
 * header size before any pixels are read.
 */
#include "program/raster/image_stream.h"

#include "base/log.h"
#include "program/raster/raster_bitmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cstring>

namespace sd {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Shared size gate: both sides positive, each at most kMaxBitmapSide, and the area within the
// current process-wide pixel cap; 64-bit arguments keep the product from overflowing.
bool dims_ok(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide && w * h <= bitmap_pixel_cap();
}

// --- GIF: header, screen, colour table, then blocks up to the trailer -------

// Skips a chain of data sub-blocks starting at pos; false when the bytes end.
bool skip_sub_blocks(const uint8_t* p, size_t n, size_t& pos) {
    // Each sub-block is a length byte followed by that many bytes, and a zero length ends the
    // chain; e.g. 03 a b c 00 advances pos by 5.
    while (pos < n) {
        const uint8_t len = p[pos++];
        if (len == 0) return true;
        if (n - pos < len) return false;
        pos += len;
    }
    return false;
}

size_t gif_extent(const uint8_t* p, size_t n) {
    // The 13 fixed bytes are signature, version, logical screen width and height (little-endian)
    // and the packed flags at offset 10.
    if (n < 13 || std::memcmp(p, "GIF8", 4) != 0 || (p[4] != '7' && p[4] != '9') || p[5] != 'a') return 0;
    if (!dims_ok(le16(p + 6), le16(p + 8))) return 0;
    size_t pos = 13;
    // When the high flag bit is set, a global colour table of 3 * 2^(k+1) bytes follows, where k
    // is the low three bits; k = 7 gives 768 bytes.
    if (p[10] & 0x80) pos += 3u * (2u << (p[10] & 7));
    if (pos > n) return 0;
    int frames = 0;
    while (pos < n) {
        const uint8_t tag = p[pos++];
        // Trailer: the extent ends just after it, but only if at least one image was seen.
        if (tag == 0x3B) return frames > 0 ? pos : 0;
        if (tag == 0x21) {
            if (pos >= n) return 0;
            ++pos;  // label
            if (!skip_sub_blocks(p, n, pos)) return 0;
        } else if (tag == 0x2C) {
            // Image descriptor: 9 bytes with its flags in the last one, an optional local colour
            // table, the LZW code size byte, then the image data sub-blocks.
            if (n - pos < 10) return 0;
            const uint8_t flags = p[pos + 8];
            pos += 9;
            if (flags & 0x80) {
                const size_t table = 3u * (2u << (flags & 7));
                if (n - pos < table + 1) return 0;
                pos += table;
            }
            ++pos;  // LZW minimum code size
            if (!skip_sub_blocks(p, n, pos)) return 0;
            ++frames;
        } else {
            // Any other byte where a block should start means the stream is damaged.
            return 0;
        }
    }
    // A stream cut off before the trailer may have lost frames: refused.
    return 0;
}

// --- JPEG: marker segments, entropy-coded data after each scan, up to EOI ----

size_t jpeg_extent(const uint8_t* p, size_t n) {
    // Must open with the start-of-image marker; segments then follow, each an 0xFF marker with a
    // two-byte big-endian length that counts itself.
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return 0;
    size_t pos = 2;
    bool have_frame = false;
    while (pos < n) {
        if (p[pos] != 0xFF) return 0;
        while (pos < n && p[pos] == 0xFF) ++pos;  // fill bytes
        if (pos >= n) return 0;
        const uint8_t m = p[pos++];
        if (m == 0xD9) return have_frame ? pos : 0;
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;
        if (n - pos < 2) return 0;
        const size_t len = size_t(p[pos]) << 8 | p[pos + 1];
        if (len < 2 || n - pos < len) return 0;
        // Start-of-frame markers (C0 to CF except DHT, JPG and DAC) carry precision, height and
        // width; a zero height, which JPEG lets a later segment supply, is checked as 1.
        if ((m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) && len >= 7) {
            const uint32_t h = uint32_t(p[pos + 3]) << 8 | p[pos + 4];
            const uint32_t w = uint32_t(p[pos + 5]) << 8 | p[pos + 6];
            if (!dims_ok(w, h == 0 ? 1 : h)) return 0;
            have_frame = true;
        }
        pos += len;
        // Compressed data after start-of-scan has no length, so it is walked byte by byte; the
        // loop stops with pos at the 0xFF of the next real marker.
        if (m == 0xDA) {
            // Entropy-coded data runs to the next marker that is not a stuffed
            // zero or a restart marker.
            while (pos < n) {
                if (p[pos] != 0xFF) {
                    ++pos;
                    continue;
                }
                if (pos + 1 >= n) return 0;
                const uint8_t next = p[pos + 1];
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                    pos += 2;
                } else if (next == 0xFF) {
                    // A fill byte before a marker: step once so the next pass sees the marker
                    // itself.
                    ++pos;
                } else {
                    break;
                }
            }
        }
    }
    return 0;
}

// --- PNG: signature, chunks up to IEND -------------------------------------

size_t png_extent(const uint8_t* p, size_t n) {
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n < 8 || std::memcmp(p, kSig, 8) != 0) return 0;
    size_t pos = 8;
    bool first = true;
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, 12 +
    // length bytes in all; the CRC is not checked.
    while (n - pos >= 12) {
        const uint32_t len = be32(p + pos);
        // Lengths above 2^31 - 1 are invalid in PNG; n - pos - 12 cannot underflow because the
        // loop condition guarantees 12 bytes.
        if (len > 0x7FFFFFFFu || n - pos - 12 < len) return 0;
        const uint8_t* type = p + pos + 4;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || len < 8) return 0;
            if (!dims_ok(be32(p + pos + 8), be32(p + pos + 12))) return 0;
            first = false;
        }
        pos += 12 + size_t(len);
        if (std::memcmp(type, "IEND", 4) == 0) return pos;
    }
    return 0;
}

// --- BMP: file size, header sizes and pixel data checked against the bytes --

size_t bmp_extent(const uint8_t* p, size_t n) {
    constexpr size_t kFile = 14;
    if (n < kFile + 12 || p[0] != 'B' || p[1] != 'M') return 0;
    // The file size field bounds the picture, and every later check stays inside it.
    size_t size = le32(p + 2);
    if (size == 0) size = n;  // some writers leave it 0; only usable for the last picture
    if (size < kFile + 12 || size > n) return 0;
    const uint32_t off_bits = le32(p + 10);
    const uint32_t info = le32(p + 14);
    int64_t w = 0, h = 0;
    uint32_t bpp = 0, compression = 0;
    // A 12-byte core header has 16-bit sizes; the larger headers have signed 32-bit sizes and a
    // compression field.
    if (info == 12) {
        w = le16(p + 18);
        h = le16(p + 20);
        bpp = le16(p + 24);
    } else if (info >= 40 && info <= 1024 && kFile + info <= size) {
        w = int32_t(le32(p + 18));
        h = int32_t(le32(p + 22));
        bpp = le16(p + 28);
        compression = le32(p + 30);
    } else {
        return 0;
    }
    if (h < 0) h = -h;
    if (!dims_ok(w, h) || off_bits < kFile + info || off_bits > size) return 0;
    if (compression == 0 || compression == 3) {
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
        // Rows are padded to 4 bytes: w = 10 at 24 bpp gives (240 + 31) / 32 * 4 = 32 bytes per
        // row.
        const uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
        if (uint64_t(off_bits) + stride * uint64_t(h) > size) return 0;
    } else if ((compression == 1 && bpp == 8) || (compression == 2 && bpp == 4)) {
        // A run-length pair expands to at most 255 pixels.
        if (uint64_t(w) * uint64_t(h) > uint64_t(size - off_bits) * 128 + 256) return 0;
    } else {
        return 0;
    }
    // The extent is the declared file size, not the end of the pixel data.
    return size;
}

const char* format_name(TPictureKind kind) {
    switch (kind) {
        case TPictureKind::gif: return "gif";
        case TPictureKind::jpeg: return "jpeg";
        case TPictureKind::png: return "png";
        case TPictureKind::bmp: return "bmp";
        default: return nullptr;
    }
}

// A reader over the bytes (not copied) whose declared size is within the caps.
bool open_reader(QBuffer& buf, QImageReader& reader, const uint8_t* p, size_t n, TPictureKind kind,
                 const QByteArray& raw) {
    const char* fmt = format_name(kind);
    // Refuses kinds without a format name and slices longer than INT32_MAX bytes.
    if (!fmt || n > size_t(INT32_MAX)) return false;
    buf.setData(raw);
    if (!buf.open(QIODevice::ReadOnly)) return false;
    reader.setDevice(&buf);
    reader.setFormat(fmt);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    // The limit is in megabytes, taken as the pixel cap times 4 bytes: the default 64 Mi pixels
    // gives 256, and it never drops below 1.
    reader.setAllocationLimit(int(std::max<int64_t>(1, bitmap_pixel_cap() * 4 / (1024 * 1024))));
    const QSize s = reader.size();
    return s.isValid() && dims_ok(s.width(), s.height());
}

}  // namespace

TPictureKind picture_kind(const uint8_t* p, size_t n) {
    if (!p || n == 0) return TPictureKind::none;
    switch (p[0]) {
        case 'G':
        case 'g': return TPictureKind::gif;
        case 0xFF: return TPictureKind::jpeg;
        case 0x89: return TPictureKind::png;
        case 'B': return TPictureKind::bmp;
        default: return TPictureKind::none;
    }
}

size_t picture_extent(const uint8_t* p, size_t n, TPictureKind kind) {
    if (!p) return 0;
    switch (kind) {
        case TPictureKind::gif: return gif_extent(p, n);
        case TPictureKind::jpeg: return jpeg_extent(p, n);
        case TPictureKind::png: return png_extent(p, n);
        case TPictureKind::bmp: return bmp_extent(p, n);
        default: return 0;
    }
}

std::optional<TPictureSlice> next_picture(const TBytes& stream, size_t& pos) {
    if (pos >= stream.size()) return std::nullopt;
    const uint8_t* p = stream.data() + pos;
    const size_t n = stream.size() - pos;
    TPictureSlice s;
    s.kind = picture_kind(p, n);
    s.length = picture_extent(p, n, s.kind);
    if (s.length == 0) return std::nullopt;
    s.offset = pos;
    pos += s.length;
    return s;
}

QImage decode_picture(const uint8_t* p, size_t n, TPictureKind kind) {
    if (!p || n == 0) return {};
    // fromRawData wraps the caller's bytes, which must stay alive while buf and reader use them.
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(p), qsizetype(n));
    QBuffer buf;
    QImageReader reader;
    if (!open_reader(buf, reader, p, n, kind, raw)) return {};
    QImage img = reader.read();
    if (img.isNull() || !dims_ok(img.width(), img.height())) return {};
    return img;
}

QImage read_one_picture(const TBytes& stream, size_t& pos) {
    // Works on a copy of pos, so the caller's pos moves only when the slice also decodes.
    size_t at = pos;
    auto slice = next_picture(stream, at);
    if (!slice) return {};
    QImage img = decode_picture(stream.data() + slice->offset, slice->length, slice->kind);
    if (!img.isNull()) pos = at;
    return img;
}

std::vector<QImage> read_all_pictures(const TBytes& stream) {
    std::vector<QImage> out;
    size_t pos = 0;
    while (pos < stream.size()) {
        QImage img = read_one_picture(stream, pos);
        // A damaged picture stops the walk, and no picture after it is read, even an intact one.
        if (img.isNull()) break;
        out.push_back(std::move(img));
    }
    return out;
}

std::optional<TGifFrames> read_gif_frames(const uint8_t* p, size_t n) {
    // The structural walk runs first, so a truncated or damaged GIF is refused before Qt reads it.
    if (!p || gif_extent(p, n) == 0) {
        log_write("gif is invalid!");
        return std::nullopt;
    }
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(p), qsizetype(n));
    QBuffer buf;
    QImageReader reader;
    if (!open_reader(buf, reader, p, n, TPictureKind::gif, raw)) {
        log_write("gif is invalid!");
        return std::nullopt;
    }
    TGifFrames out;
    const QSize size = reader.size();
    out.width = size.width();
    out.height = size.height();
    out.loop_count = reader.loopCount();
    const int64_t frame_pixels = int64_t(out.width) * out.height;
    int64_t total = 0;
    // The budget counts the full GIF size for each frame: 1000 x 1000 frames under the default cap
    // of 67,108,864 pixels stop after 67.
    while (int(out.frames.size()) < kMaxGifFrames && total + frame_pixels <= bitmap_pixel_cap()) {
        QImage img;
        if (!reader.read(&img)) break;
        TGifFrame f;
        // Qt reports milliseconds, so dividing by 10 gives hundredths: 105 ms becomes 10, and a
        // negative delay becomes 0.
        f.delay = std::max(0, reader.nextImageDelay()) / 10;
        // A frame of another size is placed at its own size in the top left of a black bitmap of
        // the GIF's size.
        f.image = img.size() == size ? picture_to_bitmap(img) : fit_picture(img, out.width, out.height, crop_crop);
        if (f.image.isNull()) break;
        out.frames.push_back(std::move(f));
        total += frame_pixels;
    }
    if (out.frames.empty()) {
        log_write("gif is invalid!");
        return std::nullopt;
    }
    return out;
}

QSize picture_file_size(const QString& path) {
    QImageReader reader(path);
    const QSize s = reader.size();
    if (!s.isValid() || s.width() <= 0 || s.height() <= 0) return QSize(0, 0);
    return s;
}

}  // namespace sd
