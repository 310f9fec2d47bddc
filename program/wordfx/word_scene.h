#pragma once
// Inside the word effects: the text prepared once for a mode (its lines and
// characters cut out of the bitmap, the frame geometry) and the generators
// that draw a mode's frames from it. Positions are in text coordinates; the
// scene's drawing calls add the downward shift of the tall frames.

#include "program/wordfx/word_layout.h"
#include "program/wordfx/word_ops.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

namespace sd::wfx {

struct TWordCell {
    QRect rect;  // place in the text bitmap (clipped to it)
    QImage img;  // its pixels; null when the rectangle is empty
};

struct TWordScene {
    int mode = 0;
    QImage text;           // the whole text, Format_RGB32
    int W = 0, H = 0;      // the text bitmap's size
    int P = 0;             // the preview height
    QSize frame;           // size of every frame
    int dy = 0;            // text moved down by this on the frames
    uint32_t seed = 1;
    std::vector<TWordCell> lines, chars;  // chars in text order over all lines

    QImage blank() const { return black_picture(frame.width(), frame.height()); }
    void draw(QImage& f, const QImage& img, int x, int y) const { or_draw(f, img, x, y + dy); }
    void draw_centred(QImage& f, const QImage& img, const QRect& cell) const {
        or_draw_centred(f, img, cell.translated(0, dy));
    }
    // A line or character at its place.
    void rest(QImage& f, const TWordCell& c) const { draw(f, c.img, c.rect.x(), c.rect.y()); }
};

// A generator appends `count` frames (the mode's frame count) to `out`.
using TWordGenerator = void (*)(const TWordScene& s, int count, std::vector<QImage>& out);

// Lines and the whole text: modes 0, 1, 2, 3 and 8.
void word_sway(const TWordScene& s, int count, std::vector<QImage>& out);
void word_cartoon_in(const TWordScene& s, int count, std::vector<QImage>& out);
void word_billboard(const TWordScene& s, int count, std::vector<QImage>& out);
void word_line_flip(const TWordScene& s, int count, std::vector<QImage>& out);
void word_side_to_side(const TWordScene& s, int count, std::vector<QImage>& out);

// Every character at once: modes 4 to 7 and 9 to 16.
void word_cylinder(const TWordScene& s, int count, std::vector<QImage>& out);
void word_sway_grow(const TWordScene& s, int count, std::vector<QImage>& out);
void word_zoom(const TWordScene& s, int count, std::vector<QImage>& out);
void word_tremble(const TWordScene& s, int count, std::vector<QImage>& out);
void word_char_flip(const TWordScene& s, int count, std::vector<QImage>& out);
void word_spiral_flip(const TWordScene& s, int count, std::vector<QImage>& out);
void word_char_turn(const TWordScene& s, int count, std::vector<QImage>& out);
void word_wave(const TWordScene& s, int count, std::vector<QImage>& out);
void word_jump(const TWordScene& s, int count, std::vector<QImage>& out);

// Character after character: modes 17 to 26.
void word_each_scale(const TWordScene& s, int count, std::vector<QImage>& out);
void word_each_move_in(const TWordScene& s, int count, std::vector<QImage>& out);
void word_each_curtain(const TWordScene& s, int count, std::vector<QImage>& out);

// Shear angle of the swaying modes (0 and 5) at frame k: up to 30 degrees
// and back, leaning right for the first half and left for the second.
int sway_degrees(int k);
inline bool sway_leans_right(int k) { return k <= 10; }

}  // namespace sd::wfx
