#pragma once
// Small readers of the texts and numbers in device replies and command
// fields, shared by both protocols' encoders and decoders.

#include "base/bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sd {

// Decimal number in the characters [pos, pos + len) of a text (as far as the
// text reaches); def when that part is empty or not all digits.
int64_t num_at(const std::string& t, size_t pos, size_t len, int64_t def);

// The comma-separated parts of a text (an empty text is one empty part).
std::vector<std::string> split_commas(const std::string& s);

// Device text (legacy code page) as UTF-8: n bytes at p, or the bytes of b
// from `from` (at most n of them).
std::string reply_text(const uint8_t* p, size_t n);
std::string reply_text(const TBytes& b, size_t from = 0, size_t n = SIZE_MAX);

// A whole field as a 32-bit integer (blanks around it and a leading '+'
// allowed), else def.
int64_t field_int(const std::string& s, int64_t def);

// n bytes of b from `from` as lower-case hex digits (resource ids).
std::string hex_lower(const TBytes& b, size_t from, size_t n);

// A number of at least two digits ("07", "23").
std::string two_digits(int v);

inline uint32_t le16(const TBytes& b, size_t at) { return uint32_t(get_uint(b, at, 2)); }
inline uint32_t le32(const TBytes& b, size_t at) { return uint32_t(get_uint(b, at, 4)); }

}  // namespace sd
