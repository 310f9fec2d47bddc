// Decoding of binary-protocol device frames into result documents.
//
// Every check is made on the unstuffed frame, and every read is bounded by
// it: the length field must equal the unstuffed length, the sum must match
// (unless the checksum flag is off), and each reply code checks that its data
// is long enough before reading it. Results are built with the JSON writer so
// device text can never change their structure.

#include "device/protocol/bin.h"
#include "device/protocol/text_fields.h"
#include "device/protocol/wire_log.h"

#include "base/codepage.h"
#include "base/log.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace sd {
namespace {

using T = TData_deal_led_bin_ex;

// Offsets in the unstuffed frame: the reply code is at 14, the status at 15, and the data starts
// at 16.
constexpr size_t kCodeAt = 14;
constexpr size_t kStatusAt = 15;
constexpr size_t kDataAt = 16;
constexpr size_t kIdFromEnd = 13;  // the device id starts this many bytes before the end
// The id is 10 bytes starting 13 before the end, so it stops 3 bytes short of the end, just before
// the 2-byte sum and the end byte.
constexpr size_t kIdLen = 10;
constexpr size_t kResIdLen = 20;

// Compared byte for byte with the raw received data before any framing or length checks, since
// this 4-byte frame is shorter than any normal reply.
const TBytes kHeartbeat = {0xA5, 0x06, 0x7B, 0xAE};

std::string addr(const TBytes& d, size_t at) {
    char b[32];
    std::snprintf(b, sizeof b, "%d.%d.%d.%d", d[at], d[at + 1], d[at + 2], d[at + 3]);
    return b;
}

// Throws away anything a case already wrote to member, leaves only {"ack":{"cmd":"failed"}}, and
// returns false so a case can end with return failed(member).
bool failed(json& member) {
    member = json::object();
    member["ack"]["cmd"] = "failed";
    return false;
}

// The common tail of a result: "sno" and, when known, "id_dev".
void add_tail(json& j, uint32_t sno, const std::string* id_dev) {
    j["sno"] = sno;
    if (id_dev) j["id_dev"] = *id_dev;
}

// Resource load state ('C'); its layout has no device id.
uint8_t resource_load(const TBytes& u, uint32_t sno, std::string& ret) {
    const uint8_t status = u[kStatusAt];
    const size_t body = u.size() - 3;  // before the sum and the end byte
    // The resource id needs 20 bytes from offset 16, so the body must hold at least 36 bytes. A
    // return of 255 rejects the frame, as the length checks in parseData_dev_bin do.
    if (body < kDataAt + kResIdLen) {
        log_write("parseData_ack: short load_res", wire_hex(TWire::binary, u));
        return 255;
    }
    const std::string id = hex_lower(u, kDataAt, kResIdLen);
    const size_t after = kDataAt + kResIdLen;
    json j;
    json& lr = j["cmd"]["load_res"];
    // The running state needs 3 more bytes after the id: a 16-bit start number read with le16 and
    // a one-byte count. The failed state needs 1 byte for its error code, and the ok state needs
    // nothing more.
    if (status == 0) {
        if (body < after + 3) {
            log_write("parseData_ack: short load_res", wire_hex(TWire::binary, u));
            return 255;
        }
        lr["state"] = "running";
        lr["id_res"] = id;
        lr["no_from"] = le16(u, after);
        lr["count"] = u[after + 2];
    } else if (status == 1) {
        lr["state"] = "ok";
        lr["id_res"] = id;
    } else if (status == 2) {
        if (body < after + 1) {
            log_write("parseData_ack: short load_res", wire_hex(TWire::binary, u));
            return 255;
        }
        lr["state"] = "failed";
        lr["id_res"] = id;
        lr["errCode"] = u[after];
    } else {
        log_write("parseData_ack: unknown load_res state", int(status));
        return 255;
    }
    // There is no id_dev here because this layout has no device id field.
    add_tail(j, sno, nullptr);
    ret = js_dump(j);
    return 0;
}

}  // namespace

