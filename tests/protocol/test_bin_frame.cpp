// Binary protocol: frames, byte stuffing, packet lists and the frame scanner.

#include "device/protocol/bin.h"
#include "device/protocol/bin_internal.h"

#include <gtest/gtest.h>
#include <random>

using namespace sd;
using B = TData_deal_led_bin_ex;

namespace {

// Binary frame settings; stuffing off shows the raw layout.
TEncodeCtx enc(bool escape = true) {
    TEncodeCtx ctx;
    ctx.frame = TFrameSettings::binary();
    ctx.frame.escape = escape;
    return ctx;
}

// True when no A5 or AE byte sits strictly between the first and last byte, which is what stuffing
// must leave. The bound i + 1 < f.size() skips the final byte, and a frame of zero or one byte
// passes without any check.
bool inner_clean(const TBytes& f) {
    for (size_t i = 1; i + 1 < f.size(); ++i)
        if (f[i] == 0xA5 || f[i] == 0xAE) return false;
    return true;
}
}  // namespace

TEST(BinFrame, LayoutBeforeStuffing) {
    TEncodeCtx ctx = enc(false);
    // Arguments are payload 10 20 30, sequence number 0x12345678, message type 3, no length prefix
    // and user id 0x0102. The 17 bytes break down as start 1, type 1, 7B 1, length 2, sequence 4,
    // user id 2, payload 3, sum 2 and end 1.
    const TBytes f = B::buildData_sno(ctx, {0x10, 0x20, 0x30}, 0x12345678u, 3, false, 0x0102);
    ASSERT_EQ(f.size(), 17u);
    EXPECT_EQ(f[0], 0xA5);
    EXPECT_EQ(f[1], 3);
    EXPECT_EQ(f[2], 0x7B);
    // The length field counts the whole unstuffed frame, start and end bytes included, so it holds
    // 17 and not the payload size.
    EXPECT_EQ(get_uint(f, 3, 2), 17u);
    EXPECT_EQ(get_uint(f, 5, 4), 0x12345678u);
    EXPECT_EQ(get_uint(f, 9, 2), 0x0102u);
    EXPECT_EQ(TBytes(f.begin() + 11, f.begin() + 14), (TBytes{0x10, 0x20, 0x30}));
    // The sum covers bytes 0..13, from the start byte through the last payload byte, and excludes
    // itself and the end byte.
    EXPECT_EQ(get_uint(f, 14, 2), sum16(f.data(), 14));
    EXPECT_EQ(f[16], 0xAE);
}

TEST(BinFrame, StuffedBytesAndLengthPrefix) {
    struct Case {
        uint8_t in;
        TBytes out;
    } cases[] = {{0xA5, {0xAA, 0x05}}, {0xAA, {0xAA, 0x0A}}, {0xAE, {0xAA, 0x0E}}, {0x05, {0x05}}};
    for (const auto& c : cases) {
        TBytes want{0xA5};
        want.insert(want.end(), c.out.begin(), c.out.end());
        want.push_back(0xAE);
        // The first and last bytes of the input are the delimiters and stay as they are; only the
        // byte between them is stuffed.
        EXPECT_EQ(B::stuff({0xA5, c.in, 0xAE}), want) << int(c.in);
    }
    // A payload byte A5 goes out as AA 05 and comes back on receipt.
    TEncodeCtx ctx = enc();
    // With the fourth argument true, the output begins with a two-byte prefix holding the size of
    // the stuffed frame that follows it.
    const TBytes p = B::buildData_sno(ctx, {0xA5}, 0, 1, true, 0);
    const TBytes frame(p.begin() + 2, p.end());
    // The prefix counts stuffed bytes, so the escape of the payload byte A5 into AA 05 is included
    // in it.
    EXPECT_EQ(get_uint(p, 0, 2), frame.size());
    EXPECT_TRUE(inner_clean(frame));
    TBytes raw;
    ASSERT_TRUE(B::unstuff(frame.data(), frame.size(), raw));
    // Eleven header bytes come before the payload, so index 11 is its first byte.
    EXPECT_EQ(raw[11], 0xA5);
    // On receipt the length field matches the unstuffed size, not the longer stuffed size the
    // prefix gave.
    EXPECT_EQ(get_uint(raw, 3, 2), raw.size());
}

