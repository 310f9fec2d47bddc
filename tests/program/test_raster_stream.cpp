// The multi-image stream reader: pictures back to back recognised by their
// first bytes, every cut of a stream read without harm, and declared sizes
// checked before anything is decoded.

#include "program/raster/bmp_pages.h"
#include "program/raster/image_stream.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// The fixture encodes one picture of each kind at a different size and joins them in `all` in the
// order PNG, JPEG, BMP, GIF; the offsets and kinds the tests below expect depend on that order.
class RasterStream : public ::testing::Test {
protected:
    void SetUp() override {
        png = encode_picture(quarters(6, 4), "PNG");
        jpeg = encode_picture(quarters(16, 8), "JPEG", 90);
        bmp = encode_bmp_pages({quarters(5, 3)});
        gif = make_gif(7, 5, {10, 20, 30});
        ASSERT_FALSE(png.empty());
        ASSERT_FALSE(jpeg.empty());
        ASSERT_FALSE(gif.empty());
        // Appending copies each picture's bytes, so `all` is one stream whose picture boundaries
        // fall exactly at the running sums of the four sizes.
        for (const TBytes* b : {&png, &jpeg, &bmp, &gif}) append(all, *b);
    }
    TBytes png, jpeg, bmp, gif, all;
};

}  // namespace

TEST_F(RasterStream, ReadsPicturesBackToBack) {
    // next_picture moves pos past each picture it recognises, so after the four calls pos must sit
    // exactly at the end of the stream.
    size_t pos = 0;
    const TPictureKind kinds[] = {TPictureKind::png, TPictureKind::jpeg, TPictureKind::bmp, TPictureKind::gif};
    const size_t lengths[] = {png.size(), jpeg.size(), bmp.size(), gif.size()};
    for (int i = 0; i < 4; ++i) {
        auto s = next_picture(all, pos);
        ASSERT_TRUE(s) << i;
        EXPECT_EQ(s->kind, kinds[i]);
        EXPECT_EQ(s->length, lengths[i]);
    }
    EXPECT_EQ(pos, all.size());
    // At the end of the stream there is nothing left to recognise, so the call reports no picture.
    EXPECT_FALSE(next_picture(all, pos));

    const std::vector<QImage> pics = read_all_pictures(all);
    ASSERT_EQ(pics.size(), 4u);
    const QSize sizes[] = {{6, 4}, {16, 8}, {5, 3}, {7, 5}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pics[size_t(i)].size(), sizes[i]);
    // Only the PNG is compared pixel for pixel, since PNG is lossless while the JPEG at quality 90
    // need not return its exact pixels.
    EXPECT_EQ(art(picture_to_bitmap(pics[0])), art(quarters(6, 4)));
}

TEST_F(RasterStream, EveryCutReadsOnlyWholePictures) {
    // The cumulative end offsets of the four pictures: a cut at or past ends[k] holds k + 1 whole
    // pictures.
    const size_t ends[] = {png.size(), png.size() + jpeg.size(), png.size() + jpeg.size() + bmp.size(), all.size()};
    for (size_t cut = 0; cut <= all.size(); ++cut) {
        const TBytes part(all.begin(), all.begin() + long(cut));
        const std::vector<QImage> pics = read_all_pictures(part);
        // Counts how many pictures end at or before the cut; for example a cut one byte short of
        // png.size() + jpeg.size() gives 1, because only the PNG is whole.
        size_t whole = 0;
        while (whole < 4 && ends[whole] <= cut) ++whole;
        EXPECT_EQ(pics.size(), whole) << "cut at " << cut;
        // A picture cut short must be left out entirely rather than returned as a null image.
        for (const QImage& p : pics) EXPECT_FALSE(p.isNull());
    }
}

// The three stray bytes follow the first PNG, so reading stops there and the second PNG is never
// reached.
TEST_F(RasterStream, StopsAtTheFirstByteThatStartsNoPicture) {
    TBytes s = png;
    append(s, to_bytes("xyz"));
    append(s, png);
    EXPECT_EQ(read_all_pictures(s).size(), 1u);
    size_t pos = png.size();
    EXPECT_TRUE(read_one_picture(s, pos).isNull());
    // A failed read leaves pos where it was, so the caller can still see where the unreadable data
    // starts.
    EXPECT_EQ(pos, png.size());
    EXPECT_EQ(picture_kind(reinterpret_cast<const uint8_t*>("x"), 1), TPictureKind::none);
    EXPECT_EQ(picture_kind(reinterpret_cast<const uint8_t*>("g"), 1), TPictureKind::gif);
}

