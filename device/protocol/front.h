#pragma once
// Protocol fronts: the one thing the rest of the program uses to turn a
// command or program document into frames, and a receive buffer into result
// texts. Each front owns its frame limits, flags and options; encodings on
// several threads and fronts of both protocols run side by side.

#include "base/bytes.h"
#include "base/json.h"
#include "device/protocol/codec_context.h"
#include "device/protocol/wire_log.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sd {

// Return codes of parse_bin beyond the decoder's own (0 result, 1 login,
// 6 identity request).
constexpr uint8_t kParseHeartbeat = 2;      // a heartbeat was consumed; no message
constexpr uint8_t kParseUndecodable = 254;  // a frame was consumed but not understood; ret is the error text
constexpr uint8_t kParseNothing = 255;      // no complete frame left

// One encoded message.
struct TEncoded {
    TBytes frames;       // packet list of length-prefixed frames; empty on failure
    uint32_t first = 0;  // counter value of the first frame (the task engine's key)
    uint32_t count = 0;  // number of frames
    uint8_t error = kErrNone;
    bool ok() const { return error == kErrNone && count > 0; }
};

// Options a front is created with (make_front) or given before its link runs.
struct TFrontOptions {
    uint32_t unit_size = 1024;  // packet unit size (TLV: [local] size_max_pkt_res)
    bool checksum = false;      // TLV: frames carry the sum (serial lines); binary frames always do
    // Binary: decode replies whose sum does not match instead of dropping
    // them ([config] accept_bad_checksum); mismatches are counted either way.
    bool accept_bad_checksum = false;
};

class TLED_parse {
public:
    virtual ~TLED_parse() = default;

    uint8_t get_flag() const;
    void set_flag(uint8_t flag);
    // False (unchanged) outside 16..60000.
    bool set_unit_size(uint32_t unit);
    void set_accept_bad_checksum(bool on);
    TFrameSettings settings() const;

    // Encodes a command ({"cmd":…}) or program ({"pkts_program":…}) document;
    // its frames get consecutive sequence numbers reserved for this message.
    TEncoded parse_json(const std::string& strData);
    // Takes at most one frame (or heartbeat) out of the buffer and decodes it.
    // 255 = nothing (more) to take; ret holds the result text.
    uint8_t parse_bin(TBytes& data, std::string& ret);

    // Received frames whose 16-bit sum did not match.
    uint64_t checksum_errors() const { return checksum_errors_; }

protected:
    explicit TLED_parse(const TFrameSettings& settings) : settings_(settings) {}
    virtual TEncoded parse_json_ex(const std::string& strData, TEncodeCtx& ctx) = 0;
    virtual uint8_t parse_bin_ex(TBytes& data, std::string& ret, TDecodeCtx& ctx) = 0;
    // How the hex dumps of its bytes in log lines are masked.
    virtual TWire wire() const = 0;
    TDecodeCtx decode_ctx() const;
    // Reserves n sequence numbers in one step and frames the message with
    // them; a failure when n is 0 or frame does not give n frames.
    TEncoded reserve_and_frame(TEncodeCtx& ctx, uint32_t n, const std::function<TBytes(uint32_t sno)>& frame);

    mutable std::mutex m_;
    TFrameSettings settings_;
    bool accept_bad_checksum_ = false;
    bool login_ack_ = false;
    std::atomic<uint64_t> checksum_errors_{0};
};

class TLED_Parse_tlv : public TLED_parse {
public:
    TLED_Parse_tlv();

protected:
    TEncoded parse_json_ex(const std::string& strData, TEncodeCtx& ctx) override;
    uint8_t parse_bin_ex(TBytes& data, std::string& ret, TDecodeCtx& ctx) override;
    TWire wire() const override { return TWire::tlv; }
};

// Front of the older binary protocol: maximum frame length 512, minimum 28,
// escape and checksum on, login-acknowledge switch off.
class TLED_Parse_gprs : public TLED_parse {
public:
    TLED_Parse_gprs();
    void set_login_ack(bool on);

protected:
    TEncoded parse_json_ex(const std::string& strData, TEncodeCtx& ctx) override;
    uint8_t parse_bin_ex(TBytes& data, std::string& ret, TDecodeCtx& ctx) override;
    TWire wire() const override { return TWire::binary; }
};

// The front of a protocol number (0 binary, 1 TLV) with its options; nullptr
// for another number.
std::unique_ptr<TLED_parse> make_front(int type_protocal, const TFrontOptions& options = {});

}  // namespace sd
