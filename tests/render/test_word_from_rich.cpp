// The animated-word input of a rich text: the plain-text layout's line and
// character records turned into rectangles of the text bitmap, the ink of
// the bitmap inside them, and the effects driven by them.

#include "program/raster/image_stream.h"
#include "program/wordfx/word_effects.h"
#include "program/wordfx/word_from_rich.h"
#include "program/wordfx/word_gif.h"
#include "tests/render/rich_test_util.h"

#include <gtest/gtest.h>

namespace sd::test {
namespace {

bool ink(QRgb c) { return (c & 0xFFFFFF) != 0; }

// Two paragraphs in different sizes, the second centred and holding a space,
// at a width that leaves room on both sides.
const char* const kTwoLines =
    "<p style='margin:0'><span style='font-family:黑体;font-size:20px;color:#ff0000'>AB</span></p>"
    "<p align='center' style='margin:0'><span style='font-family:黑体;font-size:12px;color:#00ff00'>C D</span></p>";

TEST(WordFromRich, CellsAreTheRecordsInBitmapCoordinates) {
    const auto doc = html_doc(kTwoLines);
    TPlainLayout plain;
    ASSERT_TRUE(rich_plain_layout(*doc, 0, false, 80, plain));
    const TWordLayout w = word_layout_from_plain(plain);
    ASSERT_EQ(w.bitmap.size(), plain.bmp.size());
    ASSERT_EQ(w.lines.size(), 2u);
    ASSERT_EQ(w.char_count(), 4);  // A B C D: the space has no cell
    for (size_t i = 0; i < w.lines.size(); ++i) {
        const TTxtLine& rec = plain.info.FItems[i];
        const TWordLine& line = w.lines[i];
        EXPECT_EQ(line.rect, QRect(rec.FInfo.FPos, rec.FInfo.FSize));
        ASSERT_EQ(line.chars.size(), rec.FItems.size());
        for (size_t k = 0; k < line.chars.size(); ++k) {
            const QSize cell = rec.FItems[k].FInfo.FSize;
            const QRect want(rec.FInfo.FPos.x() + rec.FItems[k].FInfo.FPos.x(),
                             rec.FInfo.FPos.y() + (rec.FInfo.FSize.height() - cell.height()) / 2, cell.width(), cell.height());
            EXPECT_EQ(line.chars[k], want) << "line " << i << " char " << k;
            EXPECT_TRUE(w.bitmap.rect().contains(line.chars[k]));
        }
    }
    // The centred line stands off the left edge; the lines do not overlap.
    EXPECT_GT(w.lines[1].rect.x(), 0);
    EXPECT_GE(w.lines[1].rect.top(), w.lines[0].rect.bottom() + 1);
    // Every lit pixel of the bitmap belongs to a character cell, and every
    // cell holds ink: the effects move exactly the text.
    const QImage bmp = w.bitmap.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x) {
            if (!ink(bmp.pixel(x, y))) continue;
            bool inside = false;
            for (const TWordLine& l : w.lines)
                for (const QRect& c : l.chars) inside = inside || c.contains(x, y);
            ASSERT_TRUE(inside) << "ink outside every cell at " << x << "," << y;
        }
    for (const TWordLine& l : w.lines)
        for (const QRect& c : l.chars) {
            bool any = false;
            for (int y = c.top(); y <= c.bottom() && !any; ++y)
                for (int x = c.left(); x <= c.right() && !any; ++x) any = ink(bmp.pixel(x, y));
            EXPECT_TRUE(any) << "empty cell " << c.x() << "," << c.y();
        }
}

TEST(WordFromRich, NothingToMoveGivesAnEmptyLayoutAndABlankFrame) {
    for (const char* html : {"", "<p>   </p>"}) {
        const TWordLayout w = word_layout_of_document(*html_doc(html), 64);
        EXPECT_TRUE(w.empty()) << html;
        const auto gif = read_gif_frames(build_word_gif(w, 3, 64, 32));
        ASSERT_TRUE(gif);
        ASSERT_EQ(gif->frames.size(), 1u);
        EXPECT_EQ(gif->frames[0].image.size(), QSize(64, 32));
        EXPECT_EQ(gif->frames[0].delay, 30);
    }
    EXPECT_TRUE(word_layout_of_document(*html_doc(kTwoLines), 0).empty());
}

TEST(WordFromRich, CharacterModesCountTheLaidOutCharacters) {
    const TWordLayout w = word_layout_of_document(*html_doc(kTwoLines), 80);
    ASSERT_EQ(w.char_count(), 4);
    for (int mode : {17, 19, 23}) {
        const auto gif = read_gif_frames(build_word_gif(w, mode, 80, 48));
        ASSERT_TRUE(gif) << mode;
        EXPECT_EQ(int(gif->frames.size()), word_frame_count(mode, 4)) << mode;
        EXPECT_EQ(gif->frames[0].image.size(), word_frame_size(mode, w.bitmap.size(), 48)) << mode;
    }
}

}  // namespace
}  // namespace sd::test
