// Every effect number on odd picture sizes and several speeds: it ends after
// the steps the duration rules count, writes nothing outside its
// destination, shows only pixels of the two pictures (or black, or what the
// effect is allowed to add), and ends on the whole incoming picture.

#include "effects_test_util.h"
#include "program/effects/animate_mgr.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace sd::test {
namespace {

constexpr QRgb kGuard = 0xFF123456u;
constexpr int kMargin = 3;

// A destination inside a larger buffer whose border must stay untouched.
struct GuardedFrame {
    int w, h, stride;
    std::vector<QRgb> buf;
    QImage dest;
    GuardedFrame(int w_, int h_) : w(w_), h(h_), stride(w_ + 2 * kMargin), buf(size_t(stride * (h_ + 2 * kMargin)), kGuard) {
        dest = QImage(reinterpret_cast<uchar*>(&buf[size_t(kMargin * stride + kMargin)]), w, h,
                      qsizetype(stride) * 4, QImage::Format_RGB32);
        dest.fill(0xFF000000u);
    }
    bool guard_intact() const {
        const QRgb* p = buf.data();
        for (int y = 0; y < h + 2 * kMargin; ++y)
            for (int x = 0; x < stride; ++x, ++p) {
                const bool inside = x >= kMargin && x < kMargin + w && y >= kMargin && y < kMargin + h;
                if (!inside && *p != kGuard) return false;
            }
        return true;
    }
    bool same_buffer() const {
        return dest.constBits() == reinterpret_cast<const uchar*>(&buf[size_t(kMargin * stride + kMargin)]);
    }
};

bool allows_white(int n) {
    static const std::set<int> bars{16, 17, 52, 53, 18, 19, 54, 55};
    return bars.count(n) != 0;
}

// The number whose rules an effect object follows: the random effect's own
// pick, any other effect's number.
int works_as(int n, const IAnimateIntf& effect) {
    if (auto* random = dynamic_cast<const TAnimateRandom*>(&effect)) return random->chosen();
    return n;
}

// Pixels an effect may show: the previous or the incoming picture's, black,
// white for the bar effects, the inverted incoming picture for flicker light.
bool allowed(QRgb c, int n, const ColourSet& old_set, const ColourSet& cur_set) {
    return old_set.has(c) || cur_set.has(c) || c == 0xFF000000u || (c == 0xFFFFFFFFu && allows_white(n)) ||
           (n == 31 && cur_set.has(c ^ 0x00FFFFFFu));
}

struct Size {
    int w, h;
};

TEST(EffectsTable, EveryNumberEndsOnTimeInsideItsFrameWithItsOwnPixels) {
    TAnimateMgr& mgr = animate_mgr();
    const Size sizes[] = {{1, 1}, {7, 5}, {64, 16}, {33, 17}};
    const int speeds[] = {10, 13, 15};
    for (const Size sz : sizes) {
        const QImage old = old_picture(sz.w, sz.h);
        const QImage cur = new_picture(sz.w, sz.h);
        const ColourSet old_set(0x40, sz.w, sz.h), cur_set(0x80, sz.w, sz.h);
        for (int n = -2; n <= 80; ++n) {
            ASSERT_TRUE(mgr.HasExists(n)) << n;
            for (int speed : speeds) {
                SCOPED_TRACE(testing::Message() << "effect " << n << " " << sz.w << "x" << sz.h << " speed " << speed);
                auto effect = mgr.GetIntfByNO(n);
                ASSERT_TRUE(effect);
                effect->setRes(cur);
                const int rules = works_as(n, *effect);
                if (n == 26) {
                    ASSERT_NE(rules, 26);
                    ASSERT_GE(rules, 1);
                    ASSERT_LE(rules, 79);
                }
                const int steps = effect_steps(rules, sz.w, sz.h);
                const int calls_expected = expected_calls(steps, speed);
                GuardedFrame frame(sz.w, sz.h);
                int calls = 0;
                bool done = false;
                for (int step = 0; !done && calls <= calls_expected; step += step_increment(speed)) {
                    done = effect->animateExe(step, frame.dest, old);
                    ++calls;
                    ASSERT_TRUE(frame.same_buffer()) << "step " << step;
                    ASSERT_TRUE(frame.guard_intact()) << "step " << step;
                    for (int y = 0; y < sz.h; ++y) {
                        const QRgb* row = &frame.buf[size_t((kMargin + y) * frame.stride + kMargin)];
                        for (int x = 0; x < sz.w; ++x)
                            if (!allowed(row[x], rules, old_set, cur_set))
                                FAIL() << "step " << step << " pixel " << x << "," << y << " " << std::hex << row[x];
                    }
                }
                EXPECT_TRUE(done);
                EXPECT_EQ(calls, calls_expected);
                EXPECT_EQ(frame.dest, cur) << "the last step shows the whole incoming picture";
            }
        }
    }
}

TEST(EffectsTable, WithoutPreviousPictureOrDestination) {
    TAnimateMgr& mgr = animate_mgr();
    const QImage cur = new_picture(7, 5);
    const ColourSet cur_set(0x80, 7, 5), no_old;
    for (int n = -2; n <= 80; ++n) {
        SCOPED_TRACE(n);
        auto effect = mgr.GetIntfByNO(n);
        effect->setRes(cur);
        const int rules = works_as(n, *effect);
        QImage dest;  // takes the incoming picture's size
        bool done = false;
        for (int step = 0; !done && step < 1000; ++step) {
            done = effect->animateExe(step, dest, QImage());
            ASSERT_EQ(dest.size(), cur.size());
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) {
                    const QRgb c = dest.pixel(x, y);
                    ASSERT_TRUE(allowed(c, rules, no_old, cur_set)) << std::hex << c;
                }
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(dest, cur);
    }
}

// Pictures of other sizes and formats are fitted to the frame; an effect with
// nothing incoming ends at once and leaves the frame as it was.
TEST(EffectsTable, OddInputs) {
    TAnimateMgr& mgr = animate_mgr();
    for (int n = -2; n <= 80; ++n) {
        SCOPED_TRACE(n);
        auto effect = mgr.GetIntfByNO(n);
        QImage rgb888 = new_picture(9, 4).convertToFormat(QImage::Format_RGB888);
        effect->setRes(rgb888);
        GuardedFrame frame(5, 6);
        const QImage old = old_picture(11, 2);
        bool done = false;
        for (int step = 0; !done && step < 2000; ++step) {
            done = effect->animateExe(step, frame.dest, old);
            ASSERT_TRUE(frame.same_buffer());
            ASSERT_TRUE(frame.guard_intact());
        }
        EXPECT_TRUE(done);

        auto empty = mgr.GetIntfByNO(n);
        empty->setRes(QImage());
        QImage none;
        EXPECT_TRUE(empty->animateExe(0, none, old));
        EXPECT_TRUE(none.isNull());
    }
}

}  // namespace
}  // namespace sd::test
