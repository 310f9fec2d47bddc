#pragma once
// First-in-first-out queue under one lock, bounded: a push beyond the capacity
// is refused so a flood of input cannot grow memory without end.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace sd {

template <typename T>
class TLockedQueue {
public:
    explicit TLockedQueue(size_t capacity = 100000) : capacity_(capacity) {}

    bool push(T v) {
        {
            std::lock_guard<std::mutex> g(m_);
            if (q_.size() >= capacity_) return false;
            q_.push_back(std::move(v));
        }
        cv_.notify_one();
        return true;
    }
    std::optional<T> pop() {
        std::lock_guard<std::mutex> g(m_);
        if (q_.empty()) return std::nullopt;
        T v = std::move(q_.front());
        q_.pop_front();
        return v;
    }
    // Waits up to timeout_ms for an element.
    std::optional<T> pop_wait(int timeout_ms) {
        std::unique_lock<std::mutex> g(m_);
        if (!cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return !q_.empty(); }))
            return std::nullopt;
        T v = std::move(q_.front());
        q_.pop_front();
        return v;
    }
    size_t size() const {
        std::lock_guard<std::mutex> g(m_);
        return q_.size();
    }
    bool empty() const { return size() == 0; }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        q_.clear();
    }
    size_t capacity() const { return capacity_; }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<T> q_;
    size_t capacity_;
};

}  // namespace sd