TEST(BinFrame, StuffingRoundTripsOverRandomBytes) {
    TEncodeCtx ctx = enc();
    // A fixed seed keeps the 500 rounds the same on every run.
    std::mt19937 rng(7);
    // These are the three special bytes, their three escape partners and one ordinary value, so
    // about half of every payload falls on a stuffing case.
    const uint8_t dense[] = {0xA5, 0xAA, 0xAE, 0x05, 0x0A, 0x0E, 0x60};
    for (int round = 0; round < 500; ++round) {
        // Payload lengths run from 0 to 299, so an empty payload is covered too.
        TBytes payload(rng() % 300);
        for (auto& b : payload) b = (rng() % 2) ? dense[rng() % 7] : uint8_t(rng());
        const uint32_t sno = rng();
        const TBytes frame = B::buildData_sno(ctx, payload, sno, 1, false, uint16_t(rng()));
        ASSERT_TRUE(inner_clean(frame));
        TBytes raw;
        ASSERT_TRUE(B::unstuff(frame.data(), frame.size(), raw));
        // There are 14 bytes of overhead: 11 header bytes, a 2-byte sum and the end byte.
        ASSERT_EQ(raw.size(), payload.size() + 14);
        EXPECT_EQ(TBytes(raw.begin() + 11, raw.end() - 3), payload);
        EXPECT_EQ(get_uint(raw, 5, 4), sno);
        // Stuffing the unstuffed bytes again must give back exactly the frame that was built.
        EXPECT_EQ(B::stuff(raw), frame);
    }
}

TEST(BinFrame, DanglingStuffingByteIsABadFrame) {
    TBytes out;
    // An AA directly before the end byte has no partner, so the call fails and leaves the output
    // empty.
    EXPECT_FALSE(B::unstuff(TBytes{0xA5, 0x01, 0xAA, 0xAE}.data(), 4, out));
    EXPECT_TRUE(out.empty());
    // AA 0E inside the frame decodes to AE, and the two delimiters are copied through as they are.
    EXPECT_TRUE(B::unstuff(TBytes{0xA5, 0xAA, 0x0E, 0xAE}.data(), 4, out));
    EXPECT_EQ(out, (TBytes{0xA5, 0xAE, 0xAE}));
}

// The block-wise unstuffing must agree with the byte-at-a-time loop on any
// input, including stuffing bytes used as partners (AA AA) and stuffing bytes
// on either side of a 16-byte block edge.
TEST(BinFrame, UnstuffingAgreesWithTheBytewiseLoop) {
    std::mt19937 rng(11);
    // AA takes three of the eight slots so that runs like AA AA, where a stuffing byte is the
    // partner, come up often.
    const uint8_t dense[] = {0xAA, 0xAA, 0xAA, 0x05, 0x0A, 0x0E, 0xA5, 0xAE};
    // Lengths 0 to 119 span several 16-byte blocks and put stuffing bytes at every position around
    // a block edge.
    for (size_t n = 0; n < 120; ++n) {
        for (int round = 0; round < 40; ++round) {
            TBytes in(n);
            for (auto& b : in) b = (rng() % 3) ? dense[rng() % 8] : uint8_t(rng());
            TBytes fast, plain;
            const bool a = B::unstuff(in.data(), in.size(), fast);
            const bool b = bin::unstuff_plain(in.data(), in.size(), plain);
            // The two must agree on failure as well as on success, and on the output bytes in both
            // cases.
            ASSERT_EQ(a, b) << "length " << n;
            ASSERT_EQ(fast, plain) << "length " << n;
        }
    }
    // Stuffing bytes as partners deep inside a long frame, after clean blocks.
    TBytes in(100, 0x11);
    in[0] = 0xA5, in[99] = 0xAE;
    // The first AA takes the second AA as its partner and yields 0x4A, which is 0xAA + 0xA0
    // wrapped to a byte, the same rule that maps 05 to A5. The third AA then pairs with the 0x11
    // that follows it.
    in[40] = in[41] = in[42] = 0xAA;
    TBytes fast, plain;
    ASSERT_EQ(B::unstuff(in.data(), in.size(), fast), bin::unstuff_plain(in.data(), in.size(), plain));
    EXPECT_EQ(fast, plain);
    EXPECT_EQ(fast[40], 0x4A);
}

