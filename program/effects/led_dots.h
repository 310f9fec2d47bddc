#pragma once
// The screen as the preview surface shows it: every LED a square of its
// colour on a dot texture, with one texture pixel between neighbours, so the
// operator sees a sign rather than a picture. Headless (no widgets), so the
// command line tool and the benchmarks paint the same dots as the editor.

#include <QImage>
#include <QRect>
#include <QSize>

namespace sd {

// Zoom steps of the surface.
constexpr int kZoomStepMin = -1;
constexpr int kZoomStepMax = 4;

// Surface pixels per LED at a zoom step: 1 at step -1, otherwise 2^step + 1
// (2, 3, 5, 9, 17); 0 for a step outside -1..4.
int zoom_size(int step);

// The surface of a screen of w x h LEDs: zoom x w + 1 by zoom x h + 1 pixels.
QSize show_size(QSize screen, int zoom);

// The surface rectangle of an LED rectangle (both inclusive): it reaches from
// the first pixel of the first LED to the texture line after the last LED
// (unchanged at zoom 1).
QRect show_rect(const QRect& led, int zoom);

// The texture tile of a zoom size, zoom x zoom pixels: the line between LEDs
// along the top row and the left column, an unlit LED in the rest (black at
// zoom 1, where LEDs touch). Every row of the unlit LED is the same, which
// lets the painting copy whole rows.
QImage dot_texture(int zoom);

class TLEDDots {
public:
    // Paints screen (Format_RGB32) at the zoom size into out, which becomes a
    // Format_RGB32 picture of show_size(): the texture everywhere, and every
    // non-black pixel (x, y) a square of side zoom - 1 at (zoom x + 1,
    // zoom y + 1) in its colour (at zoom 1 the pixel itself). out keeps its
    // buffer between calls of the same size; the textured background is built
    // once per size and zoom.
    void paint(const QImage& screen, int zoom, QImage& out);

private:
    void build_back(QSize size, int zoom);
    QImage FBack;  // the texture over the whole surface
    int FZoom = 0;
};

}  // namespace sd
