// One reply element: any tag with any value gives a valid JSON member or a
// rejection, never a crash.

#include "device/protocol/tlv.h"

#include <cstdlib>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const TBytes bin(data + 1, data + size);
    json member = json::object();
    const bool ok = TData_deal_led_tlv::dealData_bin(data[0], bin, member);
    const std::string text = js_dump(member);
    if (!js_parse(text)) std::abort();
    if (ok && member.empty()) std::abort();
    return 0;
}
