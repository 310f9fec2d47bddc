// Framing, packet cutting, shared elements and the frame scanner.

#include "device/protocol/tlv.h"

#include <gtest/gtest.h>
#include <random>

using namespace sd;
using T = TData_deal_led_tlv;

namespace {

// TLV frame settings, the checksum on or off.
TEncodeCtx enc(bool checksum = false) {
    // Returns a new encode context on each call, so sequence state and the checksum switch never
    // carry from one test into another. Only the frame's checksum setting differs from the
    // defaults.
    TEncodeCtx ctx;
    ctx.frame.checksum = checksum;
    return ctx;
}

// A default decode context; its bad_checksums counter starts at zero, and the scanner tests check
// that count.
TDecodeCtx dec() { return TDecodeCtx{}; }

}  // namespace


TEST(TlvFrame, LayoutWithAndWithoutChecksum) {
    for (bool cs : {false, true}) {
        TEncodeCtx ctx = enc(cs);
        // Counter 0xFFFF0005 is split in two: its high 16 bits become the mark at offset 2 and its
        // low 16 bits the counter at offset 6, giving 0xFFFF and 5. The payload {1,2,3} follows
        // the bytes at offsets 8 and 9, so the frame is 10 + 3 = 13 bytes, plus a 2-byte sum when
        // the checksum is on.
        const TBytes f = T::buildData_sno(ctx, {1, 2, 3}, 0xFFFF0005u, 2, false);
        ASSERT_EQ(f.size(), cs ? 15u : 13u);
        EXPECT_EQ(f[0], 0xAA);
        EXPECT_EQ(f[1], 0x55);
        EXPECT_EQ(get_uint(f, 2, 2), 0xFFFFu);  // mark
        // The length field counts from offset 6 to the end of the frame: 13 - 6 = 7 without the
        // sum, 15 - 6 = 9 with it.
        EXPECT_EQ(get_uint(f, 4, 2), cs ? 9u : 7u);
        EXPECT_EQ(get_uint(f, 6, 2), 5u);       // counter
        // The checksum setting shows in the 0x80 bit of this byte: 0x41 without a sum, 0xC1 with
        // one.
        EXPECT_EQ(f[8], cs ? 0xC1 : 0x41);
        EXPECT_EQ(f[9], 2);
        if (cs) {
            // The 16-bit sum covers every byte in front of it, the 0xAA 0x55 start included, and
            // fills the last two bytes.
            EXPECT_EQ(get_uint(f, 13, 2), sum16(f.data(), 13));
        }
        // With the last argument true, the same frame comes back as a list entry: a 2-byte length
        // equal to the frame size, then the frame unchanged.
        const TBytes p = T::buildData_sno(ctx, {1, 2, 3}, 0xFFFF0005u, 2, true);
        EXPECT_EQ(get_uint(p, 0, 2), f.size());
        EXPECT_EQ(TBytes(p.begin() + 2, p.end()), f);
    }
}

TEST(TlvFrame, SequenceNumbersCountOnSixteenBits) {
    TEncodeCtx ctx = enc();
    TStream list;
    for (int i = 0; i < 3; ++i) write_len_bytes(list, {uint8_t(i)});
    // Each length-prefixed entry becomes one framed packet. Starting at 0xFFFFFFFE, the three
    // frames take the counters 0xFFFE and 0xFFFF, then wrap to 0x0000, while the mark keeps the
    // starting high half.
    const TBytes frames = T::buildData_pkts(ctx, list.data, 0xFFFFFFFEu, 2, true);
    ASSERT_EQ(count_blocks(frames), 3u);
    const uint16_t want[] = {0xFFFE, 0xFFFF, 0x0000};
    for (int i = 0; i < 3; ++i) {
        const TBytes f = nth_block(frames, i);
        EXPECT_EQ(get_uint(f, 2, 2), 0xFFFFu) << "mark must not change";
        EXPECT_EQ(get_uint(f, 6, 2), want[i]);
    }
    // An empty block ends the list.
    TStream withEmpty;
    write_len_bytes(withEmpty, {1});
    write_len_bytes(withEmpty, {});
    write_len_bytes(withEmpty, {2});
    // The second entry is empty, so only the first entry is framed and the third is never reached.
    EXPECT_EQ(count_blocks(T::buildData_pkts(ctx, withEmpty.data, 0, 2, true)), 1u);
}

