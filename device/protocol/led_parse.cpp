// Protocol fronts and the model/version codec.

#include "device/protocol/led_parse.h"

#include "base/log.h"
#include "device/protocol/tlv.h"

#include <QString>
#include <QStringList>

namespace sd {

// Reads the flag from the process-wide protocol context, not from this object (bit 0 escape, bit 1
// checksum), so every front that reads that context sees the same value.
uint8_t TLED_parse::get_flag() const { return proto().get_flag(); }
void TLED_parse::set_flag(uint8_t flag) { proto().set_flag(flag); }

// Logs at most the first 128 characters of the document, then hands it to the protocol's own
// encoder.
TBytes TLED_parse::parse_json(const std::string& strData) {
    if (log_on()) log_trace("json:", strData.substr(0, 128));
    return parse_json_ex(strData);
}

uint8_t TLED_parse::parse_bin(TBytes& data, std::string& ret) {
    ret.clear();
    // An empty buffer returns 255 at once with ret cleared, so a caller's drain loop stops without
    // reaching the decoder.
    if (data.empty()) return kParseNothing;
    if (log_on()) log_write("bin:", hex_text(data));
    const uint8_t code = parse_bin_ex(data, ret);
    log_trace("parse_bin:", int(code), ret);
    return code;
}

// Writes the TLV settings into the shared context: frames up to 1152 bytes, flag 0 (no escape, no
// checksum) and 1024-byte units. Building this front therefore replaces values another front left
// there.
TLED_Parse_tlv::TLED_Parse_tlv() {
    auto& p = proto();
    p.set_max_frame_len(1152);
    p.set_flag(0);
    p.set_unit_size(1024);
}

TBytes TLED_Parse_tlv::parse_json_ex(const std::string& strData) {
    auto& p = proto();
    // Clears the previous error so that set_error_if_none below records only this document's first
    // failure.
    p.set_last_error(0);
    // The counter is only read here and is advanced after the frames are built and counted. The
    // first sequence number keeps the mark's high bits and the counter's low 16 bits: mark
    // 0xFFFF0000 with counter 0x12345 gives 0xFFFF2345.
    const uint32_t c = p.counter();
    const uint32_t sno = p.sno_of(c);
    int count = 0;
    // Default frame type; the command builder gets it by reference and may change it, while
    // program documents always go out with 2.
    uint8_t type = 2;
    TBytes payload;
    auto doc = js_parse(strData);
    if (doc && doc->is_object()) {
        const json* cmd = js_get(*doc, "cmd");
        const json* pgm = js_get(*doc, "pkts_program");
        if (cmd && cmd->is_object()) {
            payload = TData_deal_led_tlv::build_data_cmd(cmd, count, type);
        } else if (pgm && pgm->is_object()) {
            // An exception from the program builder is logged and becomes an empty payload, so it
            // fails below like any other build failure.
            try {
                payload = TData_deal_led_tlv::build_data_program(*pgm, count);
            } catch (const std::exception& e) {
                log_write("----except build_data_program:", e.what());
                payload.clear();
            }
            type = 2;
        }
    }
    // kErrNoCommand is recorded only when the builder left no more specific error.
    if (payload.empty() || count <= 0) {
        p.set_error_if_none(kErrNoCommand);
        log_write("parse_json failed!", strData.substr(0, 1024), int(p.last_error()));
        return {};
    }
    // One packet is framed alone with sno; several packets become a list of frames numbered
    // consecutively from sno.
    TBytes out = count == 1 ? TData_deal_led_tlv::buildData_sno(payload, sno, type, true)
                            : TData_deal_led_tlv::buildData_pkts(payload, sno, type, true);
    // Counts the 2-byte-length-prefixed frames actually built. For a multi-packet message this
    // count must equal the builder's count, or nothing is returned.
    const size_t built = count_blocks(out, 2);
    if (out.empty() || (count > 1 && built != size_t(count))) {
        p.set_error_if_none(kErrNoCommand);
        log_write("parse_json failed! frames", built, "of", count);
        return {};
    }
    // Advancing by the frames built reserves their sequence numbers, and the next message starts
    // after them.
    p.advance_counter(uint32_t(built));
    return out;
}

uint8_t TLED_Parse_tlv::parse_bin_ex(TBytes& data, std::string& ret) {
    TBytes frame;
    const uint8_t got = TData_deal_led_tlv::parseData_get_data(frame, data);
    // Scanner code 2 means a heartbeat left the buffer and there is no message to decode.
    if (got == 2) return kParseHeartbeat;
    // With no complete frame the decoder still runs on the empty frame and may fill ret, but the
    // caller always gets 255.
    if (got != 1) {
        TData_deal_led_tlv::parseData_dev_bin(frame, ret);
        return kParseNothing;
    }
    const uint8_t code = TData_deal_led_tlv::parseData_dev_bin(frame, ret);
    // The frame is gone from the buffer either way; a caller that loops until
    // 255 must go on to the frames behind it.
    return code == kParseNothing ? kParseUndecodable : code;
}

// ---- model and version codec ----

TModelCodec& TModelCodec::instance() {
    // Function-local static: it is built once on first use, and C++11 makes that initialisation
    // thread-safe.
    static TModelCodec c;
    return c;
}

TModelCodec::TModelCodec() {
    // Built-in table: the controller models served, by their one-byte code.
    static const char* names[40] = {
        "T1",   "T2",   "T3",   "T4",   "T8",   "T10",  "T16",  "T20",  "T30",  "T40",
        "M1",   "M2",   "M3",   "M4",   "M8",   "M10",  "M16",  "M20",  "M30",  "M40",
        "W1",   "W2",   "W3",   "W4",   "W8",   "W10",  "W16",  "W20",  "W30",  "W40",
        "G1",   "G2",   "G3",   "G4",   "G8",   "G10",  "G16",  "G20",  "G30",  "G40"};
    table_ = json::object();
    // Each key is the 1-based index in two upper-case hex digits: the first name gets "01", the
    // tenth "0A", the fortieth "28".
    for (int i = 0; i < 40; ++i) {
        char code[3];
        std::snprintf(code, sizeof code, "%02X", i + 1);
        table_[code] = names[i];
    }
}

// A parse failure or a non-object keeps the old table. A valid object replaces the table whole and
// is not merged into it.
bool TModelCodec::set_table(const std::string& json_text) {
    auto j = js_parse(json_text);
    if (!j || !j->is_object()) return false;
    std::lock_guard<std::mutex> g(m_);
    table_ = *j;
    return true;
}

json TModelCodec::table() const {
    std::lock_guard<std::mutex> g(m_);
    return table_;
}

void TModelCodec::decode(uint32_t v, std::string& model, std::string& version) const {
    // The low byte is the model code, and 128 or more selects the "PA" family with the code in the
    // low 7 bits: 0x8A looks up "0A" with prefix "PA".
    uint32_t b = v & 0xFF;
    std::string prefix = "PB";
    if (b >= 128) {
        prefix = "PA";
        b -= 128;
    }
    char code[3];
    std::snprintf(code, sizeof code, "%02X", b);
    {
        std::lock_guard<std::mutex> g(m_);
        model = prefix + js_str(table_, code);
    }
    char ver[16];
    // The three higher bytes are the version parts in hex, lowest byte first: v = 0x0302018A gives
    // "1.2.3".
    std::snprintf(ver, sizeof ver, "%X.%X.%X", (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF);
    version = ver;
}

std::string TModelCodec::encode(const std::string& model, const std::string& version) const {
    if (model.size() < 2) return {};
    // The first two characters are taken as the family and dropped unchecked; only a leading "PA"
    // adds 0x80 below.
    const std::string name = model.substr(2);
    int code = -1;
    {
        std::lock_guard<std::mutex> g(m_);
        // Keys are read as hex. The first entry whose name matches decides, and if its key is not
        // hex or lies outside 0..127 the model counts as unknown; later entries are not tried.
        for (auto it = table_.begin(); it != table_.end(); ++it) {
            if (it->is_string() && it->get<std::string>() == name) {
                bool ok = false;
                code = QString::fromStdString(it.key()).toInt(&ok, 16);
                if (!ok || code < 0 || code > 127) code = -1;
                break;
            }
        }
    }
    if (code < 0) return {};
    uint64_t v = uint64_t(code);
    if (model.rfind("PA", 0) == 0) v += 0x80;
    const QStringList parts = QString::fromStdString(version).split(QLatin1Char('.'));
    // Only three bytes are free for the version.
    if (parts.size() > 3) return {};
    // An empty version splits into one empty part, which fails to parse, so the result is empty.
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint v_part = parts[i].trimmed().toUInt(&ok, 16);
        if (!ok || v_part > 255) return {};
        // Part i goes into byte i+1, parsed as hex. Code 0x0A with "PA" and "1.2.3" gives
        // 0x0302018A, returned as "50463114".
        v += uint64_t(v_part) << (8 * (i + 1));
    }
    return std::to_string(v);
}

}  // namespace sd
