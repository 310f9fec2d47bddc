#pragma once
// A device reply in the binary protocol, as a sign sends it: frame type 2, the
// reply code, status 0, the data, the device id; checksummed and stuffed.

#include "base/bytes.h"
#include "device/protocol/bin.h"

#include <string>

namespace sdtest {

inline sd::TBytes bin_reply(uint8_t code, const sd::TBytes& data, bool good_sum = true) {
    using namespace sd;
    TBytes r = {0xA5, 0x81, 0x7B, 0, 0, 9, 0, 0, 0, 0, 0, 2, 0, 0, code, 0};
    r.insert(r.end(), data.begin(), data.end());
    for (char c : std::string("DEV0000001")) r.push_back(uint8_t(c));
    put_uint(r, 3, 2, r.size() + 3);
    const uint16_t s = uint16_t(sum16(r.data(), r.size()) + (good_sum ? 0 : 1));
    r.push_back(uint8_t(s));
    r.push_back(uint8_t(s >> 8));
    r.push_back(0xAE);
    return TData_deal_led_bin_ex::stuff(r);
}

}  // namespace sdtest
