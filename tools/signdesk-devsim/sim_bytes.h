#pragma once
// Byte strings and the 16-bit sum both device protocols use. The simulator
// keeps its own few helpers so that it shares no code with the encoders and
// decoders it is used to test.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devsim {

using TBytes = std::vector<uint8_t>;

inline uint16_t sum16(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return uint16_t(s);
}

// Little-endian value of `width` bytes at p (the caller has checked the bounds).
inline uint32_t get_le(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline void put_le(TBytes& out, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace devsim