TEST(TlvFrame, CuttingDataIntoPackets) {
    TEncodeCtx ctx = enc();
    // Data is cut into 1024-byte pieces. 2048 bytes fill exactly two pieces, while 2049 need a
    // third packet holding the one byte left over.
    struct Case { size_t len; size_t count; size_t last; } cases[] = {
        {1024, 1, 1024}, {2048, 2, 1024}, {2049, 3, 1}, {100, 1, 100},
    };
    for (const auto& c : cases) {
        TBytes data(c.len, 0x5A);
        const TBytes list = T::buildData_pkts_bytes(ctx, data, 2, 0, 0, 0, 0);
        ASSERT_EQ(count_blocks(list), c.count) << c.len;
        for (size_t k = 0; k < c.count; ++k) {
            const TBytes pkt = nth_block(list, k);
            ASSERT_EQ(pkt[0], 0x12);
            // Every packet carries the total packet count at offset 2, its own zero-based index at
            // offset 4 and the piece size 1024 at offset 6, even when its own piece is shorter.
            EXPECT_EQ(get_uint(pkt, 2, 2), c.count);
            EXPECT_EQ(get_uint(pkt, 4, 2), k);
            EXPECT_EQ(get_uint(pkt, 6, 2), 1024u);
            EXPECT_EQ(pkt[8], 2);
            EXPECT_EQ(pkt[9], 0x13);
            size_t off = 10, n = 0;
            // After tag 0x13 at offset 9 the piece length is TLV-coded, so a full piece takes the
            // three-byte form and the packet ends exactly at the piece's last byte.
            ASSERT_TRUE(read_tlv_len(pkt.data(), pkt.size(), off, n));
            EXPECT_EQ(n, k + 1 == c.count ? c.last : 1024u);
            EXPECT_EQ(pkt.size(), off + n);
        }
    }
    // Empty data yields no packets at all, not one empty packet.
    EXPECT_TRUE(T::buildData_pkts_bytes(ctx, {}, 0, 0, 0, 0, 0).empty());
}

TEST(TlvFrame, ProgramAndFirmwarePacketHeads) {
    TEncodeCtx ctx = enc();
    // The ids 3, 4 and 5 come out as one-byte elements tagged 12, 13 and 14, followed by a tag 9
    // element, all ahead of the 0x12 packet element.
    const TBytes item = nth_block(T::buildData_pkts_bytes(ctx, {9, 9}, 0, 3, 4, 5, 1), 0);
    const TBytes head = {12, 1, 3, 13, 1, 4, 14, 1, 5, 9, 1, 0, 0x12, 7, 1, 0, 0, 0, 0x00, 0x04, 0, 0x13, 2, 9, 9};
    EXPECT_EQ(item, head);
    // With the kind set to 1, 3000 bytes are cut into three pieces. The count field still reads 4,
    // one more than the packets cut, and the indices run from 1.
    const TBytes fw = T::buildData_pkts_bytes(ctx, TBytes(3000, 1), 1, 0, 0, 0, 0);
    ASSERT_EQ(count_blocks(fw), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const TBytes p = nth_block(fw, k);
        EXPECT_EQ(get_uint(p, 2, 2), 4u);
        EXPECT_EQ(get_uint(p, 4, 2), k + 1);
    }
}

TEST(TlvFrame, SharedElements) {
    TStream s;
    // The flag decides the tag: true writes tag 8 and false writes tag 25, each with the same
    // two-byte value.
    T::buildData_delete_pro(s, 3, true);
    T::buildData_delete_pro(s, 3, false);
    T::buildData_delete_rect(s, 1, 2);
    T::buildData_delete_item(s, 1, 2, 3);
    T::buildData_id(s, 13, 7);
    T::buildData_type_save(s, 1);
    EXPECT_EQ(s.data, (TBytes{8, 2, 0, 3, 25, 2, 0, 3, 8, 3, 1, 1, 2, 8, 4, 2, 1, 2, 3, 13, 1, 7, 9, 1, 1}));
}

