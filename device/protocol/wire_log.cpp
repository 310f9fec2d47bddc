#include "device/protocol/wire_log.h"

#include "device/protocol/bin.h"
#include "device/protocol/tlv_len.h"

#include <vector>

namespace sd {

namespace {

// TLV elements that carry passwords or server settings: mobile network
// (apn, user, password), server, Wi-Fi.
bool tlv_secret(uint8_t tag) { return tag == 2 || tag == 3 || tag == 32; }
// Binary command and reply codes of the same: mobile network, Wi-Fi.
bool bin_secret(uint8_t code) { return code == 'M' || code == '['; }

void mark(std::vector<bool>& hide, size_t from, size_t to) {
    for (size_t i = from; i < to && i < hide.size(); ++i) hide[i] = true;
}

// Every candidate frame start is examined, even inside another frame: a
// wrong guess hides more, never less.
void hide_tlv(const uint8_t* p, size_t n, std::vector<bool>& hide) {
    constexpr size_t kHead = 10;
    for (size_t s = 0; s + kHead < n; ++s) {
        if (p[s] != 0xAA || p[s + 1] != 0x55 || p[s + 9] == 1) continue;  // type 1: login text, no elements
        const size_t declared = size_t(p[s + 4]) | size_t(p[s + 5]) << 8;
        const size_t end = std::min(n, s + 6 + declared);
        size_t at = s + kHead;
        while (at < end) {
            const uint8_t tag = p[at++];
            size_t len = 0;
            const bool whole = read_tlv_len(p, end, at, len);
            if (!whole || len > end - at) {
                // Cut off (or not an element): hide the rest behind a secret tag.
                if (tlv_secret(tag)) mark(hide, at, end);
                break;
            }
            if (tlv_secret(tag)) mark(hide, at, at + len);
            at += len;
        }
    }
}

// Binary frames are stuffed: positions are counted on the unstuffed bytes,
// where the command or reply code sits at 14, and everything after a secret
// code up to the end byte is hidden.
void hide_bin(const uint8_t* p, size_t n, std::vector<bool>& hide) {
    constexpr size_t kCodeAt = 14;
    auto inside = [&](size_t i) { return i < n && p[i] != kBinEnd && p[i] != kBinStart; };
    for (size_t s = 0; s < n; ++s) {
        if (p[s] != kBinStart) continue;
        size_t k = 1;  // unstuffed offset of the byte at i
        for (size_t i = s + 1; inside(i); ++i, ++k) {
            uint8_t v = p[i];
            if (v == kBinEscape && inside(i + 1)) v = uint8_t(p[++i] - 0x60);
            if (k < kCodeAt) continue;
            if (bin_secret(v)) {
                size_t e = i + 1;
                while (inside(e)) ++e;
                mark(hide, i + 1, e);
            }
            break;
        }
    }
}

}  // namespace

std::string wire_hex(TWire wire, const uint8_t* p, size_t n) {
    std::vector<bool> hide(n, false);
    if (wire == TWire::tlv)
        hide_tlv(p, n, hide);
    else
        hide_bin(p, n, hide);
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        if (hide[i]) {
            out += "**";
        } else {
            out += digits[p[i] >> 4];
            out += digits[p[i] & 15];
        }
    }
    return out;
}

}  // namespace sd
