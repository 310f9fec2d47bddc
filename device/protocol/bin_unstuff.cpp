// Removing the byte stuffing of a binary-protocol frame. Stuffing bytes are
// dense in real traffic (a third of a picture frame), so the common path
// works on 16 bytes at a time: find the stuffing bytes, take 0x60 off each
// partner, and squeeze the stuffing bytes out with a byte shuffle.

#include "device/protocol/bin.h"
#include "device/protocol/bin_internal.h"

#include <array>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SD_UNSTUFF_SSSE3 1
#endif

namespace sd {

namespace bin {

namespace {

// Unstuffs body bytes from i to the end byte one at a time and closes the
// frame; w points into out, partner tells whether p[i - 1] was a stuffing
// byte. No branches on the data: a mispredicted branch per byte costs more
// than the copy.
bool finish_bytes(const uint8_t* p, size_t i, size_t n, uint8_t* w, bool partner, TBytes& out) {
    for (; i + 1 < n; ++i) {
        const uint8_t b = p[i];
        const bool esc = (b == kBinEscape) & !partner;
        *w = partner ? uint8_t(b - 0x60) : b;
        w += !esc;
        partner = esc;
    }
    // A stuffing byte right before the end byte has lost its partner.
    if (partner) {
        out.clear();
        return false;
    }
    *w++ = p[n - 1];
    out.resize(size_t(w - out.data()));
    return true;
}

}  // namespace

bool unstuff_plain(const uint8_t* p, size_t n, TBytes& out) {
    out.clear();
    if (n < 3) {
        out.assign(p, p + n);
        return true;
    }
    out.resize(n);
    uint8_t* w = out.data();
    *w++ = p[0];
    return finish_bytes(p, 1, n, w, false, out);
}

}  // namespace bin

#ifdef SD_UNSTUFF_SSSE3
namespace {

// For each 8-bit keep mask: the positions of the kept bytes, packed to the
// front; unused lanes select nothing (0x80 gives zero).
struct TPackTable {
    alignas(16) std::array<std::array<uint8_t, 16>, 256> shuffle{};
    TPackTable() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int i = 0; i < 8; ++i)
                if (m & (1 << i)) shuffle[size_t(m)][size_t(k++)] = uint8_t(i);
            for (; k < 16; ++k) shuffle[size_t(m)][size_t(k)] = 0x80;
        }
    }
};
const TPackTable g_pack;

// Unstuffs body bytes [i, limit) sixteen at a time while no stuffing byte
// follows another (which valid frames never have: a partner is A5, AA or AE
// less 0x60). Returns where it stopped; w and partner carry over to the
// byte-at-a-time loop.
__attribute__((target("ssse3,popcnt"))) size_t unstuff_blocks(const uint8_t* p, size_t i, size_t limit, uint8_t*& w,
                                                       bool& partner) {
    const __m128i esc = _mm_set1_epi8(char(kBinEscape));
    const __m128i sixty = _mm_set1_epi8(0x60);
    const __m128i eight = _mm_set1_epi8(8);
    // Lane 15 of prev_eq is the stuffing flag of the byte before the block.
    __m128i prev_eq = partner ? _mm_set1_epi8(char(0xFF)) : _mm_setzero_si128();
    unsigned carry = partner ? 1u : 0u;
    for (; i + 16 <= limit; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i eq = _mm_cmpeq_epi8(v, esc);
        const unsigned m = unsigned(_mm_movemask_epi8(eq));
        const unsigned partners = ((m << 1) | carry) & 0xFFFFu;
        if (m & partners) break;  // a stuffing byte as a partner: leave it to the plain loop
        const __m128i is_partner = _mm_alignr_epi8(eq, prev_eq, 15);
        const __m128i fixed = _mm_sub_epi8(v, _mm_and_si128(is_partner, sixty));
        const unsigned keep = ~m & 0xFFFFu;
        const unsigned lo = keep & 0xFFu, hi = keep >> 8;
        const __m128i s_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(g_pack.shuffle[lo].data()));
        const __m128i s_hi = _mm_add_epi8(
            _mm_load_si128(reinterpret_cast<const __m128i*>(g_pack.shuffle[hi].data())), eight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(fixed, s_lo));
        w += std::popcount(lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(fixed, s_hi));
        w += std::popcount(hi);
        prev_eq = eq;
        carry = m >> 15;
    }
    partner = carry != 0;
    return i;
}

bool has_simd() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    }();
    return yes;
}

}  // namespace
#endif

bool TData_deal_led_bin_ex::unstuff(const uint8_t* p, size_t n, TBytes& out) {
#ifdef SD_UNSTUFF_SSSE3
    if (n >= 34 && has_simd()) {
        // The blocks write 16 bytes at a time: room for the last one.
        out.resize(n + 16);
        uint8_t* w = out.data();
        *w++ = p[0];
        bool partner = false;
        const size_t i = unstuff_blocks(p, 1, n - 1, w, partner);
        return bin::finish_bytes(p, i, n, w, partner, out);
    }
#endif
    return bin::unstuff_plain(p, n, out);
}

}  // namespace sd
