// Binary protocol: device frames -> result texts.

#include "device/protocol/bin.h"

#include <gtest/gtest.h>

#include <string>

using namespace sd;
using B = TData_deal_led_bin_ex;

namespace {

// Decodes one frame with the binary protocol's settings.
uint8_t decode(const TBytes& frame, std::string& ret, TDecodeCtx ctx = TDecodeCtx{TFrameSettings::binary()}) {
    // The context is taken by value, so counters such as bad_checksums start fresh on each call
    // unless a context is passed in.
    return B::parseData_dev_bin(ctx, frame, ret);
}

TBytes bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }
TBytes cat(TBytes a, const TBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An unstuffed frame around a payload, with a correct length and sum.
TBytes raw_frame(uint8_t msg, const TBytes& payload, uint32_t sno = 7) {
    // The two zero bytes at offsets 3 and 4 hold the place of the length, which is filled in once
    // the payload is known. The sequence number follows low byte first, then a zero user id.
    TBytes f = {0xA5, msg, 0x7B, 0, 0};
    for (int i = 0; i < 4; ++i) f.push_back(uint8_t(sno >> (8 * i)));
    f.push_back(0);
    f.push_back(0);  // user id
    f = cat(f, payload);
    // Three is added for the sum and end byte still to come, so an empty payload gives 11 + 3 =
    // 14.
    put_uint(f, 3, 2, f.size() + 3);
    // The sum covers everything before it and is appended low byte first.
    const uint16_t s = sum16(f.data(), f.size());
    f.push_back(uint8_t(s));
    f.push_back(uint8_t(s >> 8));
    f.push_back(0xAE);
    return f;
}

// A device reply: type byte, two zero bytes, code, status, data, device id.
TBytes reply_raw(uint8_t code, uint8_t status, const TBytes& data = {}, uint8_t type = 2, uint8_t msg = 0x81) {
    // The device id is always the 10 characters DEV0000001, which tail() expects to see in the
    // text.
    TBytes p = {type, 0, 0, code, status};
    p = cat(p, data);
    p = cat(p, bytes("DEV0000001"));
    return raw_frame(msg, p);
}
TBytes reply(uint8_t code, uint8_t status, const TBytes& data = {}, uint8_t type = 2, uint8_t msg = 0x81) {
    return B::stuff(reply_raw(code, status, data, type, msg));
}

// Seven is the default sequence number of raw_frame.
std::string tail() { return R"(,"sno":7,"id_dev":"DEV0000001"})"; }

}  // namespace

