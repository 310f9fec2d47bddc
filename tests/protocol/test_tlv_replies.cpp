// Device frames -> result texts of the TLV reply decoder.

#include "device/protocol/tlv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sd;

namespace {

// A device frame: AA 55, sno high, N, sno low, flags, type, payload [, sum].
TBytes frame(uint8_t type, const TBytes& payload, bool checksum = false, uint16_t sno = 7) {
    // Header layout as built here: the two sync bytes, two 0xFF bytes, the 16-bit length at
    // offsets 4-5, the sno at 6-7, flags at 8 and type at 9. The payload therefore starts at
    // offset 10.
    TBytes f = {0xAA, 0x55, 0xFF, 0xFF};
    // The length counts the sno, flags and type (4 bytes), the payload, and the 2 checksum bytes
    // when present. For example, an empty payload without a checksum gives n = 4 and a 10-byte
    // frame.
    const size_t n = payload.size() + (checksum ? 6 : 4);
    // Both the length and the sno are written low byte first. An sno of 0xBEEF becomes EF BE and
    // is decoded back as 48879.
    f.push_back(uint8_t(n));
    f.push_back(uint8_t(n >> 8));
    f.push_back(uint8_t(sno));
    f.push_back(uint8_t(sno >> 8));
    // The two flag values differ only in bit 0x80, and that bit is set exactly when a checksum
    // follows the payload.
    f.push_back(checksum ? 0xC1 : 0x41);
    f.push_back(type);
    f.insert(f.end(), payload.begin(), payload.end());
    if (checksum) {
        uint16_t sum = 0;
        // The sum covers every byte already in f, sync and header included. It wraps modulo 65536
        // and is appended low byte first.
        for (uint8_t b : f) sum = uint16_t(sum + b);
        f.push_back(uint8_t(sum));
        f.push_back(uint8_t(sum >> 8));
    }
    return f;
}

TBytes bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

// a is taken by value, so callers' vectors are left untouched and the joined copy is returned.
TBytes cat(TBytes a, const TBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One element with the shortest length form.
TBytes elem(uint8_t tag, const TBytes& v) {
    // Length forms: below 128 a single byte; 128-255 as 0x81 plus one byte; larger as 0x82 plus
    // two bytes low first. For example, a 300-byte value gets 0x82 0x2C 0x01.
    TBytes e = {tag};
    if (v.size() < 128) {
        e.push_back(uint8_t(v.size()));
    } else if (v.size() < 256) {
        e.push_back(0x81);
        e.push_back(uint8_t(v.size()));
    } else {
        e.push_back(0x82);
        e.push_back(uint8_t(v.size()));
        e.push_back(uint8_t(v.size() >> 8));
    }
    return cat(e, v);
}
TBytes elem(uint8_t tag, std::string_view text) { return elem(tag, bytes(text)); }

// A reply to a query carrying one element.
TBytes reply(uint8_t tag, const TBytes& v) { return frame(0x83, elem(tag, v)); }
// Type 0x83 is the query-reply frame type used throughout these cases. It has no checksum and has
// sno 7.
TBytes reply(uint8_t tag, std::string_view text) { return frame(0x83, elem(tag, text)); }

// Builds the 20-byte resource id 00 11 22 ... FF 00 11 22 33, whose lowercase hex spelling is
// kResHex.
TBytes res_id() {
    TBytes id;
    for (int i = 0; i < 20; ++i) id.push_back(uint8_t((i % 16) * 0x11));
    return id;
}
const char* kResHex = "00112233445566778899aabbccddeeff00112233";

// Expected text for a reply whose element is malformed, too short, too long or carries an
// unsupported tag. The frame's sno is still echoed.
const char* kRejected = R"({"ack":{"cmd":"err","errCode":110},"sno":7})";

// code holds the expected return value of parseData_dev_bin, widened to int for the comparison.
// ret holds the exact expected text.
struct Case {
    const char* name;
    TBytes frame;
    int code;
    std::string ret;
};

void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ret = "garbage";
        // parseData_dev_bin returns a result code and writes the result text into ret. ret starts
        // as "garbage" so that every case expecting "" also proves the decoder clears the text
        // rather than leaving old contents.
        const uint8_t code = TData_deal_led_tlv::parseData_dev_bin(c.frame, ret);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(ret, c.ret);
        // An empty text means no output. Any other text must parse as JSON, so rejections and
        // partial decodes are checked for well-formed output too.
        if (!ret.empty()) {
            EXPECT_TRUE(js_parse(ret).has_value()) << ret;
        }
    }
}

