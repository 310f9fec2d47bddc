// The preview timer: rate clamps, run counting and the repeat count, on a
// stepped clock; and the QTimer behind it firing a limited number of times.

#include "program/effects/mm_timer.h"
#include "raster_test_util.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cmath>
#include <gtest/gtest.h>

namespace sd::test {
namespace {

TEST(MMTimer, RateClamps) {
    struct Case {
        double fps;
        int interval;
    } cases[] = {
        {3, 333}, {2000, 1}, {1000, 1}, {0, 65535000}, {1.0 / 100000, 65535000}, {-4, 1000}, {std::nan(""), 1000},
    };
    for (const Case& c : cases) {
        TMMTimerObject t;
        t.SetFPS(c.fps);
        EXPECT_EQ(t.FInterval, c.interval) << c.fps;
    }
    TMMTimerObject t;
    EXPECT_DOUBLE_EQ(t.GetFPS(), 1.0);
    t.FInterval = 0;
    EXPECT_DOUBLE_EQ(t.GetFPS(), 0.0);
}

TEST(MMTimer, RunsCountAndStopAtTheRepeatCount) {
    TMMTimerObject t;
    int calls = 0;
    t.FInterval = 40;
    EXPECT_FALSE(t.due(100));  // no event yet
    t.FOnTimer = [&] { ++calls; };
    t.FRepeatCount = 2;
    EXPECT_FALSE(t.due(39));
    EXPECT_TRUE(t.due(40));
    t.run(50);
    EXPECT_DOUBLE_EQ(t.FActualFPS, 20.0);
    EXPECT_EQ(t.FLastTickCount, 50);
    t.run(50);
    EXPECT_DOUBLE_EQ(t.FActualFPS, 0.0);  // no time passed
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(t.FExecCount, 2);
    EXPECT_FALSE(t.FEnabled);
    EXPECT_FALSE(t.due(1000));
}

TEST(MMTimer, QtTimerFiresItsRepeatCount) {
    TMMTimer timer;
    int calls = 0;
    timer.SetRepeatCount(3);
    timer.SetInterval(1);
    timer.SetOnTimer([&] { ++calls; });
    // A bound on the wait so a broken timer fails instead of hanging.
    QDeadlineTimer bound(10000);
    while (timer.ExecCount() < 3 && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(timer.ExecCount(), 3);
    EXPECT_FALSE(timer.Enabled());
    timer.SetFPS(50);
    EXPECT_EQ(timer.Interval(), 20);
}

}  // namespace
}  // namespace sd::test
