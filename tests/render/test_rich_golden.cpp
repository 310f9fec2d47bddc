// Rich documents rendered into item pages in every mode, checked pixel for
// pixel against stored pictures (the pages one under another, a grey row
// after each) drawn with the packaged fonts: alignment, line and character
// spacing, turned characters, tables, right-to-left text, one-line page
// items, both strips, trimming and the item border.

#include "program/render/rich_render.h"
#include "rich_test_util.h"

#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// Expected pages and len_off come from the stored pictures. The effect value goes into
// TRichParams::effect unchanged: the left-strip cases use 0 or -2, the up-strip cases -1, and the
// page cases 1 or 3.
struct GoldenCase {
    const char* name;
    const char* html;
    int w, h, effect;
    bool single_line;
    int angle, insert, border;
    int pages, len_off;
};

// This lets gtest print the case name instead of the raw bytes of the struct in failure messages
// and test listings.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class RichGolden : public ::testing::TestWithParam<GoldenCase> {};

// Each case lays out its HTML once with the case's parameters, then checks the error, the page
// count, the empty length, every page's size, and finally the pixels of all pages together.
TEST_P(RichGolden, PagesMatchTheStoredPicture) {
    const GoldenCase& c = GetParam();
    auto doc = html_doc(c.html);
    TRichParams p;
    p.w = c.w;
    p.h = c.h;
    p.effect = c.effect;
    p.single_line = c.single_line;
    p.angle = c.angle;
    p.insert_size = c.insert;
    p.border = c.border;
    const TRichResult r = render_rich(*doc, p);
    // A non-empty error ends the case here, before the page checks would run on a result that has
    // no pages.
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(int(r.pages.size()), c.pages);
    EXPECT_EQ(r.len_off, c.len_off);
    // Each page includes the border on every side, so page_border, which is 60 x 28 with a border
    // of 2, must give 64 x 32 pages.
    for (const QImage& page : r.pages) ASSERT_EQ(page.size(), QSize(c.w + 2 * c.border, c.h + 2 * c.border));
    // The stored picture is looked up by the case name, so renaming a case needs a picture of the
    // new name.
    expect_golden(stack_pages(r.pages), QString::fromUtf8(c.name));
}

// Both macros are spliced into the style attributes by adjacent string literals. They must stay
// free of quotes, because the attribute is delimited by single quotes.
#define CJK "font-family:SimSun;font-size:16px"
#define LATIN "font-family:Unifont;font-size:16px"

// The name generator returns the case name as the test name, so each name must be unique and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, RichGolden,
    ::testing::Values(
        GoldenCase{"page_alignment",
                   "<p style='" CJK ";color:#ff0000'>左Ab</p><p align=center style='" CJK ";color:#00ff00'>中Cd</p>"
                   "<p align=right style='" CJK ";color:#ffff00'>右Ef</p>",
                   64, 32, 1, false, 0, 0, 0, 3, 0},
        GoldenCase{"page_spacing",
                   "<p style='" LATIN ";line-height:200%'>AB</p><p style='" LATIN ";letter-spacing:4px'>CD 中文</p>",
                   64, 32, 1, false, 0, 0, 0, 2, 0},
        GoldenCase{"page_wrap_grouped", "<p style='" LATIN "'>ABCDEFGHIJKLMNOPQRSTUVWX</p>", 64, 40, 1, false, 0, 0, 0, 2, 0},
        GoldenCase{"page_turn_90", "<p style='" CJK "'>中A 文b</p>", 64, 16, 1, false, 90, 0, 0, 1, 0},
        GoldenCase{"page_turn_30", "<p style='" CJK "'>中A</p>", 64, 32, 1, false, 30, 0, 0, 1, 0},
        GoldenCase{"page_table",
                   "<table border=1 cellspacing=0><tr><td style='" CJK ";color:#00ff00'>甲</td><td style='" LATIN
                   "'>BB</td></tr><tr><td style='" LATIN "'>C</td><td style='" CJK "'>丁丁</td></tr></table>",
                   64, 32, 1, false, 0, 0, 0, 2, 0},
        GoldenCase{"page_rtl", "<p dir=rtl style='" LATIN "'>שלום abc</p>", 64, 16, 1, false, 0, 0, 0, 1, 0},
        GoldenCase{"page_single_line_long", "<p style='" CJK "'>一行很长的字幕文字</p><p style='" LATIN "'>end</p>", 64,
                   16, 1, true, 0, 0, 0, 3, 0},
        GoldenCase{"page_single_line_short", "<p style='" LATIN "'>AB</p>", 64, 16, 3, true, 0, 0, 0, 1, 0},
        GoldenCase{"page_border", "<p align=center style='" CJK "'>边框</p>", 60, 28, 1, false, 0, 0, 2, 1, 0},
        GoldenCase{"left_strip", "<p style='" CJK "'>中文</p><p style='" LATIN "'>AB</p>", 64, 16, 0, false, 0, 10, 0, 2, 26},
        GoldenCase{"left_strip_turned", "<p style='" CJK "'>对联</p>", 24, 16, -2, false, 270, 50, 0, 2, 8},
        GoldenCase{"left_strip_table",
                   "<table border=1 cellspacing=0><tr><td style='" CJK "'>表</td><td style='" LATIN
                   "'>XY</td></tr><tr><td style='" LATIN "'>1</td><td style='" LATIN "'>2</td></tr></table>",
                   64, 32, 0, false, 0, 0, 0, 2, 50},
        GoldenCase{"left_strip_rtl", "<p dir=rtl style='" LATIN "'>שלום</p><p dir=rtl style='" LATIN "'>עולם</p>", 32,
                   16, 0, false, 0, 0, 0, 2, 0},
        GoldenCase{"up_strip_trimmed", "<p></p><p align=center style='" CJK "'>上移字幕</p><p></p>", 32, 32, -1, false, 0,
                   25, 0, 2, 23},
        GoldenCase{"up_strip_table",
                   "<table border=1 cellspacing=0><tr><td style='" CJK "'>上</td></tr><tr><td style='" LATIN
                   "'>Z</td></tr></table>",
                   32, 32, -1, false, 0, 0, 0, 2, 23}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