TEST(TlvReplies, FramingStatusAndLogin) {
    // ten is the smallest accepted frame at 10 bytes. summed is 13 bytes, so its 11-byte prefix
    // has the checksum flag set but cannot hold the payload and sum. Each short input yields 255
    // and errCode 111 with sno 0, because no sno could be read.
    const TBytes ten = frame(2, {});
    const TBytes summed = frame(2, {0}, true);
    // Return codes here: 0 for acknowledgements, 1 for a login, 6 for an identity request, and 255
    // for a rejected frame. A login needs at least 10 characters after "did:", and id_dev takes
    // exactly those 10, excluding any checksum bytes. Status byte 2 maps to errCode 66, and a
    // missing status byte to 65. Type 0x85 gives code 0 and no text.
    std::vector<Case> cases = {
        {"empty input", {}, 255, R"({"ack":{"cmd":"err","errCode":111},"sno":0})"},
        {"9 bytes", TBytes(ten.begin(), ten.begin() + 9), 255, R"({"ack":{"cmd":"err","errCode":111},"sno":0})"},
        {"11 bytes with checksum flag", TBytes(summed.begin(), summed.begin() + 11), 255,
         R"({"ack":{"cmd":"err","errCode":111},"sno":0})"},
        {"status ok", frame(0x82, {0}), 0, R"({"ack":{"cmd":"ok"},"sno":7})"},
        {"status 2", frame(0x82, {2}), 0, R"({"ack":{"cmd":"err","errCode":66},"sno":7})"},
        {"upgrade status ok, checksum", frame(0x84, {0}, true), 0, R"({"ack":{"cmd":"ok"},"sno":7})"},
        {"status byte missing", frame(0x82, {}, true), 0, R"({"ack":{"cmd":"err","errCode":65},"sno":7})"},
        {"16-bit sno", frame(0x82, {0}, false, 0xBEEF), 0, R"({"ack":{"cmd":"ok"},"sno":48879})"},
        {"type 2, 10 bytes", ten, 0, R"({"ack":{"cmd":"err","errCode":65},"sno":7})"},
        {"0x83, empty payload with checksum", frame(0x83, {}, true), 0,
         R"({"ack":{"cmd":"err","errCode":65},"sno":7})"},
        {"other type", frame(0x85, {1, 2}), 0, ""},
        {"identity request", frame(1, {1, 0}), 6, R"({"cmd":{"getrid":0},"sno":7})"},
        {"login", frame(1, elem(2, "ver:3,did:0123456789")), 1,
         R"({"cmd":{"login":"ver:3,did:0123456789"},"id_dev":"0123456789","sno":7})"},
        {"login, longer id text", frame(1, elem(2, "did:0123456789AB,x")), 1,
         R"({"cmd":{"login":"did:0123456789AB,x"},"id_dev":"0123456789","sno":7})"},
        {"login, checksum not part of the text", frame(1, elem(2, "did:ABCDEFGHIJ"), true), 1,
         R"({"cmd":{"login":"did:ABCDEFGHIJ"},"id_dev":"ABCDEFGHIJ","sno":7})"},
        {"login, quotes and backslashes", frame(1, elem(2, "a\"b\\c,did:0\"2\\456789")), 1,
         R"({"cmd":{"login":"a\"b\\c,did:0\"2\\456789"},"id_dev":"0\"2\\456789","sno":7})"},
        {"login, 9 characters after did:", frame(1, elem(2, "ver:3,did:012345678")), 255, ""},
        {"login, 9 characters plus checksum", frame(1, elem(2, "did:012345678"), true), 255, ""},
        {"login without did:", frame(1, elem(2, "hello world")), 255, ""},
        {"login, nothing after the header", frame(1, {}), 255, ""},
    };
    // Runs every case in order under its own trace name.
    run(cases);
}

