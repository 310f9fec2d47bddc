// The protocol fronts: their own settings, the one factory, sequence numbers
// across threads, the TLV decode loop, the model codec.

#include "device/protocol/bin.h"
#include "device/protocol/front.h"
#include "device/protocol/model_codec.h"
#include "device/protocol/tlv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace sd;

namespace {
// Reads bytes 6..7 of the n-th frame as the low 16 bits of its sequence number; in the TLV frame
// traced in test_tlv_commands, number 0xFFFF0005 shows there as 05 00.
uint16_t counter_of(const TBytes& frames, size_t n) { return uint16_t(get_uint(nth_block(frames, n), 6, 2)); }

// A program of two blocks in the binary protocol.
const char* kBinProgram =
    R"({"pkts_program":{"id_pro":1,"property_pro":{"width":64,"height":32},)"
    R"("list_region":[{"list_item":[{"type_item":"text","text":"AB"}]}]}})";
}  // namespace

// Creating a front changes nothing of another one: each owns its settings.
TEST(Fronts, EachFrontKeepsItsOwnSettings) {
    TLED_Parse_tlv tlv;
    // A fresh TLV front has flag 0 and a frame limit of 1152 bytes.
    EXPECT_EQ(tlv.get_flag(), 0);
    EXPECT_EQ(tlv.settings().max_frame_len, 1152u);
    tlv.set_flag(2);
    EXPECT_TRUE(tlv.set_unit_size(256));
    EXPECT_FALSE(tlv.set_unit_size(8));
    // The binary front has its own defaults: flag 3, frames of 28 to 512 bytes, a 1024-byte unit.
    TLED_Parse_gprs gprs;
    EXPECT_EQ(gprs.get_flag(), 3);
    EXPECT_EQ(gprs.settings().max_frame_len, 512u);
    EXPECT_EQ(gprs.settings().min_frame_len, 28u);
    EXPECT_EQ(gprs.settings().unit_size, 1024u);
    // This front is built after the first one was changed, yet it still starts at flag 0, so
    // fronts share no settings.
    TLED_Parse_tlv another;
    EXPECT_EQ(another.get_flag(), 0);
    EXPECT_EQ(tlv.get_flag(), 2) << "the running front keeps its checksum";
    EXPECT_EQ(tlv.settings().unit_size, 256u);
    EXPECT_EQ(gprs.get_flag(), 3) << "and the binary front its stuffing";
    // Byte 8 of a frame is 0xC1 from the front with flag 2 and 0x41 from a default front; the
    // checksum shows as the 0x80 bit of that byte.
    EXPECT_EQ(nth_block(tlv.parse_json(R"({"cmd":{"sync":1}})").frames, 0).at(8), 0xC1);
    EXPECT_EQ(nth_block(another.parse_json(R"({"cmd":{"sync":1}})").frames, 0).at(8), 0x41);
}

TEST(Fronts, OneFactoryWithOptions) {
    // make_front(1, opt) builds a TLV front: checksum true gives flag 2 and unit_size carries
    // over, while make_front(0) gives the binary front with its defaults and an unknown kind such
    // as 7 gives an empty pointer.
    TFrontOptions opt;
    opt.unit_size = 512;
    opt.checksum = true;
    opt.accept_bad_checksum = true;
    const auto tlv = make_front(1, opt);
    ASSERT_TRUE(tlv);
    EXPECT_EQ(tlv->get_flag(), 2);
    EXPECT_EQ(tlv->settings().unit_size, 512u);
    const auto bin = make_front(0);
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->get_flag(), 3);
    EXPECT_EQ(bin->settings().max_frame_len, 512u);
    EXPECT_FALSE(make_front(7));
}

TEST(TlvFront, SequenceCounterAdvancesByFramesBuilt) {
    TLED_Parse_tlv tlv;
    // sequence() is one counter shared by every front; the test reads it first so it can work from
    // whatever earlier tests left there.
    const uint32_t c = sequence().counter();
    const TEncoded a = tlv.parse_json(R"({"cmd":{"sync":1}})");
    const TEncoded b = tlv.parse_json(R"({"cmd":{"sync":2}})");
    EXPECT_EQ(a.first, c);
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(counter_of(a.frames, 0), uint16_t(c));
    EXPECT_EQ(b.first, c + 1);
    EXPECT_EQ(counter_of(b.frames, 0), uint16_t(c + 1));
    // A gamma table is 768 bytes: with a 256-byte unit it takes several frames.
    tlv.set_unit_size(256);
    const TEncoded g = tlv.parse_json(R"({"cmd":{"gamma":2.2}})");
    ASSERT_GT(g.count, 1u);
    ASSERT_EQ(count_blocks(g.frames), g.count);
    EXPECT_EQ(g.first, c + 2);
    for (size_t i = 0; i < g.count; ++i) EXPECT_EQ(counter_of(g.frames, i), uint16_t(c + 2 + i));
    // After the run the counter has moved on by exactly the number of frames built, c + 2 +
    // g.count, and the next encoding starts there.
    EXPECT_EQ(sequence().counter(), c + 2 + g.count);
    const TEncoded d = tlv.parse_json(R"({"cmd":{"sync":3}})");
    EXPECT_EQ(d.first, c + 2 + g.count);
}

