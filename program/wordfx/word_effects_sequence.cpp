// Word effects that bring the characters in one after another: character i
// (in text order) plays its steps 0 .. last in frames i .. i + last, rests
// at its place afterwards and is not drawn before.

#include "program/effects/effect_pixels.h"
#include "program/wordfx/word_scene.h"

#include <algorithm>
#include <cmath>

namespace sd::wfx {

namespace {

// The finished characters are kept in one picture that every later frame
// starts from, so a long text costs a frame copy and a few active
// characters per frame rather than every character every frame.
template <typename Step>
void one_by_one(const TWordScene& s, int count, int last, std::vector<QImage>& out, Step step) {
    const int n = int(s.chars.size());
    QImage rested = s.blank();
    for (int k = 0; k < count; ++k) {
        const int done = k - last - 1;  // the character that finished just before this frame
        if (done >= 0 && done < n) s.rest(rested, s.chars[size_t(done)]);
        QImage f = rested.copy();
        for (int i = std::max(0, k - last); i <= std::min(n - 1, k); ++i)
            if (!s.chars[size_t(i)].img.isNull()) step(f, k - i, s.chars[size_t(i)]);
        out.push_back(std::move(f));
    }
}

}  // namespace

void word_each_scale(const TWordScene& s, int count, std::vector<QImage>& out) {
    // Mode 17 shrinks each character from twice its size, mode 18 grows it from nothing.
    one_by_one(s, count, 10, out, [&](QImage& f, int q, const TWordCell& c) {
        s.draw_centred(f, scale_tenths(c.img, s.mode == 17 ? 20 - q : q), c.rect);
    });
}

void word_each_move_in(const TWordScene& s, int count, std::vector<QImage>& out) {
    // Modes 19 to 22: from the right, the left, below and above, in thirds.
    one_by_one(s, count, 2, out, [&](QImage& f, int q, const TWordCell& c) {
        const int x = c.rect.x(), y = c.rect.y(), w = c.rect.width(), h = c.rect.height();
        const int dx = s.mode == 19 ? (2 - q) * (s.W - x) / 3 : s.mode == 20 ? (2 - q) * (-w - x) / 3 : 0;
        const int dy = s.mode == 21 ? (2 - q) * (s.H - y) / 3 : s.mode == 22 ? (2 - q) * (-h - y) / 3 : 0;
        s.draw(f, c.img, x + dx, y + dy);
    });
}

void word_each_curtain(const TWordScene& s, int count, std::vector<QImage>& out) {
    // Modes 23 to 26: the character opens like a curtain from its right,
    // left, bottom or top edge, squeezed into a band of len x sin(15 q) (at
    // least one column or row).
    const bool rows = s.mode >= 25;
    const bool from_far_edge = s.mode == 23 || s.mode == 25;
    one_by_one(s, count, 6, out, [&](QImage& f, int q, const TWordCell& c) {
        const int len = rows ? c.img.height() : c.img.width();
        const int band = std::max(1, int(std::lround(len * fx::sin_deg(15 * q))));
        QImage cell = black_picture(c.img.width(), c.img.height());
        const int d0 = from_far_edge ? len - band : 0;
        squeeze(c.img, 0, len, cell, d0, d0 + band, rows);
        s.rest(f, TWordCell{c.rect, cell});
    });
}

}  // namespace sd::wfx