// Declared sizes the bytes cannot hold, or beyond the caps, are refused
// before any pixel memory is asked for.
TEST_F(RasterStream, RefusesDeclaredSizesTheBytesCannotHold) {
    // Takes the bytes by value, so each case patches its own copy and the fixture's pictures stay
    // intact; v is written as a width-byte integer at offset at, big-endian when big is set.
    auto patched = [](TBytes b, size_t at, int width, uint64_t v, bool big = false) {
        put_uint(b, at, width, v, big);
        return b;
    };
    // JPEG: the frame header's height and width follow its length and precision.
    size_t sof = 0;
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    // sof stays 0 when no 0xFFC0 marker was found, and the JPEG cases below would then patch the
    // wrong bytes.
    ASSERT_GT(sof, 0u);
    // The offsets follow the standard layouts: in BMP the file size is at 2, the pixel offset at
    // 10, the info header size at 14, the width and height at 18 and 22, the bit depth at 28 and
    // the compression at 30; in PNG the first chunk length is at 8 and the IHDR width and height
    // at 16 and 20; in GIF the screen width is at 6.
    struct Case {
        const char* why;
        TBytes bytes;
    } cases[] = {
        {"bmp file size beyond the data", patched(bmp, 2, 4, bmp.size() + 1)},
        {"bmp pixel offset beyond the file", patched(bmp, 10, 4, bmp.size() + 10)},
        {"bmp 30000 x 30000 in 80 bytes", patched(patched(bmp, 18, 4, 30000), 22, 4, 30000)},
        {"bmp info header larger than the file", patched(bmp, 14, 4, 1000)},
        {"bmp depth 7", patched(bmp, 28, 2, 7)},
        {"bmp compression 9", patched(bmp, 30, 4, 9)},
        {"png 100000 x 100000", patched(patched(png, 16, 4, 100000, true), 20, 4, 100000, true)},
        {"png chunk longer than the stream", patched(png, 8, 4, 0x7FFFFFF0, true)},
        {"jpeg 60000 x 60000", patched(patched(jpeg, sof + 5, 2, 60000, true), sof + 7, 2, 60000, true)},
        {"jpeg segment longer than the stream", patched(jpeg, sof + 2, 2, 0xFFFF, true)},
        {"gif screen 0 x 5", patched(gif, 6, 2, 0)},
        {"gif image block cut short", TBytes(gif.begin(), gif.begin() + long(gif.size() / 2))},
    };
    // Each damaged stream must give no pictures through the whole-stream reader, and next_picture
    // must also refuse it at position 0.
    for (const Case& c : cases) {
        EXPECT_TRUE(read_all_pictures(c.bytes).empty()) << c.why;
        size_t pos = 0;
        EXPECT_FALSE(next_picture(c.bytes, pos)) << c.why;
    }
}

// make_gif is given three delays, and the frames are expected to come back with delays 10, 20 and
// 30 and solid red, green and blue at the centre pixel (3, 2).
TEST_F(RasterStream, GifFramesWithDelays) {
    auto frames = read_gif_frames(gif);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->frames.size(), 3u);
    EXPECT_EQ(frames->width, 7);
    EXPECT_EQ(frames->height, 5);
    const QRgb colors[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames->frames[i].delay, int(10 * (i + 1)));
        EXPECT_EQ(frames->frames[i].image.size(), QSize(7, 5));
        EXPECT_EQ(frames->frames[i].image.pixel(3, 2), colors[i]);
    }
    // Input that is not a GIF, and empty input, give no frames at all.
    EXPECT_FALSE(read_gif_frames(png));
    EXPECT_FALSE(read_gif_frames(TBytes{}));
}

TEST_F(RasterStream, PixelCapIsChecked) {
    // The JPEG has 16 * 8 = 128 pixels, so a cap of 127 refuses it, and because the reader stops
    // at the first refused picture the BMP and GIF after it are not read either.
    set_bitmap_pixel_cap(16 * 8 - 1);  // one pixel less than the JPEG has
    EXPECT_EQ(read_all_pictures(all).size(), 1u);  // the PNG (24 pixels) only
    EXPECT_FALSE(read_gif_frames(make_gif(16, 8, {1})));
    // The cap is set through a free function with no object, so it is restored here to keep it
    // from affecting the tests that run after this one.
    set_bitmap_pixel_cap(kMaxBitmapPixels);
    EXPECT_EQ(read_all_pictures(all).size(), 4u);
}
