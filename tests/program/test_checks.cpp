// The checks a program must pass before it is sent.

#include "base/codepage.h"
#include "program/model/items_graphic.h"
#include "program/model/items_text.h"
#include "program/model/program_settings.h"
#include "program_test_util.h"

#include <gtest/gtest.h>

namespace sd::test {
namespace {

// Builds a text item whose "text" field holds the given string and adds it to the region. It
// returns the pointer that addElement hands back, cast to TLEDText, because the unique_ptr has
// been moved into the region and can no longer be used.
TLEDText* add_text(TLEDRegion* r, const char* text) {
    auto t = std::make_unique<TLEDText>(r);
    t->FjsText["text"] = text;
    return static_cast<TLEDText*>(r->addElement(std::move(t)));
}

// Traced in order: a program with no regions counts as having an empty item and is invalid. A
// region with no items is not "empty" but the program is still invalid. One non-empty text makes
// it valid. Clearing the text makes it empty again unless list_text holds an entry. A freshly
// added picture item makes it empty once more.
TEST(Checks, EmptyItemsAndValidity) {
    TLEDProgram p;
    EXPECT_TRUE(p.has_item_empty());
    EXPECT_FALSE(p.isValid());
    TLEDRegion* r = p.AddNewRegion();
    EXPECT_FALSE(p.has_item_empty());
    EXPECT_FALSE(p.isValid());
    TLEDText* t = add_text(r, "a");
    EXPECT_FALSE(p.has_item_empty());
    EXPECT_TRUE(p.isValid());
    t->FjsText["text"] = "";
    EXPECT_TRUE(p.has_item_empty());
    t->FjsText["list_text"] = json::array({json{{"text", "x"}, {"color", 1}}});
    EXPECT_FALSE(p.has_item_empty());
    r->addElement(std::make_unique<TLEDPic>(r));
    EXPECT_TRUE(p.has_item_empty());
}

// The limit counts bytes in the active code page, not characters. The settings are copied first
// and restored at the end, so later tests see the original limit.
TEST(Checks, TextLengthInCodePageBytes) {
    ASSERT_TRUE(set_codepage("GBK"));
    TProgramSettings s = program_settings();
    TProgramSettings limited = s;
    limited.max_text_len = 10;
    set_program_settings(limited);
    struct Case {
        const char* text;
        bool too_long;
    } cases[] = {
        {"0123456789", false},
        {"0123456789A", true},
        {"五个汉字啊", false},   // 10 bytes
        {"六个汉字啊啊", true},  // 12 bytes though only 6 characters
    };
    for (const Case& c : cases) {
        TLEDProgram p;
        add_text(p.AddNewRegion(), c.text);
        EXPECT_EQ(p.hasText_out_size(), c.too_long) << c.text;
    }
    set_program_settings(s);
}

// Rects that touch edge to edge (x 0..31 and 32..63) do not intersect, while one column of overlap
// does. An identical rect is not counted when the second region is a background region. The last
// case overlaps only in row 15.
TEST(Checks, RegionsOverlap) {
    struct Case {
        QRect a, b;
        bool b_background;
        bool intersect;
    } cases[] = {
        {QRect(0, 0, 32, 16), QRect(32, 0, 32, 16), false, false},
        {QRect(0, 0, 32, 16), QRect(31, 0, 32, 16), false, true},
        {QRect(0, 0, 32, 16), QRect(0, 0, 32, 16), true, false},
        {QRect(0, 0, 32, 16), QRect(0, 15, 8, 8), false, true},
    };
    for (const Case& c : cases) {
        TLEDProgram p;
        p.SetWidth(128);
        TLEDRegion* a = p.AddNewRegion();
        a->set_rect_raw(c.a.x(), c.a.y(), c.a.width(), c.a.height());
        TLEDRegion* b = p.AddNewRegion();
        b->set_rect_raw(c.b.x(), c.b.y(), c.b.width(), c.b.height());
        b->FbBackground = c.b_background;
        EXPECT_EQ(p.hasRegionIntersect(), c.intersect);
    }
}

// invalid_period stays false while FbPeriod is off. Once it is on, a weekday mask without a real
// day fails. An end date before the begin date also fails, and a begin date equal to the end date
// is accepted.
TEST(Checks, Period) {
    TLEDProgram p;
    EXPECT_FALSE(p.invalid_period());
    p.FbPeriod = true;
    EXPECT_FALSE(p.invalid_period());
    p.FWeeks = 0x80;  // no real day
    EXPECT_TRUE(p.invalid_period());
    p.FWeeks = 1;
    p.FdtBegin = QDate(2025, 2, 1);
    p.FdtEnd = QDate(2025, 1, 31);
    EXPECT_TRUE(p.invalid_period());
    p.FdtEnd = p.FdtBegin;
    EXPECT_FALSE(p.invalid_period());
}

// checkElement_rt returns 0 with no special items, 2 once a realtime text is present, and 3 once a
// part item is added too. The part item also turns on both hasElement_part and the region's
// hasElement_no_graphic.
TEST(Checks, ItemKindsPresent) {
    TLEDProgram p;
    TLEDRegion* r = p.AddNewRegion();
    EXPECT_EQ(p.checkElement_rt(), 0);
    r->addElement(std::make_unique<TLEDText_realTime>(r));
    EXPECT_EQ(p.checkElement_rt(), 2);
    EXPECT_FALSE(p.hasElement_part());
    r->addElement(std::make_unique<TLEDText_part>(r));
    EXPECT_EQ(p.checkElement_rt(), 3);
    EXPECT_TRUE(p.hasElement_part());
    EXPECT_TRUE(r->hasElement_no_graphic());
}

}  // namespace
}  // namespace sd::test
