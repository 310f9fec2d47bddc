#pragma once
// The one way the core waits on its own thread for something that arrives
// through its event loop (engine results, a link's completion): events are
// processed between checks so results land while waiting. Waits do not nest:
// a second wait started from an event handled inside the first ends at once,
// so nothing pulls the documents out from under the outer wait.

#include <functional>

namespace sd {

enum class TWaitEnd {
    done,       // the condition holds
    cancelled,  // keep_waiting said no
    timed_out,  // the time limit passed
    refused,    // another wait is running on this thread
};

struct TWaitOptions {
    int step_ms = 100;   // events are processed this long between checks
    int limit_ms = -1;   // < 0: no limit
};

// Waits until done() holds, keep_waiting() (when given) says false, or the
// limit passes. Processes the thread's events between checks.
TWaitEnd pump_wait(const std::function<bool()>& done, const std::function<bool()>& keep_waiting,
                   const TWaitOptions& opt = {});

// True while a pump_wait runs on this thread.
bool pump_waiting();

}  // namespace sd