TEST(TlvReplies, ElementBounds) {
    // Each payload element is a tag, a length in one of the three forms, then the value. A
    // declared length that runs past the payload, or the unsupported 0x83 form, is rejected. Only
    // the first element is decoded. A type 3 frame is read as a device push, so tag 5 yields a
    // timing command.
    std::vector<Case> cases = {
        {"value shorter than its length", frame(0x83, {37, 5, 1, 2}), 255, kRejected},
        {"tag only", frame(0x83, {37}), 255, kRejected},
        {"0x81 without its length byte", frame(0x83, {37, 0x81}), 255, kRejected},
        {"0x82 with one length byte", frame(0x83, {37, 0x82, 1}), 255, kRejected},
        {"0x82 length past the payload", frame(0x83, {37, 0x82, 0xFF, 0xFF, 1}), 255, kRejected},
        {"length form 0x83", frame(0x83, {37, 0x83, 1, 0, 0, 1}), 255, kRejected},
        {"0x81 form", frame(0x83, {37, 0x81, 1, 9}), 0, R"({"ack":{"sync":9},"sno":7})"},
        {"0x82 form", frame(0x83, {37, 0x82, 1, 0, 9}), 0, R"({"ack":{"sync":9},"sno":7})"},
        {"only the first element counts", frame(0x83, cat(elem(37, TBytes{3}), elem(37, TBytes{4}))), 0,
         R"({"ack":{"sync":3},"sno":7})"},
        {"checksum on", frame(0x83, elem(37, TBytes{5}), true), 0, R"({"ack":{"sync":5},"sno":7})"},
        // The declared length covers the checksum: it must not be read as data.
        {"length reaching into the checksum", frame(0x83, {37, 3, 5}, true), 255,
         R"({"ack":{"cmd":"err","errCode":110},"sno":7})"},
        {"pushed by the device (type 3)", frame(3, elem(5, TBytes{1, 2})), 0, R"({"cmd":{"timing":1},"sno":7})"},
        {"tag 26", reply(26, TBytes{1}), 255, kRejected},
        {"unknown tag", reply(99, TBytes{1}), 255, kRejected},
    };
    // Runs the element-bound cases.
    run(cases);
}