TEST(TlvFrame, PlayPeriod) {
    struct Case { const char* doc; bool ok; TBytes bytes; } cases[] = {
        {R"({})", true, {22, 11, 0, 0xD0, 0x07, 1, 1, 0xB8, 0x0B, 12, 31, 255, 0}},
        {R"({"date_play":"2024-03-05 2025-12-31","week":[1,7,9],"period":["08:00-18:30"]})", true,
         {22, 15, 0, 0xE8, 0x07, 3, 5, 0xE9, 0x07, 12, 31, 0xC1, 1, 8, 0, 18, 30}},
        {R"({"date_play":"xxxx-yy-zz 2025-12-31","week":[]})", true,
         {22, 11, 0, 0xD0, 0x07, 1, 1, 0xE9, 0x07, 12, 31, 0x80, 0}},
        {R"({"date_play":"2024-03-05"})", false, {}},
        {R"({"period":["8:00-18:30"]})", false, {}},
        {R"({"period":[5]})", false, {}},
    };
    for (const auto& c : cases) {
        TStream s;
        // A leading 0xEE marker shows that the builder appends to the stream's existing bytes and
        // that a rejected document leaves them untouched.
        write_byte(s, 0xEE);
        // The documents are fixed literals, so the parse result is dereferenced without a check.
        const json j = *js_parse(c.doc);
        // A single date with no end date, an hour without its leading zero and a period that is
        // not a string are rejected. An empty document is accepted and yields the defaults.
        EXPECT_EQ(T::buildData_period(s, &j, 0), c.ok) << c.doc;
        TBytes want = {0xEE};
        want.insert(want.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(s.data, want) << c.doc << " (a failure appends nothing)";
    }
    TStream s;
    // A null document returns false and writes nothing.
    EXPECT_FALSE(T::buildData_period(s, nullptr, 0));
    EXPECT_TRUE(s.data.empty());
}

TEST(TlvScanner, FindsFramesAmongNoiseAndWaitsForHalves) {
    TEncodeCtx ctx = enc();
    TDecodeCtx d = dec();
    const TBytes f1 = T::buildData_sno(ctx, {0x00}, 0xFFFF0001u, 0x82, false);
    const TBytes f2 = T::buildData_sno(ctx, {0x00}, 0xFFFF0002u, 0x82, false);
    // The noise holds an 0xAA not followed by 0x55 and a lone 0x55, so neither starts a frame.
    // After f1, only the first five bytes of f2 are present.
    TBytes buf = {0x01, 0xAA, 0x00, 0x55};
    buf.insert(buf.end(), f1.begin(), f1.end());
    buf.insert(buf.end(), f2.begin(), f2.begin() + 5);
    TBytes dest;
    // Return 1 means one whole frame was moved into dest and removed from the buffer, along with
    // the noise in front of it.
    EXPECT_EQ(T::parseData_get_data(d, dest, buf), 1);
    EXPECT_EQ(dest, f1);
    EXPECT_EQ(buf, TBytes(f2.begin(), f2.begin() + 5));  // noise and frame removed, half kept
    // 255 means nothing complete is available yet. dest is cleared and the partial frame stays in
    // the buffer, so the call after the rest arrives can finish it.
    EXPECT_EQ(T::parseData_get_data(d, dest, buf), 255);
    EXPECT_TRUE(dest.empty());
    buf.insert(buf.end(), f2.begin() + 5, f2.end());
    EXPECT_EQ(T::parseData_get_data(d, dest, buf), 1);
    EXPECT_EQ(dest, f2);
    EXPECT_TRUE(buf.empty());
}

TEST(TlvScanner, HeartbeatsImpossibleLengthsAndBadSums) {
    TDecodeCtx d = dec();
    TBytes dest;
    // 0xBB 0x55 is taken as a heartbeat: the call returns 2, copies nothing, and removes only
    // those two bytes.
    TBytes hb = {0xBB, 0x55, 0x01};
    EXPECT_EQ(T::parseData_get_data(d, dest, hb), 2);
    EXPECT_TRUE(dest.empty());
    EXPECT_EQ(hb, TBytes{0x01});

    // N above the maximum is never a frame, whatever follows.
    TBytes big = {0xAA, 0x55, 0xFF, 0xFF, 0x81, 0x04, 0, 0, 0x41, 2};
    big.resize(big.size() + 1200, 0);
    // The scanner drops every byte, the 1200 zeros included, rather than waiting for a frame that
    // long to arrive.
    EXPECT_EQ(T::parseData_get_data(d, dest, big), 255);
    EXPECT_TRUE(big.empty());

    // N below the header is not a frame either.
    TBytes tiny = {0xAA, 0x55, 0, 0, 3, 0, 0, 0, 0x41, 2, 0, 0};
    // Twelve bytes are present, so this rejection comes from the length value itself, not from
    // missing input.
    EXPECT_EQ(T::parseData_get_data(d, dest, tiny), 255);

    // A checksum mismatch skips the candidate (and is counted); the real frame
    // behind it is found.
    TEncodeCtx ctx = enc(true);
    TBytes bad = T::buildData_sno(ctx, {0}, 0xFFFF0003u, 0x82, false);
    // Flipping one bit of the stored sum makes this frame fail its check.
    bad.back() ^= 1;
    const TBytes good = T::buildData_sno(ctx, {0}, 0xFFFF0004u, 0x82, false);
    TBytes buf = bad;
    buf.insert(buf.end(), good.begin(), good.end());
    EXPECT_EQ(d.bad_checksums, 0u);
    // One call skips the bad candidate, counts it, and still returns the good frame behind it.
    EXPECT_EQ(T::parseData_get_data(d, dest, buf), 1);
    EXPECT_EQ(dest, good);
    EXPECT_TRUE(buf.empty());
    EXPECT_EQ(d.bad_checksums, 1u);
}

TEST(TlvScanner, EveryCallConsumesOrStopsOnRandomBytes) {
    TDecodeCtx d = dec();
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        // Buffers of up to 199 bytes. Each byte has a 1 in 8 chance of being 0xAA, 0x55 or 0xBB,
        // so false frame and heartbeat starts are common. Seed 7 keeps the runs repeatable.
        TBytes buf(rng() % 200);
        for (auto& b : buf) {
            const uint32_t r = rng() % 8;
            b = r == 0 ? 0xAA : r == 1 ? 0x55 : r == 2 ? 0xBB : uint8_t(rng());
        }
        TBytes dest;
        for (int calls = 0;; ++calls) {
            // The cap of 1000 calls turns a scanner that loops without progress into a test
            // failure instead of a hang.
            ASSERT_LT(calls, 1000);
            const size_t before = buf.size();
            const uint8_t code = T::parseData_get_data(d, dest, buf);
            if (code == 255) break;
            // Any result other than 255 must have removed at least one byte.
            ASSERT_LT(buf.size(), before);
        }
    }
}

