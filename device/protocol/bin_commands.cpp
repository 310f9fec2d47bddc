// Binary-protocol command encoders: the inner command object {"key": value}
// becomes a payload of three zero bytes, a one-letter code and the command's
// data (count_pkts 1), or a packet list (firmware).
//
// A value that does not fit its field is refused (error 105) rather than
// written as its low bytes: a wrapped id or count would address something
// else on the card.

#include "device/protocol/codec_shared.h"
#include "device/protocol/bin.h"
#include "device/protocol/bin_internal.h"

#include "base/blob.h"
#include "base/codepage.h"
#include "base/log.h"


#include <algorithm>
#include <unordered_map>

namespace sd {

namespace {

using T = TData_deal_led_bin_ex;
using bin::num_at;
using bin::TOut;


// Arguments of one encoder call; count_pkts is preset to 1 and only encoders that build a packet
// list overwrite it.
struct TCall {
    TEncodeCtx& ctx;
    const json& value;
    int& count_pkts;
};

using TEncoder = TBytes (*)(TCall&);

// Payload head: three zero bytes and the code.
TOut head(uint8_t code) {
    TOut o;
    o.bytes({0, 0, 0, code});
    return o;
}

// A field that failed TOut's range check turns the whole payload into a kErrBadValue failure
// rather than a payload with a zeroed field.
TBytes done(TCall& c, TOut& o) {
    if (!o.ok) return c.ctx.fail(kErrBadValue);
    return std::move(o.data());
}

// IPv4 text a.b.c.d as the number d + c*256 + b*65536 + a*16777216, so its
// bytes are d, c, b, a. An empty text is 0; anything else that is not four
// numbers 0..255 is refused.
bool address(const std::string& t, uint32_t& out) {
    out = 0;
    if (t.empty()) return true;
    uint32_t parts[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = i < 3 ? t.find('.', pos) : t.size();
        // Each part must be 1 to 3 characters, so "1..2.3" and "1.2.3" (no fourth dot-free part
        // found) are refused.
        if (dot == std::string::npos || dot == pos || dot - pos > 3) return false;
        const int64_t v = num_at(t, pos, dot - pos, -1);
        if (v < 0 || v > 255) return false;
        parts[i] = uint32_t(v);
        pos = dot + 1;
    }
    out = parts[3] + parts[2] * 256u + parts[1] * 65536u + parts[0] * 16777216u;
    return true;
}

void put_address(TOut& o, const json& v, std::string_view key) {
    uint32_t a = 0;
    if (!address(js_str(v, key), a)) {
        log_write("bin: bad address", key, js_str(v, key));
        o.ok = false;
    }
    // A bad address still writes four zero bytes, so the field layout keeps its length; done then
    // fails the payload.
    o.put(4, a, "address");
}

TBytes buildData_timing(TCall& c) {
    std::string t = js_as_str(c.value);
    // The value "1" means the context's current time, formatted as "yyyy-MM-dd hh:mm:ss", so it
    // parses like a given time.
    if (t == "1") t = c.ctx.now().toString("yyyy-MM-dd hh:mm:ss").toStdString();
    if (t.size() < 19) return {};
    const int64_t f[6] = {num_at(t, 0, 4, -1),  num_at(t, 5, 2, -1),  num_at(t, 8, 2, -1),
                          num_at(t, 11, 2, -1), num_at(t, 14, 2, -1), num_at(t, 17, 2, -1)};
    for (int64_t v : f)
        if (v < 0) return {};
    TOut o = head('T');
    // The year goes out as an offset from 2000, e.g. "2024-03-05 12:30:00" gives 24, 3, 5, 12, 30,
    // 0.
    o.byte(f[0] - 2000, "year");
    for (int i = 1; i < 6; ++i) o.byte(f[i], "time");
    return done(c, o);
}

TBytes buildData_delete(TCall& c) {
    const json& v = c.value;
    // Deleting all programs is the bare 'E' code with no ids.
    if (js_flag(v, "del_all")) return head('E').data();
    const json* ids = js_get(v, "del_ids");
    if (!ids || !ids->is_array() || ids->empty()) return {};
    TOut o = head('E');
    // Program ids go out offset by 4, as in play_list and rt_show: id 0 becomes byte 4.
    for (const json& id : *ids) o.byte(js_as_int(id, -1) + 4, "program id");
    return done(c, o);
}

TBytes buildData_param_dev(TCall& c) {
    const json& v = c.value;
    const int64_t w = js_int(v, "width"), h = js_int(v, "height");
    // Width and height travel in units of 8 pixels, so 64 x 32 becomes 8 and 4. Anything under 8
    // pixels gives an empty payload.
    if (w < 8 || h < 8) return {};
    TOut o = head('P');
    o.word(w / 8, "width");
    o.word(h / 8, "height");
    const int64_t tc = js_int(v, "type_color");
    // Colour type 0 is sent as 1.
    o.byte(tc == 0 ? 1 : tc, "type_color");
    o.byte(js_int(v, "polar_data"), "polar_data");
    o.byte(js_int(v, "polar_oe"), "polar_oe");
    o.byte(js_int(v, "type_scan"), "type_scan");
    return done(c, o);
}

TBytes buildData_power(TCall& c) {
    const json& v = c.value;
    if (!js_has(v, "type")) return {};
    const int64_t type = js_int(v, "type");
    TOut o = head('R');
    o.byte(type, "type");
    if (type == 2) {
        std::string t;
        if (js_has(v, "time")) {
            t = js_str(v, "time");
        } else if (const json* p = js_get(v, "period"); p && p->is_array() && !p->empty()) {
            t = js_as_str((*p)[0]);
        }
        if (t.size() != 11) return {};
        // The 11-character text is read as hour and minute at 0 and 3 and at 6 and 9, e.g.
        // "08:00-22:30" gives 8, 0, 22, 30. Unreadable parts fall back to a 00:00 start and a
        // 23:59 end.
        o.byte(num_at(t, 0, 2, 0), "hour");
        o.byte(num_at(t, 3, 2, 0), "minute");
        o.byte(num_at(t, 6, 2, 23), "hour");
        o.byte(num_at(t, 9, 2, 59), "minute");
    }
    return done(c, o);
}

TBytes buildData_light(TCall& c) {
    const json& v = c.value;
    if (!js_has(v, "type")) return {};
    const int64_t type = js_int(v, "type");
    TOut o = head('I');
    if (type == 0) {
        o.byte(0, "type");
        o.byte(js_int(v, "value_fix"), "value_fix");
    } else if (type == 1) {
        o.byte(1, "type");
        const json* list = js_get(v, "value_period");
        // The card always gets four slots. Entries past the fourth are ignored.
        const size_t n = list && list->is_array() ? std::min<size_t>(list->size(), 4) : 0;
        for (size_t i = 0; i < 4; ++i) {
            const std::string t = i < n ? js_str((*list)[i], "time") : std::string();
            // A slot with no entry, or a time that is not 5 characters, is sent as 00:00.
            if (t.size() == 5) {
                o.byte(num_at(t, 0, 2, 0), "hour");
                o.byte(num_at(t, 3, 2, 0), "minute");
            } else {
                o.byte(0, "hour");
                o.byte(0, "minute");
            }
        }
        // All eight time bytes come first and then the four values; a missing slot's value is 255.
        for (size_t i = 0; i < 4; ++i) o.byte(i < n ? js_int((*list)[i], "value") : 255, "value");
    } else {
        o.byte(type, "type");
        o.byte(0, "value");
    }
    return done(c, o);
}

TBytes buildData_param_gprs(TCall& c) {
    const json& v = c.value;
    const std::string apn = js_str(v, "apn");
    std::string t = js_str(v, "ip_svr") + "," + std::to_string(js_int(v, "port_svr")) + "," + apn + ",";
    // An APN starting with '[' marks the whole text with a leading "$".
    if (apn.size() > 1 && apn[0] == '[') t = "$" + t;
    TOut o = head('M');
    o.text(to_codepage_utf8(t));
    o.word(js_int(v, "sec_hb"), "sec_hb");
    return done(c, o);
}

TBytes buildData_param_net(TCall& c) {
    const json& v = c.value;
    if (!js_has(v, "type")) return {};
    const int64_t type = js_int(v, "type");
    TOut o = head('Z');
    o.byte(type, "type");
    // Only type 0 carries its own address and gateway (read from the key "getway"); other types
    // send zeros there.
    if (type == 0) {
        put_address(o, v, "ip");
        put_address(o, v, "getway");
    } else {
        o.put(4, 0, "ip");
        o.put(4, 0, "gateway");
    }
    put_address(o, v, "ip_svr");
    o.word(js_int(v, "port_svr"), "port_svr");
    o.word(js_int(v, "sec_hb"), "sec_hb");
    put_address(o, v, "mask");
    return done(c, o);
}

TBytes buildData_param_wifi(TCall& c) {
    const json& v = c.value;
    for (const char* k : {"type", "user", "pwd", "ip_svr"})
        if (!js_has(v, k)) return {};
    std::string pwd = js_str(v, "pwd");
    // A password shorter than 8 characters is padded with '0', e.g. "abc" becomes "abc00000".
    if (pwd.size() < 8) pwd.append(8 - pwd.size(), '0');
    const std::string t =
        js_str(v, "user") + "," + pwd + "," + js_str(v, "ip_svr") + "," + std::to_string(js_int(v, "port_svr")) + ",";
    TOut o = head('[');
    o.byte(js_int(v, "type"), "type");
    o.text(to_codepage_utf8(t));
    o.word(js_int(v, "sec_hb"), "sec_hb");
    return done(c, o);
}

TBytes buildData_play_list(TCall& c) {
    const json& v = c.value;
    const json* list = js_get(v, "list");
    const std::string t = js_str(v, "time");
    if (!list || !list->is_array() || t.size() != 5) return {};
    TOut o = head('A');
    o.byte(num_at(t, 0, 2, 0), "hour");
    o.byte(num_at(t, 3, 2, 0), "minute");
    // More than 255 programs fail the byte range check, so the list cannot wrap.
    o.byte(int64_t(list->size()), "list size");
    for (const json& e : *list) o.byte(js_as_int(e, -1) + 4, "program id");
    return done(c, o);
}

TBytes buildData_rt_show(TCall& c) {
    const json& v = c.value;
    const json* res = js_get(v, "res_show");
    if (!js_has(v, "id_pro") || !res || !res->is_array() || res->empty()) return {};
    TOut o = head('K');
    o.byte(1, "kind");
    o.byte(js_int(v, "id_pro") + 4, "id_pro");
    for (const json& e : *res) {
        bin::TCpText text;
        text.add_utf8(js_str(e, "text"));
        // The text is cut at a character boundary to at most 252 bytes, so the length byte (text
        // plus 3 for size, colour and time) stays within 255.
        const TBytes b = text.cut(252);
        o.byte(js_int(e, "id_rect", 1), "id_rect");
        o.byte(int64_t(b.size()) + 3, "text length");
        o.byte(bin::size_code(js_int(e, "size", 16)), "size");
        o.byte(bin::colour_code(js_int(e, "color", 255)), "color");
        o.byte(js_int(e, "time"), "time");
        o.bytes(b);
    }
    return done(c, o);
}

TBytes buildData_rt_property(TCall& c) {
    const json& v = c.value;
    const json* res = js_get(v, "res_rect");
    if (!js_has(v, "id_pro") || !res || !res->is_array() || res->empty()) return {};
    TOut o = head('K');
    o.byte(0, "kind");
    o.byte(int64_t(res->size()), "region count");
    o.byte(js_int(v, "id_pro") + 4, "id_pro");
    int64_t no = 0;
    for (const json& e : *res) {
        // Regions are numbered from 1 in list order, not by any id in the entry.
        o.byte(++no, "region number");
        for (const char* k : {"x", "y", "w", "h"}) o.word(js_int(e, k), k);
    }
    return done(c, o);
}

TBytes buildData_text_part_update(TCall& c) {
    const json& v = c.value;
    int64_t count = js_int(v, "count_item");
    // A count of 0 or a missing count is taken as 1.
    if (count == 0) count = 1;
    // The position prefix is only used with version 3 and an object "info_pos".
    const json* pos = js_int(v, "ver") == 3 ? js_get(v, "info_pos") : nullptr;
    if (pos && !pos->is_object()) pos = nullptr;
    const int64_t p = js_int(v, "id_pro") + 4, r = js_int(v, "id_rect"), i = js_int(v, "id_item");
    // These are checked here because buildData_item_text takes ints; a wrapped id would address
    // another program or region.
    for (int64_t x : {p, r, i, count})
        if (x < 0 || x > 255) return c.ctx.fail(kErrBadValue);
    return T::buildData_item_text(c.ctx, v, int(p), pos, 21, int(count), int(i), int(r));
}

TBytes buildData_gpio(TCall& c) {
    const json& v = c.value;
    if (!v.is_array()) return {};
    // Output states by id; ids below 1 name no output.
    std::vector<int> states;
    int64_t all = -1;
    int64_t n = 0;
    // 7 bytes are the payload head (4), kind (1) and count (2), so every output state fits in a
    // single block.
    const int64_t room = int64_t(c.ctx.frame.unit_size) - 7;  // one block
    for (const json& e : v) {
        const bool is_all = js_has(e, "id_all");
        const int64_t st = js_int(e, "state");
        if (st < 0 || st > 15) return c.ctx.fail(kErrBadValue);
        // An "id_all" entry ends the scan: later entries are ignored, and every output gets its
        // state.
        if (is_all) {
            // The value, when it is a count, widens "all outputs".
            n = std::max(n, js_int(e, "id_all"));
            all = st;
            break;
        }
        const int64_t id = js_int(e, "id_gpio");
        if (id < 1) continue;
        if (id > room) return c.ctx.fail(kErrBadValue);
        if (size_t(id) > states.size()) states.resize(size_t(id), -1);
        states[size_t(id - 1)] = int(st);
        n = std::max(n, id);
    }
    // With no usable id and no id_all count, there is no output to set and the payload is empty.
    if (n < 1) return {};
    if (n > room) return c.ctx.fail(kErrBadValue);
    TOut o = head('\\');
    o.byte(0, "kind");
    o.word(n, "gpio count");
    for (int64_t i = 0; i < n; ++i) {
        if (all >= 0) {
            // Each state byte carries 0x10 with the state in the low nibble; an output not listed
            // gets 0. Example: [{"id_gpio":2,"state":1}] gives count 2, then 0x00, 0x11.
            o.byte(all | 0x10, "state");
        } else {
            const int st = size_t(i) < states.size() ? states[size_t(i)] : -1;
            o.byte(st < 0 ? 0 : (st | 0x10), "state");
        }
    }
    return done(c, o);
}

TBytes buildData_trans(TCall& c) {
    const auto b = base64_decode(js_as_str(c.value));
    if (!b || b->empty()) return {};
    // Transparent data shares the gpio code and is told apart by kind 1.
    TOut o = head('\\');
    o.byte(1, "kind");
    o.word(int64_t(b->size()), "length");
    o.bytes(*b);
    return done(c, o);
}

TBytes buildData_threshold_light(TCall& c) {
    const json& v = c.value;
    const std::string t = js_str(v, "time");
    if (t.size() != 11) return {};
    TOut o = head(0x40);
    // Only the two hours are sent: bytes 0 and 6 of the text, e.g. "08:00-22:00" gives 8 and 22.
    // The minutes are not read.
    o.word(js_int(v, "value"), "value");
    o.byte(num_at(t, 0, 2, 0), "hour");
    o.byte(num_at(t, 6, 2, 23), "hour");
    return done(c, o);
}

TBytes buildData_upgrade(TCall& c) {
    const json& v = c.value;
    const std::string model_text = js_str(v, "model");
    // The model is the whole text as a number and must fit the 4-byte field.
    const int64_t model = num_at(model_text, 0, model_text.size(), -1);
    if (model < 0 || model > 0xFFFFFFFFll) {
        log_write("buildData_upgrade failed as invalid model!", model_text);
        return c.ctx.fail(kErrBadValue);
    }
    const auto file = codec::read_firmware_file(js_str(v, "path"));
    if (!file) return c.ctx.fail(kErrFirmwareOpen);
    const TBytes& data = *file;
    const uint16_t sum = sum16(data.data(), data.size());
    const int64_t given = js_int(v, "checksum");
    // The file is only sent when its 16-bit sum matches the checksum the caller gives.
    if (given != sum) {
        log_write("buildData_upgrade failed as cs err!", given, sum);
        return c.ctx.fail(kErrFirmwareSum);
    }
    const size_t U = c.ctx.frame.unit_size;
    // Slices round up: a 1000-byte file with a 512-byte unit gives 2 slices.
    const size_t count = data.size() / U + (data.size() % U ? 1 : 0);
    if (count > 0xFFFF) return c.ctx.fail(kErrBadValue);

    TOut h = head('^');
    h.word(int64_t(count), "packet count");
    h.bytes({0, 0});
    h.word(sum, "checksum");
    h.put(4, model, "model");
    while (h.size() < 23) h.bytes({0});

    TStream out;
    write_len_bytes(out, h.data());
    for (size_t k = 1; k <= count; ++k) {
        TStream b;
        // Each data block repeats the code, the total count and its own 1-based number before its
        // slice.
        b.write(TBytes{0, 0, '^'});
        write_uint(b, 2, count);
        write_uint(b, 2, k);
        const size_t from = (k - 1) * U;
        const size_t n = std::min(U, data.size() - from);
        b.write(data.data() + from, n);
        b.data.resize(U + 7, 0);  // the last slice is filled up with zeros
        write_len_bytes(out, b.data);
    }
    // The header block plus one block per slice.
    c.count_pkts = int(count + 1);
    return std::move(out.data);
}

TBytes buildData_get(TCall& c) {
    static const std::unordered_map<std::string, uint8_t> codes = {
        {"dev_info", 'N'},   {"param_dev", 'P'},  {"power", 'R'},       {"light", 'I'},
        {"param_gprs", 'M'}, {"param_net", 'Z'},  {"gpio", '\\'},       {"param_wifi", '['},
        {"threshold_light", 0x40}, {"play_list", 'A'}};
    const auto it = codes.find(js_as_str(c.value));
    if (it == codes.end()) return c.ctx.fail(kErrUnknownKey);
    // A query payload starts with 2 where commands start with three zero bytes; its code is the
    // code of the matching set command.
    return {2, 0, 0, it->second};
}

TBytes buildData_test(TCall& c) {
    TBytes out;
    // The payload is the hex bytes as given, with no head added.
    if (!parse_hex_tokens(js_str(c.value, "data"), out)) return {};
    return out;
}

TBytes nothing(TCall&) { return {}; }

// The command key table shared with the TLV protocol: the first key of the
// command object found here selects the encoder. Keys this protocol does not
// carry produce nothing.
const std::unordered_map<std::string, TEncoder>& encoders() {
    static const std::unordered_map<std::string, TEncoder> m = {
        {"dev_info", nothing},
        {"timing", buildData_timing},
        {"delete", buildData_delete},
        {"param_dev", buildData_param_dev},
        {"power", buildData_power},
        {"light", buildData_light},
        {"param_gprs", buildData_param_gprs},
        {"param_net", buildData_param_net},
        {"param_wifi", buildData_param_wifi},
        {"param_svr", nothing},
        {"text_part_update", buildData_text_part_update},
        {"rt_show", buildData_rt_show},
        {"sync", nothing},
        {"param_io", buildData_gpio},
        {"set_id", nothing},
        {"upgrade", buildData_upgrade},
        {"play_list", buildData_play_list},
        {"gamma", nothing},
        {"imsi", nothing},
        {"rt_property", buildData_rt_property},
        {"trans", buildData_trans},
        {"threshold_light", buildData_threshold_light},
        {"param_timing", nothing},
        {"dispatch", nothing},
        {"load_res", nothing},
        {"baudrate", nothing},
        {"param_source", nothing},
        {"tab_scan", nothing},
        {"cancel", nothing},
        {"delay_start", nothing},
        {"show_dev", nothing},
        {"param_upload", nothing},
        {"param_inspect", nothing},
        {"param_status_led", nothing},
        {"expend", nothing},
        {"rate_star", nothing},
        {"param_car", nothing},
        {"param_camera", nothing},
        {"camera", nothing},
        {"param_sensor", nothing},
        {"param_alarm", nothing},
        {"test", buildData_test},
        {"get", buildData_get},
    };
    return m;
}

}  // namespace

TBytes TData_deal_led_bin_ex::build_data_cmd(TEncodeCtx& ctx, const json* jsCmd, int& count_pkts, uint8_t& type_msg) {
    count_pkts = 0;
    type_msg = 1;
    if (!jsCmd || !jsCmd->is_object()) return ctx.fail(kErrNoCommand);
    TEncoder fn = nullptr;
    const json* value = nullptr;
    std::string key;
    // Keys are tried in the object's iteration order, and the first one in the table wins; other
    // keys in the object are ignored.
    for (auto it = jsCmd->begin(); it != jsCmd->end() && !fn; ++it) {
        const auto f = encoders().find(it.key());
        if (f != encoders().end()) {
            fn = f->second;
            value = &it.value();
            key = it.key();
        }
    }
    if (!fn) {
        // Masked before it is cut: a cut could split a password from its key.
        log_write("unsurport cmd:", redact(js_dump(*jsCmd)).substr(0, 256));
        return ctx.fail(kErrUnknownKey);
    }
    count_pkts = 1;
    TCall call{ctx, *value, count_pkts};
    // count_pkts starts at 1 for a single payload; only the upgrade encoder replaces it with its
    // block count.
    return codec::run_encoder(ctx, key, count_pkts, [&] { return fn(call); });
}

}  // namespace sd
