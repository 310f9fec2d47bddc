// The 27 word effects over real text in two sizes (frame counts, sizes,
// delays, colours, the frames that show the text at rest, the GIF read back),
// the GIF's fallbacks, odd layouts, and the motions that are easy to get
// wrong: the wave round its loop, the spiral flip, the billboard on short
// lines, the random tremble.

#include "program/raster/raster_bitmap.h"
#include "program/wordfx/word_effects.h"
#include "program/wordfx/word_gif.h"
#include "tests/program/word_fixture.h"

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

#include <set>

namespace sd::test {
namespace {

constexpr QRgb kInk = 0xFF20C040;  // unequal channels: a swapped or blended one shows
constexpr int kPreviewW = 64, kPreviewH = 32;

// Frames per mode, the character-after-character modes plus the character count.
int expected_count(int mode, int chars) {
    static const int fixed[kWordModes] = {21, 38, 30, 31, 61, 21, 20, 20, 21, 9, 30, 30, 30, 20,
                                          70, 31, 31, 11, 11, 3,  3,  3,  3,  7,  7,  7,  7};
    return fixed[mode] + (mode >= 17 ? chars : 0);
}

bool tall_mode(int mode) { return mode >= 6 && mode != 8; }

QSize expected_size(int mode, QSize text, int p) {
    if (mode <= 5) return text;
    if (mode == 8) return QSize(text.width(), p);
    return QSize(text.width(), std::max(text.height(), p));
}

// The frame of a mode that shows its units (lines, characters or the whole
// text) at their places.
QImage at_rest(const TWordLayout& l, int mode, int p) {
    const QSize size = expected_size(mode, l.bitmap.size(), p);
    const int dy = tall_mode(mode) && l.bitmap.height() < p ? (p - l.bitmap.height()) / 2 : 0;
    QImage f(size, QImage::Format_RGB32);
    f.fill(Qt::black);
    const QImage text = l.bitmap.convertToFormat(QImage::Format_RGB32);
    auto put = [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (text.rect().contains(x, y) && f.rect().contains(x, y + dy))
                    f.setPixel(x, y + dy, f.pixel(x, y + dy) | text.pixel(x, y));
    };
    for (const TWordLine& line : l.lines) {
        if (mode == 1 || mode == 8) continue;
        if (mode == 0 || mode == 2 || mode == 3)
            put(line.rect);
        else
            for (const QRect& c : line.chars) put(c);
    }
    if (mode == 1) put(text.rect());
    return f;
}

// Frames of each mode that show the text at rest ("last" is the last frame).
constexpr int kLast = -1;
const std::map<int, std::vector<int>>& rest_frames() {
    static const std::map<int, std::vector<int>> m = {
        {0, {0, 10, 20}}, {1, {31, 33, 35, 37}}, {3, {0, 30}}, {5, {0, 10, 20}}, {6, {0}},
        {7, {10}},        {10, {0}},             {12, {0}},    {14, {0}},        {15, {30}},
        {16, {30}},       {17, {kLast}},         {18, {kLast}}, {19, {kLast}},   {20, {kLast}},
        {21, {kLast}},    {22, {kLast}},         {23, {kLast}}, {24, {kLast}},   {25, {kLast}},
        {26, {kLast}}};
    return m;
}

struct GifRead {
    int count = 0, loop = 0;
    std::vector<int> delays;
    std::vector<QImage> frames;
};
GifRead read_gif(const TBytes& gif) {
    QByteArray raw(reinterpret_cast<const char*>(gif.data()), qsizetype(gif.size()));
    QBuffer buf(&raw);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf, "gif");
    GifRead out;
    out.count = r.imageCount();
    out.loop = r.loopCount();
    for (QImage img; r.read(&img);) {
        out.frames.push_back(img.convertToFormat(QImage::Format_RGB32));
        out.delays.push_back(r.nextImageDelay());
    }
    return out;
}

struct TextCase {
    int size;
    const char* text;
};

class WordEffects : public ::testing::TestWithParam<std::tuple<int, TextCase>> {};

TEST_P(WordEffects, FramesFollowTheModeAndStayInTheTextColour) {
    const int mode = std::get<0>(GetParam());
    const TextCase tc = std::get<1>(GetParam());
    const TWordLayout l = lay_out_text(QString::fromUtf8(tc.text), kPreviewW, tc.size, kInk);
    ASSERT_FALSE(l.empty());
    const int n = l.char_count();
    const TWordFrames fx = word_frames(mode, l, kPreviewH);
    ASSERT_EQ(int(fx.frames.size()), expected_count(mode, n)) << fx.error;
    const QSize size = expected_size(mode, l.bitmap.size(), kPreviewH);
    for (size_t k = 0; k < fx.frames.size(); ++k) {
        const QImage& f = fx.frames[k].image;
        EXPECT_EQ(fx.frames[k].delay, 30);
        ASSERT_EQ(f.size(), size) << "frame " << k;
        for (int y = 0; y < f.height(); ++y)
            for (int x = 0; x < f.width(); ++x) {
                const QRgb c = f.pixel(x, y) & 0xFFFFFF;
                ASSERT_TRUE(c == 0 || c == (kInk & 0xFFFFFF)) << "frame " << k << " at " << x << "," << y << " " << std::hex << c;
            }
    }
    const auto rest = rest_frames().find(mode);
    if (rest != rest_frames().end()) {
        const QImage expected = at_rest(l, mode, kPreviewH);
        for (int k : rest->second) {
            const size_t i = k == kLast ? fx.frames.size() - 1 : size_t(k);
            EXPECT_EQ(fx.frames[i].image, expected) << "frame " << i << " is not the text at rest";
        }
    }

    // The GIF holds the same frames, each for 30 hundredths, looping endlessly.
    const GifRead g = read_gif(build_word_gif(l, mode, kPreviewW, kPreviewH));
    ASSERT_EQ(g.count, int(fx.frames.size()));
    ASSERT_EQ(g.frames.size(), fx.frames.size());
    EXPECT_EQ(g.loop, -1);
    for (size_t k = 0; k < g.frames.size(); ++k) {
        EXPECT_EQ(g.delays[k], 300);
        EXPECT_EQ(g.frames[k], fx.frames[k].image.convertToFormat(QImage::Format_RGB32)) << "frame " << k;
    }
}

// Size 12 keeps the text lower than the preview (it is moved down on the
// tall frames); size 24 wraps it onto more lines than the preview shows.
INSTANTIATE_TEST_SUITE_P(AllModes, WordEffects,
                         ::testing::Combine(::testing::Range(0, kWordModes),
                                            ::testing::Values(TextCase{12, "Ab 字c\nxy"}, TextCase{24, "Ab 字c"})),
                         [](const auto& info) {
                             return "mode_" + std::to_string(std::get<0>(info.param)) + "_size_" +
                                    std::to_string(std::get<1>(info.param).size);
                         });

TEST(WordEffectTexts, ModeListInOrder) {
    EXPECT_EQ(word_effect_name(0), QString::fromUtf8("左右摇摆"));
    EXPECT_EQ(word_effect_name(4), QString::fromUtf8("3D旋转"));
    EXPECT_EQ(word_effect_name(26), QString::fromUtf8("下向字拉幕"));
    EXPECT_TRUE(word_effect_name(27).isEmpty());
    EXPECT_TRUE(word_effect_name(-1).isEmpty());
}

// --- the GIF when there is nothing to animate ---

TEST(WordGif, EmptyTextGivesOneBlankFrameOfThePreview) {
    const GifRead g = read_gif(build_word_gif(TWordLayout{}, 5, 40, 20));
    ASSERT_EQ(g.frames.size(), 1u);
    EXPECT_EQ(g.delays[0], 300);
    QImage blank(40, 20, QImage::Format_RGB32);
    blank.fill(Qt::black);
    EXPECT_EQ(g.frames[0], blank);
}

TEST(WordGif, ModesOutsideTheListGiveOneStillFrame) {
    const TWordLayout l = lay_out_blocks(5, 4, 6, 5, kInk);
    for (int mode : {27, 28, 1000, -1}) {
        EXPECT_TRUE(word_frames(mode, l, kPreviewH).frames.empty()) << mode;
        const GifRead g = read_gif(build_word_gif(l, mode, kPreviewW, kPreviewH));
        ASSERT_EQ(g.frames.size(), 1u) << mode;
        // The text at rest, moved down to the middle of the preview.
        QImage expected = at_rest(l, 6, kPreviewH);
        EXPECT_EQ(g.frames[0], expected) << mode;
    }
}

// Restores the process-wide pixel cap when a test lowered it.
struct CapGuard {
    explicit CapGuard(int64_t pixels) { set_bitmap_pixel_cap(pixels); }
    ~CapGuard() { set_bitmap_pixel_cap(kMaxBitmapPixels); }
};

TEST(WordGif, TextTooLongForItsFramesGivesTheTextAtRest) {
    const CapGuard cap(200000);
    const TWordLayout l = lay_out_blocks(2000, 3, 4, 16, kInk);  // 64 x 500
    for (int mode = 0; mode < kWordModes; ++mode) {
        const TWordFrames fx = word_frames(mode, l, kPreviewH);
        EXPECT_TRUE(fx.frames.empty()) << mode;
        EXPECT_FALSE(fx.error.empty()) << mode;
        const GifRead g = read_gif(build_word_gif(l, mode, kPreviewW, kPreviewH));
        ASSERT_EQ(g.frames.size(), 1u) << mode;
        EXPECT_EQ(g.frames[0].size(), QSize(64, 500)) << mode;
    }
}

// --- odd layouts: every mode gives a readable GIF whose frames are the
// mode's size, and draws nothing outside them (the sanitizer build checks
// the memory) ---

struct OddCase {
    const char* name;
    TWordLayout layout;
    int preview_h;
};

std::vector<OddCase> odd_cases() {
    std::vector<OddCase> v;
    {
        TWordLayout one;
        one.bitmap = new_bitmap(1, 1, kInk);
        one.lines.push_back({QRect(0, 0, 1, 1), {QRect(0, 0, 1, 1)}});
        v.push_back({"one_pixel", one, 1});
        v.push_back({"one_pixel_tall_preview", one, 9});
    }
    {
        TWordLayout no_records = lay_out_blocks(3, 5, 7, 3, kInk);
        no_records.lines.clear();
        v.push_back({"no_records", no_records, 16});
    }
    {
        TWordLayout outside = lay_out_blocks(3, 5, 7, 3, kInk);
        outside.lines.push_back({QRect(-50, -50, 20, 20), {QRect(-50, -50, 20, 20), QRect(30, 30, 9000, 9000)}});
        outside.lines.push_back({QRect(0, 0, 0, 0), {QRect(2, 2, 0, 5), QRect(1, 1, -4, -4)}});
        v.push_back({"records_outside_and_empty", outside, 16});
    }
    {
        TWordLayout line_only = lay_out_blocks(3, 5, 7, 3, kInk);
        for (TWordLine& line : line_only.lines) line.chars.clear();
        v.push_back({"lines_without_characters", line_only, 0});
    }
    v.push_back({"short_lines_and_low_preview", lay_out_blocks(12, 2, 1, 4, kInk), 1});
    return v;
}

TEST(WordOddLayouts, EveryModeGivesAReadableGif) {
    for (const OddCase& c : odd_cases()) {
        for (int mode = -1; mode <= kWordModes; ++mode) {
            const TWordFrames fx = word_frames(mode, c.layout, c.preview_h);
            const int p = c.preview_h >= 1 ? c.preview_h : c.layout.bitmap.height();
            const QSize size = mode >= 0 && mode < kWordModes ? expected_size(mode, c.layout.bitmap.size(), p) : QSize();
            for (const TGifFrame& f : fx.frames) ASSERT_EQ(f.image.size(), size) << c.name << " mode " << mode;
            const GifRead g = read_gif(build_word_gif(c.layout, mode, kPreviewW, std::max(1, c.preview_h)));
            ASSERT_GE(g.frames.size(), 1u) << c.name << " mode " << mode;
            ASSERT_EQ(g.frames.size(), std::max<size_t>(1, fx.frames.size())) << c.name << " mode " << mode;
        }
    }
}

TEST(WordOddLayouts, ImpossiblePreviewStillGivesAGif) {
    const GifRead g = read_gif(build_word_gif(TWordLayout{}, 0, 100000, 100000));
    ASSERT_EQ(g.frames.size(), 1u);
    const TWordLayout l = lay_out_blocks(3, 5, 7, 3, kInk);
    const GifRead h = read_gif(build_word_gif(l, 6, 16, 100000));
    ASSERT_EQ(h.frames.size(), 1u);
}

// --- motions ---

// Top row of the block whose columns start at x, -1 when none of it shows.
int top_of(const QImage& f, int x, int w) {
    for (int y = 0; y < f.height(); ++y)
        for (int c = x; c < x + w; ++c)
            if ((f.pixel(c, y) & 0xFFFFFF) != 0) return y;
    return -1;
}

TEST(WordMotion, WaveRunsRoundItsLoopWithoutAJump) {
    // Eight blocks 10 high; the wave moves each by a fifth of its height per
    // frame, also from the last frame back to the first, whatever the
    // character's place in the text.
    const TWordLayout l = lay_out_blocks(8, 3, 10, 8, kInk);
    const TWordFrames fx = word_frames(13, l, 40);
    ASSERT_EQ(fx.frames.size(), 20u);
    for (int i = 0; i < 8; ++i) {
        std::set<int> tops;
        for (int k = 0; k < 20; ++k) {
            const int a = top_of(fx.frames[size_t(k)].image, 4 * i, 3);
            const int b = top_of(fx.frames[size_t((k + 1) % 20)].image, 4 * i, 3);
            ASSERT_GE(a, 0);
            EXPECT_EQ(std::abs(a - b), 2) << "character " << i << " frame " << k;
            tops.insert(a);
        }
        EXPECT_EQ(*tops.begin(), 15 - 10) << i;  // up by the full height
        EXPECT_EQ(*tops.rbegin(), 15 + 10) << i; // and down by it
    }
}

TEST(WordMotion, SpiralFlipRepeatsTheFirstCharacterRoundTheLoop) {
    // Each character trails the one before by 24 degrees (two frames), also
    // those whose angle starts below zero: character i in frame k looks as
    // character 0 did in frame k - 2i, taken round the 30-frame loop.
    const TWordLayout l = lay_out_blocks(18, 4, 20, 18, kInk);
    const TWordFrames fx = word_frames(11, l, 20);
    ASSERT_EQ(fx.frames.size(), 30u);
    const QRect first = l.lines[0].chars[0];
    for (int i = 1; i < 18; ++i) {
        const QRect r = l.lines[0].chars[size_t(i)];
        for (int k = 0; k < 30; ++k) {
            const int j = ((k - 2 * i) % 30 + 30) % 30;
            ASSERT_EQ(fx.frames[size_t(k)].image.copy(r), fx.frames[size_t(j)].image.copy(first))
                << "character " << i << " frame " << k;
        }
    }
    // And the turn does show: somewhere the first character is not upright.
    const QImage text = l.bitmap.convertToFormat(QImage::Format_RGB32);
    int upright = 0;
    for (const TGifFrame& f : fx.frames) upright += f.image.copy(first) == text.copy(first);
    EXPECT_LT(upright, 30);
    EXPECT_GT(upright, 0);
}

TEST(WordMotion, BillboardKeepsEveryLineInsideItsBand) {
    // Lines 1 to 8 pixels high, the second line of each in another colour:
    // at small angles a short line's top face has fewer than no rows, and
    // nothing of a line may land on its neighbour.
    for (int h = 1; h <= 8; ++h) {
        TWordLayout l = lay_out_blocks(6, 3, h, 3, kInk);
        const QRect second = l.lines[1].rect;
        for (int y = second.top(); y <= second.bottom(); ++y)
            for (int x = 0; x < l.bitmap.width(); ++x)
                if ((l.bitmap.pixel(x, y) & 0xFFFFFF) != 0) l.bitmap.setPixel(x, y, 0xFFFF0000);
        const TWordFrames fx = word_frames(2, l, h);
        ASSERT_EQ(fx.frames.size(), 30u);
        for (const TGifFrame& f : fx.frames)
            for (int y = 0; y < f.image.height(); ++y)
                for (int x = 0; x < f.image.width(); ++x) {
                    const QRgb c = f.image.pixel(x, y) & 0xFFFFFF;
                    if (c == 0) continue;
                    ASSERT_EQ(c, y < h ? (kInk & 0xFFFFFF) : 0xFF0000u) << "h " << h << " at " << x << "," << y;
                }
    }
}

TEST(WordMotion, JumpRestsBeforeAndAfterItsBounces) {
    // Phase falls by 2 per character: in frame 0 every phase is below 0 and
    // in the last frame the first characters are past 59.
    const TWordLayout l = lay_out_blocks(4, 3, 10, 4, kInk);
    const TWordFrames fx = word_frames(14, l, 40);
    ASSERT_EQ(fx.frames.size(), 70u);
    const QImage& first = fx.frames.front().image;
    const QImage& last = fx.frames.back().image;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(top_of(first, 4 * i, 3), 15) << i;
    // Frame 69: phases 68, 67, ..., 60 rest, then 59 (the end of the last, lowest bounce).
    EXPECT_EQ(top_of(last, 0, 3), 15);
    EXPECT_EQ(top_of(last, 4, 3), 15);
}

TEST(WordMotion, TrembleFollowsItsSeed) {
    const TWordLayout l = lay_out_blocks(6, 8, 8, 6, kInk);
    const TWordFrames a = word_frames(9, l, 8, 7), b = word_frames(9, l, 8, 7), c = word_frames(9, l, 8, 8);
    ASSERT_EQ(a.frames.size(), 9u);
    bool same = true, differs = false;
    for (size_t k = 0; k < 9; ++k) {
        same = same && a.frames[k].image == b.frames[k].image;
        differs = differs || a.frames[k].image != c.frames[k].image;
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace sd::test