TEST(TlvReplies, TextReadBacks) {
    // Text values are split on commas and judged by field count. Net accepts 4, 7 or 8 fields, and
    // 5 fields gives an empty param_net. With 4 fields, non-numeric ports fall back to 9001 and
    // 9091. "auto" and "dhcp" give type 1, and "close" gives 0. gprs takes 1 or 3 fields, so the
    // quoted text containing a comma counts as 2 and is rejected. Quotes and backslashes in text
    // fields are escaped in the result.
    std::vector<Case> cases = {
        {"net 4 fields", reply(1, "AA-BB-CC,9001,9090,auto"), 0,
         R"({"ack":{"param_net":{"mac":"AA-BB-CC","port_udp_svr":9001,"port_udp_dev":9090,"type":1}},"sno":7})"},
        {"net 4 fields, ports not numbers, closed", reply(1, "m,x,,close"), 0,
         R"({"ack":{"param_net":{"mac":"m","port_udp_svr":9001,"port_udp_dev":9091,"type":0}},"sno":7})"},
        {"net 7 fields", reply(1, "m,1,2,dhcp,10.0.0.5,255.0.0.0,10.0.0.1"), 0,
         R"({"ack":{"param_net":{"mac":"m","port_udp_svr":1,"port_udp_dev":2,"type":1,"ip":"10.0.0.5",)"
         R"("mask":"255.0.0.0","gateway":"10.0.0.1"}},"sno":7})"},
        {"net 8 fields", reply(1, "m,1,2,close,i,k,g,8.8.8.8"), 0,
         R"({"ack":{"param_net":{"mac":"m","port_udp_svr":1,"port_udp_dev":2,"type":0,"ip":"i",)"
         R"("mask":"k","gateway":"g","dns":"8.8.8.8"}},"sno":7})"},
        {"net 5 fields", reply(1, "a,b,c,d,e"), 0, R"({"ack":{"param_net":{}},"sno":7})"},
        {"gprs 3 fields", reply(2, "cmnet,u,p"), 0,
         R"({"ack":{"param_gprs":{"apn":"cmnet","user":"u","pwd":"p"}},"sno":7})"},
        {"gprs 1 field with quote", reply(2, "cm\"},\"x"), 255, kRejected},
        {"gprs 1 field, text stays a string", reply(2, "cm\"}\\x"), 0,
         R"({"ack":{"param_gprs":{"apn":"cm\"}\\x"}},"sno":7})"},
        {"gprs code page text", reply(2, "\xD6\xD0\xCE\xC4"), 0,
         R"({"ack":{"param_gprs":{"apn":"中文"}},"sno":7})"},
        {"gprs 2 fields", reply(2, "a,b"), 255, kRejected},
        {"gprs empty", reply(2, ""), 255, kRejected},
        {"svr", reply(3, "auto,1.2.3.4,9000,30"), 0,
         R"({"ack":{"param_svr":{"open":1,"ip":"1.2.3.4","port":9000,"sec_hb":30}},"sno":7})"},
        {"svr, not numbers", reply(3, "manual,h,x,"), 0,
         R"({"ack":{"param_svr":{"open":0,"ip":"h","port":0,"sec_hb":0}},"sno":7})"},
        {"svr 3 fields", reply(3, "auto,h,1"), 255, kRejected},
        {"dev_info 5 fields", reply(10, "D001 V1.2,20240101 P10 \"ext \"\"a\"\"\""), 0,
         R"({"ack":{"dev_info":{"id_dev":"D001","version":"V1.2_20240101","model":"P10","expend":"ext \"a\""}},"sno":7})"},
        {"dev_info 3 fields", reply(10, "D001,V1, 2"), 0,
         R"({"ack":{"dev_info":{"id_dev":"D001","version":"V1_2"}},"sno":7})"},
        {"dev_info 2 fields", reply(10, "D001 V1"), 255, kRejected},
        {"wifi sta", reply(32, "sta,home,pw"), 0,
         R"({"ack":{"param_wifi":{"type":1,"user":"home","pwd":"pw"}},"sno":7})"},
        {"wifi 5 fields", reply(32, "coe,a,b,c,d"), 0,
         R"({"ack":{"param_wifi":{"type":2,"user":"a","pwd":"b","user_coe":"c","pwd_coe":"d"}},"sno":7})"},
        {"wifi unknown mode", reply(32, "x,a,b"), 0,
         R"({"ack":{"param_wifi":{"type":0,"user":"a","pwd":"b"}},"sno":7})"},
        {"wifi other count, raw text", reply(32, "ap,\"x\\"), 0,
         R"({"ack":{"param_wifi":"ap,\"x\\"},"sno":7})"},
        {"imsi", reply(44, cat({1}, bytes("460001234567890"))), 0,
         R"({"ack":{"imsi":"460001234567890"},"sno":7})"},
        {"dev_state", reply(44, cat({2}, bytes("ok"))), 0, R"({"ack":{"dev_state":"ok"},"sno":7})"},
        {"imsi, whole value", reply(44, "46000"), 0, R"({"ack":{"imsi":"46000"},"sno":7})"},
        {"imsi kind 0", reply(44, TBytes{0, '1'}), 255, kRejected},
        {"imsi kind 15", reply(44, TBytes{15, '1'}), 255, kRejected},
        {"imsi 128-byte value (single length byte 0x80)",
         frame(0x83, cat({44, 0x80}, bytes(std::string(128, '7')))), 0,
         R"({"ack":{"imsi":")" + std::string(128, '7') + R"("},"sno":7})"},
    };
    // Runs the text read-back cases.
    run(cases);
}

