/*
 * Reads and writes TLV element lengths: below 128 one byte, below 256 0x81 and a byte, otherwise
 * 0x82 and two bytes, low first. Reading advances offset only when every byte of the length is
 * present.
 */
#include "device/protocol/tlv_len.h"

namespace sd {

void write_tlv_len(TStream& s, size_t n) {
    if (n < 128) {
        write_byte(s, uint8_t(n));
    } else if (n < 256) {
        write_byte(s, 0x81);
        write_byte(s, uint8_t(n));
    } else {
        write_byte(s, 0x82);
        write_uint(s, 2, n);
    }
}

bool read_tlv_len(const uint8_t* p, size_t len, size_t& offset, size_t& out) {
    if (offset >= len) return false;
    const uint8_t b = p[offset];
    // 0x80 is read as length 128, a form write_tlv_len never writes.
    if (b < 129) {
        out = b;
        offset += 1;
        return true;
    }
    if (b == 0x81) {
        if (len - offset < 2) return false;
        out = p[offset + 1];
        offset += 2;
        return true;
    }
    if (b == 0x82) {
        if (len - offset < 3) return false;
        out = size_t(p[offset + 1]) | (size_t(p[offset + 2]) << 8);
        offset += 3;
        return true;
    }
    return false;
}

}  // namespace sd
