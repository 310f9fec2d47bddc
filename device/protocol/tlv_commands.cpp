// TLV command encoders: the inner command object {"key": value} becomes the
// payload of a frame (bare, count 1) or a packet list (count > 1).

#include "device/protocol/codec_shared.h"
#include "device/protocol/text_fields.h"
#include "device/protocol/tlv.h"
#include "device/protocol/tlv_commands_internal.h"
#include "device/protocol/tlv_program_internal.h"

#include "base/codepage.h"
#include "base/log.h"
#include "base/md5.h"


#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace sd {

namespace {

using T = TData_deal_led_tlv;

// Power and light send at most this many period entries; longer arrays are cut to their first 12.
constexpr int kMaxPeriods = 12;
// Once this many play-list runs exist, later runs are dropped and a log line reports the cut.
constexpr size_t kMaxPlayRuns = 6000;

// ---- small readers ----

std::string cp_text(const json& j, std::string_view key, std::string_view def = "") {
    return to_codepage_utf8(js_str(j, key, def));
}

// Compares byte by byte after tolower, so only ASCII letters match across case; used for camera
// model names.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// Element with a 1-to-3-byte length.
void put_elem(TStream& fs, uint8_t tag, const TBytes& value) {
    write_byte(fs, tag);
    write_tlv_len(fs, value.size());
    fs.write(value);
}

TBytes elem(uint8_t tag, const TBytes& value) {
    TStream fs;
    put_elem(fs, tag, value);
    return fs.data;
}

TBytes elem_text(uint8_t tag, const std::string& text) { return elem(tag, to_bytes(text)); }

TBytes elem_uint(uint8_t tag, int width, uint64_t v) {
    TStream s;
    write_uint(s, width, v);
    return elem(tag, s.data);
}

// ---- encoders ----

struct TCall {
    // Gives encoders the frame settings and the clock, and collects the first error.
    TEncodeCtx& ctx;
    const json& value;  // the command key's value
    const json& cmd;    // the whole command object (for "type")
    // build_data_cmd presets these to 1 and 2; encoders that build packet lists or need another
    // frame type overwrite them.
    int& count_pkts;
    uint8_t& type_cmd;
};

using TEncoder = TBytes (*)(TCall&);

TBytes nothing(TCall&) { return {}; }

TBytes buildData_timing(TCall& c) {
    std::string t;
    if (c.value.is_string())
        t = c.value.get<std::string>();
    else if (c.value.is_number_integer())
        t = c.ctx.now().toString("yyyy-MM-dd hh:mm:ss:zzz").toStdString();
    // An integer value means the context's current time. The text needs more than 18 characters,
    // so it must reach the seconds, while the milliseconds at 20..22 may be absent and then
    // default to 0; non-digit fields fall back to year 2000, day and month 1.
    if (t.size() <= 18) return {};
    TStream v;
    write_uint(v, 2, num_at(t, 0, 4, 2000));
    write_byte(v, uint8_t(num_at(t, 5, 2, 1)));
    write_byte(v, uint8_t(num_at(t, 8, 2, 1)));
    write_byte(v, uint8_t(num_at(t, 11, 2, 0)));
    write_byte(v, uint8_t(num_at(t, 14, 2, 0)));
    write_byte(v, uint8_t(num_at(t, 17, 2, 0)));
    write_uint(v, 2, num_at(t, 20, 3, 0));
    return elem(5, v.data);
}

TBytes buildData_delete(TCall& c) {
    const json& o = c.value;
    // format and del_all take precedence over any id array in the same object.
    if (js_flag(o, "format")) return elem(8, {3});
    if (js_flag(o, "del_all")) return elem(8, {0, 255});

    static const struct {
        const char* key;
        int kind;
    } arrays[] = {{"del_ids", 0}, {"del_ids_program", 0}, {"del_ids_region", 1}, {"del_ids_item", 2}};
    const json* ids = nullptr;
    int kind = 0;
    for (const auto& a : arrays) {
        const json* v = js_get(o, a.key);
        if (v && v->is_array()) {
            ids = v;
            kind = a.kind;
            break;
        }
    }
    if (!ids) return {};

    TStream v;
    write_byte(v, uint8_t(kind));
    // The program and region ids go out as given; they must name one.
    if (kind >= 1) {
        const int64_t p = js_int(o, "id_progrom");
        // An id of 0 yields an empty result with no error code, unlike an out-of-range id.
        if (p == 0) return {};
        if (p < 0 || p > 255) return c.ctx.fail(kErrBadValue);
        write_byte(v, uint8_t(p));
    }
    if (kind == 2) {
        const int64_t r = js_int(o, "id_rect");
        if (r == 0) return {};
        if (r < 0 || r > 255) return c.ctx.fail(kErrBadValue);
        write_byte(v, uint8_t(r));
    }
    // An empty array sends 255 and deletes all of that kind. Ids go out 0-based, so id 1 is sent
    // as 0.
    if (ids->empty()) {
        write_byte(v, 255);
    } else {
        // 255 on the wire deletes everything: an id outside 1..255 must not
        // turn into it (0 - 1) or into some other id (256 - 1).
        for (const json& id : *ids) {
            const int64_t n = js_as_int(id, -1);
            if (n < 1 || n > 255) return c.ctx.fail(kErrBadValue);
            write_byte(v, uint8_t(n - 1));
        }
    }
    return elem(8, v.data);
}

bool dev_size(TEncodeCtx& ctx, const json& o, uint16_t& w, uint16_t& h) {
    const int64_t ww = js_int(o, "width"), hh = js_int(o, "height");
    // Zero size gives kErrDevSize and a negative or over-16-bit size gives kErrBadValue; w and h
    // are set only on success.
    if (ww == 0 || hh == 0) return ctx.fail_with(kErrDevSize);
    if (ww < 0 || ww > 0xFFFF || hh < 0 || hh > 0xFFFF) return ctx.fail_with(kErrBadValue);
    w = uint16_t(ww);
    h = uint16_t(hh);
    return true;
}

// The scan table of "tab_scan" as data packets, joined with a head.
TBytes scan_packets(TEncodeCtx& ctx, const json* tab, const TBytes& head, int& count_pkts) {
    TBytes table;
    if (!tlv_cmd::build_scan_table(ctx, tab, table)) return {};
    const TBytes blocks = T::buildData_pkts_bytes(ctx, table, 2, 0, 0, 0, 0);
    if (blocks.empty()) return ctx.fail(kErrScanTable);
    return tlv_cmd::merge_ppt_data(ctx, head, blocks, true, count_pkts);
}

TBytes buildData_param_dev(TCall& c) {
    const json& o = c.value;
    uint16_t w = 0, h = 0;
    if (!dev_size(c.ctx, o, w, h)) return {};

    TStream v;
    // Without type_color only a leading 1 and the size are sent; the full form starts with 0.
    if (!js_has(o, "type_color")) {
        write_byte(v, 1);
        write_uint(v, 2, w);
        write_uint(v, 2, h);
    } else {
        const int64_t tc = js_int(o, "type_color");
        const json* data_out = js_get(o, "data_out");
        // The output count is data_out's length, else count_io, else 32. Without data_out the
        // outputs are numbered 0..n-1.
        int64_t n = 32;
        if (data_out && data_out->is_array())
            n = int64_t(data_out->size());
        else if (js_has(o, "count_io"))
            n = js_int(o, "count_io");
        // Output numbers are bytes; more than 256 outputs cannot be described.
        if (n < 0 || n > 256) return c.ctx.fail(kErrBadValue);
        uint8_t scan = 0, polarity = 0;
        tlv_cmd::scan_byte(o, scan, polarity);

        write_byte(v, 0);
        write_uint(v, 2, w);
        write_uint(v, 2, h);
        write_byte(v, js_flag(o, "polar_data") ? 7 : 0);
        write_byte(v, uint8_t(js_int(o, "polar_oe")));
        // Below 16, type_color is the colour type alone and gray comes from "gray". From 16 up,
        // the low nibble is the colour and the high nibble the gray: 0x52 sends colour 2 and gray
        // 5 as 6.
        write_byte(v, uint8_t(tc < 16 ? tc : (tc & 15)));
        const int64_t gray = tc < 16 ? js_int(o, "gray") : (tc >> 4);
        write_byte(v, uint8_t(gray + 1));
        write_byte(v, scan);
        write_byte(v, polarity);
        write_byte(v, uint8_t(js_int(o, "line_bank", 1)));
        write_byte(v, uint8_t(js_int(o, "segment", 1)));
        write_byte(v, uint8_t(js_int(o, "delay_frame", 10)));
        write_byte(v, uint8_t(js_int(o, "rate_frame", 255)));
        write_byte(v, uint8_t(js_int(o, "background")));
        for (int64_t i = 0; i < n; ++i)
            write_byte(v, uint8_t(data_out && data_out->is_array() ? js_as_int((*data_out)[size_t(i)]) : i));
    }
    const TBytes head = elem(27, v.data);
    // A tab_scan member turns the reply into a packet list, or one merged payload, and sets
    // count_pkts.
    if (!js_has(o, "tab_scan")) return head;
    return scan_packets(c.ctx, js_get(o, "tab_scan"), head, c.count_pkts);
}

TBytes buildData_power(TCall& c) {
    const json& o = c.value;
    if (!js_has(o, "type")) return {};
    const int64_t type = js_int(o, "type");
    TStream v;
    // Type 2 is a schedule: span count, week mask, then 4 bytes per "hh:mm-hh:mm" span. One
    // malformed span gives an empty result.
    if (type == 2) {
        const json* period = js_get(o, "period");
        if (period && period->is_array()) {
            const size_t n = std::min<size_t>(period->size(), kMaxPeriods);
            write_byte(v, uint8_t(n));
            write_byte(v, T::week_mask(o));
            for (size_t i = 0; i < n; ++i)
                if (!T::write_span(v, js_as_str((*period)[i]))) return {};
        } else {
            write_byte(v, 1);
            write_byte(v, T::week_mask(o));
            if (!T::write_span(v, js_str(o, "time"))) return {};
        }
    } else {
        write_byte(v, 0);
        // Other types send 0 and the type, where 3 and up drop by 2: type 3 sends 1, type 4 sends
        // 2.
        write_byte(v, uint8_t(type > 2 ? type - 2 : type));
    }
    return elem(4, v.data);
}

TBytes buildData_light(TCall& c) {
    const json& o = c.value;
    if (!js_has(o, "type")) return {};
    const int64_t type = js_int(o, "type");
    TStream v;
    // Type 0 is a fixed value. Type 1 sends up to 12 entries of value, hour and minute. Other
    // types give nothing.
    if (type == 0) {
        write_byte(v, 0);
        write_byte(v, uint8_t(js_int(o, "value_fix")));
    } else if (type == 1) {
        const json* list = js_get(o, "value_period");
        const size_t n = list && list->is_array() ? std::min<size_t>(list->size(), kMaxPeriods) : 0;
        write_byte(v, uint8_t(n));
        for (size_t i = 0; i < n; ++i) {
            const json& e = (*list)[i];
            const std::string t = js_str(e, "time");
            // The time must be exactly 5 characters ("hh:mm"); a non-digit hour or minute becomes
            // 0.
            if (t.size() != 5) return {};
            write_byte(v, uint8_t(js_int(e, "value")));
            write_byte(v, uint8_t(num_at(t, 0, 2, 0)));
            write_byte(v, uint8_t(num_at(t, 3, 2, 0)));
        }
    } else {
        return {};
    }
    return elem(6, v.data);
}

TBytes buildData_apn(TCall& c) {
    const json& o = c.value;
    std::string apn = js_str(o, "apn");
    // An empty APN becomes "cmnet"; the three fields go out as one comma-joined text element.
    if (apn.empty()) apn = "cmnet";
    return elem_text(2, to_codepage_utf8(apn + "," + js_str(o, "user") + "," + js_str(o, "pwd")));
}

TBytes buildData_net(TCall& c) {
    const json& o = c.value;
    // Order: mac, server and device UDP ports (defaults 9001, 9090), open or close, ip, mask,
    // gateway, then dns only when given.
    std::string t = js_str(o, "mac");
    t += "," + std::to_string(js_int(o, "port_udp_svr", 9001));
    t += "," + std::to_string(js_int(o, "port_udp_dev", 9090));
    t += js_int(o, "type") == 1 ? ",open" : ",close";
    t += "," + js_str(o, "ip") + "," + js_str(o, "mask") + "," + js_str(o, "gateway");
    const std::string dns = js_str(o, "dns");
    if (!dns.empty()) t += "," + dns;
    return elem_text(1, to_codepage_utf8(t));
}

TBytes buildData_wifi(TCall& c) {
    const json& o = c.value;
    const int64_t type = js_int(o, "type");
    static const char* modes[] = {"ap", "sta", "coe"};
    // The type picks mode text 0..2; type 2 adds the second user and password.
    if (type < 0 || type > 2) return c.ctx.fail(kErrBadValue);
    std::string t = std::string(modes[type]) + "," + js_str(o, "user") + "," + js_str(o, "pwd");
    if (type == 2) t += "," + js_str(o, "user_coe") + "," + js_str(o, "pwd_coe");
    return elem_text(32, to_codepage_utf8(t));
}

TBytes buildData_param_svr(TCall& c) {
    const json& o = c.value;
    std::string t;
    // Only an explicit open of 0 closes. Otherwise the text is "auto", with ip, port (default
    // 9090) and heartbeat seconds (default 30) appended when an ip is present.
    if (js_has(o, "open") && js_int(o, "open") == 0) {
        t = "close";
    } else {
        t = "auto";
        if (js_has(o, "ip"))
            t += "," + js_str(o, "ip") + "," + std::to_string(js_int(o, "port", 9090)) + "," +
                 std::to_string(js_int(o, "sec_hb", 30));
    }
    t = to_codepage_utf8(t);
    // The limit applies after code-page conversion, to the bytes actually sent.
    if (t.size() >= 128) {
        log_write("buildData_param_svr to long!");
        return c.ctx.fail(kErrSvrTooLong);
    }
    return elem_text(3, t);
}

TBytes buildData_sync(TCall& c) { return elem_uint(37, 1, uint64_t(js_as_int(c.value))); }

TBytes buildData_param_io(TCall& c) {
    const json& o = c.value;
    const int64_t type = js_int(o, "type");
    if (type < 0 || type > 2) return {};
    // Ids outside a byte are not outputs of any board: skip them.
    std::vector<int> ids;
    if (const json* a = js_get(o, "ids_io"); a && a->is_array())
        for (const json& e : *a) {
            const int64_t id = js_as_int(e, -1);
            if (id >= 0 && id <= 255) ids.push_back(int(id));
        }
    if (ids.empty()) return {};
    const int largest = *std::max_element(ids.begin(), ids.end());
    // The mask is whole 4-byte words up to the largest id, and id n sets bit n%8 of byte n/8. Ids
    // up to 31 give 4 bytes; id 40 gives 8 bytes with bit 0 of byte 5 set.
    const size_t m = 4 * size_t(largest / 32 + 1);
    TBytes mask(m, 0);
    for (int id : ids) mask[size_t(id) / 8] |= uint8_t(1u << (id % 8));

    TStream v;
    // Type 0 sends polarity and mask. Type 1 sends 2, 1, start hour and minute, end hour and
    // minute, polarity and mask; "08:00-18:30" reads 08, 00, 18 and the last two characters 30.
    // Type 2 sends a lone 3.
    if (type == 0) {
        write_byte(v, uint8_t(js_int(o, "polar")));
        v.write(mask);
    } else if (type == 1) {
        const std::string p = js_str(o, "period");
        write_byte(v, 2);
        write_byte(v, 1);
        write_byte(v, uint8_t(num_at(p, 0, 2, 0)));
        write_byte(v, uint8_t(num_at(p, 3, 2, 0)));
        write_byte(v, uint8_t(num_at(p, 6, 2, 23)));
        write_byte(v, uint8_t(p.size() >= 2 ? num_at(p, p.size() - 2, 2, 59) : 59));
        write_byte(v, uint8_t(js_int(o, "polar")));
        v.write(mask);
    } else {
        write_byte(v, 3);
    }
    return elem(23, v.data);
}

TBytes buildData_set_id(TCall& c) {
    const std::string t = to_codepage_utf8(js_as_str(c.value));
    // The id must be exactly 10 bytes after conversion.
    if (t.size() != 10) return {};
    return elem_text(10, t);
}

TBytes buildData_upgrade(TCall& c) {
    const json& o = c.value;
    const auto file = codec::read_firmware_file(js_str(o, "path"));
    if (!file) return c.ctx.fail(kErrFirmwareOpen);
    const TBytes& data = *file;
    const uint16_t sum = sum16(data.data(), data.size());
    // A given checksum must equal the computed 16-bit sum; without one the file is sent as read.
    if (js_has(o, "checksum")) {
        const int64_t given = js_int(o, "checksum");
        if (given != sum) {
            log_write("buildData_upgrade failed as cs err!", given, sum);
            return c.ctx.fail(kErrFirmwareSum);
        }
    }
    const uint32_t unit = c.ctx.frame.unit_size;
    // Data packets round up: 2500 bytes in 1024-byte units make 3, or 4 with the header packet.
    const uint64_t k = (data.size() + unit - 1) / unit;
    // Packet count and numbers are 2-byte fields (header packet included).
    if (k + 1 > 0xFFFF) return c.ctx.fail(kErrBadValue);
    const std::string model = cp_text(o, "model");
    if (model.find('\0') != std::string::npos) return c.ctx.fail(kErrBadValue);

    const TBytes pkts = T::buildData_pkts_bytes(c.ctx, data, 1, 0, 0, 0, 0);
    // The packet builder must give exactly k packets, or the whole upgrade fails.
    if (count_blocks(pkts) != k) return c.ctx.fail(kErrBadValue);

    // Info text: the sum as four upper-case hex digits, the model, then the MD5 hex behind eight
    // zeros, each ended by a NUL. That is why the model may not contain a NUL.
    char sum_hex[8];
    std::snprintf(sum_hex, sizeof sum_hex, "%04X", unsigned(sum));
    std::string info = sum_hex;
    info += '\0';
    info += model;
    info += '\0';
    info += "00000000" + md5_hex(data);
    info += '\0';

    TStream head;
    // Header packet: 0x12, 7, the packet count including itself, number 0, unit size, 1 and the
    // info element. It goes in front of the data packets with its 2-byte length.
    write_byte(head, 0x12);
    write_byte(head, 7);
    write_uint(head, 2, k + 1);
    write_uint(head, 2, 0);
    write_uint(head, 2, unit);
    write_byte(head, 1);
    put_elem(head, 0x13, to_bytes(info));

    TStream out;
    write_len_bytes(out, head.data);
    out.write(pkts);
    c.count_pkts = int(k + 1);
    return out.data;
}

TBytes buildData_play_list(TCall& c) { return tlv_cmd::buildData_play_list(c.ctx, c.value, c.count_pkts); }

TBytes buildData_gamma(TCall& c) { return T::builddata_gamma_table(c.ctx, c.value, c.count_pkts); }

TBytes buildData_param_timing(TCall& c) {
    const json& o = c.value;
    int64_t interval = 43200;
    // The interval defaults to 43200 and is clamped to 30..43200 when given.
    if (js_has(o, "interval")) interval = std::clamp<int64_t>(js_int(o, "interval"), 30, 43200);
    int tz = 32;
    if (js_has(o, "timezone")) {
        // The timezone is sent in quarter hours, so 5.5 becomes 22. A value that is not finite or
        // lies beyond ±48 quarters keeps 32.
        const double q = js_float(o, "timezone") * 4;
        if (std::isfinite(q) && std::fabs(q) < 1e6) {
            const long r = std::lround(q);
            if (r >= -48 && r <= 48) tz = int(r);
        }
    }
    TStream v;
    write_uint(v, 2, uint64_t(interval));
    // The int8 cast sends negative zones in two's complement: -20 goes out as 0xEC.
    write_byte(v, uint8_t(int8_t(tz)));
    return elem(33, v.data);
}

TBytes buildData_dispatch(TCall& c) {
    const json& o = c.value;
    int64_t type = js_int(o, "type");
    if (type < 0 || type > 2) type = 0;
    // Ids are sent 0-based, so an id of 0 becomes 255 in the byte.
    const uint8_t p = uint8_t(js_int(o, "id_pgm") - 1);
    const bool has_item = js_has(o, "id_item");
    const uint8_t r = uint8_t(js_int(o, "id_rect") - 1);
    const uint8_t i = uint8_t(js_int(o, "id_item") - 1);

    TStream v;
    // Type 0 sends value 0 or 1 alone, or value+3 with program and region when id_item is present.
    // Type 1 sends 2 and the program, or 5 with program, region and item.
    if (type == 0) {
        int64_t val = js_int(o, "value");
        if (val < 0 || val > 1) val = 0;
        if (has_item) {
            write_byte(v, uint8_t(val + 3));
            write_byte(v, p);
            write_byte(v, r);
        } else {
            write_byte(v, uint8_t(val));
        }
    } else if (type == 1) {
        if (has_item) {
            write_byte(v, 5);
            write_byte(v, p);
            write_byte(v, r);
            write_byte(v, i);
        } else {
            write_byte(v, 2);
            write_byte(v, p);
        }
    } else {
        TBytes res;
        // The fallback type needs a resource id of exactly 20 bytes from hex tokens.
        if (!parse_hex_tokens(js_str(o, "id_res"), res) || res.size() != 20) return {};
        write_byte(v, 6);
        v.write(res);
    }
    // ignore_pgm_cmd outside 0..1 becomes 0. The play mode follows in its temporary form, which is
    // 255 when none is given.
    int64_t ignore = js_int(o, "ignore_pgm_cmd");
    if (ignore < 0 || ignore > 1) ignore = 0;
    write_byte(v, uint8_t(ignore));
    tlv_cmd::write_play_model(v, o, true);
    return elem(24, v.data);
}

TBytes buildData_baudrate(TCall& c) { return elem_uint(30, 4, uint64_t(js_as_int(c.value))); }

TBytes buildData_tab_scan(TCall& c) { return scan_packets(c.ctx, &c.value, {}, c.count_pkts); }

TBytes buildData_cancel(TCall& c) {
    const std::string t = js_as_str(c.value);
    // Only "alarm" and "play_list" are known; any other text gives an empty result with no error
    // code.
    if (t == "alarm") return elem(38, {0, 1});
    if (t == "play_list") return elem(39, {0});
    return {};
}

TBytes buildData_delay_start(TCall& c) { return elem_uint(40, 4, uint64_t(js_as_int(c.value))); }

TBytes buildData_show_dev(TCall& c) { return elem_uint(41, 1, uint64_t(js_as_int(c.value))); }

TBytes buildData_param_upload(TCall& c) {
    // Seconds become rounded milliseconds. A negative, non-finite or over-32-bit result is
    // kErrBadValue.
    const double ms = js_float(c.value, "interval") * 1000.0;
    if (!std::isfinite(ms) || ms < 0 || ms > 4294967295.0) return c.ctx.fail(kErrBadValue);
    return elem_uint(42, 4, uint64_t(std::llround(ms)));
}

TBytes buildData_param_inspect(TCall& c) {
    const int64_t type = js_int(c.value, "type");
    // Type 0 switches off with one byte, type 1 adds a 4-byte interval, and other types give
    // nothing.
    if (type == 0) return elem(43, {0});
    if (type != 1) return {};
    TStream v;
    write_byte(v, 1);
    write_uint(v, 4, uint64_t(js_int(c.value, "interval")));
    return elem(43, v.data);
}

// ---- expansion devices ----

TBytes expansion(const TCall& c, const TBytes& data) {
    // Element 36 carries the data, preceded by the command's "type" text and a comma when that
    // text is not empty.
    TStream fs;
    tlv_cmd::build_expend_type(fs, js_str(c.cmd, "type"), data);
    return fs.data;
}

TBytes rate_star_data(const json& o) {
    // A fixed leading 0, then rate_star and polar_io (default 1).
    return {0, uint8_t(js_int(o, "rate_star")), uint8_t(js_int(o, "polar_io", 1))};
}

TBytes param_car_data(const json& o) {
    TStream d;
    write_byte(d, 2);
    write_uint(d, 2, uint64_t(js_int(o, "offset_x")));
    write_uint(d, 2, uint64_t(js_int(o, "offset_y")));
    write_uint(d, 2, uint64_t(js_int(o, "delay_acc")));
    write_byte(d, uint8_t(js_int(o, "trigger_alarm", 1)));
    write_byte(d, uint8_t(js_int(o, "trigger_guest", 1)));
    write_byte(d, uint8_t(js_int(o, "trigger_io", 0)));
    write_uint(d, 2, uint64_t(js_int(o, "w_extend")));
    write_uint(d, 2, uint64_t(js_int(o, "h_extend")));
    return d.data;
}

uint8_t camera_model_code(const std::string& model) {
    if (iequals(model, "OV528")) return 5;
    if (iequals(model, "ZZYY")) return 6;
    return 3;  // VC0706 and anything unknown
}

// bTrigger_off: flags start all set and a trigger given as 0 clears its bit
// (the "expend" form); otherwise a flag is set by a trigger given as 1.
TBytes param_camera_data(const json& o, bool bTrigger_off) {
    const uint8_t code = camera_model_code(js_str(o, "model"));
    const int64_t p = js_int(o, "size_pic");
    uint8_t size = 0;
    // The size code depends on the model. Code 3 sends 17 only for size 1. Code 5 maps 0, 1 and
    // others to 7, 5, 3. Code 6 maps 0, 1, 2 to 4, 2, 6 and halves it when quality is 0, so size 2
    // sends 3.
    if (code == 3) {
        size = p == 1 ? 17 : 0;
    } else if (code == 5) {
        size = p == 0 ? 7 : p == 1 ? 5 : 3;
    } else {
        size = p == 0 ? 4 : p == 1 ? 2 : p == 2 ? 6 : 0;
        if (js_has(o, "quality") && js_int(o, "quality") == 0) size /= 2;
    }
    static const char* triggers[] = {"trigger_acc", "trigger_alarm", "trigger_guest", "trigger_io"};
    // Bits 0..3 are acc, alarm, guest and io. In the off form, only trigger_io given as 0 leaves
    // 0x07.
    uint8_t flags = bTrigger_off ? 0x0F : 0;
    for (int b = 0; b < 4; ++b) {
        if (bTrigger_off) {
            if (js_has(o, triggers[b]) && js_int(o, triggers[b]) == 0) flags &= uint8_t(~(1u << b));
        } else if (js_flag(o, triggers[b])) {
            flags |= uint8_t(1u << b);
        }
    }
    // Layout: model code, then a compression ratio (default 54) for code 3 only, then size and
    // flags.
    TBytes d{code};
    if (code == 3) d.push_back(uint8_t(js_int(o, "ratio_compress", 54)));
    d.push_back(size);
    d.push_back(flags);
    return d;
}

TBytes buildData_rate_star(TCall& c) { return expansion(c, rate_star_data(c.value)); }
TBytes buildData_param_car(TCall& c) { return expansion(c, param_car_data(c.value)); }
TBytes buildData_param_camera(TCall& c) { return expansion(c, param_camera_data(c.value, false)); }
TBytes buildData_camera(TCall& c) { return expansion(c, {4}); }

TBytes buildData_param_sensor(TCall& c) {
    if (!c.value.is_array()) return {};
    // At most 255 sensors, each sent as addr, 2-byte register and type behind lead byte 7 and the
    // count. No type prefix is added.
    const size_t n = std::min<size_t>(c.value.size(), 255);
    TStream d;
    write_byte(d, 7);
    write_byte(d, uint8_t(n));
    for (size_t i = 0; i < n; ++i) {
        const json& e = c.value[i];
        write_byte(d, uint8_t(js_int(e, "addr")));
        write_uint(d, 2, uint64_t(js_int(e, "register")));
        write_byte(d, uint8_t(js_int(e, "type")));
    }
    TStream fs;
    tlv_cmd::build_expend_type(fs, "", d.data);
    return fs.data;
}

TBytes buildData_alarm(TCall& c) { return elem(36, {0x45, uint8_t(js_as_int(c.value))}); }

const std::unordered_map<std::string, uint8_t>& expansion_keys() {
    // Codes of the expansion keys; expansion_query subtracts 96 to get the query byte.
    static const std::unordered_map<std::string, uint8_t> m = {
        {"rate_star", 96}, {"param_car", 98},     {"param_camera", 99},
        {"camera", 100},   {"param_sensor", 103}, {"param_alarm", 105}};
    return m;
}

TBytes buildData_expend(TCall& c) {
    const json& o = c.value;
    // The first member that is an expansion key decides. rate_star reads its fields from the
    // expend object itself, the others from that member's value.
    if (o.is_object()) {
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!expansion_keys().count(it.key())) continue;
            const std::string& k = it.key();
            if (k == "rate_star") return expansion(c, rate_star_data(o));
            if (k == "param_car") return expansion(c, param_car_data(it.value()));
            if (k == "param_camera") return expansion(c, param_camera_data(it.value(), true));
            if (k == "camera") return expansion(c, {4});
            return {};  // sensors and alarm have their own commands
        }
    }
    // A non-object, or an object without an expansion key, is kErrUnknownKey.
    return c.ctx.fail(kErrUnknownKey);
}

