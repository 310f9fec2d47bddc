/*
 * Drives a QTimer from the settings kept in a TMMTimerObject. Every setter writes the object and
 * then calls update(), which stops the QTimer unless the timer is enabled, has a non-zero interval
 * and has an event; otherwise it restarts the QTimer from the current clock time. Each timeout
 * hands the QElapsedTimer's time to run().
 */
#include "program/effects/mm_timer.h"

#include <algorithm>
#include <cmath>

namespace sd {

double TMMTimerObject::GetFPS() const { return FInterval == 0 ? 0.0 : 1000.0 / FInterval; }

void TMMTimerObject::SetFPS(double f) {
    if (f < 0 || std::isnan(f)) return;
    // f = 0 becomes 1/65535 and gives an interval of 65535000 ms. f = 60 gives 1000 / 60 = 16.67,
    // rounded to 17 ms.
    f = std::clamp(f, 1.0 / 65535.0, 1000.0);
    FInterval = int(std::lround(1000.0 / f));
}

bool TMMTimerObject::due(int64_t now) const {
    return FEnabled && FInterval != 0 && FOnTimer && now - FLastTickCount >= FInterval;
}

void TMMTimerObject::run(int64_t now) {
    const int64_t elapsed = now - FLastTickCount;
    // A run 40 ms after the last one gives an actual rate of 25.
    FActualFPS = elapsed > 0 ? 1000.0 / double(elapsed) : 0.0;
    FLastTickCount = now;
    ++FExecCount;
    if (FOnTimer) FOnTimer();
    // With a repeat count of 3, the third run disables the timer.
    if (FRepeatCount != 0 && FExecCount >= FRepeatCount) FEnabled = false;
}

TMMTimer::TMMTimer() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.callOnTimeout([this] { fire(); });
    FClock.start();
}

void TMMTimer::SetEnabled(bool on) {
    FObj.FEnabled = on;
    update();
}

void TMMTimer::SetInterval(int ms) {
    FObj.FInterval = ms < 0 ? 0 : ms;
    update();
}

void TMMTimer::SetFPS(double f) {
    FObj.SetFPS(f);
    update();
}

void TMMTimer::SetOnTimer(std::function<void()> on_timer) {
    FObj.FOnTimer = std::move(on_timer);
    update();
}

void TMMTimer::update() {
    const bool run = FObj.FEnabled && FObj.FInterval != 0 && FObj.FOnTimer;
    if (!run) {
        FTimer.stop();
        return;
    }
    // Restarting sets the last tick to now, so the first actual rate is measured from the start.
    FObj.FLastTickCount = FClock.elapsed();
    FTimer.start(FObj.FInterval);
}

void TMMTimer::fire() {
    FObj.run(FClock.elapsed());
    // The event may have changed the timer; a reached repeat count stops it.
    if (!FObj.FEnabled || FObj.FInterval == 0 || !FObj.FOnTimer) FTimer.stop();
}

}  // namespace sd