TEST(BinFrame, PacketListFramesEachBlockWithConsecutiveNumbers) {
    TEncodeCtx ctx = enc();
    TStream list;
    for (int i = 0; i < 3; ++i) write_len_bytes(list, {uint8_t(0xA0 + i)});
    // The list is built from sequence number 0xFFFFFFFE with message type 3 and length prefixes
    // on, so count_blocks can split the result.
    const TBytes frames = B::buildData_pkts(ctx, list.data, 0xFFFFFFFEu, 3, true);
    ASSERT_EQ(count_blocks(frames), 3u);
    // After 0xFFFFFFFF the next number is 0xFFFF0000 and not 0, so the top 16 bits stay set across
    // the wrap.
    const uint32_t want[] = {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFF0000u};
    for (size_t i = 0; i < 3; ++i) {
        const TBytes f = nth_block(frames, i);
        TBytes raw;
        ASSERT_TRUE(B::unstuff(f.data(), f.size(), raw));
        EXPECT_EQ(get_uint(raw, 5, 4), want[i]);
        // Every frame from a packet list carries user id 1, even though none is passed in.
        EXPECT_EQ(get_uint(raw, 9, 2), 1u) << "user id";
        EXPECT_EQ(raw[11], 0xA0 + i);
    }
    // Broken lists build nothing: a block running past the end, an empty
    // block, a block too long for a payload.
    TStream big;
    write_len_bytes(big, TBytes(2049, 1));
    // Blocks carry a two-byte length with the low byte first, so 05 00 claims 5 bytes where only 1
    // follows and 00 00 is an empty block. The lone byte 01 is too short to hold a length at all.
    const TBytes broken[] = {{0x05, 0x00, 0x01}, {0x00, 0x00}, big.data, {0x01}};
    for (const TBytes& b : broken) EXPECT_TRUE(B::buildData_pkts(ctx, b, 0, 3, true).empty());
}

TEST(BinScanner, TakesFramesOutOfNoise) {
    TEncodeCtx ctx = enc();
    TDecodeCtx d;
    d.frame = TFrameSettings::binary();
    const TBytes f1 = B::buildData_sno(ctx, {1, 2}, 1, 1, false, 0);
    const TBytes f2 = B::buildData_sno(ctx, {3, 0xA5, 4}, 2, 1, false, 0);
    struct Case {
        const char* name;
        TBytes buf;
        uint8_t code;
        TBytes frame;
        TBytes rest;
    };
    auto cat = [](std::initializer_list<TBytes> parts) {
        TBytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const TBytes half(f2.begin(), f2.begin() + 6);
    // Code 1 means a frame was moved into dest and 255 means nothing was taken, and buf keeps
    // whatever follows the frame. Noise before the last A5, including stray AE bytes, is thrown
    // away. The 4-byte heartbeat is taken even though it is far shorter than a reply.
    const Case cases[] = {
        {"noise, frame, half frame", cat({{0x01, 0xAE, 0x02}, f1, half}), 1, f1, half},
        {"the last start counts", cat({{0xA5, 0x09}, f1}), 1, f1, {}},
        {"no start: all noise", {0x01, 0xAE, 0x02}, 255, {}, {}},
        {"start without end waits", cat({{0x01, 0x02}, half}), 255, {}, half},
        {"heartbeat is a frame", {0xA5, 0x06, 0x7B, 0xAE, 0x00}, 1, {0xA5, 0x06, 0x7B, 0xAE}, {0x00}},
    };
    for (const auto& c : cases) {
        TBytes buf = c.buf, dest;
        // The frame's bytes go into dest, and every consumed byte, noise included, is erased from
        // the front of buf.
        EXPECT_EQ(B::parseData_get_data(d, dest, buf), c.code) << c.name;
        EXPECT_EQ(dest, c.frame) << c.name;
        EXPECT_EQ(buf, c.rest) << c.name;
    }
    // A start that runs on longer than any stuffed frame can is dropped.
    TBytes runaway(3000, 0x11);
    runaway[0] = 0xA5;
    TBytes dest;
    // It returns 255 as it does when nothing is found, but here it also empties the buffer instead
    // of keeping the start byte to wait for more.
    EXPECT_EQ(B::parseData_get_data(d, dest, runaway), 255);
    EXPECT_TRUE(runaway.empty());
}
