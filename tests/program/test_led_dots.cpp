// The LEDs of the preview surface: zoom sizes, and the painting checked
// against the plain way of doing it (texture as a brush over the whole
// surface, then a square per lit LED) at every zoom step, with the output
// buffer reused between different screens.

#include "program/effects/led_dots.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace sd {
namespace {

QImage reference(const QImage& screen, int zoom) {
    QImage out(show_size(screen.size(), zoom), QImage::Format_RGB32);
    QPainter p(&out);
    p.fillRect(out.rect(), QBrush(dot_texture(zoom)));
    const int side = zoom < 2 ? 1 : zoom - 1;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb c = screen.pixel(x, y);
            if ((c & 0xFFFFFFu) == 0) continue;
            const QPoint at = zoom < 2 ? QPoint(x, y) : QPoint(zoom * x + 1, zoom * y + 1);
            p.fillRect(QRect(at, QSize(side, side)), QColor::fromRgb(c));
        }
    return out;
}

// Lit and unlit pixels in runs of different lengths, edges included.
QImage screen(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool on = ((x * 7 + y * 3 + seed) % 5) < 2 || x == w - 1;
            img.setPixel(x, y, on ? qRgb((x * 40) & 0xFF, (y * 60 + seed) & 0xFF, 1 + seed) : qRgb(0, 0, 0));
        }
    return img;
}

TEST(LedDots, ZoomSizes) {
    const int expected[] = {0, 1, 2, 3, 5, 9, 17, 0};  // steps -2 .. 5
    for (int step = -2; step <= 5; ++step) EXPECT_EQ(zoom_size(step), expected[step + 2]) << step;
    EXPECT_EQ(show_size(QSize(128, 32), 5), QSize(641, 161));
}

TEST(LedDots, PaintsAsTheTextureWithASquarePerLitLed) {
    TLEDDots dots;
    QImage out;
    for (int step = kZoomStepMin; step <= kZoomStepMax; ++step) {
        const int z = zoom_size(step);
        for (int seed : {0, 3}) {
            const QImage s = screen(13, 5, seed);
            dots.paint(s, z, out);
            ASSERT_EQ(out, reference(s, z)) << "zoom " << z << " seed " << seed;
        }
    }
}

TEST(LedDots, OtherFormatsAndNothingToPaint) {
    TLEDDots dots;
    QImage out;
    const QImage s = screen(6, 4, 1);
    dots.paint(s.convertToFormat(QImage::Format_ARGB32), 3, out);
    EXPECT_EQ(out, reference(s, 3));
    dots.paint(QImage(), 3, out);
    EXPECT_TRUE(out.isNull());
    dots.paint(s, 0, out);
    EXPECT_TRUE(out.isNull());
}

}  // namespace
}  // namespace sd
