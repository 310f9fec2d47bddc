// Text layout to the pixel, with glyphs of known extents (see TFakeGlyphs):
// wrapping, both spacing rules, rotations, right-to-left runs, the three
// directions with their carry-over, borders, alignment and the last-page
// length.

#include "program/raster/raster_text_layout.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

using namespace sd;
using sd::test::art;
using Art = std::vector<std::string>;

namespace {

struct Layout {
    json attr = json::object();
    int w = 8, h = 4, border = 0, interval = 0, dir = td_pages;
    TTextResult run() {
        test::TFakeGlyphs g;
        return render_text(attr, w, h, border, interval, dir, g);
    }
};

json text_attr(const std::string& text, int size = 4) {
    json a = json::object();
    a["text"] = text;
    a["size"] = size;
    return a;
}

std::vector<Art> arts(const TTextResult& r) {
    std::vector<Art> out;
    for (const QImage& p : r.pages) out.push_back(art(p));
    return out;
}

}  // namespace

// The worked examples: two letters at the left of the top line, the same
// centred, and a 100-pixel text moving left with a gap of 10.
TEST(RasterLayout, TwoLettersOnOnePageLeftAndCentred) {
    Layout l;
    l.w = 64;
    l.h = 16;
    l.attr = text_attr("AB", 16);
    TTextResult r = l.run();
    ASSERT_EQ(r.pages.size(), 1u);
    Art a = art(r.pages[0]);
    EXPECT_EQ(a[0].substr(0, 17), "o######.o######..");
    EXPECT_EQ(a[15].substr(0, 17), "#######.#######..");
    EXPECT_EQ(a[0].find_first_not_of('.', 17), std::string::npos);

    l.attr["align_horizontal"] = "center";
    a = art(l.run().pages.at(0));
    EXPECT_EQ(a[0].find('o'), size_t((64 - 16) / 2));
}

TEST(RasterLayout, ContinuousHundredPixelsWithIntervalTen) {
    Layout l;
    l.w = 64;
    l.h = 16;
    l.dir = td_horizontal;
    l.interval = 10;
    l.attr = text_attr("aaaaaaaaaaaai", 16);  // 12 x 8 + 4 = 100 pixels
    TTextResult r = l.run();
    EXPECT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(r.len_last_page, 46);  // 110 mod 64
}

TEST(RasterLayout, WrapsCharactersThatDoNotFit) {
    Layout l;
    l.w = 10;
    l.h = 8;
    l.attr = text_attr("aaaaaa");
    const TTextResult r = l.run();
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(art(r.pages[0]), (Art{"o.o.o.o.o.", "#.#.#.#.#.", "#.#.#.#.#.", "#.#.#.#.#.",
                                   "o.........", "#.........", "#.........", "#........."}));
}

// Bit 1: a character that only fits without its spacing goes to the next
// line (here the next page); bit 0: the same for a line and line spacing.
TEST(RasterLayout, SpacingRules) {
    struct Case {
        const char* text;
        int w, h, space_font, space_line, type_space;
        std::vector<Art> pages;
    } cases[] = {
        {"aaa", 8, 4, 1, 0, 0, {{"o..o..o.", "#..#..#.", "#..#..#.", "#..#..#."}}},
        {"aaa", 8, 4, 1, 0, 2,
         {{"o..o....", "#..#....", "#..#....", "#..#...."}, {"o.......", "#.......", "#.......", "#......."}}},
        {"a\na", 4, 9, 0, 1, 0, {{"o...", "#...", "#...", "#...", "....", "o...", "#...", "#...", "#..."}}},
        {"a\na", 4, 9, 0, 1, 1,
         {{"o...", "#...", "#...", "#...", "....", "....", "....", "....", "...."},
          {"o...", "#...", "#...", "#...", "....", "....", "....", "....", "...."}}},
    };
    for (const Case& c : cases) {
        Layout l;
        l.w = c.w;
        l.h = c.h;
        l.attr = text_attr(c.text);
        l.attr["space_font"] = c.space_font;
        l.attr["space_line"] = c.space_line;
        l.attr["type_space"] = c.type_space;
        EXPECT_EQ(arts(l.run()), c.pages) << c.text << " type_space " << c.type_space;
    }
}

