// The binary protocol's receive loop as the task engine runs it: parse_bin
// until 255. Every call must consume bytes or return 255, and every result
// must be valid JSON.

#include "device/protocol/bin.h"
#include "device/protocol/led_parse.h"

#include <cstdlib>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TLED_Parse_gprs* front = new TLED_Parse_gprs();
    // The first byte chooses the escape and checksum flags and the login
    // acknowledge switch, so every decoding path is reached.
    if (size == 0) return 0;
    proto().set_flag(data[0] & 3);
    TData_deal_led_bin_ex::set_login_ack((data[0] & 4) != 0);
    TBytes buf(data + 1, data + size);
    for (size_t guard = 0;; ++guard) {
        if (guard > size + 2) std::abort();  // a loop that never ends
        const size_t before = buf.size();
        std::string ret;
        const uint8_t code = front->parse_bin(buf, ret);
        if (!ret.empty() && !js_parse(ret)) std::abort();
        if (code == kParseNothing) break;
        if (buf.size() >= before) std::abort();  // no progress
    }
    return 0;
}
