// Effect step counts and the time effects take.

#include "program/model/durations.h"

namespace sd {

namespace {

enum Steps : char { W, H, H4, W4, W2, H2, Zero, Eight, Eleven, Tiles, S180, WH, None, Other };

// Numbers in -2..80 that aren't listed fall back to Other (90 steps); 1 and every number outside
// that range give None (0 steps).
Steps steps_kind(int n) {
    switch (n) {
    case 0: case -2: case 2: case 3: case 6: case 8: case 15: case 18: case 19: case 20:
    case 21: case 27: case 51: case 58: case 59:
        return W;
    case -1: case 4: case 5: case 7: case 13: case 14: case 46: case 54: case 55: case 56:
    case 57: case 60: case 61:
        return H;
    case 9: case 10: case 12: case 49: return H4;
    case 11: case 47: case 48: case 50: return W4;
    case 16: case 17: case 22: case 23: return W2;
    case 24: case 25: case 52: case 53: return H2;
    // The random effect's steps are those of the effect it draws.
    case 26: return Zero;
    // The mosaic shows one 4 x 4 tile per step.
    case 45: return Tiles;
    case 28: case 29: return Eight;
    // Flicker shows eleven frames (steps 0 to 10) but adds no time.
    case 30: case 31: return Eleven;
    case 32: case 43: case 44: case 78: case 79: case 80: return S180;
    case 35: case 36: case 41: case 42: case 76: case 77: return WH;
    case 1: return None;
    default: return (n >= -2 && n <= 80) ? Other : None;
    }
}

}  // namespace

// Negative sizes count as 0. Example for the tiles kind (45) on 10 x 6: ((10+3)/4) x ((6+3)/4) = 3
// x 2 = 6 steps.
int effect_steps(int n, int w, int h) {
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    switch (steps_kind(n)) {
    case W: return w;
    case H: return h;
    case H4: return 4 * h;
    case W4: return 4 * w;
    case W2: return w / 2;
    case H2: return h / 2;
    case Zero: return 0;
    case Eight: return 8;
    case Eleven: return 11;
    case Tiles: return ((w + 3) / 4) * ((h + 3) / 4);
    case S180: return 180;
    case WH: return w + h;
    case Other: return 90;
    case None: return 0;
    }
    return 0;
}

// Matches the None kind for numbers outside -2..80, and adds the flicker effects, which have steps
// but no time.
bool effect_takes_no_time(int n) { return n == 1 || n == 30 || n == 31 || n < -2 || n > 80; }

// Milliseconds are multiplied in 64 bits and rounded up: 1001 ms gives 2 s. saturate_duration then
// keeps the result within 0..65535.
int effect_duration(int n, int w, int h, int speed) {
    if (effect_takes_no_time(n)) return 0;
    int64_t steps = effect_steps(n, w, h);
    int64_t ms = steps * step_time(int(steps), speed);
    return saturate_duration((ms + 999) / 1000);
}

// Rounded to the nearest second: 1499 ms gives 1 s, 1500 ms gives 2 s. A distance of 0 or less
// takes no time.
int continuous_duration(int64_t distance, int side, int speed) {
    if (distance <= 0) return 0;
    int64_t t = step_time(side, speed);
    int64_t ms = distance * t;
    return saturate_duration((ms + 500) / 1000);
}

// -1 is the only up move; 0, -2 and anything lower are side moves; every positive number is a page
// effect.
TEffectGroup effect_group(int n) {
    if (n == -1) return TEffectGroup::up;
    if (n <= 0) return TEffectGroup::side;
    return TEffectGroup::page;
}

bool effect_flickers(int n) { return n == 30 || n == 31; }

}  // namespace sd