// "i" is one pixel wide, "a" two; turned cells stand in s x s cells.
TEST(RasterLayout, RotatedCharactersByAlignment) {
    struct Case {
        int rotate, align_rotate, w;
        Art page;
    } cases[] = {
        {270, 0, 8, {"........", "o###....", "....o###", "........"}},
        {270, 1, 8, {"........", "........", "........", "o###o###"}},
        {270, 2, 8, {"........", "........", "o###....", "o###...."}},
        // Turned by 180 degrees as a line; the used part comes from its right end.
        {90, 0, 12, {"............", "###o........", "....###o....", "............"}},
    };
    for (const Case& c : cases) {
        Layout l;
        l.w = c.w;
        l.attr = text_attr("ia");
        l.attr["rotate"] = c.rotate;
        l.attr["align_rotate"] = c.align_rotate;
        const TTextResult r = l.run();
        ASSERT_EQ(r.pages.size(), 1u);
        EXPECT_EQ(art(r.pages[0]), c.page) << c.rotate << "/" << c.align_rotate;
    }
}

TEST(RasterLayout, PackedRotatedCellIsPlacedWhenTheNextCharacterDoesNotFit) {
    Layout l;
    l.w = 8;
    l.attr = text_attr("aaa");  // two fit in one cell, the third starts the next
    l.attr["rotate"] = 270;
    l.attr["align_rotate"] = 2;
    EXPECT_EQ(art(l.run().pages.at(0)), (Art{"........", "o###....", "........", "o###o###"}));
}

// Each line is one run drawn from the right; pages go to the front.
TEST(RasterLayout, RightToLeftRunsAndPageOrder) {
    Layout l;
    l.w = 6;
    l.attr = text_attr("aa\n@");
    l.attr["dir_rtl"] = 1;
    EXPECT_EQ(arts(l.run()), (std::vector<Art>{{"o##...", "###...", "###...", "###..."},
                                              {"o.o...", "#.#...", "#.#...", "#.#..."}}));
    l.attr["align_horizontal"] = "right";
    EXPECT_EQ(art(l.run().pages.at(1))[0], "..o.o.");
}

TEST(RasterLayout, ContinuousVerticalSplitsLinesAcrossPages) {
    Layout l;
    l.w = 4;
    l.h = 6;
    l.dir = td_vertical;
    l.attr = text_attr("a\na\na");
    TTextResult r = l.run();
    EXPECT_EQ(arts(r), (std::vector<Art>{{"o...", "#...", "#...", "#...", "o...", "#..."},
                                        {"#...", "#...", "o...", "#...", "#...", "#..."}}));
    EXPECT_EQ(r.len_last_page, 6);  // 12 rows fill both pages

    l.interval = 3;
    r = l.run();
    ASSERT_EQ(r.pages.size(), 3u);
    EXPECT_EQ(art(r.pages[2]), Art(6, "...."));
    EXPECT_EQ(r.len_last_page, 3);
}

TEST(RasterLayout, ContinuousHorizontalCarriesCellsOverPages) {
    Layout l;
    l.w = 5;
    l.dir = td_horizontal;
    l.attr = text_attr("aaa");
    l.attr["align_horizontal"] = "right";  // ignored when moving left
    TTextResult r = l.run();
    EXPECT_EQ(arts(r), (std::vector<Art>{{"o.o.o", "#.#.#", "#.#.#", "#.#.#"},
                                        {".....", ".....", ".....", "....."}}));
    EXPECT_EQ(r.len_last_page, 1);

    // With a border the length counts it on both sides.
    l.h = 6;
    l.w = 7;
    l.border = 1;
    EXPECT_EQ(l.run().len_last_page, 2 + 1);
}

TEST(RasterLayout, LastPageLengths) {
    struct Case {
        const char* text;
        int w, dir, interval, pages, last;
    } cases[] = {
        {"aaaa", 8, td_horizontal, 0, 1, 8},   // exactly one page
        {"aaaa", 8, td_horizontal, 2, 2, 2},   // the gap starts a page
        {"aaaaa", 8, td_horizontal, 0, 2, 2},
        {"a", 8, td_horizontal, 14, 2, 8},     // 16 = two whole pages
        {"aaaaa", 10, td_pages, 0, 1, 0},      // pages have no last length
    };
    for (const Case& c : cases) {
        Layout l;
        l.w = c.w;
        l.dir = c.dir;
        l.interval = c.interval;
        l.attr = text_attr(c.text);
        const TTextResult r = l.run();
        EXPECT_EQ(int(r.pages.size()), c.pages) << c.text << " " << c.interval;
        EXPECT_EQ(r.len_last_page, c.last) << c.text << " " << c.interval;
    }
}