// d holds only the data bytes of the reply. Every case checks that d is long enough before it
// reads. An unknown code, like any short data, leaves the failed ack in member.
bool TData_deal_led_bin_ex::dealData_bin(uint8_t cmd, const TBytes& d, json& member) {
    member = json::object();
    json& ack = member["ack"];
    const size_t L = d.size();
    switch (cmd) {
        // The value is the first 16-bit field. Bytes 2 and 3 are the start and end hours, written
        // as a range with ":00" minutes.
        case 0x40: {
            if (L < 4) return failed(member);
            ack["threshold_light"]["value"] = le16(d, 0);
            ack["threshold_light"]["time"] = two_digits(d[2]) + ":00-" + two_digits(d[3]) + ":00";
            return true;
        }
        // d[2] is the entry count, so the data needs 3 + count bytes. Each entry is reported less
        // 4: a byte of 5 becomes 1.
        case 'A': {
            if (L < 3 || L < size_t(d[2]) + 3) return failed(member);
            json list = json::array();
            for (size_t i = 0; i < d[2]; ++i) list.push_back(int(d[3 + i]) - 4);
            ack["play_list"]["list"] = std::move(list);
            ack["play_list"]["time"] = two_digits(d[0]) + ":" + two_digits(d[1]);
            return true;
        }
        case 'I': {
            if (L < 1) return failed(member);
            const int type = d[0];
            if (type == 1) {
                // Type 1 needs 13 bytes. Bytes 1 to 8 are four hour and minute pairs, and bytes 9
                // to 12 are the four values. A value of 255 marks an unused slot, and that slot is
                // skipped.
                if (L <= 12) return failed(member);
                json list = json::array();
                for (size_t i = 0; i < 4; ++i) {
                    if (d[9 + i] == 255) continue;
                    json e;
                    e["time"] = two_digits(d[1 + 2 * i]) + ":" + two_digits(d[2 + 2 * i]);
                    e["value"] = d[9 + i];
                    list.push_back(std::move(e));
                }
                ack["light"]["type"] = 1;
                ack["light"]["value_period"] = std::move(list);
                return true;
            }
            if (L < 2) return failed(member);
            ack["light"]["type"] = type;
            ack["light"]["value_fix"] = d[1];
            return true;
        }
        case 'M': {
            // The last three bytes are a ',' and a 16-bit heartbeat period. The text before them
            // must split into exactly three comma-separated parts: server address, port and APN.
            if (L <= 4 || d[L - 3] != ',') return failed(member);
            const auto parts = split_commas(reply_text(d.data(), L - 3));
            if (parts.size() != 3) return failed(member);
            json& g = ack["param_gprs"];
            g["ip_svr"] = parts[0];
            g["port_svr"] = field_int(parts[1], 0);
            g["apn"] = parts[2];
            g["sec_hb"] = le16(d, L - 2);
            return true;
        }
        case 'P': {
            if (L < 8) return failed(member);
            json& p = ack["param_dev"];
            // Width and height come in units of 8 pixels: a field of 16 gives 128.
            p["width"] = le16(d, 0) * 8;
            p["height"] = le16(d, 2) * 8;
            p["type_color"] = d[4];
            p["polar_data"] = d[5];
            p["polar_oe"] = d[6];
            p["type_scan"] = d[7];
            return true;
        }
        case 'R': {
            if (L < 1) return failed(member);
            const int type = d[0];
            // Only type 2 carries a period: start hour, start minute, end hour and end minute. It
            // is reported as a one-element array.
            if (type != 2) {
                ack["power"]["type"] = type;
                return true;
            }
            if (L < 5) return failed(member);
            ack["power"]["type"] = 2;
            ack["power"]["period"] = json::array({two_digits(d[1]) + ":" + two_digits(d[2]) + "-" + two_digits(d[3]) + ":" + two_digits(d[4])});
            return true;
        }
        case 'Z': {
            if (L <= 16) return failed(member);
            json& n = ack["param_net"];
            n["type"] = d[0];
            n["ip"] = addr(d, 1);
            n["gateway"] = addr(d, 5);
            n["ip_svr"] = addr(d, 9);
            n["port_svr"] = le16(d, 13);
            n["sec_hb"] = le16(d, 15);
            n["mask"] = L > 20 ? addr(d, 17) : std::string("255.255.255.0");
            return true;
        }
        case '[': {
            if (L < 5) return failed(member);
            // The text runs from after the type byte and leaves out the last three bytes. The
            // final two of those hold the heartbeat period. The text must split into four parts:
            // user, password, server address and port.
            const auto parts = split_commas(reply_text(d.data() + 1, L - 4));
            if (parts.size() != 4) return failed(member);
            json& w = ack["param_wifi"];
            w["type"] = d[0];
            w["user"] = parts[0];
            w["pwd"] = parts[1];
            w["ip_svr"] = parts[2];
            w["port_svr"] = field_int(parts[3], 0);
            w["sec_hb"] = le16(d, L - 2);
            return true;
        }
        case '\\': {
            // The first byte must be 0 and a 16-bit count follows it. The states start at byte 3,
            // and GPIO ids are numbered from 1.
            if (L < 4 || d[0] != 0) return failed(member);
            const size_t n = le16(d, 1);
            if (L < 3 + n) return failed(member);
            json list = json::array();
            for (size_t i = 0; i < n; ++i) {
                json e;
                e["id_gpio"] = i + 1;
                e["state"] = d[3 + i];
                list.push_back(std::move(e));
            }
            ack["gpio"] = std::move(list);
            return true;
        }
        default:
            return failed(member);
    }
}

