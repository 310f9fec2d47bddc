// The effect registry: the table of numbers and classes, double
// registration, unknown numbers, and the effects that draw at random.

#include "effects_test_util.h"
#include "program/effects/animate_mgr.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace sd::test {
namespace {

// StandardTable works on the shared manager from animate_mgr(). It checks the name registered for
// every number from -2 to 80, then the four flags of each effect object.
TEST(EffectRegistry, StandardTable) {
    // Each number from -2 to 80 is a key exactly once. Several numbers share a class name, e.g. 6
    // and 58 are both TAnimateOpenFromLeft, so a class can sit under more than one number.
    const std::map<int, std::string> expected = {
        {-2, "TAnimateContinue_right"}, {-1, "TAnimateContinue_top"}, {0, "TAnimateContinue_left"},
        {1, "TAnimateBase"}, {2, "TAnimateToLeft"}, {3, "TAnimateToRight"}, {4, "TAnimateToTop"},
        {5, "TAnimateToBottom"}, {6, "TAnimateOpenFromLeft"}, {7, "TAnimateOpenFromTop"},
        {8, "TAnimateOpenFromRight"}, {46, "TAnimateOpenFromBottom"}, {58, "TAnimateOpenFromLeft"},
        {60, "TAnimateOpenFromTop"}, {59, "TAnimateOpenFromRight"}, {61, "TAnimateOpenFromBottom"},
        {11, "TAnimatePointToLeft"}, {10, "TAnimatePointToTop"}, {47, "TAnimatePointToRight"},
        {9, "TAnimatePointToBottom"}, {48, "TAnimateZoomLeft"}, {49, "TAnimateZoomTop"},
        {50, "TAnimateZoomRight"}, {12, "TAnimateZoomBottom"}, {15, "TAnimateLaserLeft"},
        {13, "TAnimateLaserTop"}, {51, "TAnimateLaserRight"}, {14, "TAnimateLaserBottom"},
        {16, "TAnimatePictureClose_H"}, {17, "TAnimatePictureOpen_H"}, {52, "TAnimatePictureClose_V"},
        {53, "TAnimatePictureOpen_V"}, {18, "TAnimatePictureLeft"}, {19, "TAnimatePictureRight"},
        {54, "TAnimatePictureTop"}, {55, "TAnimatePictureBottom"}, {20, "TAnimateInterlaceHorizontal"},
        {56, "TAnimateInterlaceVertical"}, {21, "TAnimateInterlaceUpDown"}, {57, "TAnimateInterlaceLeftRight"},
        {22, "TAnimateCloseHorizontal"}, {23, "TAnimateOpenHorizontal"}, {24, "TAnimateCloseVertical"},
        {25, "TAnimateOpenVertical"}, {26, "TAnimateRandom"}, {27, "TAnimateArabRight"},
        {28, "TAnimateShutterHorizontal"}, {29, "TAnimateShutterVertical"}, {30, "TAnimateFlickerBlack"},
        {31, "TAnimateFlickerLight"}, {32, "TAnimateTurnHorizontal"}, {80, "TAnimateTurnVertiacal"},
        {33, "TAnimateRangleTop"}, {34, "TAnimateRangleBottom"}, {62, "TAnimateRangleLeft"},
        {63, "TAnimateRangleRight"}, {35, "TAnimateCircleClose"}, {36, "TAnimateCircleOpen"},
        {38, "TAnimateSectorAlong_RB"}, {64, "TAnimateSectorAlong_LB"}, {65, "TAnimateSectorAlong_LT"},
        {66, "TAnimateSectorAlong_RT"}, {37, "TAnimateSectorInverse_LB"}, {67, "TAnimateSectorInverse_LT"},
        {68, "TAnimateSectorInverse_RT"}, {69, "TAnimateSectorInverse_RB"}, {40, "TAnimateSectorClose_bottom"},
        {39, "TAnimateSectorOpen_bottom"}, {70, "TAnimateSectorClose_left"}, {71, "TAnimateSectorOpen_left"},
        {72, "TAnimateSectorClose_top"}, {73, "TAnimateSectorOpen_top"}, {74, "TAnimateSectorClose_right"},
        {75, "TAnimateSectorOpen_right"}, {41, "TAnimateOblique_fromLT"}, {42, "TAnimateOblique_fromRT"},
        {76, "TAnimateOblique_fromRB"}, {77, "TAnimateOblique_fromLB"}, {43, "TAnimateClock_double_along"},
        {44, "TAnimateClock_double_inverse"}, {78, "TAnimateClock_along"}, {79, "TAnimateClock_inverse"},
        {45, "TAnimateMosaics"}};
    TAnimateMgr& mgr = animate_mgr();
    std::vector<int> numbers;
    // A std::map iterates in ascending key order, so this builds -2, -1, 0, 1 … 80, and
    // mgr.numbers() must return the numbers sorted the same way.
    for (const auto& kv : expected) numbers.push_back(kv.first);
    EXPECT_EQ(mgr.numbers(), numbers);
    // The number is streamed into the failure message so a mismatch names the effect.
    for (const auto& [no, name] : expected) EXPECT_EQ(mgr.class_name(no), name) << no;

    // The flags of the classes.
    for (int n = -2; n <= 80; ++n) {
        auto e = mgr.GetIntfByNO(n);
        // Only -2, -1 and 0 are continuous effects; every positive number must report false.
        EXPECT_EQ(e->isContinue(), n <= 0) << n;
        // Exactly one number, 27, reverses the page; 30 and 31 alone flicker, and 26 alone is
        // random.
        EXPECT_EQ(e->isReverse_page(), n == 27) << n;
        EXPECT_EQ(e->isFlicker(), n == 30 || n == 31) << n;
        EXPECT_EQ(e->isRandom(), n == 26) << n;
    }
}

TEST(EffectRegistry, DoubleRegistrationKeepsTheFirstClass) {
    // A local manager keeps the rejected registration away from the shared animate_mgr() used by
    // other tests.
    TAnimateMgr mgr;
    register_effects(mgr);
    QString err;
    // The entry pairs a class name with a factory that receives the manager and returns a new
    // effect object. Number 5 is already taken, so AddIntf returns false and writes its message
    // into err.
    EXPECT_FALSE(mgr.AddIntf(5, {"TAnimateToLeft", [](TAnimateMgr&) { return std::make_shared<TAnimateToLeft>(); }}, &err));
    EXPECT_EQ(err, QStringLiteral("动画方式 NO.5 已经在系统中注册"));
    // The failed call leaves the first registration in place: 5 still names TAnimateToBottom, not
    // the offered TAnimateToLeft.
    EXPECT_EQ(mgr.class_name(5), "TAnimateToBottom");
}

TEST(EffectRegistry, UnknownNumbersPlayAsEffectOne) {
    TAnimateMgr mgr;
    register_effects(mgr);
    const QImage cur = new_picture(6, 4);
    // -3 and 81 lie just outside the registered range -2..80; 1000 and -100000 lie far outside it.
    for (int n : {-3, 81, 1000, -100000}) {
        EXPECT_FALSE(mgr.HasExists(n));
        // An unregistered number still yields an object, which behaves like effect 1: it is not
        // continuous and finishes on step 0.
        auto e = mgr.GetIntfByNO(n);
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->isContinue());
        e->setRes(cur);
        QImage dest;
        EXPECT_TRUE(e->animateExe(0, dest, old_picture(6, 4)));
        // dest starts null and must end equal to cur, size included, after that single step.
        EXPECT_EQ(dest, cur);
    }
    // Without effect 1 the first class registered stands in; an empty registry has none.
    TAnimateMgr partial;
    // The registration order is 7 first, then 3. The fallback picks 7, the first registered, not
    // 3, the lowest number.
    partial.AddIntf(7, {"TAnimateOpenFromTop", [](TAnimateMgr&) { return std::make_shared<TAnimateOpenFromTop>(); }});
    partial.AddIntf(3, {"TAnimateToRight", [](TAnimateMgr&) { return std::make_shared<TAnimateToRight>(); }});
    auto e = partial.GetIntfByNO(99);
    ASSERT_TRUE(e);
    EXPECT_TRUE(dynamic_cast<TAnimateOpenFromTop*>(e.get()));
    TAnimateMgr empty;
    // With nothing registered, even number 1 yields a null pointer.
    EXPECT_FALSE(empty.GetIntfByNO(1));
}

