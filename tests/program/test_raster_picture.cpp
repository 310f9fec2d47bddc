// Pictures: fitting by crop type on odd sizes, cutting into pages, colour
// scaling and gamma, GIF resizing written back with giflib, the pages of a
// picture item's source, and byte-stable BMP pages.

#include "program/raster/bmp_pages.h"
#include "program/raster/raster_gif.h"
#include "program/raster/raster_picture.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// Bounding box of the pixels that are not black.
QRect lit_rect(const QImage& img) {
    // A default QRect is null. If no pixel is lit it stays null, which equals QRect() as the check
    // for a null picture expects.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0) r |= QRect(x, y, 1, 1);
    return r;
}

}  // namespace

TEST(RasterPicture, FitsByCropType) {
    struct Case {
        QSize pic, target;
        int crop;
        QRect lit;
    } cases[] = {
        {{32, 8}, {64, 16}, 1, {0, 0, 64, 16}},     // same proportion: fills exactly
        {{32, 16}, {64, 16}, 1, {16, 0, 32, 16}},   // 16 black columns each side
        {{33, 7}, {64, 16}, 1, {0, 1, 64, 14}},     // full width, 7 x 64 / 33 = 13.6 -> 14 rows
        {{7, 33}, {16, 64}, 1, {1, 0, 14, 64}},
        {{5, 3}, {64, 16}, 0, {0, 0, 64, 16}},      // stretched
        {{100, 100}, {64, 16}, 2, {0, 0, 64, 16}},  // cropped at the top left
        {{10, 5}, {64, 16}, 2, {0, 0, 10, 5}},      // own size
        {{10, 5}, {64, 16}, 3, {0, 0, 64, 16}},     // smaller: tiled
        {{100, 100}, {64, 16}, 3, {0, 0, 64, 16}},
    };
    // A single-colour picture makes the lit box show exactly where the picture was placed and how
    // far it was scaled.
    for (const Case& c : cases) {
        const QImage pic = new_bitmap(c.pic.width(), c.pic.height(), qRgb(200, 100, 50));
        const QImage out = fit_picture(pic, c.target.width(), c.target.height(), c.crop);
        ASSERT_EQ(out.size(), c.target);
        // The output format is always RGB888, whatever the case.
        EXPECT_EQ(out.format(), QImage::Format_RGB888);
        EXPECT_EQ(lit_rect(out), c.lit) << c.pic.width() << "x" << c.pic.height() << " crop " << c.crop;
    }
    // A null picture gives a black target of the requested size.
    EXPECT_EQ(lit_rect(fit_picture(QImage(), 8, 8, 1)), QRect());
}

TEST(RasterPicture, TilesAndCropsKeepPixelsInPlace) {
    const QImage pic = quarters(4, 2);
    // With crop type 3, the 4 × 2 picture repeats from the top left every 4 columns and 2 rows,
    // and the last tile is cut off at column 10.
    EXPECT_EQ(art(fit_picture(pic, 10, 3, 3)), (std::vector<std::string>{"##bb##bb##", "ggooggoogg", "##bb##bb##"}));
    // With crop type 2, the picture is cut at the top left. The third row lies below the picture
    // and stays black.
    EXPECT_EQ(art(fit_picture(pic, 3, 3, 2)), (std::vector<std::string>{"##b", "ggo", "..."}));
    QImage target = new_bitmap(3, 3, qRgb(255, 255, 255));
    // When a target image is passed, fit_picture draws into it. A null picture turns the white
    // target black.
    fit_picture(QImage(), 3, 3, 0, &target);
    EXPECT_EQ(art(target), (std::vector<std::string>{"...", "...", "..."}));
}

TEST(RasterPicture, CutsIntoPagesPaddedWithBlack) {
    // 6 × 4 in 4 × 3 pages needs 2 pages across and 2 down. The pages run left to right and then
    // downward, and whatever is beyond the picture is black.
    const std::vector<QImage> pages = cut_pages(quarters(6, 4), 4, 3);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(art(pages[0]), (std::vector<std::string>{"###b", "###b", "gggo"}));
    EXPECT_EQ(art(pages[1]), (std::vector<std::string>{"bb..", "bb..", "oo.."}));
    EXPECT_EQ(art(pages[2]), (std::vector<std::string>{"gggo", "....", "...."}));
    EXPECT_EQ(art(pages[3]), (std::vector<std::string>{"oo..", "....", "...."}));
}

