// The protocol front base, the TLV front and the front factory.

#include "device/protocol/front.h"

#include "base/log.h"
#include "device/protocol/tlv.h"

namespace sd {

namespace {

// The front's part of a failure: the first cause an encoder recorded, or
// "nothing built".
TEncoded failed(const TEncodeCtx& ctx) {
    TEncoded r;
    r.error = ctx.error != kErrNone ? ctx.error : uint8_t(kErrNoCommand);
    return r;
}

}  // namespace

uint8_t TLED_parse::get_flag() const {
    std::lock_guard<std::mutex> g(m_);
    return settings_.flag();
}

void TLED_parse::set_flag(uint8_t flag) {
    std::lock_guard<std::mutex> g(m_);
    settings_.set_flag(flag);
}

// Checked before locking: a refused size leaves the setting as it was and returns false.
bool TLED_parse::set_unit_size(uint32_t unit) {
    if (!TFrameSettings::unit_size_ok(unit)) return false;
    std::lock_guard<std::mutex> g(m_);
    settings_.unit_size = unit;
    return true;
}

void TLED_parse::set_accept_bad_checksum(bool on) {
    std::lock_guard<std::mutex> g(m_);
    accept_bad_checksum_ = on;
}

// Returns a copy, so one encode works from one consistent snapshot.
TFrameSettings TLED_parse::settings() const {
    std::lock_guard<std::mutex> g(m_);
    return settings_;
}

// Settings, checksum acceptance and login_ack are taken under one lock so they agree with each
// other.
TDecodeCtx TLED_parse::decode_ctx() const {
    std::lock_guard<std::mutex> g(m_);
    TDecodeCtx ctx;
    ctx.frame = settings_;
    ctx.accept_bad_checksum = accept_bad_checksum_;
    ctx.login_ack = login_ack_;
    return ctx;
}

// An exception in parse_json_ex, a failed result or a result with no frames all end as
// failed(ctx). Its error is the first one an encoder recorded, or kErrNoCommand.
TEncoded TLED_parse::parse_json(const std::string& strData) {
    // Masked before it is cut: a cut could split a password from its key.
    if (log_on()) log_trace("json:", redact(strData).substr(0, 128));
    TEncodeCtx ctx;
    ctx.frame = settings();
    TEncoded r;
    try {
        r = parse_json_ex(strData, ctx);
    } catch (const std::exception& e) {
        log_write("----except parse_json:", e.what());
        r = {};
    }
    if (!r.ok() || r.frames.empty()) {
        r = failed(ctx);
        if (log_on()) log_write("parse_json failed!", redact(strData).substr(0, 1024), int(r.error));
    }
    return r;
}

uint8_t TLED_parse::parse_bin(TBytes& data, std::string& ret) {
    ret.clear();
    if (data.empty()) return kParseNothing;
    if (log_on()) log_write("bin:", wire_hex(wire(), data));
    TDecodeCtx ctx = decode_ctx();
    const uint8_t code = parse_bin_ex(data, ret, ctx);
    // Checksum failures seen while scanning add to the front's running total.
    if (ctx.bad_checksums) checksum_errors_ += ctx.bad_checksums;
    log_trace("parse_bin:", int(code), ret);
    return code;
}

// n == 0 fails before any number is reserved. The builder gets the sequence number of the first
// reserved slot, and its output must hold exactly n blocks, else the message fails.
TEncoded TLED_parse::reserve_and_frame(TEncodeCtx& ctx, uint32_t n, const std::function<TBytes(uint32_t)>& frame) {
    TEncoded r;
    if (n == 0) return failed(ctx);
    // One step: a message encoded on another thread at the same time gets
    // the numbers after these.
    r.first = sequence().reserve(n);
    r.frames = frame(sequence().sno_of(r.first));
    r.count = uint32_t(count_blocks(r.frames, 2));
    if (r.frames.empty() || r.count != n) {
        log_write("parse_json failed! frames", r.count, "of", n);
        return failed(ctx);
    }
    return r;
}

TLED_Parse_tlv::TLED_Parse_tlv() : TLED_parse(TFrameSettings::tlv()) {}

TEncoded TLED_Parse_tlv::parse_json_ex(const std::string& strData, TEncodeCtx& ctx) {
    using T = TData_deal_led_tlv;
    int count = 0;
    uint8_t type = 2;
    TBytes payload;
    auto doc = js_parse(strData);
    // "cmd" wins over "pkts_program". type stays 2 unless the command builder changes it.
    if (doc && doc->is_object()) {
        const json* cmd = js_get(*doc, "cmd");
        const json* pgm = js_get(*doc, "pkts_program");
        if (cmd && cmd->is_object()) {
            payload = T::build_data_cmd(ctx, cmd, count, type);
        } else if (pgm && pgm->is_object()) {
            payload = T::build_data_program(ctx, *pgm, count);
            type = 2;
        }
    }
    if (payload.empty() || count <= 0) return {};
    // One packet is framed alone. A list must hold as many blocks as count claims, else n becomes
    // 0 and reserve_and_frame fails; for example, count 3 with 2 blocks fails.
    const uint32_t n = count == 1 ? 1 : uint32_t(count_blocks(payload, 2));
    return reserve_and_frame(ctx, n == uint32_t(count) ? n : 0, [&](uint32_t sno) {
        return count == 1 ? T::buildData_sno(ctx, payload, sno, type, true)
                          : T::buildData_pkts(ctx, payload, sno, type, true);
    });
}

uint8_t TLED_Parse_tlv::parse_bin_ex(TBytes& data, std::string& ret, TDecodeCtx& ctx) {
    TBytes frame;
    const uint8_t got = TData_deal_led_tlv::parseData_get_data(ctx, frame, data);
    // Heartbeats are reported without decoding anything.
    if (got == 2) return kParseHeartbeat;
    if (got != 1) {
        TData_deal_led_tlv::parseData_dev_bin(frame, ret);
        return kParseNothing;
    }
    const uint8_t code = TData_deal_led_tlv::parseData_dev_bin(frame, ret);
    // The frame is gone from the buffer either way; a caller that loops until
    // 255 must go on to the frames behind it.
    return code == kParseNothing ? kParseUndecodable : code;
}

// 1 builds TLED_Parse_tlv, 0 builds TLED_Parse_gprs and any other value gives nullptr. A refused
// unit size keeps the front's default, and the checksum option sets bit 1 of the flag.
std::unique_ptr<TLED_parse> make_front(int type_protocal, const TFrontOptions& options) {
    std::unique_ptr<TLED_parse> front;
    if (type_protocal == 1) front = std::make_unique<TLED_Parse_tlv>();
    if (type_protocal == 0) front = std::make_unique<TLED_Parse_gprs>();
    if (!front) return nullptr;
    if (!front->set_unit_size(options.unit_size)) log_write("make_front: unit size kept", options.unit_size);
    if (options.checksum) front->set_flag(uint8_t(front->get_flag() | 2));
    front->set_accept_bad_checksum(options.accept_bad_checksum);
    return front;
}

}  // namespace sd
