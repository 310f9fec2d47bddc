// The binary protocol's front: encodes command and program documents into
// packet lists of length-prefixed frames and takes replies apart.

#include "device/protocol/bin.h"
#include "device/protocol/front.h"

#include "base/log.h"

namespace sd {

TLED_Parse_gprs::TLED_Parse_gprs() {
    auto& p = proto();
    p.set_max_frame_len(512);
    p.set_min_frame_len(28);
    p.set_flag(3);
    p.set_unit_size(1024);
    TData_deal_led_bin_ex::set_login_ack(false);
}

TBytes TLED_Parse_gprs::parse_json_ex(const std::string& strData) {
    using B = TData_deal_led_bin_ex;
    auto& p = proto();
    p.set_last_error(0);
    const uint32_t sno = p.sno_of(p.counter());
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
            payload = B::build_data_cmd(cmd, count, type);
        } else if (pgm && pgm->is_object()) {
            payload = B::build_data_program(*pgm, count);
            type = 3;
            program = true;
        }
    }
    if (userid < 0 || userid > 0xFFFF) {
        log_write("parse_json failed! userid out of range", userid);
        p.set_error_if_none(kErrBadValue);
        return {};
    }
    if (payload.empty() || count <= 0) {
        p.set_error_if_none(kErrNoCommand);
        log_write("parse_json failed!", strData.substr(0, 1024), int(p.last_error()));
        return {};
    }
    // A program is always a packet list; a command is a bare payload when it
    // fits one frame.
    const TBytes out = (count == 1 && !program) ? B::buildData_sno(payload, sno, type, true, uint16_t(userid))
                                                : B::buildData_pkts(payload, sno, type, true);
    const size_t built = count_blocks(out, 2);
    if (out.empty() || built == 0) {
        p.set_error_if_none(kErrNoCommand);
        log_write("parse_json failed! no frames");
        return {};
    }
    // The counter follows what goes out, whatever the encoder announced.
    p.advance_counter(uint32_t(built));
    return out;
}

uint8_t TLED_Parse_gprs::parse_bin_ex(TBytes& data, std::string& ret) {
    TBytes frame;
    const uint8_t got = TData_deal_led_bin_ex::parseData_get_data(frame, data);
    if (got != 1) return got;
    const uint8_t code = TData_deal_led_bin_ex::parseData_dev_bin(frame, ret);
    // The frame is gone from the buffer either way; a caller that loops until
    // 255 must go on to the frames behind it.
    return code == kParseNothing ? kParseUndecodable : code;
}

}  // namespace sd
