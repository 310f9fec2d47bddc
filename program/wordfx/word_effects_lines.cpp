// Word effects that move whole lines or the whole text.

#include "program/effects/effect_pixels.h"
#include "program/wordfx/word_scene.h"

#include <algorithm>
#include <cmath>

namespace sd::wfx {

namespace {

// Every line sheared by 30 degrees, each drawn `shift(widening)` right of
// its place and dy below it.
template <typename Shift>
void draw_leaning(const TWordScene& s, QImage& f, bool lean_right, int dy, Shift shift) {
    for (const TWordCell& l : s.lines) {
        const TSheared sh = shear(l.img, 30, lean_right);
        or_draw(f, sh.img, l.rect.x() + shift(sh.widening), l.rect.y() + dy);
    }
}

QImage upright(const TWordScene& s) {
    QImage f = s.blank();
    s.draw(f, s.text, 0, 0);
    return f;
}

}  // namespace

int sway_degrees(int k) {
    if (k <= 5) return 6 * k;
    if (k <= 10) return 60 - 6 * k;
    if (k <= 15) return 6 * k - 60;
    return 120 - 6 * k;
}

void word_sway(const TWordScene& s, int count, std::vector<QImage>& out) {
    for (int k = 0; k < count; ++k) {
        QImage f = s.blank();
        for (const TWordCell& l : s.lines) {
            const TSheared sh = shear(l.img, sway_degrees(k), sway_leans_right(k));
            s.draw(f, sh.img, l.rect.x() - sh.widening / 2, l.rect.y());
        }
        out.push_back(std::move(f));
    }
}

void word_cartoon_in(const TWordScene& s, int count, std::vector<QImage>& out) {
    // The leaning text slides in from the right on a strip wide enough for
    // the tallest line's lean, every line centred in that lean.
    int tallest = 0;
    for (const TWordCell& l : s.lines) tallest = std::max(tallest, l.rect.height());
    const int S = shear_widening(tallest, 30);
    QImage strip = black_picture(s.W + S, s.H);
    draw_leaning(s, strip, true, 0, [S](int w) { return (S - w) / 2; });
    const int slides = std::min(count, 31);
    for (int k = 0; k < slides; ++k) {
        QImage f = s.blank();
        s.draw(f, strip, int(std::lround(s.W - k * (s.W + S / 2.0) / 30.0)), 0);
        out.push_back(std::move(f));
    }
    // It lands and rocks: upright, leaning left, upright, leaning right (the
    // last sliding frame), upright, leaning left, upright.
    QImage left = s.blank();
    draw_leaning(s, left, false, s.dy, [](int w) { return -(w / 2); });
    const QImage still = upright(s);
    const QImage right = out.empty() ? still : out.back();
    const QImage* tail[] = {&still, &left, &still, &right, &still, &left, &still};
    for (int i = 0; int(out.size()) < count && i < 7; ++i) out.push_back(*tail[i]);
}

void word_billboard(const TWordScene& s, int count, std::vector<QImage>& out) {
    // Each line, trimmed and standing on the bottom of its band, is shown
    // twice like the faces of a turning board: squeezed into the top a rows
    // and again into the rows below them.
    std::vector<QImage> bands;
    for (const TWordCell& l : s.lines) {
        QImage band = black_picture(l.rect.width(), l.rect.height());
        const QRect c = content_rect(l.img);
        if (!c.isEmpty()) or_draw(band, cell_of(l.img, QRect(0, c.y(), l.img.width(), c.height())), 0,
                                  band.height() - c.height());
        bands.push_back(std::move(band));
    }
    for (int k = 0; k < count; ++k) {
        QImage f = s.blank();
        const int alpha = 3 * (k + 1);
        for (size_t i = 0; i < s.lines.size(); ++i) {
            const QImage& band = bands[i];
            if (band.isNull()) continue;
            const int h = band.height();
            // Small lines at small angles would put a at -1: keep both faces inside the band.
            const int a = std::clamp(int(std::lround(h * fx::sin_deg(alpha))) - 1, 0, h);
            QImage face = black_picture(band.width(), h);
            squeeze(band, 0, h, face, 0, a, true);
            squeeze(band, 0, h, face, a, h, true);
            s.draw(f, face, s.lines[i].rect.x(), s.lines[i].rect.y());
        }
        out.push_back(std::move(f));
    }
}

void word_line_flip(const TWordScene& s, int count, std::vector<QImage>& out) {
    for (int k = 0; k < count; ++k) {
        QImage f = s.blank();
        for (const TWordCell& l : s.lines) s.draw(f, flip(l.img, 12 * k, false), l.rect.x(), l.rect.y());
        out.push_back(std::move(f));
    }
}

void word_side_to_side(const TWordScene& s, int count, std::vector<QImage>& out) {
    // The trimmed text centred on a canvas W x max(H, P) with side margin M
    // swings left by M, right by M and back.
    const QRect c = content_rect(s.text);
    const QImage trimmed = c.isEmpty() ? QImage() : cell_of(s.text, c);
    const int M = (s.W - c.width()) / 2;
    const int y = (std::max(s.H, s.P) - c.height()) / 2;
    for (int k = 0; k < count; ++k) {
        const int v = k <= 5 ? k : k <= 15 ? 10 - k : k - 20;
        QImage f = s.blank();
        s.draw(f, trimmed, M - int(std::lround(v * M / 5.0)), y);
        out.push_back(std::move(f));
    }
}

}  // namespace sd::wfx