TEST(EffectRegistry, RandomNeverPicksItselfAndEndsCleanlyAlone) {
    TAnimateMgr mgr;
    register_effects(mgr);
    // A fixed seed makes the 400 draws repeatable from run to run.
    mgr.set_seed(7);
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        auto e = mgr.GetIntfByNO(26);
        auto* random = dynamic_cast<TAnimateRandom*>(e.get());
        ASSERT_TRUE(random);
        // chosen() is read only after setRes. Every pick must lie in 1..79 and skip 26, so
        // continuous numbers and 80 are never drawn.
        e->setRes(new_picture(4, 4));
        ASSERT_GE(random->chosen(), 1);
        ASSERT_LE(random->chosen(), 79);
        ASSERT_NE(random->chosen(), 26);
        seen.insert(random->chosen());
    }
    // The 400 draws have 78 possible values, and more than 40 distinct picks shows they spread.
    EXPECT_GT(seen.size(), 40u);

    // Only random effects registered (one of them under a number it may draw):
    // the incoming picture is shown at once.
    TAnimateMgr alone;
    auto make_random = [](TAnimateMgr& m) -> std::shared_ptr<IAnimateIntf> {
        // next_seed() gives every random object it builds a seed of its own from the manager.
        return std::make_shared<TAnimateRandom>(m, m.next_seed());
    };
    alone.AddIntf(26, {"TAnimateRandom", make_random});
    alone.AddIntf(5, {"TAnimateRandom", make_random});
    auto e = alone.GetIntfByNO(26);
    const QImage cur = new_picture(5, 3);
    e->setRes(cur);
    // With 26 excluded, the only drawable number holds another random effect. chosen() of 0 means
    // no effect was picked.
    EXPECT_EQ(dynamic_cast<TAnimateRandom*>(e.get())->chosen(), 0);
    // dest starts as the old picture, so equality with cur afterwards proves step 0 overwrote it.
    QImage dest = old_picture(5, 3);
    EXPECT_TRUE(e->animateExe(0, dest, old_picture(5, 3)));
    EXPECT_EQ(dest, cur);
}