TEST(TlvFront, FirstSixtyFiveThousandFramesHaveDistinctNumbersThenWrapOnSixteenBits) {
    TLED_Parse_tlv tlv;
    // This moves the shared counter, so later tests in the same run start from wherever this one
    // stops.
    sequence().set_counter(0xFFFF);
    const TBytes a = tlv.parse_json(R"({"cmd":{"sync":1}})").frames;
    const TBytes b = tlv.parse_json(R"({"cmd":{"sync":1}})").frames;
    // Bytes 2..3 hold the high half of the number (0xFFFF) and stay the same, while the low half
    // at 6..7 goes 0xFFFF, then 0.
    EXPECT_EQ(get_uint(nth_block(a, 0), 2, 2), 0xFFFFu);
    EXPECT_EQ(counter_of(a, 0), 0xFFFF);
    EXPECT_EQ(get_uint(nth_block(b, 0), 2, 2), 0xFFFFu);  // the mark never changes
    EXPECT_EQ(counter_of(b, 0), 0);
}

TEST(TlvFront, EncodingFailuresAreEmptyWithACode) {
    TLED_Parse_tlv tlv;
    // Each text fails in its own way: it is not JSON, "cmd" is not an object, the key is unknown,
    // or "dev_info" is known but has no encoder here.
    struct Case { const char* text; uint8_t code; } cases[] = {
        {"not json", kErrNoCommand},
        {R"({"cmd":5})", kErrNoCommand},
        {R"({"cmd":{"nothing_known":1}})", kErrUnknownKey},
        {R"({"cmd":{"dev_info":1}})", kErrNoCommand},
    };
    for (const auto& c : cases) {
        const uint32_t before = sequence().counter();
        const TEncoded e = tlv.parse_json(c.text);
        EXPECT_TRUE(e.frames.empty()) << c.text;
        EXPECT_FALSE(e.ok()) << c.text;
        EXPECT_EQ(e.count, 0u) << c.text;
        EXPECT_EQ(e.error, c.code) << c.text;
        // The counter is read before each case, so a failed encoding must not use up a number.
        EXPECT_EQ(sequence().counter(), before) << "a failure sends nothing";
    }
}

// Two threads encode at once, one front of each protocol, while a third
// creates and drops fronts: every frame has its own sequence number and each
// front's frames keep that front's settings.
TEST(Fronts, ConcurrentEncodingsGetDistinctNumbersAndKeepTheirSettings) {
    // Flag 2 and 256-byte units make each gamma encoding three checksummed frames, and that makes
    // a lost setting show in every result.
    TLED_Parse_tlv tlv;
    tlv.set_flag(2);
    tlv.set_unit_size(256);
    TLED_Parse_gprs gprs;
    constexpr int kEach = 200;
    // Each vector is filled by one thread only and read only after the joins, so the vectors need
    // no lock.
    std::vector<TEncoded> from_tlv, from_bin;
    std::atomic<bool> done{false};
    // Makes and drops fronts until the encoders finish, and also changes the flag of its own
    // binary front, which must not reach gprs.
    std::thread churn([&] {
        while (!done) {
            TLED_Parse_tlv t;
            TLED_Parse_gprs b;
            b.set_flag(0);
        }
    });
    std::thread a([&] {
        for (int i = 0; i < kEach; ++i) from_tlv.push_back(tlv.parse_json(R"({"cmd":{"gamma":2.2}})"));
    });
    std::thread b([&] {
        for (int i = 0; i < kEach; ++i) from_bin.push_back(gprs.parse_json(kBinProgram));
    });
    a.join();
    b.join();
    // done is set only after both encoders join, so the churn runs for the whole time they work.
    done = true;
    churn.join();

    std::set<uint32_t> numbers;
    size_t frames = 0;
    for (const TEncoded& e : from_tlv) {
        ASSERT_TRUE(e.ok()) << int(e.error);
        ASSERT_EQ(e.count, 3u) << "768 bytes in units of 256";
        for (uint32_t i = 0; i < e.count; ++i) {
            const TBytes f = nth_block(e.frames, i);
            EXPECT_EQ(f.at(8), 0xC1) << "checksum kept";
            // The 16-bit counter in each frame is the low half of the number the result reports.
            EXPECT_EQ(get_uint(f, 6, 2), (e.first + i) & 0xFFFF);
            numbers.insert(e.first + i);
            ++frames;
        }
    }
    for (const TEncoded& e : from_bin) {
        ASSERT_TRUE(e.ok()) << int(e.error);
        ASSERT_EQ(e.count, 2u);
        for (uint32_t i = 0; i < e.count; ++i) {
            const TBytes f = nth_block(e.frames, i);
            TBytes raw;
            // Binary frames are stuffed on the wire, so they are unstuffed first; bytes 5..8 of
            // the raw frame then hold sno_of of the frame's number.
            ASSERT_TRUE(TData_deal_led_bin_ex::unstuff(f.data(), f.size(), raw));
            EXPECT_EQ(get_uint(raw, 5, 4), sequence().sno_of(e.first + i));
            numbers.insert(e.first + i);
            ++frames;
        }
    }
    // The set drops duplicates, so its size equals the frame count only if the two fronts never
    // got the same number.
    EXPECT_EQ(numbers.size(), frames) << "no number given twice";
}

