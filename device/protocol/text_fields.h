#pragma once
// Small readers of the texts in replies and fields: fixed-position numbers in
// date and time texts, comma-separated parts.

#include <cstdint>
#include <string>
#include <vector>

namespace sd {

// Decimal number in the characters [pos, pos + len) of a text (as far as the
// text reaches); def when that part is empty or not all digits.
inline int64_t num_at(const std::string& t, size_t pos, size_t len, int64_t def) {
    if (pos >= t.size()) return def;
    const std::string part = t.substr(pos, len);
    if (part.empty()) return def;
    int64_t v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return def;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The comma-separated parts of a text (an empty text is one empty part).
inline std::vector<std::string> split_commas(const std::string& s) {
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

}  // namespace sd
