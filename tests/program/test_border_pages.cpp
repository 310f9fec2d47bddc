// Borders and the picture streams items carry.

#include "base/blob.h"
#include "program/raster/bmp_pages.h"
#include "program/model/led_border.h"
#include "program/model/program_settings.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

namespace sd::test {
namespace {

// Each case sets the pattern number before the style and expects the thickness `size()` reports: a
// border of style none is 0 thick whatever its pattern, a fixed pattern 0 is 0 thick, and 255
// gives 16.
TEST(Border, Thickness) {
    struct Case {
        TLEDBorderStyle style;
        int pattern;
        int size;
    } cases[] = {
        {TLEDBorderStyle::lbsNone, 3, 0},       {TLEDBorderStyle::lbsFixed, 0, 0},
        {TLEDBorderStyle::lbsFixed, 1, 1},      {TLEDBorderStyle::lbsFixed, 15, 1},
        {TLEDBorderStyle::lbsFixed, 16, 1},     {TLEDBorderStyle::lbsFixed, 17, 2},
        {TLEDBorderStyle::lbsFixed, 49, 4},     {TLEDBorderStyle::lbsFixed, 255, 16},
        {TLEDBorderStyle::lbsUserCustom, 0, 1},  // the default pattern is 8 x 1
    };
    for (const Case& c : cases) {
        TLEDBorder b;
        b.set_fixed_type(c.pattern);
        b.set_style(c.style);
        EXPECT_EQ(b.size(), c.size) << int(c.style) << " " << c.pattern;
    }
    // Pattern 49 is the arrow of the bitmap test below; besides its thickness it carries a
    // clockwise direction.
    TLEDBorder arrow;
    arrow.set_fixed_type(49);
    EXPECT_EQ(arrow.direct(), TLEDBorderDirect::lbdClockWise);

    // A user pattern is read from its matrix text: one that decodes gives its own thickness, one
    // that does not gives no border at all.
    TLEDBorder user;
    user.set_style(TLEDBorderStyle::lbsUserCustom);
    user.set_matrix(QStringLiteral("02 08 00 03 00 FF FF FF 00 00 00 00 00 00"));
    EXPECT_EQ(user.size(), 3);
    user.set_matrix(QStringLiteral("02 08 00 01 00 FF 00"));  // one byte short
    EXPECT_EQ(user.size(), 0);

    // The settings are global, so a copy is kept and put back after the check; later tests would
    // otherwise see borders switched off. EXPECT_EQ does not return on failure, so the restore
    // always runs.
    TProgramSettings s = program_settings();
    TProgramSettings off = s;
    off.borders_off = true;
    set_program_settings(off);
    EXPECT_EQ(arrow.size(), 0);
    set_program_settings(s);
}

TEST(Border, FixedPatternBitmaps) {
    struct Case {
        int pattern;
        int height;
        std::vector<std::string> art;  // empty: no pattern of its own
    } cases[] = {
        {0, 0, {}},
        {1, 1, {"####...."}},
        {5, 1, {"g...g..."}},
        {9, 1, {"????????"}},  // yellow
        {12, 1, {}},
        {17, 2, {}},
        {49, 4, {".....#..", "....###.", "...#####", "..######"}},
        {255, 16, {}},
    };
    // A pattern without a picture of its own has height 0 or a null bitmap, which is compared as
    // an empty art list.
    for (const Case& c : cases) {
        EXPECT_EQ(border_pattern_height(c.pattern), c.height) << c.pattern;
        const QImage bmp = border_pattern_bitmap(c.pattern);
        EXPECT_EQ(bmp.isNull() ? std::vector<std::string>{} : art(bmp), c.art) << c.pattern;
    }
    // Yellow has no letter in art() and shows as '?', so its colour is checked on the pixel
    // itself.
    EXPECT_EQ(border_pattern_bitmap(9).pixel(0, 0), qRgb(255, 255, 0));
}

// The pattern a border draws on its top edge and the copies for the other
// edges turned clockwise: right 90, bottom 180, left 270 degrees.
TEST(Border, EdgeCopies) {
    struct Case {
        const char* what;
        TLEDBorderStyle style;
        int pattern;
        const char* matrix;
        std::vector<std::string> top, right, bottom, left;
    } cases[] = {
        // A 5 x 2 full-colour pattern (red row, green dots) widened to 8 pixels.
        {"user pattern", TLEDBorderStyle::lbsUserCustom, 0, "02 05 00 02 00 1F 00 00 15 00 00",
         {"#####...", "g.g.g..."},
         {"g#", ".#", "g#", ".#", "g#", "..", "..", ".."},
         {"...g.g.g", "...#####"},
         {"..", "..", "..", "#g", "#.", "#g", "#.", "#g"}},
        {"arrow", TLEDBorderStyle::lbsFixed, 49, "02 08 00 01 00 FF 00 00",
         {".....#..", "....###.", "...#####", "..######"},
         {"....", "....", "#...", "##..", "###.", "####", "###.", "##.."},
         {"######..", "#####...", ".###....", "..#....."},
         {"..##", ".###", "####", ".###", "..##", "...#", "....", "...."}},
        {"no border", TLEDBorderStyle::lbsNone, 49, "02 08 00 01 00 FF 00 00", {}, {}, {}, {}},
        {"pattern that does not decode", TLEDBorderStyle::lbsUserCustom, 0, "02 08 00 01 00 FF 00", {}, {}, {}, {}},
    };
    // A null picture becomes an empty row list, so the no-border and undecodable cases compare
    // against empty expectations.
    auto rows = [](const QImage& img) { return img.isNull() ? std::vector<std::string>{} : art(img); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLEDBorder b;
        b.set_matrix(QString::fromLatin1(c.matrix));
        b.set_fixed_type(c.pattern);
        b.set_style(c.style);
        // The top copy must equal the plain pattern; the right, bottom and left copies are the
        // same pattern turned, read straight from the border's fields.
        EXPECT_EQ(rows(b.pattern_bitmap()), c.top);
        EXPECT_EQ(rows(b.FCapBmpT), c.top);
        EXPECT_EQ(rows(b.FCapBmpR), c.right);
        EXPECT_EQ(rows(b.FCapBmpB), c.bottom);
        EXPECT_EQ(rows(b.FCapBmpL), c.left);
        // The thickness equals the number of rows of the top pattern, and 0 when there is none.
        EXPECT_EQ(b.size(), int(c.top.size()));
    }
    EXPECT_EQ(art(border_user_pattern(QStringLiteral("02 05 00 02 00 1F 00 00 15 00 00"))),
              (std::vector<std::string>{"#####...", "g.g.g..."}));
    EXPECT_TRUE(border_user_pattern(QStringLiteral("zz")).isNull());
}

TEST(Border, Document) {
    struct Case {
        const char* doc;
        TLEDBorderStyle style;
        int pattern;
    } cases[] = {
        {R"({"type":"fixed","fixed_value":5})", TLEDBorderStyle::lbsFixed, 5},
        {R"({"type":"fixed","fixed_value":900})", TLEDBorderStyle::lbsFixed, 255},
        {R"({"type":"diy"})", TLEDBorderStyle::lbsUserCustom, 0},
        {R"({"type":"other","fixed_value":5})", TLEDBorderStyle::lbsNone, 0},
        {R"(7)", TLEDBorderStyle::lbsNone, 0},
    };
    for (const Case& c : cases) {
        TLEDBorder b;
        // Every document here is valid JSON, so the parse result is dereferenced unchecked. A
        // fixed value above 255 is held at 255; an unknown type, or a document that is not an
        // object, leaves no border and pattern 0.
        b.load_data_json(*js_parse(c.doc));
        EXPECT_EQ(b.style(), c.style) << c.doc;
        EXPECT_EQ(b.fixed_type(), c.pattern) << c.doc;
    }
}

TEST(Pages, BmpStreamRoundTrip) {
    QImage a(5, 3, QImage::Format_RGB888), b(16, 8, QImage::Format_RGB32);
    a.fill(Qt::black);
    a.setPixelColor(4, 2, QColor(1, 2, 3));
    b.fill(QColor(200, 100, 50));
    // Two pages of different sizes and pixel formats go into one stream.
    const TBytes stream = encode_bmp_pages({a, b});
    const auto pages = decode_bmp_pages(stream);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 2u);
    // The first page comes back equal as a whole; the second, made as RGB32, is checked by one
    // pixel, since decoded pages are RGB888.
    EXPECT_EQ((*pages)[0], a);
    EXPECT_EQ((*pages)[1].pixelColor(3, 3), QColor(200, 100, 50));
    // An empty stream is a valid stream of no pages, not a failure.
    EXPECT_TRUE(decode_bmp_pages({})->empty());
}

TEST(Pages, DamagedStreamsAreRefused) {
    QImage a(8, 4, QImage::Format_RGB888);
    a.fill(Qt::red);
    const TBytes good = encode_bmp_pages({a});
    // Each damage starts from a fresh copy of the good stream and must be refused with a message.
    auto damaged = [&](auto change) {
        TBytes b = good;
        change(b);
        std::string err;
        EXPECT_FALSE(decode_bmp_pages(b, &err));
        EXPECT_FALSE(err.empty());
    };
    damaged([](TBytes& b) { b.resize(b.size() - 1); });              // short
    damaged([](TBytes& b) { b[0] = 'X'; });                         // not a bitmap
    damaged([](TBytes& b) { put_uint(b, 18, 4, 100000); });          // huge width
    damaged([](TBytes& b) { put_uint(b, 18, 4, 4000); });            // width the data cannot hold
    damaged([](TBytes& b) { put_uint(b, 2, 4, 20); });               // file length too small
    damaged([](TBytes& b) { put_uint(b, 30, 4, 4); });               // JPEG inside
    damaged([](TBytes& b) { b.push_back('B'); });                    // trailing rubbish
}

// Page streams hold whatever picture files the encoders read: a PNG page
// reads like a bitmap page.
TEST(Pages, EveryPictureKindIsAPage) {
    // Quarters of four colours show whether each decoded page kept its placement.
    const QImage q = quarters(8, 4);
    TBytes stream = encode_bmp_pages({q});
    append(stream, encode_picture(q, "PNG"));
    append(stream, encode_picture(q, "JPEG", 100));
    append(stream, make_gif(8, 4, {10}));
    const auto pages = decode_bmp_pages(stream);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 4u);
    // Only the PNG page is compared pixel for pixel; JPEG is lossy even at quality 100, so every
    // page is checked just for size and format.
    EXPECT_EQ(art((*pages)[1]), art(q));
    for (const QImage& p : *pages) {
        EXPECT_EQ(p.size(), QSize(8, 4));
        EXPECT_EQ(p.format(), QImage::Format_RGB888);
    }
    // Dropping the last four bytes makes the PNG unreadable, and the error names the page, counted
    // from 1.
    TBytes cut = encode_picture(q, "PNG");
    cut.resize(cut.size() - 4);
    std::string err;
    EXPECT_FALSE(decode_bmp_pages(cut, &err));
    EXPECT_NE(err.find("page 1"), std::string::npos) << err;
}

TEST(Pages, GifFrames) {
    std::string g("GIF89a\x02\x00\x03\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    const std::string frame("\x21\xf9\x04\x00\x07\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 23);
    // Three copies of the same frame followed by the trailer byte.
    const std::string all = g + frame + frame + frame + ";";
    const TGifInfo info = gif_info(to_bytes(all));
    EXPECT_EQ(info.frames, 3);
    EXPECT_EQ(info.delays, (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 3);
    // Cut anywhere, only complete frames count and nothing is read past the end.
    for (size_t n = 0; n < all.size(); ++n) EXPECT_LE(gif_info(to_bytes(all.substr(0, n))).frames, 3);
    // Removing the trailer and the last four bytes of the third frame leaves two complete frames.
    EXPECT_EQ(gif_info(to_bytes(all.substr(0, all.size() - 5))).frames, 2);
    // Bytes that are not a GIF give zero frames rather than an error.
    EXPECT_EQ(gif_info(to_bytes("PNG")).frames, 0);
}

}  // namespace
}  // namespace sd::test
