#pragma once
// The 1-to-3-byte length of a TLV element.

#include "base/bytes.h"

namespace sd {

// Element length in 1 to 3 bytes: <128 one byte, <256 0x81 n, else 0x82 lo hi.
void write_tlv_len(TStream& s, size_t n);
// Reads an element length at offset (any first byte below 129 is the length
// itself); advances offset. false when truncated or not a length.
bool read_tlv_len(const uint8_t* p, size_t len, size_t& offset, size_t& out);

}  // namespace sd