TEST(TlvReplies, BinaryReadBacks) {
    // res25 is a 4-byte task id (0x2710 = 10000, low first), the 20-byte resource id, then a
    // status byte at index 24. Status 0 means ok, 3 reports errCode 67, and 255 reports 255. res28
    // prefixes a byte 1 and appends no_from as two bytes (5, 0) and count 12, totalling 28 bytes.
    TBytes res25 = cat(cat({0x10, 0x27, 0, 0}, res_id()), {0});
    TBytes res25_fail = res25;
    res25_fail[24] = 3;
    TBytes res25_255 = res25;
    res25_255[24] = 255;
    const TBytes res28 = cat(cat(cat({1}, {0x10, 0x27, 0, 0}), res_id()), {5, 0, 12});
    const std::string hex = kResHex;
    // Power: the first byte is the period count n and the value must be 2 + 4n bytes. Week byte
    // 0x41 has bits 0 and 6 set, giving [1,7]. Each period is hour, minute, hour, minute. Light
    // uses 255 for auto, 0 plus a value for fixed, or a count followed by value/hour/minute
    // triples. Multi-byte numbers are read low first: 0x0140 = 320 and 0x01C200 = 115200. The
    // timezone is a signed count of quarter hours, so 32 gives 8, 0xE2 (-30) gives -7.5 and 23
    // gives 5.75. Gray is the byte minus one, so 8 gives 7 and 0 gives -1. param_upload 0x3A98 =
    // 15000 is reported as 15.
    std::vector<Case> cases = {
        {"power n=0 byte 2", reply(4, TBytes{0, 2}), 0, R"({"ack":{"power":{"type":4}},"sno":7})"},
        {"power n=0 byte 1", reply(4, TBytes{0, 1}), 0, R"({"ack":{"power":{"type":1}},"sno":7})"},
        {"power 2 periods", reply(4, TBytes{2, 0x41, 8, 0, 12, 30, 13, 5, 18, 0}), 0,
         R"({"ack":{"power":{"type":2,"period":["08:00-12:30","13:05-18:00"],"week":[1,7]}},"sno":7})"},
        {"power wrong length", reply(4, TBytes{1, 0x7F, 8, 0, 12}), 255, kRejected},
        {"timing request", reply(5, TBytes{}), 0, R"({"cmd":{"timing":1},"sno":7})"},
        {"light auto", reply(6, TBytes{255}), 0, R"({"ack":{"light":{"type":2}},"sno":7})"},
        {"light periods", reply(6, TBytes{2, 10, 7, 5, 200, 19, 30}), 0,
         R"({"ack":{"light":{"type":1,"value_period":[{"time":"07:05","value":10},{"time":"19:30","value":200}]}},"sno":7})"},
        {"light fixed", reply(6, TBytes{0, 9}), 0, R"({"ack":{"light":{"type":0,"value_fix":9}},"sno":7})"},
        {"light wrong length", reply(6, TBytes{1, 10, 7}), 255, kRejected},
        {"param_dev short", reply(11, TBytes{0x40, 1, 32, 0, 2, 1, 0, 16, 90, 0, 60, 3}), 0,
         R"({"ack":{"param_dev":{"width":320,"height":32,"type_color":2,"polar_data":1,"polar_oe":0,)"
         R"("type_scan":16,"angle_rotate":90,"rate_frame":60,"delay_frame":3}},"sno":7})"},
        {"param_dev short, 11 bytes", reply(11, TBytes(11, 0)), 255, kRejected},
        {"param_dev full, 2 outputs", reply(27, TBytes{0, 0x40, 1, 32, 0, 1, 0, 0, 8, 18, 1, 4, 2, 3, 60, 0, 0xAB, 0xCD}),
         0,
         R"({"ack":{"param_dev":{"width":320,"height":32,"polar_data":1,"polar_oe":0,"type_color":1,"gray":7,)"
         R"("decoder":0,"type_scan":32,"polar_nodecoder":1,"line_bank":4,"segment":2,"delay_frame":3,)"
         R"("rate_frame":60,"backgroup":0,"count_io":2,"data_out":[0,1]}},"sno":7})"},
        {"param_dev full, 16 bytes, decoder scan", reply(27, TBytes{0, 64, 0, 16, 0, 0, 1, 3, 0, 0x23, 9, 1, 1, 0, 30, 1}),
         0,
         R"({"ack":{"param_dev":{"width":64,"height":16,"polar_data":0,"polar_oe":1,"type_color":3,"gray":-1,)"
         R"("decoder":1,"type_scan":225,"line_bank":1,"segment":1,"delay_frame":0,"rate_frame":30,)"
         R"("backgroup":1,"count_io":0,"data_out":[]}},"sno":7})"},
        {"param_dev other form", reply(27, TBytes{1, 64, 0, 16, 0}), 0,
         R"({"ack":{"param_dev":{"width":64,"height":16}},"sno":7})"},
        {"param_dev full, 15 bytes", reply(27, TBytes(15, 0)), 255, kRejected},
        {"param_dev, 4 bytes", reply(27, TBytes{1, 64, 0, 16}), 255, kRejected},
        {"baudrate", reply(30, TBytes{0x00, 0xC2, 0x01, 0x00}), 0, R"({"ack":{"baudrate":115200},"sno":7})"},
        {"baudrate 3 bytes", reply(30, TBytes{0x00, 0xC2, 0x01}), 255, kRejected},
        {"timing +8", reply(33, TBytes{60, 0, 32}), 0,
         R"({"ack":{"param_timing":{"interval":60,"timezone":8.0}},"sno":7})"},
        {"timing -7.5 (signed byte)", reply(33, TBytes{0x10, 0x0E, 0xE2}), 0,
         R"({"ack":{"param_timing":{"interval":3600,"timezone":-7.5}},"sno":7})"},
        {"timing +5.75", reply(33, TBytes{0, 0, 23}), 0,
         R"({"ack":{"param_timing":{"interval":0,"timezone":5.75}},"sno":7})"},
        {"timing 2 bytes", reply(33, TBytes{60, 0}), 255, kRejected},
        {"load_res ok", reply(34, res25), 0,
         R"({"cmd":{"load_res":{"state":"ok","id_res":")" + hex + R"(","id_task":10000}},"sno":7})"},
        {"load_res failed 3", reply(34, res25_fail), 0,
         R"({"cmd":{"load_res":{"state":"failed","id_res":")" + hex + R"(","errCode":67,"id_task":10000}},"sno":7})"},
        {"load_res failed 255", reply(34, res25_255), 0,
         R"({"cmd":{"load_res":{"state":"failed","id_res":")" + hex + R"(","errCode":255,"id_task":10000}},"sno":7})"},
        {"load_res 24 bytes", reply(34, TBytes(res25.begin(), res25.end() - 1)), 255, kRejected},
        {"load_res running", reply(35, res28), 0,
         R"({"cmd":{"load_res":{"state":"running","id_res":")" + hex +
             R"(","no_from":5,"count":12,"id_task":10000}},"sno":7})"},
        {"load_res running 27 bytes", reply(35, TBytes(res28.begin(), res28.end() - 1)), 255, kRejected},
        {"sync", reply(37, TBytes{1}), 0, R"({"ack":{"sync":1},"sno":7})"},
        {"sync 2 bytes", reply(37, TBytes{1, 0}), 255, kRejected},
        {"delay_start", reply(40, TBytes{0x2C, 0x01, 0, 0}), 0, R"({"ack":{"delay_start":300},"sno":7})"},
        {"show_dev", reply(41, TBytes{1, 9, 9, 9}), 0, R"({"ack":{"show_dev":1},"sno":7})"},
        {"show_dev 1 byte", reply(41, TBytes{1}), 255, kRejected},
        {"param_upload", reply(42, TBytes{0x98, 0x3A, 0, 0}), 0,
         R"({"ack":{"param_upload":{"interval":15}},"sno":7})"},
    };
    // Runs the binary read-back cases.
    run(cases);
}

