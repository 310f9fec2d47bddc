// Decoding of device frames (TLV protocol) into result documents: status
// replies, error replies, the device login and the parameter read-backs.
//
// Every result is built with the JSON writer, so text a device sends can never
// change a result's structure. Every read is bounded by the frame's payload
// (the trailing checksum excluded): a declared length that runs past it
// rejects the element instead of reading beyond it.

#include "device/protocol/text_fields.h"
#include "device/protocol/tlv.h"
#include "device/protocol/wire_log.h"

#include "base/codepage.h"
#include "base/log.h"

#include <QString>
#include <string_view>
#include <vector>

namespace sd {
namespace {

constexpr size_t kHeadLen = 10;      // frame bytes in front of the payload
constexpr uint8_t kFlagSum = 0x80;   // frame flags: a 16-bit sum follows the payload

// Where a frame's payload lies; ok is false when the frame is shorter than its
// header (plus the checksum when the flags announce one).
struct TPayload {
    // end is exclusive. It stays 0 when ok is false, so size() has meaning only once ok is set.
    size_t begin = kHeadLen;
    size_t end = 0;
    bool ok = false;
    size_t size() const { return end - begin; }
};

// For example, a 12-byte frame with the sum flag has tail 2, end 10 and an empty but valid
// payload.
TPayload payload_of(const TBytes& data) {
    TPayload p;
    if (data.size() < kHeadLen) return p;
    // Byte 8 holds the frame flags.
    const size_t tail = (data[8] & kFlagSum) ? 2 : 0;
    if (data.size() < kHeadLen + tail) return p;
    p.end = data.size() - tail;
    p.ok = true;
    return p;
}

// Error result: ack.cmd "err" with errCode, plus the frame's sno.
std::string err_form(int code, int sno) {
    json j;
    j["ack"]["cmd"] = "err";
    j["ack"]["errCode"] = code;
    j["sno"] = sno;
    return js_dump(j);
}

// The payload's first element, bounded by the payload.
bool first_element(const TBytes& data, const TPayload& pl, uint8_t& tag, TBytes& value) {
    // Only the first tag/length/value is taken; later elements are not looked at.
    if (pl.size() < 1) return false;
    size_t pos = pl.begin;
    tag = data[pos++];
    size_t len = 0;
    // read_tlv_len advances pos past the length field, bounded by the payload end.
    if (!read_tlv_len(data.data(), pl.end, pos, len)) return false;
    // The value must end inside the payload, never in the checksum.
    if (len > pl.end - pos) return false;
    value.assign(data.begin() + pos, data.begin() + pos + len);
    return true;
}

// The comma-separated fields of a reply text; an empty text has none.
std::vector<std::string> reply_fields(const std::string& s) {
    if (s.empty()) return {};
    return split_commas(s);
}

// Fields separated by commas and blanks; double quotes group a field ("" is a
// quote inside it). Blanks around separators are skipped; a trailing comma
// adds one empty field.
std::vector<std::string> split_delimited(const std::string& s) {
    // For example, a, "b""c" , yields a, b"c and one empty field. a,,b yields an empty middle
    // field.
    std::vector<std::string> out;
    const size_t n = s.size();
    // Any byte up to space counts as blank. Blanks also end an unquoted field, so "a b" gives two
    // fields.
    auto blank = [&](size_t i) { return static_cast<unsigned char>(s[i]) <= ' '; };
    size_t i = 0;
    auto skip_blanks = [&] {
        while (i < n && blank(i)) ++i;
    };
    skip_blanks();
    while (i < n) {
        std::string field;
        // A quote that is never closed runs to the end of the text.
        if (s[i] == '"') {
            ++i;
            while (i < n) {
                if (s[i] == '"') {
                    if (i + 1 < n && s[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += s[i++];
            }
        } else {
            // Unquoted field; it may be empty when a comma follows directly.
            const size_t start = i;
            while (i < n && !blank(i) && s[i] != ',') ++i;
            field.assign(s, start, i - start);
        }
        out.push_back(std::move(field));
        skip_blanks();
        if (i < n && s[i] == ',') {
            ++i;
            // Only a comma that is the text's last byte adds the empty field. "a, " gives just a.
            if (i == n) out.emplace_back();
            skip_blanks();
        }
    }
    return out;
}

// "hh:mm" of two bytes.
std::string clock_text(int h, int m) { return two_digits(h) + ":" + two_digits(m); }

// ---- one decoder per tag; false = rejected ----

bool deal_net(const TBytes& bin, json& m) {
    // 4 fields, or 7 and more, fill param_net. Any other count leaves it an empty object, still
    // accepted.
    const auto f = reply_fields(reply_text(bin));
    json net = json::object();
    if (f.size() == 4 || f.size() >= 7) {
        net["mac"] = f[0];
        net["port_udp_svr"] = field_int(f[1], 9001);
        net["port_udp_dev"] = field_int(f[2], 9091);
        // "close" gives 0; any other text gives 1.
        net["type"] = f[3] == "close" ? 0 : 1;
        if (f.size() >= 7) {
            net["ip"] = f[4];
            net["mask"] = f[5];
            net["gateway"] = f[6];
            if (f.size() >= 8) net["dns"] = f[7];
        }
    }
    m["ack"]["param_net"] = std::move(net);
    return true;
}

bool deal_gprs(const TBytes& bin, json& m) {
    // Exactly 3 fields (apn, user, pwd) or 1 (apn); any other count is rejected.
    const auto f = reply_fields(reply_text(bin));
    json g;
    if (f.size() == 3) {
        g["apn"] = f[0];
        g["user"] = f[1];
        g["pwd"] = f[2];
    } else if (f.size() == 1) {
        g["apn"] = f[0];
    } else {
        return false;
    }
    m["ack"]["param_gprs"] = std::move(g);
    return true;
}

bool deal_svr(const TBytes& bin, json& m) {
    const auto f = reply_fields(reply_text(bin));
    // Exactly 4 fields; open is 1 only for "auto".
    if (f.size() != 4) return false;
    json s;
    s["open"] = f[0] == "auto" ? 1 : 0;
    s["ip"] = f[1];
    s["port"] = field_int(f[2], 0);
    s["sec_hb"] = field_int(f[3], 0);
    m["ack"]["param_svr"] = std::move(s);
    return true;
}

bool deal_power(const TBytes& bin, json& m) {
    // Byte 0 is the period count n, byte 1 the mode or week mask. 4 bytes per period follow: start
    // hour, minute, end hour, minute.
    if (bin.empty()) return false;
    const size_t n = bin[0];
    // The length must be exact: 2 periods need 10 bytes.
    if (bin.size() != 4 * n + 2) return false;
    json p;
    if (n == 0) {
        const int a = bin[1];
        // Modes 0 and 1 pass through; higher modes are shifted by 2, so 2 becomes 4.
        p["type"] = a < 2 ? a : a + 2;
    } else {
        p["type"] = 2;
        json period = json::array();
        for (size_t k = 0; k < n; ++k) {
            const size_t at = 2 + 4 * k;
            period.push_back(clock_text(bin[at], bin[at + 1]) + "-" + clock_text(bin[at + 2], bin[at + 3]));
        }
        json week = json::array();
        // Bits 0–6 of byte 1 become days 1–7; 0x05 gives [1, 3].
        for (int bit = 0; bit < 7; ++bit)
            if (bin[1] & (1u << bit)) week.push_back(bit + 1);
        p["period"] = std::move(period);
        p["week"] = std::move(week);
    }
    m["ack"]["power"] = std::move(p);
    return true;
}

bool deal_light(const TBytes& bin, json& m) {
    if (bin.empty()) return false;
    const size_t n = bin[0];
    json l;
    // 255 means type 2, whatever follows.
    if (n == 255) {
        l["type"] = 2;
    } else if (n > 0 && bin.size() == 3 * n + 1) {
        l["type"] = 1;
        json list = json::array();
        for (size_t k = 0; k < n; ++k) {
            const size_t at = 1 + 3 * k;
            json e;
            e["time"] = clock_text(bin[at + 1], bin[at + 2]);
            e["value"] = bin[at];
            list.push_back(std::move(e));
        }
        l["value_period"] = std::move(list);
    } else if (n == 0 && bin.size() == 2) {
        l["type"] = 0;
        l["value_fix"] = bin[1];
    } else {
        return false;
    }
    m["ack"]["light"] = std::move(l);
    return true;
}

bool deal_dev_info(const TBytes& bin, json& m) {
    // Fields: id, two version parts joined by "_" (for example 2 and 15 give "2_15"), then
    // optional model and extra.
    const auto f = split_delimited(reply_text(bin));
    if (f.size() < 3) return false;
    json d;
    d["id_dev"] = f[0];
    d["version"] = f[1] + "_" + f[2];
    if (f.size() > 3) d["model"] = f[3];
    if (f.size() > 4) d["expend"] = f[4];
    m["ack"]["dev_info"] = std::move(d);
    return true;
}

bool deal_param_dev_short(const TBytes& bin, json& m) {
    // Fixed layout: two-byte width, height and rotation at offsets 0, 2 and 8; the other fields
    // are single bytes.
    if (bin.size() < 12) return false;
    json d;
    d["width"] = le16(bin, 0);
    d["height"] = le16(bin, 2);
    d["type_color"] = bin[4];
    d["polar_data"] = bin[5];
    d["polar_oe"] = bin[6];
    d["type_scan"] = bin[7];
    d["angle_rotate"] = le16(bin, 8);
    d["rate_frame"] = bin[10];
    d["delay_frame"] = bin[11];
    m["ack"]["param_dev"] = std::move(d);
    return true;
}

// Scan fields from the read-back scan byte b (b10 = the byte after it).
void scan_fields(json& d, int b, int b10) {
    // Bytes 17–21 give decoder 0 with 16·(b-16): 18 gives 32. The next byte becomes
    // polar_nodecoder.
    if (b >= 17 && b <= 21) {
        d["decoder"] = 0;
        d["type_scan"] = (b - 16) * 16;
        d["polar_nodecoder"] = b10;
    } else if (b >= 128) {
        d["decoder"] = 0;
        d["type_scan"] = 597 - (b - 128);
    } else {
        // Decoder types: low nibble times 16, plus high nibble, less 1 when the low nibble is 0.
        d["decoder"] = 1;
        // Values above 21 first lose 5. 35 becomes 30 (0x1E), giving 14·16 + 1 = 225.
        if (b > 21) b -= 5;
        const int h = b & 15;
        const int l = (b >> 4) - (h == 0 ? 1 : 0);
        d["type_scan"] = h * 16 + l;
    }
}

bool deal_param_dev(const TBytes& bin, json& m) {
    // Form byte 0 needs 16 bytes. Other forms need 5 and report only the width and height.
    if (bin.size() < 5 || (bin[0] == 0 && bin.size() < 16)) {
        log_write("read_param_dev_ex: tlv data err", hex_text(bin));
        return false;
    }
    json d;
    d["width"] = le16(bin, 1);
    d["height"] = le16(bin, 3);
    if (bin[0] == 0) {
        d["polar_data"] = bin[5];
        d["polar_oe"] = bin[6];
        // A colour type of 0 is reported as 1. Gray is the byte minus one.
        d["type_color"] = bin[7] == 0 ? 1 : bin[7];
        d["gray"] = int(bin[8]) - 1;
        scan_fields(d, bin[9], bin[10]);
        d["line_bank"] = bin[11];
        d["segment"] = bin[12];
        d["delay_frame"] = bin[13];
        d["rate_frame"] = bin[14];
        d["backgroup"] = bin[15];
        // Each byte beyond 16 counts one output. data_out lists indices, not the bytes: 20 bytes
        // give [0, 1, 2, 3].
        const size_t count_io = bin.size() - 16;
        d["count_io"] = count_io;
        json out = json::array();
        for (size_t i = 0; i < count_io; ++i) out.push_back(i);
        d["data_out"] = std::move(out);
    }
    m["ack"]["param_dev"] = std::move(d);
    return true;
}

bool deal_wifi(const TBytes& bin, json& m) {
    // Fields: mode, user and password, plus a second user/password pair when there are 5.
    const std::string raw = reply_text(bin);
    const auto f = reply_fields(raw);
    // Other counts still succeed, with the raw text as param_wifi.
    if (f.size() != 3 && f.size() != 5) {
        // Only the count: the text may hold a password.
        log_write("buildData_json_ret_wifi", f.size());
        m["ack"]["param_wifi"] = raw;
        return true;
    }
    json w;
    // "sta" gives 1, "coe" 2, anything else 0.
    w["type"] = f[0] == "sta" ? 1 : f[0] == "coe" ? 2 : 0;
    w["user"] = f[1];
    w["pwd"] = f[2];
    if (f.size() == 5) {
        w["user_coe"] = f[3];
        w["pwd_coe"] = f[4];
    }
    m["ack"]["param_wifi"] = std::move(w);
    return true;
}

bool deal_timing(const TBytes& bin, json& m) {
    // Two-byte interval, then a signed zone byte: 0x16 gives 5.5, 0xE4 gives -7.0.
    if (bin.size() != 3) return false;
    json t;
    t["interval"] = le16(bin, 0);
    // The zone is a signed count of quarter hours; a quarter is exact in
    // binary, so the number is exact to two decimals as it stands.
    t["timezone"] = double(static_cast<int8_t>(bin[2])) / 4.0;
    m["ack"]["param_timing"] = std::move(t);
    return true;
}

bool deal_load_state(const TBytes& bin, json& m) {
    // 25 bytes: task id at 0, 20 resource-id bytes from 4, status at 24.
    if (bin.size() != 25) return false;
    const int s = bin[24];
    json l;
    if (s == 0) {
        l["state"] = "ok";
        l["id_res"] = hex_lower(bin, 4, 20);
    } else {
        l["state"] = "failed";
        l["id_res"] = hex_lower(bin, 4, 20);
        // Status 255 is kept as it is; others are offset by kAckStatusBase.
        l["errCode"] = s == 255 ? 255 : s + kAckStatusBase;
    }
    l["id_task"] = le32(bin, 0);
    m["cmd"]["load_res"] = std::move(l);
    return true;
}

bool deal_load_progress(const TBytes& bin, json& m) {
    // Logged before the length check, so a short error frame is still logged.
    if (!bin.empty() && bin[0] == 1) log_write("dev upload err:", hex_text(bin));
    // 28 bytes: marker, task id at 1, 20 id bytes from 5, start number at 25, count at 27.
    if (bin.size() != 28) return false;
    json l;
    l["state"] = "running";
    l["id_res"] = hex_lower(bin, 5, 20);
    l["no_from"] = le16(bin, 25);
    l["count"] = bin[27];
    l["id_task"] = le32(bin, 1);
    m["cmd"]["load_res"] = std::move(l);
    return true;
}

void expansion_err(json& m) {
    m["ack"]["cmd"] = "err";
    m["ack"]["errcode"] = 255;
}

bool deal_camera(const TBytes& bin, json& m) {
    // Reached only from deal_expansion, which has rejected an empty value, so bin[0] exists.
    const int kind = bin[0];
    if (bin.size() < 3 || (kind == 3 && bin.size() < 4)) return false;
    json c;
    int flags = 0;
    // Kind 3 carries ratio, size and flags; 17 means size 1, anything else 0.
    if (kind == 3) {
        c["ratio_compress"] = bin[1];
        c["size_pic"] = bin[2] == 17 ? 1 : 0;
        flags = bin[3];
    } else if (kind == 5) {
        switch (bin[1]) {
        case 3: c["size_pic"] = 2; break;
        case 5: c["size_pic"] = 1; break;
        case 7: c["size_pic"] = 0; break;
        default: break;  // a size this program does not know: left out
        }
        flags = bin[2];
    } else {
        // Other kinds: an odd byte means quality 0 with the byte as is. An even one means quality
        // 1 with it halved: 4 gives size 2, 1 gives size 0, 3 gives none.
        int q = bin[1];
        if (q & 1) {
            c["quality"] = 0;
        } else {
            c["quality"] = 1;
            q /= 2;
        }
        switch (q) {
        case 0: c["size_pic"] = 1; break;
        case 1: c["size_pic"] = 0; break;
        case 2: c["size_pic"] = 2; break;
        default: break;
        }
        flags = bin[2];
    }
    // Each trigger keeps its bit value, not 0/1: flags 0x0A give alarm 2 and io 8.
    c["trigger_acc"] = flags & 1;
    c["trigger_alarm"] = flags & 2;
    c["trigger_guest"] = flags & 4;
    c["trigger_io"] = flags & 8;
    m["ack"]["expend"]["param_camera"] = std::move(c);
    return true;
}

bool deal_expansion(const TBytes& bin, json& m) {
    // Byte 0 selects the expansion kind.
    if (bin.empty()) return false;
    switch (bin[0]) {
    case 0:
    case 1: {
        if (bin.size() < 2) return false;
        json r;
        r["rate_star"] = bin[1];
        if (bin.size() >= 3) r["polar_io"] = bin[2];
        m["ack"]["rate_star"] = std::move(r);
        return true;
    }
    case 2: {
        if (bin.size() < 10) return false;
        json c;
        c["offset_x"] = le16(bin, 1);
        c["offset_y"] = le16(bin, 3);
        c["delay_acc"] = le16(bin, 5);
        c["trigger_alarm"] = bin[7];
        c["trigger_guest"] = bin[8];
        c["trigger_io"] = bin[9];
        if (bin.size() > 13) {
            c["w_extend"] = le16(bin, 10);
            c["h_extend"] = le16(bin, 12);
        }
        m["ack"]["expend"]["param_car"] = std::move(c);
        return true;
    }
    case 3:
    case 5:
    case 6:
        return deal_camera(bin, m);
    case 7: {
        // A short sensor reply still counts as handled, with an error ack.
        if (bin.size() < 2) {
            expansion_err(m);
            return true;
        }
        const size_t n = bin[1];
        // n sensors of 4 bytes each; a wrong length is reported as "data_invalid", not rejected.
        if (bin.size() != 4 * n + 2) {
            m["ack"]["param_sensor"] = "data_invalid";
            return true;
        }
        json list = json::array();
        for (size_t k = 0; k < n; ++k) {
            const size_t at = 2 + 4 * k;
            json e;
            e["addr"] = bin[at];
            e["register"] = le16(bin, at + 1);
            e["type"] = bin[at + 3];
            list.push_back(std::move(e));
        }
        m["ack"]["param_sensor"] = std::move(list);
        return true;
    }
    case 9:
        // Alarm needs exactly 2 bytes; otherwise an error ack, still handled.
        if (bin.size() == 2)
            m["ack"]["alarm"] = bin[1];
        else
            expansion_err(m);
        return true;
    default:
        // Unknown kinds are accepted with this marker, which keeps member non-empty.
        m["unknown"] = 1;
        return true;
    }
}

// Accepts only a value of exactly len bytes.
bool deal_fixed(const TBytes& bin, size_t len) { return bin.size() == len; }

bool deal_info_readonly(const TBytes& bin, json& m) {
    log_write("info_readonly:", hex_text(bin), reply_text(bin));
    if (bin.empty()) return false;
    const int k = bin[0];
    const char* name = nullptr;
    // Kind 1 or any value of 16 and up is imsi; 2 is dev_state; others are rejected.
    if (k == 1 || k >= 16)
        name = "imsi";
    else if (k == 2)
        name = "dev_state";
    else
        return false;
    // Below 16 the text starts after the kind byte. From 16 up the first byte is part of the text.
    m["ack"][name] = k < 16 ? reply_text(bin, 1) : reply_text(bin);
    return true;
}

// Login text bytes: the payload from offset 12, without the checksum.
std::string_view login_bytes(const TBytes& data) {
    const TPayload pl = payload_of(data);
    // Skips the 10-byte head and 2 more bytes. Returns an empty view when nothing lies between
    // offset 12 and the checksum.
    const size_t from = kHeadLen + 2;
    if (!pl.ok || pl.end <= from) return {};
    return std::string_view(reinterpret_cast<const char*>(data.data()) + from, pl.end - from);
}

}  // namespace

std::string TData_deal_led_tlv::parseData_login(const TBytes& data) {
    // The login text converted from the device code page to UTF-8.
    return from_codepage_utf8(login_bytes(data));
}

bool TData_deal_led_tlv::dealData_bin(uint8_t cmd, const TBytes& bin, json& member) {
    // Cleared first, so nothing from an earlier reply survives.
    member = json::object();
    bool ok = false;
    switch (cmd) {
    case 1: ok = deal_net(bin, member); break;
    case 2: ok = deal_gprs(bin, member); break;
    case 3: ok = deal_svr(bin, member); break;
    case 4: ok = deal_power(bin, member); break;
    case 5:
        // The content is only logged; any value is accepted.
        log_write("auto_tiiming", hex_text(bin));
        member["cmd"]["timing"] = 1;
        ok = true;
        break;
    case 6: ok = deal_light(bin, member); break;
    case 10: ok = deal_dev_info(bin, member); break;
    case 11: ok = deal_param_dev_short(bin, member); break;
    case 27: ok = deal_param_dev(bin, member); break;
    case 30:
        if ((ok = deal_fixed(bin, 4))) member["ack"]["baudrate"] = le32(bin, 0);
        break;
    case 32: ok = deal_wifi(bin, member); break;
    case 33: ok = deal_timing(bin, member); break;
    case 34: ok = deal_load_state(bin, member); break;
    case 35: ok = deal_load_progress(bin, member); break;
    case 36: ok = deal_expansion(bin, member); break;
    case 37:
        if ((ok = deal_fixed(bin, 1))) member["ack"]["sync"] = bin[0];
        break;
    case 40:
        if ((ok = deal_fixed(bin, 4))) member["ack"]["delay_start"] = le32(bin, 0);
        break;
    case 41:
        // Four bytes are required, but only the first is reported.
        if ((ok = deal_fixed(bin, 4))) member["ack"]["show_dev"] = bin[0];
        break;
    case 42:
        // Integer division: 61500 gives 61.
        if ((ok = deal_fixed(bin, 4))) member["ack"]["param_upload"]["interval"] = le32(bin, 0) / 1000;
        break;
    case 44: ok = deal_info_readonly(bin, member); break;
    default: break;
    }
    // Any rejection, an unknown tag or an empty result becomes ack.cmd "failed" and false.
    if (!ok || member.empty()) {
        member = json::object();
        member["ack"]["cmd"] = "failed";
        return false;
    }
    return true;
}

uint8_t TData_deal_led_tlv::parseData_dev_bin(const TBytes& data, std::string& ret) {
    // Returns 255 on error, 6 for a getrid request, 1 for a login and 0 for everything else. ret
    // stays empty when nothing is reported.
    ret.clear();
    const TPayload pl = payload_of(data);
    if (!pl.ok) {
        ret = err_form(kAckNothing, 0);
        return 255;
    }
    // The sequence number is the two bytes at offset 6; byte 9 is the frame type.
    const int sno = int(get_uint(data, 6, 2));
    const uint8_t type = data[9];

    switch (type) {
    case 1: {
        // A login frame whose first payload byte is 1 asks for getrid instead.
        if (pl.size() >= 1 && data[pl.begin] == 1) {
            json j;
            j["cmd"]["getrid"] = 0;
            j["sno"] = sno;
            ret = js_dump(j);
            return 6;
        }
        // Counted in characters, not code-page bytes: the id is the ten
        // characters after "did:".
        const QString text = from_codepage(login_bytes(data));
        const qsizetype at = text.indexOf(QLatin1String("did:"));
        // "did:" must be followed by 10 characters. If it stands at 3, the text needs at least 17;
        // a shorter one returns 255 with ret empty.
        if (at < 0 || text.size() < at + 4 + 10) {
            log_write("err_login_data:", text);
            return 255;
        }
        json j;
        j["cmd"]["login"] = text.toStdString();
        j["id_dev"] = text.mid(at + 4, 10).toStdString();
        j["sno"] = sno;
        ret = js_dump(j);
        return 1;
    }
    case 2:
    case 3:
    case 0x83: {
        // An empty payload is answered with an error result but returns 0.
        if (pl.size() == 0) {
            ret = err_form(kAckNoElement, sno);
            return 0;
        }
        uint8_t tag = 0;
        TBytes value;
        json member;
        // A value that runs past the payload, or one its decoder rejects, gives kAckRejected with
        // return 255.
        if (!first_element(data, pl, tag, value) || !dealData_bin(tag, value, member)) {
            log_write("parse dev data err!", sno, int(type), wire_hex(TWire::tlv, data));
            ret = err_form(kAckRejected, sno);
            return 255;
        }
        // The sequence number is added to the decoded result so the caller can match the reply.
        member["sno"] = sno;
        ret = js_dump(member);
        return 0;
    }
    case 0x82:
    case 0x84: {
        // A status reply without its status byte says nothing more than an
        // empty element reply.
        if (pl.size() == 0) {
            ret = err_form(kAckNoElement, sno);
            return 0;
        }
        // Status 0 is ok; any other is offset by kAckStatusBase.
        const int s = data[pl.begin];
        if (s == 0) {
            json j;
            j["ack"]["cmd"] = "ok";
            j["sno"] = sno;
            ret = js_dump(j);
        } else {
            ret = err_form(s + kAckStatusBase, sno);
        }
        return 0;
    }
    default:
        // Unknown frame types return 0 with ret empty.
        return 0;
    }
}

}  // namespace sd