TEST(RasterLayout, BorderMarginAndVerticalAlignment) {
    struct Case {
        const char* align;
        int marker_row;
    } cases[] = {{"top", 1}, {"center", 2}, {"bottom", 3}};
    for (const Case& c : cases) {
        Layout l;
        l.w = 8;
        l.h = 8;
        l.border = 1;
        l.attr = text_attr("a");
        l.attr["align_vertical"] = c.align;
        const Art a = art(l.run().pages.at(0));
        for (int y = 0; y < 8; ++y) EXPECT_EQ(a[size_t(y)][1] == 'o', y == c.marker_row) << c.align << " row " << y;
        EXPECT_EQ(a[0], "........");
        EXPECT_EQ(a[7], "........");
    }
}

TEST(RasterLayout, HorizontalAlignmentUsesTheDrawnWidth) {
    // "aa" with spacing 3: cells at 0 and 5, drawn width 7 (trailing spacing does not count).
    struct Case {
        const char* align;
        size_t marker;
    } cases[] = {{"left", 0}, {"center", (16 - 7) / 2}, {"right", 16 - 7}};
    for (const Case& c : cases) {
        Layout l;
        l.w = 16;
        l.attr = text_attr("aa");
        l.attr["space_font"] = 3;
        l.attr["align_horizontal"] = c.align;
        EXPECT_EQ(art(l.run().pages.at(0))[0].find('o'), c.marker) << c.align;
    }
}

TEST(RasterLayout, CellsAreCutFromTheMiddleOfTheExtentBox) {
    Layout l;
    l.attr = text_attr("Wa");
    l.attr["list_text"] = json::array({{{"text", "W"}}, {{"text", "a"}, {"font", "Tall"}}});
    const Art a = art(l.run().pages.at(0));
    // W (6 wide) loses its marker column and its gap; the tall a its top row.
    EXPECT_EQ(a, (Art{"#####...", "#####...", "#####...", "#####..."}));
}

TEST(RasterLayout, SpacesAdvanceHalfASizeAndPiecesKeepTheirColours) {
    Layout l;
    l.attr = text_attr("");
    l.attr["list_text"] = json::array({{{"text", "a "}, {"color", 0x00FF00}}, {{"text", "a"}}});
    EXPECT_EQ(art(l.run().pages.at(0))[1], "g...#...");
}

TEST(RasterLayout, SizeRulesAndLimits) {
    Layout l;
    l.w = 20;
    l.h = 8;
    l.attr = text_attr("a", 0);  // size 0: the smaller side
    EXPECT_EQ(art(l.run().pages.at(0))[7].substr(0, 5), "###..");

    struct Case {
        int w, h, border;
        bool pages;
    } cases[] = {
        {8, 8, 4, false}, {8, 9, 3, true}, {1024, 1024, 0, true}, {2048, 1024, 0, false}, {0, 8, 0, false},
    };
    for (const Case& c : cases) {
        Layout k;
        k.w = c.w;
        k.h = c.h;
        k.border = c.border;
        k.attr = text_attr("a");
        const TTextResult r = k.run();
        EXPECT_EQ(!r.pages.empty(), c.pages) << c.w << "x" << c.h << " b" << c.border;
        if (!c.pages) {
            EXPECT_FALSE(r.error.empty());
        }
    }
    Layout empty;
    empty.attr = text_attr("");
    const TTextResult r = empty.run();
    EXPECT_TRUE(r.pages.empty());
    EXPECT_TRUE(r.error.empty());
}

TEST(RasterLayout, RunawayTextStopsAtThePixelBudget) {
    Layout l;
    l.w = 1024;
    l.h = 1024;
    l.dir = td_horizontal;
    l.attr = text_attr(std::string(6000, 'a'), 16);  // 47 pages of a million pixels
    const TTextResult r = l.run();
    EXPECT_TRUE(r.pages.empty());
    EXPECT_FALSE(r.error.empty());
}