TEST(TlvReplies, Expansions) {
    // Tag 36 values start with a kind byte. Kinds 0 and 1 are rate star, where a third byte adds
    // polar_io. Kind 2 is a vehicle detector: 10 or 13 bytes give the same fields, 14 adds the
    // extends, and delay 0xE8 0x03 = 1000. For camera kind 3, trigger byte 0x0F splits into bit
    // values 1, 2, 4 and 8. Sensors come as 4-byte records with a low-first register: 01 02 gives
    // 513. A bad sensor or alarm length still returns code 0, with an error or "data_invalid"
    // inside the ack.
    std::vector<Case> cases = {
        {"rate star 3 bytes", reply(36, TBytes{0, 4, 1}), 0,
         R"({"ack":{"rate_star":{"rate_star":4,"polar_io":1}},"sno":7})"},
        {"rate star 2 bytes", reply(36, TBytes{1, 4}), 0, R"({"ack":{"rate_star":{"rate_star":4}},"sno":7})"},
        {"rate star 1 byte", reply(36, TBytes{1}), 255, kRejected},
        {"vehicle detector 10 bytes", reply(36, TBytes{2, 1, 0, 2, 0, 0xE8, 3, 1, 0, 1}), 0,
         R"({"ack":{"expend":{"param_car":{"offset_x":1,"offset_y":2,"delay_acc":1000,"trigger_alarm":1,)"
         R"("trigger_guest":0,"trigger_io":1}}},"sno":7})"},
        {"vehicle detector 13 bytes", reply(36, TBytes{2, 1, 0, 2, 0, 3, 0, 1, 0, 1, 5, 0, 6}), 0,
         R"({"ack":{"expend":{"param_car":{"offset_x":1,"offset_y":2,"delay_acc":3,"trigger_alarm":1,)"
         R"("trigger_guest":0,"trigger_io":1}}},"sno":7})"},
        {"vehicle detector 14 bytes", reply(36, TBytes{2, 1, 0, 2, 0, 3, 0, 1, 0, 1, 5, 0, 6, 0}), 0,
         R"({"ack":{"expend":{"param_car":{"offset_x":1,"offset_y":2,"delay_acc":3,"trigger_alarm":1,)"
         R"("trigger_guest":0,"trigger_io":1,"w_extend":5,"h_extend":6}}},"sno":7})"},
        {"vehicle detector 9 bytes", reply(36, TBytes{2, 1, 0, 2, 0, 3, 0, 1, 0}), 255, kRejected},
        {"camera 3", reply(36, TBytes{3, 80, 17, 0x0F}), 0,
         R"({"ack":{"expend":{"param_camera":{"ratio_compress":80,"size_pic":1,"trigger_acc":1,)"
         R"("trigger_alarm":2,"trigger_guest":4,"trigger_io":8}}},"sno":7})"},
        {"camera 3, 3 bytes", reply(36, TBytes{3, 80, 17}), 255, kRejected},
        {"camera 5", reply(36, TBytes{5, 5, 0x0A}), 0,
         R"({"ack":{"expend":{"param_camera":{"size_pic":1,"trigger_acc":0,"trigger_alarm":2,)"
         R"("trigger_guest":0,"trigger_io":8}}},"sno":7})"},
        {"camera 6 even", reply(36, TBytes{6, 4, 1}), 0,
         R"({"ack":{"expend":{"param_camera":{"quality":1,"size_pic":2,"trigger_acc":1,)"
         R"("trigger_alarm":0,"trigger_guest":0,"trigger_io":0}}},"sno":7})"},
        {"camera 6 odd", reply(36, TBytes{6, 1, 0}), 0,
         R"({"ack":{"expend":{"param_camera":{"quality":0,"size_pic":0,"trigger_acc":0,)"
         R"("trigger_alarm":0,"trigger_guest":0,"trigger_io":0}}},"sno":7})"},
        {"camera 6, 2 bytes", reply(36, TBytes{6, 1}), 255, kRejected},
        {"sensors", reply(36, TBytes{7, 2, 1, 0x10, 0x00, 3, 2, 0x01, 0x02, 4}), 0,
         R"({"ack":{"param_sensor":[{"addr":1,"register":16,"type":3},{"addr":2,"register":513,"type":4}]},"sno":7})"},
        {"sensors wrong length", reply(36, TBytes{7, 2, 1, 0x10, 0x00, 3}), 0,
         R"({"ack":{"param_sensor":"data_invalid"},"sno":7})"},
        {"sensors 1 byte", reply(36, TBytes{7}), 0, R"({"ack":{"cmd":"err","errcode":255},"sno":7})"},
        {"alarm", reply(36, TBytes{9, 1}), 0, R"({"ack":{"alarm":1},"sno":7})"},
        {"alarm 3 bytes", reply(36, TBytes{9, 1, 0}), 0, R"({"ack":{"cmd":"err","errcode":255},"sno":7})"},
        {"unknown kind", reply(36, TBytes{4, 1}), 0, R"({"unknown":1,"sno":7})"},
        {"no kind byte", reply(36, TBytes{}), 255, kRejected},
    };
    // Runs the expansion cases.
    run(cases);
}

