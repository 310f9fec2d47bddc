#include "base/blob.h"

#include <QByteArray>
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

// Base64 text is decoded as Qt's strict decoder does, for every length of
// data and for the odd shapes stored text can take.
TEST(Blob, Base64AgreesWithQt) {
    auto qt = [](const std::string& t) -> std::optional<TBytes> {
        QByteArray in(t.data(), qsizetype(t.size()));
        in.replace("\r", "").replace("\n", "");
        auto r = QByteArray::fromBase64Encoding(in, QByteArray::AbortOnBase64DecodingErrors);
        if (!r) return std::nullopt;
        return TBytes((*r).begin(), (*r).end());
    };
    std::vector<std::string> texts = {"", "=", "==", "A", "AB", "ABC", "AB==", "ABC=", "A===", "ABCD", "AB=D",
                                      "AB\r\nCD", "ABC D", "AB-_", "AB+/", "QUJD\n", "////", "AB==AB==", "é"};
    for (size_t n = 0; n < 40; ++n) {
        TBytes d(n);
        for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i * 37 + n);
        texts.push_back(base64_encode(d));
    }
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(base64_decode(t), qt(t));
    }
}

// Streams of unknown size: either header, and nothing past the cap, the end
// of the stream or a cut.
TEST(Blob, InflateEitherFormatWithinCap) {
    TBytes data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i % 251);
    const TBytes gz = gzip_compress(data);
    const TBytes zl = zlib_compress(data);
    ASSERT_GE(gz.size(), 2u);
    EXPECT_EQ(gz[0], 0x1f);
    EXPECT_EQ(gz[1], 0x8b);
    EXPECT_EQ(inflate_any(gz.data(), gz.size(), data.size()), data);
    EXPECT_EQ(inflate_any(zl.data(), zl.size(), data.size()), data);
    EXPECT_FALSE(inflate_any(gz.data(), gz.size(), data.size() - 1));  // one byte over the cap
    EXPECT_FALSE(inflate_any(gz.data(), gz.size() - 1, data.size()));  // trailer cut
    TBytes extra = zl;
    extra.push_back(0);
    EXPECT_FALSE(inflate_any(extra.data(), extra.size(), data.size()));
    const TBytes plain = to_bytes("{\"keys\":[]}");
    EXPECT_FALSE(inflate_any(plain.data(), plain.size(), 1 << 20));
    EXPECT_FALSE(inflate_any(nullptr, 0, 1 << 20));
    const TBytes empty = gzip_compress({});
    EXPECT_EQ(inflate_any(empty.data(), empty.size(), 0), TBytes{});

    // A bomb: a few kilobytes that would inflate to 64 MiB stop at the cap.
    const TBytes bomb = gzip_compress(TBytes(64u << 20, 0));
    EXPECT_LT(bomb.size(), 100000u);
    EXPECT_FALSE(inflate_any(bomb.data(), bomb.size(), 1 << 20));
}
