#pragma once
// Millisecond timers for the preview: a thin layer over QTimer with
// Qt::PreciseTimer. The timer's events run on the thread that owns it (the
// user-interface thread for the preview), which is what the synchronised mode
// asks for; SyncEvent is kept for callers that set it.

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace sd {

// What one timer keeps between its runs, apart from the QTimer itself.
class TMMTimerObject {
public:
    double FActualFPS = 0;
    bool FEnabled = true;
    int64_t FExecCount = 0;
    int FInterval = 1000;  // ms
    int64_t FLastTickCount = 0;
    std::function<void()> FOnTimer;
    int FRepeatCount = 0;  // 0 = unlimited
    bool FSyncEvent = true;

    // 1000 / interval (0 for interval 0).
    double GetFPS() const;
    // Negative values are ignored; f is kept within 1/65535 .. 1000 and the
    // interval becomes 1000 / f rounded.
    void SetFPS(double f);
    // Whether the timer would run at `now` (ms of a monotonic clock).
    bool due(int64_t now) const;
    // One run at `now`: the actual rate from the time since the last run,
    // the run count, the event, and disabling once a non-zero repeat count
    // is reached.
    void run(int64_t now);
};

class TMMTimer {
public:
    TMMTimer();
    TMMTimer(const TMMTimer&) = delete;
    TMMTimer& operator=(const TMMTimer&) = delete;

    bool Enabled() const { return FObj.FEnabled; }
    void SetEnabled(bool on);
    int Interval() const { return FObj.FInterval; }
    void SetInterval(int ms);
    double FPS() const { return FObj.GetFPS(); }
    void SetFPS(double f);
    void SetOnTimer(std::function<void()> on_timer);
    int RepeatCount() const { return FObj.FRepeatCount; }
    void SetRepeatCount(int n) { FObj.FRepeatCount = n < 0 ? 0 : n; }
    bool SyncEvent() const { return FObj.FSyncEvent; }
    void SetSyncEvent(bool on) { FObj.FSyncEvent = on; }
    double ActualFPS() const { return FObj.FActualFPS; }
    int64_t ExecCount() const { return FObj.FExecCount; }

private:
    void update();
    void fire();
    TMMTimerObject FObj;
    QTimer FTimer;
    QElapsedTimer FClock;
};

}  // namespace sd
