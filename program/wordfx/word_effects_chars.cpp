// Word effects that move every character at once.

#include "program/effects/effect_pixels.h"
#include "program/wordfx/word_scene.h"

#include <cmath>
#include <random>

namespace sd::wfx {

namespace {

// Frames where every character is drawn by `each(frame, k, i, cell)`.
template <typename Each>
void per_character(const TWordScene& s, int count, std::vector<QImage>& out, Each each) {
    for (int k = 0; k < count; ++k) {
        QImage f = s.blank();
        for (size_t i = 0; i < s.chars.size(); ++i)
            if (!s.chars[i].img.isNull()) each(f, k, int(i), s.chars[i]);
        out.push_back(std::move(f));
    }
}

// Height of the wave at phase q of 0 .. 19, in fifths of the amplitude:
// up to 5, down to -5 and back to 0.
int wave_fifths(int q) { return q < 5 ? q : q < 15 ? 10 - q : q - 20; }

// Horizontal offset of a character flying in to its place (modes 15 and 16):
// from twice its distance off the middle, back to 0 at frame 30.
int fly_in_offset(const TWordScene& s, const TWordCell& c, int k) {
    if (s.mode != 15 && s.mode != 16) return 0;
    return int(std::lround((30 - k) * 2.0 * (c.rect.width() + 2 * c.rect.x() - s.W) / 30.0));
}

}  // namespace

void word_cylinder(const TWordScene& s, int count, std::vector<QImage>& out) {
    // The text is wrapped round an upright cylinder as wide as the text and
    // turns 6 degrees a frame; a character's base angle is its distance from
    // the middle as an arc of that cylinder.
    std::vector<int> base;
    for (const TWordCell& c : s.chars) {
        const double centre = c.rect.x() + c.rect.width() / 2.0;
        int b = int(std::lround((s.W / 2 - centre) / (M_PI * s.W) * 360.0));
        base.push_back(b < 0 ? b + 360 : b);
    }
    per_character(s, count, out, [&](QImage& f, int k, int i, const TWordCell& c) {
        const int a = wrap_degrees(base[size_t(i)] + 6 * k);
        const double cosv = fx::cos_deg(a), p = 2.0 / (3.0 - cosv);
        const int w = int(std::lround(c.rect.width() * p * std::abs(cosv)));
        const int h = int(std::lround(c.rect.height() * p));
        QImage img = resample(c.img, w, h);
        if (img.isNull()) return;
        if (a >= 90 && a < 270) img = img.mirrored(true, false);
        const int x = int(std::lround((s.W / 2) * (1.0 - fx::sin_deg(a)) - w / 2));
        s.draw(f, img, x, c.rect.y() + (c.rect.height() - h) / 2);
    });
}

void word_sway_grow(const TWordScene& s, int count, std::vector<QImage>& out) {
    // The sway of the lines, per character, growing by a tenth per 6 degrees.
    per_character(s, count, out, [&](QImage& f, int k, int, const TWordCell& c) {
        const int deg = sway_degrees(k);
        const TSheared sh = shear(c.img, deg, sway_leans_right(k));
        const QRect cell(c.rect.x() - sh.widening / 2, c.rect.y(), sh.img.width(), sh.img.height());
        s.draw_centred(f, scale_tenths(sh.img, 10 + deg / 6), cell);
    });
}

void word_zoom(const TWordScene& s, int count, std::vector<QImage>& out) {
    // Mode 6 grows every character to twice its size and back; mode 7 from
    // nothing to its size and back.
    per_character(s, count, out, [&](QImage& f, int k, int, const TWordCell& c) {
        const int tenths = s.mode == 6 ? (k <= 10 ? 10 + k : 30 - k) : (k <= 10 ? k : 20 - k);
        s.draw_centred(f, scale_tenths(c.img, tenths), c.rect);
    });
}

void word_tremble(const TWordScene& s, int count, std::vector<QImage>& out) {
    std::mt19937 rng(s.seed);
    per_character(s, count, out, [&](QImage& f, int, int, const TWordCell& c) {
        const int r = int(rng() % 9);
        s.draw(f, c.img, c.rect.x() + (r % 3 - 1) * (c.rect.width() / 4),
               c.rect.y() + (r / 3 - 1) * (c.rect.height() / 4));
    });
}

void word_char_flip(const TWordScene& s, int count, std::vector<QImage>& out) {
    per_character(s, count, out, [&](QImage& f, int k, int, const TWordCell& c) {
        s.draw(f, flip(c.img, 12 * k, true), c.rect.x() + fly_in_offset(s, c, k), c.rect.y());
    });
}

void word_spiral_flip(const TWordScene& s, int count, std::vector<QImage>& out) {
    // Each character trails the one before it by 24 degrees; an angle below
    // 0 is the same turn seen one revolution earlier.
    per_character(s, count, out, [&](QImage& f, int k, int i, const TWordCell& c) {
        s.draw(f, flip(c.img, 12 * k - 24 - 24 * i, false), c.rect.x(), c.rect.y());
    });
}

void word_char_turn(const TWordScene& s, int count, std::vector<QImage>& out) {
    per_character(s, count, out, [&](QImage& f, int k, int, const TWordCell& c) {
        s.draw_centred(f, turn(c.img, 12 * k), c.rect.translated(fly_in_offset(s, c, k), 0));
    });
}

void word_wave(const TWordScene& s, int count, std::vector<QImage>& out) {
    // Character n (from 1) is n frames behind the wave; its phase is taken
    // round the 20-frame cycle, so the characters before the wave reaches
    // them already carry on from the previous cycle and the loop is seamless.
    per_character(s, count, out, [&](QImage& f, int k, int i, const TWordCell& c) {
        const int q = ((k - (i + 1)) % 20 + 20) % 20;
        const int raise = int(std::lround(wave_fifths(q) * c.rect.height() / 5.0));
        s.draw(f, c.img, c.rect.x(), c.rect.y() - raise);
    });
}

void word_jump(const TWordScene& s, int count, std::vector<QImage>& out) {
    // Three bounces of falling height (m = 3, 2, 1 thirds of twice the
    // character's height) over phases 0 .. 59. The phase starts at the frame
    // number and falls before each character, by 2 while below 60 and by 1
    // above; a character rests before its phase reaches 0 and after 59.
    for (int k = 0; k < count; ++k) {
        QImage f = s.blank();
        int phase = k;
        for (const TWordCell& c : s.chars) {
            phase -= phase < 60 ? 2 : 1;
            int raise = 0;
            if (phase >= 0 && phase < 60) {
                const int m = 3 - phase / 20;
                raise = int(std::lround(wave_fifths(phase % 20) * 2.0 * c.rect.height() * m / 15.0));
            }
            s.draw(f, c.img, c.rect.x(), c.rect.y() - raise);
        }
        out.push_back(std::move(f));
    }
}

}  // namespace sd::wfx
