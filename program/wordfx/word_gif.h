#pragma once
// The animated GIF of an animated-word item: the frames of its word effect,
// looping endlessly, or a single still frame when there is nothing to move.

#include "base/bytes.h"
#include "program/wordfx/word_layout.h"

#include <cstdint>

namespace sd {

// The GIF shown and sent for a laid-out text in word effect `mode`, for a
// preview of preview_w x preview_h:
// - an empty layout gives one blank frame of the preview size;
// - a mode in the list gives its frames, each with its delay, the first
//   carrying the looping block with a loop count of 0 (endless);
// - a mode outside the list, or a text too large for its frames, gives one
//   still frame of the text at rest, so the result is always a GIF.
// `seed` drives the random mode. Empty only when the GIF cannot be written at all.
TBytes build_word_gif(const TWordLayout& layout, int mode, int preview_w, int preview_h, uint32_t seed = 1);

}  // namespace sd
