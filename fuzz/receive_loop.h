#pragma once
// The receive loop as the task engine runs it: parse_bin until nothing is
// left. Every call must consume bytes or say nothing is left, and every
// result must be valid JSON; anything else aborts the fuzzer.

#include "base/json.h"
#include "device/protocol/front.h"

#include <cstdlib>

template <class Front>
void drain_receive_buffer(Front& front, sd::TBytes buf) {
    const size_t size = buf.size();
    for (size_t guard = 0;; ++guard) {
        if (guard > size + 2) std::abort();  // a loop that never ends
        const size_t before = buf.size();
        std::string ret;
        const uint8_t code = front.parse_bin(buf, ret);
        if (!ret.empty() && !sd::js_parse(ret)) std::abort();
        if (code == sd::kParseNothing) break;
        if (buf.size() >= before) std::abort();  // no progress
    }
}
