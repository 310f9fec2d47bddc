#pragma once
// Timing rules shared by items, regions and programs: frame intervals of the
// effect speeds, the step count of each effect and the time an effect takes.

#include <cstdint>

namespace sd {

constexpr int kSpeedMin = 1;
constexpr int kSpeedMax = 15;
constexpr int kDurationMax = 65535;

int clamp_speed(int64_t speed);
// Milliseconds between two effect frames at speed s (1..15; clamped).
int frame_interval(int speed);
// Number of steps of effect n on a client area of w x h (0 outside -2..80).
int effect_steps(int effect, int w, int h);
// True for effects that take no time however large the area.
bool effect_takes_no_time(int effect);
// Milliseconds per step at speed s for an effect of `steps` steps.
int step_time(int steps, int speed);
// Whole seconds (rounded up) effect n takes on w x h at speed s.
int effect_duration(int effect, int w, int h, int speed);
// Seconds (rounded to nearest) a continuous move over `distance` pixels takes,
// with the per-step time of a side of `side` pixels.
int continuous_duration(int64_t distance, int side, int speed);

// Effect groups: continuous up, other continuous moves, page effects.
enum class TEffectGroup { up, side, page };
TEffectGroup effect_group(int effect);
// Built-in knowledge of flickering effects (used when no registry is set).
bool effect_flickers(int effect);

inline int saturate_duration(int64_t v) {
    return v < 0 ? 0 : (v > kDurationMax ? kDurationMax : int(v));
}

}  // namespace sd
