// The TLV protocol front: counters, flags, the decode loop, the model codec.

#include "device/protocol/front.h"
#include "device/protocol/model_codec.h"
#include "device/protocol/tlv.h"

#include <gtest/gtest.h>

using namespace sd;

namespace {
struct Fresh {
    Fresh() { proto().reset(); }
    ~Fresh() { proto().reset(); }
};
uint16_t counter_of(const TBytes& frames, size_t n) { return uint16_t(get_uint(nth_block(frames, n), 6, 2)); }
}  // namespace

TEST(TlvFront, FlagsAfterCreation) {
    Fresh f;
    EXPECT_EQ(proto().get_flag(), 3);  // start-up values are the binary protocol's
    TLED_Parse_tlv tlv;
    EXPECT_EQ(tlv.get_flag(), 0);
    EXPECT_EQ(proto().max_frame_len(), 1152u);
    tlv.set_flag(2);
    EXPECT_EQ(tlv.get_flag(), 2);
    EXPECT_TRUE(proto().checksum());
}

TEST(TlvFront, SequenceCounterAdvancesByFramesBuilt) {
    Fresh f;
    TLED_Parse_tlv tlv;
    proto().set_counter(10);
    const TBytes a = tlv.parse_json(R"({"cmd":{"sync":1}})");
    const TBytes b = tlv.parse_json(R"({"cmd":{"sync":2}})");
    EXPECT_EQ(counter_of(a, 0), 10);
    EXPECT_EQ(counter_of(b, 0), 11);
    // A gamma table is 768 bytes: with a 256-byte unit it takes several frames.
    proto().set_unit_size(256);
    const TBytes g = tlv.parse_json(R"({"cmd":{"gamma":2.2}})");
    const size_t n = count_blocks(g);
    ASSERT_GT(n, 1u);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(counter_of(g, i), 12 + i);
    EXPECT_EQ(proto().counter(), 12 + n);
    const TBytes c = tlv.parse_json(R"({"cmd":{"sync":3}})");
    EXPECT_EQ(counter_of(c, 0), 12 + n);
}

TEST(TlvFront, FirstSixtyFiveThousandFramesHaveDistinctNumbersThenWrapOnSixteenBits) {
    Fresh f;
    TLED_Parse_tlv tlv;
    proto().set_counter(0xFFFF);
    const TBytes a = tlv.parse_json(R"({"cmd":{"sync":1}})");
    const TBytes b = tlv.parse_json(R"({"cmd":{"sync":1}})");
    EXPECT_EQ(get_uint(nth_block(a, 0), 2, 2), 0xFFFFu);
    EXPECT_EQ(counter_of(a, 0), 0xFFFF);
    EXPECT_EQ(get_uint(nth_block(b, 0), 2, 2), 0xFFFFu);  // the mark never changes
    EXPECT_EQ(counter_of(b, 0), 0);
}

TEST(TlvFront, EncodingFailuresAreEmptyWithACode) {
    Fresh f;
    TLED_Parse_tlv tlv;
    struct Case { const char* text; uint8_t code; } cases[] = {
        {"not json", kErrNoCommand},
        {R"({"cmd":5})", kErrNoCommand},
        {R"({"cmd":{"nothing_known":1}})", kErrUnknownKey},
        {R"({"cmd":{"dev_info":1}})", kErrNoCommand},
    };
    for (const auto& c : cases) {
        proto().set_counter(3);
        EXPECT_TRUE(tlv.parse_json(c.text).empty()) << c.text;
        EXPECT_EQ(proto().last_error(), c.code) << c.text;
        EXPECT_EQ(proto().counter(), 3u) << "a failure sends nothing";
    }
}

TEST(TlvFront, DecodeLoopNeverStrandsFramesBehindHeartbeatsOrBadFrames) {
    Fresh f;
    TLED_Parse_tlv tlv;
    const TBytes ok = TData_deal_led_tlv::buildData_sno({0}, 0xFFFF0007u, 0x82, false);
    const TBytes bad = TData_deal_led_tlv::buildData_sno({0x63, 0x01, 0x00}, 0xFFFF0008u, 0x83, false);
    TBytes buf = {0xBB, 0x55};
    buf.insert(buf.end(), bad.begin(), bad.end());
    buf.insert(buf.end(), ok.begin(), ok.end());
    std::vector<std::pair<int, std::string>> got;
    for (int i = 0; i < 10; ++i) {
        std::string ret;
        const uint8_t code = tlv.parse_bin(buf, ret);
        got.emplace_back(code, ret);
        if (code == kParseNothing) break;
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].first, kParseHeartbeat);
    EXPECT_EQ(got[1].first, kParseUndecodable);
    EXPECT_EQ(got[2], std::make_pair(0, std::string(R"({"ack":{"cmd":"ok"},"sno":7})")));
    EXPECT_EQ(got[3].first, kParseNothing);
    EXPECT_TRUE(buf.empty());
    std::string ret;
    TBytes empty;
    EXPECT_EQ(tlv.parse_bin(empty, ret), kParseNothing);
}

TEST(ModelCodec, DecodeAndEncode) {
    auto& codec = TModelCodec::instance();
    const std::string name = js_str(codec.table(), "0A");
    ASSERT_FALSE(name.empty());
    std::string model, version;
    codec.decode(0x0302018Au, model, version);
    EXPECT_EQ(model, "PA" + name);
    EXPECT_EQ(version, "1.2.3");
    codec.decode(0x0302010Au, model, version);
    EXPECT_EQ(model, "PB" + name);
    codec.decode(0xFF10000Au, model, version);
    EXPECT_EQ(version, "0.10.FF");
    EXPECT_EQ(codec.encode("PA" + name, "1.2.3"), std::to_string(0x0302018Au));
    EXPECT_EQ(codec.encode("PB" + name, "1.2.3"), std::to_string(0x0302010Au));
    EXPECT_EQ(codec.encode("PAunknown", "1.2.3"), "");
    EXPECT_EQ(codec.encode("PA" + name, "1.2.3.4"), "");  // no room for a fourth part
    EXPECT_EQ(codec.encode("PA" + name, "1.100.3"), "");  // 0x100 does not fit a byte
    EXPECT_EQ(codec.encode("PA" + name, "1.x.3"), "");
    EXPECT_FALSE(codec.set_table("[1]"));
}
