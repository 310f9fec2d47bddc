#pragma once
// Reading fixed-position number fields out of date and time texts.

#include <cstdint>
#include <string>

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

}  // namespace sd
