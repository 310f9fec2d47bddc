// The binary protocol's front: encodes command and program documents into
// packet lists of length-prefixed frames and takes replies apart.

#include "device/protocol/bin.h"
#include "device/protocol/front.h"

#include "base/log.h"

namespace sd {

TLED_Parse_gprs::TLED_Parse_gprs() : TLED_parse(TFrameSettings::binary()) {}

void TLED_Parse_gprs::set_login_ack(bool on) {
    std::lock_guard<std::mutex> g(m_);
    login_ack_ = on;
}

TEncoded TLED_Parse_gprs::parse_json_ex(const std::string& strData, TEncodeCtx& ctx) {
    using B = TData_deal_led_bin_ex;
    int count = 0;
    uint8_t type = 1;
    bool program = false;
    TBytes payload;
    int64_t userid = 0;
    auto doc = js_parse(strData);
    if (doc && doc->is_object()) {
        userid = js_int(*doc, "userid");
        const json* cmd = js_get(*doc, "cmd");
        const json* pgm = js_get(*doc, "pkts_program");
        if (cmd && cmd->is_object()) {
            payload = B::build_data_cmd(ctx, cmd, count, type);
        } else if (pgm && pgm->is_object()) {
            payload = B::build_data_program(ctx, *pgm, count);
            type = 3;
            program = true;
        }
    }
    if (userid < 0 || userid > 0xFFFF) {
        log_write("parse_json failed! userid out of range", userid);
        ctx.record(kErrBadValue);
        return {};
    }
    if (payload.empty() || count <= 0) return {};
    // A program is always a packet list; a command is a bare payload when it
    // fits one frame. The counter follows what goes out, whatever the encoder
    // announced.
    const bool single = count == 1 && !program;
    const uint32_t n = single ? 1 : uint32_t(count_blocks(payload, 2));
    return reserve_and_frame(ctx, n, [&](uint32_t sno) {
        return single ? B::buildData_sno(ctx, payload, sno, type, true, uint16_t(userid))
                      : B::buildData_pkts(ctx, payload, sno, type, true);
    });
}

uint8_t TLED_Parse_gprs::parse_bin_ex(TBytes& data, std::string& ret, TDecodeCtx& ctx) {
    TBytes frame;
    const uint8_t got = TData_deal_led_bin_ex::parseData_get_data(ctx, frame, data);
    if (got != 1) return got;
    const uint8_t code = TData_deal_led_bin_ex::parseData_dev_bin(ctx, frame, ret);
    // The frame is gone from the buffer either way; a caller that loops until
    // 255 must go on to the frames behind it.
    return code == kParseNothing ? kParseUndecodable : code;
}

}  // namespace sd
