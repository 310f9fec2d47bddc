#pragma once
// Pieces both protocols' codecs use the same way: taking a frame out of a
// receive buffer, running one command encoder, reading a firmware file.

#include "base/bytes.h"
#include "base/log.h"
#include "device/protocol/codec_context.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace sd::codec {

// The receive buffer never keeps more than this: a buffer this large without
// a frame is noise.
constexpr size_t kMaxReceiveBuffer = 1u << 20;

// Takes the first frame scan finds out of data into dest and drops what the
// scan consumed; returns the scan's code (1 when dest holds a frame).
template <class Scan>
uint8_t take_frame(TBytes& dest, TBytes& data, Scan scan) {
    dest.clear();
    if (data.size() > kMaxReceiveBuffer) drop_head(data, data.size() - kMaxReceiveBuffer);
    size_t at = 0, n = 0, consumed = 0;
    const uint8_t code = scan(data.data(), data.size(), at, n, consumed);
    if (code == 1) dest.assign(data.begin() + long(at), data.begin() + long(at + n));
    drop_head(data, consumed);
    return code;
}

// Runs the encoder of command key; an exception or an empty result records
// kErrNoCommand (unless an error is recorded already) and gives nothing.
template <class Fn>
TBytes run_encoder(TEncodeCtx& ctx, std::string_view key, int& count_pkts, Fn&& fn) {
    TBytes out;
    try {
        out = fn();
    } catch (const std::exception& e) {
        log_write("----except build_data_cmd:", key, e.what());
        out.clear();
    }
    if (out.empty() || count_pkts <= 0) {
        count_pkts = 0;
        ctx.record(kErrNoCommand);
        return {};
    }
    return out;
}

// The bytes of a firmware file: a regular file of 1 byte to 64 MB (a device
// node or pipe could block or never end); nullopt with a log line otherwise.
std::optional<TBytes> read_firmware_file(const std::string& path);

}  // namespace sd::codec
