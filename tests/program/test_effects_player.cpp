// The play clock on the player's own time: entry effects by speed, stay
// times, pages in reverse, continuous strips over several pages, regions with
// one and with two items, and borders ticking.

#include "program/effects/animate_mgr.h"
#include "program/effects/border_paint.h"
#include "program/effects/program_player.h"
#include "program/model/durations.h"
#include "program/model/items_graphic.h"
#include "program/model/led_group.h"

#include <gtest/gtest.h>
#include <vector>

namespace sd::test {
namespace {

constexpr QRgb kColours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

QImage solid(int w, int h, QRgb c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

struct Show {
    TLEDGroup group;
    TLEDProgram* p = group.AddNewProgram();
    TProgramPlayer player;
    Show(int w, int h) {
        p->SetWidth(w);
        p->SetHeight(h);
        p->SetColorType(2);
        p->SetGray(7);
    }
    ~Show() { player.unload(); }
    TLEDRegion* region(int l, int t, int w, int h) {
        TLEDRegion* r = p->AddNewRegion();
        r->set_rect_raw(l, t, w, h);
        return r;
    }
    // A picture item of `pages` solid pages (colours in order).
    TLEDElement* item(TLEDRegion* r, int effect, int speed, int stay, int pages, int first_colour = 0) {
        TLEDElement* e = r->addElement(std::make_unique<TLEDPic>(r));
        e->SetanimateType(effect);
        e->FAnimate = animate_mgr().GetIntfByNO(effect);
        e->FAnimateSpeed = uint8_t(speed);
        e->FStayTime = stay;
        std::vector<QImage> list;
        for (int i = 0; i < pages; ++i) list.push_back(solid(r->Width(), r->Height(), kColours[(first_colour + i) % 4]));
        e->set_pages(std::move(list), 0);
        r->setCurElement(0);
        return e;
    }
    QRgb at(int x, int y) { return player.frame().pixel(x, y); }
};

TEST(PlayClock, MoveLeftTakesWidthTicksAtSpeedTenAndSixStepsPerTickAtFifteen) {
    for (int speed : {10, 15}) {
        Show s(20, 4);
        TLEDRegion* r = s.region(0, 0, 20, 4);
        TLEDElement* e = s.item(r, 2, speed, 3, 2);
        s.player.load(s.p);
        ASSERT_TRUE(e->FbAnimateRuning);
        const int interval = frame_interval(speed);
        std::vector<int> steps;
        int ticks = 0;
        while (e->FbAnimateRuning && ticks < 100) {
            s.player.tick(interval);
            ++ticks;
            steps.push_back(e->FStep);
        }
        if (speed == 10) {
            EXPECT_EQ(ticks, 20);
        } else {
            // Steps 0, 6, 12, 18 and 24: the fifth tick passes the last column.
            EXPECT_EQ(ticks, 5);
            EXPECT_EQ(steps[0], 6);
            EXPECT_EQ(steps[1], 12);
        }
        EXPECT_EQ(s.at(0, 0), kColours[0]);
        EXPECT_EQ(s.at(19, 3), kColours[0]);
    }
}

// Effect 1, and a number without a class that plays as effect 1: one step
// shows the whole page, which then stays its time.
TEST(PlayClock, StayTimeThenNextPage) {
    for (int effect : {1, 99}) {
        SCOPED_TRACE(effect);
        Show s(8, 2);
        TLEDRegion* r = s.region(0, 0, 8, 2);
        TLEDElement* e = s.item(r, effect, 10, 2, 2);
        const int iv = frame_interval(10);
        s.player.load(s.p);
        s.player.tick(iv);
        EXPECT_FALSE(e->FbAnimateRuning);
        EXPECT_EQ(s.at(3, 1), kColours[0]);
        s.player.tick(iv);  // the stay starts being counted
        EXPECT_TRUE(e->FbWaiting);
        const int64_t began = s.player.now();
        // Timer by timer: the page moves at the first tick two seconds or more
        // after the count began.
        while (e->FCurIndex == 0 && s.player.now() - began < 5000) {
            EXPECT_EQ(s.at(3, 1), kColours[0]);
            s.player.tick(s.player.next_due_in());
        }
        EXPECT_GE(s.player.now() - began, 2000);
        EXPECT_LT(s.player.now() - began, 2000 + iv);
        EXPECT_EQ(e->FCurIndex, 1);
        EXPECT_EQ(s.at(3, 1), kColours[1]);
    }
}

TEST(PlayClock, ReversePagesAndOneItemNeverChanges) {
    Show s(6, 2);
    TLEDRegion* r = s.region(0, 0, 6, 2);
    TLEDElement* e = s.item(r, 27, 15, 1, 3);
    s.player.load(s.p);
    EXPECT_EQ(e->FCurIndex, 2);  // the last page first
    std::vector<int> shown;
    for (int t = 0; t < 5500; t += 2) {
        s.player.tick(2);
        if (!e->FbAnimateRuning && (shown.empty() || shown.back() != e->FCurIndex)) shown.push_back(e->FCurIndex);
        EXPECT_EQ(r->FCurIndex, 0);
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 1, 0, 2, 1, 0}));
    // Moving right, the incoming page enters from the left.
    EXPECT_EQ(s.at(5, 0), kColours[shown.back()]);
}

TEST(PlayClock, ContinuousStripOverSeveralPages) {
    Show s(8, 2);
    TLEDRegion* r = s.region(0, 0, 8, 2);
    TLEDElement* e = s.item(r, 0, 10, 0, 3);
    e->set_pages(e->pages(), 3);  // the last page ends 3 pixels early
    const QImage strip = TProgramPlayer::build_strip(*e);
    ASSERT_EQ(strip.size(), QSize(21, 2));
    EXPECT_EQ(strip.pixel(7, 0), kColours[0]);
    EXPECT_EQ(strip.pixel(8, 1), kColours[1]);
    EXPECT_EQ(strip.pixel(20, 0), kColours[2]);

    const int iv = frame_interval(10);
    s.player.load(s.p);
    s.player.tick(13 * iv);  // steps 0..12: the window shows strip columns 5..12
    const std::vector<QRgb> row = [&] {
        std::vector<QRgb> v;
        for (int x = 0; x < 8; ++x) v.push_back(s.at(x, 0));
        return v;
    }();
    EXPECT_EQ(row, (std::vector<QRgb>{kColours[0], kColours[0], kColours[0], kColours[1], kColours[1], kColours[1],
                                      kColours[1], kColours[1]}));
    s.player.tick(8 * iv);  // step 20: the end of the strip at the right edge
    EXPECT_FALSE(e->FbAnimateRuning);
    EXPECT_EQ(s.at(7, 0), kColours[2]);
    EXPECT_EQ(s.at(0, 0), kColours[1]);
    // The next tick starts the next pass over the whole strip, with no stay.
    s.player.tick(iv);
    EXPECT_TRUE(e->FbAnimateRuning);
    EXPECT_TRUE(e->FbFinished);
    s.player.tick(iv);
    EXPECT_FALSE(e->FbFinished);
    EXPECT_EQ(s.at(7, 0), kColours[0]);  // the strip enters again
    EXPECT_EQ(s.at(0, 0), kColours[1]);  // the previous window moves out to the left
}

TEST(PlayClock, TwoItemsAlternateAfterTheirLastPage) {
    Show s(4, 2);
    TLEDRegion* r = s.region(0, 0, 4, 2);
    s.item(r, 1, 10, 1, 2, 0);  // red, green
    s.item(r, 1, 10, 1, 1, 2);  // blue
    const int iv = frame_interval(10);
    s.player.load(s.p);
    // Each page: one effect step, the tick that starts the stay, one second.
    std::vector<QRgb> seen;
    for (int t = 0; t < 6500; t += iv) {
        s.player.tick(iv);
        const QRgb c = s.at(1, 1);
        if (seen.empty() || seen.back() != c) seen.push_back(c);
    }
    EXPECT_EQ(seen, (std::vector<QRgb>{kColours[0], kColours[1], kColours[2], kColours[0], kColours[1], kColours[2]}));
}

// A GIF has no effect; its stay time is the frame delay in hundredths of a
// second, one frame per timer tick.
TEST(PlayClock, GifFramesFollowTheirDelay) {
    Show s(4, 2);
    TLEDRegion* r = s.region(0, 0, 4, 2);
    auto gif = std::make_unique<TLEDGif>(r);
    gif->FStayTime = 5;
    gif->set_pages({solid(4, 2, kColours[0]), solid(4, 2, kColours[1]), solid(4, 2, kColours[2])}, 0);
    TLEDElement* e = r->addElement(std::move(gif));
    s.player.load(s.p);
    EXPECT_EQ(s.player.next_due_in(), 50);
    std::vector<int> frames;
    for (int i = 0; i < 4; ++i) {
        s.player.tick(50);
        frames.push_back(e->FCurIndex);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(s.at(0, 0), kColours[1]);
}

TEST(PlayClock, BordersTickEvery150ms) {
    Show s(6, 3);
    s.p->FLEDBorder.set_fixed_type(4);  // red dots, every other pixel
    s.p->FLEDBorder.set_style(TLEDBorderStyle::lbsFixed);
    TLEDRegion* r = s.region(1, 1, 4, 1);
    s.item(r, 1, 10, 3, 1, 1);
    s.player.load(s.p);
    EXPECT_EQ(s.player.next_due_in(), frame_interval(10));
    EXPECT_EQ(s.at(0, 0), kColours[0]);
    EXPECT_EQ(s.at(1, 0), 0xFF000000u);
    s.player.tick(149);
    EXPECT_EQ(s.p->FLEDBorder.FLastPos, 0);
    s.player.tick(1);
    EXPECT_EQ(s.p->FLEDBorder.FLastPos, 1);
    EXPECT_EQ(s.at(0, 0), 0xFF000000u);
    EXPECT_EQ(s.at(1, 0), kColours[0]);
    s.player.tick(300);
    EXPECT_EQ(s.p->FLEDBorder.FLastPos, 3);
    EXPECT_EQ(s.at(2, 1), kColours[1]);  // the region inside the frame
    s.player.unload();
    EXPECT_FALSE(s.p->FIsPreview);
}

TEST(PlayClock, EmptyAndDegenerateProgramsDoNotStall) {
    Show s(8, 4);
    s.region(0, 0, 8, 4);                        // no items
    TLEDRegion* r = s.region(0, 0, 8, 4);
    s.item(r, 36, 15, 0, 0);                     // no pages
    s.item(r, 0, 15, 0, 0);                      // continuous without pages
    TLEDRegion* tiny = s.region(7, 3, 1, 1);
    s.item(tiny, 45, 15, 0, 2);
    s.player.load(s.p);
    s.player.tick(60000);
    EXPECT_GE(s.player.region_ticks(), 1000);
    EXPECT_EQ(s.player.frame().size(), QSize(8, 4));
    TProgramPlayer idle;
    idle.tick(1000);
    EXPECT_EQ(idle.next_due_in(), -1);
}

}  // namespace
}  // namespace sd::test