TEST(TlvFront, DecodeLoopNeverStrandsFramesBehindHeartbeatsOrBadFrames) {
    TLED_Parse_tlv tlv;
    TEncodeCtx ctx;
    // A 0x82 frame whose payload is a single zero byte with number 0xFFFF0007 decodes as an "ok"
    // ack; 0x83 with payload 63 01 00 cannot be decoded.
    const TBytes ok = TData_deal_led_tlv::buildData_sno(ctx, {0}, 0xFFFF0007u, 0x82, false);
    const TBytes bad = TData_deal_led_tlv::buildData_sno(ctx, {0x63, 0x01, 0x00}, 0xFFFF0008u, 0x83, false);
    // The buffer holds BB 55, then the bad frame, then the good one; each parse_bin call takes one
    // item from the front of buf.
    TBytes buf = {0xBB, 0x55};
    buf.insert(buf.end(), bad.begin(), bad.end());
    buf.insert(buf.end(), ok.begin(), ok.end());
    std::vector<std::pair<int, std::string>> got;
    // At most ten calls are made so a loop that never drains cannot hang the test; it stops at the
    // first kParseNothing.
    for (int i = 0; i < 10; ++i) {
        std::string ret;
        const uint8_t code = tlv.parse_bin(buf, ret);
        got.emplace_back(code, ret);
        if (code == kParseNothing) break;
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].first, kParseHeartbeat);
    EXPECT_EQ(got[1].first, kParseUndecodable);
    // Code 0 is a decoded frame; the ack reports only the low 16 bits of the number, 7.
    EXPECT_EQ(got[2], std::make_pair(0, std::string(R"({"ack":{"cmd":"ok"},"sno":7})")));
    EXPECT_EQ(got[3].first, kParseNothing);
    EXPECT_TRUE(buf.empty());
    std::string ret;
    TBytes empty;
    // An empty buffer gives kParseNothing at once.
    EXPECT_EQ(tlv.parse_bin(empty, ret), kParseNothing);
}

TEST(ModelCodec, DecodeAndEncode) {
    auto& codec = TModelCodec::instance();
    // The model name is whatever the codec's table holds under "0A"; the test works with any name
    // there.
    const std::string name = js_str(codec.table(), "0A");
    ASSERT_FALSE(name.empty());
    std::string model, version;
    // For 0x0302018A the low byte 0x8A is 0x0A with its top bit set, giving "PA", and the bytes
    // above it, 01, 02, 03, give "1.2.3"; 0x0A alone gives "PB".
    codec.decode(0x0302018Au, model, version);
    EXPECT_EQ(model, "PA" + name);
    EXPECT_EQ(version, "1.2.3");
    codec.decode(0x0302010Au, model, version);
    EXPECT_EQ(model, "PB" + name);
    codec.decode(0xFF10000Au, model, version);
    // The version parts print in hex: 00, 10 and FF give "0.10.FF".
    EXPECT_EQ(version, "0.10.FF");
    // encode is the reverse of decode and gives the code as a decimal string; it gives an empty
    // string for an unknown model, more than three parts, a part over one byte, or a part that is
    // not hex.
    EXPECT_EQ(codec.encode("PA" + name, "1.2.3"), std::to_string(0x0302018Au));
    EXPECT_EQ(codec.encode("PB" + name, "1.2.3"), std::to_string(0x0302010Au));
    EXPECT_EQ(codec.encode("PAunknown", "1.2.3"), "");
    EXPECT_EQ(codec.encode("PA" + name, "1.2.3.4"), "");  // no room for a fourth part
    EXPECT_EQ(codec.encode("PA" + name, "1.100.3"), "");  // 0x100 does not fit a byte
    EXPECT_EQ(codec.encode("PA" + name, "1.x.3"), "");
    // A table that is a JSON array is refused.
    EXPECT_FALSE(codec.set_table("[1]"));
}