// Returns 2 for a simple heartbeat, 3 for a heartbeat, 1 for a login, 255 for a rejected frame,
// and 0 otherwise. data_dev is cleared first, so rejections and silent replies leave it empty.
uint8_t TData_deal_led_bin_ex::parseData_dev_bin(TDecodeCtx& ctx, const TBytes& data, std::string& data_dev) {
    data_dev.clear();
    if (data == kHeartbeat) {
        data_dev = R"({"cmd":{"hb_simple":1}})";
        return 2;
    }
    const TFrameSettings& pc = ctx.frame;
    // The empty check keeps front() and back() from being read when min_frame_len is 0.
    if (data.size() < pc.min_frame_len || data.empty() || data.front() != kBinStart || data.back() != kBinEnd)
        return 255;

    TBytes u;
    // A stuffing byte without a partner rejects the frame. Without the escape flag the frame is
    // used as it was received.
    if (pc.escape) {
        if (!unstuff(data.data(), data.size(), u)) {
            log_write("parseData_ack: errdata dangling escape", wire_hex(TWire::binary, data));
            return 255;
        }
    } else {
        u = data;
    }
    // The length field at bytes 3 and 4 must equal the unstuffed size exactly. Any padding or
    // truncation, or a frame beyond max_frame_len, rejects the frame.
    const size_t declared = get_uint(u, 3, 2);
    if (u.size() < kBinMinReply || declared != u.size() || u.size() > pc.max_frame_len) {
        log_write("parseData_ack: errdata", declared, wire_hex(TWire::binary, data));
        return 255;
    }
    if (pc.checksum) {
        // The sum covers every byte before the 2-byte sum itself. A mismatch is counted in
        // bad_checksums even when accept_bad_checksum lets the frame through.
        const size_t body = u.size() - 3;
        const uint16_t want = uint16_t(get_uint(u, body, 2));
        const uint16_t got = sum16(u.data(), body);
        if (want != got) {
            ++ctx.bad_checksums;
            log_write("parseData_ack: checksum err", want, got, ctx.accept_bad_checksum ? "accepted" : "dropped",
                      wire_hex(TWire::binary, data));
            if (!ctx.accept_bad_checksum) return 255;
        }
    }

    const uint32_t sno = uint32_t(get_uint(u, 5, 4));
    const uint8_t code = u[kCodeAt];
    // Resource load replies are decoded apart from the others because they have no device id to
    // read.
    if (code == 'C') return resource_load(u, sno, data_dev);

    const std::string id_dev = reply_text(u, u.size() - kIdFromEnd, kIdLen);
    auto with_cmd = [&](const char* key) {
        json j;
        j["cmd"][key] = 1;
        add_tail(j, sno, &id_dev);
        data_dev = js_dump(j);
    };
    auto with_ack = [&](json ack_member) {
        add_tail(ack_member, sno, &id_dev);
        data_dev = js_dump(ack_member);
    };

    if (code == 'H' || code == 'X') {
        with_cmd("heartbeat");
        return 3;
    }
    if (code == ']') {
        with_cmd("login");
        log_trace("parseData_ack_bin_iddev dev_login:", data_dev);
        return 1;
    }
    // This check comes after the heartbeat and login codes, so those still yield text while
    // login_ack drops every other frame with byte 1 equal to 1.
    if (ctx.login_ack && u[1] == 1) return 0;
    if (code == '8') {
        with_cmd("timing");
        return 0;
    }
    if (code == 'h') return 0;

    // A nonzero status becomes an error ack that carries the raw status. Code 'B' reports it under
    // pkts_program instead of cmd.
    const uint8_t s = u[kStatusAt];
    json j;
    if (s != 0) {
        if (code == 'B') {
            j["ack"]["pkts_program"] = "err";
        } else {
            j["ack"]["cmd"] = "err";
        }
        j["ack"]["errCode"] = s;
        with_ack(std::move(j));
        return 0;
    }
    if (code == 'B') {
        j["ack"]["load_res"] = "running";
        with_ack(std::move(j));
        return 0;
    }
    // Unless byte 11 is 2, no data is decoded and the reply is only an ok ack.
    if (u[11] != 2) {
        j["ack"]["cmd"] = "ok";
        with_ack(std::move(j));
        return 0;
    }
    // Every byte past the minimum reply length counts as data starting at offset 16. A reply with
    // no such bytes is reported as failed.
    const size_t n = u.size() - kBinMinReply;
    if (n == 0) {
        j["ack"]["cmd"] = "failed";
        with_ack(std::move(j));
        return 0;
    }
    const TBytes d(u.begin() + kDataAt, u.begin() + kDataAt + n);
    if (code == 'N') {
        // The identity query answers with the device id itself.
        j["ack"]["dev_info"]["id_dev"] = id_dev;
        with_ack(std::move(j));
        return 0;
    }
    // The result of dealData_bin is not checked, because on failure it has already written the
    // failed ack into j, so data_dev always gets text here.
    dealData_bin(code, d, j);
    with_ack(std::move(j));
    return 0;
}

}  // namespace sd
