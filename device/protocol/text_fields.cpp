/*
 * Small stateless readers for device replies and command fields: decimal digits at fixed
 * positions, comma splitting, conversion of code-page text to UTF-8, whole-field integers,
 * lower-case hex and zero-padded numbers.
 */
#include "device/protocol/text_fields.h"

#include "base/codepage.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace sd {

int64_t num_at(const std::string& t, size_t pos, size_t len, int64_t def) {
    if (pos >= t.size()) return def;
    const std::string part = t.substr(pos, len);
    if (part.empty()) return def;
    int64_t v = 0;
    for (char c : part) {
        // Any non-digit, a sign or a blank included, makes the whole part def: num_at("ab12", 2,
        // 2, 0) gives 12, num_at("ab12", 0, 2, 0) gives 0.
        if (c < '0' || c > '9') return def;
        v = v * 10 + (c - '0');
    }
    return v;
}

// A trailing comma gives a trailing empty part: "a,b," yields "a", "b" and "".
std::vector<std::string> split_commas(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        if (comma == std::string::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
}

std::string reply_text(const uint8_t* p, size_t n) {
    return from_codepage_utf8(std::string_view(reinterpret_cast<const char*>(p), n));
}

std::string reply_text(const TBytes& b, size_t from, size_t n) {
    if (from >= b.size()) return {};
    return reply_text(b.data() + from, std::min(n, b.size() - from));
}

int64_t field_int(const std::string& s, int64_t def) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    if (b == e) return def;
    const char* first = s.data() + b;
    if (*first == '+') ++first;
    int32_t v = 0;
    // Parsing into int32_t makes out-of-range values fail and return def, and so do characters
    // left before the trailing blanks.
    const auto r = std::from_chars(first, s.data() + e, v);
    if (r.ec != std::errc() || r.ptr != s.data() + e) return def;
    return v;
}

std::string hex_lower(const TBytes& b, size_t from, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Stops at the end of b even when n reaches further.
    for (size_t i = from; i < from + n && i < b.size(); ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

std::string two_digits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace sd
