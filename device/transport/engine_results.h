#pragma once
// Results of the task engine on their way to the user-interface thread: the
// engine's workers push, the user-interface thread drains. Nothing here
// touches a window from a worker; the notify hook only asks the owner of the
// user-interface thread to drain soon (for example a queued Qt invocation).

#include "base/locked_queue.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace sd {

struct TEngineResult {
    std::string id_dev;  // empty for a device-information reply
    std::string ret;     // the result text
    int code = 0;        // 1..99 progress, 0 done, -3 device error, -4 time-out
};

class TResultQueue {
public:
    explicit TResultQueue(size_t capacity = 1000000) : q_(capacity) {}

    // Called on engine workers.
    void push(TEngineResult r);
    // Called after every push, on the pushing thread, outside every lock.
    void set_notify(std::function<void()> fn);

    // User-interface side.
    std::optional<TEngineResult> pop() { return q_.pop(); }
    std::optional<TEngineResult> pop_wait(int timeout_ms) { return q_.pop_wait(timeout_ms); }
    // Hands every queued result to fn; returns how many.
    size_t drain(const std::function<void(const TEngineResult&)>& fn);
    size_t size() const { return q_.size(); }
    void clear() { q_.clear(); }
    uint64_t dropped() const;

private:
    TLockedQueue<TEngineResult> q_;
    mutable std::mutex m_;
    std::function<void()> notify_;
    uint64_t dropped_ = 0;
};

}  // namespace sd
