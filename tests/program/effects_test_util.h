#pragma once
// Pictures and runs shared by the effect tests.

#include "program/effects/animate.h"
#include "program/model/durations.h"

#include <QImage>
#include <algorithm>
#include <cstdint>

namespace sd::test {

// A previous picture whose every pixel has red 0x40, and an incoming one
// whose every pixel has red 0x80; green and blue tell the position, so a
// pixel of either is recognised wherever an effect puts it.
inline QImage marked_picture(int w, int h, int red) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(red, (x * 7 + 1) & 0xFF, (y * 13 + 1) & 0xFF));
    return img;
}
inline QImage old_picture(int w, int h) { return marked_picture(w, h, 0x40); }
inline QImage new_picture(int w, int h) { return marked_picture(w, h, 0x80); }

// The colours of a marked picture of w x h: its red byte with any green of a column
// and any blue of a row it has (plain tables: the test looks up every pixel
// of every step).
class ColourSet {
public:
    ColourSet() = default;
    ColourSet(int red, int w, int h) : FRed(red) {
        for (int x = 0; x < w; ++x) FGreen[size_t((x * 7 + 1) & 0xFF)] = true;
        for (int y = 0; y < h; ++y) FBlue[size_t((y * 13 + 1) & 0xFF)] = true;
    }
    bool has(QRgb c) const {
        return int((c >> 16) & 0xFF) == FRed && FGreen[(c >> 8) & 0xFF] && FBlue[c & 0xFF];
    }

private:
    int FRed = -1;
    bool FGreen[256] = {};
    bool FBlue[256] = {};
};

// Step increment per timer tick at a speed.
inline int step_increment(int speed) { return speed <= 10 ? 1 : speed - 9; }

// Calls an effect of `steps` steps needs at a speed: it ends at the first
// step s = k x increment with s >= steps - 1.
inline int expected_calls(int steps, int speed) {
    const int inc = step_increment(speed);
    return steps <= 1 ? 1 : (steps - 1 + inc - 1) / inc + 1;
}

}  // namespace sd::test
