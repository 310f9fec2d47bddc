// Byte stuffing of the binary protocol: unstuffing any input stays within it
// and agrees with the byte-at-a-time loop, and stuffing then unstuffing gives
// the frame back with no start or end byte left inside.

#include "device/protocol/bin.h"
#include "device/protocol/bin_internal.h"

#include <cstdlib>

using namespace sd;
using B = TData_deal_led_bin_ex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBytes out;
    if (B::unstuff(data, size, out) && out.size() > size) std::abort();
    if (!B::unstuff(data, size, out) && !out.empty()) std::abort();
    // The block-wise path gives what the byte-at-a-time loop gives.
    TBytes plain;
    if (B::unstuff(data, size, out) != bin::unstuff_plain(data, size, plain) || out != plain) std::abort();

    // Any bytes framed as A5 ... AE survive the round trip.
    TBytes frame{kBinStart};
    frame.insert(frame.end(), data, data + size);
    frame.push_back(kBinEnd);
    const TBytes stuffed = B::stuff(frame);
    for (size_t i = 1; i + 1 < stuffed.size(); ++i)
        if (stuffed[i] == kBinStart || stuffed[i] == kBinEnd) std::abort();
    TBytes back;
    if (!B::unstuff(stuffed.data(), stuffed.size(), back) || back != frame) std::abort();

    // The scanner hands out frames that lie inside the input.
    size_t at = 0, n = 0, consumed = 0, pos = 0;
    TDecodeCtx ctx;
    ctx.frame = TFrameSettings::binary();
    while (pos < size) {
        const uint8_t code = B::scan_frame(ctx, data + pos, size - pos, at, n, consumed);
        if (consumed > size - pos) std::abort();
        if (code == 1 && (at + n > size - pos || data[pos + at] != kBinStart || data[pos + at + n - 1] != kBinEnd))
            std::abort();
        if (consumed == 0) break;
        pos += consumed;
    }
    return 0;
}