TBytes buildData_test(TCall& c) {
    // Type 1 switches the frame to type 3. The data goes out exactly as parsed from hex tokens,
    // with no element around it.
    if (js_int(c.value, "type") == 1) c.type_cmd = 3;
    TBytes out;
    if (!parse_hex_tokens(js_str(c.value, "data"), out)) return {};
    return out;
}

bool is_command_key(const std::string& k);

TBytes expansion_query(TEncodeCtx& ctx, const std::string& key, const json* query) {
    const auto it = expansion_keys().find(key);
    if (it == expansion_keys().end()) return ctx.fail(kErrUnknownKey);
    // The query byte is the code minus 96 (param_car 2, camera 4). param_camera instead sends its
    // model code from the query object's "model", or 3 without one.
    uint8_t code = uint8_t(it->second - 96);
    if (key == "param_camera") code = query && query->is_object() ? camera_model_code(js_str(*query, "model")) : 3;
    return elem(36, {code});
}

TBytes buildData_get(TCall& c) {
    const json& v = c.value;
    // A string names what to read. Keys with a reply tag send an empty element of that tag, imsi
    // sends element 44 with 1, and other command keys go to the expansion query, which rejects
    // keys it does not know.
    if (v.is_string()) {
        const std::string k = v.get<std::string>();
        if (!is_command_key(k)) return c.ctx.fail(kErrUnknownKey);
        static const std::unordered_map<std::string, uint8_t> reply_tags = {
            {"dev_info", 10},     {"param_dev", 27},   {"power", 4},       {"light", 6},
            {"param_gprs", 2},    {"param_net", 1},    {"param_wifi", 32}, {"param_svr", 3},
            {"sync", 37},         {"param_timing", 33}, {"baudrate", 30},  {"delay_start", 40},
            {"show_dev", 41},     {"param_upload", 42}};
        if (const auto t = reply_tags.find(k); t != reply_tags.end()) return elem(t->second, {});
        if (k == "imsi") return elem(44, {1});
        return expansion_query(c.ctx, k, nullptr);
    }
    if (v.is_object()) {
        // In object form the first "expend" or "param_io" member decides; a param_io value of 1 is
        // sent as 2.
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.key() == "expend") return expansion_query(c.ctx, js_as_str(it.value()), &v);
            if (it.key() == "param_io") {
                int64_t n = js_as_int(it.value());
                if (n == 1) n = 2;
                return elem(23, {uint8_t(n)});
            }
        }
    }
    return c.ctx.fail(kErrUnknownKey);
}

