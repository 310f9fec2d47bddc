#include "device/protocol/protocol_context.h"

namespace sd {

TProtocolContext& TProtocolContext::instance() {
    static TProtocolContext ctx;
    return ctx;
}

void TProtocolContext::reset() {
    unit_size_ = 1024;
    max_frame_len_ = 512;
    min_frame_len_ = 28;
    escape_ = true;
    checksum_ = true;
    counter_ = 0;
    mark_ = 0xFFFF0000u;
    last_error_ = 0;
}

bool TProtocolContext::set_unit_size(uint32_t v) {
    // A packet carries its slice length and the unit size in 2 bytes, and a
    // unit below 16 bytes would cut data into absurdly many packets.
    if (v < 16 || v > 60000) return false;
    unit_size_ = v;
    return true;
}

}  // namespace sd
