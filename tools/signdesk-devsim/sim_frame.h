#pragma once
// TLV frames as a controller card sees them: find them in a byte stream,
// take the elements of a payload apart, build reply frames.

#include "sim_bytes.h"

#include <cstdint>
#include <vector>

namespace devsim {

constexpr size_t kMaxFrameN = 1152;  // largest length field accepted

struct Frame {
    uint16_t mark = 0;   // high 16 bits of the number
    uint16_t sno16 = 0;  // low 16 bits, echoed in the reply
    uint8_t flags = 0;
    uint8_t type = 0;
    TBytes payload;
    uint16_t sum = 0;    // sum of the whole frame's bytes, to tell copies apart
};

// Takes the next whole frame out of buf (dropping noise before it). Returns
// false when no whole frame is there yet; bytes that may still start a frame
// are kept. Frames with a wrong checksum or an impossible length are skipped.
bool take_frame(TBytes& buf, Frame& out);

// A reply frame: magic, mark, length, number, flags, type, payload (and the
// 16-bit sum when checksum is on).
TBytes build_frame(uint16_t mark, uint16_t sno16, uint8_t type, const TBytes& payload, bool checksum);

struct Element {
    uint8_t tag = 0;
    TBytes value;
};
// Elements of a payload; stops at the first element that runs past the end.
std::vector<Element> elements(const TBytes& payload);
// Element with a 1-to-3-byte length.
void put_element(TBytes& out, uint8_t tag, const TBytes& value);

}  // namespace devsim
