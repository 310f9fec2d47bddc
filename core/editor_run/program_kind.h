#pragma once
// The program kind ("type_pro", chosen in the program's play-model list) and
// what it means for the play model: the one place that ties kind 5 to play
// model 5 (fixed time following the computed duration).

#include <cstdint>

namespace sd {

class TLEDProgram;

// The kind whose play time follows the items' duration.
constexpr int kKindFollowsDuration = 5;
// Play model of a program of kind 5.
constexpr uint8_t kPlayModelFollowsDuration = 5;

// Kinds 1 and 2 carry no program number.
inline bool kind_has_number(int kind) { return kind != 1 && kind != 2; }
inline bool kind_follows_duration(int kind) { return kind == kKindFollowsDuration; }
// Whether the operator may choose between loop count and fixed time.
inline bool kind_offers_play_mode(int kind) { return !kind_follows_duration(kind); }

// The play model a program of a kind takes, from the one it has: kind 5
// forces model 5; leaving kind 5 goes back to fixed time.
inline uint8_t play_model_for_kind(int kind, uint8_t current) {
    if (kind_follows_duration(kind)) return kPlayModelFollowsDuration;
    return current == kPlayModelFollowsDuration ? 1 : current;
}

// Sets the kind and the play model that goes with it; with kind 5 the fixed
// time is computed from the items.
void apply_program_kind(TLEDProgram& program, int kind);

}  // namespace sd
