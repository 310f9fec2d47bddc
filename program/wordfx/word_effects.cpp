/*
 * Turns a laid-out text bitmap into animated GIF frames for one of a fixed list of modes. The
 * table row of each mode gives the unit it moves, a base frame count, the kind of frame and the
 * generator that draws it. word_frames builds the scene from the layout's bitmap and its line and
 * character rectangles, sizes the frames with word_frame_size and counts them with
 * word_frame_count, checks both against the bitmap pixel cap, then lets the generator draw and
 * gives each frame the same delay. An unknown mode gives an empty name, zero frames, and frames
 * without an error.
 */
#include "program/wordfx/word_effects.h"

#include "program/effects/effect_pixels.h"
#include "program/raster/raster_bitmap.h"
#include "program/wordfx/word_scene.h"

#include <algorithm>

namespace sd {

using namespace wfx;

namespace {

// What a mode moves, and the frames it draws on.
enum class TWordUnit { whole_text, line, character, character_after_character };
// text frames match the text bitmap, and preview frames keep its width at the preview height. tall
// frames take the larger of the two heights.
enum class TFrameKind { text, tall, preview };

struct TWordEffect {
    const char* name;
    TWordUnit unit;
    int frames;  // plus the character count for character after character
    TFrameKind kind;
    TWordGenerator make;
};

using U = TWordUnit;
using K = TFrameKind;

// The position in this table is the mode number, and several modes share one generator. The scene
// carries the mode in s.mode, so a shared generator receives it.
const TWordEffect kEffects[kWordModes] = {
    {"左右摇摆", U::line, 21, K::text, word_sway},
    {"卡通移入", U::whole_text, 38, K::text, word_cartoon_in},
    {"广告翻转", U::line, 30, K::text, word_billboard},
    {"水平翻转", U::line, 31, K::text, word_line_flip},
    {"3D旋转", U::character, 61, K::text, word_cylinder},
    {"摇摆生长", U::character, 21, K::text, word_sway_grow},
    {"放大", U::character, 20, K::tall, word_zoom},
    {"生长", U::character, 20, K::tall, word_zoom},
    {"左右移动", U::whole_text, 21, K::preview, word_side_to_side},
    {"颤抖", U::character, 9, K::tall, word_tremble},
    {"垂直旋转", U::character, 30, K::tall, word_char_flip},
    {"螺旋翻转", U::character, 30, K::tall, word_spiral_flip},
    {"字旋转", U::character, 30, K::tall, word_char_turn},
    {"波浪", U::character, 20, K::tall, word_wave},
    {"跳跃", U::character, 70, K::tall, word_jump},
    {"翻转移入", U::character, 31, K::tall, word_char_flip},
    {"旋转移入", U::character, 31, K::tall, word_char_turn},
    {"逐字缩小", U::character_after_character, 11, K::tall, word_each_scale},
    {"逐字生长", U::character_after_character, 11, K::tall, word_each_scale},
    {"逐字向左移入", U::character_after_character, 3, K::tall, word_each_move_in},
    {"逐字向右移入", U::character_after_character, 3, K::tall, word_each_move_in},
    {"逐字向上移入", U::character_after_character, 3, K::tall, word_each_move_in},
    {"逐字向下移入", U::character_after_character, 3, K::tall, word_each_move_in},
    {"左向字拉幕", U::character_after_character, 7, K::tall, word_each_curtain},
    {"右向字拉幕", U::character_after_character, 7, K::tall, word_each_curtain},
    {"上向字拉幕", U::character_after_character, 7, K::tall, word_each_curtain},
    {"下向字拉幕", U::character_after_character, 7, K::tall, word_each_curtain},
};

const TWordEffect* effect_of(int mode) { return mode >= 0 && mode < kWordModes ? &kEffects[mode] : nullptr; }

// Each cell adds one over its area, so even empty cells count: a 10 by 20 cell adds 201.
int64_t area_sum(const std::vector<TWordCell>& cells) {
    int64_t a = 0;
    for (const TWordCell& c : cells) a += int64_t(c.rect.width()) * c.rect.height() + 1;
    return a;
}

// Pixels a mode touches in all: every unit drawn in every frame (a
// character after character only in its own steps and once more when it
// rests), each at most four times its area (the zooms double both sides).
int64_t work_of(const TWordEffect& e, const TWordScene& s, int count) {
    switch (e.unit) {
    // Whole-text modes cover the width W times the larger of H and P in each frame.
    case U::whole_text: return 4 * int64_t(count) * s.W * std::max(s.H, s.P);
    case U::line: return 4 * int64_t(count) * area_sum(s.lines);
    case U::character: return 4 * int64_t(count) * area_sum(s.chars);
    // Characters count only in their own frames and one resting frame. With 5 characters of 10 by
    // 20 and 11 frames, that is 4 × 12 × 1005 = 48240.
    case U::character_after_character: return 4 * int64_t(e.frames + 1) * area_sum(s.chars);
    }
    return 0;
}

std::vector<TWordCell> cells_of(const QImage& text, const std::vector<QRect>& rects) {
    std::vector<TWordCell> cells;
    cells.reserve(rects.size());
    for (const QRect& r : rects) {
        // Rectangles are clipped to the bitmap. A rectangle lying outside it keeps an empty cell,
        // so cell indexes still match the layout's rectangles.
        TWordCell c{r.intersected(text.rect()), {}};
        if (!c.rect.isEmpty()) c.img = cell_of(text, c.rect);
        cells.push_back(std::move(c));
    }
    return cells;
}

}  // namespace

QString word_effect_name(int mode) {
    const TWordEffect* e = effect_of(mode);
    return e ? QString::fromUtf8(e->name) : QString();
}

int word_frame_count(int mode, int chars) {
    const TWordEffect* e = effect_of(mode);
    if (!e) return 0;
    // Character-after-character modes add one frame per character, with a negative count taken as
    // 0: 11 frames and 4 characters give 15.
    return e->frames + (e->unit == U::character_after_character ? std::max(0, chars) : 0);
}

QSize word_frame_size(int mode, QSize text, int preview_height) {
    const TWordEffect* e = effect_of(mode);
    // Without a preview height the text's own height stands in.
    const int p = preview_height >= 1 ? preview_height : text.height();
    // An unknown mode falls back to the tall size.
    if (!e) return QSize(text.width(), std::max(text.height(), p));
    switch (e->kind) {
    case K::text: return text;
    case K::preview: return QSize(text.width(), p);
    case K::tall: break;
    }
    return QSize(text.width(), std::max(text.height(), p));
}

TWordFrames word_frames(int mode, const TWordLayout& layout, int preview_height, uint32_t seed) {
    TWordFrames result;
    const TWordEffect* e = effect_of(mode);
    if (!e || layout.empty()) return result;

    TWordScene s;
    s.mode = mode;
    s.text = fx::as_frame(layout.bitmap, layout.bitmap.size());
    s.W = s.text.width();
    s.H = s.text.height();
    s.P = preview_height >= 1 ? preview_height : s.H;
    s.frame = word_frame_size(mode, s.text.size(), s.P);
    // Tall frames centre the text vertically: a text height of 30 in a preview of 50 gives dy 10.
    s.dy = e->kind == K::tall && s.H < s.P ? (s.P - s.H) / 2 : 0;
    s.seed = seed;
    std::vector<QRect> line_rects, char_rects;
    for (const TWordLine& l : layout.lines) {
        line_rects.push_back(l.rect);
        char_rects.insert(char_rects.end(), l.chars.begin(), l.chars.end());
    }

    const int count = word_frame_count(mode, int(char_rects.size()));
    const int64_t frame_pixels = int64_t(s.frame.width()) * s.frame.height();
    const int64_t cap = bitmap_pixel_cap();
    // Frame sides and the pixels of all frames are checked before any cell is cut from the text.
    if (s.frame.width() > kMaxBitmapSide || s.frame.height() > kMaxBitmapSide || frame_pixels * count > cap) {
        result.error = "the text is too large for its animation";
        return result;
    }
    s.lines = cells_of(s.text, line_rects);
    s.chars = cells_of(s.text, char_rects);
    // The work estimate is allowed up to four times the cap, matching the fourfold area counted in
    // work_of.
    if (work_of(*e, s, count) > 4 * cap) {
        result.error = "the text has too many characters for its animation";
        return result;
    }

    std::vector<QImage> frames;
    frames.reserve(size_t(count));
    e->make(s, count, frames);
    result.frames.reserve(frames.size());
    // The result holds as many frames as the generator produced, each with the same delay.
    for (QImage& f : frames) result.frames.push_back(TGifFrame{std::move(f), kWordFrameDelay});
    return result;
}

}  // namespace sd
