/*
 * Writes and reads the page streams that items carry, and inspects GIF streams. encode_bmp_pages
 * appends one complete 24-bit bottom-up BMP file for each non-null page. decode_bmp_pages walks
 * the stream with next_picture, decodes each file to a bitmap and keeps a running pixel total
 * against bitmap_pixel_cap(). gif_info walks the GIF block structure only to count image
 * descriptors and collect graphic-control delays, and never decodes pixels.
 */
#include "program/raster/bmp_pages.h"

#include "program/raster/image_stream.h"
#include "program/raster/raster_bitmap.h"

#include <cstring>

namespace sd {

namespace {

void put16(TBytes& b, size_t at, uint32_t v) { put_uint(b, at, 2, v); }
void put32(TBytes& b, size_t at, uint32_t v) { put_uint(b, at, 4, v); }

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;

void append_bmp(TBytes& out, const QImage& page) {
    // Converted so that every scanline holds three bytes per pixel in red, green, blue order,
    // which is the layout the copy loop reads.
    QImage img = page.format() == QImage::Format_RGB888 ? page : page.convertToFormat(QImage::Format_RGB888);
    const int w = img.width();
    const int h = img.height();
    // Each BMP row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, stored as 16.
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    const size_t body = stride * size_t(h);
    const size_t start = out.size();
    const size_t total = kFileHeader + kInfoHeader + body;
    // Zero-filled, so the row padding and the header fields that are never written (compression,
    // colour counts) are 0.
    out.resize(start + total, 0);
    uint8_t* p = out.data() + start;
    p[0] = 'B';
    p[1] = 'M';
    // The header is built in its own zeroed buffer and copied from offset 2, after the "BM" magic;
    // it holds the file size, the pixel offset of 54, the info size, width, a positive height
    // (bottom-up rows), 1 plane and 24 bits.
    TBytes head(kFileHeader + kInfoHeader, 0);
    put32(head, 2, uint32_t(total));
    put32(head, 10, uint32_t(kFileHeader + kInfoHeader));
    put32(head, 14, uint32_t(kInfoHeader));
    put32(head, 18, uint32_t(w));
    put32(head, 22, uint32_t(h));
    put16(head, 26, 1);
    put16(head, 28, 24);
    put32(head, 34, uint32_t(body));
    put32(head, 38, 2835);  // 72 dpi
    put32(head, 42, 2835);
    std::memcpy(p + 2, head.data() + 2, head.size() - 2);
    uint8_t* rows = p + kFileHeader + kInfoHeader;
    for (int y = 0; y < h; ++y) {
        // Bottom-up storage: the first stored row is the last row of the image.
        const uchar* src = img.constScanLine(h - 1 - y);
        uint8_t* dst = rows + size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            // BMP pixels are stored as blue, green, red, so the first and third bytes are swapped.
            dst[3 * x + 0] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x + 0];
        }
    }
}

void set_err(std::string* err, const std::string& text) {
    if (err) *err = text;
}

}  // namespace

TBytes encode_bmp_pages(const std::vector<QImage>& pages) {
    TBytes out;
    for (const QImage& page : pages) {
        // Null pages are skipped, so the stream can hold fewer pages than the vector passed in.
        if (page.isNull()) continue;
        append_bmp(out, page);
    }
    return out;
}

std::optional<std::vector<QImage>> decode_bmp_pages(const TBytes& stream, std::string* err) {
    std::vector<QImage> pages;
    int64_t pixels = 0;
    size_t pos = 0;
    while (pos < stream.size()) {
        // One-based page number, used only in the error texts.
        const std::string page = "page " + std::to_string(pages.size() + 1);
        const size_t at = pos;
        const auto slice = next_picture(stream, pos);
        if (!slice) {
            // picture_kind on the remaining bytes tells a recognised but broken file apart from
            // bytes that are not a picture at all.
            const bool known = picture_kind(stream.data() + at, stream.size() - at) != TPictureKind::none;
            set_err(err, page + (known ? " is damaged, cut short or too large" : " is not a picture"));
            return std::nullopt;
        }
        QImage img = picture_to_bitmap(decode_picture(stream.data() + slice->offset, slice->length, slice->kind));
        if (img.isNull()) {
            set_err(err, page + " cannot be decoded");
            return std::nullopt;
        }
        // Compressed pages are small in the stream and large in memory.
        pixels += int64_t(img.width()) * img.height();
        // The total is cumulative over the whole stream, so many small pages can exceed the limit
        // together.
        if (pixels > bitmap_pixel_cap()) {
            set_err(err, page + " is beyond the pixel limit of one item");
            return std::nullopt;
        }
        pages.push_back(std::move(img));
    }
    return pages;
}

TGifInfo gif_info(const TBytes& g) {
    TGifInfo info;
    const size_t n = g.size();
    // Fewer than 13 bytes (the 6-byte signature plus the 7-byte logical screen descriptor) or a
    // missing "GIF8" signature gives an info with zero frames.
    if (n < 13 || std::memcmp(g.data(), "GIF8", 4) != 0) return info;
    info.width = int(get_uint(g, 6, 2));
    info.height = int(get_uint(g, 8, 2));
    size_t pos = 13;
    const uint8_t flags = g[10];
    // When the global colour table flag (bit 7) is set, the table holds 3 * 2^(N+1) bytes for size
    // field N; for example, N = 7 gives 768 bytes.
    if (flags & 0x80) pos += 3u * (2u << (flags & 7));
    // Skips a chain of data sub-blocks; false when the stream ends first.
    auto skip_blocks = [&](size_t& at) {
        while (at < n) {
            const uint8_t len = g[at++];
            // A zero-length sub-block ends the chain; a length that runs past the end makes the
            // next check of the loop fail.
            if (len == 0) return true;
            at += len;
        }
        return false;
    };
    int pending_delay = -1;
    while (pos < n) {
        const uint8_t tag = g[pos++];
        // 0x3B is the GIF trailer and ends the walk.
        if (tag == 0x3B) break;
        if (tag == 0x21) {
            if (pos >= n) break;
            const uint8_t label = g[pos++];
            // A graphic control extension whose block size byte is at least 4 carries the delay at
            // offset 2 of its block. The delay is held for the next image, and a frame without one
            // adds nothing, so delays can be shorter than frames.
            if (label == 0xF9 && pos + 5 <= n && g[pos] >= 4) pending_delay = int(get_uint(g, pos + 2, 2));
            if (!skip_blocks(pos)) break;
        } else if (tag == 0x2C) {
            // An image descriptor is 9 bytes after its 0x2C separator, and the packed flags are
            // its last byte; a local colour table follows by the same size rule.
            if (pos + 9 > n) break;
            const uint8_t iflags = g[pos + 8];
            pos += 9;
            if (iflags & 0x80) pos += 3u * (2u << (iflags & 7));
            if (pos >= n) break;
            ++pos;  // LZW minimum code size
            if (!skip_blocks(pos)) break;
            ++info.frames;
            if (pending_delay >= 0) info.delays.push_back(pending_delay);
            pending_delay = -1;
        } else {
            // Any other byte stops the walk, and the frames counted so far are returned.
            break;
        }
    }
    return info;
}

}  // namespace sd
