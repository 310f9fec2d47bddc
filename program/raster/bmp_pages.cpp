#include "program/raster/bmp_pages.h"

#include <cstring>

namespace sd {

namespace {

void put16(TBytes& b, size_t at, uint32_t v) { put_uint(b, at, 2, v); }
void put32(TBytes& b, size_t at, uint32_t v) { put_uint(b, at, 4, v); }

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;

void append_bmp(TBytes& out, const QImage& page) {
    QImage img = page.format() == QImage::Format_RGB888 ? page : page.convertToFormat(QImage::Format_RGB888);
    const int w = img.width();
    const int h = img.height();
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    const size_t body = stride * size_t(h);
    const size_t start = out.size();
    const size_t total = kFileHeader + kInfoHeader + body;
    out.resize(start + total, 0);
    uint8_t* p = out.data() + start;
    p[0] = 'B';
    p[1] = 'M';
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
        const uchar* src = img.constScanLine(h - 1 - y);
        uint8_t* dst = rows + size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            dst[3 * x + 0] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x + 0];
        }
    }
}

void set_err(std::string* err, const std::string& text) {
    if (err) *err = text;
}

// Checks that the file at p (n bytes) declares a picture its bytes can hold.
bool plausible_bmp(const uint8_t* p, size_t n, std::string* err) {
    if (n < kFileHeader + 12) {
        set_err(err, "bitmap header is truncated");
        return false;
    }
    const uint32_t off_bits = uint32_t(get_uint(p, n, 10, 4));
    const uint32_t info = uint32_t(get_uint(p, n, 14, 4));
    int64_t w = 0, h = 0;
    uint32_t bpp = 0, compression = 0;
    if (info == 12) {
        w = int64_t(get_uint(p, n, 18, 2));
        h = int64_t(get_uint(p, n, 20, 2));
        bpp = uint32_t(get_uint(p, n, 24, 2));
    } else if (info >= 40 && kFileHeader + info <= n) {
        w = int32_t(get_uint(p, n, 18, 4));
        h = int32_t(get_uint(p, n, 22, 4));
        bpp = uint32_t(get_uint(p, n, 28, 2));
        compression = uint32_t(get_uint(p, n, 30, 4));
    } else {
        set_err(err, "bitmap header is not supported");
        return false;
    }
    if (h < 0) h = -h;
    if (w <= 0 || h <= 0 || w > kMaxPageSide || h > kMaxPageSide) {
        set_err(err, "bitmap size is out of range");
        return false;
    }
    if (off_bits > n) {
        set_err(err, "bitmap data offset is out of range");
        return false;
    }
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    if (compression == 0 || compression == 3) {
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
            set_err(err, "bitmap depth is not supported");
            return false;
        }
        const uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
        if (uint64_t(off_bits) + stride * uint64_t(h) > n) {
            set_err(err, "bitmap data is truncated");
            return false;
        }
    } else if (compression == 1 || compression == 2) {
        // A run-length pair expands to at most 255 pixels.
        if (pixels > uint64_t(n) * 128) {
            set_err(err, "bitmap size does not match its data");
            return false;
        }
    } else {
        set_err(err, "bitmap compression is not supported");
        return false;
    }
    return true;
}

}  // namespace

TBytes encode_bmp_pages(const std::vector<QImage>& pages) {
    TBytes out;
    for (const QImage& page : pages) {
        if (page.isNull()) continue;
        append_bmp(out, page);
    }
    return out;
}

std::optional<std::vector<QImage>> decode_bmp_pages(const TBytes& stream, std::string* err) {
    std::vector<QImage> pages;
    size_t pos = 0;
    while (pos < stream.size()) {
        const size_t left = stream.size() - pos;
        const uint8_t* p = stream.data() + pos;
        if (left < 2 || p[0] != 'B' || p[1] != 'M') {
            set_err(err, "page " + std::to_string(pages.size() + 1) + " is not a bitmap");
            return std::nullopt;
        }
        size_t size = size_t(get_uint(p, left, 2, 4));
        // Some writers leave the file size 0; that only works for the last file.
        if (size == 0) size = left;
        if (size < kFileHeader + 12 || size > left) {
            set_err(err, "page " + std::to_string(pages.size() + 1) + " has a wrong length");
            return std::nullopt;
        }
        std::string why;
        if (!plausible_bmp(p, size, &why)) {
            set_err(err, "page " + std::to_string(pages.size() + 1) + ": " + why);
            return std::nullopt;
        }
        QImage img = QImage::fromData(p, int(size), "BMP");
        if (img.isNull()) {
            set_err(err, "page " + std::to_string(pages.size() + 1) + " cannot be decoded");
            return std::nullopt;
        }
        if (img.format() != QImage::Format_RGB888) img = img.convertToFormat(QImage::Format_RGB888);
        pages.push_back(std::move(img));
        pos += size;
    }
    return pages;
}

TGifInfo gif_info(const TBytes& g) {
    TGifInfo info;
    const size_t n = g.size();
    if (n < 13 || std::memcmp(g.data(), "GIF8", 4) != 0) return info;
    info.width = int(get_uint(g, 6, 2));
    info.height = int(get_uint(g, 8, 2));
    size_t pos = 13;
    const uint8_t flags = g[10];
    if (flags & 0x80) pos += 3u * (2u << (flags & 7));
    // Skips a chain of data sub-blocks; false when the stream ends first.
    auto skip_blocks = [&](size_t& at) {
        while (at < n) {
            const uint8_t len = g[at++];
            if (len == 0) return true;
            at += len;
        }
        return false;
    };
    int pending_delay = -1;
    while (pos < n) {
        const uint8_t tag = g[pos++];
        if (tag == 0x3B) break;
        if (tag == 0x21) {
            if (pos >= n) break;
            const uint8_t label = g[pos++];
            if (label == 0xF9 && pos + 5 <= n && g[pos] >= 4) pending_delay = int(get_uint(g, pos + 2, 2));
            if (!skip_blocks(pos)) break;
        } else if (tag == 0x2C) {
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
            break;
        }
    }
    return info;
}

}  // namespace sd