TEST(RasterPicture, ColourScalingAndGamma) {
    QImage img = new_bitmap(1, 1, qRgb(100, 200, 50));
    // Red 100 × 0.5 = 50, green 200 × 1.5 = 300 clamped to 255, and blue 50 × 2 = 100.
    scale_colors(img, 2.0, 1.5, 0.5);  // blue, green, red
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, QRgb(50 << 16 | 255 << 8 | 100));

    uint8_t curve[256];
    // A gamma of 1 must give the identity curve.
    gamma_curve(1.0, curve);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(curve[i], i);
    gamma_curve(2.2, curve);
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[128], 56);  // (128.5 / 256)^2.2 x 256 - 0.5 = 55.7
    EXPECT_EQ(curve[255], 254);  // 255.5 / 256 to the power 2.2 is 254.4
    img = new_bitmap(1, 1, qRgb(128, 0, 255));
    // apply_gamma maps each channel through the same curve: 128 becomes 56, 0 stays 0 and 255
    // becomes 254.
    apply_gamma(img, 2.2);
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, QRgb(56 << 16 | 0 << 8 | 254));
}

TEST(RasterPicture, RotatesBothWays) {
    QImage img = from_art({"#b", "go", ".."});
    // A 90-degree turn is clockwise. The 2 × 3 picture becomes 3 × 2, and its first row is the old
    // left column read from the bottom up.
    rotate_bitmap(img, 90);
    EXPECT_EQ(art(img), (std::vector<std::string>{".g#", ".ob"}));
    // A 270-degree turn undoes the 90-degree one exactly.
    rotate_bitmap(img, 270);
    EXPECT_EQ(art(img), (std::vector<std::string>{"#b", "go", ".."}));
    // A 180-degree turn reverses both the rows and the columns.
    rotate_bitmap(img, 180);
    EXPECT_EQ(art(img), (std::vector<std::string>{"..", "og", "b#"}));
}

TEST(RasterPicture, GifResizedKeepsFramesAndDelays) {
    const TBytes gif = make_gif(20, 10, {10, 20, 30});
    struct Case {
        TBytes out;
        QSize size;
    } cases[] = {
        {gif_resize(gif, 8, 4), {8, 4}},
        {gif_scale(gif, 0.5), {10, 5}},
        {gif_scale(gif, 1.55), {31, 16}},
    };
    // Scaling by 0.5 gives 10 × 5. Scaling by 1.55 gives 31 wide and 15.5 rounded up to 16 high.
    for (const Case& c : cases) {
        auto frames = read_gif_frames(c.out);
        ASSERT_TRUE(frames) << c.size.width();
        EXPECT_EQ(QSize(frames->width, frames->height), c.size);
        ASSERT_EQ(frames->frames.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(frames->frames[i].delay, int(10 * (i + 1)));
        // After resizing, frame 1 still shows the same colour at pixel 1,1, so the frames keep
        // their contents as well as their delays.
        EXPECT_EQ(frames->frames[1].image.pixel(1, 1) & 0xFFFFFF, 0x00FF00u);
        EXPECT_EQ(frames->loop_count, -1);  // plays forever, as the source
    }
    // A stream that is only a header, or a scale of 0, yields empty bytes instead of a GIF.
    EXPECT_TRUE(gif_resize(to_bytes("GIF89a"), 8, 4).empty());
    EXPECT_TRUE(gif_scale(gif, 0).empty());
}

TEST(RasterPicture, GifStreamsForARegion) {
    const TBytes gif = make_gif(20, 10, {5, 5});
    // The factor is the smaller of 40 / 20 and 10 / 10, which is 1. All three streams are then the
    // input bytes unchanged.
    auto same = gif_streams_for_region(gif, 40, 10);  // factor min(2, 1) = 1
    ASSERT_TRUE(same);
    EXPECT_EQ(same->source, gif);
    EXPECT_EQ(same->adapt, gif);
    EXPECT_EQ(same->stretch, gif);

    // Here the factor is min(2, 4) = 2. The adapt stream is scaled by 2 to 40 × 20 and also serves
    // as the source, while the stretch stream fills 40 × 40.
    auto s = gif_streams_for_region(gif, 40, 40);  // factor 2
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source, s->adapt);
    auto adapt = read_gif_frames(s->adapt);
    auto stretch = read_gif_frames(s->stretch);
    ASSERT_TRUE(adapt && stretch);
    EXPECT_EQ(QSize(adapt->width, adapt->height), QSize(40, 20));
    EXPECT_EQ(QSize(stretch->width, stretch->height), QSize(40, 40));
    EXPECT_EQ(stretch->frames.size(), 2u);
    // Bytes that are not a GIF yield an empty optional.
    EXPECT_FALSE(gif_streams_for_region(to_bytes("not a gif"), 40, 40));
}

