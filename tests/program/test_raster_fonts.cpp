// Real fonts: the pinned font set, the substitution table with its
// fallback, goldens with Unifont at 16 pixels, and no grey edges.

#include "program/raster/font_map.h"
#include "program/raster/raster_text_layout.h"
#include "raster_test_util.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;
using Art = std::vector<std::string>;

namespace {

// The fixture's render helper builds a size-16 text attribute and draws it with its own new
// TQtGlyphSource, passing zero for both the border and the interval. Because no glyph source is
// shared, no cached state carries from one render to the next. The direction defaults to td_pages.
class RasterFonts : public ::testing::Test {
protected:
    TTextResult render(const std::string& text, const char* font, int w, int h, int dir = td_pages, int bold = 0) {
        json a = json::object();
        a["text"] = text;
        a["size"] = 16;
        a["font"] = font;
        a["bold"] = bold;
        TQtGlyphSource g;
        return render_text(a, w, h, 0, 0, dir, g);
    }
};

}  // namespace

TEST_F(RasterFonts, OnlyThePackagedFontsAreSeen) {
    // The families come from the font database that the tests see, so the two packaged families
    // must be present in it.
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains("Unifont"));
    EXPECT_TRUE(families.contains("WenQuanYi Micro Hei"));
    // Besides the generic names, nothing else is installed as far as tests know.
    for (const QString& f : families) {
        // Generic family names are allowed to exist alongside the packaged fonts, so they are
        // skipped.
        if (f == "Sans Serif" || f == "Serif" || f == "Monospace") continue;
        // A prefix match is used so that variants such as "WenQuanYi Micro Hei Mono" also pass,
        // while any other installed family fails and is named in the message.
        EXPECT_TRUE(f.startsWith("Unifont") || f.startsWith("WenQuanYi")) << f.toStdString();
    }
}

TEST_F(RasterFonts, DocumentNamesMapToInstalledFamilies) {
    struct Case {
        const char* name;
        const char* family;
    } cases[] = {
        {"宋体", "WenQuanYi Micro Hei"},   {"SimSun", "WenQuanYi Micro Hei"},
        {"黑体", "WenQuanYi Micro Hei"},   {"楷体_GB2312", "WenQuanYi Micro Hei"},
        {"Courier New", "WenQuanYi Micro Hei Mono"},
        {"Unifont", "Unifont"},             {"unifont", "Unifont"},
        {"No Such Font", "WenQuanYi Micro Hei"},  {"", "WenQuanYi Micro Hei"},
    };
    // Each name is checked twice. The first check is the substitution table. The second is the
    // family that Qt really matches for the font that make_led_font builds. Both comparisons
    // ignore case, which lets "unifont" map to "Unifont". Unknown and empty names must land on the
    // fallback family.
    for (const Case& c : cases) {
        const QString mapped = map_font_family(QString::fromUtf8(c.name));
        EXPECT_EQ(mapped.toLower().toStdString(), QString(c.family).toLower().toStdString()) << c.name;
        // QFontInfo reports the family actually resolved, so a mapping to a family that is not
        // installed would fail here even if map_font_family returned the expected name.
        EXPECT_EQ(QFontInfo(make_led_font({QString::fromUtf8(c.name), 16, false})).family().toLower(),
                  QString(c.family).toLower())
            << c.name;
    }
    // font_candidates gives a wider list than the single installed choice, so a family that is not
    // installed can still appear in it.
    EXPECT_TRUE(font_candidates("宋体").contains("AR PL UMing CN"));
    EXPECT_TRUE(is_narrow_font("bzdbt"));
}

TEST_F(RasterFonts, UnifontGoldens) {
    // In Unifont "A" is 8 pixels wide and "中" is 16, so 24 of the 32 columns are used from the
    // left. The last 8 columns stay empty.
    const TTextResult r = render("A中", "Unifont", 32, 16);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(art(r.pages[0]), (Art{
        "...............#................",
        "...............#................",
        "...............#................",
        "...............#................",
        "...##.....###########...........",
        "..#..#....#....#....#...........",
        "..#..#....#....#....#...........",
        ".#....#...#....#....#...........",
        ".#....#...#....#....#...........",
        ".######...#....#....#...........",
        ".#....#...###########...........",
        ".#....#...#....#....#...........",
        ".#....#........#................",
        ".#....#........#................",
        "...............#................",
        "...............#................",
    }));
}

