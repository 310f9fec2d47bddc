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
