// The protocol front base and the TLV front.

#include "device/protocol/front.h"

#include "base/log.h"
#include "device/protocol/tlv.h"

#include <QString>
#include <QStringList>

namespace sd {

uint8_t TLED_parse::get_flag() const { return proto().get_flag(); }
void TLED_parse::set_flag(uint8_t flag) { proto().set_flag(flag); }

TBytes TLED_parse::parse_json(const std::string& strData) {
    if (log_on()) log_trace("json:", strData.substr(0, 128));
    return parse_json_ex(strData);
}

uint8_t TLED_parse::parse_bin(TBytes& data, std::string& ret) {
    ret.clear();
    if (data.empty()) return kParseNothing;
    if (log_on()) log_write("bin:", hex_text(data));
    const uint8_t code = parse_bin_ex(data, ret);
    log_trace("parse_bin:", int(code), ret);
    return code;
}

TLED_Parse_tlv::TLED_Parse_tlv() {
    auto& p = proto();
    p.set_max_frame_len(1152);
    p.set_flag(0);
    p.set_unit_size(1024);
}

TBytes TLED_Parse_tlv::parse_json_ex(const std::string& strData) {
    auto& p = proto();
    p.set_last_error(0);
    const uint32_t c = p.counter();
    const uint32_t sno = p.sno_of(c);
    int count = 0;
    uint8_t type = 2;
    TBytes payload;
    auto doc = js_parse(strData);
    if (doc && doc->is_object()) {
        const json* cmd = js_get(*doc, "cmd");
        const json* pgm = js_get(*doc, "pkts_program");
        if (cmd && cmd->is_object()) {
            payload = TData_deal_led_tlv::build_data_cmd(cmd, count, type);
        } else if (pgm && pgm->is_object()) {
            try {
                payload = TData_deal_led_tlv::build_data_program(*pgm, count);
            } catch (const std::exception& e) {
                log_write("----except build_data_program:", e.what());
                payload.clear();
            }
            type = 2;
        }
    }
    if (payload.empty() || count <= 0) {
        p.set_error_if_none(kErrNoCommand);
        log_write("parse_json failed!", strData.substr(0, 1024), int(p.last_error()));
        return {};
    }
    TBytes out = count == 1 ? TData_deal_led_tlv::buildData_sno(payload, sno, type, true)
                            : TData_deal_led_tlv::buildData_pkts(payload, sno, type, true);
    const size_t built = count_blocks(out, 2);
    if (out.empty() || (count > 1 && built != size_t(count))) {
        p.set_error_if_none(kErrNoCommand);
        log_write("parse_json failed! frames", built, "of", count);
        return {};
    }
    p.advance_counter(uint32_t(built));
    return out;
}

uint8_t TLED_Parse_tlv::parse_bin_ex(TBytes& data, std::string& ret) {
    TBytes frame;
    const uint8_t got = TData_deal_led_tlv::parseData_get_data(frame, data);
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

}  // namespace sd