TEST(TlvScanner, FirstElementOfAReply) {
    TBytes val(200, 7);
    TStream payload;
    write_byte(payload, 27);
    // 200 is above 127, so the length takes the two-byte 0x81 form.
    write_tlv_len(payload, val.size());
    payload.write(val);
    for (bool cs : {false, true}) {
        TEncodeCtx ctx = enc(cs);
        const TBytes f = T::buildData_sno(ctx, payload.data, 0, 0x83, false);
        uint8_t cmd = 0;
        size_t len = 0;
        // parseData_tlv returns the value of the first element in the frame's payload and reports
        // its tag and length through cmd and len. This holds whether or not the frame carries a
        // sum.
        EXPECT_EQ(T::parseData_tlv(f, cmd, len), val);
        EXPECT_EQ(cmd, 27);
        EXPECT_EQ(len, 200u);
        // A length running past the payload is no element.
        TBytes cut(f.begin(), f.end() - 5);
        // With five bytes dropped the 200-byte value runs past the end, so nothing is returned and
        // cmd is reset to 0.
        EXPECT_TRUE(T::parseData_tlv(cut, cmd, len).empty());
        EXPECT_EQ(cmd, 0);
    }
}

TEST(TlvFrame, ElementLengthWriterAndReader) {
    struct Case { size_t n; TBytes bytes; } cases[] = {
        {0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x80}}, {200, {0x81, 0xC8}},
        {255, {0x81, 0xFF}}, {256, {0x82, 0x00, 0x01}}, {1024, {0x82, 0x00, 0x04}},
    };
    for (const auto& c : cases) {
        TStream s;
        write_tlv_len(s, c.n);
        EXPECT_EQ(s.data, c.bytes) << c.n;
        size_t off = 0, out = 0;
        ASSERT_TRUE(read_tlv_len(s.data.data(), s.size(), off, out));
        EXPECT_EQ(out, c.n);
        // off moves past the length bytes only, so it ends where the value begins.
        EXPECT_EQ(off, c.bytes.size());
    }
    // A reader accepts any first byte below 129 as the length itself.
    size_t off = 0, out = 0;
    const uint8_t one[] = {0x80};
    EXPECT_TRUE(read_tlv_len(one, 1, off, out));
    EXPECT_EQ(out, 128u);
    const uint8_t cut[] = {0x82, 0x01};
    off = 0;
    // 0x82 calls for two more bytes but only one follows, so the read fails.
    EXPECT_FALSE(read_tlv_len(cut, 2, off, out));
    const uint8_t bad[] = {0x83, 1, 2, 3};
    off = 0;
    // No 0x83 form is accepted, so a first byte of 0x83 is rejected even with bytes following.
    EXPECT_FALSE(read_tlv_len(bad, 4, off, out));
}
