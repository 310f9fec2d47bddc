/*
 * Backs the engine clock with std::chrono::steady_clock. Sleeps are cut into short slices that
 * check a cancel flag, and the process shares one instance.
 */
#include "device/transport/engine_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sd {

uint64_t TSteadyClock::now_ms() const {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TSteadyClock::sleep_ms(uint32_t ms, const std::atomic<bool>& cancel) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(ms);
    // Short slices so a stop request is seen quickly.
    while (!cancel.load()) {
        const auto now = steady_clock::now();
        if (now >= end) break;
        // Each slice is at most 5 ms, so a 12 ms sleep runs as 5, 5 and 2 unless cancel becomes
        // true first.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, milliseconds(5)));
    }
}

std::shared_ptr<IEngineClock> TSteadyClock::shared() {
    // A function-local static is created once, on the first call, and every caller gets the same
    // instance.
    static std::shared_ptr<IEngineClock> c = std::make_shared<TSteadyClock>();
    return c;
}

}  // namespace sd
