#pragma once
// Pieces shared by the binary protocol's command and program encoders.
// Internal to device/protocol.

#include "device/protocol/text_fields.h"
#include "base/bytes.h"
#include "base/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sd::bin {

// A byte writer that refuses a value that does not fit its field instead of
// writing its low bytes: the first refusal clears ok (and is logged), the
// field is written as zeros so offsets stay right, and the caller drops the
// result.
class TOut {
public:
    TStream s;
    bool ok = true;

    void put(int width, int64_t v, const char* what);
    void byte(int64_t v, const char* what) { put(1, v, what); }
    void word(int64_t v, const char* what) { put(2, v, what); }
    void bytes(const TBytes& b) { s.write(b); }
    void text(const std::string& t) { s.write(t); }
    size_t size() const { return s.size(); }
    TBytes& data() { return s.data; }
};

// Decimal number in characters [pos, pos + len) of a text; def when that part
// is missing, empty or not all digits.
using sd::num_at;

// Text in the device code page, kept with its character boundaries so it can
// be cut without splitting a double-byte character.
struct TCpText {
    TBytes bytes;
    std::vector<size_t> ends;  // offset after each character (or field code)

    // Appends UTF-8 text character by character.
    void add_utf8(std::string_view utf8);
    // Appends bytes that must stay together (a field code).
    void add_unit(const TBytes& b);
    // The bytes up to the last character boundary at or below max.
    TBytes cut(size_t max) const;
};

// Size code of a font size (0 -> 0, 24 -> 3, 32 -> 4, 48 -> 6, 64 -> 8, else 2).
uint8_t size_code(int64_t size);
// Colour code of a colour value: bit 0 red, 1 green, 2 blue (channel >= 128);
// 0 becomes 1.
uint8_t colour_code(int64_t color);

// Unstuffing one byte at a time; the reference the vector path is checked
// against, and the path for machines without SSSE3.
bool unstuff_plain(const uint8_t* p, size_t n, TBytes& out);

}  // namespace sd::bin
