// The binary protocol front: settings, sequence counter, the decode loop.

#include "device/protocol/bin.h"
#include "device/protocol/front.h"
#include "bin_reply_frame.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;
using B = TData_deal_led_bin_ex;

namespace {
// Takes the n-th length-prefixed frame and unstuffs it. A bad frame fails the test, yet the
// partial result is still returned.
TBytes unstuffed(const TBytes& frames, size_t n) {
    const TBytes f = nth_block(frames, n);
    TBytes raw;
    EXPECT_TRUE(B::unstuff(f.data(), f.size(), raw));
    return raw;
}
// The sequence number is the 4-byte field at offset 5 of the unstuffed frame.
uint32_t sno_of(const TBytes& frames, size_t n) { return uint32_t(get_uint(unstuffed(frames, n), 5, 4)); }
}  // namespace

TEST(BinFront, SettingsAfterCreation) {
    TLED_Parse_gprs gprs;
    { TLED_Parse_tlv tlv; }
    EXPECT_EQ(gprs.get_flag(), 3);
    EXPECT_EQ(gprs.settings().max_frame_len, 512u);
    EXPECT_EQ(gprs.settings().min_frame_len, 28u);
    EXPECT_EQ(gprs.settings().unit_size, 1024u);
    EXPECT_EQ(gprs.checksum_errors(), 0u);
}

TEST(BinFront, SequenceCounterFollowsFramesBuilt) {
    TLED_Parse_gprs gprs;
    // sequence() is one counter shared by every front, so it is set here to make the numbers below
    // predictable.
    sequence().set_counter(10);
    const TEncoded a = gprs.parse_json(R"({"cmd":{"get":"power"},"userid":513})");
    const TEncoded b = gprs.parse_json(R"({"cmd":{"get":"light"}})");
    ASSERT_EQ(count_blocks(a.frames), 1u);
    EXPECT_EQ(a.first, 10u);
    EXPECT_EQ(a.count, 1u);
    // The frame number is 0xFFFF0000 plus the counter, so a counter of 10 gives 0xFFFF000A.
    EXPECT_EQ(sno_of(a.frames, 0), 0xFFFF000Au);
    // The userid from the JSON goes into the two-byte field at offset 9.
    EXPECT_EQ(get_uint(unstuffed(a.frames, 0), 9, 2), 513u);
    EXPECT_EQ(unstuffed(a.frames, 0)[1], 1) << "commands are message type 1";
    EXPECT_EQ(sno_of(b.frames, 0), 0xFFFF000Bu);

    // A program of two blocks: message type 3, consecutive numbers.
    const TEncoded p = gprs.parse_json(R"({"pkts_program":{"id_pro":1,"property_pro":{"width":64,"height":32},)"
                                       R"("list_region":[{"list_item":[{"type_item":"text","text":"AB"}]}]}})");
    // The program turns into a property block and a text block, which take numbers 12 and 13 and
    // leave the counter at 14.
    ASSERT_EQ(p.count, 2u);
    ASSERT_EQ(count_blocks(p.frames), 2u);
    EXPECT_EQ(unstuffed(p.frames, 0)[1], 3);
    EXPECT_EQ(sno_of(p.frames, 0), 0xFFFF000Cu);
    EXPECT_EQ(sno_of(p.frames, 1), 0xFFFF000Du);
    EXPECT_EQ(sequence().counter(), 14u);

    // A firmware upload builds one frame more than its data blocks.
    QTemporaryDir dir;
    const QString path = dir.filePath("fw.bin");
    {
        QFile fw(path);
        ASSERT_TRUE(fw.open(QIODevice::WriteOnly));
        fw.write(QByteArray(2049, '\1'));
    }
    json cmd;
    cmd["cmd"]["upgrade"] = json{{"model", "1"}, {"path", path.toStdString()}, {"checksum", 2049}};
    const TEncoded up = gprs.parse_json(js_dump(cmd));
    // The 2049-byte file needs three data blocks at the 1024-byte unit size (1024 + 1024 + 1).
    // With the extra frame that makes four frames, numbered 14 to 17.
    ASSERT_EQ(count_blocks(up.frames), 4u);
    EXPECT_EQ(sno_of(up.frames, 3), 0xFFFF0011u);
    EXPECT_EQ(sequence().counter(), 18u);

    // Failures send nothing and leave the counter alone.
    const char* bad[] = {"not json", R"({"cmd":{"param_svr":{}}})", R"({"cmd":{"get":"power"},"userid":70000})",
                         R"({"pkts_program":{"id_pro":1}})"};
    for (const char* t : bad) {
        const TEncoded e = gprs.parse_json(t);
        EXPECT_TRUE(e.frames.empty()) << t;
        EXPECT_NE(e.error, 0) << t;
    }
    EXPECT_EQ(sequence().counter(), 18u);
}

TEST(BinFront, DecodeLoopGoesOnPastBadFrames) {
    TLED_Parse_gprs gprs;
    auto reply = [](uint8_t code, bool good_sum) { return sdtest::bin_reply(code, {1}, good_sum); };
    // The leading 00 AE is noise, and the decode loop discards it on the way to the first start
    // byte.
    TBytes buf = {0x00, 0xAE};
    for (const TBytes& part : {TBytes{0xA5, 0x06, 0x7B, 0xAE}, reply('R', false), reply('R', true), reply('P', true)})
        buf.insert(buf.end(), part.begin(), part.end());
    const TBytes last = reply('I', true);
    // Only the first 10 bytes of the last reply are added, so it stays incomplete.
    buf.insert(buf.end(), last.begin(), last.begin() + 10);

    // Each parse_bin call takes one frame and reports on it. The order is the heartbeat, the R
    // reply with the bad sum (undecodable), the good R and P replies, and then nothing for the
    // half frame.
    const uint8_t want[] = {kParseHeartbeat, kParseUndecodable, 0, 0, kParseNothing};
    for (uint8_t w : want) {
        std::string ret;
        EXPECT_EQ(gprs.parse_bin(buf, ret), w) << ret;
        if (w == 0) {
            // bin_reply frames carry sequence number 9, which shows up in the decoded text.
            EXPECT_NE(ret.find("\"sno\":9"), std::string::npos) << ret;
        }
    }
    EXPECT_EQ(buf, TBytes(last.begin(), last.begin() + 10)) << "the half frame waits for the rest";
    std::string ret;
    // A second call with the half frame still there keeps returning nothing and does not consume
    // it.
    EXPECT_EQ(gprs.parse_bin(buf, ret), kParseNothing);
    EXPECT_EQ(gprs.checksum_errors(), 1u) << "the bad sum is counted";

    // Card families that compute the sum differently: the option keeps such
    // replies, and they are still counted.
    TLED_Parse_gprs lenient;
    // With the option on, the reply with the bad sum decodes normally but still raises this
    // front's counter.
    lenient.set_accept_bad_checksum(true);
    TBytes one = reply('R', false);
    EXPECT_EQ(lenient.parse_bin(one, ret), 0);
    EXPECT_NE(ret.find("\"sno\":9"), std::string::npos) << ret;
    EXPECT_EQ(lenient.checksum_errors(), 1u);
    // The counter belongs to each front object, so the lenient front's error did not reach gprs.
    EXPECT_EQ(gprs.checksum_errors(), 1u) << "counted per front";
}
