#pragma once
// The 27 word effects of the animated-word item. Each turns the laid-out
// text (its bitmap with line and character records) into the frames of an
// animation; every frame starts black, the text's lines, characters or the
// whole text are combined into it by a bitwise OR of pixel colours, and it
// is shown for kWordFrameDelay hundredths of a second.

#include "program/raster/image_stream.h"
#include "program/wordfx/word_layout.h"

#include <QSize>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace sd {

constexpr int kWordModes = 27;       // modes 0 .. 26; any other makes no frames
constexpr int kWordFrameDelay = 30;  // hundredths of a second

// The mode list entry ("" outside 0 .. 26).
QString word_effect_name(int mode);

// Frames a mode makes for a text of `chars` non-space characters; 0 for a
// mode outside the list.
int word_frame_count(int mode, int chars);

// Size of a mode's frames for a text bitmap of `text` and a preview height:
// modes 0 to 5 the text's own size, mode 8 the text's width by the preview
// height, every other the text's width by the larger of both heights (the
// text moved down to the middle when it is the lower).
QSize word_frame_size(int mode, QSize text, int preview_height);

struct TWordFrames {
    std::vector<TGifFrame> frames;
    std::string error;  // why a mode in the list made no frames
};

// The frames of a word effect. None for an empty layout, a mode outside the
// list, and a text whose frames would pass the bitmap pixel cap (the error
// says so). `seed` drives the one random mode (9), so equal seeds give
// equal frames.
TWordFrames word_frames(int mode, const TWordLayout& layout, int preview_height, uint32_t seed = 1);

}  // namespace sd
