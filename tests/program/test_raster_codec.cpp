// The device bitmap codec: the border pattern examples, round trips over
// colour types, grey depths and widths that are not multiples of 8, and the
// refusals (the decoder accepts exactly what the encoder writes).

#include "program/raster/device_bitmap.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

using namespace sd;
using sd::test::art;

TEST(DeviceBitmap, PatternTextExamples) {
    auto red = decode_pattern_text("02 08 00 01 00 FF 00 00");
    ASSERT_TRUE(red);
    EXPECT_EQ(art(*red), std::vector<std::string>{"########"});

    std::string why;
    EXPECT_FALSE(decode_pattern_text("02 08 00 01 00 FF 00", &why));  // one byte short
    EXPECT_FALSE(why.empty());
}

TEST(DeviceBitmap, EncoderWritesHeaderAndPlanesInOrder) {
    // 10 x 2, two colours, grey depth 1: planes for bits 7 and 6, red then
    // green, each row padded to two bytes.
    QImage img = new_bitmap(10, 2);
    img.setPixel(0, 0, qRgb(0x80, 0x00, 0));  // red bit 7
    img.setPixel(9, 0, qRgb(0x40, 0xC0, 0));  // red bit 6, green bits 7 and 6
    img.setPixel(8, 1, qRgb(0x00, 0x40, 0));  // green bit 6
    const TBytes b = encode_device_bitmap(img, 1, 1);
    const TBytes expect = {0x11, 10, 0, 2, 0,
                           0x01, 0x00, 0x00, 0x00,   // bit 7 red
                           0x00, 0x02, 0x00, 0x00,   // bit 7 green
                           0x00, 0x02, 0x00, 0x00,   // bit 6 red
                           0x00, 0x02, 0x00, 0x01};  // bit 6 green
    EXPECT_EQ(b, expect);
}

TEST(DeviceBitmap, RoundTripsWhatTheEncoderWrites) {
    struct Case {
        int w, h, type, gray;
    } cases[] = {{8, 1, 0, 0}, {10, 3, 0, 0}, {13, 2, 1, 3}, {17, 5, 2, 7}, {1, 1, 2, 0}, {64, 16, 2, 2}, {33, 4, 2, 7}, {24, 2, 1, 5}};
    for (const Case& c : cases) {
        QImage img = new_bitmap(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) img.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * 91) & 0xFF, (y * 53 + x) & 0xFF));
        const TBytes b = encode_device_bitmap(img, c.type, c.gray);
        ASSERT_EQ(b.size(), kDeviceBitmapHeader + size_t((c.w + 7) / 8) * c.h * (c.gray + 1) * (c.type + 1));
        std::string why;
        auto back = decode_device_bitmap(b, &why);
        ASSERT_TRUE(back) << c.w << "x" << c.h << " " << why;
        // Every bit kept survives; the depth below is filled by the top plane.
        const int mask = 0xFF & ~((1 << (7 - c.gray)) - 1);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const QRgb in = img.pixel(x, y), out = back->pixel(x, y);
                const int chans_in[3] = {qRed(in), qGreen(in), qBlue(in)};
                const int chans_out[3] = {qRed(out), qGreen(out), qBlue(out)};
                for (int ch = 0; ch < 3; ++ch) {
                    const int kept = ch <= c.type ? chans_in[ch] & mask : 0;
                    const int fill = (kept & 0x80) ? (1 << (7 - c.gray)) - 1 : 0;
                    ASSERT_EQ(chans_out[ch], kept | fill) << c.w << "x" << c.h << " at " << x << "," << y << " ch " << ch;
                }
            }
        // Re-encoding what was decoded gives the same bytes.
        EXPECT_EQ(encode_device_bitmap(*back, c.type, c.gray), b);
    }
}

TEST(DeviceBitmap, RefusesWhatTheEncoderCannotHaveWritten) {
    const TBytes good = encode_device_bitmap(new_bitmap(10, 2, qRgb(255, 0, 0)), 0, 0);
    ASSERT_EQ(good.size(), 5u + 4u);
    struct Case {
        const char* why;
        TBytes bytes;
    } cases[] = {
        {"empty", {}},
        {"header only", {0x00, 8, 0}},
        {"zero width", {0x00, 0, 0, 1, 0}},
        {"zero height", {0x00, 8, 0, 0, 0, 0xFF}},
        {"colour type 3", {0x03, 8, 0, 1, 0, 1, 2, 3, 4}},
        {"grey depth 8", {0x80, 8, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"one byte short", TBytes(good.begin(), good.end() - 1)},
        {"one byte long", [&] { TBytes b = good; b.push_back(0); return b; }()},
        {"unpadded length", {0x00, 10, 0, 2, 0, 0xFF, 0xFF, 0x0F}},  // what w*h/8 would count
        {"huge declared size", {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(decode_device_bitmap(c.bytes, &why)) << c.why;
        EXPECT_FALSE(why.empty()) << c.why;
    }
    EXPECT_TRUE(decode_device_bitmap(good));
}

TEST(DeviceBitmap, EncoderRefusesBadArguments) {
    const QImage img = new_bitmap(4, 4);
    EXPECT_TRUE(encode_device_bitmap(QImage(), 0, 0).empty());
    EXPECT_TRUE(encode_device_bitmap(img, 3, 0).empty());
    EXPECT_TRUE(encode_device_bitmap(img, 0, 8).empty());
    EXPECT_TRUE(encode_device_bitmap(img, -1, 0).empty());
}