// Drives dealData_bin directly with a 16-byte tag 27 value, varying only the scan byte at index 9.
// The table pins decoder and type_scan at chosen points, including 0 and 255. polar_nodecoder
// appears only for scan bytes 17 through 21.
TEST(TlvReplies, ScanByteReadBack) {
    struct Scan {
        uint8_t b;
        int decoder;
        int type_scan;
    };
    const Scan scans[] = {
        {0, 1, -1},    {1, 1, 16},    {16, 1, 0},    {17, 0, 16},  {21, 0, 80},
        {22, 1, 17},   {32, 1, 177},  {127, 1, 167}, {128, 0, 597}, {255, 0, 470},
    };
    for (const Scan& s : scans) {
        SCOPED_TRACE(int(s.b));
        TBytes v(16, 0);
        v[9] = s.b;
        v[10] = 6;
        json m;
        // dealData_bin reports success as a bool and writes the decoded object into m.
        ASSERT_TRUE(TData_deal_led_tlv::dealData_bin(27, v, m));
        const json& d = m["ack"]["param_dev"];
        EXPECT_EQ(d["decoder"], s.decoder);
        EXPECT_EQ(d["type_scan"], s.type_scan);
        EXPECT_EQ(d.contains("polar_nodecoder"), s.b >= 17 && s.b <= 21);
    }
}

