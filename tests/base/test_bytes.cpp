/*
 * Exercises the byte helpers: fixed-width unsigned integers written and read at offsets in either
 * byte order, a stream whose reads are bounds-checked, walkers over blocks that each start with a
 * length field, and hex text in both directions. Together they show the rule the helpers keep: a
 * read that does not fit yields zero or an empty result rather than touching bytes past the end.
 */
#include "base/bytes.h"

#include <gtest/gtest.h>

using namespace sd;

TEST(Bytes, PutAndGetUintBothByteOrders) {
    TBytes b;
    // Writing at offset 1 grows the empty buffer to 4 bytes and leaves byte 0 zero; false gives
    // little-endian, so 0x123456 is stored as 56 34 12.
    put_uint(b, 1, 3, 0x123456, false);
    EXPECT_EQ(b, (TBytes{0x00, 0x56, 0x34, 0x12}));
    EXPECT_EQ(get_uint(b, 1, 3), 0x123456u);
    // true selects big-endian, so 0xABCD is stored as AB then CD.
    put_uint(b, 0, 2, 0xABCD, true);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(get_uint(b, 0, 2, true), 0xABCDu);
    // Reads past the end give 0 instead of reading out of range.
    EXPECT_EQ(get_uint(b, 3, 2), 0u);
    EXPECT_EQ(get_uint(b, 100, 1), 0u);
}

TEST(Bytes, StreamReadsAreBounded) {
    TStream s;
    write_uint(s, 4, 0x01020304);
    write_byte(s, 9);
    uint64_t v = 0;
    ASSERT_TRUE(read_uint(s, 4, v));
    EXPECT_EQ(v, 0x01020304u);
    // The failed read consumes nothing, so the one byte, 9, is still there to be read.
    EXPECT_FALSE(read_uint(s, 2, v));  // only one byte left
    EXPECT_EQ(s.remaining(), 1u);
    EXPECT_EQ(stream_bytes(s, false), TBytes{9});
}

TEST(Bytes, BlockWalkersNeverReadPastTheEnd) {
    TStream s;
    // Each block is a 2-byte little-endian length and then its data: 03 00 1 2 3, 00 00, 01 00 4,
    // which is ten bytes in all.
    write_len_bytes(s, {1, 2, 3});
    write_len_bytes(s, {});
    write_len_bytes(s, {4});
    TBytes list = s.data;
    EXPECT_EQ(count_blocks(list, 2), 3u);
    EXPECT_EQ(nth_block(list, 0, 2), (TBytes{1, 2, 3}));
    EXPECT_TRUE(nth_block(list, 1, 2).empty());
    EXPECT_EQ(nth_block(list, 2, 2), TBytes{4});
    EXPECT_TRUE(nth_block(list, 3, 2).empty());

    size_t pos = 0;
    EXPECT_EQ(next_block(list, pos, 2), (TBytes{1, 2, 3}));
    // pos moves past the header and the data, 2 + 3 = 5.
    EXPECT_EQ(pos, 5u);

    // A block that claims more than is there: counted as incomplete, walkers stop.
    TBytes broken = {0x05, 0x00, 1, 2};
    // The length 0x0005 asks for five bytes, but only two follow.
    EXPECT_EQ(count_blocks(broken, 2), 0u);
    pos = 0;
    EXPECT_TRUE(next_block(broken, pos, 2).empty());
    EXPECT_EQ(pos, broken.size());
    TBytes src = broken;
    EXPECT_TRUE(take_block(src, 2).empty());
    EXPECT_TRUE(src.empty());

    TBytes good = {0x02, 0x00, 7, 8, 9};
    // true peeks without removing the block; the plain call removes both the header and the data,
    // leaving 9.
    EXPECT_EQ(take_block(good, 2, true), (TBytes{7, 8}));
    EXPECT_EQ(good.size(), 5u);
    EXPECT_EQ(take_block(good, 2), (TBytes{7, 8}));
    EXPECT_EQ(good, TBytes{9});
}

TEST(Bytes, DropHeadAppendAndHex) {
    TBytes b = {1, 2, 3};
    drop_head(b, 1);
    EXPECT_EQ(b, (TBytes{2, 3}));
    // Dropping more than the size empties the buffer.
    drop_head(b, 10);
    EXPECT_TRUE(b.empty());
    TBytes t;
    append_bytes({0xAB, 0x0C}, t);
    append_bytes({0xFF}, t);
    EXPECT_EQ(hex_text(t), "AB 0C FF");
    EXPECT_EQ(hex_text(t, ""), "AB0CFF");
    TBytes parsed;
    // parse_hex accepts either case and whitespace but needs an even number of digits, so "ABC"
    // fails. In parse_hex_tokens each token is one byte, so "123" is too large and "2zz" is not
    // hex.
    EXPECT_TRUE(parse_hex("ab 0c\nFF", parsed));
    EXPECT_EQ(parsed, t);
    EXPECT_FALSE(parse_hex("ABC", parsed));
    EXPECT_TRUE(parse_hex_tokens("1 2 ff", parsed));
    EXPECT_EQ(parsed, (TBytes{1, 2, 0xFF}));
    EXPECT_FALSE(parse_hex_tokens("1 2zz", parsed));
    EXPECT_FALSE(parse_hex_tokens("123", parsed));
}
