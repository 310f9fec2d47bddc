/*
 * Carries engine results from workers to the user-interface side in a bounded locked queue; a
 * refused push is counted and logged, an accepted one calls the notify hook.
 */
#include "device/transport/engine_results.h"

#include "base/log.h"

namespace sd {

void TResultQueue::push(TEngineResult r) {
    if (!q_.push(std::move(r))) {
        std::lock_guard<std::mutex> g(m_);
        ++dropped_;
        log_write("result queue full: result dropped");
        return;
    }
    // Copied under m_ and called after releasing it, so the hook may call set_notify or dropped
    // without deadlocking.
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> g(m_);
        fn = notify_;
    }
    if (fn) fn();
}

void TResultQueue::set_notify(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(m_);
    notify_ = std::move(fn);
}

size_t TResultQueue::drain(const std::function<void(const TEngineResult&)>& fn) {
    size_t n = 0;
    while (auto r = q_.pop()) {
        ++n;
        fn(*r);
    }
    return n;
}

uint64_t TResultQueue::dropped() const {
    std::lock_guard<std::mutex> g(m_);
    return dropped_;
}

}  // namespace sd