TEST(TlvReplies, RejectedMemberIsFailed) {
    // m starts with a stale member to show that each call replaces the whole object rather than
    // merging into it.
    json m = {{"stale", 1}};
    // An empty sync value fails, and m becomes just an ack with cmd "failed".
    EXPECT_FALSE(TData_deal_led_tlv::dealData_bin(37, TBytes{}, m));
    EXPECT_EQ(js_dump(m), R"({"ack":{"cmd":"failed"}})");
    // A successful decode afterwards also leaves only its own result in m.
    EXPECT_TRUE(TData_deal_led_tlv::dealData_bin(37, TBytes{2}, m));
    EXPECT_EQ(js_dump(m), R"({"ack":{"sync":2}})");
}

TEST(TlvReplies, LoginText) {
    // The login text excludes the trailing checksum. A zero-length element and a bare 2-byte input
    // both give an empty string.
    EXPECT_EQ(TData_deal_led_tlv::parseData_login(frame(1, elem(2, "did:x"), true)), "did:x");
    EXPECT_EQ(TData_deal_led_tlv::parseData_login(frame(1, {2, 0})), "");
    EXPECT_EQ(TData_deal_led_tlv::parseData_login(TBytes{0xAA, 0x55}), "");
}

// Every prefix of every frame, and every value of the element length byte,
// decodes to a valid result or nothing at all.
TEST(TlvReplies, TruncatedAndCorruptFramesStayInBounds) {
    // The frames cover a tag 27 value, a checksummed vehicle detector, a checksummed login, and a
    // 300-byte element that needs the 0x82 length form.
    const std::vector<TBytes> frames = {
        reply(27, TBytes{0, 0x40, 1, 32, 0, 1, 0, 0, 8, 18, 1, 4, 2, 3, 60, 0, 0xAB}),
        frame(0x83, elem(36, TBytes{2, 1, 0, 2, 0, 3, 0, 1, 0, 1, 5, 0, 6, 0}), true),
        frame(1, elem(2, "ver:3,did:0123456789"), true),
        frame(0x83, elem(44, bytes(std::string(300, 'x')))),
    };
    for (const TBytes& f : frames) {
        // n runs from 0 up to the full size, so both the empty input and the complete frame are
        // included.
        for (size_t n = 0; n <= f.size(); ++n) {
            std::string ret;
            const TBytes part(f.begin(), f.begin() + n);
            // The return code is ignored here. Only the rule of valid JSON or no text is checked.
            TData_deal_led_tlv::parseData_dev_bin(part, ret);
            if (!ret.empty()) {
                EXPECT_TRUE(js_parse(ret).has_value()) << ret;
            }
        }
        for (int len = 0; len < 256; ++len) {
            TBytes g = f;
            // Offset 11 is the byte after the tag at offset 10: the element length byte, or the
            // form byte for the 300-byte element. Every value from 0 to 255 is tried on an
            // otherwise intact frame, checksum included.
            g[11] = uint8_t(len);
            std::string ret;
            TData_deal_led_tlv::parseData_dev_bin(g, ret);
            if (!ret.empty()) {
                EXPECT_TRUE(js_parse(ret).has_value()) << ret;
            }
        }
    }
}

}  // namespace
