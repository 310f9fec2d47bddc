/*
 * Draws a low-resolution screen image as an enlarged grid of LEDs separated by one-pixel gap
 * lines. zoom_size and show_size give the output scale and size. dot_texture gives one LED cell,
 * and build_back turns it into a two-row background cached in FBack for the current width and
 * zoom. paint then builds each output row from that background and the screen pixels.
 */
#include "program/effects/led_dots.h"

#include "program/effects/effect_pixels.h"

#include <algorithm>
#include <cstring>

namespace sd {

using namespace fx;

namespace {

constexpr QRgb kGapColour = 0xFF000000u;    // between LEDs
constexpr QRgb kUnlitColour = 0xFF303030u;  // an LED that is off

// Only the RGB bits count, so any alpha with pure black is an unlit LED.
inline bool lit(QRgb c) { return (c & 0x00FFFFFFu) != 0; }

}  // namespace

int zoom_size(int step) {
    if (step < kZoomStepMin || step > kZoomStepMax) return 0;
    // Steps in range give 2^step + 1, e.g. step 2 gives 5; negative steps give 1; out-of-range
    // steps give 0.
    return step < 0 ? 1 : (1 << step) + 1;
}

QSize show_size(QSize screen, int zoom) { return {zoom * screen.width() + 1, zoom * screen.height() + 1}; }

QRect show_rect(const QRect& led, int zoom) {
    if (zoom == 1) return led;
    // LED x spans columns zoom*x+1 to zoom*x+zoom-1; with zoom 3, LEDs 0..1 map to pixels 1..6,
    // ending on the gap after the last LED.
    return {QPoint(zoom * led.left() + 1, zoom * led.top() + 1), QPoint(zoom * led.right() + zoom, zoom * led.bottom() + zoom)};
}

QImage dot_texture(int zoom) {
    zoom = std::max(1, zoom);
    QImage tile(zoom, zoom, kFormat);
    tile.fill(zoom == 1 ? kGapColour : kUnlitColour);
    // Each cell's top row and left column are the gap; the closing gap line comes from show_size's
    // extra pixel.
    if (zoom > 1) {
        std::fill_n(line(tile, 0), zoom, kGapColour);
        for (int y = 1; y < zoom; ++y) line(tile, y)[0] = kGapColour;
    }
    return tile;
}

void TLEDDots::build_back(QSize size, int zoom) {
    // Two rows say it all: the line between LED rows, and a row through the
    // LEDs (every such row is the same).
    FBack = QImage(size.width(), 2, kFormat);
    FZoom = zoom;
    if (FBack.isNull()) return;
    const QImage tile = dot_texture(zoom);
    // At zoom 1 both rows come from tile row 0, so the LED row is gap colour too.
    const int rows[2] = {0, std::min(1, zoom - 1)};
    for (int r = 0; r < 2; ++r) {
        QRgb* d = line(FBack, r);
        const QRgb* t = line(tile, rows[r]);
        for (int x = 0; x < size.width(); ++x) d[x] = t[x % zoom];
    }
}

void TLEDDots::paint(const QImage& screen_in, int zoom, QImage& out) {
    if (zoom < 1 || screen_in.isNull()) {
        out = QImage();
        return;
    }
    const QImage screen = screen_in.format() == kFormat ? screen_in : screen_in.convertToFormat(kFormat);
    const QSize size = show_size(screen.size(), zoom);
    // The background is rebuilt only when the output width or zoom changes.
    if (FBack.width() != size.width() || FZoom != zoom) build_back(size, zoom);
    fit_frame(out, size);
    if (FBack.isNull() || out.isNull()) {  // too large to allocate
        out = QImage();
        return;
    }
    const int w = screen.width(), h = screen.height();
    const size_t row_bytes = size_t(size.width()) * sizeof(QRgb);
    const TRows dst(out);
    const TConstRows src(screen);
    const QRgb* gap = line(FBack, 0);
    const QRgb* leds = line(FBack, 1);
    if (zoom == 1) {
        for (int y = 0; y < h; ++y) {
            QRgb* d = dst(y);
            const QRgb* s = src(y);
            for (int x = 0; x < w; ++x) d[x] = lit(s[x]) ? s[x] : leds[x];
            d[w] = leds[w];
        }
        std::memcpy(dst(h), gap, row_bytes);
        return;
    }
    const int side = zoom - 1;
    for (int y = 0; y < h; ++y) {
        std::memcpy(dst(zoom * y), gap, row_bytes);
        QRgb* d = dst(zoom * y + 1);
        const QRgb* s = src(y);
        // Unlit runs come from the background whole; a lit LED is its line
        // pixel and a run of its colour.
        int x = 0;
        while (x < w) {
            const int x0 = x;
            while (x < w && !lit(s[x])) ++x;
            if (x > x0) std::memcpy(d + zoom * x0, leds + zoom * x0, size_t(x - x0) * size_t(zoom) * sizeof(QRgb));
            for (; x < w && lit(s[x]); ++x) {
                QRgb* p = d + zoom * x;
                p[0] = leds[zoom * x];
                std::fill_n(p + 1, side, s[x]);
            }
        }
        // Closing gap column at the right edge.
        d[zoom * w] = leds[zoom * w];
        // The other side - 1 rows of the LED band repeat the row just built.
        for (int k = 2; k <= side; ++k) std::memcpy(dst(zoom * y + k), d, row_bytes);
    }
    std::memcpy(dst(zoom * h), gap, row_bytes);
}

}  // namespace sd