TBytes buildData_text_part_update(TCall& c) {
    return tlv_prog::buildData_text_part_update(c.ctx, c.value, c.count_pkts);
}
TBytes buildData_rt_show(TCall& c) { return tlv_prog::buildData_rt_show(c.ctx, c.value, c.count_pkts); }
TBytes buildData_param_status_led(TCall& c) {
    return tlv_prog::buildData_param_status_led(c.ctx, c.value, c.count_pkts);
}

struct TKey {
    const char* key;
    uint8_t code;
    TEncoder fn;
};

// Name, command code and encoder for each key. Codes 33 and 128 also set the frame type in
// build_data_cmd.
const TKey kCommands[] = {
    {"dev_info", 1, nothing},
    {"timing", 2, buildData_timing},
    {"delete", 3, buildData_delete},
    {"param_dev", 4, buildData_param_dev},
    {"power", 5, buildData_power},
    {"light", 6, buildData_light},
    {"param_gprs", 7, buildData_apn},
    {"param_net", 8, buildData_net},
    {"param_wifi", 9, buildData_wifi},
    {"param_svr", 10, buildData_param_svr},
    {"text_part_update", 11, buildData_text_part_update},
    {"rt_show", 12, buildData_rt_show},
    {"sync", 13, buildData_sync},
    {"param_io", 14, buildData_param_io},
    {"set_id", 32, buildData_set_id},
    {"upgrade", 33, buildData_upgrade},
    {"play_list", 34, buildData_play_list},
    {"gamma", 35, buildData_gamma},
    {"imsi", 44, nothing},
    {"rt_property", 65, nothing},
    {"trans", 66, nothing},
    {"threshold_light", 67, nothing},
    {"param_timing", 81, buildData_param_timing},
    {"dispatch", 82, buildData_dispatch},
    {"load_res", 83, nothing},
    {"baudrate", 85, buildData_baudrate},
    {"param_source", 86, nothing},
    {"tab_scan", 87, buildData_tab_scan},
    {"cancel", 88, buildData_cancel},
    {"delay_start", 89, buildData_delay_start},
    {"show_dev", 90, buildData_show_dev},
    {"param_upload", 91, buildData_param_upload},
    {"param_inspect", 92, buildData_param_inspect},
    {"param_status_led", 93, buildData_param_status_led},
    {"expend", 96, buildData_expend},
    {"rate_star", 97, buildData_rate_star},
    {"param_car", 98, buildData_param_car},
    {"param_camera", 99, buildData_param_camera},
    {"camera", 100, buildData_camera},
    {"param_sensor", 103, buildData_param_sensor},
    {"param_alarm", 105, buildData_alarm},
    {"test", 127, buildData_test},
    {"get", 128, buildData_get},
};