// An 8 x 8 picture splits into four 4 x 4 tiles. The mosaic reveals one more tile per step and
// reports done on the fourth.
TEST(EffectRegistry, MosaicOfEightByEightEndsAfterFourTiles) {
    TAnimateMgr mgr;
    register_effects(mgr);
    mgr.set_seed(3);
    auto e = mgr.GetIntfByNO(45);
    const QImage cur = new_picture(8, 8), old = old_picture(8, 8);
    e->setRes(cur);
    QImage dest;
    for (int s = 0; s < 4; ++s) {
        const bool done = e->animateExe(s, dest, old);
        // Tiles shown so far: whole 4 x 4 blocks of the incoming picture.
        int tiles = 0;
        for (int ty = 0; ty < 2; ++ty)
            for (int tx = 0; tx < 2; ++tx) {
                int from_cur = 0;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        from_cur += dest.pixel(tx * 4 + x, ty * 4 + y) == cur.pixel(tx * 4 + x, ty * 4 + y);
                // A tile is either untouched (0 matching pixels) or fully revealed (16); a partly
                // drawn tile fails.
                ASSERT_TRUE(from_cur == 0 || from_cur == 16);
                tiles += from_cur == 16;
            }
        // Step s shows s + 1 tiles, e.g. step 2 shows three, and only step 3 returns done.
        EXPECT_EQ(tiles, s + 1);
        EXPECT_EQ(done, s == 3);
    }
}

}  // namespace
}  // namespace sd::test
