// The bitmap steps of rich rendering on drawn fixtures: trimming, strip
// finishing (gap, halves to even, repetition), the page grouping of laid-out
// lines and the cutting into item pages with the empty length.

#include "program/raster/raster_bitmap.h"
#include "program/render/rich_pages.h"
#include "program/render/rich_strip.h"
#include "tests/program/raster_test_util.h"

#include <gtest/gtest.h>
#include <set>

using namespace sd;
using namespace sd::test;

namespace {

QImage block(int w, int h, QRgb color = 0xFFFF0000) { return new_bitmap(w, h, color); }

// A black w x h bitmap with the rectangle r in the colour.
QImage with_rect(int w, int h, QRect r, QRgb color = 0xFFFF0000) {
    QImage img = new_bitmap(w, h);
    blit(block(r.width(), r.height(), color), img, r.x(), r.y());
    return img;
}

TEST(RichTrim, ContentRectAndTrim) {
    const QImage img = from_art({"......", "..#...", "....g.", "......"});
    EXPECT_EQ(content_rect(img), QRect(2, 1, 3, 2));
    EXPECT_EQ(art(trim_bitmap(img)), (std::vector<std::string>{"#..", "..g"}));
    // Without content the bitmap stays as it is.
    const QImage black = new_bitmap(5, 3);
    EXPECT_TRUE(content_rect(black).isEmpty());
    EXPECT_EQ(trim_bitmap(black).size(), QSize(5, 3));
}

struct StripCase {
    const char* name;
    QImage strip;
    TStripTravel travel;
    int w, h, percent;
    QSize size;                 // finished strip
    std::vector<QPoint> copies; // where the trimmed strip lands
    int pages, len_off;         // after cutting into client pages
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class RichStrip : public ::testing::TestWithParam<StripCase> {};

TEST_P(RichStrip, FinishedAndCut) {
    const StripCase& c = GetParam();
    const QImage out = finish_strip(c.strip, c.travel, c.w, c.h, c.percent);
    ASSERT_EQ(out.size(), c.size);
    const QImage t = trim_bitmap(c.strip);
    QImage want = new_bitmap(c.size.width(), c.size.height());
    for (const QPoint& p : c.copies) blit(t, want, p.x(), p.y());
    EXPECT_EQ(art(out), art(want));
    const TCutPages cut = cut_rich_pages(out, c.w, c.h, 0);
    EXPECT_EQ(int(cut.pages.size()), c.pages);
    EXPECT_EQ(cut.len_off, c.len_off);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RichStrip,
    ::testing::Values(
        // 40 pixels moving left in 64 x 16 with a 10 % gap: 40 + 6, twice.
        StripCase{"forty_in_sixty_four", block(40, 10), st_horizontal, 64, 16, 10, {92, 16}, {{0, 3}, {46, 3}}, 2, 36},
        StripCase{"black_margins_trimmed", with_rect(50, 20, QRect(5, 2, 40, 10)), st_horizontal, 64, 16, 10,
                  {92, 16}, {{0, 3}, {46, 3}}, 2, 36},
        StripCase{"long_enough_once", block(80, 10), st_horizontal, 64, 16, 10, {86, 16}, {{0, 3}}, 2, 42},
        // 2.5 goes down to 2, 3.5 up to 4.
        StripCase{"half_down", block(30, 4), st_horizontal, 25, 8, 10, {32, 8}, {{0, 2}}, 2, 18},
        StripCase{"half_up", block(40, 4), st_horizontal, 35, 8, 10, {44, 8}, {{0, 2}}, 2, 26},
        StripCase{"taller_than_client", block(10, 30), st_horizontal, 64, 16, 0, {70, 16},
                  {{0, -7}, {10, -7}, {20, -7}, {30, -7}, {40, -7}, {50, -7}, {60, -7}}, 2, 58},
        StripCase{"vertical", block(10, 20), st_vertical, 32, 64, 25, {32, 72}, {{11, 0}, {11, 36}}, 2, 56}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RichStrip, EmptyStripStaysEmpty) {
    EXPECT_TRUE(finish_strip(QImage(), st_horizontal, 64, 16, 10).isNull());
}

// Page grouping fixtures: lines of a layout, each inked in its own colour
// over the given rows (relative to the line).
struct Line {
    int y, h;
    int ink_from, ink_to;  // inclusive; ink_from > ink_to: no ink
    char colour;
};

struct Page {
    std::string colours;  // colours on the page, sorted
    int ink_top, ink_bottom;
};

struct GroupCase {
    const char* name;
    int h;
    std::vector<Line> lines;
    std::vector<Page> pages;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class RichGrouping : public ::testing::TestWithParam<GroupCase> {};

TEST_P(RichGrouping, PagesAndPlacement) {
    const GroupCase& c = GetParam();
    int total = 0;
    TTxtInfo info;
    for (const Line& l : c.lines) {
        total = std::max(total, l.y + l.h);
        TTxtLine rec;
        rec.FInfo.FPos = QPoint(0, l.y);
        rec.FInfo.FSize = QSize(4, l.h);
        info.FItems.push_back(rec);
    }
    std::vector<std::string> rows(size_t(total), "....");
    for (const Line& l : c.lines)
        for (int y = l.ink_from; y <= l.ink_to; ++y) rows[size_t(l.y + y)] = std::string(4, l.colour);
    const QImage out = group_pages(from_art(rows), info, c.h);
    ASSERT_FALSE(out.isNull());
    ASSERT_EQ(out.width(), 4);
    ASSERT_EQ(out.height() % c.h, 0);
    const auto got = art(out);
    std::vector<Page> pages;
    for (int k = 0; k < out.height() / c.h; ++k) {
        Page p{"", -1, -1};
        std::set<char> seen;
        for (int y = 0; y < c.h; ++y) {
            const char ch = got[size_t(k * c.h + y)][0];
            if (ch == '.') continue;
            seen.insert(ch);
            if (p.ink_top < 0) p.ink_top = y;
            p.ink_bottom = y;
        }
        p.colours.assign(seen.begin(), seen.end());
        pages.push_back(p);
    }
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        EXPECT_EQ(pages[k].colours, c.pages[k].colours) << "page " << k;
        EXPECT_EQ(pages[k].ink_top, c.pages[k].ink_top) << "page " << k;
        EXPECT_EQ(pages[k].ink_bottom, c.pages[k].ink_bottom) << "page " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RichGrouping,
    ::testing::Values(
        // Three 20-row lines on 32-row pages: three pages, each line centred.
        GroupCase{"three_lines", 32, {{0, 20, 2, 17, '#'}, {20, 20, 2, 17, 'g'}, {40, 20, 2, 17, 'b'}},
                  {{"#", 8, 23}, {"g", 8, 23}, {"b", 8, 23}}},
        GroupCase{"all_within_one_page", 32, {{0, 16, 1, 14, '#'}, {16, 16, 1, 14, 'g'}}, {{"#g", 1, 30}}},
        // The span reaches h exactly at the third line: that page ends after it.
        GroupCase{"exact_fill", 32, {{0, 10, 1, 8, '#'}, {10, 10, 1, 8, 'g'}, {20, 12, 1, 10, 'b'}, {32, 10, 1, 8, 'o'}},
                  {{"#bg", 1, 30}, {"o", 12, 19}}},
        // A line taller than a page is a page of its own, cut to h rows of content.
        GroupCase{"tall_line", 32, {{0, 10, 1, 8, '#'}, {10, 40, 1, 38, 'g'}, {50, 10, 1, 8, 'b'}},
                  {{"#", 12, 19}, {"g", 0, 31}, {"b", 12, 19}}},
        // Bands whose content together stays shorter than h share a page.
        GroupCase{"bands_merge", 32, {{0, 20, 15, 19, '#'}, {20, 20, 0, 4, 'g'}}, {{"#g", 11, 20}}},
        GroupCase{"empty_band_left_out", 32, {{0, 20, 2, 17, '#'}, {20, 20, 1, 0, '.'}, {40, 20, 2, 17, 'b'}},
                  {{"#", 8, 23}, {"b", 8, 23}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RichGrouping, NothingInkedGivesNothing) {
    TTxtInfo info;
    info.FItems.resize(2);
    info.FItems[1].FInfo.FPos = QPoint(0, 20);
    EXPECT_TRUE(group_pages(new_bitmap(4, 40), info, 32).isNull());
}

struct CutCase {
    const char* name;
    int bw, bh, w, h, border;
    int pages, len_off;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class RichCut : public ::testing::TestWithParam<CutCase> {};

// Quarters of distinct colours show the page order: left to right, then down.
TEST_P(RichCut, OrderBorderAndEmptyLength) {
    const CutCase& c = GetParam();
    const TCutPages cut = cut_rich_pages(quarters(c.bw, c.bh), c.w, c.h, c.border);
    ASSERT_EQ(int(cut.pages.size()), c.pages);
    EXPECT_EQ(cut.len_off, c.len_off);
    const QImage whole = quarters(c.bw, c.bh);
    const int cols = (c.bw + c.w - 1) / c.w;
    for (int k = 0; k < c.pages; ++k) {
        const QImage& page = cut.pages[size_t(k)];
        ASSERT_EQ(page.size(), QSize(c.w + 2 * c.border, c.h + 2 * c.border));
        const QImage rgb = page.convertToFormat(QImage::Format_RGB32);
        const int sx = (k % cols) * c.w, sy = (k / cols) * c.h;
        EXPECT_EQ(rgb.pixel(c.border, c.border), whole.pixel(sx, sy) | 0xFF000000u) << "page " << k;
        if (c.border > 0) {
            EXPECT_EQ(rgb.pixel(0, 0), 0xFF000000u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RichCut,
                         ::testing::Values(CutCase{"one_row_of_two", 92, 16, 64, 16, 0, 2, 36},
                                           CutCase{"rows_only", 64, 40, 64, 16, 0, 3, 8},
                                           CutCase{"both_short_gives_zero", 70, 20, 64, 16, 0, 4, 0},
                                           CutCase{"border", 64, 32, 32, 16, 2, 4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