const std::unordered_map<std::string, const TKey*>& command_keys() {
    static const std::unordered_map<std::string, const TKey*> m = [] {
        std::unordered_map<std::string, const TKey*> r;
        // The index is built once from kCommands; emplace keeps the first entry if a key appears
        // twice.
        for (const TKey& k : kCommands) r.emplace(k.key, &k);
        return r;
    }();
    return m;
}

bool is_command_key(const std::string& k) { return command_keys().count(k) != 0; }

}  // namespace

int TData_deal_led_tlv::command_code(const std::string& key) {
    auto it = command_keys().find(key);
    return it == command_keys().end() ? -1 : it->second->code;
}

// ---- shared pieces ----

namespace tlv_cmd {

void write_play_model(TStream& fs, const json& obj, bool temp) {
    // The first of play_loop (0 and a 2-byte count), play_fixed_time (1 and 2 bytes) or play_cmd
    // (2) present decides. With none, the temporary form sends 255 and the other form loops once
    // (0, then 1).
    if (js_has(obj, "play_loop")) {
        write_byte(fs, 0);
        write_uint(fs, 2, uint64_t(js_int(obj, "play_loop")));
    } else if (js_has(obj, "play_fixed_time")) {
        write_byte(fs, 1);
        write_uint(fs, 2, uint64_t(js_int(obj, "play_fixed_time")));
    } else if (js_has(obj, "play_cmd")) {
        write_byte(fs, 2);
    } else if (temp) {
        write_byte(fs, 255);
    } else {
        write_byte(fs, 0);
        write_uint(fs, 2, 1);
    }
}

void scan_byte(const json& dev, uint8_t& scan, uint8_t& polarity) {
    const int64_t s = js_int(dev, "type_scan");
    int64_t high = s >> 4, low = s & 15;
    // Without decoder 1, a low nibble below 8 gives high+16 with polar_nodecoder as polarity,
    // otherwise 143-low. With decoder 1, low rises by one when high is 0, then low*16+high, plus 5
    // above 16: type_scan 0x21 gives 18+5 = 23.
    if (js_int(dev, "decoder") != 1) {
        if (low < 8) {
            scan = uint8_t(high + 16);
            polarity = uint8_t(js_int(dev, "polar_nodecoder"));
        } else {
            scan = uint8_t(143 - low);
            polarity = 0;
        }
        return;
    }
    if (high == 0) ++low;
    int64_t b = low * 16 + high;
    if (b > 16) b += 5;
    scan = uint8_t(b);
    polarity = 0;
}

bool build_scan_table(TEncodeCtx& ctx, const json* tab, TBytes& out) {
    out.clear();
    if (!tab || !tab->is_object()) return ctx.fail_with(kErrScanTable);
    const int64_t w = js_int(*tab, "w"), h = js_int(*tab, "h");
    const json* data = js_get(*tab, "data");
    // w*h must equal the entry count. Each entry is a position turned into (v % w, v / w), so w 8
    // and v 19 give (3, 2).
    if (w <= 0 || h <= 0 || !data || !data->is_array() || uint64_t(w) * uint64_t(h) != data->size())
        return ctx.fail_with(kErrScanTable);
    if (w > 255 || h > 255) return ctx.fail_with(kErrBadValue);  // sent as one byte each
    out.reserve(2 + 2 * data->size());
    out.push_back(uint8_t(w));
    out.push_back(uint8_t(h));
    for (const json& e : *data) {
        const int64_t v = js_as_int(e, -1);
        if (v < 0 || v >= w * h) {  // a position off the module
            out.clear();
            return ctx.fail_with(kErrScanTable);
        }
        out.push_back(uint8_t(v % w));
        out.push_back(uint8_t(v / w));
    }
    return true;
}

// One block is unwrapped to its bare contents with count 1. Otherwise the list is returned as is
// with its block count, which is 0 for an empty list.
TBytes bare_if_single(TBytes list, int& count_pkts) {
    const size_t n = count_blocks(list, 2);
    count_pkts = int(n);
    if (n == 1) return nth_block(list, 0, 2);
    return list;
}

TBytes merge_ppt_data(const TEncodeCtx& ctx, const TBytes& head, const TBytes& blocks, bool bHead, int& count_pkts) {
    // Size of the contents of every block, without lengths (up to the first
    // empty or broken block).
    size_t body_size = 0;
    // The first pass sums the block contents. A zero-length or truncated block ends the scan, so
    // the blocks after it are left out of a merged payload.
    for (size_t pos = 0; blocks.size() - pos >= 2;) {
        const size_t n = get_uint(blocks, pos, 2);
        if (n == 0 || blocks.size() - pos - 2 < n) break;
        body_size += n;
        pos += 2 + n;
    }
    // Frame overhead: 4 bytes after the length field plus a possible checksum.
    if (head.size() + body_size + 6 <= ctx.frame.max_frame_len) {
        TBytes body;
        body.reserve(body_size);
        for (size_t pos = 0; body.size() < body_size;) {
            const size_t n = get_uint(blocks, pos, 2);
            body.insert(body.end(), blocks.begin() + long(pos + 2), blocks.begin() + long(pos + 2 + n));
            pos += 2 + n;
        }
        TBytes out = bHead ? head : body;
        append_bytes(bHead ? body : head, out);
        count_pkts = out.empty() ? 0 : 1;
        return out;
    }
    // Otherwise the head becomes its own length-prefixed block, placed before or after the others.
    TStream list;
    list.data.reserve(blocks.size() + head.size() + 2);
    if (!bHead) list.write(blocks);
    if (!head.empty()) write_len_bytes(list, head);
    if (bHead) list.write(blocks);
    return bare_if_single(std::move(list.data), count_pkts);
}

TBytes buildData_play_list(TEncodeCtx& ctx, const json& list, int& count_pkts) {
    if (!list.is_array()) return {};
    std::vector<std::pair<uint8_t, uint8_t>> runs;
    bool capped = false;
    // Splits a length into runs of at most 255 seconds: 600 gives 255, 255 and 90.
    auto add = [&](int64_t len, uint8_t prog) {
        while (len > 0) {
            if (runs.size() >= kMaxPlayRuns) {
                capped = true;
                return;
            }
            const int64_t r = std::min<int64_t>(len, 255);
            runs.emplace_back(uint8_t(r), prog);
            len -= r;
        }
    };
    // c is the last second already covered. An entry must start strictly after it, so overlapping
    // or out-of-order entries are skipped.
    int64_t c = 0;
    for (const json& e : list) {
        const std::string ts = js_str(e, "ts_begin");
        if (ts.size() != 8) continue;
        const int64_t hh = num_at(ts, 0, 2, -1), mm = num_at(ts, 3, 2, -1), ss = num_at(ts, 6, 2, -1);
        if (hh < 0 || mm < 0 || ss < 0) continue;
        const int64_t s = hh * 3600 + mm * 60 + ss;
        if (s <= c) continue;
        const int64_t id = js_int(e, "id_pro");
        // A program that plays for no time would move the timeline backwards.
        if (id >= 1 && js_int(e, "time") <= 0) {
            log_write("buildData_play_list: entry without play time skipped", js_dump(e));
            continue;
        }

        // The run length is one byte: long gaps are split like long programs.
        if (s - c > 1) {
            // A gap is filled with program byte 255: with c at 0 and a start at 3600, this adds
            // 3599 seconds and c becomes 3599.
            add(s - c - 1, 255);
            c = s - 1;
        }
        if (id >= 1) {
            if (id > 255) return ctx.fail(kErrBadValue);  // index 255 means "nothing plays"
            const int64_t t = std::clamp<int64_t>(js_int(e, "time"), 0, int64_t(1) << 32);
            add(t, uint8_t(id - 1));
            // c lands on the program's last second: start 3600 and time 60 leave c at 3659.
            c = s + t - 1;
        }
    }
    if (capped) log_write("buildData_play_list: list cut to", kMaxPlayRuns, "runs; later entries not sent");
    TStream d;
    // Layout: a 2-byte run count, then length and program byte for each run.
    write_uint(d, 2, runs.size());
    for (const auto& r : runs) {
        write_byte(d, r.first);
        write_byte(d, r.second);
    }
    // Data smaller than one unit goes as a single type-5 packet; longer data becomes type-3 data
    // packets.
    if (d.size() < ctx.frame.unit_size) {
        TStream p;
        T::write_pkt_one(ctx, p, d.data, 5, 0, d.size(), 1, 0, 0, 0, 0);
        count_pkts = 1;
        return p.data;
    }
    return bare_if_single(T::buildData_pkts_bytes(ctx, d.data, 3, 0, 0, 0, 0), count_pkts);
}

void build_expend_type(TStream& fs, const std::string& type, const TBytes& data) {
    // Identical in shape to expansion's element: tag 36, then the length of prefix and data
    // together.
    const std::string t = type.empty() ? std::string() : to_codepage_utf8(type) + ",";
    write_byte(fs, 36);
    write_tlv_len(fs, data.size() + t.size());
    fs.write(t);
    fs.write(data);
}

}  // namespace tlv_cmd

