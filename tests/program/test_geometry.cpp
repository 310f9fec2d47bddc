// Region rectangles, background regions and effect changes.

#include "program/model/items_text.h"
#include "program/model/program_settings.h"
#include "program_test_util.h"

#include <gtest/gtest.h>

namespace sd::test {
namespace {

// A render stub that only counts buildFormat calls, showing which model changes re-render an item.
struct CountingRender : IItemRender {
    int calls = 0;
    void buildFormat(TLEDElement&) override { ++calls; }
};

// A 128 x 32 screen with a 1-pixel program border: client area (1, 1, 126, 30).
struct Screen {
    TLEDGroup group;
    // Members initialise in declaration order, so group exists before AddNewProgram runs on it.
    TLEDProgram* p = group.AddNewProgram();
    Screen() {
        p->SetWidth(128);
        p->SetHeight(32);
        p->FLEDBorder.set_style(TLEDBorderStyle::lbsFixed);
        p->FLEDBorder.set_fixed_type(3);
    }
};

// CheckPosition fits a region into the client area (1, 1, 126, 30) and returns whether anything
// changed.
TEST(Geometry, CheckPosition) {
    struct Case {
        int l, t, w, h;
        bool changed;
        int rl, rt, rw, rh;
    } cases[] = {
        {1, 1, 126, 30, false, 1, 1, 126, 30},
        {0, 0, 20, 10, true, 1, 1, 20, 10},
        {120, 25, 20, 10, true, 107, 21, 20, 10},
        {5, 5, 200, 50, true, 1, 1, 126, 30},
        {10, 10, 0, 0, true, 10, 10, 4, 4},
    };
    // Worked cases: a region at (120, 25) sized 20 x 10 moves to left 1 + 126 - 20 = 107 and top 1
    // + 30 - 10 = 21. A 200 x 50 region is cut to 126 x 30 at (1, 1). A 0 x 0 region grows to the
    // 4 x 4 minimum and keeps its position.
    for (const Case& c : cases) {
        Screen s;
        TLEDRegion* r = s.p->AddNewRegion();
        r->set_rect_raw(c.l, c.t, c.w, c.h);
        EXPECT_EQ(s.p->CheckPosition(r), c.changed) << c.l << "," << c.t;
        EXPECT_EQ(r->bound_rect(), QRect(c.rl, c.rt, c.rw, c.rh)) << c.l << "," << c.t;
    }
    Screen s;
    TLEDRegion* r = s.p->AddNewRegion();
    r->set_rect_raw(-5, -5, 10, 10);
    // In preview mode CheckPosition returns false and leaves the region at (-5, -5). A null region
    // also returns false.
    s.p->SetPreview(true);
    EXPECT_FALSE(s.p->CheckPosition(r));
    EXPECT_FALSE(s.p->CheckPosition(nullptr));
    EXPECT_EQ(r->Left(), -5);
}

TEST(Geometry, AutoAdsorbAll) {
    CountingRender render;
    set_item_render(&render);
    Screen s;
    TLEDRegion* a = s.p->AddNewRegion();
    a->addElement(std::make_unique<TLEDText>(a));
    TLEDRegion* b = s.p->AddNewRegion();
    b->addElement(std::make_unique<TLEDText>(b));
    a->set_rect_raw(1, 1, 20, 10);   // inside: left alone
    b->set_rect_raw(120, 0, 20, 10); // outside: fitted and rendered again
    int notified = 0;
    s.p->FOnRegionRCChanged = [&] { ++notified; };
    render.calls = 0;
    // Only b lies outside, so only b moves: to (107, 1), which gives one buildFormat call and one
    // change notification.
    s.p->DoAutoAdsorbAll();
    EXPECT_EQ(a->bound_rect(), QRect(1, 1, 20, 10));
    EXPECT_EQ(b->bound_rect(), QRect(107, 1, 20, 10));
    EXPECT_EQ(render.calls, 1);
    EXPECT_EQ(notified, 1);

    // With FbAuto_adapt on, every region is stretched to the whole client area. The notification
    // count reaches 2, one for this call.
    s.p->FbAuto_adapt = true;
    s.p->DoAutoAdsorbAll();
    EXPECT_EQ(a->bound_rect(), s.p->ClientRect());
    EXPECT_EQ(b->bound_rect(), s.p->ClientRect());
    EXPECT_EQ(notified, 2);
    // The render pointer is cleared because render is a local that dies when the test returns.
    set_item_render(nullptr);
}

TEST(Geometry, SizeFloorFollowsItemBorders) {
    TLEDProgram p;
    p.SetWidth(64);
    p.SetHeight(16);
    TLEDRegion* r = p.AddNewRegion();
    auto t = std::make_unique<TLEDText>(r);
    t->FLEDBorder.set_style(TLEDBorderStyle::lbsFixed);
    t->FLEDBorder.set_fixed_type(48);  // 3 pixels
    r->addElement(std::move(t));
    r->SetWidth(2);
    // The 3-pixel border on each side sets a floor of 2 * 3 = 6, so a width of 2 and a height of 1
    // both become 6.
    EXPECT_EQ(r->Width(), 6);
    r->SetHeight(1);
    EXPECT_EQ(r->Height(), 6);
    r->FListElement[0]->FLEDBorder.set_style(TLEDBorderStyle::lbsNone);
    // Without a border the floor falls to 4, the same minimum CheckPosition applies.
    r->SetWidth(2);
    EXPECT_EQ(r->Width(), 4);  // the size increment
}

TEST(Geometry, MovingShrinksFirst) {
    TLEDProgram p;
    p.SetWidth(128);
    p.SetHeight(32);
    TLEDRegion* r = p.AddNewRegion();
    r->SetWidth(64);
    // The left edge is kept and the width shrinks to fit: 128 - 100 = 28.
    r->SetLeft(100);
    EXPECT_EQ(r->Left(), 100);
    EXPECT_EQ(r->Width(), 28);
    // At 127 the width drops to the 4 minimum, then left is pulled back to 128 - 4 = 124. A
    // negative left clamps to 0.
    r->SetLeft(127);
    EXPECT_EQ(r->Width(), 4);
    EXPECT_EQ(r->Left(), 124);
    r->SetLeft(-8);
    EXPECT_EQ(r->Left(), 0);
    // The height also shrinks to 4, so top 30 becomes 32 - 4 = 28.
    r->SetTop(30);
    EXPECT_EQ(r->Top(), 28);
    EXPECT_EQ(r->Height(), 4);
}

TEST(Geometry, OneBackgroundRegion) {
    TLEDProgram p;
    TLEDRegion* a = p.AddNewRegion();
    TLEDRegion* b = p.AddNewRegion();
    a->set_background(1);
    EXPECT_TRUE(a->FbBackground);
    EXPECT_EQ(p.FType_bk, 1);
    // Marking b as background clears a's flag, so at most one region is the background. FType_bk
    // follows the latest non-zero type.
    b->set_background(3);
    EXPECT_FALSE(a->FbBackground);
    EXPECT_TRUE(b->FbBackground);
    EXPECT_EQ(p.FType_bk, 3);
    // Type 0 clears the flag but leaves FType_bk at 3.
    b->set_background(0);
    EXPECT_FALSE(b->FbBackground);
    EXPECT_EQ(p.FType_bk, 3);
}

TEST(Geometry, EffectGroupsResetStayAndRender) {
    struct Case {
        int from, to;
        int stay;       // after the change, starting from 7
        bool renders;
    } cases[] = {
        {1, 5, 7, false},   // page to page
        {1, 0, 0, true},    // page to continuous left
        {0, -2, 7, false},  // left to right: same group
        {0, -1, 0, true},   // continuous up is a group of its own
        {-1, 4, 3, true},
        {-2, 80, 3, true},
    };
    CountingRender render;
    set_item_render(&render);
    for (const Case& c : cases) {
        TLEDProgram p;
        TLEDRegion* r = p.AddNewRegion();
        TLEDElement* e = r->addElement(std::make_unique<TLEDText>(r));
        e->SetanimateType(c.from);
        e->FStayTime = 7;
        render.calls = 0;
        e->SetanimateType(c.to);
        EXPECT_EQ(e->AnimateType(), c.to);
        EXPECT_EQ(e->FStayTime, c.stay) << c.from << "->" << c.to;
        EXPECT_EQ(render.calls, c.renders ? 1 : 0) << c.from << "->" << c.to;
    }
    // Kinds without an effect object still reset the stay time but are not re-rendered.
    TLEDProgram p;
    TLEDRegion* r = p.AddNewRegion();
    // TLEDText_clock is an item kind that shows the reset without the render.
    TLEDElement* clock = r->addElement(std::make_unique<TLEDText_clock>(r));
    render.calls = 0;
    clock->SetanimateType(0);
    EXPECT_EQ(clock->FStayTime, 0);
    EXPECT_EQ(render.calls, 0);
    set_item_render(nullptr);
}

TEST(Geometry, GroupKeepsScreenInRange) {
    TLEDGroup g;
    g.SetColorType(3);
    // 3 is out of range for the colour type, so it reads 0; gray is capped at 7, and width is
    // raised to at least 1.
    EXPECT_EQ(g.ColorType(), 0);
    g.SetColorType(2);
    EXPECT_EQ(g.ColorType(), 2);
    g.SetGray(9);
    EXPECT_EQ(g.Gray(), 7);
    g.SetWidth(0);
    EXPECT_EQ(g.Width(), 1);
    TLEDProgram* a = g.AddNewProgram();
    TLEDProgram* b = g.AddNewProgram();
    // Each new program becomes the current one.
    EXPECT_EQ(g.getCurProgram(), b);
    EXPECT_EQ(a->getColorCount(), 3 * 8);
    // Deleting the current program makes the previous one current, and deleting the last leaves
    // index -1.
    g.delCurProgram();
    EXPECT_EQ(g.getCurProgram(), a);
    g.delCurProgram();
    EXPECT_EQ(g.FCurIndex, -1);
    EXPECT_EQ(g.FGUID.left(1), QStringLiteral("P"));
}

}  // namespace
}  // namespace sd::test
