#pragma once
// Puts the TLV protocol's shared state in the form its tests expect (frames up
// to 1152 bytes, checksum on or off, 1024-byte units) and back to start-up
// values afterwards, clock included.

#include "device/protocol/tlv.h"

namespace sdtest {

struct TlvGuard {
    explicit TlvGuard(bool checksum = false) {
        sd::proto().reset();
        sd::proto().set_max_frame_len(1152);
        sd::proto().set_flag(checksum ? 2 : 0);
        sd::proto().set_unit_size(1024);
    }
    ~TlvGuard() {
        sd::TData_deal_led_tlv::set_clock({});
        sd::proto().reset();
    }
};

}  // namespace sdtest