TEST(RasterPicture, ItemPagesFromASourceStream) {
    // The source stream is a PNG followed by a GIF. The four pages are one for the picture and one
    // for each of the three frames.
    TBytes src = encode_picture(quarters(8, 4), "PNG");
    append(src, make_gif(4, 4, {7, 7, 7}));
    // Region 10 x 6 with a border of 1: client 8 x 4, pages region-sized.
    const std::vector<QImage> pages = picture_pages(src, 10, 6, 1, 0);
    ASSERT_EQ(pages.size(), 4u);
    for (const QImage& p : pages) EXPECT_EQ(p.size(), QSize(10, 6));
    EXPECT_EQ(art(pages[0]), (std::vector<std::string>{"..........", ".####bbbb.", ".####bbbb.", ".ggggoooo.",
                                                       ".ggggoooo.", ".........."}));
    // The last GIF frame lights exactly the client area, so frames are fitted into the same client
    // box as the picture.
    EXPECT_EQ(lit_rect(pages[3]), QRect(1, 1, 8, 4));
    // A region 2 wide with a border of 1 has a client width of 0, which yields no pages.
    EXPECT_TRUE(picture_pages(src, 2, 6, 1, 0).empty());  // no client width
    EXPECT_EQ(picture_pages(src, 8, 4, 0, 0)[0].size(), QSize(8, 4));
}

TEST(RasterPicture, LoadingAPictureFile) {
    const TBytes png = encode_picture(quarters(80, 80), "PNG");
    // Plain and small enough: the file stays.
    EXPECT_EQ(prepare_pic_source(png, 1, 1, 1, 1, 64, 32), png);
    // 6400 pixels > 4096 and > 4 x 32 x 16: reduced to cover 32 x 16 (32 x 32), as a bitmap.
    TBytes reduced = prepare_pic_source(png, 1, 1, 1, 1, 32, 16);
    auto pages = decode_bmp_pages(reduced);
    ASSERT_TRUE(pages && pages->size() == 1);
    // The square 80 × 80 picture is reduced to 32 × 32, which is the smallest square that covers
    // 32 × 16.
    EXPECT_EQ((*pages)[0].size(), QSize(32, 32));
    // Scaled colours (with gamma) are stored even without reduction.
    TBytes scaled = prepare_pic_source(png, 0.5, 1, 1, 2.2, 80, 80);
    pages = decode_bmp_pages(scaled);
    ASSERT_TRUE(pages && pages->size() == 1);
    uint8_t curve[256];
    gamma_curve(2.2, curve);
    // The scaled channel of the first pixel is stored at the gamma curve's value for 127, and the
    // other two channels are zero.
    EXPECT_EQ((*pages)[0].pixel(0, 0) & 0xFFFFFF, QRgb(curve[127]) << 16);
    // Bytes that cannot be decoded as a picture yield an empty result.
    EXPECT_TRUE(prepare_pic_source(to_bytes("nothing"), 1, 1, 1, 1, 8, 8).empty());
}

TEST(RasterPicture, BmpPagesAreByteStable) {
    // 3 x 2: header, then rows bottom-up, each 9 bytes padded to 12.
    const QImage img = from_art({"#go", "b.#"});
    const TBytes a = encode_bmp_pages({img});
    // Converting the input to RGB32 first must produce the same bytes, so the encoding does not
    // depend on the input format.
    EXPECT_EQ(a, encode_bmp_pages({img.convertToFormat(QImage::Format_RGB32)}));
    // The size is the 54-byte header plus 2 rows × 12 bytes, which is 78, matching the size field
    // in the header.
    ASSERT_EQ(a.size(), 54u + 24u);
    EXPECT_EQ(hex_text(TBytes(a.begin(), a.begin() + 54), ""),
              std::string("424D") + "4E000000" + "00000000" + "36000000"  // size 78, pixels at 54
                  + "28000000" + "03000000" + "02000000" + "0100" + "1800"  // 40-byte header, 3 x 2, 24 bits
                  + "00000000" + "18000000" + "130B0000" + "130B0000" + "00000000" + "00000000");
    // The bottom picture row comes first. Each row is 9 pixel bytes followed by 3 zero bytes of
    // padding.
    EXPECT_EQ(hex_text(TBytes(a.begin() + 54, a.end()), ""),
              "FF00000000000000FF000000" "0000FF00FF00FFFFFF000000");
}
