/*
 * Implements byte strings, a TStream whose writes append to data and whose reads consume from pos,
 * fixed-width integer packing in either byte order, and walkers over buffers of length-prefixed
 * blocks. Readers check the remaining length before touching memory, so short input gives 0, an
 * empty block or false. next_block is the cursor nth_block walks with: it moves pos past each
 * complete block and parks it at the end on an incomplete one.
 */
#include "base/bytes.h"

#include <cstring>

namespace sd {

TBytes to_bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }
std::string to_string(const TBytes& b) { return std::string(b.begin(), b.end()); }

void TStream::write(const void* p, size_t n) {
    if (n == 0) return;
    const auto* c = static_cast<const uint8_t*>(p);
    data.insert(data.end(), c, c + n);
}

// Fails without moving pos, so a short record leaves the stream where it was.
bool TStream::read(void* out, size_t n) {
    if (remaining() < n) return false;
    if (n) std::memcpy(out, data.data() + pos, n);
    pos += n;
    return true;
}

// Byte i of value lands at offset+i, or at offset+width-1-i when big-endian: width 2 and value
// 0x1234 give 34 12 or 12 34. Widths above 8 are cut to 8.
void put_uint(TBytes& buf, size_t offset, int width, uint64_t value, bool big_endian) {
    if (width <= 0) return;
    if (width > 8) width = 8;
    if (buf.size() < offset + size_t(width)) buf.resize(offset + width);
    for (int i = 0; i < width; ++i) {
        const uint8_t b = uint8_t(value >> (8 * i));
        buf[offset + (big_endian ? width - 1 - i : i)] = b;
    }
}

uint64_t get_uint(const uint8_t* p, size_t len, size_t offset, int width, bool big_endian) {
    // offset is compared with len before len - offset is taken, so the subtraction cannot wrap.
    if (width <= 0 || width > 8 || offset > len || len - offset < size_t(width)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        const uint64_t b = p[offset + (big_endian ? width - 1 - i : i)];
        v |= b << (8 * i);
    }
    return v;
}

uint64_t get_uint(const TBytes& buf, size_t offset, int width, bool big_endian) {
    return get_uint(buf.data(), buf.size(), offset, width, big_endian);
}

void write_byte(TStream& s, uint8_t v) { s.data.push_back(v); }

void write_uint(TStream& s, int width, uint64_t v) {
    // Always little-endian.
    for (int i = 0; i < width && i < 8; ++i) s.data.push_back(uint8_t(v >> (8 * i)));
}

bool read_uint(TStream& s, int width, uint64_t& out, bool big_endian) {
    out = 0;
    if (width <= 0 || width > 8 || s.remaining() < size_t(width)) return false;
    out = get_uint(s.data, s.pos, width, big_endian);
    s.pos += width;
    return true;
}

TBytes stream_bytes(const TStream& s, bool from_start) {
    if (from_start) return s.data;
    if (s.pos >= s.data.size()) return {};
    return TBytes(s.data.begin() + s.pos, s.data.end());
}

bool write_len_bytes(TStream& s, const TBytes& b) {
    // The 2-byte prefix holds at most 65535, so a longer block is refused before anything is
    // written.
    if (b.size() > 0xFFFF) return false;
    write_uint(s, 2, b.size());
    s.write(b);
    return true;
}

void append_bytes(const TBytes& b, TBytes& target) {
    if (target.empty()) {
        target = b;
        return;
    }
    target.insert(target.end(), b.begin(), b.end());
}

void drop_head(TBytes& b, size_t n) {
    if (n >= b.size()) {
        b.clear();
        return;
    }
    b.erase(b.begin(), b.begin() + n);
}

// Example with width 2: src 03 00 61 62 63 64 returns 61 62 63 and leaves 64 in src. A length
// larger than what follows clears src.
TBytes take_block(TBytes& src, int width, bool keep) {
    if (width <= 0 || src.size() < size_t(width)) {
        src.clear();
        return {};
    }
    const size_t n = get_uint(src, 0, width);
    if (src.size() - width < n) {
        src.clear();
        return {};
    }
    TBytes block(src.begin() + width, src.begin() + width + n);
    if (!keep) drop_head(src, width + n);
    return block;
}

size_t count_blocks(const TBytes& b, int width) {
    size_t pos = 0, count = 0;
    // The first truncated block ends the count.
    while (width > 0 && b.size() - pos >= size_t(width)) {
        const size_t n = get_uint(b, pos, width);
        if (b.size() - pos - width < n) break;
        pos += width + n;
        ++count;
    }
    return count;
}

TBytes nth_block(const TBytes& b, size_t n, int width) {
    size_t pos = 0;
    // A zero-length block still advances pos by width, and an incomplete one parks pos at the end,
    // so the loop always stops.
    for (size_t i = 0;; ++i) {
        if (pos >= b.size()) return {};
        TBytes block = next_block(b, pos, width);
        if (i == n) return block;
        if (block.empty() && pos >= b.size()) return {};
    }
}

TBytes next_block(const TBytes& b, size_t& pos, int width) {
    if (width <= 0 || pos > b.size() || b.size() - pos < size_t(width)) {
        pos = b.size();
        return {};
    }
    const size_t n = get_uint(b, pos, width);
    if (b.size() - pos - width < n) {
        pos = b.size();
        return {};
    }
    TBytes block(b.begin() + pos + width, b.begin() + pos + width + n);
    pos += width + n;
    return block;
}

std::string hex_text(const uint8_t* p, size_t n, std::string_view separator) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(n * (2 + separator.size()));
    for (size_t i = 0; i < n; ++i) {
        if (i) out += separator;
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string hex_text(const TBytes& b, std::string_view separator) {
    return hex_text(b.data(), b.size(), separator);
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits pair in order and other characters only separate runs: "0a:1B" gives 0A 1B, "A B" fails
// at the blank, and "0A1" fails with a half byte left over.
bool parse_hex(std::string_view text, TBytes& out) {
    out.clear();
    int hi = -1;
    for (char c : text) {
        const int d = hex_digit(c);
        if (d < 0) {
            if (hi >= 0) return false;  // odd digit count in a run
            continue;
        }
        if (hi < 0) {
            hi = d;
        } else {
            out.push_back(uint8_t(hi * 16 + d));
            hi = -1;
        }
    }
    return hi < 0;
}

// Blanks, tabs and commas split tokens of one or two hex digits: "AA,B 0c" gives AA 0B 0C, while
// "ABC" or a non-hex character inside a token fails.
bool parse_hex_tokens(std::string_view text, TBytes& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
        if (i >= text.size()) break;
        size_t j = i;
        int v = 0;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != ',') {
            const int d = hex_digit(text[j]);
            if (d < 0 || j - i >= 2) return false;
            v = v * 16 + d;
            ++j;
        }
        out.push_back(uint8_t(v));
        i = j;
    }
    return true;
}

// Wrapping the 32-bit sum keeps its low 16 bits right, since 2^32 is a multiple of 65536.
uint16_t sum16(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return uint16_t(s);
}

}  // namespace sd