// ---- dispatch ----

TBytes TData_deal_led_tlv::build_data_cmd(TEncodeCtx& ctx, const json* jsCmd, int& count_pkts, uint8_t& type_cmd) {
    // count_pkts stays 0 for any failure before an encoder runs.
    count_pkts = 0;
    if (!jsCmd || !jsCmd->is_object()) return ctx.fail(kErrNoCommand);
    const TKey* key = nullptr;
    const json* value = nullptr;
    // The first member found in the table is used; the other members stay available to the encoder
    // through the whole command object.
    for (auto it = jsCmd->begin(); it != jsCmd->end() && !key; ++it) {
        const auto f = command_keys().find(it.key());
        if (f != command_keys().end()) {
            key = f->second;
            value = &it.value();
        }
    }
    if (!key) return ctx.fail(kErrUnknownKey);
    count_pkts = 1;
    type_cmd = 2;
    // upgrade goes out as frame type 4 and get as type 3; test may switch itself to 3.
    if (key->code == 33) type_cmd = 4;
    if (key->code == 128) type_cmd = 3;

    TCall call{ctx, *value, *jsCmd, count_pkts, type_cmd};
    return codec::run_encoder(ctx, key->key, count_pkts, [&] { return key->fn(call); });
}

}  // namespace sd
