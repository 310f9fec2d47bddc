#include "base/blob.h"

#include <gtest/gtest.h>

using namespace sd;

TEST(Blob, RoundTripAndLayout) {
    TBytes data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    const std::string text = pack_blob(data);
    auto raw = base64_decode(text);
    ASSERT_TRUE(raw);
    EXPECT_EQ(get_uint(*raw, 0, 4), 5000u);  // little-endian length prefix
    EXPECT_EQ((*raw)[4], 0x78);              // zlib stream follows
    EXPECT_EQ(unpack_blob(text), data);
    EXPECT_EQ(unpack_blob(pack_blob({})), TBytes{});
}

TEST(Blob, RefusesLiesAndGarbage) {
    TBytes data(100, 'a');
    auto raw = *base64_decode(pack_blob(data));
    auto with_len = [&](uint32_t n) {
        TBytes r = raw;
        put_uint(r, 0, 4, n);
        return base64_encode(r);
    };
    EXPECT_FALSE(unpack_blob(with_len(99)));           // stream holds more than declared
    EXPECT_FALSE(unpack_blob(with_len(101)));          // stream ends early
    EXPECT_FALSE(unpack_blob(with_len(0xFFFFFFFF)));   // never allocated
    EXPECT_FALSE(unpack_blob(pack_blob(data), 50));    // above the caller's cap
    EXPECT_FALSE(unpack_blob("not base64!!"));
    EXPECT_FALSE(unpack_blob("AAA="));                 // shorter than the prefix
    TBytes cut(raw.begin(), raw.begin() + 8);
    EXPECT_FALSE(unpack_blob(base64_encode(cut)));
}