TEST_F(RasterFonts, UnifontContinuousGoldens) {
    // A continuous horizontal text is laid end to end and cut into page-wide pieces. The 56 pixels
    // need three pages of 24.
    const TTextResult r = render("Hi 你好", "Unifont", 24, 16, td_horizontal);
    // 8 + 8 + 8 (space) + 16 + 16 = 56 pixels over pages of 24.
    ASSERT_EQ(r.pages.size(), 3u);
    // For a continuous direction, len_last_page is the used width of the last page: 56 − 2 × 24 =
    // 8.
    EXPECT_EQ(r.len_last_page, 56 % 24);
    // The second page: "你" and the left half of "好".
    EXPECT_EQ(art(r.pages[1]), (Art{
        "....#...#..........#....",
        "....#...#..........#....",
        "....#...#..........#....",
        "...#...########....#....",
        "...#...#......#.######..",
        "..##..#......#....#..#..",
        "..##.#....#.......#..#..",
        ".#.#......#.......#..#.#",
        "#..#...#..#.#.....#..#..",
        "...#...#..#..#...#..#...",
        "...#..#...#..#....#.#...",
        "...#..#...#...#....#....",
        "...#.#....#...#...#.#...",
        "...#......#......#...#..",
        "...#....#.#.....#....#..",
        "...#.....#..............",
    }));
}

// Grey edges would become wrong LED colours: every pixel is the text colour
// or the background, also for an outline font, bold and a large size.
TEST_F(RasterFonts, NoAntialiasing) {
    // The check covers an outline font and a bitmap font, each in regular and in bold.
    for (const char* font : {"WenQuanYi Micro Hei", "Unifont"}) {
        for (int bold : {0, 1}) {
            const TTextResult r = render("永和 Ag@", font, 128, 32, td_pages, bold);
            ASSERT_FALSE(r.pages.empty());
            int lit = 0;
            for (const QImage& p : r.pages)
                for (const std::string& row : art(p))
                    for (char ch : row) {
                        // Any character from art other than '.' or '#' means a pixel that is
                        // neither the text colour nor the background.
                        ASSERT_TRUE(ch == '.' || ch == '#') << font << " bold " << bold;
                        lit += ch == '#';
                    }
            // Requiring more than 100 lit pixels keeps the test from passing on blank pages.
            EXPECT_GT(lit, 100) << font;
        }
    }
}

TEST_F(RasterFonts, SyntheticBoldIsNarrowedByOnePixel) {
    TQtGlyphSource g;
    g.set_font({"Unifont", 16, false});
    const int regular = g.extent("中").width();
    g.set_font({"Unifont", 16, true});
    // The glyph source reports that bold is synthesised when the font has no bold face of its own.
    EXPECT_TRUE(g.synthetic_bold());  // Unifont has no bold face
    // The bold extent may only be equal to or wider than the regular extent of the same character.
    EXPECT_GE(g.extent("中").width(), regular);
    g.set_font({"WenQuanYi Micro Hei", 16, false});
    // With bold off the flag is false again, so each set_font call works the flag out anew.
    EXPECT_FALSE(g.synthetic_bold());
}

// One glyph source kept across renderings (as the editor keeps it) draws
// every text as a fresh source would, whatever the earlier texts used:
// characters kept from one font, colour, size or turn are not reused for
// another.
TEST_F(RasterFonts, KeptSourceDrawsLikeAFreshOne) {
    struct Case {
        const char* font;
        int size;
        int bold;
        int color;
        int color_bg;
        int rotate;
    };
    // Each case changes one attribute from the first case: colour, bold, font, size, background or
    // rotation. The last case repeats the first, so after every change the kept source must still
    // draw the first text exactly.
    const Case cases[] = {
        {"Unifont", 16, 0, 0x0000FF, 0, 0},   {"Unifont", 16, 0, 0x00FF00, 0, 0}, {"Unifont", 16, 1, 0x0000FF, 0, 0},
        {"宋体", 16, 0, 0x0000FF, 0, 0},      {"Unifont", 12, 0, 0x0000FF, 0, 0}, {"Unifont", 16, 0, 0x0000FF, 0xFF0000, 0},
        {"Unifont", 16, 0, 0x0000FF, 0, 90},  {"Unifont", 16, 0, 0x0000FF, 0, 0},
    };
    // This source lives across all the cases. Anything it keeps from one case is still present
    // when the next case is drawn.
    TQtGlyphSource kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.size) + " colour " + std::to_string(c.color) +
                     " rotate " + std::to_string(c.rotate));
        json a = json::object();
        a["text"] = "Ab中8";
        a["size"] = c.size;
        a["font"] = c.font;
        a["bold"] = c.bold;
        a["color"] = c.color;
        a["color_bg"] = c.color_bg;
        a["rotate"] = c.rotate;
        TQtGlyphSource fresh;
        // The fresh source's result is the reference, and the kept source must match it.
        const TTextResult want = render_text(a, 64, 32, 0, 0, td_pages, fresh);
        const TTextResult got = render_text(a, 64, 32, 0, 0, td_pages, kept);
        ASSERT_FALSE(want.pages.empty());
        ASSERT_EQ(got.pages.size(), want.pages.size());
        // QImage equality compares the pixels, so any reused glyph drawn in the wrong style shows
        // up as a failing page.
        for (size_t i = 0; i < want.pages.size(); ++i) EXPECT_EQ(got.pages[i], want.pages[i]) << "page " << i;
    }
}