TEST(BinReplies, ReplyMembersByCode) {
    const std::string failed = R"({"ack":{"cmd":"failed"})" + tail();
    struct Case {
        const char* name;
        uint8_t code;
        TBytes data;
        std::string want;
    } cases[] = {
        {"threshold", 0x40, {0x2C, 0x01, 6, 22},
         R"({"ack":{"threshold_light":{"value":300,"time":"06:00-22:00"}})" + tail()},
        {"threshold short", 0x40, {0x2C, 0x01, 6}, failed},
        {"play list", 'A', {8, 30, 2, 5, 6}, R"({"ack":{"play_list":{"list":[1,2],"time":"08:30"}})" + tail()},
        {"play list short", 'A', {8, 30, 3, 5, 6}, failed},
        {"light periods", 'I', {1, 6, 0, 18, 30, 0, 0, 0, 0, 100, 50, 255, 255},
         R"({"ack":{"light":{"type":1,"value_period":[{"time":"06:00","value":100},{"time":"18:30","value":50}]}})" +
             tail()},
        {"light periods short", 'I', {1, 6, 0, 18, 30, 0, 0, 0, 0, 100, 50, 255}, failed},
        {"light fixed", 'I', {0, 9}, R"({"ack":{"light":{"type":0,"value_fix":9}})" + tail()},
        {"gprs", 'M', cat(bytes("1.2.3.4,9000,cmnet,"), {30, 0}),
         R"({"ack":{"param_gprs":{"ip_svr":"1.2.3.4","port_svr":9000,"apn":"cmnet","sec_hb":30}})" + tail()},
        {"gprs two parts", 'M', cat(bytes("1.2.3.4,9000,"), {30, 0}), failed},
        {"gprs no comma", 'M', cat(bytes("1.2.3.4,9000;cmnet;"), {30, 0}), failed},
        {"device", 'P', {8, 0, 4, 0, 1, 0, 1, 3},
         R"({"ack":{"param_dev":{"width":64,"height":32,"type_color":1,"polar_data":0,"polar_oe":1,"type_scan":3}})" +
             tail()},
        {"device short", 'P', {8, 0, 4, 0, 1, 0, 1}, failed},
        {"power timed", 'R', {2, 7, 30, 22, 0}, R"({"ack":{"power":{"type":2,"period":["07:30-22:00"]}})" + tail()},
        {"power timed short", 'R', {2, 7, 30, 22}, failed},
        {"power", 'R', {1}, R"({"ack":{"power":{"type":1}})" + tail()},
        {"network", 'Z', {0, 2, 0, 0, 10, 1, 0, 0, 10, 9, 0, 0, 10, 0x28, 0x23, 30, 0},
         R"({"ack":{"param_net":{"type":0,"ip":"2.0.0.10","gateway":"1.0.0.10","ip_svr":"9.0.0.10","port_svr":9000,)"
         R"("sec_hb":30,"mask":"255.255.255.0"}})" + tail()},
        {"network with mask", 'Z', {0, 2, 0, 0, 10, 1, 0, 0, 10, 9, 0, 0, 10, 0x28, 0x23, 30, 0, 0, 0, 0, 255},
         R"({"ack":{"param_net":{"type":0,"ip":"2.0.0.10","gateway":"1.0.0.10","ip_svr":"9.0.0.10","port_svr":9000,)"
         R"("sec_hb":30,"mask":"0.0.0.255"}})" + tail()},
        {"network short", 'Z', TBytes(16, 0), failed},
        {"wifi", '[', cat(cat({1}, bytes("me,secret00,1.2.3.4,9000,")), {30, 0}),
         R"({"ack":{"param_wifi":{"type":1,"user":"me","pwd":"secret00","ip_svr":"1.2.3.4","port_svr":9000,"sec_hb":30}})" +
             tail()},
        {"wifi three parts", '[', cat(cat({1}, bytes("me,secret00,1.2.3.4,")), {30, 0}), failed},
        {"gpio", '\\', {0, 3, 0, 0x11, 0x10, 0},
         R"({"ack":{"gpio":[{"id_gpio":1,"state":17},{"id_gpio":2,"state":16},{"id_gpio":3,"state":0}]})" + tail()},
        {"gpio count past data", '\\', {0, 4, 0, 0x11, 0x10, 0}, failed},
        {"gpio other kind", '\\', {1, 1, 0, 0x11}, failed},
        {"unknown code", 'Q', {1, 2, 3}, failed},
        {"identity", 'N', {1}, R"({"ack":{"dev_info":{"id_dev":"DEV0000001"}})" + tail()},
    };
    for (const auto& c : cases) {
        std::string ret;
        EXPECT_EQ(decode(reply(c.code, 0, c.data), ret), 0) << c.name;
        EXPECT_EQ(ret, c.want) << c.name;
    }
}

TEST(BinReplies, StatusAndMessageForms) {
    struct Case {
        const char* name;
        TBytes frame;
        uint8_t code;
        std::string want;
    } cases[] = {
        {"heartbeat", {0xA5, 0x06, 0x7B, 0xAE}, 2, R"({"cmd":{"hb_simple":1}})"},
        {"device heartbeat", reply('H', 0), 3, R"({"cmd":{"heartbeat":1})" + tail()},
        {"device heartbeat X", reply('X', 0), 3, R"({"cmd":{"heartbeat":1})" + tail()},
        {"login", reply(']', 0), 1, R"({"cmd":{"login":1})" + tail()},
        {"time request", reply('8', 0), 0, R"({"cmd":{"timing":1})" + tail()},
        {"nothing more", reply('h', 0), 0, ""},
        {"device error", reply('P', 3), 0, R"({"ack":{"cmd":"err","errCode":3})" + tail()},
        {"program error", reply('B', 2), 0, R"({"ack":{"pkts_program":"err","errCode":2})" + tail()},
        {"program progress", reply('B', 0), 0, R"({"ack":{"load_res":"running"})" + tail()},
        {"set accepted", reply('T', 0, {}, 1), 0, R"({"ack":{"cmd":"ok"})" + tail()},
        {"query without data", reply('P', 0), 0, R"({"ack":{"cmd":"failed"})" + tail()},
    };
    for (const auto& c : cases) {
        std::string ret;
        EXPECT_EQ(decode(c.frame, ret), c.code) << c.name;
        EXPECT_EQ(ret, c.want) << c.name;
    }
    // While the login acknowledge switch is on, type-1 frames say nothing.
    TDecodeCtx ack{TFrameSettings::binary()};
    ack.login_ack = true;
    std::string ret;
    EXPECT_EQ(decode(reply('T', 0, {}, 1, 1), ret, ack), 0);
    EXPECT_EQ(ret, "");
    EXPECT_EQ(decode(reply(']', 0, {}, 1, 1), ret, ack), 1);
}

