/*
 * Waits by running the thread's event loop in short steps between checks. Each round checks done,
 * then keep_waiting, then the time limit, before pumping for one step. A per-thread flag marks a
 * wait in progress, and a nested call is refused without touching it.
 */
#include "core/send/pump_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace sd {

namespace {
thread_local bool t_waiting = false;

// Processes events for up to ms, returning early when the loop is quit.
void pump_for(int ms) {
    // With no application object there is no event loop to run, so the step is spent sleeping.
    if (!QCoreApplication::instance()) {
        QThread::msleep(unsigned(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}  // namespace

bool pump_waiting() { return t_waiting; }

TWaitEnd pump_wait(const std::function<bool()>& done, const std::function<bool()>& keep_waiting,
                   const TWaitOptions& opt) {
    if (t_waiting) return TWaitEnd::refused;
    t_waiting = true;
    const auto start = std::chrono::steady_clock::now();
    TWaitEnd end = TWaitEnd::done;
    for (;;) {
        // done is checked first, so a condition that already holds wins over a cancel or an
        // elapsed limit in the same round.
        if (done && done()) break;
        if (keep_waiting && !keep_waiting()) {
            end = TWaitEnd::cancelled;
            break;
        }
        if (opt.limit_ms >= 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(opt.limit_ms)) {
            end = TWaitEnd::timed_out;
            break;
        }
        // A step of zero or less becomes 1 ms, so the loop never spins without yielding.
        pump_for(opt.step_ms > 0 ? opt.step_ms : 1);
    }
    t_waiting = false;
    return end;
}

}  // namespace sd