TEST(BinReplies, ResourceLoadStates) {
    TBytes id(20);
    // The 20-byte resource id is printed as 40 lowercase hex digits.
    for (int i = 0; i < 20; ++i) id[size_t(i)] = uint8_t(i * 13);
    const std::string hex = "000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7";
    struct Case {
        uint8_t status;
        TBytes after;
        uint8_t code;
        std::string want;
    } cases[] = {
        {0, {3, 0, 9}, 0,
         R"({"cmd":{"load_res":{"state":"running","id_res":")" + hex + R"(","no_from":3,"count":9}},"sno":7})"},
        {1, {}, 0, R"({"cmd":{"load_res":{"state":"ok","id_res":")" + hex + R"("}},"sno":7})"},
        {2, {5}, 0, R"({"cmd":{"load_res":{"state":"failed","id_res":")" + hex + R"(","errCode":5}},"sno":7})"},
        {0, {3, 0}, 255, ""},  // running without its count
        {7, {1, 2, 3}, 255, ""},
    };
    for (const auto& c : cases) {
        // The resource layout has no device id; pad to the minimum length.
        TBytes p = {2, 0, 0, 'C', c.status};
        p = cat(cat(p, id), c.after);
        while (p.size() < 26) p.push_back(0);
        std::string ret;
        EXPECT_EQ(decode(B::stuff(raw_frame(0x81, p)), ret), c.code) << int(c.status);
        EXPECT_EQ(ret, c.want) << int(c.status);
    }
}

TEST(BinReplies, BadFramesAreDropped) {
    const TBytes good = reply_raw('P', 0, {8, 0, 4, 0, 1, 0, 1, 3});
    TBytes long_len = good;
    // The length field claims one byte more than the frame really has.
    put_uint(long_len, 3, 2, good.size() + 1);
    TBytes bad_sum = good;
    // The sum occupies the two bytes before the end byte, and this flips the lowest bit of its low
    // byte.
    bad_sum[good.size() - 3] ^= 1;
    TBytes dangling = B::stuff(good);
    // The AA lands just before the end byte and so has no partner.
    dangling.insert(dangling.end() - 1, 0xAA);
    // The 600-byte data makes the frame longer than the 512-byte maximum frame length.
    TBytes huge = reply_raw('P', 0, TBytes(600, 1));
    // 28 bytes: long enough for the scanner's minimum, one short of a reply.
    const TBytes short_frame = raw_frame(0x81, cat({2, 0, 0, 'P', 0}, bytes("DEV000000")));
    struct Case {
        const char* name;
        TBytes frame;
    } cases[] = {
        {"length field disagrees", B::stuff(long_len)},
        {"checksum", B::stuff(bad_sum)},
        {"dangling stuffing byte", dangling},
        {"longer than the maximum", B::stuff(huge)},
        {"shorter than a reply", B::stuff(short_frame)},
        {"no start byte", TBytes(good.begin() + 1, good.end())},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        // ret starts out non-empty so the test can show that a dropped frame clears it.
        std::string ret = "x";
        EXPECT_EQ(decode(c.frame, ret), 255) << c.name;
        EXPECT_EQ(ret, "") << c.name;
    }
    // A bad sum is counted; cards that compute it differently are served by
    // accepting it (still counted) or by turning the check off.
    TDecodeCtx check{TFrameSettings::binary()};
    std::string ret;
    EXPECT_EQ(B::parseData_dev_bin(check, B::stuff(bad_sum), ret), 255);
    // The rejected frame still raises the context's counter.
    EXPECT_EQ(check.bad_checksums, 1u);
    TDecodeCtx accept{TFrameSettings::binary()};
    accept.accept_bad_checksum = true;
    EXPECT_EQ(B::parseData_dev_bin(accept, B::stuff(bad_sum), ret), 0);
    EXPECT_NE(ret.find("param_dev"), std::string::npos);
    EXPECT_EQ(accept.bad_checksums, 1u);
    TDecodeCtx off{TFrameSettings::binary()};
    // set_flag(1) turns the sum check off, so the frame is accepted and nothing is counted.
    off.frame.set_flag(1);
    EXPECT_EQ(B::parseData_dev_bin(off, B::stuff(bad_sum), ret), 0);
    EXPECT_EQ(off.bad_checksums, 0u);
}
